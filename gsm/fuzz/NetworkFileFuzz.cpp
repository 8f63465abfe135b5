// libFuzzer target: the operator names file "kvnet.dat" as a phone's operator codes look it up.
// Run by `make fuzz`; a crash found here becomes a test.

#include "gsm/NetworkList.h"

#include "platform/base/TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/kv-fuzz-kvnet-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CNetworkInfo info(CString(platform::FromUtf8(FilePath()).c_str()));
    // Codes the tables are likely to hold, and some they cannot.
    for (const auto& [country, network] : {std::pair{240, 1}, {240, 99}, {0, 0}, {-1, -1}}) {
        info.setnetwork(country, network);
        (void)info.getcountryname();
        (void)info.getshortname();
    }
    return 0;
}

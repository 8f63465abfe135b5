// Loading "kvnet.dat" of 1, 4 and 16 MB: the time must grow with the file's size, no faster.

#include "gsm/NetworkList.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A file of `bytes` in the device's root folder, countries first and then operators, as the
// shipped one has.
void MakeNetworkFile(const std::filesystem::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::size_t written = 0;
    for (int country = 200; country < 800; ++country) {
        const std::string line =
            std::to_string(country) + ",\"Country " + std::to_string(country) + "\"\r\n";
        out << line;
        written += line.size();
    }
    out << "-----\r\n";
    for (long i = 0; written < bytes; ++i) {
        const std::string line = std::to_string(200 + i % 600) + "," + std::to_string(i % 1000) +
                                 ",\"Operator number " + std::to_string(i) + "\"\r\n";
        out << line;
        written += line.size();
    }
}

void BM_LoadNetworkFile(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    MakeNetworkFile(root.path() / "kvnet.dat", static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        CNetworkInfo info(CString(L"kvnet.dat"));
        benchmark::DoNotOptimize(info.GetOperatorCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) << 20);
}
BENCHMARK(BM_LoadNetworkFile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

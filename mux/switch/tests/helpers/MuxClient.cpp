// A client in a process of its own for the multiplexer's tests: opens the port named on its
// command line with read and write access and says "open" (or "failed <error>") on its standard
// output. Given a command after the port ("ATD*99#" dials a data call), it writes it and reads
// the answer as a dialler does, until "CONNECT" (said as "connected") or a refusal (said as
// "refused <answer>"). Then it holds the port until it is killed, and a line "name <text>" on its
// standard input names it as the port's owner (said as "named").

#include "common/MuxControl.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/TextCodec.h"
#include "platform/win/Comm.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Reads until the modem's final answer to a dial; "connected" or "refused <answer>".
std::string Dial(HANDLE port, const std::string& command) {
    const std::string line = command + "\r";
    DWORD written = 0;
    if (!WriteFile(port, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        return "refused write " + std::to_string(GetLastError());
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::string seen;
    while (true) {
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            return "refused read " + std::to_string(GetLastError());
        seen.append(buffer, got);
        if (seen.find("CONNECT") != std::string::npos)
            return "connected";
        for (const char* refusal : {"NO CARRIER", "BUSY", "ERROR", "NO DIALTONE", "NO ANSWER"})
            if (seen.find(refusal) != std::string::npos)
                return std::string("refused ") + refusal;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return 2;
    const std::wstring name = platform::FromUtf8(argv[1]);
    HANDLE port = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        Say("failed " + std::to_string(GetLastError()));
        return 1;
    }
    Say("open");
    if (argc == 3)
        Say(Dial(port, argv[2]));
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::string request(line);
        if (request.rfind("name ", 0) != 0)
            continue;
        char owner[mux::kOwnerNameBytes] = {};
        request.copy(owner, std::min<std::size_t>(request.find('\n') - 5, sizeof owner - 1), 5);
        DWORD returned = 0;
        Say(DeviceIoControl(port, mux::IOCTL_SERIAL_NAME, owner, sizeof owner, nullptr, 0,
                            &returned, nullptr)
                ? "named"
                : "failed " + std::to_string(GetLastError()));
    }
    while (true)
        pause();
}

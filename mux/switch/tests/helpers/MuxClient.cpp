// A client in a process of its own for the multiplexer's tests: opens the port named on its
// command line with read and write access, says "open" (or "failed <error>") on its standard
// output, and then holds the port until it is killed.

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/TextCodec.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::wstring name = platform::FromUtf8(argv[1]);
    HANDLE port = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("failed %u\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    while (true)
        pause();
}

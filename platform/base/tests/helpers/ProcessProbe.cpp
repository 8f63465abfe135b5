// A program for the process tests. Its command line says what to do:
//   "exit=N ..."  record the command line, end with exit code N;
//   "wait ..."    record the command line, then run until killed;
//   "module"      record the program's own module file name, end with 0.
// The record is "probe-output.txt" at the top of the device root the program was given.

#include "platform/base/DeviceRoot.h"
#include "platform/base/Module.h"
#include "platform/base/Process.h"
#include "platform/base/TextCodec.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void record(const std::wstring& text) {
    const auto root = platform::DeviceRoot();
    const auto partial = root / "probe-output.part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << platform::ToUtf8(text);
    }
    std::filesystem::rename(partial, root / "probe-output.txt");
}

} // namespace

int main(int argc, char** argv) {
    const std::wstring line = platform::CommandLineFromArguments(argc, argv);
    if (line.rfind(L"module", 0) == 0) {
        wchar_t name[MAX_PATH];
        record(GetModuleFileName(nullptr, name, MAX_PATH) ? std::wstring(name) : L"<none>");
        return 0;
    }
    record(line);
    if (line.rfind(L"wait", 0) == 0) {
        for (;;)
            pause();
    }
    if (line.rfind(L"exit=", 0) == 0)
        return std::atoi(platform::ToUtf8(line.substr(5)).c_str());
    return 0;
}

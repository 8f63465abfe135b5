// kvboot: what the handheld does when it starts: an install that was cut off finished or undone,
// then the device manager, then every shortcut in the start-up folder ("\Windows\StartUp"), in
// name order. Each program started is named on standard output with its process id ("started
// <pid> <target>"), so whoever booted the device root can end them. With KV_SCREENSHOT_DIR set,
// each program writes its screen into a folder of its own below it.

#include "platform/base/Error.h"
#include "platform/base/InstallJournal.h"
#include "platform/base/Path.h"
#include "platform/base/Process.h"
#include "platform/base/Shortcut.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kStartupFolder = L"\\Windows\\StartUp";
constexpr const wchar_t* kDeviceManager = L"\\Windows\\kvdevmgr.exe";

FILE* reportFile = stdout;

bool Start(const std::wstring& program, const std::wstring& arguments, const char* screenFolder) {
    const char* screens = std::getenv("KV_SCREENSHOT_DIR");
    const std::string base = screens ? screens : "";
    if (!base.empty()) {
        const fs::path own = fs::path(base) / screenFolder;
        std::error_code error;
        fs::create_directories(own, error);
        setenv("KV_SCREENSHOT_DIR", own.c_str(), 1);
    }
    std::wstring line = arguments;
    PROCESS_INFORMATION information{};
    const BOOL started =
        CreateProcess(program.c_str(), line.empty() ? nullptr : line.data(), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, nullptr, &information);
    if (!base.empty())
        setenv("KV_SCREENSHOT_DIR", base.c_str(), 1);
    if (!started) {
        std::fprintf(stderr, "kvboot: cannot start %s (error %u)\n",
                     platform::ToUtf8(program).c_str(), static_cast<unsigned>(GetLastError()));
        return false;
    }
    std::fprintf(reportFile, "started %u %s\n", static_cast<unsigned>(information.dwProcessId),
                 platform::ToUtf8(program).c_str());
    std::fflush(reportFile);
    CloseHandle(information.hProcess);
    CloseHandle(information.hThread);
    return true;
}

} // namespace

int main() {
    // The reports go to our own output; the programs started get our error output as theirs,
    // so that whoever reads our output sees only the reports and its end.
    const int reports = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (reports < 0 || dup2(2, 1) < 0)
        return 1;
    reportFile = fdopen(reports, "w");
    // An install cut off (the installer killed, the desktop unplugged) is finished or undone
    // before any program runs on a half-updated tree.
    if (!platform::FinishInterruptedInstallOnDevice())
        std::fprintf(stderr, "kvboot: the install journal could not be finished\n");
    bool ok = Start(kDeviceManager, L"", "kvdevmgr");
    const fs::path folder = platform::HandheldToLinuxPath(kStartupFolder);
    for (const fs::path& file : platform::ShortcutFiles(folder)) {
        platform::Shortcut shortcut;
        if (!platform::ReadShortcut(file, shortcut)) {
            std::fprintf(stderr, "kvboot: %s is not a shortcut\n", file.filename().c_str());
            ok = false;
            continue;
        }
        std::string screenFolder = file.stem().string();
        std::transform(screenFolder.begin(), screenFolder.end(), screenFolder.begin(), ::tolower);
        ok = Start(shortcut.target, shortcut.arguments, screenFolder.c_str()) && ok;
    }
    return ok ? 0 : 1;
}

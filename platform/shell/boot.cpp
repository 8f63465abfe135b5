// kvboot: what the handheld does when it starts: the device manager first, then every shortcut
// in the start-up folder ("\Windows\StartUp"), in name order. Each program started is named on
// standard output with its process id ("started <pid> <target>"), so whoever booted the device
// root can end them. With KV_SCREENSHOT_DIR set, each program writes its screen into a folder of
// its own below it.

#include "platform/base/Error.h"
#include "platform/base/Path.h"
#include "platform/base/Process.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kStartupFolder = L"\\Windows\\StartUp";
constexpr const wchar_t* kDeviceManager = L"\\Windows\\kvdevmgr.exe";

FILE* reportFile = stdout;

struct Shortcut {
    std::wstring target;
    std::wstring arguments;
};

// "n#\"target\" arguments": n counts the characters behind "#"; a shortcut whose count does
// not match its text is not trusted.
bool ParseShortcut(const std::string& text, Shortcut& shortcut) {
    const auto hash = text.find('#');
    if (hash == std::string::npos || hash == 0)
        return false;
    std::string body = text.substr(hash + 1);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    const std::string count = text.substr(0, hash);
    if (count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(count) != body.size())
        return false;
    std::string target;
    std::string arguments;
    if (body.front() == '"') {
        const auto close = body.find('"', 1);
        if (close == std::string::npos)
            return false;
        target = body.substr(1, close - 1);
        arguments = body.substr(close + 1);
    } else {
        const auto space = body.find(' ');
        target = body.substr(0, space);
        arguments = space == std::string::npos ? "" : body.substr(space);
    }
    const auto first = arguments.find_first_not_of(' ');
    arguments = first == std::string::npos ? "" : arguments.substr(first);
    // Shortcut files hold 8-bit text.
    shortcut.target.assign(target.begin(), target.end());
    shortcut.arguments.assign(arguments.begin(), arguments.end());
    for (auto& c : shortcut.target)
        c = static_cast<unsigned char>(c);
    for (auto& c : shortcut.arguments)
        c = static_cast<unsigned char>(c);
    return !shortcut.target.empty();
}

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
    bool ok = Start(kDeviceManager, L"", "kvdevmgr");
    const fs::path folder = platform::HandheldToLinuxPath(kStartupFolder);
    std::vector<fs::path> shortcuts;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && extension == ".lnk")
            shortcuts.push_back(entry.path());
    }
    std::sort(shortcuts.begin(), shortcuts.end());
    for (const fs::path& file : shortcuts) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        Shortcut shortcut;
        if (!ParseShortcut(text, shortcut)) {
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

#include "platform/base/Process.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Waitable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The handheld's pseudo handle for the calling process.
const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x42));
constexpr DWORD kSignalExitBase = 128; // a signal's end reads as the shell shows it

// One started program, shared by its process and thread handles and by the thread that reaps
// it, so the program is reaped (no zombie) whenever it ends, with or without open handles.
struct ChildState {
    explicit ChildState(pid_t id) : pid(id) {}

    const pid_t pid;
    // Set once, after `exited`: what waits on the process and thread handles wait for.
    const std::shared_ptr<platform::EventObject> end =
        std::make_shared<platform::EventObject>(true, false);
    std::mutex lock; // guards the three below
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    std::optional<DWORD> terminationCode; // set by TerminateProcess
};

// A handle on a started program, signalled when it ends. The process handle and the primary
// thread's handle are two of these (the primary thread ends with its program here).
class ChildHandleObject : public platform::Waitable {
public:
    explicit ChildHandleObject(std::shared_ptr<ChildState> child) : state(std::move(child)) {}

    bool IsSignaled(const platform::Waiter& waiter) const override {
        return state->end->IsSignaled(waiter);
    }
    bool Acquire(const platform::Waiter& waiter) override { return state->end->Acquire(waiter); }
    void AddWaiter(const platform::Waiter& waiter) override { state->end->AddWaiter(waiter); }
    void RemoveWaiter(const platform::Waiter& waiter) override { state->end->RemoveWaiter(waiter); }

    const std::shared_ptr<ChildState> state;
};

std::shared_ptr<ChildHandleObject> childHandle(HANDLE handle) {
    auto object = platform::LookupHandleAs<ChildHandleObject>(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<ChildState> childOf(HANDLE handle) {
    auto object = childHandle(handle);
    return object ? object->state : nullptr;
}

// Waits for the end without reaping first, so that the pid stays ours (and TerminateProcess
// cannot signal a stranger that took it) until the state says the program has ended.
void reap(std::shared_ptr<ChildState> child) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            break;
    }
    {
        std::scoped_lock guard(child->lock);
        if (info.si_code == CLD_EXITED)
            child->exitCode = static_cast<DWORD>(info.si_status);
        else if (child->terminationCode)
            child->exitCode = *child->terminationCode;
        else
            child->exitCode = kSignalExitBase + static_cast<DWORD>(info.si_status);
        while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        child->exited = true;
    }
    child->end->Set();
}

std::wstring lowerCased(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring_view programBaseName(std::wstring_view name) {
    const auto slash = name.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? name : name.substr(slash + 1);
}

// Splits "prog.exe rest of line" (the program possibly quoted) when no program name is given.
void splitCommandLine(std::wstring_view line, std::wstring& program, std::wstring& arguments) {
    std::size_t start = line.find_first_not_of(L" \t");
    if (start == std::wstring_view::npos)
        return;
    std::size_t end;
    if (line[start] == L'"') {
        end = line.find(L'"', start + 1);
        program = line.substr(start + 1,
                              (end == std::wstring_view::npos ? line.size() : end) - start - 1);
        end = end == std::wstring_view::npos ? line.size() : end + 1;
    } else {
        end = line.find_first_of(L" \t", start);
        if (end == std::wstring_view::npos)
            end = line.size();
        program = line.substr(start, end - start);
    }
    const std::size_t rest = line.find_first_not_of(L" \t", end);
    if (rest != std::wstring_view::npos)
        arguments = line.substr(rest);
}

bool startsWith(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0;
}

// `handheldPath` is the place on the handheld the child was started from, when it was named by
// a path: the program reports it as its own file (GetModuleFileName), as it lies on the
// handheld, whichever Linux file runs it.
std::vector<std::string> childEnvironment(const std::wstring& handheldPath) {
    const std::string rootEntry = "KV_DEVICE_ROOT=" + platform::DeviceRoot().string();
    const std::string pathEntry = std::string(platform::kProgramPathVariable) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!startsWith(*entry, "KV_DEVICE_ROOT=") && !startsWith(*entry, pathEntry))
            entries.emplace_back(*entry);
    entries.push_back(rootEntry);
    if (!handheldPath.empty())
        entries.push_back(pathEntry + platform::ToUtf8(handheldPath));
    return entries;
}

// The handheld path a program named by a path lies at ("\Windows\ctlpnl.exe"); empty for a
// bare name.
std::wstring handheldPathOfProgram(const std::wstring& program) {
    if (program.find_first_of(L"\\/") == std::wstring::npos)
        return {};
    const fs::path file = platform::HandheldToLinuxPath(program.c_str());
    std::wstring path = file.empty() ? std::wstring() : platform::ToHandheldPath(file);
    if (!path.empty() &&
        lowerCased(path.substr(path.size() - std::min<std::size_t>(4, path.size()))) != L".exe")
        path += L".exe";
    return path;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

DWORD errorForSpawnFailure(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace

BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID, LPCWSTR,
                   LPSTARTUPINFOW, LPPROCESS_INFORMATION processInformation) {
    if (creationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::wstring program;
    std::wstring arguments;
    if (applicationName) {
        program = applicationName;
        if (commandLine)
            arguments = commandLine;
    } else if (commandLine) {
        splitCommandLine(commandLine, program, arguments);
    }
    if (program.empty()) {
        SetLastError(applicationName || commandLine ? ERROR_FILE_NOT_FOUND
                                                    : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const fs::path executable = platform::FindProgram(program.c_str());
    if (executable.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    std::vector<std::string> argumentTexts{executable.string()};
    if (!arguments.empty())
        argumentTexts.push_back(platform::ToUtf8(arguments));
    // A program file inside the device root names its own place; one from the program folder
    // is told where on the handheld it was started from.
    const bool inDevice = !platform::ToHandheldPath(executable).empty();
    std::vector<std::string> environmentTexts =
        childEnvironment(inDevice ? std::wstring() : handheldPathOfProgram(program));
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    pid_t pid = 0;
    const int spawnError =
        posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (spawnError != 0) {
        SetLastError(errorForSpawnFailure(spawnError));
        return FALSE;
    }

    auto child = std::make_shared<ChildState>(pid);
    std::thread(reap, child).detach();
    if (processInformation) {
        processInformation->hProcess =
            platform::RegisterHandle(std::make_shared<ChildHandleObject>(child));
        processInformation->hThread =
            platform::RegisterHandle(std::make_shared<ChildHandleObject>(child));
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        processInformation->dwThreadId = static_cast<DWORD>(pid); // Linux: main thread id = pid
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == kCurrentProcessHandle) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto child = childOf(process);
    if (!child)
        return FALSE;
    std::scoped_lock guard(child->lock);
    *exitCode = child->exited ? child->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process == kCurrentProcessHandle)
        _exit(static_cast<int>(exitCode));
    auto child = childOf(process);
    if (!child)
        return FALSE;
    std::scoped_lock guard(child->lock);
    if (child->exited) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!child->terminationCode)
        child->terminationCode = exitCode;
    kill(child->pid, SIGKILL);
    return TRUE;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

HANDLE GetCurrentProcess() {
    return kCurrentProcessHandle;
}

void ExitProcess(UINT exitCode) {
    std::exit(static_cast<int>(exitCode));
}

namespace platform {

DWORD WaitForProcessExit(HANDLE process, DWORD milliseconds) {
    auto object = childHandle(process);
    if (!object)
        return WAIT_FAILED;
    return WaitForObjects({object}, false, milliseconds);
}

std::filesystem::path FindProgram(const wchar_t* handheldName) {
    if (!handheldName || !*handheldName)
        return {};
    const std::wstring_view name(handheldName);
    const std::wstring file(programBaseName(name));
    if (file.empty() || name.size() >= MAX_PATH)
        return {};
    std::vector<std::wstring> names;
    if (file.size() > 4 && lowerCased(file.substr(file.size() - 4)) == L".exe")
        names.push_back(file.substr(0, file.size() - 4));
    names.push_back(file);
    if (auto found = detail::FindFileIgnoringCase(ProgramFolder(), names, true); !found.empty())
        return found;
    const fs::path deviceFolder = detail::DeviceFolderOf(name);
    return deviceFolder.empty() ? fs::path()
                                : detail::FindFileIgnoringCase(deviceFolder, names, true);
}

std::wstring CommandLineFromArguments(int argc, const char* const* argv) {
    std::wstring line;
    for (int i = 1; argv && i < argc; ++i) {
        if (!argv[i])
            break;
        if (i > 1)
            line += L' ';
        line += FromUtf8(argv[i]);
    }
    return line;
}

} // namespace platform

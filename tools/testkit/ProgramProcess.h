#pragma once

// A program of the device root started as a process by a test, and terminated at the end of the
// test if it still runs, however the test ends.

#include "platform/base/Handle.h"
#include "platform/base/Process.h"

namespace testkit {

class ProgramProcess {
public:
    // `path`: the program's handheld path, e.g. "\Program Files\...\Program.exe".
    explicit ProgramProcess(const wchar_t* path) : path(path) {}
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;
    ~ProgramProcess() {
        if (info.hProcess && platform::WaitForProcessExit(info.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info.hProcess, 1);
        if (info.hProcess)
            CloseHandle(info.hProcess);
        if (info.hThread)
            CloseHandle(info.hThread);
    }

    bool Start() {
        return CreateProcess(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                             &info) != FALSE;
    }
    bool Exited(DWORD milliseconds = 0) const {
        return platform::WaitForProcessExit(info.hProcess, milliseconds) == WAIT_OBJECT_0;
    }

    PROCESS_INFORMATION info{};

private:
    const wchar_t* path;
};

} // namespace testkit

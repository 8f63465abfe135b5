#pragma once

// The multiplexer as it runs on the device: the phone simulator on a pseudo-terminal as "COM1:",
// the driver records in the device registry, and the device manager and the port switch
// program as processes of their own.

#include "common/ChannelBlock.h"
#include "common/MuxControl.h"
#include "gsm/tests/PhoneSimFixture.h"
#include "tools/testkit/LeakCheck.h"
#include "tools/testkit/MuxRig.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Handle.h"
#include "platform/base/Registry.h"
#include "platform/win/ActiveDrivers.h"
#include "platform/win/Comm.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mux::testing {

constexpr int kGuardMs = 30000; // against a hang only; a loaded machine starts the programs slowly

class Program {
public:
    explicit Program(const std::string& name) : path(std::string(KV_MUX_BIN_DIR) + "/" + name) {}
    ~Program() { Kill(SIGTERM); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Start() {
        // Nothing reads how the program ends (it is ended by a signal): no leak check at exit.
        auto environment = testkit::EnvironmentWithoutLeakCheck();
        const auto envp = testkit::EnvironmentPointers(environment);
        pid = fork();
        if (pid == 0) {
            // Goes with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            char* argv[] = {path.data(), nullptr};
            execve(path.c_str(), argv, envp.data());
            _exit(127);
        }
        return pid > 0;
    }
    void Kill(int signal) {
        if (pid <= 0)
            return;
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    bool Running() const { return pid > 0; }

private:
    std::string path;
    pid_t pid = -1;
};

// A client of the multiplexer in a process of its own (tests/helpers/MuxClient.cpp): opens
// `port` and holds it until it is killed; given a command ("ATD*99#"), it dials with it.
class Client {
public:
    explicit Client(std::string port, std::string command = {})
        : port(std::move(port)), command(std::move(command)) {}
    ~Client() { Kill(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts it and answers its first line: "open" or "failed <error>".
    std::string Start() {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return {};
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return {};
        }
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            dup2(in[0], 0);
            const std::string path = std::string(KV_MUX_BIN_DIR) + "/muxclient";
            if (command.empty())
                execl(path.c_str(), path.c_str(), port.c_str(), static_cast<char*>(nullptr));
            else
                execl(path.c_str(), path.c_str(), port.c_str(), command.c_str(),
                      static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        tell = in[1];
        close(out[1]);
        said = out[0];
        return NextLine();
    }
    // Its next line ("connected" or "refused <answer>" after a dial); "" when nothing came within
    // the guard.
    std::string NextLine() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (pending.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd ready{said, POLLIN, 0};
            if (said < 0 || left.count() <= 0 ||
                poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buffer[64];
            const ssize_t got = read(said, buffer, sizeof buffer);
            if (got <= 0)
                return {};
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t newline = pending.find('\n');
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        return line;
    }
    // A line for its standard input ("name <text>" names it as the port's owner).
    bool Tell(const std::string& line) {
        const std::string text = line + "\n";
        return tell >= 0 &&
               write(tell, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Ends it at once, as a program that dies does; its port closes with it.
    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
        for (int* fd : {&said, &tell})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

private:
    std::string port;
    std::string command;
    std::string pending;
    pid_t pid = -1;
    int said = -1;
    int tell = -1;
};

inline void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * 2));
}
inline void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Waits for a condition with a generous bound; true when it held.
template <typename Condition> bool WaitFor(Condition condition, int guardMs = kGuardMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A window of this process that the port switch program can post to.
class NoticeWindow {
public:
    NoticeWindow() {
        static const bool registered = [] {
            WNDCLASS windowClass{};
            windowClass.lpfnWndProc = DefWindowProc;
            windowClass.lpszClassName = L"MuxNoticeWindow";
            return RegisterClass(&windowClass) != 0;
        }();
        if (registered)
            window = CreateWindowEx(0, L"MuxNoticeWindow", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr);
    }
    ~NoticeWindow() {
        if (window != nullptr)
            DestroyWindow(window);
    }
    HWND Handle() const { return window; }

    bool Register(HANDLE port, DWORD portIndex, std::uint32_t mask = kNotifyStateChange) const {
        WindowRegistration registration{
            mask, portIndex, static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(window))};
        DWORD returned = 0;
        return DeviceIoControl(port, IOCTL_SERIAL_REG_STATE_CHANGE, &registration,
                               sizeof registration, nullptr, 0, &returned, nullptr) != FALSE;
    }

    // The lParam of every state-change message that has arrived, waiting until `count` are in.
    std::vector<LPARAM> States(std::size_t count) {
        std::vector<LPARAM> states;
        for (const MSG& message : Received(WM_STATECHANGE_MESSAGE, count))
            states.push_back(message.lParam);
        return states;
    }

    // Every message `message` that has arrived, waiting (up to `guardMs`) until `count` are in.
    std::vector<MSG> Received(UINT message, std::size_t count, int guardMs = kGuardMs) {
        std::vector<MSG> found;
        WaitFor(
            [&] {
                MSG next{};
                while (PeekMessage(&next, window, 0, 0, PM_REMOVE))
                    received.push_back(next);
                found.clear();
                for (const MSG& m : received)
                    if (m.message == message)
                        found.push_back(m);
                return found.size() >= count;
            },
            guardMs);
        return found;
    }

private:
    HWND window = nullptr;
    std::vector<MSG> received;
};

constexpr DWORD kTraceInfoWarningError = 7;

// The driver records, the port switch program's port ("COM1:", the simulator) and its trace
// (for the messages of failing tests) in the current device root.
inline bool ConfigureMultiplexer(const std::filesystem::path& root) {
    if (!testkit::WriteMultiplexerRecords())
        return false;
    HKEY key = nullptr;
    std::filesystem::create_directories(root / "My Documents");
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid\\Trace", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    SetNumber(key, L"All", kTraceInfoWarningError);
    RegCloseKey(key);
    return platform::PublishSerialPorts();
}

inline std::string SwitchLogOf(const std::filesystem::path& root) {
    std::ifstream in(root / "My Documents" / "LanebraidLog.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MuxFixture : public gsm::testing::PhoneSimFixture {
protected:
    void SetUp() override {
        PhoneSimFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ConfigureMultiplexer(DeviceRoot()));
        if (StartOnSetUp()) {
            ASSERT_TRUE(deviceManager.Start());
            ASSERT_TRUE(portSwitch.Start());
        }
    }
    void TearDown() override {
        portSwitch.Kill(SIGTERM);
        deviceManager.Kill(SIGTERM);
    }
    virtual bool StartOnSetUp() const { return true; }

    std::string SwitchLog() const { return SwitchLogOf(DeviceRoot()); }

public:
    // Opens a port, retrying while the device manager or the port switch program is still
    // starting (ERROR_DEV_NOT_EXIST, ERROR_NOT_READY).
    static HANDLE Open(const wchar_t* name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
        HANDLE port = INVALID_HANDLE_VALUE;
        WaitFor([&] {
            port = CreateFile(name, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (port != INVALID_HANDLE_VALUE)
                return true;
            const DWORD error = GetLastError();
            return error != ERROR_DEV_NOT_EXIST && error != ERROR_NOT_READY;
        });
        return port;
    }

    static DWORD PortState(HANDLE port, DWORD index) {
        DWORD state = 0xFFFF, returned = 0;
        if (!DeviceIoControl(port, GET_PORTSTATE, &index, sizeof index, &state, sizeof state,
                             &returned, nullptr))
            return 0xFFFF;
        return state;
    }

    // Sends an AT command and reads until the final "OK" or "ERROR"; the answer.
    static std::string Transact(HANDLE port, const std::string& command) {
        COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
        SetCommTimeouts(port, &timeouts);
        DWORD written = 0;
        if (!WriteFile(port, command.data(), static_cast<DWORD>(command.size()), &written, nullptr))
            return "write failed " + std::to_string(GetLastError());
        std::string answer;
        WaitFor([&] {
            char buffer[256];
            DWORD got = 0;
            if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
                return true;
            answer.append(buffer, got);
            return answer.find("OK\r\n") != std::string::npos ||
                   answer.find("ERROR") != std::string::npos;
        });
        return answer;
    }

protected:
    Program deviceManager{"kvdevmgr"};
    Program portSwitch{"lanebraid"};
};

} // namespace mux::testing

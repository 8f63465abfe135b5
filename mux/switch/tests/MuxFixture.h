#pragma once

// The multiplexer as it runs on the device: the phone simulator on a pseudo-terminal as "COM1:",
// the driver records in the device registry, and the device manager and the port switch
// program as processes of their own.

#include "common/ChannelBlock.h"
#include "common/MuxControl.h"
#include "gsm/tests/PhoneSimFixture.h"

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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
        pid = fork();
        if (pid == 0) {
            // Goes with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            char* argv[] = {path.data(), nullptr};
            execv(path.c_str(), argv);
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
    const struct {
        const wchar_t* key;
        const wchar_t* event;
        DWORD index;
    } records[] = {{L"ZQData", L"ComData", 1},
                   {L"ZQCommand", L"ComCommand", 2},
                   {L"ZQStatistics", L"ComStatistics", 3},
                   {L"ZQExtra", L"ComExtra", 4}};
    HKEY key = nullptr;
    for (const auto& r : records) {
        const std::wstring path = std::wstring(L"Drivers\\BuiltIn\\") + r.key;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS)
            return false;
        SetString(key, L"Dll", L"Muxholt.dll");
        SetString(key, L"Prefix", L"MUX");
        SetString(key, L"Event", r.event);
        SetNumber(key, L"Index", r.index);
        SetNumber(key, L"Order", r.index);
        RegCloseKey(key);
    }
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    SetString(key, L"Port", L"COM1:");
    RegCloseKey(key);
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

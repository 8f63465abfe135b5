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

namespace mux::testing {

constexpr int kGuardMs = 10000; // against a hang only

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

class MuxFixture : public gsm::testing::PhoneSimFixture {
protected:
    void SetUp() override {
        PhoneSimFixture::SetUp();
        if (HasFatalFailure())
            return;
        WriteDriverRecords();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr,
                                 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        SetString(key, L"Port", L"COM1:");
        RegCloseKey(key);
        // The port switch program's trace, for the messages of failing tests.
        std::filesystem::create_directories(DeviceRoot() / "My Documents");
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid\\Trace", 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        SetNumber(key, L"All", kTraceInfoWarningError);
        RegCloseKey(key);
        ASSERT_TRUE(platform::PublishSerialPorts());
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

    std::string SwitchLog() const {
        std::ifstream in(DeviceRoot() / "My Documents" / "LanebraidLog.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static constexpr DWORD kTraceInfoWarningError = 7;

    static void WriteDriverRecords() {
        struct Record {
            const wchar_t* key;
            const wchar_t* event;
            DWORD index;
        } records[] = {{L"ZQData", L"ComData", 1},
                       {L"ZQCommand", L"ComCommand", 2},
                       {L"ZQStatistics", L"ComStatistics", 3},
                       {L"ZQExtra", L"ComExtra", 4}};
        for (const auto& r : records) {
            HKEY key = nullptr;
            const std::wstring path = std::wstring(L"Drivers\\BuiltIn\\") + r.key;
            ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            SetString(key, L"Dll", L"Muxholt.dll");
            SetString(key, L"Prefix", L"MUX");
            SetString(key, L"Event", r.event);
            SetNumber(key, L"Index", r.index);
            SetNumber(key, L"Order", r.index);
            RegCloseKey(key);
        }
    }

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

    Program deviceManager{"kvdevmgr"};
    Program portSwitch{"lanebraid"};
};

} // namespace mux::testing

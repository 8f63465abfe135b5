#pragma once

// A data call through the multiplexer, for the programs that watch one: a dial-up client on
// "MUX1:" that the simulator answers, echoed bytes, and the data monitor started as on the device.
//
//   class MyTest : public traffic::testing::DataCallFixture {};
//   TEST_F(MyTest, Counts) { HANDLE line = Dial(); Echo(line, 1000); ... CloseHandle(line); }

#include "mux/switch/tests/MuxFixture.h"

#include "common/TrafficRecord.h"

#include "platform/ui/Screen.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace traffic::testing {

// A call's traffic crosses two programs and a simulated line; against a hang only.
constexpr int kCallGuardMs = 60000;

// Reads from `port` until `needle` has come (or the port fails, or the guard runs out); all read.
inline std::string ReadUntil(HANDLE port, const std::string& needle) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::string seen;
    mux::testing::WaitFor(
        [&] {
            char buffer[512];
            DWORD got = 0;
            if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
                return true;
            seen.append(buffer, got);
            return seen.find(needle) != std::string::npos;
        },
        kCallGuardMs);
    return seen;
}

class DataCallFixture : public mux::testing::MuxFixture {
protected:
    // Dials on the data channel and answers; the open port in data mode.
    HANDLE Dial() {
        HANDLE data = Open(L"MUX1:");
        EXPECT_NE(data, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(data, "ATD*99#\r", 8, &written, nullptr));
        EXPECT_TRUE(Sim().WaitForLog("ATD*99#"));
        EXPECT_EQ(Sim().Ctl("answer"), "");
        EXPECT_NE(ReadUntil(data, "CONNECT").find("CONNECT"), std::string::npos);
        return data;
    }
    // Sends `count` bytes of `fill` and reads their echo.
    void Echo(HANDLE data, std::size_t count, char fill) {
        const std::string bytes(count, fill);
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(data, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(ReadUntil(data, bytes).size(), count);
    }
    // Handles this thread's messages until the condition holds.
    template <typename Condition> bool PumpUntil(Condition condition) {
        return mux::testing::WaitFor(
            [&] {
                platform::ui::PumpMessages();
                return condition();
            },
            kCallGuardMs);
    }

    // The statistics program's record, through which the monitor finds its records file.
    void RegisterStatistics(const wchar_t* appName) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        mux::testing::SetString(key, L"AppName", appName);
        mux::testing::SetNumber(key, L"IconPos", 2);
        RegCloseKey(key);
    }
    // Waits until the device manager serves the statistics port "MUX3:".
    void AwaitStatisticsPort() {
        HANDLE probe = Open(L"MUX3:", 0);
        ASSERT_NE(probe, INVALID_HANDLE_VALUE);
        CloseHandle(probe);
    }
    // As on the device, the monitor starts once the device manager serves the ports; it writes
    // its screen into `shots`, a folder of its own.
    void StartMonitor(const std::filesystem::path& shots) {
        std::filesystem::create_directories(shots);
        ASSERT_NO_FATAL_FAILURE(AwaitStatisticsPort());
        const std::size_t logBefore = SwitchLog().size();
        setenv("KV_SCREENSHOT_DIR", shots.c_str(), 1);
        const bool started = monitor.Start();
        unsetenv("KV_SCREENSHOT_DIR");
        ASSERT_TRUE(started);
        ASSERT_TRUE(mux::testing::WaitFor(
            [] { return FindWindow(L"WCE_ZQFlowgauge", nullptr) != nullptr; }, kCallGuardMs));
        // A call's connection reaches the monitor only once it has registered for the state
        // changes: its registration, then its first read of the statistics, are in the port
        // switch program's log.
        ASSERT_TRUE(mux::testing::WaitFor(
            [&] {
                const std::string log = SwitchLog();
                const auto registered =
                    log.find("IOCTL_SERIAL_REG_STATE_CHANGE", std::min(logBefore, log.size()));
                return registered != std::string::npos &&
                       log.find("GET_STATISTIC", registered) != std::string::npos;
            },
            kCallGuardMs))
            << SwitchLog();
    }
    void TearDown() override {
        monitor.Kill(SIGTERM);
        MuxFixture::TearDown();
    }

    mux::testing::Program monitor{"Flowgauge"};
};

} // namespace traffic::testing

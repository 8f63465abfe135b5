// The data monitor on a real data call: the device manager, the port switch program and the
// phone simulator's data mode as processes of their own, Flowgauge started as on the device, and
// a dial-up client on "MUX1:". The call's echoed bytes reach the monitor's poll and its records
// file, a suspension by a "MUX4:" holder and the give-back lose and double nothing, and the end
// of the call closes the record.

#include "mux/switch/tests/MuxFixture.h"

#include "common/TrafficRecord.h"

#include "platform/base/Time.h"
#include "platform/win/Window.h"

#include <cstdlib>
#include <numeric>

namespace {

using mux::testing::WaitFor;

constexpr int kCallGuardMs = 60000;

std::string ReadUntil(HANDLE port, const std::string& needle) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::string seen;
    WaitFor(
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

class FlowgaugeDataCallTest : public mux::testing::MuxFixture {
protected:
    void SetUp() override {
        MuxFixture::SetUp();
        if (HasFatalFailure())
            return;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The records file lies at the root: "\" followed by ".\DataStore1.dat".
        mux::testing::SetString(key, L"AppName", L"\\Tallyroot.exe");
        mux::testing::SetNumber(key, L"IconPos", 2);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Flowgauge\\Trace", 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        mux::testing::SetNumber(key, L"All", 0xFF);
        RegCloseKey(key);
        shots = DeviceRoot() / "shots";
        std::filesystem::create_directories(shots);
        setenv("KV_HEADLESS", "1", 1);
        setenv("KV_SCREENSHOT_DIR", shots.c_str(), 1);
        // As on the device, the monitor starts once the device manager serves the ports.
        HANDLE probe = Open(L"MUX3:", 0);
        ASSERT_NE(probe, INVALID_HANDLE_VALUE);
        CloseHandle(probe);
        ASSERT_TRUE(monitor.Start());
        ASSERT_TRUE(WaitFor([] { return FindWindow(L"WCE_ZQFlowgauge", nullptr) != nullptr; },
                            kCallGuardMs));
    }
    void TearDown() override {
        monitor.Kill(SIGTERM);
        MuxFixture::TearDown();
    }

    std::vector<TrafficRecord> Records() const {
        std::vector<TrafficRecord> records;
        traffic::ReadRecords(L"\\DataStore1.dat", records);
        return records;
    }
    std::uint64_t RecordedReceived() const {
        std::uint64_t total = 0;
        for (const TrafficRecord& record : Records())
            total += record.Received;
        return total;
    }
    std::string Trace() const {
        std::ifstream in(DeviceRoot() / "My Documents" / "FlowgaugeDbg.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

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
    // Sends `count` bytes and reads their echo.
    void Echo(HANDLE data, std::size_t count) {
        const std::string bytes(count, 'x');
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(data, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(ReadUntil(data, bytes).size(), count);
    }

    mux::testing::Program monitor{"Flowgauge"};
    std::filesystem::path shots;
};

} // namespace

TEST_F(FlowgaugeDataCallTest, ADataCallIsPolledShownAndRecorded) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE data = Dial();
    Echo(data, 3000);
    // The connection message starts the poll; the figures and the speed follow the bytes.
    ASSERT_TRUE(WaitFor(
        [&] { return Trace().find("State change of the data channel: 1") != std::string::npos; },
        kCallGuardMs))
        << Trace();
    // Bytes flowing across a few polls give a speed.
    for (int round = 0; round < 12; ++round) {
        Echo(data, 250);
        Sleep(500);
    }
    ASSERT_TRUE(
        WaitFor([&] { return Trace().find("TimeTicCount:") != std::string::npos; }, kCallGuardMs))
        << Trace();

    CloseHandle(data);
    // The end of the call closes the record with the session's bytes, as the port switch
    // program counted them (what it counts before "CONNECT" is its own affair).
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    mux::PortStatistics session{};
    ASSERT_TRUE(WaitFor(
        [&] {
            DWORD index = 1;
            DWORD returned = 0;
            DeviceIoControl(statistics, mux::GET_STATISTIC, &index, sizeof index, &session,
                            sizeof session, &returned, nullptr);
            return session.channelState == 0 && !Records().empty() &&
                   (Records().back().SessionEnd & 0xFF) == 1 &&
                   RecordedReceived() == session.sessionBytesReceived;
        },
        kCallGuardMs))
        << Trace();
    CloseHandle(statistics);
    EXPECT_GE(session.sessionBytesReceived, 6000u);
    std::uint64_t sent = 0;
    for (const TrafficRecord& record : Records())
        sent += record.Sent;
    EXPECT_EQ(sent, session.sessionBytesSent);
    EXPECT_TRUE(std::filesystem::exists(shots / "screen.png"));
}

TEST_F(FlowgaugeDataCallTest, ASuspensionAndTheGiveBackLoseAndDoubleNothing) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE data = Dial();
    Echo(data, 1000);
    ASSERT_TRUE(WaitFor(
        [&] { return Trace().find("State change of the data channel: 1") != std::string::npos; },
        kCallGuardMs));
    // The SIM manager takes the line for a while and gives it back.
    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WaitFor(
        [&] { return Trace().find("State change of the data channel: 2") != std::string::npos; },
        kCallGuardMs))
        << Trace();
    CloseHandle(extra);
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string trace = Trace();
            const auto suspended = trace.find("State change of the data channel: 2");
            return trace.find("State change of the data channel: 1", suspended) !=
                   std::string::npos;
        },
        kCallGuardMs))
        << Trace();
    Echo(data, 2000);
    CloseHandle(data);
    // Every byte the port switch program counted is in the records once.
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    mux::PortStatistics session{};
    ASSERT_TRUE(WaitFor(
        [&] {
            DWORD index = 1;
            DWORD returned = 0;
            DeviceIoControl(statistics, mux::GET_STATISTIC, &index, sizeof index, &session,
                            sizeof session, &returned, nullptr);
            return session.channelState == 0 && !Records().empty() &&
                   (Records().back().SessionEnd & 0xFF) == 1 &&
                   RecordedReceived() >= session.sessionBytesReceived;
        },
        kCallGuardMs))
        << Trace();
    CloseHandle(statistics);
    EXPECT_GE(session.sessionBytesReceived, 3000u);
    EXPECT_EQ(RecordedReceived(), session.sessionBytesReceived);
}

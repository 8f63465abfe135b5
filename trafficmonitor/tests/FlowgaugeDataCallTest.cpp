// The data monitor on a real data call: the device manager, the port switch program and the
// phone simulator's data mode as processes of their own, Flowgauge started as on the device, and
// a dial-up client on "MUX1:". The call's echoed bytes reach the monitor's poll and its records
// file, a suspension by a "MUX4:" holder and the give-back lose and double nothing, and the end
// of the call closes the record.

#include "trafficmonitor/tests/DataCallFixture.h"

#include "common/TrafficRecord.h"

#include "platform/base/Time.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

using mux::testing::WaitFor;

using traffic::testing::kCallGuardMs;

class FlowgaugeDataCallTest : public traffic::testing::DataCallFixture {
protected:
    void SetUp() override {
        DataCallFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The records file lies at the root: "\" followed by ".\DataStore1.dat".
        ASSERT_NO_FATAL_FAILURE(RegisterStatistics(L"\\Tallyroot.exe"));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Flowgauge\\Trace", 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        mux::testing::SetNumber(key, L"All", 0xFF);
        RegCloseKey(key);
        shots = DeviceRoot() / "shots";
        setenv("KV_HEADLESS", "1", 1);
        ASSERT_NO_FATAL_FAILURE(StartMonitor(shots));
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

    // Waits until the port switch program reports the data channel closed (its count of the
    // session in `session`), the records file's last record is closed and `recorded` holds.
    template <typename Condition>
    bool AwaitClosedSession(mux::PortStatistics& session, Condition recorded) {
        HANDLE statistics = Open(L"MUX3:", 0);
        if (statistics == INVALID_HANDLE_VALUE)
            return false;
        const bool closed = WaitFor(
            [&] {
                DWORD index = 1;
                DWORD returned = 0;
                DeviceIoControl(statistics, mux::GET_STATISTIC, &index, sizeof index, &session,
                                sizeof session, &returned, nullptr);
                return session.channelState == 0 && !Records().empty() &&
                       (Records().back().SessionEnd & 0xFF) == 1 && recorded();
            },
            kCallGuardMs);
        CloseHandle(statistics);
        return closed;
    }

    std::filesystem::path shots;
};

} // namespace

TEST_F(FlowgaugeDataCallTest, ADataCallIsPolledShownAndRecorded) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE data = Dial();
    Echo(data, 3000, 'x');
    // The connection message starts the poll; the figures and the speed follow the bytes.
    ASSERT_TRUE(WaitFor(
        [&] { return Trace().find("State change of the data channel: 1") != std::string::npos; },
        kCallGuardMs))
        << Trace();
    // Bytes flowing across a few polls give a speed.
    for (int round = 0; round < 12; ++round) {
        Echo(data, 250, 'x');
        Sleep(500);
    }
    ASSERT_TRUE(
        WaitFor([&] { return Trace().find("TimeTicCount:") != std::string::npos; }, kCallGuardMs))
        << Trace();

    CloseHandle(data);
    // The end of the call closes the record with the session's bytes, as the port switch
    // program counted them (what it counts before "CONNECT" is its own affair).
    mux::PortStatistics session{};
    ASSERT_TRUE(AwaitClosedSession(session, [&] {
        return RecordedReceived() == session.sessionBytesReceived;
    })) << Trace();
    EXPECT_GE(session.sessionBytesReceived, 6000u);
    std::uint64_t sent = 0;
    for (const TrafficRecord& record : Records())
        sent += record.Sent;
    EXPECT_EQ(sent, session.sessionBytesSent);
    EXPECT_TRUE(std::filesystem::exists(shots / "screen.png"));
}

TEST_F(FlowgaugeDataCallTest, ASuspensionAndTheGiveBackLoseAndDoubleNothing) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    // Set after the monitor started: it reads the block size again when the call connects.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    mux::testing::SetNumber(key, L"DataBlockSize", 100);
    RegCloseKey(key);
    HANDLE data = Dial();
    Echo(data, 1000, 'x');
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
    Echo(data, 2000, 'x');
    CloseHandle(data);
    // Every byte the port switch program counted is in the records once.
    mux::PortStatistics session{};
    ASSERT_TRUE(AwaitClosedSession(session, [&] {
        return RecordedReceived() >= session.sessionBytesReceived;
    })) << Trace();
    EXPECT_GE(session.sessionBytesReceived, 3000u);
    EXPECT_EQ(RecordedReceived(), session.sessionBytesReceived);
    // The suspension ended nothing: one closed record, and the month rounded to one block of
    // 100 KB at the call's end only.
    const auto records = Records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const TrafficRecord& r) { return (r.SessionEnd & 0xFF) != 0; }),
              1)
        << Trace();
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD month = 0;
    DWORD size = sizeof month;
    EXPECT_EQ(RegQueryValueEx(key, L"ReceivedCurrMonth", nullptr, nullptr,
                              reinterpret_cast<LPBYTE>(&month), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(month, 100u * 1024);
}

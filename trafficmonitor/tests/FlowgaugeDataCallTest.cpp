// The data monitor on a real data call: the device manager, the port switch program and the
// phone simulator's data mode as processes of their own, Flowgauge started as on the device, and
// a dial-up client on "MUX1:". The call's echoed bytes reach the monitor's poll and its records
// file, a suspension by a "MUX4:" holder and the give-back lose and double nothing, and the end
// of the call closes the record.

#include "trafficmonitor/tests/DataCallFixture.h"

#include "common/TrafficRecord.h"

#include "platform/base/HandheldSettings.h"
#include "platform/base/Time.h"
#include "platform/dialup/Dialer.h"
#include "platform/telephony/Ras.h"
#include "platform/telephony/Tapi.h"
#include "platform/win/Window.h"
#include "tools/testkit/LeakCheck.h"

#include <spawn.h>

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
        // Blocks of 100 KB: a month total rounded at a suspension would show.
        ASSERT_EQ(
            RegOpenKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
        mux::testing::SetNumber(key, L"DataBlockSize", 100);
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

// The data modem the package lays out and a default GPRS connection as the GSM applet writes
// it: the phone-book entry with "*99#", the modem configuration with its dial modifier, and the
// connection manager's entry marked as the default.
void SetUpDefaultConnection() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"ExtModems\\QuorvaneGPRSModem", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    mux::testing::SetString(key, L"Port", L"MUX1:");
    mux::testing::SetString(key, L"FriendlyName", L"Tandrel Data");
    RegCloseKey(key);
    RASENTRY entry{};
    entry.dwSize = sizeof entry;
    wcscpy(entry.szLocalPhoneNumber, L"*99#");
    wcscpy(entry.szDeviceType, RASDT_Modem);
    wcscpy(entry.szDeviceName, L"Tandrel Data");
    std::vector<BYTE> config(platform::ModemConfig::kSize);
    const std::wstring modifier = L"+CGDCONT=1,\"IP\",\"internet\"";
    for (std::size_t i = 0; i < modifier.size(); ++i)
        config[platform::ModemConfig::kDialModifierOffset + 2 * i] = static_cast<BYTE>(modifier[i]);
    ASSERT_EQ(RasSetEntryProperties(nullptr, L"Internet", &entry, sizeof entry, config.data(),
                                    static_cast<DWORD>(config.size())),
              0u);
    const std::wstring connection = std::wstring(platform::kConnectionProvidersKey) + L"\\" +
                                    platform::kConnectionProviderId + L"\\Connections\\Internet";
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, connection.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    mux::testing::SetString(key, L"DestId", L"{436EF144-B4FB-4863-A041-8F905A62C572}");
    mux::testing::SetNumber(key, L"Enabled", 1);
    RegCloseKey(key);
}

// "kvdialup" with a command, as the user (or a script) gives it. The test reads nothing of how
// it ends, so it ends without the leak check.
int DialUp(const std::filesystem::path& shots, const char* command) {
    const std::string program = std::string(KV_MUX_BIN_DIR) + "/kvdialup";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(command),
                               nullptr};
    auto environment = testkit::EnvironmentWithoutLeakCheck();
    std::erase_if(environment, [](const std::string& variable) {
        return variable.starts_with("KV_SCREENSHOT_DIR=");
    });
    environment.push_back("KV_SCREENSHOT_DIR=" + shots.string());
    const auto envp = testkit::EnvironmentPointers(environment);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    return rc == 0 ? pid : -1;
}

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
    HKEY key = nullptr;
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

// A user's data call: the connections window dials the default connection, the network sends
// and asks for data at a set rate, the monitor shows a speed and records the traffic, and
// disconnecting closes the session's record.
TEST_F(FlowgaugeDataCallTest, TheConnectionsWindowMakesACallTheMonitorCounts) {
    ASSERT_NO_FATAL_FAILURE(SetUpDefaultConnection());
    const auto found = platform::dialup::FindDefaultConnection();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->port, L"MUX1:");
    EXPECT_EQ(found->modifier, L"+CGDCONT=1,\"IP\",\"internet\"");
    ASSERT_EQ(Sim().Ctl("datarate 8000 1000"), "");
    const std::filesystem::path dialShots = DeviceRoot() / "dialup-shots";
    std::filesystem::create_directories(dialShots);
    const pid_t window = DialUp(dialShots, "connect");
    ASSERT_GT(window, 0);
    struct Ender {
        pid_t pid;
        ~Ender() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } ender{window};
    ASSERT_TRUE(Sim().WaitForLog("AT+CGDCONT=1,\"IP\",\"internet\"")) << "the dial modifier first";
    ASSERT_TRUE(Sim().WaitForLog("ATD*99#"));
    // The monitor sees the connection, computes a speed from the polls and writes records.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string trace = Trace();
            return trace.find("State change of the data channel: 1") != std::string::npos &&
                   trace.find("TimeTicCount:") != std::string::npos;
        },
        kCallGuardMs))
        << Trace();
    ASSERT_TRUE(WaitFor([&] { return RecordedReceived() > 0; }, kCallGuardMs)) << Trace();
    std::uint64_t sent = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            sent = 0;
            for (const TrafficRecord& record : Records())
                sent += record.Sent;
            return sent > 0;
        },
        kCallGuardMs))
        << "the answers to the network's requests count as sent";

    const pid_t disconnect = DialUp(dialShots, "disconnect");
    ASSERT_GT(disconnect, 0);
    waitpid(disconnect, nullptr, 0);
    mux::PortStatistics session{};
    ASSERT_TRUE(AwaitClosedSession(session, [&] {
        return RecordedReceived() == session.sessionBytesReceived;
    })) << Trace();
    EXPECT_GT(session.sessionBytesReceived, 8000u);
    EXPECT_TRUE(std::filesystem::exists(dialShots / "screen.png"));
}

// The monitor's bookkeeping against a real records file and registry: the poll's speed and
// record rhythm, hour changes, connection ends, the billing period with its start day, block
// rounding and the alarms raised once a period.

#include "trafficmonitor/TrafficMeter.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace traffic_meter_test {

using flowgauge::CTrafficMeter;
using flowgauge::SessionSample;
using traffic::FromLocal;

namespace {

HKEY OpenStatisticsKey() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetDword(const wchar_t* name, DWORD value) {
    HKEY key = OpenStatisticsKey();
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

void SetBinary4(const wchar_t* name, std::uint32_t value) {
    HKEY key = OpenStatisticsKey();
    RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

bool GetDword(const wchar_t* name, DWORD& value) {
    HKEY key = OpenStatisticsKey();
    DWORD type = 0;
    DWORD size = sizeof(value);
    const bool ok = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                                    &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool GetBinary4(const wchar_t* name, std::uint32_t& value) {
    HKEY key = OpenStatisticsKey();
    DWORD type = 0;
    DWORD size = sizeof(value);
    const bool ok = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                                    &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

SessionSample Sample(std::uint32_t sent, std::uint32_t received, WORD minute = 0) {
    SessionSample sample;
    sample.start.wYear = 2026;
    sample.start.wMonth = 3;
    sample.start.wDay = 1;
    sample.start.wHour = 10;
    sample.start.wMinute = minute;
    sample.sent = sent;
    sample.received = received;
    return sample;
}

class TrafficMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring appName = L"\\Program Files\\Tallyroot\\Tallyroot.exe";
        HKEY key = OpenStatisticsKey();
        RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(appName.c_str()),
                      static_cast<DWORD>((appName.size() + 1) * 2));
        RegCloseKey(key);
        std::filesystem::create_directories(root.path() / "Program Files" / "Tallyroot");
    }

    void Load(std::uint32_t now) {
        meter.onAlarm = [this](int alarm) { alarms.push_back(alarm); };
        ASSERT_TRUE(meter.Load(now));
    }

    std::vector<TrafficRecord> Records() const {
        std::vector<TrafficRecord> records;
        traffic::ReadRecords(meter.RecordsPath(), records);
        return records;
    }

    platform::testing::TempDeviceRoot root;
    CTrafficMeter meter;
    std::vector<int> alarms;
};

} // namespace

TEST_F(TrafficMeterTest, SpeedComparesWithThePreviousPollsTick) {
    const std::uint32_t now = FromLocal(2026, 3, 1, 10, 5);
    Load(now);
    meter.SetBaseline(Sample(0, 0));
    meter.Connected(now, 10000);
    SessionSample first = Sample(1000, 0);
    meter.Poll(&first, now + 2, 12000, true);
    // 25600 bytes in 2000 ms: 100 Kbps; 5120 sent bytes: 20 Kbps.
    SessionSample second = Sample(1000 + 5120, 25600);
    const auto result = meter.Poll(&second, now + 4, 14000, true);
    EXPECT_TRUE(result.speedChanged);
    EXPECT_FLOAT_EQ(meter.ReceiveSpeed(), 100.0f);
    EXPECT_FLOAT_EQ(meter.SendSpeed(), 20.0f);
    // The same tick twice or a new session gives no speed rather than a division by zero.
    meter.Poll(&second, now + 4, 14000, true);
    EXPECT_FLOAT_EQ(meter.ReceiveSpeed(), 0.0f);
    SessionSample other = Sample(10, 50000, 30);
    meter.Poll(&other, now + 6, 16000, true);
    EXPECT_FLOAT_EQ(meter.ReceiveSpeed(), 0.0f);
    // Without the icon no speed is computed at all, while the records are still written.
    SessionSample later = Sample(10, 90000, 30);
    meter.Poll(&later, now + 8, 18000, false);
    EXPECT_FLOAT_EQ(meter.ReceiveSpeed(), 0.0f);
    ASSERT_FALSE(Records().empty());
}

TEST_F(TrafficMeterTest, RecordsEveryFourthPollAtHourChangesAndAtTheEnd) {
    const std::uint32_t start = FromLocal(2026, 3, 1, 10, 59, 50);
    Load(start);
    meter.SetBaseline(Sample(500, 700)); // an earlier session's counts
    meter.Connected(start, 0);
    // A new session: its counts start from 0, none of its first bytes are lost.
    std::uint32_t t = start;
    SessionSample sample = Sample(100, 1000, 59);
    meter.Poll(&sample, t += 2, 2000, true);
    sample.sent += 100;
    sample.received += 1000;
    meter.Poll(&sample, t += 2, 4000, true);
    sample.received += 1000;
    meter.Poll(&sample, t += 2, 6000, true);
    EXPECT_TRUE(Records().empty());
    sample.received += 1000;
    meter.Poll(&sample, t += 2, 8000, true); // the fourth poll, 10:59:58
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0], (TrafficRecord{t, 200, 4000, 0}));
    const std::uint32_t firstRecord = t;

    // The hour changed with bytes pending: they go to the open record of hour 10 first, and
    // what follows starts the record of hour 11.
    sample.received += 500;
    meter.Poll(&sample, t += 4, 12000, true); // 11:00:02
    sample.received += 250;
    meter.Poll(&sample, t += 2, 14000, true);
    const std::vector<TrafficRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (TrafficRecord{firstRecord, 200, 4500, 0}));
    EXPECT_EQ(records[1], (TrafficRecord{t, 0, 250, 0}));

    // The end: the growth since the last poll, with the session ended.
    SessionSample last = sample;
    last.received += 10;
    meter.Disconnected(&last, t + 1);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[1], (TrafficRecord{t, 0, 260, 1}));
    EXPECT_EQ(meter.PendingReceived(), 0u);
}

TEST_F(TrafficMeterTest, AFileThatCannotBeWrittenKeepsThePendingCounts) {
    const std::uint32_t now = FromLocal(2026, 3, 1, 10, 0);
    Load(now);
    const std::filesystem::path file =
        root.path() / "Program Files" / "Tallyroot" / "DataStore1.dat";
    std::filesystem::create_directory(file);
    meter.SetBaseline(Sample(0, 0));
    meter.Connected(now, 0);
    SessionSample sample = Sample(10, 20);
    meter.Disconnected(&sample, now + 5);
    EXPECT_EQ(meter.PendingReceived(), 20u);
    EXPECT_EQ(meter.PendingSent(), 10u);
    std::filesystem::remove(file);
    meter.Connected(now + 10, 0);
    meter.Disconnected(&sample, now + 12);
    EXPECT_EQ(Records(), (std::vector<TrafficRecord>{{now + 10, 10, 20, 1}}));
}

TEST_F(TrafficMeterTest, BillingPeriodsFollowTheStartDayAndTheYear) {
    struct Case {
        const char* name;
        DWORD startDay;
        std::uint32_t stored;
        std::uint32_t traffic;
        bool samePeriod;
    };
    // A start day beyond a month's last day is that month's last day, as in the statistics
    // program's charts.
    // Made under each zone: the times are local.
    const auto cases = [] {
        return std::vector<Case>{
            {"3 February after 20 January", 15, FromLocal(2026, 1, 20), FromLocal(2026, 2, 3),
             true},
            {"15 February after 20 January", 15, FromLocal(2026, 1, 20), FromLocal(2026, 2, 15),
             false},
            {"a year later in the same month", 15, FromLocal(2026, 1, 20), FromLocal(2027, 1, 20),
             false},
            {"before the start day of January", 15, FromLocal(2025, 12, 20), FromLocal(2026, 1, 14),
             true},
            {"28 February 2025, start day 31", 31, FromLocal(2025, 1, 31),
             FromLocal(2025, 2, 28, 9), false},
            {"27 February 2025, start day 31", 31, FromLocal(2025, 1, 31),
             FromLocal(2025, 2, 27, 9), true},
            {"29 February 2024, start day 30", 30, FromLocal(2024, 1, 30),
             FromLocal(2024, 2, 29, 9), false},
            {"28 February 2024, start day 29", 29, FromLocal(2024, 1, 29),
             FromLocal(2024, 2, 28, 9), true},
            {"2 March 2025 in the period from 28 February", 31, FromLocal(2025, 2, 28, 9),
             FromLocal(2025, 3, 2, 9), true},
            {"28 February 2025, start day 28", 28, FromLocal(2025, 1, 28),
             FromLocal(2025, 2, 28, 9), false},
        };
    };
    const std::string oldZone = std::getenv("TZ") ? std::getenv("TZ") : ":/etc/localtime";
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        setenv("TZ", zone, 1);
        for (const Case& c : cases()) {
            SetDword(L"MonthlyStartDay", c.startDay);
            SetBinary4(L"CurrentMonth", c.stored);
            SetDword(L"ReceivedCurrMonth", 1000);
            Load(c.stored);
            meter.SetBaseline(Sample(0, 0));
            meter.Connected(c.traffic, 0);
            SessionSample sample = Sample(0, 24);
            meter.Disconnected(&sample, c.traffic);
            DWORD received = 0;
            ASSERT_TRUE(GetDword(L"ReceivedCurrMonth", received));
            std::uint32_t month = 0;
            ASSERT_TRUE(GetBinary4(L"CurrentMonth", month));
            EXPECT_EQ(received, c.samePeriod ? 1024u : 24u) << zone << ": " << c.name;
            EXPECT_EQ(month, c.samePeriod ? c.stored : c.traffic) << zone << ": " << c.name;
        }
    }
    setenv("TZ", oldZone.c_str(), 1);
}

// A suspension (the SIM manager lending the line) writes the growth but ends nothing: one
// ended record and one block rounding at the real end.
TEST_F(TrafficMeterTest, ASuspensionIsNoSessionEnd) {
    const std::uint32_t now = FromLocal(2026, 3, 2, 10, 0);
    SetBinary4(L"CurrentMonth", now);
    SetDword(L"DataBlockSize", 100);
    Load(now);
    meter.SetBaseline(Sample(0, 0));
    meter.Connected(now, 0);
    SessionSample first = Sample(0, 10 * 1024);
    meter.Suspended(&first, now + 20);
    EXPECT_EQ(meter.ReceivedThisMonth(), 10u * 1024) << "no rounding while suspended";
    meter.Connected(now + 40, 40000);
    SessionSample second = Sample(0, 30 * 1024);
    meter.Disconnected(&second, now + 60);
    EXPECT_EQ(meter.ReceivedThisMonth(), 100u * 1024);
    const auto records = Records();
    ASSERT_FALSE(records.empty());
    std::uint64_t received = 0;
    int ended = 0;
    for (const TrafficRecord& record : records) {
        received += record.Received;
        ended += (record.SessionEnd & 0xFF) != 0;
    }
    EXPECT_EQ(received, 30u * 1024);
    EXPECT_EQ(ended, 1);
}

// The statistics program may change the start day and the block size while the monitor runs:
// the next connection uses the new values.
TEST_F(TrafficMeterTest, EachConnectionReadsTheStartDayAndBlockSizeAgain) {
    const std::uint32_t stored = FromLocal(2026, 1, 26);
    SetBinary4(L"CurrentMonth", stored);
    SetDword(L"MonthlyStartDay", 1);
    Load(stored);
    SetDword(L"MonthlyStartDay", 25);
    SetDword(L"DataBlockSize", 10);
    // With start day 25, 24 February still belongs to the period from 25 January.
    const std::uint32_t at = FromLocal(2026, 2, 24, 9);
    meter.SetBaseline(Sample(0, 0));
    meter.Connected(at, 0);
    SessionSample sample = Sample(0, 1024);
    meter.Disconnected(&sample, at + 10);
    std::uint32_t month = 0;
    ASSERT_TRUE(GetBinary4(L"CurrentMonth", month));
    EXPECT_EQ(month, stored);
    EXPECT_EQ(meter.ReceivedThisMonth(), 10u * 1024);
}

TEST_F(TrafficMeterTest, TheEndOfAConnectionRoundsTheMonthToBlocks) {
    const std::uint32_t now = FromLocal(2026, 3, 2, 10, 0);
    SetBinary4(L"CurrentMonth", now);
    SetDword(L"ReceivedCurrMonth", 100 * 1024);
    SetDword(L"DataBlockSize", 100);
    Load(now);
    meter.SetBaseline(Sample(0, 0));
    meter.Connected(now, 0);
    SessionSample sample = Sample(0, 50 * 1024);
    meter.Disconnected(&sample, now + 60);
    EXPECT_EQ(meter.ReceivedThisMonth(), 200u * 1024);

    // A block of 4194304 KB does not wrap to 0 bytes.
    SetDword(L"DataBlockSize", 4194304);
    SetDword(L"ReceivedCurrMonth", 0);
    Load(now);
    meter.Connected(now + 100, 0);
    SessionSample second = Sample(0, 50 * 1024 + 1);
    meter.Disconnected(&second, now + 160);
    EXPECT_EQ(meter.ReceivedThisMonth(), 4194304ull * 1024);
    DWORD stored = 0;
    ASSERT_TRUE(GetDword(L"ReceivedCurrMonth", stored));
    EXPECT_EQ(stored, 0xFFFFFFFFu);
}

TEST_F(TrafficMeterTest, AlarmsRaiseOncePerPeriod) {
    const std::uint32_t now = FromLocal(2026, 3, 2, 10, 0);
    SetBinary4(L"CurrentMonth", now);
    SetDword(L"ReceivedCurrMonth", 0);
    SetDword(L"MonthWarn1", 5);
    SetDword(L"LimitMonthWarn1", 3000);
    SetDword(L"MonthWarn2", 1);
    SetDword(L"LimitMonthWarn2", 100000);
    Load(now);
    meter.SetBaseline(Sample(0, 0));
    meter.Connected(now, 0);
    SessionSample sample = Sample(0, 2000);
    meter.Disconnected(&sample, now + 1);
    EXPECT_TRUE(alarms.empty());
    meter.Connected(now + 2, 0);
    sample.received = 4000;
    meter.Disconnected(&sample, now + 3);
    EXPECT_EQ(alarms, std::vector<int>{1});
    meter.Connected(now + 4, 0);
    sample.received = 5000;
    meter.Disconnected(&sample, now + 5);
    EXPECT_EQ(alarms, std::vector<int>{1});

    // Re-reading the settings with the month above the limit does not raise it again.
    meter.ReloadAlarm(1);
    EXPECT_TRUE(meter.GetAlarm(1).fired);
    meter.Connected(now + 6, 0);
    sample.received = 6000;
    meter.Disconnected(&sample, now + 7);
    EXPECT_EQ(alarms, std::vector<int>{1});
    // A lowered limit of alarm 2 below the total: taken as already reached.
    SetDword(L"LimitMonthWarn2", 10);
    meter.ReloadAlarm(2);
    EXPECT_TRUE(meter.GetAlarm(2).fired);
    // A missing limit disables the alarm.
    HKEY key = OpenStatisticsKey();
    RegDeleteValue(key, L"LimitMonthWarn2");
    RegCloseKey(key);
    meter.ReloadAlarm(2);
    EXPECT_FALSE(meter.GetAlarm(2).enabled);

    // A new period clears the fired flags: the alarm comes again.
    meter.Connected(FromLocal(2026, 4, 2), 0);
    sample.received = 10000;
    meter.Disconnected(&sample, FromLocal(2026, 4, 2));
    EXPECT_EQ(alarms, (std::vector<int>{1, 1}));
}

TEST_F(TrafficMeterTest, WithoutTheStatisticsKeyNothingIsWritten) {
    RegDeleteKey(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey);
    EXPECT_FALSE(meter.Load(FromLocal(2026, 3, 2)));
    EXPECT_TRUE(meter.RecordsPath().IsEmpty());
    EXPECT_EQ(meter.Settings().iconPos, 2u);
    EXPECT_EQ(meter.Settings().iconXRight, 120);
    meter.Connected(FromLocal(2026, 3, 2), 0);
    SessionSample sample = Sample(1, 2);
    meter.Disconnected(&sample, FromLocal(2026, 3, 2));
    EXPECT_FALSE(
        std::filesystem::exists(root.path() / "Program Files" / "Tallyroot" / "DataStore1.dat"));
}

} // namespace traffic_meter_test

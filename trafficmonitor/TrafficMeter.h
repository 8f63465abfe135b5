#pragma once

// The monitor's bookkeeping, apart from its window: the poll's speeds and pending bytes, the
// hourly records, the month's received total and the two alarms. The window feeds it the
// statistics it reads and the clock; the meter never waits and never draws.

#include "common/TrafficRecord.h"

#include "platform/base/Time.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <functional>

namespace flowgauge {

inline constexpr const wchar_t* kStatisticsKey = traffic::kStatisticsKey;

// What the monitor uses of one statistics record of the data channel.
struct SessionSample {
    SYSTEMTIME start{}; // all zero: no session has begun
    std::uint32_t seconds = 0;
    std::uint32_t sent = 0;
    std::uint32_t received = 0;

    bool HasSession() const;
    bool SameSession(const SessionSample& other) const;
};

// The statistics program's settings as the monitor reads them; missing or damaged values take
// these defaults.
struct MonitorSettings {
    CString appName;
    int iconXLeft = 99;
    int iconXRight = 120;
    DWORD iconPos = 2; // 0 none, 1 left, 2 right
    DWORD monthlyStartDay = 1;
    DWORD dataBlockSizeKb = 0;

    // False when the statistics key is missing.
    bool Load();
};

struct Alarm {
    bool enabled = false;
    std::uint64_t limit = 0; // bytes
    bool fired = false;
};

class CTrafficMeter {
public:
    static constexpr int kRecordEveryPolls = 4;

    // Raised once per billing period and alarm (1 or 2).
    std::function<void(int alarm)> onAlarm;

    // Reads the settings, the month's state and the alarms (the month state is written back
    // when missing), and gives the records file its name. False without the statistics key:
    // then no records and no alarms.
    bool Load(std::uint32_t now);
    const MonitorSettings& Settings() const { return m_settings; }
    MonitorSettings& Settings() { return m_settings; }

    // The record an earlier run left open is closed.
    void CloseLastRecord();

    // The first statistics read at start.
    void SetBaseline(const SessionSample& sample) { m_current = sample; }

    // A data connection began (or came back after a suspension); the start day and block size
    // are read again.
    void Connected(std::uint32_t now, DWORD tick);
    // The connection ended: the growth since the last poll and the session end go to the
    // records. `sample` null when the statistics could not be read.
    void Disconnected(const SessionSample* sample, std::uint32_t now);
    // The line was lent out for a while (state 2): the growth so far is written, the session
    // goes on.
    void Suspended(const SessionSample* sample, std::uint32_t now);

    struct PollResult {
        bool speedChanged = false;
    };
    // One poll with the statistics read now (null when the read failed).
    PollResult Poll(const SessionSample* sample, std::uint32_t now, DWORD tick, bool iconShown);

    // Re-reads alarm 1 or 2 from the registry; its fired flag follows the month's total.
    void ReloadAlarm(int alarm);

    bool IsConnected() const { return m_bConnected; }
    float ReceiveSpeed() const { return m_receiveSpeed; }
    float SendSpeed() const { return m_sendSpeed; }
    const SessionSample& Current() const { return m_current; }
    std::uint32_t PendingSent() const { return m_pendingSent; }
    std::uint32_t PendingReceived() const { return m_pendingReceived; }
    std::uint64_t ReceivedThisMonth() const { return m_receivedThisMonth; }
    std::uint32_t CurrentMonth() const { return m_currentMonth; }
    const Alarm& GetAlarm(int alarm) const { return m_alarms[alarm == 2 ? 1 : 0]; }
    const CString& RecordsPath() const { return m_records.GetPath(); }
    void ResetSpeeds() { m_receiveSpeed = m_sendSpeed = 0; }

    // The first day of the billing month that `time` falls in, as (year, month).
    static std::pair<int, int> BillingMonth(std::uint32_t time, DWORD startDay);

private:
    // Writes the pending counts at `time`; on success the month's total follows.
    bool AddTraffic(std::uint32_t time, bool sessionEnd);
    void AddToMonth(std::uint32_t time, std::uint32_t received);
    void AddGrowth(const SessionSample& previous, const SessionSample& now);
    void WriteMonthState(bool withMonth);

    MonitorSettings m_settings;
    bool m_bHasKey = false;
    traffic::CTrafficRecordsFile m_records{CString()};

    SessionSample m_current;
    SessionSample m_previous;
    DWORD m_lastTick = 0;
    float m_receiveSpeed = 0;
    float m_sendSpeed = 0;
    std::uint32_t m_pendingSent = 0;
    std::uint32_t m_pendingReceived = 0;
    std::uint32_t m_currentRecordTime = 0;
    int m_pollCounter = 0;
    bool m_bConnected = false;

    std::uint32_t m_currentMonth = 0;
    std::uint64_t m_receivedThisMonth = 0;
    Alarm m_alarms[2];
};

} // namespace flowgauge

/*
 * Turns successive readings of a session's byte counters into speeds, traffic records and a
 * monthly received total that raises alarms. Growth between readings collects in the pending
 * counts. AddTraffic hands these to the records file and, once they are written, clears them and
 * passes the received part to AddToMonth, which updates the total, the alarms and the registry.
 * Load comes first, since without the statistics key no monthly state is kept; Connected then sets
 * the tick and record time that later polls compare with.
 */
#include "trafficmonitor/TrafficMeter.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace flowgauge {
namespace {

// Holds the statistics key open for one scope. When it cannot be opened, reads return false and
// writes do nothing. A failed read leaves the caller's variable alone, which is how defaults
// survive missing or damaged values.
class Key {
public:
    explicit Key(REGSAM access) {
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kStatisticsKey, 0, access, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return m_key != nullptr; }

    bool Dword(const wchar_t* name, DWORD& value) const {
        DWORD type = 0;
        DWORD data = 0;
        DWORD size = sizeof(data);
        if (!m_key ||
            RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof(data))
            return false;
        value = data;
        return true;
    }
    // Unlike Dword, this takes a value of any registry type as long as it is exactly four bytes
    // long.
    bool Binary4(const wchar_t* name, std::uint32_t& value) const {
        DWORD type = 0;
        std::uint32_t data = 0;
        DWORD size = sizeof(data);
        if (!m_key ||
            RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) !=
                ERROR_SUCCESS ||
            size != sizeof(data))
            return false;
        value = data;
        return true;
    }
    bool String(const wchar_t* name, CString& value) const {
        wchar_t text[MAX_PATH + 1] = {};
        DWORD type = 0;
        // One character less than the zeroed buffer holds, so the text is terminated even when the
        // stored string is not.
        DWORD size = MAX_PATH * 2;
        if (!m_key ||
            RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        value = text;
        return true;
    }
    void SetDword(const wchar_t* name, DWORD value) const {
        if (m_key)
            RegSetValueEx(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value));
    }
    void SetBinary4(const wchar_t* name, std::uint32_t value) const {
        if (m_key)
            RegSetValueEx(m_key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value));
    }

private:
    HKEY m_key = nullptr;
};

const wchar_t* const kEnableNames[2] = {L"MonthWarn1", L"MonthWarn2"};
const wchar_t* const kLimitNames[2] = {L"LimitMonthWarn1", L"LimitMonthWarn2"};

// An alarm without a limit stays disabled. One whose limit the total has already reached is marked
// as fired, so loading it does not raise it again: with 5000 bytes received, a limit of 4000
// counts as fired and a limit of 6000 is still armed.
Alarm ReadAlarm(const Key& key, int index, std::uint64_t receivedThisMonth) {
    Alarm alarm;
    DWORD enabled = 0;
    DWORD limit = 0;
    const bool hasLimit = key.Dword(kLimitNames[index], limit);
    alarm.enabled = hasLimit && key.Dword(kEnableNames[index], enabled) && enabled != 0;
    alarm.limit = limit;
    alarm.fired = hasLimit && receivedThisMonth >= alarm.limit;
    return alarm;
}

std::uint32_t Saturated(std::uint64_t value) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// The sum is formed in 64 bits, so an overflow is seen and stops at 4294967295 instead of wrapping
// to a small count.
std::uint32_t AddSaturating(std::uint32_t a, std::uint32_t b) {
    return Saturated(static_cast<std::uint64_t>(a) + b);
}

} // namespace

bool SessionSample::HasSession() const {
    static const SYSTEMTIME zero{};
    return std::memcmp(&start, &zero, sizeof(start)) != 0;
}

// The start time alone identifies a session, so two samples without a session also compare equal.
bool SessionSample::SameSession(const SessionSample& other) const {
    return std::memcmp(&start, &other.start, sizeof(start)) == 0;
}

// Resets to the defaults first, so a value since removed from the registry does not linger from an
// earlier load.
bool MonitorSettings::Load() {
    *this = MonitorSettings();
    const Key key(KEY_READ);
    if (!key)
        return false;
    key.String(L"AppName", appName);
    DWORD value = 0;
    // Limited while still unsigned: a huge value becomes 240 rather than a negative int.
    if (key.Dword(L"IconXLeft", value))
        iconXLeft = static_cast<int>(std::min<DWORD>(value, 240));
    if (key.Dword(L"IconXRight", value))
        iconXRight = static_cast<int>(std::min<DWORD>(value, 240));
    if (key.Dword(L"IconPos", value))
        iconPos = value;
    if (key.Dword(L"MonthlyStartDay", value) && value >= 1 && value <= 31)
        monthlyStartDay = value;
    if (key.Dword(L"DataBlockSize", value))
        dataBlockSizeKb = value;
    return true;
}

std::pair<int, int> CTrafficMeter::BillingMonth(std::uint32_t time, DWORD startDay) {
    return traffic::BillingMonth(time, static_cast<int>(startDay));
}

bool CTrafficMeter::Load(std::uint32_t now) {
    m_bHasKey = m_settings.Load();
    m_records = traffic::CTrafficRecordsFile(m_bHasKey ? traffic::RecordsFilePath() : CString());
    m_alarms[0] = m_alarms[1] = Alarm();
    if (!m_bHasKey)
        return false;
    const Key key(KEY_READ);
    DWORD received = 0;
    m_receivedThisMonth = key.Dword(L"ReceivedCurrMonth", received) ? received : 0;
    // Without a stored month the current period starts now. It is written through a second key,
    // because this one is open for reading only.
    if (!key.Binary4(L"CurrentMonth", m_currentMonth)) {
        m_currentMonth = now;
        Key(KEY_ALL_ACCESS).SetBinary4(L"CurrentMonth", m_currentMonth);
    }
    // Has to follow the reading of the month's total, from which each fired flag is derived.
    for (int index = 0; index < 2; ++index)
        m_alarms[index] = ReadAlarm(key, index, m_receivedThisMonth);
    return true;
}

void CTrafficMeter::ReloadAlarm(int alarm) {
    if (!m_bHasKey || (alarm != 1 && alarm != 2))
        return;
    const Key key(KEY_READ);
    if (key)
        m_alarms[alarm - 1] = ReadAlarm(key, alarm - 1, m_receivedThisMonth);
}

void CTrafficMeter::CloseLastRecord() {
    m_records.CloseLastRecord();
}

void CTrafficMeter::Connected(std::uint32_t now, DWORD tick) {
    // The statistics program may have changed the period's start day or the block size since
    // the last connection.
    if (m_bHasKey) {
        MonitorSettings fresh;
        // Only these two settings are taken over; the others keep their values in memory, which
        // callers can change through Settings.
        if (fresh.Load()) {
            m_settings.monthlyStartDay = fresh.monthlyStartDay;
            m_settings.dataBlockSizeKb = fresh.dataBlockSizeKb;
        }
    }
    m_bConnected = true;
    m_currentRecordTime = now;
    m_lastTick = tick;
}

void CTrafficMeter::Disconnected(const SessionSample* sample, std::uint32_t now) {
    // Cleared before AddTraffic, because AddToMonth rounds up to whole blocks only while not
    // connected.
    m_bConnected = false;
    m_receiveSpeed = m_sendSpeed = 0;
    if (sample) {
        m_previous = m_current;
        m_current = *sample;
        AddGrowth(m_previous, m_current);
    }
    // Called even with nothing pending, so that the end of the session reaches the records.
    AddTraffic(m_currentRecordTime ? m_currentRecordTime : now, true);
    m_pollCounter = 0;
}

void CTrafficMeter::Suspended(const SessionSample* sample, std::uint32_t now) {
    m_receiveSpeed = m_sendSpeed = 0;
    if (sample) {
        m_previous = m_current;
        m_current = *sample;
        AddGrowth(m_previous, m_current);
    }
    // Still connected for the month's total: no block rounding until the session really ends.
    if (m_pendingReceived != 0 || m_pendingSent != 0)
        AddTraffic(m_currentRecordTime ? m_currentRecordTime : now, false);
    m_pollCounter = 0;
}

// Adds what the counters gained to the pending counts. Going from 1000 to 1500 received bytes in
// one session adds 500; a new session that stands at 300 adds all 300.
void CTrafficMeter::AddGrowth(const SessionSample& previous, const SessionSample& now) {
    if (!now.HasSession())
        return;
    // A session that began since the last read counts from 0: its counters restarted, and
    // comparing them with the old session's would lose its first bytes.
    const bool newSession = !now.SameSession(previous);
    const std::uint32_t sentBefore = newSession ? 0 : previous.sent;
    const std::uint32_t receivedBefore = newSession ? 0 : previous.received;
    // A counter that fell within a session adds nothing; the unsigned difference would be huge.
    if (now.sent > sentBefore)
        m_pendingSent = AddSaturating(m_pendingSent, now.sent - sentBefore);
    if (now.received > receivedBefore)
        m_pendingReceived = AddSaturating(m_pendingReceived, now.received - receivedBefore);
}

// The order matters: the speed is taken first, then traffic of a past hour is written, and only
// then is this poll's growth added, so that it counts for the new hour.
CTrafficMeter::PollResult CTrafficMeter::Poll(const SessionSample* sample, std::uint32_t now,
                                              DWORD tick, bool iconShown) {
    PollResult result;
    ++m_pollCounter;
    // A failed read still advances the counter but keeps the last sample and tick, so the next
    // speed is averaged over the whole gap.
    if (!sample)
        return result;
    m_previous = m_current;
    m_current = *sample;
    // The speed compares with the tick of the previous poll, so keep it before moving on.
    const DWORD previousTick = m_lastTick;
    m_lastTick = tick;
    if (!m_current.HasSession())
        return result;

    if (iconShown) {
        float receive = 0;
        float send = 0;
        // Unsigned, so it stays right when the tick count wraps: 10 after 4294967280 gives 26 ms.
        const DWORD elapsed = tick - previousTick;
        if (m_current.SameSession(m_previous) && elapsed != 0) {
            // From bytes per elapsed milliseconds to kilobits per second, with 1024 bits to the
            // kilobit: 25600 bytes in 2000 ms give 100.
            const double scale = 8000.0 / (static_cast<double>(elapsed) * 1024.0);
            if (m_current.received > m_previous.received)
                receive = static_cast<float>((m_current.received - m_previous.received) * scale);
            if (m_current.sent > m_previous.sent)
                send = static_cast<float>((m_current.sent - m_previous.sent) * scale);
        }
        // Compared before the new speed is stored. A change in the send speed alone is not
        // reported.
        result.speedChanged = receive != m_receiveSpeed;
        m_receiveSpeed = receive;
        m_sendSpeed = send;
    }

    if (!traffic::SameHour(now, m_currentRecordTime) &&
        (m_pendingReceived != 0 || m_pendingSent != 0)) {
        AddTraffic(m_currentRecordTime, false);
        // Makes the check below write this poll's growth at once, which opens the new hour's
        // record without waiting for four polls.
        m_pollCounter = kRecordEveryPolls;
        // Follows AddTraffic, which on success sets this to the time of the record just written.
        m_currentRecordTime = now;
    }
    AddGrowth(m_previous, m_current);
    if (m_pollCounter >= kRecordEveryPolls) {
        if (m_pendingReceived > 0 || m_pendingSent > 0)
            AddTraffic(now, false);
        m_pollCounter = 0;
    }
    return result;
}

// When the write fails, the pending counts and the month's total stay as they were, so a later
// call carries the same bytes again.
bool CTrafficMeter::AddTraffic(std::uint32_t time, bool sessionEnd) {
    TrafficRecord written;
    if (!m_records.AddTraffic(time, sessionEnd, m_pendingSent, m_pendingReceived, &written))
        return false;
    const std::uint32_t received = m_pendingReceived;
    m_pendingSent = m_pendingReceived = 0;
    m_currentRecordTime = written.Time;
    AddToMonth(time, received);
    return true;
}

void CTrafficMeter::AddToMonth(std::uint32_t time, std::uint32_t received) {
    if (!m_bHasKey)
        return;
    const DWORD startDay = m_settings.monthlyStartDay;
    // A new period begins when the record's billing month, year included, is not the stored
    // one: the same month a year later is another period.
    const bool samePeriod = BillingMonth(time, startDay) == BillingMonth(m_currentMonth, startDay);
    if (samePeriod) {
        m_receivedThisMonth += received;
    } else {
        m_currentMonth = time;
        m_receivedThisMonth = received;
        // Cleared before the loop below, so both alarms can fire again in the new period, even on
        // this first record.
        m_alarms[0].fired = m_alarms[1].fired = false;
    }
    if (!m_bConnected && m_settings.dataBlockSizeKb != 0) {
        // In 64 bits: 4194304 KB and more would wrap to a block of 0 bytes in 32.
        const std::uint64_t block = static_cast<std::uint64_t>(m_settings.dataBlockSizeKb) * 1024;
        // Rounds the month's whole total up, not just this session's part. With blocks of 100 KB
        // (102400 bytes), 250000 leaves a remainder of 45200, so 57200 is added to reach 307200,
        // three full blocks. An exact multiple stays as it is.
        const std::uint64_t remainder = m_receivedThisMonth % block;
        if (remainder != 0)
            m_receivedThisMonth += block - remainder;
    }
    for (int index = 0; index < 2; ++index) {
        Alarm& alarm = m_alarms[index];
        // Tested after the rounding, so the bytes added there can also reach a limit.
        if (!alarm.fired && alarm.enabled && m_receivedThisMonth >= alarm.limit) {
            // Set before the callback, so it is raised once even if the handler leads back here,
            // and it counts as fired without a handler too.
            alarm.fired = true;
            if (onAlarm)
                onAlarm(index + 1);
        }
    }
    WriteMonthState(!samePeriod);
}

void CTrafficMeter::WriteMonthState(bool withMonth) {
    const Key key(KEY_ALL_ACCESS);
    if (withMonth)
        key.SetBinary4(L"CurrentMonth", m_currentMonth);
    // The registry value has 32 bits: the stored total stops at 4294967295 while the one in memory
    // goes on.
    key.SetDword(L"ReceivedCurrMonth", Saturated(m_receivedThisMonth));
}

} // namespace flowgauge

/*
 * Counts the bytes and connection seconds of the command and data channels, keeps them in one
 * registry key per channel and fills the records that report them. Counts gather in memory under
 * the statistics lock; received bytes trigger a save once enough have come in, while a session
 * start or a reset forces one. Sending also drives the data channel's sessions: the first send in
 * data mode opens one and the first send outside it closes it. Methods call each other with the
 * lock already held, so the lock has to stay recursive.
 */
#include "mux/switch/PortSwitch.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/win/Message.h"

#include <cstring>

namespace mux {

namespace {

// Received bytes between two saves; sent bytes never save.
constexpr DWORD kSaveEveryReceived = 6700;
// FILETIME counts in units of 100 nanoseconds.
constexpr ULONGLONG kTicksPerSecond = 10000000;

struct Value {
    const wchar_t* name;
    bool time; // a 16-byte SYSTEMTIME, else a DWORD
};

LONG WriteDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value);
}

// Stored in the RecordTime form whose exact size ReadTime demands. If that layout changes, times
// already stored read back as zero, and a zero ResetTime makes LoadStatistics reset the totals.
LONG WriteTime(HKEY key, const wchar_t* name, const SYSTEMTIME& value) {
    const RecordTime record = ToRecordTime(value);
    return RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&record),
                         sizeof record);
}

// On any failure the value becomes 0, so the caller never keeps a half-read or wrongly typed
// number.
LONG ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof value;
    const LONG result =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_SUCCESS && type != REG_DWORD) {
        value = 0;
        return ERROR_INVALID_DATA;
    }
    if (result != ERROR_SUCCESS)
        value = 0;
    return result;
}

LONG ReadTime(HKEY key, const wchar_t* name, SYSTEMTIME& value) {
    RecordTime record{};
    DWORD type = 0, size = sizeof record;
    const LONG result =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&record), &size);
    // The size is checked too, because a shorter binary value reads successfully and would fill
    // only part of the record.
    if (result != ERROR_SUCCESS || type != REG_BINARY || size != sizeof record) {
        value = SYSTEMTIME{};
        return result != ERROR_SUCCESS ? result : ERROR_INVALID_DATA;
    }
    value = FromRecordTime(record);
    return ERROR_SUCCESS;
}

// Returns 0 for a time that does not convert, such as an all-zero SYSTEMTIME with month 0;
// SecondsSince takes that 0 as "no start".
ULONGLONG Ticks(const SYSTEMTIME& time) {
    FILETIME file{};
    if (!SystemTimeToFileTime(&time, &file))
        return 0;
    return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

} // namespace

DWORD PortSwitch::SecondsSince(const SYSTEMTIME& start) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const ULONGLONG from = Ticks(start);
    const ULONGLONG to = Ticks(now);
    // A start that is unset or not in the past gives 0, so setting the local clock back cannot
    // wrap the unsigned difference. Part seconds are dropped: 25,000,000 ticks give 2.
    return from == 0 || to <= from ? 0 : static_cast<DWORD>((to - from) / kTicksPerSecond);
}

void PortSwitch::LoadStatistics() {
    std::scoped_lock guard(m_statisticsLock);
    m_trace.Output(TRACE_INFO, L"LoadStatistics \n");
    for (auto [id, key] : {std::pair{kChannelCommand, m_commandKey}, {kChannelData, m_dataKey}}) {
        ChannelStatistics& s = ChannelById(id)->statistics;
        s = ChannelStatistics{};
        if (key == nullptr)
            continue;
        // All eight reads run before the first result is looked at, so one missing value is traced
        // and left at zero while the others still load.
        for (LONG result :
             {ReadTime(key, L"ConnectionTime", s.sessionStart),
              ReadDword(key, L"SessionTime", s.lastSessionSeconds),
              ReadDword(key, L"BytesReceived", s.sessionReceived),
              ReadDword(key, L"BytesSent", s.sessionSent), ReadTime(key, L"ResetTime", s.lastReset),
              ReadDword(key, L"TotalTime", s.totalSeconds),
              ReadDword(key, L"TotalBytesReceived", s.totalReceived),
              ReadDword(key, L"TotalBytesSent", s.totalSent)})
            if (result != ERROR_SUCCESS)
                m_trace.Output(TRACE_ERROR, L"Failed to load statistics, Error 0x%X\n", result);
        // The loaded count is already in the registry; without this mark, a stored 50,000 would
        // count as unsaved and cause a save at the first received bytes.
        s.receivedAtLastSave = s.sessionReceived;
    }
    // A month of 0 means no reset time was loaded. This waits until both channels are loaded,
    // because a reset saves both: done inside the loop above, it would overwrite the data
    // channel's stored values with zeros before they were read.
    for (ChannelId id : {kChannelCommand, kChannelData})
        if (ChannelById(id)->statistics.lastReset.wMonth == 0)
            ResetStatistics(*ChannelById(id));
}

void PortSwitch::SaveStatistics(bool force) {
    std::scoped_lock guard(m_statisticsLock);
    Channel& command = *ChannelById(kChannelCommand);
    Channel& data = *ChannelById(kChannelData);
    // Either channel reaching the limit saves both: 6,699 new bytes on each still return here,
    // 6,700 on one do not.
    if (!force &&
        command.statistics.sessionReceived - command.statistics.receivedAtLastSave <
            kSaveEveryReceived &&
        data.statistics.sessionReceived - data.statistics.receivedAtLastSave < kSaveEveryReceived)
        return;
    m_trace.Output(TRACE_INFO, L"SaveStatistics \n");
    for (auto [channel, key] : {std::pair{&command, m_commandKey}, {&data, m_dataKey}}) {
        if (key == nullptr)
            continue;
        const ChannelStatistics& s = channel->statistics;
        // The last four results start as zero, which is ERROR_SUCCESS, so an unforced save reports
        // nothing for the values it does not write.
        LONG results[8] = {WriteDword(key, L"TotalBytesReceived", s.totalReceived),
                           WriteDword(key, L"TotalBytesSent", s.totalSent),
                           WriteDword(key, L"BytesReceived", s.sessionReceived),
                           WriteDword(key, L"BytesSent", s.sessionSent)};
        if (force) {
            results[4] = WriteTime(key, L"ResetTime", s.lastReset);
            results[5] = WriteDword(key, L"TotalTime", s.totalSeconds);
            results[6] = WriteTime(key, L"ConnectionTime", s.sessionStart);
            results[7] = WriteDword(key, L"SessionTime", s.lastSessionSeconds);
        }
        for (LONG result : results)
            if (result != ERROR_SUCCESS)
                m_trace.Output(TRACE_ERROR, L"Failed to save statistics, Error 0x%X\n", result);
        channel->statistics.receivedAtLastSave = s.sessionReceived;
    }
}

// Clears the totals only; the session counters stay. The forced save is needed because only that
// kind writes the reset time and total seconds.
void PortSwitch::ResetStatistics(Channel& channel) {
    std::scoped_lock guard(m_statisticsLock);
    m_trace.Output(TRACE_INFO, L"ResetStatistics \n");
    ChannelStatistics& s = channel.statistics;
    s.totalReceived = 0;
    s.totalSent = 0;
    s.totalSeconds = 0;
    GetLocalTime(&s.lastReset);
    SaveStatistics(true);
}

void PortSwitch::StartSession(Channel& channel) {
    std::scoped_lock guard(m_statisticsLock);
    ChannelStatistics& s = channel.statistics;
    s.sessionReceived = 0;
    s.sessionSent = 0;
    s.lastSessionSeconds = 0;
    // Has to drop together with sessionReceived, or the unsigned difference in SaveStatistics
    // would wrap to a huge number.
    s.receivedAtLastSave = 0;
    GetLocalTime(&s.sessionStart);
    SaveStatistics(true);
}

// Changes memory only; the new seconds reach the registry with the next forced save.
void PortSwitch::EndSession(Channel& channel) {
    std::scoped_lock guard(m_statisticsLock);
    ChannelStatistics& s = channel.statistics;
    s.lastSessionSeconds = SecondsSince(s.sessionStart);
    s.totalSeconds += s.lastSessionSeconds;
}

void PortSwitch::CountReceived(Channel& channel, DWORD bytes) {
    if (bytes == 0)
        return;
    {
        std::scoped_lock guard(m_statisticsLock);
        // Data channel bytes count only in data mode, so modem answers read in command mode stay
        // out of the traffic.
        if (channel.id != kChannelCommand &&
            !(channel.id == kChannelData && LoadWord(channel.block->dataMode) == 1))
            return;
        channel.statistics.sessionReceived += bytes;
        channel.statistics.totalReceived += bytes;
    }
    SaveStatistics(false);
}

// Unlike CountReceived, a call with zero bytes is not turned away, so it can still open or close a
// session.
void PortSwitch::CountSent(Channel& channel, DWORD bytes) {
    std::scoped_lock guard(m_statisticsLock);
    ChannelStatistics& s = channel.statistics;
    const bool dataMode = channel.id == kChannelData && LoadWord(channel.block->dataMode) == 1;
    if (channel.id == kChannelCommand || dataMode) {
        if (channel.id == kChannelData && !s.dataSession) {
            s.dataSession = true;
            // Has to come before the bytes are added, since it zeroes the session counters.
            StartSession(channel);
            PostToWindows(channel, WM_STATECHANGE_MESSAGE, kNotifyStateChange, kStateConnected);
        }
        s.sessionSent += bytes;
        s.totalSent += bytes;
    } else if (channel.id == kChannelData && s.dataSession) {
        s.dataSession = false;
        EndSession(channel);
    }
}

void PortSwitch::FillStatistics(Channel& channel, PortStatistics& record) {
    std::scoped_lock guard(m_statisticsLock);
    const ChannelStatistics& s = channel.statistics;
    record.channelState = channel.State();
    record.sessionStart = ToRecordTime(s.sessionStart);
    record.sessionBytesSent = s.sessionSent;
    record.sessionBytesReceived = s.sessionReceived;
    record.lastReset = ToRecordTime(s.lastReset);
    record.totalBytesSent = s.totalSent;
    record.totalBytesReceived = s.totalReceived;
    // EndSession adds a session's time to the total only when it ends, so a running one is added
    // here for the record alone: 600 stored seconds and 45 running report 645, and the stored
    // total stays 600.
    if (channel.State() == kStateConnected && s.dataSession) {
        const DWORD running = SecondsSince(s.sessionStart);
        record.sessionSeconds = running;
        record.totalSeconds = s.totalSeconds + running;
    } else {
        record.sessionSeconds = s.lastSessionSeconds;
        record.totalSeconds = s.totalSeconds;
    }
}

} // namespace mux

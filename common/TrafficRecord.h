#pragma once

// The hourly traffic records file "DataStore1.dat": the data monitor appends and rewrites its
// last record, the statistics program reads it. Both sides read through this file so that a
// damaged file (a torn append, garbage, a directory of that name) is handled one way.

#include "platform/base/String.h"

#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

// One hour of data-channel traffic, 16 bytes little-endian, in memory as in the file.
struct TrafficRecord {
    std::uint32_t Time = 0;       // seconds since 1970 of the record's first write
    std::uint32_t Sent = 0;       // bytes
    std::uint32_t Received = 0;   // bytes
    std::uint32_t SessionEnd = 0; // low byte non-zero: the connection that wrote it ended

    bool operator==(const TrafficRecord&) const = default;
};
static_assert(sizeof(TrafficRecord) == 16, "the file layout is 16 bytes a record");

namespace traffic {

inline constexpr const wchar_t* kStatisticsKey = L"Software\\Quorvane\\Tallyroot";
inline constexpr const wchar_t* kRecordsFileName = L"DataStore1.dat";
inline constexpr std::uint32_t kRecordSize = sizeof(TrafficRecord);
// The reader takes no more than this of the file's end: four million hours are far beyond any
// real history, and a hostile file must not exhaust memory.
inline constexpr std::uint64_t kMaxRecordsFileBytes = 64ull * 1024 * 1024;

// The local calendar fields of a record time.
struct LocalFields {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalFields ToLocal(std::uint32_t time);
// The record time of a local calendar moment; fields out of range roll over as the calendar
// conversion does (day 31 of April is 1 May).
std::uint32_t FromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
bool SameHour(std::uint32_t first, std::uint32_t second);

// Billing periods, one rule for the monitor and the statistics program: a period begins on the
// start day (1 to 31) of a month, or on the month's last day when the month is shorter, and
// runs to the day before the next period begins.
int DaysInMonth(int year, int month);
int PeriodStartDay(int year, int month, int startDay);
// (year, month) of the period that `time` falls in.
std::pair<int, int> BillingMonth(std::uint32_t time, int startDay);
// A local calendar date `days` days (of any length, clock changes included) after another.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const Date&) const = default;
};
Date AddDays(const Date& date, int days);
int DaysBetween(const Date& first, const Date& last);
Date DateOf(std::uint32_t time);
bool SameDay(std::uint32_t first, std::uint32_t second);
// Seconds since 1970 now.
std::uint32_t Now();

// "AppName" of the statistics key up to its last backslash, then ".\DataStore1.dat"; empty
// when the key or the value is missing.
CString RecordsFilePath();

enum class ReadResult {
    Ok,       // the file's whole records (possibly none)
    Missing,  // no such file, or it could not be opened
    TooLarge, // above kMaxRecordsFileBytes: only the newest records that fit were read
};
// Reads every whole record in file order; a trailing partial record is ignored.
ReadResult ReadRecords(const CString& path, std::vector<TrafficRecord>& records);

// The monitor's writing side. Every change is one 16-byte write at the end of the file.
class CTrafficRecordsFile {
public:
    explicit CTrafficRecordsFile(CString path) : m_strPath(std::move(path)) {}

    const CString& GetPath() const { return m_strPath; }

    // Adds pending traffic at `time`: into the last record when it is open and in the same
    // hour, else as a new record. False when the file could not be opened or written; the
    // caller then keeps its pending counts for the next write.
    bool AddTraffic(std::uint32_t time, bool sessionEnd, std::uint32_t sent, std::uint32_t received,
                    TrafficRecord* written = nullptr);
    // Marks the last record ended, so that a record left open by an earlier run is never added
    // to again. Does nothing to a missing or empty file.
    bool CloseLastRecord();

private:
    CString m_strPath;
};

} // namespace traffic

#pragma once

// The handheld's clocks and calendar: SYSTEMTIME and FILETIME conversions, the tick count and
// performance counter, Sleep, the framework's CTime and CTimeSpan, and the locale's date and
// time pictures. Local time follows the process's time zone (TZ), read again on every local
// conversion so that a changed TZ takes effect at once.

#include "platform/base/Types.h"

#include <cstdint>
#include <ctime>

class CString;

#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_NEUTRAL 0x0000u
#define KV_LCID_ENGLISH_US 0x0409u
#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_USE_CP_ACP 0x40000000u

#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define DATE_USE_ALT_CALENDAR 0x00000004u

#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u

// FILETIME <-> SYSTEMTIME are pure calendar arithmetic (proleptic Gregorian, 1601 to 30827);
// out-of-range or malformed input fails with ERROR_INVALID_PARAMETER. wDayOfWeek is ignored on
// input and filled in on output.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);

// Unlike a fixed "current bias", these apply the zone's offset in force at the given instant, so
// a summer time stamp converted in winter (and back) keeps its wall-clock reading.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);

// -1, 0 or 1; a null argument sorts first.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);

// The device clock is the host's; programs may not set it (FALSE, ERROR_ACCESS_DENIED).
BOOL SetSystemTime(const SYSTEMTIME* systemTime);
BOOL SetLocalTime(const SYSTEMTIME* systemTime);

// Milliseconds of the system's monotonic clock, wrapping at 32 bits; the same clock in every
// process, so tick counts traced by two programs can be compared.
DWORD GetTickCount();

// A monotonic counter in microseconds: a frequency of 1,000,000 divides 1,000,000, so
// millisecond stopwatches built on it read exact milliseconds.
inline constexpr LONGLONG kPerformanceFrequency = 1000000;
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Sleep(0) gives the rest of the time slice to another thread; INFINITE never returns.
void Sleep(DWORD milliseconds);

// Date and time pictures of the locale ("M/d/yy", "dddd, MMMM dd, yyyy", "h:mm:ss tt" for
// English (United States), the only locale the device has). Return the characters written with
// the terminator, or with a size of 0 the characters needed; 0 and GetLastError on failure.
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                  int size);
int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                  int size);
#define GetDateFormatW GetDateFormat
#define GetTimeFormatW GetTimeFormat

LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

class CTimeSpan {
public:
    CTimeSpan() = default;
    CTimeSpan(std::int64_t seconds) : span(seconds) {}
    CTimeSpan(LONG days, int hours, int minutes, int seconds);

    LONG GetDays() const;
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;
    std::int64_t GetTotalHours() const { return span / 3600; }
    std::int64_t GetTotalMinutes() const { return span / 60; }
    std::int64_t GetTotalSeconds() const { return span; }
    std::int64_t GetTimeSpan() const { return span; }

    // %D days, %H hours of the day, %M minutes, %S seconds (two digits each but %D), %% a '%'.
    CString Format(LPCWSTR format) const;

    CTimeSpan operator+(CTimeSpan other) const { return span + other.span; }
    CTimeSpan operator-(CTimeSpan other) const { return span - other.span; }
    CTimeSpan operator-() const { return -span; }
    CTimeSpan& operator+=(CTimeSpan other);
    CTimeSpan& operator-=(CTimeSpan other);
    bool operator==(CTimeSpan other) const { return span == other.span; }
    bool operator!=(CTimeSpan other) const { return span != other.span; }
    bool operator<(CTimeSpan other) const { return span < other.span; }
    bool operator>(CTimeSpan other) const { return span > other.span; }
    bool operator<=(CTimeSpan other) const { return span <= other.span; }
    bool operator>=(CTimeSpan other) const { return span >= other.span; }

private:
    std::int64_t span = 0;
};

// Seconds since 1970-01-01 UTC, shown in local time.
class CTime {
public:
    CTime() = default;
    CTime(std::int64_t time) : value(time) {}
    // Local wall-clock fields; dst -1 lets the zone decide. Fields outside their ranges (month
    // 1-12, day 1-31, hour 0-23, minute and second 0-59, year 1900 on) give time 0 instead of
    // a silently shifted date.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    CTime(const SYSTEMTIME& localTime, int dst = -1);
    CTime(const FILETIME& fileTime, int dst = -1);

    static CTime GetCurrentTime();

    std::int64_t GetTime() const { return value; }
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday

    // Null for a time the calendar cannot hold.
    struct tm* GetLocalTm(struct tm* result) const;
    struct tm* GetGmtTm(struct tm* result) const;
    bool GetAsSystemTime(SYSTEMTIME& localTime) const;

    // strftime's codes, always in English: %a %A %b %B %c %d %H %I %j %m %M %p %S %U %w %W %x
    // %X %y %Y %z %Z %%; '#' after '%' drops leading zeros. Unknown codes are copied as written.
    CString Format(LPCWSTR format) const;
    CString FormatGmt(LPCWSTR format) const;

    CTime& operator=(std::int64_t time);
    CTimeSpan operator-(CTime other) const { return value - other.value; }
    CTime operator+(CTimeSpan span) const { return value + span.GetTimeSpan(); }
    CTime operator-(CTimeSpan span) const { return value - span.GetTimeSpan(); }
    CTime& operator+=(CTimeSpan span);
    CTime& operator-=(CTimeSpan span);
    bool operator==(CTime other) const { return value == other.value; }
    bool operator!=(CTime other) const { return value != other.value; }
    bool operator<(CTime other) const { return value < other.value; }
    bool operator>(CTime other) const { return value > other.value; }
    bool operator<=(CTime other) const { return value <= other.value; }
    bool operator>=(CTime other) const { return value >= other.value; }

private:
    int localField(int tm::*field) const;

    std::int64_t value = 0;
};

/*
 * Checks the time layer: conversions between SYSTEMTIME, FILETIME and local time, CTime and
 * CTimeSpan, date and time formatting, and the performance and tick counters. Most tests build a
 * SYSTEMTIME with makeTime and compare 64-bit tick values, because a FILETIME is split into two
 * halves. Tests that depend on the local zone use the ZoneTest fixture, which changes the TZ
 * variable of the whole process and restores it afterwards. The formatting tests take their fields
 * as given, so they run without it.
 */
#include "platform/base/Time.h"

#include "platform/base/Error.h"
#include "platform/base/String.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <time.h>

namespace {

// A fixed zone with summer time, written as a POSIX rule so no zone database is needed:
// UTC-5, UTC-4 from the second Sunday of March to the first Sunday of November.
constexpr const char* kEasternZone = "EST5EDT,M3.2.0,M11.1.0";

// Puts each of its tests into the fixed Eastern zone, so that local results do not depend on the
// machine.
class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because the pointer from getenv may become invalid once setenv
        // changes the variable.
        if (const char* zone = std::getenv("TZ"))
            previous = zone;
        setenv("TZ", kEasternZone, 1);
        // The C library keeps its own zone data; tzset makes it read TZ again. The same is needed
        // after restoring.
        tzset();
    }
    void TearDown() override {
        if (previous.empty())
            unsetenv("TZ");
        else
            setenv("TZ", previous.c_str(), 1);
        tzset();
    }

private:
    // The value of TZ before the test, empty when there was none.
    std::string previous;
};

// Fills in the fields without any range check, so that impossible dates can be built for the
// refusal tests. The day of the week stays 0, which is wrong for most dates; the code under test
// has to work it out from the date.
SYSTEMTIME makeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int milliseconds = 0) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    time.wMilliseconds = static_cast<WORD>(milliseconds);
    return time;
}

// Joins the two halves into one number. The high half is widened before the shift, because
// shifting a 32-bit value by 32 is undefined.
std::uint64_t ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The reverse of ticks(); the low half comes first, and the cast drops the upper 32 bits from it.
FILETIME fileTime(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. A refused time is recorded as a failure and gives 0.
std::uint64_t toTicks(const SYSTEMTIME& time) {
    FILETIME converted{};
    EXPECT_TRUE(SystemTimeToFileTime(&time, &converted));
    return ticks(converted);
}

// A tick is 100 nanoseconds.
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kTicksPerHour = 3600 * kTicksPerSecond;

} // namespace

TEST(FileTimeTest, SystemTimeRoundTripsAtCalendarEdges) {
    struct Case {
        SYSTEMTIME time;
        int dayOfWeek;
        std::int64_t expectedTicks; // -1: not checked
    };
    // Tick 0 is the start of 1601, and 1970 begins 11,644,473,600 seconds later, which times
    // 10,000,000 is the expected value. Days of the week count from Sunday as 0. The year 30827 is
    // the last that a SYSTEMTIME is defined to hold.
    const Case cases[] = {
        {makeTime(1601, 1, 1), 1, 0},
        {makeTime(1970, 1, 1), 4, 116444736000000000LL},
        {makeTime(1900, 2, 28, 23, 59, 59, 999), 3, -1},
        {makeTime(2000, 2, 29, 12, 34, 56, 789), 2, -1},
        {makeTime(2038, 1, 19, 3, 14, 8), 2, -1},
        {makeTime(2100, 3, 1), 1, -1},
        {makeTime(30827, 12, 31, 23, 59, 59, 999), 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.wYear);
        FILETIME converted{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &converted));
        if (c.expectedTicks >= 0) {
            EXPECT_EQ(ticks(converted), static_cast<std::uint64_t>(c.expectedTicks));
        }
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&converted, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        // The input carried 0 here, so the right day can only come from the conversion.
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
    // A leap day is one day long, and 2100 (a century) has none.
    EXPECT_EQ(toTicks(makeTime(2000, 3, 1)) - toTicks(makeTime(2000, 2, 28)), 48 * kTicksPerHour);
    EXPECT_EQ(toTicks(makeTime(2100, 3, 1)) - toTicks(makeTime(2100, 2, 28)), 24 * kTicksPerHour);
}

TEST(FileTimeTest, MalformedTimesAreRefused) {
    // All rows but the last break a single rule. The first is a real date, but it lies before tick
    // 0; 1900 is a century not divisible by 400 and so has no 29 February. Hour 24, minute 60,
    // second 60 and millisecond 1000 are each one past the limit.
    const SYSTEMTIME bad[] = {
        makeTime(1600, 12, 31),
        makeTime(1900, 2, 29),
        makeTime(2023, 2, 29),
        makeTime(2024, 4, 31),
        makeTime(2024, 0, 1),
        makeTime(2024, 13, 1),
        makeTime(2024, 1, 0),
        makeTime(2024, 1, 1, 24),
        makeTime(2024, 1, 1, 0, 60),
        makeTime(2024, 1, 1, 0, 0, 60),
        makeTime(2024, 1, 1, 0, 0, 0, 1000),
        makeTime(0, 0, 0),
    };
    for (const auto& time : bad) {
        SCOPED_TRACE(testing::Message()
                     << time.wYear << "-" << time.wMonth << "-" << time.wDay << " " << time.wHour
                     << ":" << time.wMinute << ":" << time.wSecond << "." << time.wMilliseconds);
        FILETIME converted{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&time, &converted));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // With the top bit set the value is beyond what FileTimeToSystemTime accepts, although it fits
    // the type.
    const FILETIME tooLarge = fileTime(0x8000000000000000ULL);
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &out));
    // Null pointers are reported as a failure and are not followed.
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, nullptr));
    EXPECT_FALSE(FileTimeToLocalFileTime(&tooLarge, nullptr));
}

TEST(FileTimeTest, CompareOrdersByTicks) {
    const FILETIME early = fileTime(5);
    // Its low half is 0, less than the 5 of the other time, so a comparison that began with the
    // low halves would give the wrong order.
    const FILETIME late = fileTime(0x100000000ULL); // differs only in the high part
    EXPECT_EQ(CompareFileTime(&early, &late), -1);
    EXPECT_EQ(CompareFileTime(&late, &early), 1);
    EXPECT_EQ(CompareFileTime(&late, &late), 0);
}

TEST_F(ZoneTest, LocalConversionsUseTheOffsetOfTheInstant) {
    struct Case {
        SYSTEMTIME utc;
        SYSTEMTIME local;
    };
    // The offset is the one in force at the converted moment, not today's. At 07:00 UTC on 10
    // March the clock jumps from 02:00 to 03:00, so the summer offset of four hours already
    // applies. The new year row moves the date back across a month and a year.
    const Case cases[] = {
        {makeTime(2024, 1, 15, 12, 0, 0, 250), makeTime(2024, 1, 15, 7, 0, 0, 250)}, // EST
        {makeTime(2024, 7, 1, 12, 0, 0), makeTime(2024, 7, 1, 8, 0, 0)},             // EDT
        {makeTime(2024, 3, 10, 7, 0, 0), makeTime(2024, 3, 10, 3, 0, 0)},            // switch
        {makeTime(2024, 1, 1, 3, 0, 0), makeTime(2023, 12, 31, 22, 0, 0)},           // new year
        {makeTime(2040, 8, 1, 0, 0, 0), makeTime(2040, 7, 31, 20, 0, 0)},            // past 2038
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.utc.wYear << "-" << c.utc.wMonth << "-" << c.utc.wDay);
        const FILETIME utc = fileTime(toTicks(c.utc));
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ(ticks(local), toTicks(c.local));
        FILETIME back{};
        // A local time in the hour that repeats in November has two UTC answers. No row lies
        // there, so the way back must give exactly the same ticks.
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(ticks(back), ticks(utc));
    }
}

TEST_F(ZoneTest, CurrentTimesAgreeWithEachOther) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    // The subtraction is done on signed values; otherwise a zone ahead of UTC would wrap to a huge
    // number.
    const std::int64_t difference =
        static_cast<std::int64_t>(toTicks(utc)) - static_cast<std::int64_t>(toTicks(local));
    // Four or five hours behind UTC, give or take the moment between the two calls.
    EXPECT_GE(difference, static_cast<std::int64_t>(4 * kTicksPerHour - 60 * kTicksPerSecond));
    EXPECT_LE(difference, static_cast<std::int64_t>(5 * kTicksPerHour + 60 * kTicksPerSecond));
    // The clock cannot be set through these calls: even a valid time is refused, as access denied.
    EXPECT_FALSE(SetLocalTime(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetSystemTime(&utc));
}

TEST_F(ZoneTest, CTimeFieldsAndArithmetic) {
    // The fields are local time. On 5 March winter time still applies, so five hours are added to
    // reach 19:07:09 UTC.
    const CTime time(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(time.GetTime(), 1709665629); // 19:07:09 UTC
    EXPECT_EQ(time.GetYear(), 2024);
    EXPECT_EQ(time.GetMonth(), 3);
    EXPECT_EQ(time.GetDay(), 5);
    EXPECT_EQ(time.GetHour(), 14);
    EXPECT_EQ(time.GetMinute(), 7);
    EXPECT_EQ(time.GetSecond(), 9);
    EXPECT_EQ(time.GetDayOfWeek(), 3); // Tuesday; Sunday is 1

    // One day, two hours, three minutes and four seconds: 86400 + 7200 + 180 + 4 = 93784. GetHours
    // is what remains after whole days, 2, while GetTotalHours counts the day as well, 26.
    const CTimeSpan span(1, 2, 3, 4);
    EXPECT_EQ(span.GetTotalSeconds(), 93784);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);
    EXPECT_EQ(span.GetTotalHours(), 26);
    EXPECT_EQ(span.GetTotalMinutes(), 1563);

    const CTime later = time + span;
    EXPECT_EQ(later - time, span);
    EXPECT_EQ(later - span, time);
    EXPECT_TRUE(later > time && time < later && later != time && time <= time);
    // Adding the span reaches 16:10:13 on the next day, and taking off four seconds gives
    // 16:10:09.
    CTime moving = time;
    moving += span;
    moving -= CTimeSpan(0, 0, 0, 4);
    EXPECT_EQ(moving.GetHour(), 16);
    EXPECT_EQ(moving.GetMinute(), 10);
    EXPECT_EQ(moving.GetSecond(), 9);

    // A span is elapsed time: 24 hours after midnight on the spring-forward day is 01:00.
    const CTime springDay(2024, 3, 10, 0, 0, 0);
    // That day has only 23 hours, so 24 elapsed hours end one hour into 11 March.
    const CTime dayLater = springDay + CTimeSpan(1, 0, 0, 0);
    EXPECT_EQ(dayLater.GetDay(), 11);
    EXPECT_EQ(dayLater.GetHour(), 1);
}

TEST_F(ZoneTest, CTimeFromOtherForms) {
    // Three ways to the same moment: 08:00 in summer time is 12:00 UTC. Fields and SYSTEMTIME are
    // read as local time, a FILETIME as UTC.
    const CTime fromFields(2024, 7, 1, 8, 0, 0);
    const CTime fromSystemTime(makeTime(2024, 7, 1, 8, 0, 0));
    const FILETIME utc = fileTime(toTicks(makeTime(2024, 7, 1, 12, 0, 0)));
    const CTime fromFileTime(utc);
    EXPECT_EQ(fromSystemTime, fromFields);
    EXPECT_EQ(fromFileTime, fromFields);

    SYSTEMTIME back{};
    ASSERT_TRUE(fromFields.GetAsSystemTime(back));
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wMonth, 7);
    EXPECT_EQ(back.wDay, 1);
    EXPECT_EQ(back.wHour, 8);
    // This is a Monday. SYSTEMTIME counts from Sunday as 0, unlike GetDayOfWeek, which starts at
    // 1.
    EXPECT_EQ(back.wDayOfWeek, 1);

    // Fields that are no date give time 0 rather than a silently shifted one.
    EXPECT_EQ(CTime(2024, 13, 1, 0, 0, 0).GetTime(), 0);
    EXPECT_EQ(CTime(2024, 1, 1, 24, 0, 0).GetTime(), 0);
    // A real date, but earlier than the years CTime accepts, so it is treated like a malformed
    // one. Empty structures give 0 as well.
    EXPECT_EQ(CTime(1899, 12, 31, 0, 0, 0).GetTime(), 0);
    EXPECT_EQ(CTime(SYSTEMTIME{}).GetTime(), 0);
    EXPECT_EQ(CTime(FILETIME{}).GetTime(), 0);

    const CTime now = CTime::GetCurrentTime();
    EXPECT_GT(now.GetYear(), 2020);
}

TEST_F(ZoneTest, CTimeAndCTimeSpanFormat) {
    const CTime time(2024, 3, 5, 14, 7, 9);
    struct Case {
        const wchar_t* format;
        const wchar_t* expected;
    };
    // The # flag drops leading zeros, and with %x it selects the long date. Day 65 is 31 + 29 + 5.
    // The weeks differ because 2024 began on a Monday: %W counts from that day, %U only from the
    // first Sunday. An unknown code and a lone % at the end are copied as they stand.
    const Case cases[] = {
        {L"%Y-%m-%d %H:%M:%S", L"2024-03-05 14:07:09"},
        {L"%a %A %b %B", L"Tue Tuesday Mar March"},
        {L"%I %p", L"02 PM"},
        {L"%#d/%#m/%y", L"5/3/24"},
        {L"%j %w", L"065 2"},
        {L"%U %W", L"09 10"},
        {L"%x %X", L"03/05/24 14:07:09"},
        {L"%c", L"03/05/24 14:07:09"},
        {L"%#x", L"Tuesday, March 5, 2024"},
        {L"%Z", L"EST"},
        {L"100%% %Q", L"100% %Q"},
        {L"tail %", L"tail %"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << std::wstring(c.format).size());
        EXPECT_EQ(std::wstring(time.Format(c.format).View()), c.expected);
    }
    // The same moment in UTC, five hours later than the local 14:07.
    EXPECT_EQ(std::wstring(time.FormatGmt(L"%H:%M").View()), L"19:07");
    EXPECT_TRUE(time.Format(nullptr).IsEmpty());

    EXPECT_EQ(std::wstring(CTimeSpan(1, 2, 3, 4).Format(L"%D %H:%M:%S").View()), L"1 02:03:04");
    // 125 seconds are split into 2 minutes and 5 seconds.
    EXPECT_EQ(std::wstring(CTimeSpan(125).Format(L"%M:%S").View()), L"02:05");
    // %H is the remainder after whole days, so the three days do not show unless %D is used.
    EXPECT_EQ(std::wstring(CTimeSpan(3 * 86400 + 5).Format(L"%H:%M:%S %%").View()), L"00:00:05 %");
}

TEST(LocaleFormatTest, DatePictures) {
    const SYSTEMTIME date = makeTime(2024, 3, 5, 14, 7, 9);
    struct Case {
        DWORD flags;
        const wchar_t* picture;
        const wchar_t* expected;
    };
    // Without a picture the flags choose the style, and no flag means the short date. In a
    // picture, quoted text is copied, and a doubled quote gives one apostrophe both inside and
    // outside quotes. Letters with no meaning in a date, such as hh:mm, are copied too.
    const Case cases[] = {
        {0, nullptr, L"3/5/24"},
        {DATE_SHORTDATE, nullptr, L"3/5/24"},
        {DATE_LONGDATE, nullptr, L"Tuesday, March 05, 2024"},
        {0, L"dd.MM.yyyy", L"05.03.2024"},
        {0, L"ddd d MMM yy", L"Tue 5 Mar 24"},
        {0, L"y/M/d", L"24/3/5"},
        {0, L"'Day' d 'of' MMMM", L"Day 5 of March"},
        {0, L"''yy 'it''s' hh:mm", L"'24 it's hh:mm"},
        {LOCALE_NOUSEROVERRIDE, L"gg yyyy", L"A.D. 2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " picture "
                                        << (c.picture ? std::wstring(c.picture).size() : 0));
        wchar_t text[64];
        const int written = GetDateFormat(LOCALE_USER_DEFAULT, c.flags, &date, c.picture, text, 64);
        // After a failure the buffer may hold nothing readable, so a fixed text is compared
        // instead.
        EXPECT_EQ(std::wstring(written ? text : L"<failed>"), c.expected);
        // The returned count includes the terminator.
        EXPECT_EQ(written, static_cast<int>(std::wstring(c.expected).size()) + 1);
    }
}

TEST(LocaleFormatTest, TimePicturesAndFlags) {
    const SYSTEMTIME afternoon = makeTime(2024, 3, 5, 14, 7, 9);
    const SYSTEMTIME midnight = makeTime(2024, 3, 5, 0, 5, 0);
    struct Case {
        const SYSTEMTIME* time;
        DWORD flags;
        const wchar_t* picture;
        const wchar_t* expected;
    };
    // Midnight is 12 on the 12-hour clock and 00 with HH. Leaving out a field also removes the
    // separator next to it: "H.mm.ss" without seconds gives "14.07", and "tt h:mm" without the
    // marker has no leading space. A single t gives only the first letter of the marker.
    const Case cases[] = {
        {&afternoon, 0, nullptr, L"2:07:09 PM"},
        {&afternoon, TIME_NOSECONDS, nullptr, L"2:07 PM"},
        {&afternoon, TIME_NOMINUTESORSECONDS, nullptr, L"2 PM"},
        {&afternoon, TIME_NOTIMEMARKER, nullptr, L"2:07:09"},
        {&afternoon, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, L"14:07:09"},
        {&afternoon, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER | TIME_NOSECONDS, nullptr,
         L"14:07"},
        {&midnight, 0, nullptr, L"12:05:00 AM"},
        {&afternoon, 0, L"HH:mm", L"14:07"},
        {&midnight, 0, L"HH:mm", L"00:05"},
        {&afternoon, 0, L"hh 'o''clock' t", L"02 o'clock P"},
        {&afternoon, TIME_NOSECONDS, L"H.mm.ss", L"14.07"},
        {&afternoon, TIME_NOTIMEMARKER, L"tt h:mm", L"2:07"},
        {&afternoon, 0, L"d M y", L"d M y"}, // date letters are plain text here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " expected "
                                        << std::wstring(c.expected).size() << " chars");
        wchar_t text[64];
        const int written =
            GetTimeFormat(LOCALE_SYSTEM_DEFAULT, c.flags, c.time, c.picture, text, 64);
        EXPECT_EQ(std::wstring(written ? text : L"<failed>"), c.expected);
    }
}

TEST(LocaleFormatTest, SizesAndErrors) {
    const SYSTEMTIME date = makeTime(2024, 3, 5, 14, 7, 9);

    // The size query counts the terminator and writes nothing.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &date, nullptr, nullptr, 0), 24);
    // "2:07:09 PM" has ten characters, and the terminator makes eleven.
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &date, nullptr, nullptr, 0), 11);

    wchar_t small[6] = L"xxxxx";
    SetLastError(0);
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &date, nullptr, small, 6), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &date, nullptr, small, 6), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Six characters and the terminator fill this buffer exactly, so an exact fit must succeed.
    wchar_t exact[7];
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, 0, &date, nullptr, exact, 7), 7);
    EXPECT_EQ(std::wstring(exact), L"3/5/24");

    // Both functions have the same signature, so one table can drive them through a function
    // pointer.
    struct Case {
        int (*call)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int);
        LCID locale;
        DWORD flags;
        SYSTEMTIME time;
        const wchar_t* picture;
        bool nullBuffer;
        int size;
        DWORD error;
    };
    // A picture cannot be combined with a style flag, nor the two styles with each other, and
    // unknown flag bits are refused: these are flag errors. Impossible dates or hours, the locale
    // 0x0411, a null buffer with a size above zero and a negative size are parameter errors.
    const Case cases[] = {
        {GetDateFormat, LOCALE_USER_DEFAULT, DATE_SHORTDATE, date, L"d", false, 32,
         ERROR_INVALID_FLAGS},
        {GetDateFormat, LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, date, nullptr, false,
         32, ERROR_INVALID_FLAGS},
        {GetDateFormat, LOCALE_USER_DEFAULT, 0x100, date, nullptr, false, 32, ERROR_INVALID_FLAGS},
        {GetTimeFormat, LOCALE_USER_DEFAULT, 0x100, date, nullptr, false, 32, ERROR_INVALID_FLAGS},
        {GetDateFormat, LOCALE_USER_DEFAULT, 0, makeTime(2023, 2, 29), nullptr, false, 32,
         ERROR_INVALID_PARAMETER},
        {GetDateFormat, LOCALE_USER_DEFAULT, 0, SYSTEMTIME{}, nullptr, false, 32,
         ERROR_INVALID_PARAMETER},
        {GetTimeFormat, LOCALE_USER_DEFAULT, 0, makeTime(2024, 1, 1, 25), nullptr, false, 32,
         ERROR_INVALID_PARAMETER},
        {GetDateFormat, 0x0411, 0, date, nullptr, false, 32, ERROR_INVALID_PARAMETER},
        {GetDateFormat, LOCALE_USER_DEFAULT, 0, date, nullptr, true, 32, ERROR_INVALID_PARAMETER},
        {GetTimeFormat, LOCALE_USER_DEFAULT, 0, date, nullptr, false, -1, ERROR_INVALID_PARAMETER},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        wchar_t text[32];
        // Cleared for each row, so that a code left by the row before cannot pass.
        SetLastError(0);
        EXPECT_EQ(
            c.call(c.locale, c.flags, &c.time, c.picture, c.nullBuffer ? nullptr : text, c.size),
            0);
        EXPECT_EQ(GetLastError(), c.error);
    }

    // Null time: now, in local time; only the shape can be checked.
    wchar_t now[64];
    // Eight characters and the terminator.
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, nullptr, L"HH:mm:ss", now, 64), 9);
    EXPECT_EQ(std::wstring(now).size(), 8u);
}

TEST(ClockTest, PerformanceCounterIsHonestAndMonotonic) {
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GE(frequency.QuadPart, 1000);
    // A millisecond stopwatch dividing by 1000 / (1000000 / frequency) reads exact
    // milliseconds only when the frequency divides 1,000,000.
    EXPECT_EQ(1000000 % frequency.QuadPart, 0);

    LARGE_INTEGER previous{};
    ASSERT_TRUE(QueryPerformanceCounter(&previous));
    for (int i = 0; i < 10000; ++i) {
        LARGE_INTEGER current{};
        ASSERT_TRUE(QueryPerformanceCounter(&current));
        // Equal readings are allowed, because two calls can fall within one unit of the counter;
        // only a step back fails.
        ASSERT_GE(current.QuadPart, previous.QuadPart);
        previous = current;
    }
    // Sleep waits at least its time, and the counter measures it in its own units.
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    QueryPerformanceCounter(&before);
    Sleep(3);
    QueryPerformanceCounter(&after);
    // Converts 3 milliseconds to counter units, so a frequency of 1,000,000 gives 3000.
    // Multiplying before dividing keeps the fraction from being lost.
    EXPECT_GE(after.QuadPart - before.QuadPart, 3 * frequency.QuadPart / 1000);

    // A null pointer is refused, not written through.
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    Sleep(0); // yields and returns
}

// Reads the tick count before and after the monotonic clock, so the clock's value in milliseconds
// has to lie between the two.
TEST(ClockTest, TickCountFollowsTheMonotonicClock) {
    timespec now{};
    const DWORD first = GetTickCount();
    clock_gettime(CLOCK_MONOTONIC, &now);
    const DWORD second = GetTickCount();
    // The sum is made in 64 bits and then cut to 32, so it wraps at the same point as the tick
    // count.
    const auto expected =
        static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    // Unsigned differences stay correct across a wrap: with first at 0xFFFFFFFF, expected at 0 and
    // second at 1, this compares 1 with 2. A value earlier than first would give a huge difference
    // and fail.
    EXPECT_LE(static_cast<DWORD>(expected - first), static_cast<DWORD>(second - first));
}

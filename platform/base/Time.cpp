/*
 * Reimplements the Windows time calls and two time classes on POSIX clocks, with seconds since
 * 1970 as the common currency. A FILETIME is joined into a 64-bit tick count, reduced to seconds,
 * split into calendar fields and copied into a SYSTEMTIME; the way back runs the same steps in
 * reverse. UTC conversions use the civil-day arithmetic here, while local time goes through the C
 * library and so depends on the process-wide TZ setting. Date and time text for a locale is made
 * by parsing a picture into tokens, dropping unwanted ones and rendering the rest. CTime and
 * CTimeSpan hold plain second counts and have their own strftime-like formatters.
 */
#include "platform/base/Time.h"

#include "platform/base/Error.h"
#include "platform/base/LocaleData.h"
#include "platform/base/String.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;             // FILETIME counts 100 ns
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL; // 369 years, 89 leap days
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kFirstFileTimeYear = 1601;
constexpr int kLastSystemTimeYear = 30827;
constexpr int kFirstCTimeYear = 1900;
// Largest tick count accepted, the top of the signed 64-bit range. Values with the high bit set
// are refused by the conversions, which keeps later signed arithmetic in range.
constexpr std::uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFULL;

std::uint64_t fromFileTime(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The low half comes first because the braces fill the members in order; swapping the two would
// still compile.
FILETIME toFileTime(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Division that rounds toward minus infinity, where the built-in operator rounds toward zero. With
// a divisor of 86400, the value -1 gives -1 rather than 0, so the second before 1970 falls on the
// day before and the remainder stays non-negative.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-day algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as the end of the previous year. The leap day is then the last
    // day of the counted year and shifts no month after it.
    year -= month <= 2;
    const std::int64_t era = floorDiv(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March becomes month 0 and February month 11. The fraction yields the days before a month: 0
    // for March, (153 + 2) / 5 = 31 for April, (306 + 2) / 5 = 61 for May.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 to 1970-01-01. That date
    // has era 4, year of era 369 and day of year 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// 0 = Sunday; 1970-01-01 was a Thursday.
int weekday(std::int64_t daysSince1970) {
    // Adding 4 lines day 0 up with Thursday, and the floored remainder stays within 0 to 6 for
    // earlier days too: day -5 gives -1 + 7 = 6, a Saturday. The result indexes kDayNames
    // directly.
    return static_cast<int>(daysSince1970 + 4 - floorDiv(daysSince1970 + 4, 7) * 7);
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil, working in the same years that begin in March.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The corrections take the leap days out before dividing by 365. The last one matters on the
    // final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, while without it 146000 /
    // 365 would give a year 400 that belongs to the next era.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February were counted with the year before, so they get their year back here.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs a month from 1 to 12, since it indexes the table unchecked. February has 28 days in 1900
// and 29 in 2000.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool validDate(const SYSTEMTIME& time) {
    // The month is tested before daysInMonth is called, so the order of these conditions protects
    // the table lookup. wDayOfWeek is not examined; a caller may leave it unset.
    return time.wYear >= kFirstFileTimeYear && time.wYear <= kLastSystemTimeYear &&
           time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= daysInMonth(time.wYear, time.wMonth);
}

bool validTimeOfDay(const SYSTEMTIME& time) {
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Seconds since 1970 of a UTC-shaped broken-down time (no zone involved).
std::int64_t secondsFromFields(std::int64_t year, unsigned month, unsigned day, int hour,
                               int minute, int second) {
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// Uses floored days, so -1 second becomes day -1 with second 86399, that is 23:59:59. tm_yday,
// tm_isdst and the zone members stay zero: the week and day-of-year conversions need fields from
// the C library instead.
std::tm fieldsFromSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const CivilDate date = civilFromDays(days);
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year - 1900);
    fields.tm_mon = static_cast<int>(date.month) - 1;
    fields.tm_mday = static_cast<int>(date.day);
    fields.tm_hour = static_cast<int>(secondOfDay / 3600);
    fields.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    fields.tm_sec = static_cast<int>(secondOfDay % 60);
    fields.tm_wday = weekday(days);
    return fields;
}

// With TZ unset, glibc looks at /etc/localtime again on every conversion (a system call each
// time, which dominates decoding a time stamp). Naming the same file once keeps the meaning and
// lets a later change of TZ still count. Done at load time, before any thread can read the
// environment.
const bool zoneNamed = [] {
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    return true;
}();

// glibc's localtime_r reads TZ only once; tzset makes a changed TZ count.
bool localFields(std::int64_t seconds, std::tm& fields) {
    tzset();
    const auto time = static_cast<time_t>(seconds);
    // Fails when the year does not fit the int in tm. On success tm_gmtoff and tm_zone are filled
    // as well, and callers here rely on both.
    return localtime_r(&time, &fields) != nullptr;
}

// mktime with an honest failure report (-1 is also a valid time, one second before 1970).
bool secondsFromLocalFields(std::tm fields, std::int64_t& seconds) {
    // Clearing errno keeps an error left by some earlier call from turning a genuine -1 into a
    // failure. The fields arrive by value because mktime normalises the structure it is given.
    errno = 0;
    const time_t time = mktime(&fields);
    if (time == static_cast<time_t>(-1) && errno != 0)
        return false;
    seconds = time;
    return true;
}

// Undoes the offsets of tm, whose years count from 1900 and months from 0. The casts do not check
// anything, so callers must pass a year that fits a WORD.
SYSTEMTIME systemTimeFromFields(const std::tm& fields, int milliseconds) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(fields.tm_year + 1900);
    time.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    time.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    time.wDay = static_cast<WORD>(fields.tm_mday);
    time.wHour = static_cast<WORD>(fields.tm_hour);
    time.wMinute = static_cast<WORD>(fields.tm_min);
    time.wSecond = static_cast<WORD>(fields.tm_sec);
    time.wMilliseconds = static_cast<WORD>(milliseconds);
    return time;
}

timespec clockNow(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}

// Ticks are unsigned and count from 1601, so the division rounds down for dates before 1970 too.
// The leftover ticks therefore remain a non-negative part of the second.
std::int64_t fileTimeSeconds(std::uint64_t ticks) {
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

// Expects subSecondTicks from 0 to 9999999. On failure result is left as it was.
bool fileTimeFromSeconds(std::int64_t seconds, std::int64_t subSecondTicks, FILETIME& result) {
    const std::int64_t since1601 = seconds + kSecondsFrom1601To1970;
    // Bounding the seconds first keeps the multiplication below from overflowing.
    if (since1601 < 0 || since1601 > static_cast<std::int64_t>(kLargestFileTime / kTicksPerSecond))
        return false;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(since1601) * kTicksPerSecond + subSecondTicks;
    // The last permitted second, 922337203685, is only partly in range: up to 4775807 further
    // ticks fit, and more exceed the limit.
    if (ticks > kLargestFileTime)
        return false;
    result = toFileTime(ticks);
    return true;
}

// ---- Locale pictures -----------------------------------------------------------------------

constexpr const wchar_t* kDayNames[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                        L"Thursday", L"Friday", L"Saturday"};
constexpr const wchar_t* kMonthNames[] = {L"January",   L"February", L"March",    L"April",
                                          L"May",       L"June",     L"July",     L"August",
                                          L"September", L"October",  L"November", L"December"};

using LocaleInfo = platform::detail::LocaleData;

enum class PictureKind { Literal, Day, Month, Year, Era, Hour12, Hour24, Minute, Second, Marker };

// One piece of a picture. A literal carries text and a count of 0; an element carries the length
// of its letter run, which selects the form, as in d, dd, ddd and dddd.
struct PictureToken {
    PictureKind kind;
    int count = 0;
    std::wstring text; // literal text
};

// Splits a picture into elements and literal runs; quoted text ('...', '' for a quote) is
// literal. Letters that are not elements of this kind of picture stay literal.
std::vector<PictureToken> parsePicture(const wchar_t* picture, bool datePicture) {
    std::vector<PictureToken> tokens;
    // Neighbouring literal pieces are merged into one token. removeElements depends on this,
    // because it treats the single token beside an element as the whole separator.
    auto addLiteral = [&tokens](const std::wstring& text) {
        if (text.empty())
            return;
        if (!tokens.empty() && tokens.back().kind == PictureKind::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({PictureKind::Literal, 0, text});
    };
    for (const wchar_t* p = picture; *p;) {
        const wchar_t c = *p;
        if (c == L'\'') {
            if (p[1] == L'\'') { // '' outside quotes is one quote
                addLiteral(L"'");
                p += 2;
                continue;
            }
            std::wstring quoted;
            ++p;
            // A doubled quote inside quotes adds one quote character. If the closing quote is
            // absent, the rest of the picture is taken as literal text.
            while (*p) {
                if (*p == L'\'') {
                    if (p[1] == L'\'') {
                        quoted += L'\'';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                quoted += *p++;
            }
            addLiteral(quoted);
            continue;
        }
        // The letter set depends on the kind of picture and on case: M is a month in a date and
        // plain text in a time, while m is a minute in a time and plain text in a date.
        PictureKind kind = PictureKind::Literal;
        if (datePicture) {
            switch (c) {
            case L'd':
                kind = PictureKind::Day;
                break;
            case L'M':
                kind = PictureKind::Month;
                break;
            case L'y':
                kind = PictureKind::Year;
                break;
            case L'g':
                kind = PictureKind::Era;
                break;
            default:
                break;
            }
        } else {
            switch (c) {
            case L'h':
                kind = PictureKind::Hour12;
                break;
            case L'H':
                kind = PictureKind::Hour24;
                break;
            case L'm':
                kind = PictureKind::Minute;
                break;
            case L's':
                kind = PictureKind::Second;
                break;
            case L't':
                kind = PictureKind::Marker;
                break;
            default:
                break;
            }
        }
        if (kind == PictureKind::Literal) {
            addLiteral(std::wstring(1, c));
            ++p;
            continue;
        }
        // A run of the same letter forms one element, so "h:mm tt" becomes hour 1, ":", minute 2,
        // " ", marker 2. The letter matched above, so the count is at least 1.
        int count = 0;
        while (*p == c) {
            ++count;
            ++p;
        }
        tokens.push_back({kind, count, {}});
    }
    return tokens;
}

// Drops the elements of the given kind together with the separator that leads to them, so
// "h:mm:ss tt" without seconds reads "h:mm tt", not "h:mm: tt".
void removeElements(std::vector<PictureToken>& tokens, PictureKind kind) {
    // The index moves on only past tokens that are kept, because an erase brings the next token
    // into the current place.
    for (std::size_t i = 0; i < tokens.size();) {
        if (tokens[i].kind != kind) {
            ++i;
            continue;
        }
        // Erases the separator and the element, then steps back to the token that followed them.
        // An element with no literal before it takes the literal after it instead, so "tt h:mm"
        // without its marker becomes "h:mm" with no leading space.
        if (i > 0 && tokens[i - 1].kind == PictureKind::Literal) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i - 1),
                         tokens.begin() + static_cast<std::ptrdiff_t>(i + 1));
            --i;
        } else if (i + 1 < tokens.size() && tokens[i + 1].kind == PictureKind::Literal) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                         tokens.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// digits is a minimum width, not a limit: 7 with 2 digits gives "07", and 123 with 2 digits stays
// "123".
std::wstring number(int value, int digits) {
    std::wstring text = std::to_wstring(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), L'0');
    return text;
}

std::wstring renderPicture(const std::vector<PictureToken>& tokens, const SYSTEMTIME& time,
                           const LocaleInfo& locale) {
    std::wstring out;
    // The weekday is computed from the date, so a wrong or unset wDayOfWeek has no effect on the
    // text. This and the month names need a valid date, which callers must ensure.
    const int dayOfWeek = weekday(daysFromCivil(time.wYear, time.wMonth, time.wDay));
    for (const auto& token : tokens) {
        const int n = token.count;
        switch (token.kind) {
        case PictureKind::Literal:
            out += token.text;
            break;
        case PictureKind::Day:
            if (n <= 2)
                out += number(time.wDay, n);
            else
                out += n == 3 ? std::wstring(kDayNames[dayOfWeek], 3) : kDayNames[dayOfWeek];
            break;
        case PictureKind::Month:
            if (n <= 2)
                out += number(time.wMonth, n);
            else
                out += n == 3 ? std::wstring(kMonthNames[time.wMonth - 1], 3)
                              : kMonthNames[time.wMonth - 1];
            break;
        case PictureKind::Year:
            // For 2005, y gives "5", yy gives "05", and three or more letters give "2005".
            out += n <= 2 ? number(time.wYear % 100, n) : std::to_wstring(time.wYear);
            break;
        case PictureKind::Era:
            out += locale.era;
            break;
        case PictureKind::Hour12: {
            // Hours 0 and 12 both read as 12, and 13 reads as 1.
            const int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
            out += number(hour, n >= 2 ? 2 : 1);
            break;
        }
        case PictureKind::Hour24:
            out += number(time.wHour, n >= 2 ? 2 : 1);
            break;
        case PictureKind::Minute:
            out += number(time.wMinute, n >= 2 ? 2 : 1);
            break;
        case PictureKind::Second:
            out += number(time.wSecond, n >= 2 ? 2 : 1);
            break;
        case PictureKind::Marker: {
            const std::wstring& marker = time.wHour < 12 ? locale.am : locale.pm;
            out += n == 1 ? marker.substr(0, 1) : marker;
            break;
        }
        }
    }
    return out;
}

// The returned count includes the terminator: "9:05 AM" returns 8. Size 0 only asks for that count
// and leaves the buffer alone; a buffer that is too small also gets nothing written, and the call
// returns 0.
int copyOut(const std::wstring& text, LPWSTR buffer, int size) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0)
        return needed;
    if (needed > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return needed;
}

// Flags both formatters tolerate besides their own; a bit outside the combined set is answered
// with ERROR_INVALID_FLAGS.
constexpr DWORD kLocaleFlags = LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;

// ---- strftime-style formatting -------------------------------------------------------------

int weekOfYear(const std::tm& fields, int firstWeekday) {
    // Days since the most recent firstWeekday, where 0 is Sunday and 1 is Monday. Days before the
    // year's first such weekday are in week 0: if January 1 is a Wednesday, Sunday-based weeks
    // give (0 + 7 - 3) / 7 = 0, and that Sunday, tm_yday 4, gives (4 + 7 - 0) / 7 = 1.
    const int daysIntoWeek = (fields.tm_wday - firstWeekday + 7) % 7;
    return (fields.tm_yday + 7 - daysIntoWeek) / 7;
}

// Declared ahead because the two functions call each other: %c, %x and %X expand into further
// formats. The recursion ends because those formats lead down to simple conversions.
void appendFormatted(std::wstring& out, const wchar_t* format, const std::tm& fields);

// One conversion; '#' (alternate) drops leading zeros and lengthens %c and %x.
void appendConversion(std::wstring& out, wchar_t code, bool alternate, const std::tm& fields) {
    auto two = [&out, alternate](int value) { out += number(value, alternate ? 1 : 2); };
    const int hour12 = fields.tm_hour % 12 == 0 ? 12 : fields.tm_hour % 12;
    switch (code) {
    case L'a':
        out += std::wstring(kDayNames[fields.tm_wday], 3);
        break;
    case L'A':
        out += kDayNames[fields.tm_wday];
        break;
    case L'b':
        out += std::wstring(kMonthNames[fields.tm_mon], 3);
        break;
    case L'B':
        out += kMonthNames[fields.tm_mon];
        break;
    case L'c':
        // The nested format carries its own '#' marks; the alternate flag is not handed down. So
        // %#c still pads its time to two digits while %#x inside it drops the zero from the day.
        appendFormatted(out, alternate ? L"%#x, %H:%M:%S" : L"%m/%d/%y %H:%M:%S", fields);
        break;
    case L'd':
        two(fields.tm_mday);
        break;
    case L'H':
        two(fields.tm_hour);
        break;
    case L'I':
        two(hour12);
        break;
    case L'j':
        out += number(fields.tm_yday + 1, alternate ? 1 : 3);
        break;
    case L'm':
        two(fields.tm_mon + 1);
        break;
    case L'M':
        two(fields.tm_min);
        break;
    case L'p':
        out += fields.tm_hour < 12 ? L"AM"
                                   : L"PM"; // CTime::Format is the C library's, not the locale's
        break;
    case L'S':
        two(fields.tm_sec);
        break;
    case L'U':
        two(weekOfYear(fields, 0));
        break;
    case L'w':
        out += std::to_wstring(fields.tm_wday);
        break;
    case L'W':
        two(weekOfYear(fields, 1));
        break;
    case L'x':
        appendFormatted(out, alternate ? L"%A, %B %#d, %Y" : L"%m/%d/%y", fields);
        break;
    case L'X':
        appendFormatted(out, L"%H:%M:%S", fields);
        break;
    case L'y':
        // tm_year counts from 1900, so 2005 is stored as 105 and gives 05.
        two(fields.tm_year % 100);
        break;
    case L'Y':
        out += std::to_wstring(fields.tm_year + 1900);
        break;
    case L'z':
    case L'Z':
        // Both letters write the zone abbreviation, not a numeric offset. Going through unsigned
        // char keeps a byte above 127 from being sign-extended into a wrong wide character.
        if (fields.tm_zone)
            for (const char* c = fields.tm_zone; *c; ++c)
                out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        break;
    case L'%':
        out += L'%';
        break;
    default: // not a conversion: keep it as written
        out += L'%';
        if (alternate)
            out += L'#';
        out += code;
        break;
    }
}

void appendFormatted(std::wstring& out, const wchar_t* format, const std::tm& fields) {
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        bool alternate = false;
        if (p[1] == L'#') {
            alternate = true;
            ++p;
        }
        if (!p[1]) { // a lone '%' at the end
            out += alternate ? L"%#" : L"%";
            break;
        }
        // Steps onto the conversion letter, and the loop's own increment then passes it. The check
        // above guarantees that this letter is not the terminator.
        appendConversion(out, *++p, alternate, fields);
    }
}

// Null fields mean the time could not be converted, as reported by GetLocalTm or GetGmtTm. The
// text is then empty.
std::wstring formatCalendar(LPCWSTR format, const std::tm* fields) {
    std::wstring out;
    if (format && fields)
        appendFormatted(out, format, *fields);
    return out;
}

// Knows a smaller set of codes than the calendar formatter and no '#' form. %D is the whole number
// of days without padding; hours, minutes and seconds are what remains below the next larger unit.
// Other codes, and a '%' at the end, are copied as written.
std::wstring formatSpan(LPCWSTR format, const CTimeSpan& span) {
    std::wstring out;
    if (!format)
        return out;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
        case L'D':
            out += std::to_wstring(span.GetDays());
            break;
        case L'H':
            out += number(span.GetHours(), 2);
            break;
        case L'M':
            out += number(span.GetMinutes(), 2);
            break;
        case L'S':
            out += number(span.GetSeconds(), 2);
            break;
        case L'%':
            out += L'%';
            break;
        default:
            out += L'%';
            out += *p;
            break;
        }
    }
    return out;
}

} // namespace

// ---- FILETIME and SYSTEMTIME ---------------------------------------------------------------

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    if (!systemTime || !fileTime || !validDate(*systemTime) || !validTimeOfDay(*systemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t seconds =
        secondsFromFields(systemTime->wYear, systemTime->wMonth, systemTime->wDay,
                          systemTime->wHour, systemTime->wMinute, systemTime->wSecond);
    // The result can be ignored: years 1601 to 30827 passed validDate, and the tick limit is
    // reached only in 30828. One millisecond is 10000 ticks.
    fileTimeFromSeconds(seconds, std::int64_t{systemTime->wMilliseconds} * 10000, *fileTime);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime || fromFileTime(*fileTime) > kLargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t ticks = fromFileTime(*fileTime);
    // Keeps whole milliseconds and drops the rest: 12345678 ticks leave 2345678 within the second,
    // which gives 234.
    const int milliseconds = static_cast<int>(ticks % kTicksPerSecond / 10000);
    *systemTime = systemTimeFromFields(fieldsFromSeconds(fileTimeSeconds(ticks)), milliseconds);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    if (!fileTime || !localFileTime || fromFileTime(*fileTime) > kLargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t ticks = fromFileTime(*fileTime);
    const std::int64_t seconds = fileTimeSeconds(ticks);
    std::tm local{};
    // tm_gmtoff is the offset in force at that very moment, so a summer date gets summer time even
    // when converted in winter. The fraction of a second is carried over unchanged.
    if (!localFields(seconds, local) ||
        !fileTimeFromSeconds(seconds + local.tm_gmtoff, ticks % kTicksPerSecond, *localFileTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    if (!localFileTime || !fileTime || fromFileTime(*localFileTime) > kLargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t ticks = fromFileTime(*localFileTime);
    // The local count is decoded as though it were UTC, only to obtain its calendar fields; mktime
    // then reads those fields in the local zone.
    std::tm fields = fieldsFromSeconds(fileTimeSeconds(ticks));
    // Lets mktime decide whether daylight saving applies. The 0 left by fieldsFromSeconds would
    // claim standard time and shift summer times.
    fields.tm_isdst = -1;
    std::int64_t seconds = 0;
    if (!secondsFromLocalFields(fields, seconds) ||
        !fileTimeFromSeconds(seconds, ticks % kTicksPerSecond, *fileTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
    // Gives null pointers a fixed order: two nulls are equal, and a single null sorts before a
    // real time.
    if (!first || !second)
        return first == second ? 0 : (first ? 1 : -1);
    const std::uint64_t a = fromFileTime(*first);
    const std::uint64_t b = fromFileTime(*second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
    if (!systemTime)
        return;
    const timespec now = clockNow(CLOCK_REALTIME);
    *systemTime = systemTimeFromFields(fieldsFromSeconds(now.tv_sec),
                                       static_cast<int>(now.tv_nsec / 1000000));
}

void GetLocalTime(LPSYSTEMTIME systemTime) {
    if (!systemTime)
        return;
    const timespec now = clockNow(CLOCK_REALTIME);
    std::tm local{};
    // If the zone conversion fails, the caller receives UTC rather than an unfilled structure.
    if (!localFields(now.tv_sec, local))
        local = fieldsFromSeconds(now.tv_sec);
    *systemTime = systemTimeFromFields(local, static_cast<int>(now.tv_nsec / 1000000));
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
    if (!fileTime)
        return;
    const timespec now = clockNow(CLOCK_REALTIME);
    fileTimeFromSeconds(now.tv_sec, now.tv_nsec / 100, *fileTime);
}

// The process may not set the clock through this layer. The argument is not looked at, so even a
// null pointer gets ERROR_ACCESS_DENIED.
BOOL SetSystemTime(const SYSTEMTIME*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL SetLocalTime(const SYSTEMTIME*) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// ---- Clocks --------------------------------------------------------------------------------

DWORD GetTickCount() {
    // The monotonic clock does not jump when the wall clock is set. Callers should subtract ticks
    // as DWORDs so that a wrap cancels out: 5 - 4294967291 gives 10.
    const timespec now = clockNow(CLOCK_MONOTONIC);
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    return static_cast<DWORD>(milliseconds); // wraps after 49.7 days, as on the handheld
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const timespec now = clockNow(CLOCK_MONOTONIC);
    // The inner division gives whole nanoseconds per count. kPerformanceFrequency must divide
    // 1000000000 evenly, or the fraction would not line up with the seconds at each second
    // boundary.
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kPerformanceFrequency +
                      now.tv_nsec / (1000000000 / kPerformanceFrequency);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kPerformanceFrequency;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // Has to be caught before the general case, which would treat INFINITE as a finite number of
    // milliseconds and return after about 49.7 days.
    if (milliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Locale pictures -----------------------------------------------------------------------

LCID GetSystemDefaultLCID() {
    return KV_LCID_ENGLISH_US;
}

int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                  int size) {
    const auto info = platform::detail::ResolveLocale(locale, flags);
    // A null buffer is allowed with size 0, which is how a caller asks for the length needed.
    if (!info || size < 0 || (size > 0 && !dateText)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD pictureFlags = flags & (DATE_SHORTDATE | DATE_LONGDATE);
    // Short and long date exclude each other, and neither may accompany a caller's own picture.
    // With no picture and no date flag, the short date is used.
    if ((flags & ~(pictureFlags | DATE_USE_ALT_CALENDAR | kLocaleFlags)) != 0 ||
        pictureFlags == (DATE_SHORTDATE | DATE_LONGDATE) || (format && pictureFlags != 0)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SYSTEMTIME when{};
    if (date)
        when = *date;
    else
        GetLocalTime(&when);
    // Only the date part is checked; the time of day does not appear in a date picture.
    if (!validDate(when)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const wchar_t* picture =
        format ? format
               : (pictureFlags == DATE_LONGDATE ? info->longDate.c_str() : info->shortDate.c_str());
    return copyOut(renderPicture(parsePicture(picture, true), when, *info), dateText, size);
}

int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                  int size) {
    const auto info = platform::detail::ResolveLocale(locale, flags);
    if (!info || size < 0 || (size > 0 && !timeText)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    constexpr DWORD timeFlags =
        TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT;
    if ((flags & ~(timeFlags | kLocaleFlags)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SYSTEMTIME when{};
    if (time)
        when = *time;
    else
        GetLocalTime(&when);
    if (!validTimeOfDay(when)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The date part plays no role in a time picture, but the renderer wants a real date.
    if (!validDate(when)) {
        when.wYear = 2000;
        when.wMonth = 1;
        when.wDay = 1;
    }
    auto tokens = parsePicture(format ? format : info->timeFormat.c_str(), false);
    // Minutes and seconds each take the separator before them, so "h:mm:ss tt" shrinks to "h tt".
    if (flags & TIME_NOMINUTESORSECONDS) {
        removeElements(tokens, PictureKind::Minute);
        removeElements(tokens, PictureKind::Second);
    } else if (flags & TIME_NOSECONDS) {
        removeElements(tokens, PictureKind::Second);
    }
    if (flags & TIME_NOTIMEMARKER)
        removeElements(tokens, PictureKind::Marker);
    // Changes the kind but keeps the letter count, so at nine o'clock "h" gives 9 and "hh" gives
    // 09. A marker stays in the text unless TIME_NOTIMEMARKER is also set.
    if (flags & TIME_FORCE24HOURFORMAT) {
        for (auto& token : tokens)
            if (token.kind == PictureKind::Hour12)
                token.kind = PictureKind::Hour24;
    }
    return copyOut(renderPicture(tokens, when, *info), timeText, size);
}

// ---- CTimeSpan ----------------------------------------------------------------------------

CTimeSpan::CTimeSpan(LONG days, int hours, int minutes, int seconds)
    : span(static_cast<std::int64_t>(days) * kSecondsPerDay + std::int64_t{hours} * 3600 +
           std::int64_t{minutes} * 60 + seconds) {}

// Integer division rounds toward zero, so the parts of a negative span share its sign and still
// add up to it: -90061 seconds are -1 day, -1 hour, -1 minute and -1 second.
LONG CTimeSpan::GetDays() const {
    return static_cast<LONG>(span / kSecondsPerDay);
}

// The hours left after whole days, not the total: a span of 25 hours gives 1.
int CTimeSpan::GetHours() const {
    return static_cast<int>(span / 3600 % 24);
}

int CTimeSpan::GetMinutes() const {
    return static_cast<int>(span / 60 % 60);
}

int CTimeSpan::GetSeconds() const {
    return static_cast<int>(span % 60);
}

CString CTimeSpan::Format(LPCWSTR format) const {
    return CString(formatSpan(format, *this));
}

CTimeSpan& CTimeSpan::operator+=(CTimeSpan other) {
    span += other.span;
    return *this;
}

CTimeSpan& CTimeSpan::operator-=(CTimeSpan other) {
    span -= other.span;
    return *this;
}

// ---- CTime --------------------------------------------------------------------------------

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
    // An out-of-range field leaves value at its initial state, which is also how an all-zero
    // SYSTEMTIME ends up, its year being below 1900. The day is tested only against 31; mktime
    // carries an excess over, so April 31 becomes May 1.
    if (year < kFirstCTimeYear || year > kLastSystemTimeYear || month < 1 || month > 12 ||
        day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative dst leaves the choice to the zone rules, 0 states standard time and a positive
    // value states daylight time.
    fields.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
    std::int64_t seconds = 0;
    if (secondsFromLocalFields(fields, seconds))
        value = seconds;
}

CTime::CTime(const SYSTEMTIME& localTime, int dst)
    : CTime(localTime.wYear, localTime.wMonth, localTime.wDay, localTime.wHour, localTime.wMinute,
            localTime.wSecond, dst) {}

CTime::CTime(const FILETIME& fileTime, int) {
    const std::uint64_t ticks = fromFileTime(fileTime);
    if (ticks > kLargestFileTime)
        return;
    // A FILETIME is already UTC, so no zone is applied and the second parameter is unused. The
    // limit below allows one day before 1900, because zones ahead of UTC reach that year while UTC
    // is still in 1899.
    const std::int64_t seconds = fileTimeSeconds(ticks);
    // An unset FILETIME (1601) is no date a CTime holds; keep it as 0 like an unset SYSTEMTIME.
    if (seconds >= secondsFromFields(kFirstCTimeYear, 1, 1, 0, 0, 0) - kSecondsPerDay)
        value = seconds;
}

CTime CTime::GetCurrentTime() {
    return CTime(static_cast<std::int64_t>(std::time(nullptr)));
}

// Converts the whole value on each call and picks one member through the pointer. Use GetLocalTm
// when several fields are needed. A failed conversion returns 0, which GetYear reports as 1900 and
// GetMonth as 1.
int CTime::localField(int tm::*field) const {
    std::tm fields{};
    if (!localFields(value, fields))
        return 0;
    return fields.*field;
}

int CTime::GetYear() const {
    return localField(&tm::tm_year) + 1900;
}
int CTime::GetMonth() const {
    return localField(&tm::tm_mon) + 1;
}
int CTime::GetDay() const {
    return localField(&tm::tm_mday);
}
int CTime::GetHour() const {
    return localField(&tm::tm_hour);
}
int CTime::GetMinute() const {
    return localField(&tm::tm_min);
}
int CTime::GetSecond() const {
    return localField(&tm::tm_sec);
}
// Sunday is 1 and Saturday is 7, one more than tm_wday and SYSTEMTIME's wDayOfWeek.
int CTime::GetDayOfWeek() const {
    return localField(&tm::tm_wday) + 1;
}

// The caller owns the storage, and the returned pointer is that same storage, or null on failure.
struct tm* CTime::GetLocalTm(struct tm* result) const {
    if (!result || !localFields(value, *result))
        return nullptr;
    return result;
}

struct tm* CTime::GetGmtTm(struct tm* result) const {
    if (!result)
        return nullptr;
    const auto time = static_cast<time_t>(value);
    return gmtime_r(&time, result);
}

bool CTime::GetAsSystemTime(SYSTEMTIME& localTime) const {
    std::tm fields{};
    // Checked before the year is narrowed to a WORD, and with the same limits as validDate, so a
    // successful result is accepted by SystemTimeToFileTime. On failure localTime keeps its old
    // contents.
    if (!localFields(value, fields) || fields.tm_year + 1900 < kFirstFileTimeYear ||
        fields.tm_year + 1900 > kLastSystemTimeYear)
        return false;
    localTime = systemTimeFromFields(fields, 0);
    return true;
}

CString CTime::Format(LPCWSTR format) const {
    std::tm fields{};
    // The fields live on this stack frame, which outlasts the formatting. A time that cannot be
    // converted yields an empty string.
    return CString(formatCalendar(format, GetLocalTm(&fields)));
}

CString CTime::FormatGmt(LPCWSTR format) const {
    std::tm fields{};
    return CString(formatCalendar(format, GetGmtTm(&fields)));
}

// Takes raw seconds since 1970 in UTC, with no range check.
CTime& CTime::operator=(std::int64_t time) {
    value = time;
    return *this;
}

CTime& CTime::operator+=(CTimeSpan span) {
    // Adds elapsed seconds, not calendar days. A span of one day across the start of a one-hour
    // daylight saving change turns 12:00 local time into 13:00.
    value += span.GetTimeSpan();
    return *this;
}

CTime& CTime::operator-=(CTimeSpan span) {
    value -= span.GetTimeSpan();
    return *this;
}

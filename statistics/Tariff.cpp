/*
 * Turns lists of traffic records into chart slots and labels. The hourly, daily and monthly
 * functions group records by local calendar fields, pass each record's received bytes through
 * BlockReceived, and emit slots numbered from 1. Traffic slots carry whole KB, cost slots a price.
 * Nothing is kept between calls, so the caller has to hand over records already narrowed to the
 * right day, period or year. For hourly costs it must also call PeriodBase first, because the
 * allowance may be partly used before that day starts.
 */
#include "statistics/Tariff.h"

#include <set>
#include <tuple>

namespace tallyroot {
namespace {

using traffic::LocalFields;
using traffic::ToLocal;

// Integer division drops the remainder, so 2047 bytes count as 1 KB and 1023 as 0. The callers sum
// bytes first and convert once: two records of 600 bytes give 1 KB, not 0.
double WholeKb(std::uint64_t bytes) {
    return static_cast<double>(bytes / 1024);
}

// The year comes first, then month and day, so comparing two of these tuples with < orders them by
// date.
std::tuple<int, int, int> DayOf(const LocalFields& fields) {
    return {fields.year, fields.month, fields.day};
}

} // namespace

// Only the low byte of SessionEnd is tested; the higher bits have no say in the rounding.
std::uint64_t BlockReceived(const TrafficRecord& record, std::uint32_t blockKb) {
    const std::uint64_t count = record.Received;
    if ((record.SessionEnd & 0xFF) == 0 || blockKb == 0)
        return count;
    // In 64 bits: a block of 4194304 KB would be 0 bytes in 32, and the rounding could wrap.
    const std::uint64_t block = static_cast<std::uint64_t>(blockKb) * 1024;
    // An exact multiple stays as it is, and so does 0; without this test the line below would add
    // a whole extra block.
    if (count % block == 0)
        return count;
    // With 10 KB blocks, 25000 bytes hold 2 full blocks of 10240, so the result is 3 x 10240 =
    // 30720.
    return (count / block + 1) * block;
}

// 2000 is a leap year because it divides by 400; 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month runs from 1 to 12. Any other number falls into the default and gives 31, without an
// error.
int DayCount(int year, int month) {
    switch (month) {
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

std::pair<int, int> BillingMonth(std::uint32_t date, std::uint32_t startDay) {
    return traffic::BillingMonth(date, static_cast<int>(startDay));
}

// The last day is found as the day before the next period's start, so month lengths and leap years
// need no case of their own. If the billing month is March and starts on the 15th, the next start
// is 15 April, the last day 14 April, and days is 30 + 1 = 31.
Period BillingPeriod(std::uint32_t date, std::uint32_t startDay) {
    const LocalFields fields = ToLocal(date);
    const int start = static_cast<int>(startDay);
    const auto [year, month] = traffic::BillingMonth(date, start);
    const traffic::Date first{year, month, traffic::PeriodStartDay(year, month, start)};
    // December is followed by month 1 of the next year.
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    const traffic::Date next{nextYear, nextMonth,
                             traffic::PeriodStartDay(nextYear, nextMonth, start)};
    const traffic::Date last = traffic::AddDays(next, -1);
    // Both ends keep the date's time of day; they are found by calendar date, so that a clock
    // change inside the period moves neither.
    Period period;
    period.from = traffic::FromLocal(first.year, first.month, first.day, fields.hour, fields.minute,
                                     fields.second);
    period.to = traffic::FromLocal(last.year, last.month, last.day, fields.hour, fields.minute,
                                   fields.second);
    period.days = traffic::DaysBetween(first, last) + 1;
    return period;
}

// Every second hour gets a label. Slots count from 1, so hour 0 sits at slot 1 and hour 22 at slot
// 23, matching the hour + 1 used for the values.
Labels HourLabels() {
    Labels labels;
    for (int hour = 0; hour <= 22; hour += 2)
        labels.push_back({hour + 1, CString(std::to_wstring(hour).c_str())});
    return labels;
}

Labels MonthLabels() {
    Labels labels;
    for (int month = 1; month <= 12; ++month)
        labels.push_back({month, CString(std::to_wstring(month).c_str())});
    return labels;
}

Labels DayLabels(const Period& period) {
    Labels labels;
    const traffic::Date first = traffic::DateOf(period.from);
    // The bound is one past the last day, so a 30-day period also gets a label at position 31,
    // which is the first day of the next period.
    for (int position = 1; position <= period.days + 1; position += 3) {
        const traffic::Date day = traffic::AddDays(first, position - 1);
        labels.push_back({position, CString(std::to_wstring(day.day).c_str())});
    }
    return labels;
}

Labels DayLabels(std::uint32_t startDay, int dayCount) {
    Labels labels;
    if (dayCount <= 0)
        return labels;
    for (int position = 1; position <= dayCount + 1; position += 3) {
        const int day = static_cast<int>(startDay) + position - 1;
        // The day number wraps at dayCount, and a remainder of 0 stands for the last day. With
        // start day 15 and 31 days, position 16 shows 30 and position 19 shows 33 % 31 = 2.
        const int shown = day % dayCount == 0 ? dayCount : day % dayCount;
        labels.push_back({position, CString(std::to_wstring(shown).c_str())});
    }
    return labels;
}

// Only the hour of a record is looked at, so records of two different days would be added
// together; the list must hold a single day.
std::vector<Slot> HourlyTraffic(const RecordList& day, std::uint32_t blockKb) {
    std::array<std::uint64_t, 24> received{};
    std::array<std::uint64_t, 24> sent{};
    for (const TrafficRecord* record : day) {
        const int hour = ToLocal(record->Time).hour;
        received[hour] += BlockReceived(*record, blockKb);
        sent[hour] += record->Sent;
    }
    std::vector<Slot> slots;
    // The test is on bytes, before the conversion to KB. An hour with 500 bytes therefore keeps
    // its slot, with a value of 0.
    for (int hour = 0; hour < 24; ++hour)
        if (received[hour] != 0 || sent[hour] != 0)
            slots.push_back({hour + 1, WholeKb(received[hour]), WholeKb(sent[hour])});
    return slots;
}

namespace {

// The local month and day of each record, worked out once per chart rather than once a day.
std::vector<std::pair<int, int>> MonthDays(const RecordList& records) {
    std::vector<std::pair<int, int>> days;
    days.reserve(records.size());
    for (const TrafficRecord* record : records) {
        const LocalFields at = ToLocal(record->Time);
        days.emplace_back(at.month, at.day);
    }
    return days;
}

} // namespace

// Slot n is the nth calendar day counted from the date of `from`, so slots run on across a month's
// end: from 30 April, slot 2 is 1 May.
std::vector<Slot> DailyTraffic(const RecordList& period, std::uint32_t from, int dayCount,
                               std::uint32_t blockKb) {
    const auto recordDays = MonthDays(period);
    const traffic::Date first = traffic::DateOf(from);
    std::vector<Slot> slots;
    for (int index = 1; index <= dayCount; ++index) {
        const traffic::Date day = traffic::AddDays(first, index - 1);
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
        for (std::size_t at = 0; at < period.size(); ++at) {
            if (recordDays[at] == std::pair(day.month, day.day)) {
                received += BlockReceived(*period[at], blockKb);
                sent += period[at]->Sent;
            }
        }
        if (received != 0 || sent != 0)
            slots.push_back({index, WholeKb(received), WholeKb(sent)});
    }
    return slots;
}

std::vector<Slot> MonthlyTraffic(const RecordList& year, std::uint32_t blockKb) {
    // Thirteen entries let the month, 1 to 12, be the index directly; entry 0 stays unused.
    std::array<std::uint64_t, 13> received{};
    std::array<std::uint64_t, 13> sent{};
    for (const TrafficRecord* record : year) {
        const int month = ToLocal(record->Time).month;
        received[month] += BlockReceived(*record, blockKb);
        sent[month] += record->Sent;
    }
    std::vector<Slot> slots;
    for (int month = 1; month <= 12; ++month)
        if (received[month] != 0 || sent[month] != 0)
            slots.push_back({month, WholeKb(received[month]), WholeKb(sent[month])});
    return slots;
}

// Records of the selected day itself are left out, since HourlyCosts adds them hour by hour. The
// start of the period is not checked here, so the list must already begin there.
double PeriodBase(const RecordList& period, std::uint32_t date, std::uint32_t blockKb) {
    const auto selected = DayOf(ToLocal(date));
    double base = 0;
    for (const TrafficRecord* record : period)
        if (DayOf(ToLocal(record->Time)) < selected)
            base += static_cast<double>(BlockReceived(*record, blockKb));
    return base;
}

std::vector<Slot> HourlyCosts(const RecordList& day, double periodBase, const Tariff& tariff) {
    std::array<double, 24> received{};
    for (const TrafficRecord* record : day)
        received[ToLocal(record->Time).hour] +=
            static_cast<double>(BlockReceived(*record, tariff.blockKb));
    const double included = tariff.includedBytes;
    // Starting from what the period used before this day makes the allowance run on across days
    // instead of beginning anew at midnight.
    double total = periodBase;
    std::vector<Slot> slots;
    for (int hour = 0; hour < 24; ++hour) {
        const double spent = received[hour];
        total += spent;
        double cost = 0;
        if (total > included) {
            // In the hour that crosses the allowance, only the part above it is charged. With 1000
            // KB included, a base of 900 and 300 spent, the total is 1200 and the excess 200. If
            // the next hour spends 50, the total was already above the limit and all 50 are
            // charged.
            const double excess = total - spent < included ? total - included : spent;
            cost = tariff.pricePerKb * excess * (1.0 / 1024);
        }
        if (cost != 0)
            slots.push_back({hour + 1, cost, 0});
    }
    return slots;
}

std::vector<Slot> DailyCosts(const RecordList& period, std::uint32_t from, int dayCount,
                             const Tariff& tariff) {
    const double included = tariff.includedBytes;
    // The sum starts at 0, so the list has to hold the records from the first day of the period
    // on; days are visited in date order to use up the allowance in sequence.
    double cumulative = 0;
    std::vector<Slot> slots;
    const auto recordDays = MonthDays(period);
    const traffic::Date first = traffic::DateOf(from);
    for (int index = 1; index <= dayCount; ++index) {
        const traffic::Date day = traffic::AddDays(first, index - 1);
        double spent = 0;
        for (std::size_t at = 0; at < period.size(); ++at)
            if (recordDays[at] == std::pair(day.month, day.day))
                spent += static_cast<double>(BlockReceived(*period[at], tariff.blockKb));
        if (spent <= 0)
            continue; // a day without received data costs nothing, not even the online price
        cumulative += spent;
        double cost = tariff.onlinePricePerDay;
        if (cumulative >= included) {
            // With 100 KB included and days of 80 and 50 KB, the second day brings the sum to 130.
            // It was 80 before, so 30 KB are charged on top of the online price.
            const double excess = cumulative - spent < included ? cumulative - included : spent;
            cost += tariff.pricePerKb * excess * (1.0 / 1024);
        }
        if (cost != 0)
            slots.push_back({index, cost, 0});
    }
    return slots;
}

std::vector<Slot> MonthlyCosts(const RecordList& year, const Tariff& tariff) {
    std::array<double, 13> received{};
    // A set counts a day once, however many hourly records it has, so the online price is applied
    // per day and not per record.
    std::array<std::set<int>, 13> days;
    for (const TrafficRecord* record : year) {
        const LocalFields at = ToLocal(record->Time);
        received[at.month] += static_cast<double>(BlockReceived(*record, tariff.blockKb));
        days[at.month].insert(at.day);
    }
    const double included = tariff.includedBytes;
    std::vector<Slot> slots;
    for (int month = 1; month <= 12; ++month) {
        const double spent = received[month];
        double cost = 0;
        // With 1000 KB included, 1200 KB received, 0.01 per KB and a monthly payment of 10, this
        // gives 2 + 10 = 12. Three days online at 0.5 then add 1.5, making 13.5.
        if (spent > included)
            cost = (spent - included) * tariff.pricePerKb * (1.0 / 1024) + tariff.monthlyPayment;
        else if (spent > 0)
            cost = tariff.monthlyPayment;
        cost += static_cast<double>(days[month].size()) * tariff.onlinePricePerDay;
        if (cost != 0)
            slots.push_back({month, cost, 0});
    }
    return slots;
}

} // namespace tallyroot

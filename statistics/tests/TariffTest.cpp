// The calendar and tariff rules: billing periods around February and the year's end (start days
// 28 to 31 in leap and common years), block rounding, day labels, the cost cases, and daily
// charts across clock changes in two time zones.

#include "statistics/Tariff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tallyroot;
using traffic::FromLocal;
using traffic::ToLocal;

namespace {

std::string Day(std::uint32_t time) {
    const auto fields = ToLocal(time);
    return std::to_string(fields.year) + "-" + std::to_string(fields.month) + "-" +
           std::to_string(fields.day);
}

// Local time follows TZ while an instance lives.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
    }
    ~ZoneScope() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> m_old;
};

// Zones with clock changes, one each side of the equator.
const char* const kZones[] = {"Europe/Berlin", "Australia/Sydney", "UTC"};

RecordList Pointers(const std::vector<TrafficRecord>& records) {
    RecordList list;
    for (const TrafficRecord& record : records)
        list.push_back(&record);
    return list;
}

} // namespace

TEST(Tariff, BillingPeriodsAndDayCounts) {
    struct Case {
        std::uint32_t date;
        std::uint32_t startDay;
        const char* from;
        const char* to;
        int billingYear;
        int billingMonth;
    };
    const Case cases[] = {
        {FromLocal(2025, 3, 3, 9), 15, "2025-2-15", "2025-3-14", 2025, 2},
        {FromLocal(2024, 3, 3, 9), 15, "2024-2-15", "2024-3-14", 2024, 2},
        {FromLocal(2025, 12, 20, 9), 15, "2025-12-15", "2026-1-14", 2025, 12},
        {FromLocal(2026, 1, 5, 9), 15, "2025-12-15", "2026-1-14", 2025, 12},
        {FromLocal(2024, 2, 10, 9), 1, "2024-2-1", "2024-2-29", 2024, 2},
        {FromLocal(2025, 3, 15, 9), 15, "2025-3-15", "2025-4-14", 2025, 3},
    };
    for (const Case& c : cases) {
        const Period period = BillingPeriod(c.date, c.startDay);
        EXPECT_EQ(Day(period.from), c.from) << Day(c.date);
        EXPECT_EQ(Day(period.to), c.to) << Day(c.date);
        EXPECT_EQ(BillingMonth(c.date, c.startDay), std::make_pair(c.billingYear, c.billingMonth));
    }
    const Period january = BillingPeriod(FromLocal(2025, 1, 20, 9), 15);
    EXPECT_EQ(january.days, 31);
    EXPECT_EQ(DayCount(2024, 2), 29);
    EXPECT_EQ(DayCount(2025, 2), 28);
    EXPECT_EQ(DayCount(2100, 2), 28);
    EXPECT_EQ(DayCount(2025, 4), 30);
    EXPECT_EQ(DayCount(2025, 12), 31);
}

// A start day beyond a month's last day is that month's last day: every date lies in its own
// period, and one period ends the day before the next begins.
TEST(Tariff, StartDaysBeyondTheMonthMeanItsLastDay) {
    struct Case {
        int year, month, day;
        std::uint32_t startDay;
        const char* from;
        const char* to;
        int days;
    };
    const Case cases[] = {
        {2025, 3, 2, 31, "2025-2-28", "2025-3-30", 31},
        {2025, 2, 28, 31, "2025-2-28", "2025-3-30", 31},
        {2025, 2, 27, 31, "2025-1-31", "2025-2-27", 28},
        {2025, 2, 28, 30, "2025-2-28", "2025-3-29", 30},
        {2025, 2, 28, 29, "2025-2-28", "2025-3-28", 29},
        {2025, 2, 28, 28, "2025-2-28", "2025-3-27", 28},
        {2025, 2, 27, 28, "2025-1-28", "2025-2-27", 31},
        {2024, 2, 29, 31, "2024-2-29", "2024-3-30", 31},
        {2024, 2, 28, 31, "2024-1-31", "2024-2-28", 29},
        {2024, 2, 29, 30, "2024-2-29", "2024-3-29", 30},
        {2024, 2, 29, 29, "2024-2-29", "2024-3-28", 29},
        {2024, 2, 28, 29, "2024-1-29", "2024-2-28", 31},
        {2024, 3, 1, 28, "2024-2-28", "2024-3-27", 29},
        {2025, 4, 30, 31, "2025-4-30", "2025-5-30", 31},
        {2025, 12, 31, 31, "2025-12-31", "2026-1-30", 31},
    };
    for (const char* zone : kZones) {
        const ZoneScope scope(zone);
        for (const Case& c : cases) {
            const std::uint32_t date = FromLocal(c.year, c.month, c.day, 0, 30);
            const std::string name =
                std::string(zone) + " " + Day(date) + " start " + std::to_string(c.startDay);
            const Period period = BillingPeriod(date, c.startDay);
            EXPECT_EQ(Day(period.from), c.from) << name;
            EXPECT_EQ(Day(period.to), c.to) << name;
            EXPECT_EQ(period.days, c.days) << name;
            const auto from = ToLocal(period.from);
            EXPECT_EQ(BillingMonth(date, c.startDay), std::make_pair(from.year, from.month))
                << name << ": the title names the period's first month";
            // The next period begins the day after this one ends.
            const Period next = BillingPeriod(period.to + 2 * kDaySeconds, c.startDay);
            EXPECT_EQ(traffic::DaysBetween(traffic::DateOf(period.to), traffic::DateOf(next.from)),
                      1)
                << name;
        }
    }
    const Labels labels = DayLabels(BillingPeriod(FromLocal(2025, 2, 10, 9), 31));
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0], std::make_pair(1, CString(L"31")));
    EXPECT_EQ(labels[1], std::make_pair(4, CString(L"3")));
}

// A day is a calendar day, not 86400 seconds: across a clock change in either direction every
// day of the period appears once, each charged once, and the last day is in the period.
TEST(Tariff, DailyChartsStepByCalendarDayAcrossClockChanges) {
    struct Case {
        const char* zone;
        int year, month, startDay, hour, minute;
    };
    const Case cases[] = {
        {"Europe/Berlin", 2025, 10, 15, 0, 30},    // back an hour on 26 October
        {"Europe/Berlin", 2025, 3, 15, 23, 30},    // forward an hour on 30 March
        {"Australia/Sydney", 2025, 9, 20, 23, 30}, // forward on 5 October
        {"Australia/Sydney", 2025, 3, 20, 0, 30},  // back on 6 April
    };
    for (const Case& c : cases) {
        const ZoneScope scope(c.zone);
        const std::uint32_t date = FromLocal(c.year, c.month, c.startDay + 5, c.hour, c.minute);
        const Period period = BillingPeriod(date, c.startDay);
        const std::string name = std::string(c.zone) + " from " + Day(period.from);
        ASSERT_EQ(period.days, DayCount(c.year, c.month)) << name;
        // One record at noon of every day of the period, 1 KB more each day.
        std::vector<TrafficRecord> records;
        const traffic::Date first = traffic::DateOf(period.from);
        for (int d = 0; d < period.days; ++d) {
            const traffic::Date day = traffic::AddDays(first, d);
            records.push_back({FromLocal(day.year, day.month, day.day, 12), 0,
                               static_cast<std::uint32_t>((d + 1) * 1024), 0});
        }
        EXPECT_EQ(Day(period.to), Day(records.back().Time)) << name << ": the last day";
        const auto daily = DailyTraffic(Pointers(records), period.from, period.days, 0);
        ASSERT_EQ(daily.size(), records.size()) << name;
        for (int d = 0; d < period.days; ++d) {
            EXPECT_EQ(daily[d].slot, d + 1) << name;
            EXPECT_EQ(daily[d].value1, d + 1.0) << name << " slot " << d + 1;
        }
        Tariff tariff;
        tariff.onlinePricePerDay = 1;
        const auto costs = DailyCosts(Pointers(records), period.from, period.days, tariff);
        ASSERT_EQ(costs.size(), records.size()) << name;
        for (const Slot& slot : costs)
            EXPECT_EQ(slot.value1, 1.0) << name << " slot " << slot.slot;
    }
}

TEST(Tariff, BlockRoundingOnlyAtSessionEndsAndIn64Bits) {
    EXPECT_EQ(BlockReceived({0, 0, 1500, 0}, 1), 1500u);
    EXPECT_EQ(BlockReceived({0, 0, 1500, 1}, 1), 2048u);
    EXPECT_EQ(BlockReceived({0, 0, 2048, 1}, 1), 2048u);
    EXPECT_EQ(BlockReceived({0, 0, 1500, 1}, 0), 1500u);
    EXPECT_EQ(BlockReceived({0, 0, 1024, 1}, 100), 102400u);
    EXPECT_EQ(BlockReceived({0, 0, 0xFFFFFFFFu, 0x101}, 1), 0x100000000ull);
    EXPECT_EQ(BlockReceived({0, 0, 5, 1}, 4194304), 4194304ull * 1024);
    // The hourly chart shows whole KB of the rounded count.
    const std::vector<TrafficRecord> day = {{FromLocal(2025, 3, 3, 9, 10), 10, 1500, 0}};
    EXPECT_EQ(HourlyTraffic(Pointers(day), 1).at(0).value1, 1.0);
    const std::vector<TrafficRecord> ended = {{FromLocal(2025, 3, 3, 9, 10), 10, 1500, 1}};
    const auto slots = HourlyTraffic(Pointers(ended), 1);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].slot, 10);
    EXPECT_EQ(slots[0].value1, 2.0);
}

TEST(Tariff, LabelsOfHoursMonthsAndBillingDays) {
    const Labels hours = HourLabels();
    ASSERT_EQ(hours.size(), 12u);
    EXPECT_EQ(hours[0], std::make_pair(1, CString(L"0")));
    EXPECT_EQ(hours[11], std::make_pair(23, CString(L"22")));
    const Labels days = DayLabels(15, 28);
    ASSERT_FALSE(days.empty());
    EXPECT_EQ(days[0], std::make_pair(1, CString(L"15")));
    EXPECT_EQ(days[1], std::make_pair(4, CString(L"18")));
    // 15 + 13 - 1 = 27, then 30 mod 28 = 2.
    EXPECT_EQ(days[5], std::make_pair(16, CString(L"2")));
    EXPECT_EQ(DayLabels(1, 28)[9], std::make_pair(28, CString(L"28")));
}

TEST(Tariff, HourlyCostsSpendTheIncludedVolumeFirst) {
    Tariff tariff;
    tariff.includedBytes = 10 * 1048576.0;
    tariff.pricePerKb = 0.01;
    const std::uint32_t date = FromLocal(2025, 3, 20, 8);
    const std::vector<TrafficRecord> before = {{FromLocal(2025, 3, 16, 9), 0, 10 * 1048576, 0}};
    const std::vector<TrafficRecord> day = {{FromLocal(2025, 3, 20, 14, 5), 0, 2048, 0},
                                            {FromLocal(2025, 3, 20, 15, 5), 0, 1024, 0}};
    std::vector<TrafficRecord> period = before;
    period.insert(period.end(), day.begin(), day.end());
    const double base = PeriodBase(Pointers(period), date, 0);
    EXPECT_EQ(base, 10 * 1048576.0);
    const auto slots = HourlyCosts(Pointers(day), base, tariff);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].slot, 15);
    EXPECT_NEAR(slots[0].value1, 0.02, 1e-12);
    EXPECT_EQ(slots[1].slot, 16);
    EXPECT_NEAR(slots[1].value1, 0.01, 1e-12);

    // Nothing included: every KB costs, half a KB half as much.
    tariff.includedBytes = 0;
    const std::vector<TrafficRecord> half = {{FromLocal(2025, 3, 20, 3), 0, 1536, 0}};
    EXPECT_NEAR(HourlyCosts(Pointers(half), 0, tariff).at(0).value1, 1.5 * 0.01, 1e-12);
    // A December day counts in a period running into January.
    const std::vector<TrafficRecord> december = {{FromLocal(2025, 12, 20, 9), 0, 4096, 0}};
    EXPECT_EQ(PeriodBase(Pointers(december), FromLocal(2026, 1, 3), 0), 4096.0);
}

TEST(Tariff, DailyAndMonthlyCostsWithOnlinePrice) {
    Tariff tariff;
    tariff.onlinePricePerDay = 1;
    tariff.monthlyPayment = 20;
    tariff.blockKb = 100;
    const std::uint32_t from = FromLocal(2025, 3, 1, 0);
    const std::vector<TrafficRecord> records = {
        {FromLocal(2025, 3, 2, 10), 500, 0, 0},    // sent only
        {FromLocal(2025, 3, 3, 10), 500, 1024, 1}, // a session's end: 100 KB
    };
    const auto daily = DailyCosts(Pointers(records), from, 31, tariff);
    ASSERT_EQ(daily.size(), 1u) << "a day with only sent data costs nothing";
    EXPECT_EQ(daily[0].slot, 3);
    EXPECT_EQ(daily[0].value1, 1.0);

    tariff.pricePerKb = 0.5;
    tariff.includedBytes = 50 * 1024.0;
    const auto monthly = MonthlyCosts(Pointers(records), tariff);
    ASSERT_EQ(monthly.size(), 1u) << "months without records cost nothing";
    EXPECT_EQ(monthly[0].slot, 3);
    // 100 KB received, 50 KB included: 50 KB at 0.5, the payment, and two online days.
    EXPECT_NEAR(monthly[0].value1, 25 + 20 + 2, 1e-9);
}

// The calendar and tariff rules: billing periods around February and the year's end, block
// rounding, day labels, and the Part's cost cases.

#include "statistics/Tariff.h"

#include <gtest/gtest.h>

using namespace tallyroot;
using traffic::FromLocal;
using traffic::ToLocal;

namespace {

std::string Day(std::uint32_t time) {
    const auto fields = ToLocal(time);
    return std::to_string(fields.year) + "-" + std::to_string(fields.month) + "-" +
           std::to_string(fields.day);
}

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
    EXPECT_EQ(DayCount(2024, 2), 29);
    EXPECT_EQ(DayCount(2025, 2), 28);
    EXPECT_EQ(DayCount(2100, 2), 28);
    EXPECT_EQ(DayCount(2025, 4), 30);
    EXPECT_EQ(DayCount(2025, 12), 31);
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

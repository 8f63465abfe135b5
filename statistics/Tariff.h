#pragma once

// The calendar and tariff rules of the traffic and cost views: billing periods from the month's
// start day, the received bytes of a record with block rounding, and the hourly, daily and
// monthly sums and costs. All sums are 64-bit; nothing here wraps.

#include "common/TrafficRecord.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tallyroot {

using RecordList = std::vector<const TrafficRecord*>;

inline constexpr std::uint32_t kDaySeconds = 86400;

// The received bytes a record counts for: a record that ended a session is rounded up to whole
// blocks of blockKb KB (0: no rounding).
std::uint64_t BlockReceived(const TrafficRecord& record, std::uint32_t blockKb);

struct Period {
    std::uint32_t from = 0; // first day of the period, keeping the date's time of day
    std::uint32_t to = 0;   // last day of the period, at the same time of day
    int days = 0;           // calendar days from the first to the last, both counted
};
Period BillingPeriod(std::uint32_t date, std::uint32_t startDay);
// (year, month) of the billing month of a date.
std::pair<int, int> BillingMonth(std::uint32_t date, std::uint32_t startDay);
int DayCount(int year, int month);
bool IsLeapYear(int year);

// Slot labels: (slot, text).
using Labels = std::vector<std::pair<int, CString>>;
Labels HourLabels();
Labels MonthLabels();
Labels DayLabels(std::uint32_t startDay, int dayCount);
// The day of the month every third day of a period, from its first.
Labels DayLabels(const Period& period);

// One chart slot: received and sent in bytes (or a cost in value 1).
struct Slot {
    int slot = 0;
    double value1 = 0;
    double value2 = 0;
};

// Whole KB of received and sent per slot; slots with both 0 are left out. The daily slots are
// the calendar days from `from`'s date on.
std::vector<Slot> HourlyTraffic(const RecordList& day, std::uint32_t blockKb);
std::vector<Slot> DailyTraffic(const RecordList& period, std::uint32_t from, int dayCount,
                               std::uint32_t blockKb);
std::vector<Slot> MonthlyTraffic(const RecordList& year, std::uint32_t blockKb);

struct Tariff {
    double includedBytes = 0; // IncData x 1048576
    double pricePerKb = 0;
    double onlinePricePerDay = 0;
    double monthlyPayment = 0;
    std::uint32_t blockKb = 0;
};

// The received bytes of the period's records dated before `date`'s day.
double PeriodBase(const RecordList& period, std::uint32_t date, std::uint32_t blockKb);
std::vector<Slot> HourlyCosts(const RecordList& day, double periodBase, const Tariff& tariff);
std::vector<Slot> DailyCosts(const RecordList& period, std::uint32_t from, int dayCount,
                             const Tariff& tariff);
std::vector<Slot> MonthlyCosts(const RecordList& year, const Tariff& tariff);

} // namespace tallyroot

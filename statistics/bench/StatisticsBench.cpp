// The statistics program's measured paths: loading 100,000 hourly records and recomputing the
// daily traffic and cost charts with ten years of records loaded.

#include "statistics/Tariff.h"
#include "statistics/TrafficData.h"

#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

// Writes one record per hour from 1 January 2015, local time, as raw structs and replaces an
// existing file. The sizes vary by remainders instead of random numbers, so repeated runs measure
// the same data. One record in five carries the session-end flag, the case in which a started
// block is rounded up.
void WriteHours(const std::filesystem::path& file, int hours) {
    std::vector<TrafficRecord> records;
    const std::uint32_t start = traffic::FromLocal(2015, 1, 1);
    for (int hour = 0; hour < hours; ++hour)
        records.push_back({start + static_cast<std::uint32_t>(hour) * 3600u,
                           static_cast<std::uint32_t>(1000 + hour % 77),
                           static_cast<std::uint32_t>(50000 + hour % 991),
                           hour % 5 == 0 ? 1u : 0u});
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(records.data()),
               static_cast<std::streamsize>(records.size() * sizeof(TrafficRecord)));
}

void LoadHundredThousandRecords(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    WriteHours(root.path() / "DataStore1.dat", 100000);
    CData data;
    // The file is written before the loop, so its cost is not measured. One object is reloaded
    // throughout, so from the second pass on it already holds records.
    for (auto _ : state) {
        data.LoadFrom(L"\\DataStore1.dat");
        benchmark::DoNotOptimize(data.GetRecordCount());
    }
}
BENCHMARK(LoadHundredThousandRecords)->Unit(benchmark::kMillisecond);

void DailyChartsWithTenYears(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    // 3653 days are ten years with the leap days of 2016, 2020 and 2024, so the records run to the
    // end of 2024.
    WriteHours(root.path() / "DataStore1.dat", 24 * 3653);
    CData data;
    data.LoadFrom(L"\\DataStore1.dat");
    const std::uint32_t date = traffic::FromLocal(2024, 3, 20, 12);
    tallyroot::Tariff tariff;
    tariff.pricePerKb = 0.01;
    tariff.onlinePricePerDay = 1;
    tariff.blockKb = 1;
    for (auto _ : state) {
        // With start day 15, 20 March falls in the period from 15 March. Finding the period and
        // querying its records are timed along with the two chart calculations.
        const tallyroot::Period period = tallyroot::BillingPeriod(date, 15);
        tallyroot::RecordList records;
        data.QueryPeriod(records, period.from, period.to);
        const auto traffic = tallyroot::DailyTraffic(records, period.from, 29, 1);
        const auto costs = tallyroot::DailyCosts(records, period.from, 29, tariff);
        benchmark::DoNotOptimize(traffic.size() + costs.size());
    }
}
BENCHMARK(DailyChartsWithTenYears)->Unit(benchmark::kMillisecond);

} // namespace

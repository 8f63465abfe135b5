// One poll tick of the data monitor's meter with its record writes: four ticks make one
// 16-byte write of the records file and the month's registry values.

#include "trafficmonitor/TrafficMeter.h"

#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void PollTick(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    const std::wstring appName = L"\\Tallyroot.exe";
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                   nullptr);
    RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(appName.c_str()),
                  static_cast<DWORD>((appName.size() + 1) * 2));
    RegCloseKey(key);
    flowgauge::CTrafficMeter meter;
    meter.Load(traffic::Now());
    flowgauge::SessionSample sample;
    sample.start.wYear = 2026;
    sample.start.wMonth = 1;
    sample.start.wDay = 1;
    meter.SetBaseline(sample);
    DWORD tick = 1000;
    meter.Connected(traffic::Now(), tick);
    for (auto _ : state) {
        sample.received += 25600;
        sample.sent += 2000;
        tick += 2000;
        meter.Poll(&sample, traffic::Now(), tick, true);
    }
    std::filesystem::remove(root.path() / "DataStore1.dat");
}
BENCHMARK(PollTick)->Unit(benchmark::kMicrosecond);

} // namespace

// One tick of the status sheet's refresh: the three channel statistics read through the
// statistics port "MUX3:" of the device manager, with the port switch program and the phone
// simulator behind it, opened as the sheet opens it (neither read nor write access).

#include "common/MuxControl.h"
#include "tools/testkit/MuxRig.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/win/Comm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

HANDLE OpenStatistics() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        HANDLE port = CreateFile(L"MUX3:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port != INVALID_HANDLE_VALUE)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return INVALID_HANDLE_VALUE;
}

void BM_RefreshTick(benchmark::State& state) {
    // Once for the run: the benchmark library calls this more than once.
    static testkit::MuxRig rig;
    HANDLE statistics = OpenStatistics();
    if (statistics == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX3: did not open");
        return;
    }
    constexpr DWORD kPorts[] = {1, 2, 4};
    mux::PortStatistics records[3]{};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            DWORD index = kPorts[i];
            DWORD returned = 0;
            if (!DeviceIoControl(statistics, mux::GET_STATISTIC, &index, sizeof index, &records[i],
                                 sizeof records[i], &returned, nullptr)) {
                state.SkipWithError("GET_STATISTIC failed");
                break;
            }
        }
        benchmark::DoNotOptimize(records);
    }
    CloseHandle(statistics);
}
BENCHMARK(BM_RefreshTick)->Unit(benchmark::kMicrosecond);

} // namespace

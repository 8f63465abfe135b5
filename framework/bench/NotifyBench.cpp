// Delivering one event to a full table of 15 services in three passes: the cost every call,
// signal and SMS event pays. Target: under 2 microseconds.

#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/ServiceManager.h"

#include <benchmark/benchmark.h>

namespace {

class PassService : public CBaseService {
public:
    explicit PassService(PRIO priority) : priority(priority) {}
    PRIO OnSignalQualityPrio(COnSignalQuality&) override { return priority; }
    void OnSignalQuality(COnSignalQuality& event) override {
        benchmark::DoNotOptimize(event.GetQuality());
    }

private:
    PRIO priority;
};

void BM_NotifyFifteenServicesThreePasses(benchmark::State& state) {
    CServiceManager manager;
    for (int i = 0; i < CServiceManager::kMaxServices; ++i)
        manager.AddService(new PassService(static_cast<PRIO>(1 + i % 3)), nullptr);
    for (auto _ : state) {
        COnSignalQuality event(17);
        manager.Notify(event);
        benchmark::DoNotOptimize(event.IsConsumed());
    }
    manager.Exit();
}
BENCHMARK(BM_NotifyFifteenServicesThreePasses);

} // namespace

// Delivering one event to a full table of 15 services in three passes: the cost every call,
// signal and SMS event pays. Target: under 2 microseconds.

#include "framework/BaseService.h"
#include "framework/Events.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"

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

class NullSink : public CTraceSink {
public:
    void Write(CPartTrace*, const CString&, const CString&) override {}
    void WriteCritical(CPartTrace*, const CString&) override {}
};

// As in the host: a sink is installed, so the stopwatch runs, but TIME lines are masked off.
void BM_NotifyFifteenServicesWithASink(benchmark::State& state) {
    GetTraceManager()->SetSink(new NullSink);
    CServiceManager manager;
    for (int i = 0; i < CServiceManager::kMaxServices; ++i)
        manager.AddService(new PassService(static_cast<PRIO>(1 + i % 3)), nullptr);
    for (int i = 0; i < GetTraceManager()->GetPartCount(); ++i)
        if (CPartTrace* part = GetTraceManager()->GetPart(i)) {
            part->Output(TRACE_INFO, L"load the mask\n");
            part->SetCurrentTypes(TRACE_ERROR);
        }
    for (auto _ : state) {
        COnSignalQuality event(17);
        manager.Notify(event);
        benchmark::DoNotOptimize(event.IsConsumed());
    }
    manager.Exit();
    GetTraceManager()->SetSink(nullptr);
}
BENCHMARK(BM_NotifyFifteenServicesWithASink);

} // namespace

#include "framework/Trace.h"

#include <benchmark/benchmark.h>

namespace {

class NullSink : public CTraceSink {
public:
    void Write(CPartTrace*, const CString&, const CString&) override {}
    void WriteCritical(CPartTrace*, const CString&) override {}
};

// The common case: a sink is installed and the line's type is masked off (target under 50 ns).
void BM_TraceMaskedOff(benchmark::State& state) {
    GetTraceManager()->SetSink(new NullSink);
    CPartTrace part(L"Bench");
    part.Output(TRACE_INFO, L"load the mask\n");
    part.SetCurrentTypes(TRACE_ERROR);
    const CString text = L"not formatted";
    for (auto _ : state)
        part.Output(TRACE_INFO, L"%s %d\n", text, 42);
    GetTraceManager()->SetSink(nullptr);
}
BENCHMARK(BM_TraceMaskedOff);

void BM_TraceNoSink(benchmark::State& state) {
    GetTraceManager()->SetSink(nullptr);
    CPartTrace part(L"Bench");
    for (auto _ : state)
        part.Output(TRACE_INFO, L"%d\n", 42);
}
BENCHMARK(BM_TraceNoSink);

} // namespace

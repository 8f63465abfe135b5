/*
 * Times the formatting of five mixed arguments into one reused CString, directly through Format
 * and through FormatV behind a variadic wrapper.
 */
#include "platform/base/String.h"

#include <benchmark/benchmark.h>

#include <cstdarg>

namespace {

// Five arguments of the kinds a trace line or a status text carries.
void BM_CStringFormatFiveArguments(benchmark::State& state) {
    const CString name(L"Operator");
    CString out;
    int counter = 0;
    for (auto _ : state) {
        out.Format(L"%s %d %08X %S %c", name, ++counter, 0xBEEFu, "COM1:", L'x');
        benchmark::DoNotOptimize(out.GetString());
    }
}
BENCHMARK(BM_CStringFormatFiveArguments);

// FormatV takes a va_list, which only a variadic function can start, so the cost of this wrapper
// is part of the second figure.
void FormatThroughVaList(CString& out, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    out.FormatV(format, args);
    va_end(args);
}

void BM_CStringFormatVFiveArguments(benchmark::State& state) {
    CString out;
    int counter = 0;
    for (auto _ : state) {
        FormatThroughVaList(out, L"%s %d %08X %S %c", L"Operator", ++counter, 0xBEEFu,
                            "COM1:", L'x');
        benchmark::DoNotOptimize(out.GetString());
    }
}
BENCHMARK(BM_CStringFormatVFiveArguments);

} // namespace

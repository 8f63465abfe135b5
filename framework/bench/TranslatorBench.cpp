#include "framework/Translator.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A table the size of a plug-in's language file; translating one key (target under 200 ns).
void BM_TranslateKey(benchmark::State& state) {
    std::string file;
    for (int i = 0; i < 400; ++i)
        file += "Key number " + std::to_string(i) + "\tText number " + std::to_string(i) + "\r\n";
    CTranslator table;
    table.Parse(file);
    const CString key = L"Key number 123";
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Translate(key));
}
BENCHMARK(BM_TranslateKey);

void BM_TranslateMissingKey(benchmark::State& state) {
    CTranslator table;
    table.Parse("Cancel\tStop\r\n");
    const CString key = L"Not in the table at all";
    for (auto _ : state)
        benchmark::DoNotOptimize(table.Translate(key));
}
BENCHMARK(BM_TranslateMissingKey);

} // namespace

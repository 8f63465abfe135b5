// Rich text to EMS of a 918-character body with 50 formatting runs: StripRichInkText and
// CreateEmsFromRichIncText (target: under 200 microseconds).

#include "plugins/messagewriter/RichTextEms.h"

#include "outside/facadel/PPRichInk.h"

#include "gsm/EmsMessage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kBodyLength = 918;
constexpr int kRuns = 50;

CString FormattedRtf() {
    std::wstring text;
    const std::wstring words = L"Meet me at the station at eight, caf\x00e9 after. ";
    while (static_cast<int>(text.size()) < kBodyLength)
        text += words;
    // The sentence is 45 characters long, so the loop stops at 21 copies, 945 characters, and the
    // cut brings the body back to exactly 918.
    text.resize(kBodyLength);
    CPPRichInk body;
    body.SetText(CString(text));
    // The step is 918 / 50 = 18 and a run covers 6, so the runs stay apart and the last one, from
    // 882 to 888, still ends inside the body.
    const int step = kBodyLength / kRuns;
    for (int run = 0; run < kRuns; ++run) {
        const int start = run * step;
        if (run % 3 == 2)
            body.SetSize(start, start + 6, run % 2 ? CPPRichInk::kLarge : CPPRichInk::kSmall);
        else
            body.SetFont(start, start + 6, CPPRichInk::kBold << (run % 4), false);
    }
    return body.StreamOut(SF_RTF);
}

void BM_RichTextToEms(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    // Built once before the loop, so the timing holds the stripping and the conversion but not the
    // control's work.
    const CString rtf = FormattedRtf();
    for (auto _ : state) {
        CEmsMessage message;
        CRichTextEms::CreateEmsFromRichIncText(message, CRichTextEms::StripRichInkText(rtf));
        benchmark::DoNotOptimize(message.m_items.GetSize());
    }
}
BENCHMARK(BM_RichTextToEms)->Unit(benchmark::kMicrosecond);

} // namespace

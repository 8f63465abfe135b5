// The rich-ink editor: a formatted 918-character body out as RTF and back in (target: under
// 1 ms), and a typed key to the repainted control (target: under 2 ms).

#include "outside/facadel/PPRichInk.h"

#include "platform/controls/Edit.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kBodyLength = 918;

// Repeats the phrase until the text holds at least kBodyLength characters, then cuts it to exactly
// that. The breaks at 300 and 600 split the body into three paragraphs, so kBodyLength must stay
// above 600.
CString Body() {
    std::wstring text;
    const std::wstring words = L"Meet me at the station at eight, caf\x00e9 after \x20AC 5. ";
    while (static_cast<int>(text.size()) < kBodyLength)
        text += words;
    text.resize(kBodyLength);
    text[300] = L'\n';
    text[600] = L'\n';
    return CString(text);
}

void Format(CPPRichInk& ink) {
    // Starts run 0, 36, ... 900, the last whose twelve characters still end inside the body (900 +
    // 12 = 912). Start 36 has index 1, so it gets kBold shifted by one and kLarge.
    for (int start = 0; start + 12 < kBodyLength; start += 36) {
        ink.SetFont(start, start + 6, CPPRichInk::kBold << ((start / 36) % 4), false);
        ink.SetSize(start + 8, start + 12,
                    (start / 36) % 2 ? CPPRichInk::kLarge : CPPRichInk::kSmall);
    }
}

void BM_StreamOutAndInFormattedBody(benchmark::State& state) {
    CPPRichInk ink;
    ink.SetText(Body());
    Format(ink);
    CPPRichInk copy;
    // Both controls are built before the loop, so only the two conversions are timed.
    for (auto _ : state) {
        const CString rtf = ink.StreamOut(SF_RTF);
        copy.StreamIn(SF_RTF, rtf);
        benchmark::DoNotOptimize(copy.GetTextLength());
    }
}
BENCHMARK(BM_StreamOutAndInFormattedBody)->Unit(benchmark::kMicrosecond);

void BM_TypedKeyToRepaintedControl(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    CWnd parent;
    parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268, nullptr,
                    nullptr);
    CPPRichInk ink;
    ink.Create(&parent, CRect(0, 34, 240, 168), WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 19206);
    ink.SetText(Body().Left(300));
    Format(ink);
    ink.SetFocus();
    // Delivers what creation and focusing queued, so that the first timed key does not pay for it.
    platform::ui::PumpMessages();
    int typed = 0;
    for (auto _ : state) {
        // Each fortieth key is a backspace, so forty keys add 38 characters.
        platform::ui::InjectText(++typed % 40 ? L"x" : L"\b");
        platform::ui::PumpMessages();
    }
    ink.DestroyWindow();
    parent.DestroyWindow();
}
BENCHMARK(BM_TypedKeyToRepaintedControl)->Unit(benchmark::kMicrosecond);

} // namespace

// Filling a combo box with 200 items, as the settings pages do when they open.

#include "platform/controls/ComboBox.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void FillComboWith200Items(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    HWND parent = CreateWindowEx(0, WC_STATIC, L"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND combo = CreateWindowEx(0, WC_COMBOBOX, L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10,
                                10, 200, 120, parent, nullptr, nullptr, nullptr);
    // Built ahead of the timed loop, so the cost of formatting the strings stays out of the
    // result.
    std::vector<std::wstring> texts;
    for (int i = 0; i < 200; ++i)
        texts.push_back(L"Item number " + std::to_wstring(i));
    for (auto _ : state) {
        // Each pass starts from an empty box; otherwise the list would grow by 200 items per
        // iteration and later passes would measure something else.
        SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < 200; ++i) {
            const auto index =
                SendMessage(combo, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(texts[static_cast<std::size_t>(i)].c_str()));
            // Uses the index the box returned rather than i, so the data lands on the right item
            // wherever the text was placed.
            SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), i);
        }
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        // Inside the loop on purpose: messages the fill left queued count towards the measured
        // time.
        platform::ui::PumpMessages();
    }
    // Takes the child combo with it. The pump after it runs while root still exists.
    DestroyWindow(parent);
    platform::ui::PumpMessages();
}
BENCHMARK(FillComboWith200Items)->Unit(benchmark::kMicrosecond);

} // namespace

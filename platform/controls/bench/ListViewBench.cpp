// A report list view of 1000 owner-data rows: one page of scrolling and the repaint it causes.

#include "platform/controls/ListCtrl.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int rowCount = 1000;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == LVN_GETDISPINFO) {
            auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
            if (info->item.mask & LVIF_TEXT) {
                // The list stores no texts, so it asks here for each cell it needs: row 7 gives
                // "Contact 7" in the first column and the number prefix followed by 7 in the
                // second.
                const std::wstring text = (info->item.iSubItem == 0 ? L"Contact " : L"+49 170 ") +
                                          std::to_wstring(info->item.iItem);
                wcsncpy(info->item.pszText, text.c_str(),
                        static_cast<std::size_t>(info->item.cchTextMax - 1));
            }
        }
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Times one page of scrolling plus the painting it causes. Setup, columns and the first paint are
// finished before the loop starts.
void BM_OwnerDataPageScrollAndRepaint(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    // As programs do: the call also keeps the controls library loaded.
    InitCommonControls();
    WNDCLASS owner{};
    owner.lpfnWndProc = OwnerProc;
    owner.lpszClassName = L"BenchListOwner";
    RegisterClass(&owner);
    HWND parent = CreateWindowEx(0, L"BenchListOwner", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowEx(0, WC_LISTVIEW, L"",
                               WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL,
                               0, 26, 240, 268, parent, nullptr, nullptr, nullptr);
    if (!list) {
        state.SkipWithError("no list view");
        return;
    }
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(L"Name");
    column.cx = 140;
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<LPWSTR>(L"Number");
    column.cx = 100;
    SendMessage(list, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
    SendMessage(list, LVM_SETITEMCOUNT, rowCount, 0);
    platform::ui::PumpMessages();
    RECT row{};
    // LVM_GETITEMRECT reads the wanted part from left and then overwrites the whole rectangle with
    // the answer.
    row.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    // A report view scrolls vertically in pixels, so the row count is multiplied by the row
    // height: 12 rows of 20 pixels would make a step of 240.
    const int page = perPage * (row.bottom - row.top);
    int direction = 1;
    for (auto _ : state) {
        // A zero result means the list couldn't scroll further. The direction then flips and the
        // same iteration scrolls the other way, so the run bounces between both ends instead of
        // timing scrolls that do nothing.
        if (!SendMessage(list, LVM_SCROLL, 0, direction * page)) {
            direction = -direction;
            SendMessage(list, LVM_SCROLL, 0, direction * page);
        }
        // Paints at once rather than waiting for the message loop, which puts the repaint inside
        // the timed iteration.
        UpdateWindow(list);
    }
    // The window has to go first, because a class can't be unregistered while a window of it
    // exists.
    DestroyWindow(parent);
    UnregisterClass(L"BenchListOwner", nullptr);
}
BENCHMARK(BM_OwnerDataPageScrollAndRepaint)->Unit(benchmark::kMillisecond);

} // namespace

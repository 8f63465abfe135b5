// A full-screen repaint of a screen with 20 child windows: invalidation, WM_PAINT for every
// window, erasing with the class brush and each child's own fill.

#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

LRESULT FillProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_HIGHLIGHT));
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void BM_FullScreenRepaintWith20Children(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    WNDCLASS fill{};
    fill.lpfnWndProc = FillProc;
    fill.lpszClassName = L"BenchFill";
    fill.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClass(&fill);
    HWND top = CreateWindowEx(0, L"BenchFill", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                              nullptr, nullptr, nullptr);
    for (int i = 0; i < 20; ++i)
        CreateWindowEx(0, L"BenchFill", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, (i % 4) * 60,
                       (i / 4) * 60 + 20, 56, 56, top, nullptr, nullptr, nullptr);
    platform::ui::PumpMessages();
    for (auto _ : state) {
        RedrawWindow(top, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    DestroyWindow(top);
}
BENCHMARK(BM_FullScreenRepaintWith20Children)->Unit(benchmark::kMicrosecond);

// A message loop's look for a paint when there is none to make, as in an idle program: a
// shown window, and hidden views whose controls came due to paint while hidden (they paint
// when shown). Each iteration is one PeekMessage that finds nothing.
void BM_IdleLookWithHiddenViewsDue(benchmark::State& state) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    WNDCLASS fill{};
    fill.lpfnWndProc = FillProc;
    fill.lpszClassName = L"BenchIdleFill";
    RegisterClass(&fill);
    HWND frame = CreateWindowEx(0, L"BenchIdleFill", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                nullptr, nullptr, nullptr, nullptr);
    constexpr int kViews = 8;
    const int controlsPerView = static_cast<int>(state.range(0)) / kViews;
    for (int v = 0; v < kViews; ++v) {
        HWND view = CreateWindowEx(0, L"BenchIdleFill", L"", WS_CHILD, 0, 0, 240, 300, frame,
                                   nullptr, nullptr, nullptr);
        for (int i = 0; i < controlsPerView; ++i) {
            HWND control =
                CreateWindowEx(0, L"BenchIdleFill", L"", WS_CHILD | WS_VISIBLE, (i % 4) * 60,
                               (i / 4) * 20, 56, 18, view, nullptr, nullptr, nullptr);
            InvalidateRect(control, nullptr, TRUE);
        }
    }
    platform::ui::PumpMessages();
    MSG msg{};
    for (auto _ : state)
        benchmark::DoNotOptimize(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    DestroyWindow(frame);
}
BENCHMARK(BM_IdleLookWithHiddenViewsDue)->Arg(0)->Arg(112);

} // namespace

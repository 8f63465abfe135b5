// Drawing a line of text and copying a whole screen, the two operations every repaint uses.

#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;

// Owns a memory DC with a 32-bit bitmap of screen size selected into it. The destructor puts the
// previous bitmap back first, because a bitmap that is still selected in a DC refuses deletion.
struct ScreenDc {
    ScreenDc() {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(kScreenWidth, kScreenHeight, 1, 32, nullptr);
        previous = SelectObject(dc, bitmap);
    }
    ~ScreenDc() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
};

void DrawTextLine(benchmark::State& state) {
    ScreenDc screen;
    LOGFONT log{};
    log.lfHeight = 14;
    log.lfWeight = FW_NORMAL;
    HFONT font = CreateFontIndirect(&log);
    HGDIOBJ old = SelectObject(screen.dc, font);
    const wchar_t* line = L"Incoming call from +44 20 7946 0018 now"; // 40 characters
    RECT box{0, 100, kScreenWidth, 120};
    for (auto _ : state) {
        // DrawText takes the rectangle through a non-const pointer, so each pass hands it a fresh
        // copy and measures the same layout.
        RECT r = box;
        benchmark::DoNotOptimize(DrawText(screen.dc, line, 40, &r,
                                          DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS));
    }
    SelectObject(screen.dc, old);
    DeleteObject(font);
}
BENCHMARK(DrawTextLine);

void BitBltScreen(benchmark::State& state) {
    ScreenDc source, destination;
    // Only the source needs painting: SRCCOPY ignores what the destination held and replaces all
    // 240 x 320 pixels in each pass.
    PatBlt(source.dc, 0, 0, kScreenWidth, kScreenHeight, WHITENESS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            BitBlt(destination.dc, 0, 0, kScreenWidth, kScreenHeight, source.dc, 0, 0, SRCCOPY));
    }
}
BENCHMARK(BitBltScreen);

} // namespace

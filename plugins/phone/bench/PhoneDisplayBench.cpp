// The phone display's queue with 50 messages waiting, and the icon row with 12 icons painted
// into an in-memory screen.

#include "plugins/phone/IconRow.h"
#include "plugins/phone/PhoneDisplay.h"

#include "framework/BaseService.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Paint.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kQueued = 50;

// UpdateDisplay does nothing here, so the measurements cover the message queue and not the
// redrawing it would start.
class QuietDisplay : public PhoneDisplay {
public:
    QuietDisplay() : PhoneDisplay(nullptr, nullptr, nullptr, 6) {}

protected:
    void UpdateDisplay() override {}
};

void Fill(PhoneDisplay& display) {
    // Even messages get the time 0, odd ones differing times from 60001 to 60049.
    for (int i = 0; i < kQueued; ++i)
        display.AddMessage(L"Queued", L"message", i % 2 == 0 ? 0 : 60000 + i);
}

void AddAndRemoveWith50Queued(benchmark::State& state) {
    QuietDisplay display;
    Fill(display);
    for (auto _ : state) {
        // The message is removed in the same round, so each round starts with the same 50 waiting.
        const int id = display.AddMessage(L"Line one", L"Line two", 5000);
        display.RemoveMessage(id);
    }
}
BENCHMARK(AddAndRemoveWith50Queued);

void TimerTickWith50Queued(benchmark::State& state) {
    QuietDisplay display;
    Fill(display);
    for (auto _ : state)
        display.OnTimer();
}
BENCHMARK(TimerTickWith50Queued);

void IconRowWith12IconsPainted(benchmark::State& state) {
    QuietDisplay display;
    CBaseService owner;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 240, 16);
    HBITMAP icon = CreateCompatibleBitmap(screen, 12, 12);
    SelectObject(memory, target);
    // All twelve icons share one bitmap. Ids run from 1, but SetHBitmap takes the position, so id
    // 1 goes with 0.
    for (UINT id = 1; id <= 12; ++id) {
        display.AddIcon(&owner, id, L"Phone", -1, false);
        display.SetHBitmap(icon, static_cast<int>(id - 1));
    }
    CIconRow row;
    row.SetDisplay(&display);
    CDC* dc = CDC::FromHandle(memory);
    for (auto _ : state) {
        // Clears the previous round's icons; the fill is part of the measured time.
        dc->FillSolidRect(0, 0, 240, 16, 0xFFFFFF);
        row.PaintIcons(dc);
    }
    // The target is still selected into the memory DC, so the DC has to go before it.
    DeleteObject(icon);
    DeleteDC(memory);
    DeleteObject(target);
    ReleaseDC(nullptr, screen);
}
BENCHMARK(IconRowWith12IconsPainted);

} // namespace

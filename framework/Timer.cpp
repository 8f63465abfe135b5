#include "framework/Timer.h"

#include "framework/Trace.h"
#include "platform/base/Time.h"

#include <algorithm>

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::int64_t kMillisecondsPerSecond = 1000;

} // namespace

Timer::Timer() : counter(&QueryPerformanceCounter) {
    LARGE_INTEGER counterFrequency{};
    Init(QueryPerformanceFrequency(&counterFrequency) ? counterFrequency.QuadPart : 0);
}

Timer::Timer(CounterSource source, std::int64_t counterFrequency) : counter(source) {
    Init(source != nullptr ? counterFrequency : 0);
}

void Timer::Init(std::int64_t counterFrequency) {
    if (counterFrequency <= 0) {
        frequency = 0;
        resolution = -1;
        GetCommonTrace().Output(TRACE_ERROR, L"Timer: No support high-res timing\n");
        return;
    }
    frequency = counterFrequency;
    resolution = static_cast<LONG>(kMicrosecondsPerSecond / frequency);
    // Kept for what it says; readings are taken from the frequency itself, so counters that are
    // faster than 1 MHz or slower than 1 kHz still read true milliseconds.
    ticksPerMs = static_cast<LONG>(std::max<std::int64_t>(frequency / kMillisecondsPerSecond, 1));
}

unsigned long Timer::ppc_gettime() {
    LARGE_INTEGER now{};
    if (frequency <= 0 || counter == nullptr || !counter(&now) || now.QuadPart < 0)
        return 0;
    const std::int64_t ticks = now.QuadPart;
    const std::int64_t milliseconds = ticks / frequency * kMillisecondsPerSecond +
                                      ticks % frequency * kMillisecondsPerSecond / frequency;
    // Readings are 32-bit; differences stay right across one wrap.
    return static_cast<DWORD>(milliseconds);
}

void Timer::reset() {
    start = static_cast<DWORD>(ppc_gettime());
}

unsigned long Timer::gettime() {
    return static_cast<DWORD>(static_cast<DWORD>(ppc_gettime()) - start);
}

unsigned long Timer::getandreset() {
    const auto now = static_cast<DWORD>(ppc_gettime());
    const DWORD elapsed = now - start;
    start = now;
    return elapsed;
}

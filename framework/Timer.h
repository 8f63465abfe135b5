#pragma once

// A millisecond stopwatch over the platform's performance counter.

#include "platform/base/Types.h"

#include <cstdint>

class Timer {
public:
    Timer();
    Timer(const Timer& other) = default;
    Timer& operator=(const Timer& other) = default;
    virtual ~Timer() = default;

    void reset();
    unsigned long gettime();
    unsigned long getandreset();
    unsigned int getresolution() const { return static_cast<unsigned int>(resolution); }

protected:
    // A counter other than the platform's, at the given frequency (for other clocks and tests).
    using CounterSource = BOOL (*)(LARGE_INTEGER* count);
    Timer(CounterSource counter, std::int64_t frequency);

    unsigned long ppc_gettime();

private:
    void Init(std::int64_t frequency);

    DWORD start = 0;
    LONG resolution = -1;
    LONG ticksPerMs = 1;
    std::int64_t frequency = 0;
    CounterSource counter = nullptr;
};

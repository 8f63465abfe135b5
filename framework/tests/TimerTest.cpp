/*
 * Tests millisecond timing against a counter that is moved by hand, so the expected values are
 * exact. ManualTimer hands the Timer a counter function and a frequency; the function reads two
 * globals shared by the tests, which therefore set them before use. One last test runs on the real
 * platform counter.
 */
#include "framework/Timer.h"

#include "platform/base/Time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A counter the test moves by hand.
std::int64_t g_ticks = 0;
bool g_counterWorks = true;

BOOL ManualCounter(LARGE_INTEGER* count) {
    if (!g_counterWorks)
        return FALSE;
    count->QuadPart = g_ticks;
    return TRUE;
}

class ManualTimer : public Timer {
public:
    explicit ManualTimer(std::int64_t frequency) : Timer(&ManualCounter, frequency) {}
    unsigned long now() { return ppc_gettime(); }
};

TEST(TimerTest, ReadsTrueMillisecondsAtAnyCounterFrequency) {
    // Counters above 1 MHz were divided by 1000 and counters below 1 kHz by zero.
    struct Case {
        std::int64_t frequency;
        unsigned int resolution;
    } cases[] = {{1000, 1000}, {1000000, 1}, {3686400, 0}, {19200000, 0},
                 {32768, 30},  {100, 10000}, {2, 500000}};
    for (const Case& c : cases) {
        g_counterWorks = true;
        g_ticks = c.frequency * 5; // 5 s
        ManualTimer timer(c.frequency);
        // Resolution is whole microseconds per tick, rounded down: 1000000 / 32768 gives 30, and
        // counters faster than 1 MHz give 0.
        EXPECT_EQ(timer.getresolution(), c.resolution) << c.frequency;
        timer.reset();
        g_ticks += c.frequency * 3 / 2; // 1.5 s later
        EXPECT_EQ(timer.gettime(), 1500u) << c.frequency;
        EXPECT_EQ(timer.getandreset(), 1500u) << c.frequency;
        EXPECT_EQ(timer.gettime(), 0u) << c.frequency;
        g_ticks += c.frequency; // 1 s later
        EXPECT_EQ(timer.gettime(), 1000u) << c.frequency;
    }
}

TEST(TimerTest, ThousandHertzCountsEqualMilliseconds) {
    g_counterWorks = true;
    g_ticks = 10;
    ManualTimer timer(1000);
    timer.reset();
    g_ticks += 1500;
    EXPECT_EQ(timer.gettime(), 1500u);
    // The raw reading counts from tick zero, not from the reset: 10 + 1500.
    EXPECT_EQ(timer.now(), 1510u);
}

TEST(TimerTest, DifferencesSurviveAWrapOfTheReading) {
    g_counterWorks = true;
    g_ticks = 0xFFFFFF00ll; // just below the 32-bit millisecond wrap at 1 kHz
    ManualTimer timer(1000);
    timer.reset();
    g_ticks += 0x200;
    // The reading wraps to 0x100, and unsigned subtraction of 0xFFFFFF00 still gives 0x200.
    EXPECT_EQ(timer.gettime(), 0x200u);
}

TEST(TimerTest, WithoutACounterEveryReadingIsZero) {
    ManualTimer noFrequency(0);
    EXPECT_EQ(noFrequency.getresolution(), static_cast<unsigned int>(-1));
    noFrequency.reset();
    g_ticks += 100000;
    EXPECT_EQ(noFrequency.gettime(), 0u);

    g_counterWorks = false;
    ManualTimer broken(1000);
    broken.reset();
    EXPECT_EQ(broken.gettime(), 0u);
    // Restores the shared flag for tests that run later in the process.
    g_counterWorks = true;
}

TEST(TimerTest, PlatformCounterAdvancesWithSleep) {
    Timer timer;
    EXPECT_EQ(timer.getresolution(), 1u);
    timer.reset();
    Sleep(30);
    // A lower bound only: the sleep lasts at least this long.
    EXPECT_GE(timer.gettime(), 30u);
    Timer copy(timer);
    // The copy was not reset itself, so it must have taken over the start time.
    EXPECT_GE(copy.gettime(), 30u);
}

} // namespace

/*
 * Checks timers against a live message queue. Window timers come out of GetMessage or PeekMessage
 * as WM_TIMER, and thread timers reach TickProc through DispatchMessage. The fixture gives each
 * test a fresh device root and a 1 by 1 window with the default procedure, so a test can read the
 * queue directly. The GetMessage loops wait for a number of ticks, not for a time, so a slow
 * machine delays them without changing the result.
 */
#include "platform/win/Message.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// File-wide because a timer procedure receives no user pointer through which a test could hand in
// its own list. SetUp clears it, so ticks do not carry over between tests.
std::vector<UINT_PTR> procTicks;
void CALLBACK TickProc(HWND, UINT, UINT_PTR id, DWORD) {
    procTicks.push_back(id);
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = DefWindowProc;
        windowClass.lpszClassName = L"TimerTestClass";
        RegisterClass(&windowClass);
        hwnd =
            CreateWindow(L"TimerTestClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        procTicks.clear();
    }
    void TearDown() override {
        // The window has to go first: a class that still has windows cannot be unregistered.
        DestroyWindow(hwnd);
        UnregisterClass(L"TimerTestClass", nullptr);
    }

    platform::testing::TempDeviceRoot root;
    HWND hwnd = nullptr;
};

TEST_F(TimerTest, WindowTimersFireWithTheirIdsUntilKilled) {
    EXPECT_EQ(SetTimer(hwnd, 7, 10, nullptr), 7u);
    EXPECT_EQ(SetTimer(hwnd, 8, 15, nullptr), 8u);
    std::vector<UINT_PTR> ids;
    MSG msg;
    // Both ids must come twice, which shows that the timers repeat. How the 10 ms and 15 ms ticks
    // interleave is left open, as it depends on scheduling.
    while ((std::count(ids.begin(), ids.end(), 7u) < 2 ||
            std::count(ids.begin(), ids.end(), 8u) < 2) &&
           GetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) {
            EXPECT_EQ(msg.hwnd, hwnd);
            ids.push_back(msg.wParam);
        }
    }
    EXPECT_TRUE(KillTimer(hwnd, 7));
    EXPECT_FALSE(KillTimer(hwnd, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_TIMER_ID));
    // From here a late tick of the killed timer would appear as a 7 among the three 8s.
    ids.clear();
    // The count rises only on WM_TIMER, so other messages in the queue do not use up a turn.
    for (int i = 0; i < 3 && GetMessage(&msg, nullptr, 0, 0) > 0;)
        if (msg.message == WM_TIMER) {
            ids.push_back(msg.wParam);
            ++i;
        }
    EXPECT_EQ(ids, (std::vector<UINT_PTR>{8, 8, 8}));
    KillTimer(hwnd, 8);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x12345), 1, 10, nullptr), 0u);
}

TEST_F(TimerTest, TimersAreLowPriorityAndCoalesced) {
    SetTimer(hwnd, 1, 10, nullptr);
    // Long after several intervals: one WM_TIMER, and only after the posted messages.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    PostMessage(hwnd, WM_USER, 0, 0);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    MSG msg;
    std::vector<UINT> order;
    // PeekMessage does not wait, so the loop ends once the queue is empty. A 60 ms sleep spans
    // about six intervals of 10 ms, yet one tick is expected.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        order.push_back(msg.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_TIMER}));
    KillTimer(hwnd, 1);
}

TEST_F(TimerTest, SettingAgainRestartsAndThreadTimersCallTheirProcedure) {
    SetTimer(hwnd, 3, 10, nullptr);
    // Restarted with an hour: it must not fire.
    EXPECT_EQ(SetTimer(hwnd, 3, 3600 * 1000, nullptr), 3u);
    // Without a window the system picks the id, so the returned value must be kept to restart or
    // kill the timer.
    const UINT_PTR thread = SetTimer(nullptr, 0, 10, TickProc);
    EXPECT_NE(thread, 0u);
    EXPECT_EQ(SetTimer(nullptr, thread, 10, TickProc), thread) << "same id restarts it";
    MSG msg;
    while (procTicks.size() < 3 && GetMessage(&msg, nullptr, 0, 0) > 0) {
        EXPECT_FALSE(msg.message == WM_TIMER && msg.hwnd == hwnd) << "restarted timer fired";
        // The procedure runs inside this call; merely fetching WM_TIMER would leave procTicks
        // empty and the loop endless.
        DispatchMessage(&msg);
    }
    EXPECT_EQ(procTicks, (std::vector<UINT_PTR>{thread, thread, thread}));
    EXPECT_TRUE(KillTimer(nullptr, thread));

    // A forged timer procedure is never called.
    MSG forged{nullptr, WM_TIMER, thread, reinterpret_cast<LPARAM>(&TickProc), 0, {}};
    DispatchMessage(&forged);
    EXPECT_EQ(procTicks.size(), 3u);
    KillTimer(hwnd, 3);
}

TEST_F(TimerTest, DestroyingTheWindowKillsItsTimers) {
    HWND other =
        CreateWindow(L"TimerTestClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetTimer(other, 1, 10, nullptr);
    DestroyWindow(other);
    EXPECT_FALSE(KillTimer(other, 1));
    // Three intervals long, so a timer that had outlived its window would have fired by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

} // namespace

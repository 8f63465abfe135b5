#include "framework/WorkerThread.h"

#include "platform/base/Time.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Wnd.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr UINT kProgressMessage = WM_USER + 7;

class CountingJob : public CWorkerThread {
public:
    explicit CountingJob(int steps) : steps(steps) {}
    ~CountingJob() override { Stop(); }
    unsigned int Work() override {
        for (int i = 1; i <= steps; ++i)
            OnProgress(static_cast<UINT>(i), -i);
        return 42;
    }

private:
    int steps;
};

// Runs until told to stop; counts how far it got.
class PollingJob : public CWorkerThread {
public:
    ~PollingJob() override { Stop(); }
    std::atomic<bool> started{false};
    std::atomic<bool>* finished = nullptr;
    unsigned int Work() override {
        started = true;
        unsigned int rounds = 0;
        while (!IsAborted()) {
            ++rounds;
            Sleep(1);
        }
        if (finished != nullptr)
            *finished = true;
        return rounds;
    }
};

class InstantJob : public CWorkerThread {
public:
    unsigned int Work() override { return 7; }
};

HWND MakeWindow() {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.lpszClassName = L"WorkerThreadTestWindow";
    RegisterClass(&windowClass);
    return CreateWindow(L"WorkerThreadTestWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                        nullptr);
}

void WaitForEnd(CWorkerThread& job) {
    while (job.IsRunning())
        Sleep(1);
}

TEST(WorkerThreadTest, ProgressIsPostedToTheWindowInOrder) {
    platform::testing::TempDeviceRoot root;
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    CountingJob job(3);
    EXPECT_TRUE(job.IsAborted()) << "no job running before Begin";
    ASSERT_TRUE(job.Begin(window, kProgressMessage, THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(job.IsAborted());
    WaitForEnd(job);
    EXPECT_EQ(job.GetResult(), 42u);
    std::vector<std::pair<WPARAM, LPARAM>> received;
    MSG msg{};
    while (PeekMessage(&msg, window, kProgressMessage, kProgressMessage, PM_REMOVE))
        received.emplace_back(msg.wParam, msg.lParam);
    ASSERT_EQ(received.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[static_cast<std::size_t>(i)].first, static_cast<WPARAM>(i + 1));
        EXPECT_EQ(received[static_cast<std::size_t>(i)].second, static_cast<LPARAM>(-(i + 1)));
    }

    // Without a window, or without a message, progress is silent.
    ASSERT_TRUE(job.Begin(HWND{}, kProgressMessage));
    WaitForEnd(job);
    ASSERT_TRUE(job.Begin(window, 0));
    WaitForEnd(job);
    EXPECT_FALSE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

TEST(WorkerThreadTest, WindowObjectFormPostsToTheObjectsWindow) {
    platform::testing::TempDeviceRoot root;
    CWnd notify;
    ASSERT_TRUE(notify.Attach(MakeWindow()));
    const HWND handle = notify.GetSafeHwnd();
    ASSERT_NE(handle, nullptr);
    CountingJob job(2);
    ASSERT_TRUE(job.Begin(&notify, kProgressMessage));
    WaitForEnd(job);
    MSG msg{};
    int received = 0;
    while (PeekMessage(&msg, handle, kProgressMessage, kProgressMessage, PM_REMOVE))
        ++received;
    EXPECT_EQ(received, 2);
    CWnd* none = nullptr;
    ASSERT_TRUE(job.Begin(none, kProgressMessage));
    WaitForEnd(job);
    EXPECT_FALSE(PeekMessage(&msg, handle, 0, 0, PM_REMOVE));
    notify.Detach();
    DestroyWindow(handle);
}

TEST(WorkerThreadTest, KillIsACooperativeStopAndTheJobCanRunAgain) {
    PollingJob job;
    ASSERT_TRUE(job.Begin(HWND{}, 0));
    while (!job.started)
        Sleep(1);
    EXPECT_FALSE(job.Begin(HWND{}, 0)) << "one run at a time";
    job.Kill();
    EXPECT_TRUE(job.IsAborted());
    WaitForEnd(job);
    EXPECT_GE(job.GetResult(), 1u);

    job.started = false;
    ASSERT_TRUE(job.Begin(HWND{}, 0));
    EXPECT_FALSE(job.IsAborted()) << "Begin clears the stop request";
    while (!job.started)
        Sleep(1);
    job.Kill();
    WaitForEnd(job);
}

// Keeps no state of its own, so it may run on while only the base part is left: the case of a
// subclass that does not stop its job in its own destructor.
std::atomic<bool> g_baseJobStarted{false};
std::atomic<bool> g_baseJobFinished{false};

class StatelessJob : public CWorkerThread {
public:
    unsigned int Work() override {
        const CWorkerThread* base = this;
        g_baseJobStarted = true;
        while (!base->IsAborted())
            Sleep(1);
        Sleep(20); // still running after the stop request
        g_baseJobFinished = true;
        return 0;
    }
};

TEST(WorkerThreadTest, DestructorStopsARunningJobAndWaitsForIt) {
    {
        auto job = std::make_unique<StatelessJob>();
        ASSERT_TRUE(job->Begin(HWND{}, 0));
        while (!g_baseJobStarted)
            Sleep(1);
    }
    // The object went only after the job saw the stop and returned.
    EXPECT_TRUE(g_baseJobFinished.load());
}

TEST(WorkerThreadTest, ShortJobsLeaveNoStaleState) {
    // A job that ends before Begin returns must still be seen as ended, and can start again.
    InstantJob job;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(job.Begin(HWND{}, 0)) << i;
        WaitForEnd(job);
        EXPECT_EQ(job.GetResult(), 7u);
    }
}

} // namespace

namespace {

constexpr UINT kHandedMessage = WM_USER + 8;
// Only so that a stop that never takes the message fails the test instead of hanging it.
constexpr UINT kHandOverGuardMs = 30000;

std::atomic<int> g_handedOver{0};

LRESULT TakingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHandedMessage) {
        ++g_handedOver;
        return 1;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Hands what it made to a window of the thread that started it and waits until the window has
// taken it, as the job that reads the message folders for their lists does.
class HandingJob : public CWorkerThread {
public:
    HandingJob(HWND window, std::atomic<bool>* handed) : window(window), handed(handed) {}
    ~HandingJob() override { Stop(); }
    std::atomic<bool> sending{false};
    unsigned int Work() override {
        sending = true;
        DWORD_PTR answer = 0;
        *handed = SendMessageTimeout(window, kHandedMessage, 0, 0, SMTO_NORMAL, kHandOverGuardMs,
                                     &answer) != 0 &&
                  answer == 1;
        return 0;
    }

private:
    HWND window;
    std::atomic<bool>* handed;
};

} // namespace

// The window's thread stops the job while the job waits for the window to take what it sent:
// the stop takes it, and both go on (the stop waited for the job, the job for the window's
// thread, and a program ended while its folders loaded hung until it was killed).
TEST(WorkerThreadTest, AStopFromTheWindowsThreadTakesWhatTheJobSendsIt) {
    platform::testing::TempDeviceRoot root;
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = TakingProc;
    windowClass.lpszClassName = L"WorkerThreadTakingWindow";
    RegisterClass(&windowClass);
    HWND window = CreateWindow(L"WorkerThreadTakingWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_handedOver = 0;
    std::atomic<bool> handed{false};
    {
        HandingJob job(window, &handed);
        ASSERT_TRUE(job.Begin(HWND{}, 0));
        while (!job.sending)
            Sleep(1);
    }
    EXPECT_TRUE(handed.load()) << "the job's message was not taken while it was stopped";
    EXPECT_EQ(g_handedOver.load(), 1);
    DestroyWindow(window);
}

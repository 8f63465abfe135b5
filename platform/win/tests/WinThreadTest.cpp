/*
 * Runs CWinThread both as a user interface thread with a message map and as a plain worker.
 * CPollThread drives itself: kStart sets a thread timer, the second tick posts kStop, and kStop
 * kills the timer and quits with code 3. The first test turns auto-delete off and inspects the
 * object after its thread has ended. The second leaves it on, so it can follow the object's end
 * only through the global counter.
 */
#include "platform/win/WinThread.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kStart = 0x496;
constexpr UINT kStop = 0x497;

// Lives outside the object because it is read after the object is gone, and is atomic because the
// destructor runs on another thread than the polling test.
std::atomic<int> destroyed{0};

// A poller in the manner of the suite's monitor threads: thread messages start and stop a
// thread timer; the loop ends on the quit message.
class CPollThread : public CWinThread {
    DECLARE_DYNCREATE(CPollThread)
public:
    CPollThread() { exitEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr); }
    ~CPollThread() override {
        CloseHandle(exitEvent);
        ++destroyed;
    }

    BOOL InitInstance() override {
        journal.push_back("init");
        return TRUE;
    }
    int ExitInstance() override {
        journal.push_back("exit");
        // The base's answer is passed on unchanged, which is how the 3 given to PostQuitMessage
        // becomes the thread's exit code.
        const int code = CWinThread::ExitInstance();
        SetEvent(exitEvent);
        return code;
    }
    BOOL OnIdle(LONG count) override {
        ++idleCalls;
        return count < 2; // three calls per idle period
    }

    void OnStart(WPARAM interval, LPARAM) {
        journal.push_back("start");
        // With no window the timer belongs to the calling thread, so this must run on the poll
        // thread itself for WM_TIMER to reach its message map.
        timer = SetTimer(nullptr, 0, static_cast<UINT>(interval), nullptr);
    }
    LRESULT OnStop(WPARAM, LPARAM) {
        journal.push_back("stop");
        KillTimer(nullptr, timer);
        PostQuitMessage(3);
        return 1;
    }
    void OnTimer(WPARAM id, LPARAM) {
        // A foreign id fails the first test and is not counted. Comparing with exactly 2 posts
        // kStop once, even if a third tick arrives before kStop is handled.
        if (id == timer && ++ticks == 2)
            PostThreadMessage(kStop, 0, 0);
    }

    // Written by the poll thread without a lock; the test reads it only after waiting for the
    // thread to end.
    std::vector<std::string> journal;
    HANDLE exitEvent;
    UINT_PTR timer = 0;
    int ticks = 0;
    std::atomic<int> idleCalls{0};

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CPollThread, CWinThread)

BEGIN_MESSAGE_MAP(CPollThread, CWinThread)
ON_THREAD_MESSAGE(kStart, &CPollThread::OnStart)
ON_THREAD_MESSAGE(kStop, &CPollThread::OnStop)
ON_THREAD_MESSAGE(WM_TIMER, &CPollThread::OnTimer)
END_MESSAGE_MAP()

TEST(WinThreadTest, UserInterfaceThreadRunsItsMessageMapUntilQuit) {
    platform::testing::TempDeviceRoot root;
    auto* thread = new CPollThread;
    // Set while no thread exists yet; otherwise the object would delete itself at the end and the
    // checks below would read freed memory.
    thread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
    // Posted before the thread ever ran: kept in its queue.
    EXPECT_TRUE(thread->PostThreadMessage(kStart, 10, 0));
    // ResumeThread answers the suspend count from before the call, here 1 from CREATE_SUSPENDED.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(thread->journal, (std::vector<std::string>{"init", "start", "stop", "exit"}));
    EXPECT_EQ(thread->ticks, 2);
    // One idle period gives three calls, for counts 0, 1 and 2. Further periods between messages
    // may add more, hence a lower bound.
    EXPECT_GE(thread->idleCalls.load(), 3);
    delete thread;
}

TEST(WinThreadTest, AutoDeletingThreadsFromRuntimeClassAndWorkers) {
    platform::testing::TempDeviceRoot root;
    // The first test also destroys a CPollThread, so the count has to start again here.
    destroyed = 0;
    CWinThread* thread =
        AfxBeginThread(RUNTIME_CLASS(CPollThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->PostThreadMessage(kStart, 10, 0);
    // From here on the object may delete itself at any time, so the pointer must not be used
    // again.
    thread->ResumeThread();
    // Waits up to 2000 times 5 ms, that is 10 seconds.
    for (int i = 0; i < 2000 && destroyed == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(destroyed.load(), 1) << "deleted when its thread ended";

    EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CObject)), nullptr);

    // Both are static so that they outlive the test body should the worker still be running, and
    // so that the lambda needs no capture and converts to a plain function pointer.
    static std::atomic<int> ran{0};
    static int workerValue = 5;
    CWinThread* worker = AfxBeginThread(
        [](LPVOID value) -> UINT {
            ran = *static_cast<int*>(value);
            return 0;
        },
        &workerValue, THREAD_PRIORITY_BELOW_NORMAL);
    ASSERT_NE(worker, nullptr);
    for (int i = 0; i < 1000 && ran == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ran.load(), 5);
}

} // namespace

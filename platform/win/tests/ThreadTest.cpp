/*
 * Checks how threads are started, suspended, resumed, given priorities and ended, through
 * CreateThread and platform::StartThread. Several tests hold a thread at an event or in
 * suspension, look at it from outside, then let it go and wait with a generous limit. What a body
 * returns or passes to ExitThread is read back as the exit code, which tells how the body went.
 * Bodies that capture local variables by reference need the test to stay until they have finished
 * with them.
 */
#include "platform/win/Thread.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>

namespace {

constexpr DWORD generous = 20000; // ms; only reached when the code under test is broken

// Counts calls of CountRun, a plain function that cannot capture a local counter. The test that
// uses it sets it to 0 first.
std::atomic<int> runs{0};

// Hands the parameter back as the exit code, so the 7 given to CreateThread must come out of
// GetExitCodeThread.
DWORD CountRun(LPVOID parameter) {
    ++runs;
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

// Follows the suspend count, of which each call answers the value before its change. The thread is
// created at 1; suspending answers 1 and makes it 2; the first resume answers 2 and leaves 1, so
// the thread still may not run; the second answers 1 and starts it.
TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    runs = 0;
    DWORD id = 0;
    HANDLE thread =
        CreateThread(nullptr, 0, &CountRun, reinterpret_cast<LPVOID>(7), CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // A thread that has not begun to run is reported as active, just like a running one.
    EXPECT_EQ(code, STILL_ACTIVE);

    EXPECT_EQ(SuspendThread(thread), 1u); // counts on top of the suspended start
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, generous), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // After its end there is no suspension left to take back: the answer is 0, not an error.
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

// Sets the flag when it is destroyed, which shows that the stack of the ending thread was unwound.
struct Unwound {
    std::atomic<bool>* flag;
    ~Unwound() { *flag = true; }
};

TEST(ThreadTest, ExitThreadEndsTheThreadWithItsCodeAndUnwinds) {
    // Static because the body must be a lambda without captures to serve as a start routine.
    static std::atomic<bool> unwound{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Unwound guard{&unwound};
            ExitThread(42);
        },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, generous), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // Read straight after the wait, so the unwinding has to come before the handle is signalled.
    EXPECT_TRUE(unwound.load());
    CloseHandle(thread);
}

// Libraries clean up a thread in its thread-specific destructors (Qt's per-thread data does);
// a waiter that then ends the process must find that done. The slow destructor makes the old
// order (ended when the body returned) show almost every time.
std::atomic<bool> cleanedUp{false};

void SlowCleanUp(void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cleanedUp = true;
}

TEST(ThreadTest, AThreadEndsForItsWaitersOnlyAfterLibrariesCleanedItUp) {
    // Static so that the capture-free bodies can reach it.
    static pthread_key_t libraryKey;
    ASSERT_EQ(pthread_key_create(&libraryKey, &SlowCleanUp), 0);
    const struct {
        const char* how;
        LPTHREAD_START_ROUTINE body;
    } endings[] = {
        {"returns",
         [](LPVOID) -> DWORD {
             // A key's destructor runs only in threads that stored a non-null value under it; the
             // address of the key serves as one.
             pthread_setspecific(libraryKey, &libraryKey);
             return 0;
         }},
        {"calls ExitThread",
         [](LPVOID) -> DWORD {
             pthread_setspecific(libraryKey, &libraryKey);
             ExitThread(3);
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        // Cleared for each way of ending, or the second would pass on the clean-up of the first.
        cleanedUp = false;
        HANDLE thread = CreateThread(nullptr, 0, ending.body, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, generous), WAIT_OBJECT_0);
        EXPECT_TRUE(cleanedUp.load());
        CloseHandle(thread);
    }
    // Deleted only after both threads are done, since destructors are no longer called for a
    // deleted key.
    pthread_key_delete(libraryKey);
}

TEST(ThreadTest, ThreadHandlesTakePartInWaitsOnSeveralObjects) {
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Exits with 1 when released and 2 when the wait failed or ran out, so the exit code shows
    // which happened. The event is manual-reset, so one set releases both threads.
    auto body = [release] {
        return WaitForSingleObject(release, generous) == WAIT_OBJECT_0 ? 1u : 2u;
    };
    auto first = platform::StartThread(body, false);
    auto second = platform::StartThread(body, false, THREAD_PRIORITY_BELOW_NORMAL);
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    EXPECT_NE(first.id, second.id);
    HANDLE both[] = {first.handle, second.handle};
    // While both threads run, neither handle is signalled, even for a wait that would accept
    // either.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
    SetEvent(release);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, generous), WAIT_OBJECT_0);
    // A thread handle stays signalled: its end is a fact, not a token.
    EXPECT_EQ(WaitForSingleObject(first.handle, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(second.handle, &code);
    EXPECT_EQ(code, 1u);
    // The priority given at the start can still be read after the thread has ended, as long as the
    // handle is open.
    EXPECT_EQ(GetThreadPriority(second.handle), THREAD_PRIORITY_BELOW_NORMAL);
    for (HANDLE handle : {first.handle, second.handle, release})
        CloseHandle(handle);
}

TEST(ThreadTest, ClosingTheHandleDoesNotStopTheThread) {
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    auto started = platform::StartThread(
        [&] {
            // Keeps the thread from finishing before its handle is closed. With no handle left,
            // the done event is the only sign that it went on, and the captured handles stay open
            // until then.
            WaitForSingleObject(go, generous);
            SetEvent(done);
            return 0u;
        },
        false);
    CloseHandle(started.handle);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(done, generous), WAIT_OBJECT_0);
    CloseHandle(done);
    CloseHandle(go);
}

TEST(ThreadTest, ThreadSuspendingItselfWaitsForResume) {
    std::atomic<DWORD> phase{0};
    HANDLE self = nullptr;
    HANDLE suspended = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    auto started = platform::StartThread(
        [&] {
            phase = 1;
            // Signalled just before the suspension, so the main thread may wake while this one is
            // still running.
            SetEvent(suspended);
            SuspendThread(GetCurrentThread());
            phase = 2;
            return 0u;
        },
        false);
    self = started.handle;
    ASSERT_EQ(WaitForSingleObject(suspended, generous), WAIT_OBJECT_0);
    // Resume until the thread has really gone to sleep and been woken (it may not be yet).
    while (WaitForSingleObject(self, 0) == WAIT_TIMEOUT) {
        // A resume that comes before the suspension has no effect and is not saved up, so a single
        // call could leave the thread asleep for good. The loop repeats it until the handle says
        // that the thread has ended.
        ResumeThread(self);
        WaitForSingleObject(self, 10);
    }
    EXPECT_EQ(phase.load(), 2u);
    CloseHandle(self);
    CloseHandle(suspended);
}

TEST(ThreadTest, PrioritiesAreKeptAndNeverFailForAValidLevel) {
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The gate keeps the thread alive while its priority is changed.
    auto started =
        platform::StartThread([&] { return WaitForSingleObject(gate, generous); }, false);
    // The most urgent level has the lowest number, so this counts up towards idle. On the CE scale
    // each level is read back as the base plus the level.
    for (int level = THREAD_PRIORITY_TIME_CRITICAL; level <= THREAD_PRIORITY_IDLE; ++level) {
        EXPECT_TRUE(SetThreadPriority(started.handle, level)) << level;
        EXPECT_EQ(GetThreadPriority(started.handle), level);
        EXPECT_EQ(CeGetThreadPriority(started.handle), CE_THREAD_PRIORITY_BASE + level);
    }
    // One past the valid levels on either scale is refused.
    EXPECT_FALSE(SetThreadPriority(started.handle, 8));
    EXPECT_FALSE(CeSetThreadPriority(started.handle, 256));
    // The CE scale is finer: 100 is accepted there, and the ordinary call reports it as the most
    // urgent level it knows.
    EXPECT_TRUE(CeSetThreadPriority(started.handle, 100));
    EXPECT_EQ(GetThreadPriority(started.handle), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));

    // Another thread cannot be ended from outside; the refusal is reported.
    SetLastError(0);
    EXPECT_FALSE(TerminateThread(started.handle, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(started.handle, generous), WAIT_OBJECT_0);
    CloseHandle(started.handle);
    CloseHandle(gate);
}

TEST(ThreadTest, CallsOnBadHandlesFail) {
    DWORD code = 0;
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // The event is a live handle of the wrong kind, and is refused with the invalid-handle code.
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Failure cannot be reported as 0, because that is a valid answer for a thread that is not
    // suspended.
    EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetCurrentThreadId(), platform::CurrentThreadId());
    CloseHandle(event);
}

} // namespace

/*
 * Pins down what Win32-style events, mutexes, semaphores, critical sections, interlocked
 * operations and the framework lock classes answer, including the last-error codes of refused
 * calls. Much of this is done with zero-time waits, which poll an object and, for auto-reset
 * events, semaphores and mutexes, also take it. A poll that succeeds can therefore change what the
 * next line sees, so the order of the checks matters. Questions of ownership are asked from a
 * second thread, because a mutex or critical section lets its owner in again.
 */
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A handle closed at the end of the test, whatever happens.
struct Owned {
    // One Owned per handle: a copy would close the same handle a second time.
    HANDLE handle;
    explicit Owned(HANDLE h) : handle(h) {}
    ~Owned() {
        // Null is what a failed creation leaves here, and there is then nothing to close.
        if (handle)
            CloseHandle(handle);
    }
    // Lets an Owned go straight into the wait calls and into HANDLE arrays. Those arrays only
    // borrow the handle, so the Owned has to outlive them.
    operator HANDLE() const { return handle; }
};

constexpr DWORD generous = 20000; // ms; only reached when the code under test is broken

TEST(SyncTest, EventsResetAsTheirKindSays) {
    struct Case {
        BOOL manual;
        DWORD secondWait;
    };
    // Both events start signalled. The manual one still answers the second poll, while the first
    // poll uses up the auto-reset one, so its second poll times out.
    for (const auto& c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        Owned event(CreateEvent(nullptr, c.manual, TRUE, nullptr));
        ASSERT_NE(event.handle, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        // The auto-reset event is already unset here, so this also shows that resetting an unset
        // event succeeds.
        ASSERT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    }
}

// Sets on an auto-reset event do not add up: a set that arrives while the event is still signalled
// is lost. So each set is followed by a wait on done, which a waiter releases once it has counted
// itself. After the second set, for example, released must be 2; a 3 would mean that one set let
// two threads through.
TEST(SyncTest, AutoResetEventReleasesOneWaiterPerSet) {
    Owned event(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Owned done(CreateSemaphore(nullptr, 0, 10, nullptr));
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, generous) == WAIT_OBJECT_0)
                ++released;
            // Comes after the increment, so the count is up to date when the main thread wakes.
            ReleaseSemaphore(done, 1, nullptr);
        });
    for (int i = 1; i <= 3; ++i) {
        SetEvent(event);
        ASSERT_EQ(WaitForSingleObject(done, generous), WAIT_OBJECT_0);
        EXPECT_EQ(released.load(), i);
    }
    for (auto& waiter : waiters)
        waiter.join();
}

// A pulse lets go all threads waiting on a manual-reset event but only one on an auto-reset event,
// so the second round needs at least three pulses that find a waiter. Pulses that find nobody must
// leave no signal behind, which the poll after the joins checks.
TEST(SyncTest, PulseReleasesTheWaitersAndLeavesTheEventReset) {
    for (BOOL manual : {TRUE, FALSE}) {
        Owned event(CreateEvent(nullptr, manual, FALSE, nullptr));
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (WaitForSingleObject(event, generous) == WAIT_OBJECT_0)
                    ++released;
            });
        // A pulse only reaches threads already waiting, so pulse until all three were.
        while (released.load() < 3)
            PulseEvent(event);
        for (auto& waiter : waiters)
            waiter.join();
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
    // With no waiter at all the pulse still succeeds, and is not remembered for a later wait.
    Owned unwatched(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(PulseEvent(unwatched));
    EXPECT_EQ(WaitForSingleObject(unwatched, 0), WAIT_TIMEOUT);
}

TEST(SyncTest, WaitAnyAnswersTheFirstSignalledIndex) {
    Owned a(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Owned b(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    Owned c(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    HANDLE handles[] = {a, b, c};
    // b and c are both signalled, and the lower index, 1, is answered. Being manual-reset, they
    // stay signalled, so once a is set as well index 0 wins.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0);
}

// The semaphore and the mutex are free from the start, so the unset gate alone holds the wait
// back. That makes it possible to see whether a wait that times out has kept part of what it asked
// for.
TEST(SyncTest, WaitAllTakesNothingUntilItCanTakeEverything) {
    Owned semaphore(CreateSemaphore(nullptr, 1, 1, nullptr));
    Owned mutex(CreateMutex(nullptr, FALSE, nullptr));
    Owned gate(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    HANDLE handles[] = {semaphore, mutex, gate};

    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 10), WAIT_TIMEOUT);
    // Neither the semaphore's count nor the mutex was taken by the failed wait.
    std::thread other([&] {
        // Asked from another thread because this one would get the mutex again even if the failed
        // wait had taken it.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
    });
    other.join();
    LONG previous = -1;
    // The semaphore holds 1 of at most 1, so a release is refused only if its count is untouched.
    // Had the failed wait taken the unit, this release would succeed.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));

    // The waiter has to release the mutex itself, as ownership belongs to the thread that waited.
    std::thread waiter([&] {
        EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, generous), WAIT_OBJECT_0);
        // All three are held now: the mutex is ours, the count and the auto event used up.
        EXPECT_TRUE(ReleaseMutex(mutex));
    });
    // It does not matter whether the waiter is already waiting: the auto-reset gate stays
    // signalled until a wait takes it.
    SetEvent(gate);
    waiter.join();
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(gate, 0), WAIT_TIMEOUT);

    // Waiting for all refuses a handle that is listed twice, whereas waiting for any accepts
    // repeats, as the test of bad handles shows.
    HANDLE twice[] = {gate, gate};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Creating the mutex as owned counts as one acquisition and the wait adds a second, so two
// releases succeed and the third finds no owner.
TEST(SyncTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
    Owned mutex(CreateMutex(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    std::thread stranger([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 10), WAIT_TIMEOUT);
        // Cleared on this thread, since the last error is kept per thread, so that the code read
        // below must come from ReleaseMutex.
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    });
    stranger.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(SyncTest, MutexOfAnEndedThreadIsAbandonedOnce) {
    Owned mutex(CreateMutex(nullptr, FALSE, nullptr));
    std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
    owner.join();
    // The abandoned answer still hands over ownership, so a release is due. The next wait then
    // gives the ordinary answer.
    EXPECT_EQ(WaitForSingleObject(mutex, generous), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));

    // Abandonment also wakes a thread that is already waiting, with the index of the mutex.
    Owned never(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // Tells the main thread that the mutex is held. Without it the main thread could take the free
    // mutex first and get the ordinary answer.
    Owned taken(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Owned quit(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::thread holder([&] {
        WaitForSingleObject(mutex, 0);
        SetEvent(taken);
        WaitForSingleObject(quit, generous); // then ends, still holding the mutex
    });
    ASSERT_EQ(WaitForSingleObject(taken, generous), WAIT_OBJECT_0);
    // Set from a further thread because this one is about to block. Whether the holder ends before
    // or during the wait, the answer is the same.
    std::thread releaser([&] { SetEvent(quit); });
    HANDLE handles[] = {never, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, generous), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    releaser.join();
    holder.join();
}

// Starts at 2 of 3. Two waits bring it to 0, so releasing 3 fits exactly and reports 0 as the
// previous count; one more would make 4 and is refused. A release of zero, a start above the
// maximum and a maximum of zero are refused too.
TEST(SyncTest, SemaphoreCountsAndRefusesToPassItsMaximum) {
    Owned semaphore(CreateSemaphore(nullptr, 2, 3, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(CreateSemaphore(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphore(nullptr, 0, 0, nullptr), nullptr);
}

TEST(SyncTest, BadHandlesAndCountsFailTheWait) {
    HANDLE event = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    SetLastError(0);
    // The closed handle is tried before another object is created, as a new object could be given
    // the same handle value.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    Owned live(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    // The same signalled handle fills the list, so only the length can be at fault: one entry over
    // the limit fails, while exactly the limit answers index 0.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, live.handle);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);

    // A mutex handle is not an event, an event not a mutex.
    Owned mutex(CreateMutex(nullptr, FALSE, nullptr));
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_FALSE(ReleaseMutex(live));
}

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // Counts as a second entry by the same thread, so the section becomes free only after two
    // leaves.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Tries the section from a fresh thread and leaves at once if it got in, so that asking does
    // not change the state. The join makes got final before it is returned.
    auto otherGetsIt = [&] {
        BOOL got = FALSE;
        std::thread other([&] {
            got = TryEnterCriticalSection(&section);
            if (got)
                LeaveCriticalSection(&section);
        });
        other.join();
        return got;
    };
    EXPECT_FALSE(otherGetsIt());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(otherGetsIt());
    LeaveCriticalSection(&section);
    EXPECT_TRUE(otherGetsIt());
    DeleteCriticalSection(&section);

    // Calls on a null or deleted section do nothing instead of crashing.
    EnterCriticalSection(nullptr);
    LeaveCriticalSection(&section);
    EXPECT_FALSE(TryEnterCriticalSection(&section));
}

TEST(SyncTest, InterlockedOperationsAnswerAsTheHandheld) {
    // Increment and decrement answer the new value; the exchange, add and compare forms answer the
    // old one, so the 3 added to 9 shows only in value, as 12.
    LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12); // no match: unchanged
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
    EXPECT_EQ(value, 1);

    LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                InterlockedIncrement(&counter);
        });
    for (auto& thread : threads)
        thread.join();
    // Four threads of 10000 increments each; if two could read the same old value, the sum would
    // fall short.
    EXPECT_EQ(counter, 40000);
}

TEST(SyncTest, FrameworkLocksHoldForTheirScope) {
    CMutex mutex;
    {
        // Locks on construction and unlocks at the closing brace, so the other thread has to try,
        // and be joined, inside the block.
        CSingleLock lock(&mutex, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        std::thread other([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
        other.join();
    }
    // This thread could take the recursive mutex even if the lock had not let go, so another one
    // has to ask.
    std::thread after([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        ReleaseMutex(mutex);
    });
    after.join();

    CEvent first(FALSE, TRUE);
    CEvent second(FALSE, TRUE);
    CSyncObject* objects[] = {&first, &second};
    CMultiLock multi(objects, 2);
    // A zero time-out and FALSE poll for any one of the two events. After second is set, only its
    // index is marked as locked.
    EXPECT_EQ(multi.Lock(0, FALSE), WAIT_TIMEOUT);
    second.SetEvent();
    EXPECT_EQ(multi.Lock(0, FALSE), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(multi.IsLocked(1));
    EXPECT_FALSE(multi.IsLocked(0));

    CCriticalSection section;
    CSingleLock sectionLock(&section, TRUE);
    EXPECT_TRUE(sectionLock.IsLocked());
    EXPECT_TRUE(sectionLock.Unlock());
    EXPECT_FALSE(sectionLock.IsLocked());

    CSemaphore semaphore(1, 2);
    CSingleLock semaphoreLock(&semaphore);
    EXPECT_TRUE(semaphoreLock.Lock(0));
    // The single unit is held by semaphoreLock, so the temporary lock gets nothing and has nothing
    // to give back.
    EXPECT_FALSE(CSingleLock(&semaphore).Lock(0));
}

} // namespace

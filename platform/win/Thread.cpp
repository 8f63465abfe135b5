#include "platform/win/Thread.h"

#include "platform/base/Error.h"
#include "platform/base/Handle.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {
namespace {

constexpr DWORD failedCount = 0xFFFFFFFFu;
const HANDLE currentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// nice value per level: above normal cannot be had without privileges, so those run normal.
constexpr int niceForLevel[8] = {0, 0, 0, 0, 2, 5, 10, 19};

// A thread's end is a manual-reset event set once, so waiting on the handle is waiting on it.
class ThreadObject final : public EventObject {
public:
    ThreadObject() : EventObject(true, false) {}

    // Holds the thread at its start (and a self-suspended thread) while the count is above 0.
    void WaitWhileSuspended() {
        std::unique_lock guard(lock);
        resumed.wait(guard, [&] { return suspendCount == 0; });
    }
    DWORD Suspend() {
        std::scoped_lock guard(lock);
        return suspendCount++;
    }
    DWORD Resume() {
        std::scoped_lock guard(lock);
        const DWORD previous = suspendCount;
        if (suspendCount > 0 && --suspendCount == 0)
            resumed.notify_all();
        return previous;
    }

    void SetPriority(int cePriority) {
        priority = cePriority;
        const int level = cePriority - CE_THREAD_PRIORITY_BASE;
        const int nice = level < 0 ? 0 : niceForLevel[level];
        if (const DWORD tid = id.load())
            setpriority(PRIO_PROCESS, tid, nice); // going back up may be refused; not an error
    }

    std::atomic<DWORD> id{0};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<int> priority{CE_THREAD_PRIORITY_BASE + THREAD_PRIORITY_NORMAL};

private:
    std::mutex lock; // guards suspendCount
    std::condition_variable resumed;
    DWORD suspendCount = 0;
};

struct StartBlock {
    std::shared_ptr<ThreadObject> thread;
    std::function<DWORD()> body;
};

thread_local std::shared_ptr<ThreadObject> currentThreadObject;

// The end is marked from a thread-specific value's destructor, not when the body returns:
// libraries (Qt's per-thread data among them) clean up in those destructors, and a waiter
// that goes on to end the process must not race them. The value re-arms itself until the
// last round, so it runs after every destructor that does not. ExitThread gets there too.
struct EndMark {
    std::shared_ptr<ThreadObject> thread;
    int calls = 0;
};

void MarkEndAfterCleanUp(void* value);

pthread_key_t EndMarkKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        if (pthread_key_create(&made, &MarkEndAfterCleanUp) != 0)
            abort(); // only at start-up, when keys cannot have run out
        return made;
    }();
    return key;
}

void MarkEndAfterCleanUp(void* value) {
    auto* mark = static_cast<EndMark*>(value);
    if (++mark->calls < PTHREAD_DESTRUCTOR_ITERATIONS &&
        pthread_setspecific(EndMarkKey(), mark) == 0)
        return;
    mark->thread->Set();
    delete mark;
}

// Threads not started here (the main thread, library threads) get their object on demand.
class ForeignThreadEnd {
public:
    ~ForeignThreadEnd() {
        if (thread) {
            thread->exitCode = 0;
            thread->Set();
        }
    }
    std::shared_ptr<ThreadObject> thread;
};

std::shared_ptr<ThreadObject> CurrentThreadObject() {
    if (!currentThreadObject) {
        thread_local ForeignThreadEnd end;
        currentThreadObject = std::make_shared<ThreadObject>();
        currentThreadObject->id = CurrentThreadId();
        end.thread = currentThreadObject;
    }
    return currentThreadObject;
}

std::shared_ptr<ThreadObject> ThreadOf(HANDLE handle) {
    if (handle == currentThreadPseudoHandle)
        return CurrentThreadObject();
    auto thread = LookupHandleAs<ThreadObject>(handle);
    if (!thread)
        SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

void* RunThread(void* argument) {
    std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(argument));
    auto thread = start->thread;
    currentThreadObject = thread;
    thread->id = CurrentThreadId();
    thread->SetPriority(thread->priority);
    auto mark = std::make_unique<EndMark>();
    mark->thread = thread;
    if (pthread_setspecific(EndMarkKey(), mark.get()) == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // It lives past the point where the leak checker stops looking at this thread.
        __lsan_ignore_object(mark.get());
#endif
        mark.release();
    }
    // Without the mark (no memory for it) the end is marked when the body is left.
    struct EndWithoutMark {
        ThreadObject* thread;
        ~EndWithoutMark() {
            if (thread)
                thread->Set();
        }
    } endWithoutMark{mark ? thread.get() : nullptr};
    thread->WaitWhileSuspended();
    const DWORD code = start->body();
    thread->exitCode = code;
    return nullptr;
}

} // namespace

StartedThread StartThread(std::function<DWORD()> body, bool suspended, int priority) {
    auto thread = std::make_shared<ThreadObject>();
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL && priority <= THREAD_PRIORITY_IDLE)
        thread->priority = CE_THREAD_PRIORITY_BASE + priority;
    if (suspended)
        thread->Suspend();
    // Held until the thread has published its id, so the caller can be told it.
    thread->Suspend();

    auto start = std::make_unique<StartBlock>(StartBlock{thread, std::move(body)});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t native;
    const int result = pthread_create(&native, &attributes, &RunThread, start.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    start.release(); // the thread owns it now
    while (thread->id.load() == 0)
        sched_yield(); // the id is the first thing the new thread writes
    thread->Resume();
    StartedThread started;
    started.id = thread->id;
    started.handle = RegisterHandle(thread);
    return started;
}

} // namespace platform

using namespace platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto started = StartThread([startAddress, parameter] { return startAddress(parameter); },
                               (creationFlags & CREATE_SUSPENDED) != 0);
    if (started.handle && threadId)
        *threadId = started.id;
    return started.handle;
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = ThreadOf(handle);
    return thread ? thread->Resume() : failedCount;
}

DWORD SuspendThread(HANDLE handle) {
    auto thread = ThreadOf(handle);
    if (!thread)
        return failedCount;
    const DWORD previous = thread->Suspend();
    if (thread->id == CurrentThreadId())
        thread->WaitWhileSuspended();
    return previous;
}

BOOL CeSetThreadPriority(HANDLE handle, int priority) {
    auto thread = ThreadOf(handle);
    if (!thread)
        return FALSE;
    if (priority < 0 || priority > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread->SetPriority(priority);
    return TRUE;
}

int CeGetThreadPriority(HANDLE handle) {
    auto thread = ThreadOf(handle);
    return thread ? thread->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CeSetThreadPriority(handle, CE_THREAD_PRIORITY_BASE + priority);
}

int GetThreadPriority(HANDLE handle) {
    auto thread = ThreadOf(handle);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    const int level = thread->priority - CE_THREAD_PRIORITY_BASE;
    // A priority set on the 0..255 scale outside the eight levels reads as the nearest one.
    return level < THREAD_PRIORITY_TIME_CRITICAL ? THREAD_PRIORITY_TIME_CRITICAL : level;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = ThreadOf(handle);
    if (!thread)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = thread->IsSet() ? thread->exitCode.load() : STILL_ACTIVE;
    return TRUE;
}

void ExitThread(DWORD exitCode) {
    CurrentThreadObject()->exitCode = exitCode;
    pthread_exit(nullptr); // unwinds the stack, so destructors and the end marker run
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    auto thread = ThreadOf(handle);
    if (!thread)
        return FALSE;
    if (thread->id == CurrentThreadId())
        ExitThread(exitCode);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

DWORD GetCurrentThreadId() {
    return CurrentThreadId();
}

HANDLE GetCurrentThread() {
    return currentThreadPseudoHandle;
}

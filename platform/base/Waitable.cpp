/*
 * Puts threads to sleep until events or other waitable objects are signaled, and takes those
 * objects for the caller. A wait resolves handles to objects, locks the domains that guard them
 * and tries to take what was asked for; failing that, it registers with each object and sleeps on
 * one futex word. Setting an event changes its state under the domain lock, increments the words
 * of registered waiters and issues the wakes after unlocking. Woken threads are handed no result:
 * they lock again and look for themselves, so a stray wake costs only another look.
 */
#include "platform/base/Waitable.h"

#include "platform/base/Error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// What the process domain owes; apart from any shared table's list.
thread_local OwedWakes processDomainWakes;

void FutexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr,
            nullptr, 0);
}

class ProcessDomain final : public WaitDomain {
public:
    void Lock() override { lock.lock(); }
    // Wakes are paid after the mutex is released, so that woken threads do not run straight into a
    // lock still held. The list is thread-local, so it holds just what this thread bumped.
    void Unlock() override {
        lock.unlock();
        processDomainWakes.Pay();
    }

private:
    std::mutex lock;
};

using Clock = std::chrono::steady_clock;

// Sleeps until *word differs from expected, the deadline passes or a wake arrives. The
// futex is used without FUTEX_PRIVATE_FLAG because the word may live in memory shared with
// other programs, and waker and waiter must agree on the flag.
void WaitOnWord(std::atomic<std::uint32_t>* word, std::uint32_t expected,
                std::optional<Clock::time_point> until) {
    timespec absolute{};
    timespec* timeout = nullptr;
    if (until) {
        // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, the clock of steady_clock.
        const auto sinceEpoch = until->time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        // Splits the time into whole seconds and the remainder: 5.25 s becomes tv_sec 5 and
        // tv_nsec 250000000.
        absolute.tv_sec = seconds.count();
        absolute.tv_nsec =
            std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count();
        timeout = &absolute;
    }
    // The result is ignored on purpose: a changed word, a signal, a timeout and a real wake all
    // lead the caller to look again. A null timeout sleeps without limit.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET, expected, timeout,
            nullptr, FUTEX_BITSET_MATCH_ANY);
}

// The domains of a wait in locking order: the process domain first, shared ones after.
class DomainLocks {
public:
    explicit DomainLocks(std::vector<WaitDomain*> list) : domains(std::move(list)) {}
    void Lock() {
        for (auto* domain : domains)
            domain->Lock();
    }
    // Releases in the reverse of the locking order.
    void Unlock() {
        for (auto it = domains.rbegin(); it != domains.rend(); ++it)
            (*it)->Unlock();
    }

private:
    std::vector<WaitDomain*> domains;
};

DWORD Fail(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

// With all domains locked: takes what the wait asks for, or answers nothing.
std::optional<DWORD> TryTake(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                             const Waiter& me) {
    // The lowest signaled index wins and only that object is acquired; if objects 1 and 2 are both
    // signaled, the answer is WAIT_OBJECT_0 + 1 and object 2 stays untouched.
    if (!waitAll) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->IsSignaled(me)) {
                const bool abandoned = objects[i]->Acquire(me);
                return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
            }
        }
        return std::nullopt;
    }
    // Nothing is acquired until every object has proved signaled, so a failed wait-all leaves no
    // object half taken.
    for (const auto& object : objects)
        if (!object->IsSignaled(me))
            return std::nullopt;
    std::optional<std::size_t> firstAbandoned;
    // Acquire stands first in the condition so that it still runs for the objects after the first
    // abandoned one.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->Acquire(me) && !firstAbandoned)
            firstAbandoned = i;
    if (firstAbandoned)
        return static_cast<DWORD>(WAIT_ABANDONED_0 + *firstAbandoned);
    return WAIT_OBJECT_0;
}

} // namespace

namespace {
// The thread's id, asked of the kernel once: every post, send and wait needs it. A forked child
// forgets it, because its one thread has a new id.
thread_local DWORD cachedThreadId = 0;

void ForgetThreadIdInChild() {
    cachedThreadId = 0;
}

// Exists for its initializer, which registers the fork handler during static initialization.
[[maybe_unused]] const bool forgetRegistered =
    pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild) == 0;
} // namespace

DWORD CurrentThreadId() {
    if (cachedThreadId == 0)
        cachedThreadId = static_cast<DWORD>(syscall(SYS_gettid));
    return cachedThreadId;
}

// The increment comes before the wake: a waiter that has read the old value but is not yet asleep
// then finds the word changed and does not sleep. When the list is full the wake goes out at once
// instead of being dropped.
void OwedWakes::Bump(std::atomic<std::uint32_t>* word) {
    word->fetch_add(1, std::memory_order_release);
    if (count < kRoom)
        words[count++] = word;
    else
        FutexWake(word);
}

void OwedWakes::Pay() {
    const int owed = count;
    count = 0;
    for (int i = 0; i < owed; ++i)
        FutexWake(words[i]);
}

WaitDomain& ProcessWaitDomain() {
    static auto* domain = new ProcessDomain; // never destroyed: threads may wait during exit
    return *domain;
}

void LocalWaitable::AddWaiter(const Waiter& waiter) {
    waiters.push_back(Entry{waiter, false});
}

// Erases one entry per call, which matches a wait-any that lists the same object twice and so
// registered twice.
void LocalWaitable::RemoveWaiter(const Waiter& waiter) {
    auto found = std::find_if(waiters.begin(), waiters.end(),
                              [&](const Entry& entry) { return entry.waiter.word == waiter.word; });
    if (found != waiters.end())
        waiters.erase(found);
}

void LocalWaitable::WakeWaiters() {
    for (const auto& entry : waiters)
        processDomainWakes.Bump(entry.waiter.word);
}

EventObject::EventObject(bool manualReset, bool initialState)
    : manual(manualReset), state(initialState) {}

void EventObject::Set() {
    auto& domain = ProcessWaitDomain();
    domain.Lock();
    state = true;
    WakeWaiters();
    domain.Unlock();
}

void EventObject::Reset() {
    auto& domain = ProcessWaitDomain();
    domain.Lock();
    state = false;
    domain.Unlock();
}

// Releases only threads already registered: all of them for a manual event, the earliest for an
// automatic one. The mark on the entry carries the release, because the state is already false
// when the woken threads look; unmarked ones go back to sleep.
void EventObject::Pulse() {
    auto& domain = ProcessWaitDomain();
    domain.Lock();
    for (auto& entry : waiters) {
        entry.pulsed = true;
        if (!manual)
            break;
    }
    state = false;
    WakeWaiters();
    domain.Unlock();
}

// Takes the domain lock itself, so it must not be called with that lock held, unlike IsSignaled,
// which WaitForObjects calls under it. The answer may be stale on return.
bool EventObject::IsSet() const {
    auto& domain = ProcessWaitDomain();
    domain.Lock();
    const bool set = state;
    domain.Unlock();
    return set;
}

bool EventObject::IsSignaled(const Waiter& waiter) const {
    if (state)
        return true;
    return std::any_of(waiters.begin(), waiters.end(), [&](const Entry& entry) {
        return entry.pulsed && entry.waiter.word == waiter.word;
    });
}

// A pulse mark is used up before the state, so an event set after the pulse stays set for another
// waiter. The result is false because an event is never abandoned.
bool EventObject::Acquire(const Waiter& waiter) {
    for (auto& entry : waiters) {
        if (entry.pulsed && entry.waiter.word == waiter.word) {
            entry.pulsed = false;
            return false;
        }
    }
    if (!manual)
        state = false;
    return false;
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                     DWORD milliseconds) {
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS)
        return Fail(ERROR_INVALID_PARAMETER);
    for (const auto& object : objects)
        if (!object)
            return Fail(ERROR_INVALID_HANDLE);
    if (waitAll) {
        // The same object twice cannot be taken twice at once.
        for (std::size_t i = 0; i < objects.size(); ++i)
            for (std::size_t j = i + 1; j < objects.size(); ++j)
                if (objects[i] == objects[j])
                    return Fail(ERROR_INVALID_PARAMETER);
    }

    WaitDomain* process = &ProcessWaitDomain();
    bool usesProcess = false;
    WaitDomain* shared = nullptr;
    for (const auto& object : objects) {
        WaitDomain* domain = &object->Domain();
        if (domain == process)
            usesProcess = true;
        else if (!shared)
            shared = domain;
        else if (shared != domain)
            return Fail(ERROR_INVALID_PARAMETER); // objects of two device roots
    }

    // A thread can sleep on only one word. If any object is shared, the shared domain's word
    // serves for the whole wait, and process-local objects bump that one as well.
    thread_local std::atomic<std::uint32_t> localWord{0};
    Waiter me;
    me.threadId = CurrentThreadId();
    me.word = &localWord;
    if (shared) {
        me.word = shared->ThreadWord(&me.sharedSlot);
        if (!me.word)
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }

    std::vector<WaitDomain*> order;
    if (usesProcess)
        order.push_back(process);
    if (shared)
        order.push_back(shared);
    DomainLocks locks(std::move(order));

    // Fixed once, before locking, so neither lock contention nor repeated wakes lengthen the wait.
    std::optional<Clock::time_point> deadline;
    if (milliseconds != INFINITE)
        deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

    locks.Lock();
    bool registered = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // Looking comes before the deadline check, so a timeout of 0 still takes an object that is
        // ready, and otherwise returns without registering.
        if (auto taken = TryTake(objects, waitAll, me)) {
            result = *taken;
            break;
        }
        const auto now = Clock::now();
        if (deadline && now >= *deadline)
            break;
        if (!registered) {
            for (const auto& object : objects)
                object->AddWaiter(me);
            registered = true;
        }
        // Read after registering and while still locked. An event set between the unlock and the
        // sleep changes the word, so the futex call returns at once and the wake is not lost.
        const std::uint32_t seen = me.word->load(std::memory_order_acquire);
        // Asked after each look: whether an object needs a timed look again depends on what
        // the look found (who owns a mutex).
        DWORD recheck = 0;
        // Finds the shortest nonzero interval, 0 meaning no timed look: intervals 0, 200 and 50
        // with 500 ms left give a sleep of at most 50 ms.
        for (const auto& object : objects)
            if (const DWORD interval = object->RecheckInterval();
                interval && (!recheck || interval < recheck))
                recheck = interval;
        auto until = deadline;
        if (recheck) {
            const auto next = now + std::chrono::milliseconds(recheck);
            if (!until || next < *until)
                until = next;
        }
        locks.Unlock();
        WaitOnWord(me.word, seen, until);
        locks.Lock();
    }
    if (registered)
        for (const auto& object : objects)
            object->RemoveWaiter(me);
    locks.Unlock();
    return result;
}

} // namespace platform

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holding shared pointers keeps the objects alive for the whole wait. One bad handle fails the
    // call before anything is taken.
    std::vector<std::shared_ptr<platform::Waitable>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = platform::LookupHandleAs<platform::Waitable>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return platform::WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

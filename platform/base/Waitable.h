#pragma once

// Objects a thread can wait on (events, mutexes, semaphores, threads, processes, named
// objects of other programs) and the wait itself.
//
// Every waitable object belongs to a wait domain: one lock that guards the state of all its
// objects. In-process objects share the process's domain; named objects share one domain per
// device root, kept in POSIX shared memory. A waiting thread registers one futex word with
// every object it waits on; whoever changes an object's state (under the domain lock) bumps
// the words of its waiters and wakes them, so nobody polls. A wait over several domains
// holds all their locks while it tests and takes the objects, which is what makes a wait for
// all of them atomic.

#include "platform/base/Handle.h"
#include "platform/base/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259u

namespace platform {

// The calling thread's id (the Linux thread id, which fits the handheld's 32 bits).
DWORD CurrentThreadId();

// Who waits: handed to the objects of a wait so that they can wake the waiter and tell
// waiters apart (mutex ownership, a pulse meant for one waiter).
struct Waiter {
    DWORD threadId = 0;
    std::atomic<std::uint32_t>* word = nullptr; // bumped and futex-woken on every change
    int sharedSlot = -1;                        // the thread's waiter slot in a shared domain
};

// The futex wakes a thread owes for the words it bumped under a lock, made once the lock is let
// go: a waiter woken while its waker still held it ran straight into the lock and slept a second
// time. Each lock keeps a list of its own (one may still be held when another is let go), as a
// thread_local: trivially destructible, so that a wake during the thread's own exit finds it
// intact. Past its room a word is woken at once. Usable on process-shared memory.
class OwedWakes {
public:
    // Under the lock, where every waiter reads its word before it sleeps.
    void Bump(std::atomic<std::uint32_t>* word);
    // After the unlock. A word may belong to a waiter gone since: a wake then finds nobody, or
    // makes a waiter look again, which every wait allows for.
    void Pay();

private:
    static constexpr int kRoom = 16;
    std::atomic<std::uint32_t>* words[kRoom];
    int count = 0;
};

// A lock over the state of a set of waitable objects.
class WaitDomain {
public:
    virtual ~WaitDomain() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Shared domains give each waiting thread a word inside the shared memory so that other
    // programs can wake it; the process domain answers null and a thread-local word is used.
    virtual std::atomic<std::uint32_t>* ThreadWord(int* slot) {
        *slot = -1;
        return nullptr;
    }
};

// The domain of all in-process objects. Lock order: this domain before any shared domain.
WaitDomain& ProcessWaitDomain();

class Waitable : public KernelObject {
public:
    virtual WaitDomain& Domain() const { return ProcessWaitDomain(); }

    // The four below are called with Domain() locked.
    virtual bool IsSignaled(const Waiter& waiter) const = 0;
    // Takes the object for the waiter (consumes an auto-reset signal, a semaphore count, the
    // ownership of a mutex); true when the waiter got an abandoned mutex.
    virtual bool Acquire(const Waiter& waiter) = 0;
    virtual void AddWaiter(const Waiter& waiter) = 0;
    virtual void RemoveWaiter(const Waiter& waiter) = 0;

    // Some changes cannot wake anybody (a program that died holding a named mutex); objects
    // that may change that way ask waiters to look again after this many ms (0: never).
    virtual DWORD RecheckInterval() const { return 0; }
};

// An in-process waitable with a plain waiter list; subclasses call WakeWaiters (domain
// locked) after each change of their state.
class LocalWaitable : public Waitable {
public:
    void AddWaiter(const Waiter& waiter) override;
    void RemoveWaiter(const Waiter& waiter) override;

protected:
    struct Entry {
        Waiter waiter;
        bool pulsed = false; // a PulseEvent released this waiter
    };
    void WakeWaiters();
    std::vector<Entry> waiters; // guarded by the process domain
};

// An event in this process: manual reset (stays set until reset; releases every waiter) or
// auto reset (releases one waiter and resets). Also what thread and process handles use for
// their end: a manual-reset event set once.
class EventObject : public LocalWaitable {
public:
    EventObject(bool manualReset, bool initialState);

    void Set();
    void Reset();
    // Releases the threads waiting right now (all, or one for auto reset) and leaves the
    // event reset.
    void Pulse();
    bool IsSet() const;

    bool IsSignaled(const Waiter& waiter) const override;
    bool Acquire(const Waiter& waiter) override;

private:
    const bool manual;
    bool state; // guarded by the process domain
};

// The wait over any mix of waitable objects. Answers WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objects, bool waitAll,
                     DWORD milliseconds);

} // namespace platform

// Handles that are not waitable (or are closed) fail with ERROR_INVALID_HANDLE; more than
// MAXIMUM_WAIT_OBJECTS or none with ERROR_INVALID_PARAMETER.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

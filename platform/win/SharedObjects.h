#pragma once

// Named events, mutexes, semaphores and memory blocks shared by the programs of one device
// root. Their state lives in one table per device root, a file of the root's ".run" folder
// mapped by every program of the root (so two roots never meet, and removing a root frees
// it); a memory block's bytes live in a file of their own beside it. Each program's references
// are counted per program, so that the references of a program that died are dropped the next
// time any program of the root touches the table: a crashed program leaves no name behind.

#include "platform/base/Types.h"
#include "platform/base/Waitable.h"

#include <cstdint>
#include <memory>

namespace platform {

// Lets go of something a thread owns when the thread ends (a mutex it never released).
class AbandonHook {
public:
    virtual ~AbandonHook() = default;
    virtual void Abandon(DWORD threadId) = 0;
};

// Abandons the owned object when the calling thread ends; ForgetHeld when it is released.
void HoldUntilThreadEnds(std::shared_ptr<AbandonHook> hook);
void ForgetHeld(const AbandonHook* hook);

enum class NamedKind : std::uint32_t { Free = 0, Event = 1, Mutex = 2, Semaphore = 3, Memory = 4 };

class SharedTable; // one per device root, see SharedObjects.cpp

// A reference of this program to one object of the table; the object lives while any
// program holds one.
class SharedObject : public Waitable {
public:
    SharedObject(std::shared_ptr<SharedTable> table, std::uint32_t index, std::uint32_t generation);
    ~SharedObject() override;

    WaitDomain& Domain() const override;
    void AddWaiter(const Waiter& waiter) override;
    void RemoveWaiter(const Waiter& waiter) override;
    // Not waitable unless a subclass says so.
    bool IsSignaled(const Waiter&) const override { return false; }
    bool Acquire(const Waiter&) override { return false; }

protected:
    std::shared_ptr<SharedTable> table;
    const std::uint32_t index;
    const std::uint32_t generation;
};

class SharedEvent final : public SharedObject {
public:
    using SharedObject::SharedObject;
    bool IsSignaled(const Waiter& waiter) const override;
    bool Acquire(const Waiter& waiter) override;
    bool Set();
    bool Reset();
    bool Pulse();
};

class SharedMutex final : public SharedObject {
public:
    using SharedObject::SharedObject;
    bool IsSignaled(const Waiter& waiter) const override;
    bool Acquire(const Waiter& waiter) override;
    // A program that dies while holding the mutex wakes nobody by itself: its end is watched
    // (SharedTable::WatchEnd), or else waiters look again on a timer.
    DWORD RecheckInterval() const override;
    bool Release();

private:
    // Whether the owner's end wakes the waiters, as IsSignaled last found; guarded by the
    // table's lock.
    mutable bool endWatched = false;
};

class SharedSemaphore final : public SharedObject {
public:
    using SharedObject::SharedObject;
    bool IsSignaled(const Waiter& waiter) const override;
    bool Acquire(const Waiter& waiter) override;
    bool Release(LONG releaseCount, LPLONG previousCount);
};

// A named block of memory; MapViewOfFile maps its shared-memory object.
class SharedMemory final : public SharedObject {
public:
    SharedMemory(std::shared_ptr<SharedTable> table, std::uint32_t index, std::uint32_t generation,
                 int descriptor, std::uint64_t size);
    ~SharedMemory() override;
    int Descriptor() const { return descriptor; }
    std::uint64_t Size() const { return size; }

private:
    const int descriptor;
    const std::uint64_t size;
};

// Creates the named object of the current device root, or opens it when it exists (last
// error ERROR_ALREADY_EXISTS, else ERROR_SUCCESS). A name taken by another kind fails with
// ERROR_INVALID_HANDLE; a name longer than MAX_PATH with ERROR_FILENAME_EXCED_RANGE.
// `flag` is the manual-reset flag of an event; `count`/`maximum` the state of a new
// event (count 1 = set), semaphore, or the byte size of a new memory block.
HANDLE CreateNamedObject(NamedKind kind, LPCTSTR name, bool flag, std::int64_t count,
                         std::int64_t maximum);
// Opens an existing object; ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenNamedObject(NamedKind kind, LPCTSTR name);

} // namespace platform

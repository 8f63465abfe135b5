/*
 * Provides Win32-style synchronisation calls on top of process-local objects, objects shared by
 * name, and pthread mutexes. The create calls choose by name: an unnamed object is built here and
 * registered as a handle, while a named one comes from CreateNamedObject. Calls that change an
 * object then go through OnObject, which finds out which of the two kinds the handle holds. Local
 * mutex and semaphore state is guarded by the process wait domain, whose waits use IsSignaled and
 * Acquire. Critical sections have no handle and stand apart from this. The framework classes at
 * the end forward to these functions and remember what they have locked.
 */
#include "platform/win/Sync.h"

#include "platform/win/SharedObjects.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace platform {
namespace {

class MutexObject;

// Registered with the thread that owns a mutex, so the thread's end can abandon it. The reference
// back is weak because the mutex holds the hook through a shared pointer; a strong one would form
// a cycle and keep both alive.
class LocalMutexHook final : public AbandonHook {
public:
    explicit LocalMutexHook(std::weak_ptr<MutexObject> owner) : mutex(std::move(owner)) {}
    void Abandon(DWORD threadId) override;

private:
    std::weak_ptr<MutexObject> mutex;
};

class MutexObject final : public LocalWaitable, public std::enable_shared_from_this<MutexObject> {
public:
    // The owner sees its own mutex as signaled, so taking it again does not block.
    bool IsSignaled(const Waiter& waiter) const override {
        return owner == 0 || owner == waiter.threadId;
    }

    // Must follow a true IsSignaled under the same domain lock, since it does not check for
    // another owner. The result tells whether the previous owner ended without releasing. A thread
    // that takes the mutex twice has recursion 2 and must release it twice.
    bool Acquire(const Waiter& waiter) override {
        if (owner == waiter.threadId) {
            ++recursion;
            return false;
        }
        owner = waiter.threadId;
        recursion = 1;
        // A new hook serves each period of ownership. weak_from_this needs the mutex to be held by
        // a shared_ptr already, which CreateMutex ensures with make_shared.
        hook = std::make_shared<LocalMutexHook>(weak_from_this());
        HoldUntilThreadEnds(hook);
        // Reading and clearing the flag together means that only the first owner after an
        // abandonment is told of it.
        const bool wasAbandoned = abandoned;
        abandoned = false;
        return wasAbandoned;
    }

    bool Release() {
        auto& domain = ProcessWaitDomain();
        domain.Lock();
        if (owner != CurrentThreadId()) {
            domain.Unlock();
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        // Only the release that matches the first acquire frees the mutex: from recursion 2, one
        // call leaves 1 and the owner unchanged.
        if (--recursion == 0) {
            owner = 0;
            // The thread's registration is dropped before the pointer is reset, because the hook's
            // address identifies it.
            ForgetHeld(hook.get());
            hook.reset();
            WakeWaiters();
        }
        domain.Unlock();
        return true;
    }

    void Abandon(DWORD threadId) {
        auto& domain = ProcessWaitDomain();
        domain.Lock();
        // The owner is checked under the lock because the mutex may have been released, and even
        // taken by another thread, before this call got the lock. However deep the recursion was,
        // the mutex becomes free at once.
        if (owner == threadId) {
            owner = 0;
            recursion = 0;
            abandoned = true;
            hook.reset();
            WakeWaiters();
        }
        domain.Unlock();
    }

private:
    // All guarded by the process domain.
    DWORD owner = 0;
    DWORD recursion = 0;
    bool abandoned = false;
    std::shared_ptr<AbandonHook> hook; // registered with the owner thread while owned
};

void LocalMutexHook::Abandon(DWORD threadId) {
    // The temporary strong reference keeps the mutex alive during the call. If the mutex is
    // already gone, there is nothing to abandon.
    if (auto owner = mutex.lock())
        owner->Abandon(threadId);
}

// Keeps count between 0 and maximum: a successful wait takes one, and Release gives back several
// at once.
class SemaphoreObject final : public LocalWaitable {
public:
    SemaphoreObject(LONG initial, LONG maximum) : count(initial), maximum(maximum) {}

    bool IsSignaled(const Waiter&) const override { return count > 0; }
    // Relies on IsSignaled having seen a count above 0 under the same lock. It returns false
    // because a semaphore has no owner and so cannot be abandoned.
    bool Acquire(const Waiter&) override {
        --count;
        return false;
    }

    bool Release(LONG releaseCount, LPLONG previous) {
        auto& domain = ProcessWaitDomain();
        domain.Lock();
        // Comparing with the room left avoids the overflow that adding first could cause. With
        // maximum 5 and count 3, releasing 2 is accepted and releasing 3 is refused, leaving the
        // count as it was.
        if (releaseCount <= 0 || releaseCount > maximum - count) {
            domain.Unlock();
            SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return false;
        }
        // Written only on success, and before the addition, so the caller gets the count from
        // before the release.
        if (previous)
            *previous = count;
        count += releaseCount;
        WakeWaiters();
        domain.Unlock();
        return true;
    }

private:
    LONG count; // guarded by the process domain
    const LONG maximum;
};

HANDLE FailSync(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// A null name and an empty one both mean an unnamed, process-local object.
bool HasName(LPCTSTR name) {
    return name && *name;
}

BOOL Result(bool ok) {
    return ok ? TRUE : FALSE;
}

} // namespace
} // namespace platform

using namespace platform;

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    if (!section)
        return;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The recursive type lets the owning thread enter again; each enter then needs its own leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section->initialized = true;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section || !section->initialized)
        return;
    pthread_mutex_destroy(&section->lock);
    // Clearing the flag makes a second delete do nothing.
    section->initialized = false;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    if (section && section->initialized)
        pthread_mutex_lock(&section->lock);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    if (!section || !section->initialized)
        return FALSE;
    // Also succeeds when the calling thread already owns the section, which adds one more leave to
    // be made.
    return Result(pthread_mutex_trylock(&section->lock) == 0);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    // A recursive pthread mutex refuses an unlock by a thread that does not own it, so a
    // stray leave cannot free the section under its owner.
    if (section && section->initialized)
        pthread_mutex_unlock(&section->lock);
}

// For a named event the initial state travels as a count of 1 or 0.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCTSTR name) {
    if (HasName(name))
        return CreateNamedObject(NamedKind::Event, name, manualReset != FALSE, initialState ? 1 : 0,
                                 0);
    // Clears any older error, so a caller testing for ERROR_ALREADY_EXISTS after a successful
    // create is not misled.
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(
        std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

HANDLE OpenEvent(DWORD, BOOL, LPCTSTR name) {
    if (!HasName(name))
        return FailSync(ERROR_INVALID_PARAMETER);
    return OpenNamedObject(NamedKind::Event, name);
}

namespace {

// Tries the local type first, then the shared one, and runs the matching callback. The looked-up
// pointer is held for the whole call, so the object outlives a handle closed meanwhile by another
// thread. An object of neither type, such as a semaphore given to ReleaseMutex, fails with
// ERROR_INVALID_HANDLE.
template <class Local, class Shared, class LocalCall, class SharedCall>
BOOL OnObject(HANDLE handle, LocalCall local, SharedCall shared) {
    auto object = LookupHandle(handle);
    if (!object)
        return FALSE;
    if (auto* found = dynamic_cast<Local*>(object.get()))
        return Result(local(*found));
    if (auto* found = dynamic_cast<Shared*>(object.get()))
        return Result(shared(*found));
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

} // namespace

BOOL SetEvent(HANDLE event) {
    return OnObject<EventObject, SharedEvent>(
        event,
        [](EventObject& local) {
            local.Set();
            // The local operation reports no result, so finding the object counts as success; a
            // shared event reports its own. ResetEvent and PulseEvent work alike.
            return true;
        },
        [](SharedEvent& shared) { return shared.Set(); });
}

BOOL ResetEvent(HANDLE event) {
    return OnObject<EventObject, SharedEvent>(
        event,
        [](EventObject& local) {
            local.Reset();
            return true;
        },
        [](SharedEvent& shared) { return shared.Reset(); });
}

BOOL PulseEvent(HANDLE event) {
    return OnObject<EventObject, SharedEvent>(
        event,
        [](EventObject& local) {
            local.Pulse();
            return true;
        },
        [](SharedEvent& shared) { return shared.Pulse(); });
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCTSTR name) {
    HANDLE handle = nullptr;
    if (HasName(name)) {
        handle = CreateNamedObject(NamedKind::Mutex, name, false, 0, 0);
    } else {
        // The test for an existing mutex below reads the last error, so it must be cleared on this
        // path too.
        SetLastError(ERROR_SUCCESS);
        handle = RegisterHandle(std::make_shared<MutexObject>());
    }
    if (handle && initialOwner) {
        // Only a new mutex starts owned; an existing one is left to its holder (the caller
        // takes it with a wait of its own choosing), so a second program asking for it learns
        // at once that it exists instead of waiting until the first one ends.
        const DWORD created = GetLastError();
        if (created != ERROR_ALREADY_EXISTS)
            WaitForSingleObject(handle, INFINITE);
        // The wait may have changed the last error, and callers use it to tell a new mutex from an
        // existing one.
        SetLastError(created);
    }
    return handle;
}

HANDLE OpenMutex(DWORD, BOOL, LPCTSTR name) {
    if (!HasName(name))
        return FailSync(ERROR_INVALID_PARAMETER);
    return OpenNamedObject(NamedKind::Mutex, name);
}

BOOL ReleaseMutex(HANDLE mutex) {
    return OnObject<MutexObject, SharedMutex>(
        mutex, [](MutexObject& local) { return local.Release(); },
        [](SharedMutex& shared) { return shared.Release(); });
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCTSTR name) {
    // Checked before the name, so both kinds obey the same limits. An initial count of 0 is
    // allowed and makes the first waiter wait for a release.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return FailSync(ERROR_INVALID_PARAMETER);
    if (HasName(name))
        return CreateNamedObject(NamedKind::Semaphore, name, false, initialCount, maximumCount);
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

HANDLE OpenSemaphore(DWORD, BOOL, LPCTSTR name) {
    if (!HasName(name))
        return FailSync(ERROR_INVALID_PARAMETER);
    return OpenNamedObject(NamedKind::Semaphore, name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    return OnObject<SemaphoreObject, SharedSemaphore>(
        semaphore,
        [&](SemaphoreObject& local) { return local.Release(releaseCount, previousCount); },
        [&](SharedSemaphore& shared) { return shared.Release(releaseCount, previousCount); });
}

// Returns the new value: from 5 it stores and returns 6. InterlockedExchangeAdd returns the old
// one instead: adding 3 to 5 stores 8 and returns 5.
LONG InterlockedIncrement(LONG volatile* addend) {
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value found into comparand; on a match comparand
    // already equals it. With 7 stored, comparand 5 returns 7 and changes nothing, while comparand
    // 7 also returns 7 but stores the new value. The false argument asks for the strong form,
    // since a spurious failure would look like a success to the caller.
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand; // the value found, whether or not it was replaced
}

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                        PVOID comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

// Framework classes.

CSyncObject::CSyncObject(LPCTSTR) {}

CSyncObject::~CSyncObject() {
    // A critical section leaves the handle null, so there is nothing to close for it.
    if (m_hObject)
        CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD timeout) {
    const DWORD result = WaitForSingleObject(m_hObject, timeout);
    // An abandoned mutex counts as locked because the wait has made the caller its owner, who must
    // release it.
    return Result(result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0);
}

// Only a semaphore has a count to give back, so CSemaphore overrides this.
BOOL CSyncObject::Unlock(LONG, LPLONG) {
    return TRUE;
}

CCriticalSection::CCriticalSection() : CSyncObject(nullptr) {
    InitializeCriticalSection(&m_sect);
}

CCriticalSection::~CCriticalSection() {
    DeleteCriticalSection(&m_sect);
}

BOOL CCriticalSection::Lock() {
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Lock(DWORD) {
    return Lock();
}

BOOL CCriticalSection::Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

CMutex::CMutex(BOOL initiallyOwn, LPCTSTR name, LPSECURITY_ATTRIBUTES attributes)
    : CSyncObject(name) {
    m_hObject = CreateMutex(attributes, initiallyOwn, name);
}

BOOL CMutex::Unlock() {
    return ReleaseMutex(m_hObject);
}

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCTSTR name, LPSECURITY_ATTRIBUTES attributes)
    : CSyncObject(name) {
    // Here initiallyOwn means that the event starts signaled. The two flags swap places on the way
    // to CreateEvent.
    m_hObject = CreateEvent(attributes, manualReset, initiallyOwn, name);
}

BOOL CEvent::SetEvent() {
    // The leading :: reaches the global function, which the member of the same name hides.
    return ::SetEvent(m_hObject);
}
BOOL CEvent::ResetEvent() {
    return ::ResetEvent(m_hObject);
}
BOOL CEvent::PulseEvent() {
    return ::PulseEvent(m_hObject);
}
// Waiting on an event gives no ownership, so there is nothing to return and its state is left
// alone.
BOOL CEvent::Unlock() {
    return TRUE;
}

CSemaphore::CSemaphore(LONG initialCount, LONG maxCount, LPCTSTR name,
                       LPSECURITY_ATTRIBUTES attributes)
    : CSyncObject(name) {
    m_hObject = CreateSemaphore(attributes, initialCount, maxCount, name);
}

BOOL CSemaphore::Unlock() {
    return Unlock(1, nullptr);
}

BOOL CSemaphore::Unlock(LONG count, LPLONG previousCount) {
    return ReleaseSemaphore(m_hObject, count, previousCount);
}

// The object is borrowed and must outlive this lock, whose destructor may still unlock it. An
// initial lock waits without limit.
CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_pObject(object) {
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    // A repeated Lock takes nothing more and returns TRUE, so a single Unlock is enough. Without
    // an object the answer stays FALSE.
    if (!m_pObject || m_bAcquired)
        return m_bAcquired;
    m_bAcquired = m_pObject->Lock(timeout);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
    if (m_pObject && m_bAcquired)
        m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}

BOOL CSingleLock::Unlock(LONG count, LPLONG previousCount) {
    if (m_pObject && m_bAcquired)
        m_bAcquired = !m_pObject->Unlock(count, previousCount);
    return !m_bAcquired;
}

// Cuts the count to the array size and copies the handles once, so the objects need their handles
// by now. A null entry keeps its place, so indexes match the caller's array.
CMultiLock::CMultiLock(CSyncObject* objects[], DWORD count, BOOL initialLock)
    : m_dwCount(objects ? std::min(count, maxObjects) : 0) {
    for (DWORD i = 0; i < m_dwCount; ++i) {
        m_ppObjectArray[i] = objects[i];
        m_pHandleArray[i] = objects[i] ? objects[i]->m_hObject : nullptr;
    }
    if (initialLock)
        Lock();
}

CMultiLock::~CMultiLock() {
    Unlock();
}

DWORD CMultiLock::Lock(DWORD timeout, BOOL waitForAll, DWORD) {
    if (m_dwCount == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const DWORD result = WaitForMultipleObjects(m_dwCount, m_pHandleArray, waitForAll, timeout);
    // The result carries an index: with three objects and a wait for any, WAIT_OBJECT_0 + 1 marks
    // only the second. A timeout or failure falls in neither range and leaves the marks alone.
    if (result < WAIT_OBJECT_0 + m_dwCount) {
        if (waitForAll)
            std::fill(m_bLockedArray, m_bLockedArray + m_dwCount, TRUE);
        else
            m_bLockedArray[result - WAIT_OBJECT_0] = TRUE;
    } else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + m_dwCount) {
        // After a wait for all, the index names just one abandoned mutex, yet every object was
        // taken, so all are marked for release.
        if (waitForAll)
            std::fill(m_bLockedArray, m_bLockedArray + m_dwCount, TRUE);
        else
            m_bLockedArray[result - WAIT_ABANDONED_0] = TRUE;
    }
    return result;
}

BOOL CMultiLock::Unlock() {
    for (DWORD i = 0; i < m_dwCount; ++i)
        if (m_bLockedArray[i] && m_ppObjectArray[i])
            m_bLockedArray[i] = !m_ppObjectArray[i]->Unlock();
    return TRUE;
}

BOOL CMultiLock::Unlock(LONG count, LPLONG previousCount) {
    BOOL ok = TRUE;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        if (m_bLockedArray[i] && m_ppObjectArray[i]) {
            const BOOL released = m_ppObjectArray[i]->Unlock(count, previousCount);
            m_bLockedArray[i] = !released;
            // One failure makes the result FALSE but does not stop the loop, so the remaining
            // objects are still released.
            ok = ok && released;
        }
    }
    return ok;
}

BOOL CMultiLock::IsLocked(DWORD index) const {
    // An index past the objects held reads as not locked.
    return index < m_dwCount ? m_bLockedArray[index] : FALSE;
}

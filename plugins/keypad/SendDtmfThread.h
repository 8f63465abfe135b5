#pragma once

// Sends the keys pressed during a call as DTMF tones, one queued text at a time, on a thread of
// its own so that a slow phone never holds up the keypad.

#include "framework/WorkerThread.h"

#include "platform/base/String.h"
#include "platform/win/Sync.h"

#include <deque>

class CGSMSession;

class CSendDtmfThread : public CWorkerThread {
public:
    CSendDtmfThread();
    // Stops the thread and waits for it: the queue, the lock and the event go with the object.
    ~CSendDtmfThread() override;

    // On the call's answer: starts the thread unless it runs, with session 0 when that is a GSM
    // session, else with none (then every queued key is dropped unsent).
    bool Start();
    // Sets the stop flag and wakes the thread; does not wait.
    void StopThread();
    // StopThread, then waits until the thread has ended.
    void StopAndWait();
    // Appends a key text and wakes the thread; kept while no thread runs.
    void Queue(const CString& key);
    // The session is about to be freed (a log-off, a profile change): stops the thread and
    // lets go of the session, waiting for a tone being sent through it. Nothing is sent again
    // before the next Start.
    void ForgetSession();
    bool HasSession();

    bool IsStopping() const { return IsAborted(); }
    int QueuedCount();

    unsigned int Work() override;

private:
    bool TakeFirst(CString& key);
    void EmptyQueue();

    // The event lives as long as the object: keys queued while no thread runs still set it.
    HANDLE m_hEvent = nullptr;
    CCriticalSection m_lock;     // guards m_queue; never held while a tone is sent
    std::deque<CString> m_queue; // guarded by m_lock
    // Held while a tone is sent through m_pSession, so ForgetSession cannot free it midway.
    CCriticalSection m_sessionLock;
    CGSMSession* m_pSession = nullptr; // guarded by m_sessionLock; never owned
};

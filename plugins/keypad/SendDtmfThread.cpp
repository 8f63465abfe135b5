/*
 * Hands key texts from the keypad to a worker thread through a queue and an auto-reset event.
 * Queue appends and sets the event; Work wakes, drains the queue and sends each text through the
 * session that Start looked up. One lock guards the queue and another guards the session, so
 * appending a key does not wait for a tone being sent. Stopping is a flag plus a wake, and Start
 * first waits out a thread that is already stopping.
 */
#include "plugins/keypad/SendDtmfThread.h"

#include "plugins/keypad/KeypadTrace.h"

#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"

#include "platform/win/Thread.h"

CSendDtmfThread::CSendDtmfThread() {
    // Auto-reset and initially unset: several keys may share one wake, which is why Work drains
    // the queue instead of taking one key per wake.
    m_hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CSendDtmfThread::~CSendDtmfThread() {
    StopAndWait();
    if (m_hEvent != nullptr)
        CloseHandle(m_hEvent);
}

bool CSendDtmfThread::Start() {
    if (IsRunning()) {
        if (!IsAborted())
            return false;
        // The last call's thread is still on its way out; a new call needs a running sender.
        Stop();
    }
    CGSMSession* gsm = nullptr;
    if (CSessionManager* manager = CSessionManager::GetManager()) {
        CSessionBase* session = manager->GetSession(0);
        if (session != nullptr && session->isnclassderivedfrom(L"CGSMSession"))
            gsm = static_cast<CGSMSession*>(session);
    }
    {
        CSingleLock guard(&m_sessionLock, TRUE);
        m_pSession = gsm;
    }
    if (gsm == nullptr)
        KeypadTrace().Output(TRACE_WARNING, L"CSendDtmfThread: no GSM session, no DTMF\n");
    // Keys pressed before the answer are not sent. Dropped here, before the thread runs, so a
    // key pressed just after the answer cannot be lost to a thread that starts late.
    EmptyQueue();
    if (m_hEvent != nullptr)
        ResetEvent(m_hEvent);
    return Begin(HWND{}, 0, THREAD_PRIORITY_NORMAL);
}

void CSendDtmfThread::StopThread() {
    if (!IsRunning())
        return;
    // The flag goes up before the wake. The other way round, the thread could use up the event,
    // see no abort and wait again for good.
    Kill();
    if (m_hEvent != nullptr)
        SetEvent(m_hEvent);
}

void CSendDtmfThread::StopAndWait() {
    StopThread();
    Stop();
}

void CSendDtmfThread::Queue(const CString& key) {
    {
        CSingleLock guard(&m_lock, TRUE);
        m_queue.push_back(key);
    }
    if (m_hEvent != nullptr)
        SetEvent(m_hEvent);
}

void CSendDtmfThread::ForgetSession() {
    // Stopping first makes the worker quit after the current tone instead of working through the
    // rest of the queue while this waits for the lock.
    StopThread();
    CSingleLock guard(&m_sessionLock, TRUE);
    m_pSession = nullptr;
}

bool CSendDtmfThread::HasSession() {
    CSingleLock guard(&m_sessionLock, TRUE);
    return m_pSession != nullptr;
}

int CSendDtmfThread::QueuedCount() {
    CSingleLock guard(&m_lock, TRUE);
    return static_cast<int>(m_queue.size());
}

bool CSendDtmfThread::TakeFirst(CString& key) {
    CSingleLock guard(&m_lock, TRUE);
    if (m_queue.empty())
        return false;
    key = m_queue.front();
    m_queue.pop_front();
    return true;
}

void CSendDtmfThread::EmptyQueue() {
    CSingleLock guard(&m_lock, TRUE);
    m_queue.clear();
}

unsigned int CSendDtmfThread::Work() {
    const DWORD id = GetCurrentThreadId();
    KeypadTrace().Output(TRACE_INFO, L"CSendDtmfThread thread id: %X\n", id);
    while (true) {
        WaitForSingleObject(m_hEvent, INFINITE);
        if (IsAborted())
            break;
        KeypadTrace().Output(TRACE_INFO, L"Send Dtmf thread id: %X\n", id);
        CString key;
        while (!IsAborted() && TakeFirst(key)) {
            // Locked for each key, not for the whole drain, so ForgetSession can get in between
            // two tones.
            CSingleLock guard(&m_sessionLock, TRUE);
            if (m_pSession != nullptr)
                m_pSession->SendDtmf(key);
        }
    }
    EmptyQueue();
    KeypadTrace().Output(TRACE_INFO, L"CSendDtmfThread, exit thread id: %X\n", id);
    return 0;
}

#include "framework/WorkerThread.h"

#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/WinThread.h"

#include <chrono>

IMPLEMENT_DYNAMIC(CWorkerThread, CObject)

CWorkerThread::CWorkerThread() : endedEvent(CreateEvent(nullptr, TRUE, TRUE, nullptr)) {}

CWorkerThread::~CWorkerThread() {
    Stop();
    if (endedEvent != nullptr)
        CloseHandle(endedEvent);
}

bool CWorkerThread::Begin(HWND notify, UINT message, int priority) {
    std::unique_lock guard(lock);
    if (running)
        return false;
    notifyWindow = notify;
    progressMessage = message;
    aborted = false;
    result = 0;
    // Started suspended and resumed only after the pointer is stored: a short job that ended
    // before AfxBeginThread returned used to leave a pointer to its freed thread object.
    CWinThread* started =
        AfxBeginThread(&CWorkerThread::ThreadEntry, this, priority, 0, CREATE_SUSPENDED);
    if (started == nullptr)
        return false;
    thread = started;
    running = true;
    if (endedEvent != nullptr)
        ResetEvent(endedEvent);
    workerThreadId = started->m_nThreadID;
    started->ResumeThread();
    return true;
}

void CWorkerThread::Kill() {
    aborted = true;
}

bool CWorkerThread::IsRunning() const {
    std::scoped_lock guard(lock);
    return running;
}

void CWorkerThread::OnProgress(UINT wParam, long lParam) {
    if (notifyWindow != nullptr && progressMessage != 0)
        PostMessage(notifyWindow, progressMessage, static_cast<WPARAM>(wParam),
                    static_cast<LPARAM>(lParam));
}

void CWorkerThread::Stop() {
    Kill();
    {
        std::scoped_lock guard(lock);
        // A job that deletes its own object cannot wait for itself.
        if (!running || workerThreadId == GetCurrentThreadId())
            return;
    }
    // A job may be sending to a window of this thread (the folders it read, handed to the list
    // that shows them): it returns only once this thread takes the message.
    while (endedEvent != nullptr &&
           MsgWaitForMultipleObjects(1, &endedEvent, FALSE, INFINITE, QS_SENDMESSAGE) ==
               WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); // handles what was sent, takes nothing
    }
    std::unique_lock guard(lock);
    ended.wait(guard, [this] { return !running; });
}

bool CWorkerThread::WaitForEnd(DWORD milliseconds) {
    std::unique_lock guard(lock);
    return ended.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [this] { return !running; });
}

UINT CWorkerThread::ThreadEntry(LPVOID parameter) {
    auto* worker = static_cast<CWorkerThread*>(parameter);
    const unsigned int jobResult = worker->Work();
    std::scoped_lock guard(worker->lock);
    worker->result = jobResult;
    worker->thread = nullptr;
    worker->running = false;
    if (worker->endedEvent != nullptr)
        SetEvent(worker->endedEvent);
    // Notified under the lock: the waiting destructor may free the object as soon as it wakes.
    worker->ended.notify_all();
    return jobResult;
}

#pragma once

// Base of the background jobs: Work runs on its own thread, reports progress by posting a
// window message, and polls IsAborted for a cooperative stop.

#include "platform/base/Object.h"
#include "platform/base/Types.h"
#include "platform/win/Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class CWinThread;
class CWnd;

class CWorkerThread : public CObject {
    DECLARE_DYNAMIC(CWorkerThread)

public:
    CWorkerThread();
    // Asks a running job to stop and waits for it, so Work never outlives the object.
    ~CWorkerThread() override;

    virtual unsigned int Work() = 0;
    // The window form: takes the window's handle (none for a null window).
    template <typename Window = CWnd>
    bool Begin(Window* notify, UINT progressMessage, int priority = THREAD_PRIORITY_NORMAL) {
        return Begin(notify != nullptr ? notify->GetSafeHwnd() : HWND{}, progressMessage, priority);
    }
    // False when the thread cannot be created or the previous run has not ended.
    virtual bool Begin(HWND notify, UINT progressMessage, int priority = THREAD_PRIORITY_NORMAL);
    virtual void Kill();

    bool IsAborted() const { return aborted.load(); }
    bool IsRunning() const;
    unsigned int GetResult() const { return result.load(); }

protected:
    void OnProgress(UINT wParam, long lParam);
    // Kill, then wait for Work to return, handling meanwhile what other threads send to the
    // calling thread (a job that sends to the window of the thread that stops it). A subclass
    // whose Work uses its own members calls this in its destructor, before those members go.
    void Stop();
    // Waits up to `milliseconds` for a running job to end; true once it has (or never ran).
    bool WaitForEnd(DWORD milliseconds);

private:
    static UINT ThreadEntry(LPVOID parameter);

    mutable std::mutex lock; // guards thread and running
    std::condition_variable ended;
    HANDLE endedEvent = nullptr; // owned; set while no job runs, for a wait that handles messages
    CWinThread* thread = nullptr;
    bool running = false;
    DWORD workerThreadId = 0;
    HWND notifyWindow = nullptr;
    UINT progressMessage = 0;
    std::atomic<unsigned int> result{0};
    std::atomic<bool> aborted{true};
};

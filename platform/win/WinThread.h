#pragma once

// The framework's thread object: a worker running one function, or a user-interface thread
// with InitInstance, a message loop (Run) that calls OnIdle when its queue is empty and sleeps
// in the kernel otherwise, ExitInstance, and a message map for thread messages.

#include "platform/win/CmdTarget.h"
#include "platform/win/Thread.h"

#include <memory>

class CWnd;

using AFX_THREADPROC = UINT (*)(LPVOID);

namespace platform::detail {
struct ThreadQueue;
}

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;

    // The thread exists, with its message queue, when this returns: a message posted to it
    // at once is kept even with CREATE_SUSPENDED.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD ResumeThread();
    DWORD SuspendThread();
    int GetThreadPriority();
    BOOL SetThreadPriority(int nPriority);
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    operator HANDLE() const { return m_hThread; }

    virtual BOOL InitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL PumpMessage();
    // Called while the queue is empty with a growing count; FALSE when there is no more idle
    // work, after which the thread sleeps until a message comes.
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual int ExitInstance();
    // Deletes the object when m_bAutoDelete is set.
    virtual void Delete();
    virtual CWnd* GetMainWnd();

    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

protected:
    // Runs the thread-message-map handler of a thread message; FALSE when there is none.
    BOOL DispatchThreadMessageEx(MSG* pMsg);

    DECLARE_MESSAGE_MAP()

private:
    DWORD ThreadBody();

    std::shared_ptr<platform::detail::ThreadQueue> queue; // made before the thread runs
};

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Creates an object of the class (which must derive from CWinThread) and starts it.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// The thread object of the calling thread, or null for a thread the framework did not start.
CWinThread* AfxGetThread();

namespace platform {
// Names the calling thread's object (the application object names itself on the main thread).
void SetCurrentWinThread(CWinThread* thread);
} // namespace platform

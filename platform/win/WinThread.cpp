/*
 * Ties a CWinThread object to a platform thread that runs either one worker function or a message
 * loop. CreateThread starts ThreadBody held, stores handle, id and queue, then releases it;
 * ThreadBody puts the object in a thread-local pointer that AfxGetThread reads. Without a worker
 * function the path is InitInstance, then Run, which alternates OnIdle and PumpMessage until
 * WM_QUIT and returns what ExitInstance answers as the exit code. Both AfxBeginThread forms go
 * through Begin, which sets the priority before the thread takes its first step.
 */
#include "platform/win/WinThread.h"

#include "platform/base/Error.h"
#include "platform/win/WindowInternal.h"

namespace {

// WM_PAINT and the system timer do not end an idle period, as on the handheld.
constexpr UINT systemTimerMessage = 0x0118;

thread_local CWinThread* currentWinThread = nullptr;

} // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

// Closing the handle does not end the thread. The pointer is cleared only when the destructor runs
// on the object's own thread, since another thread sees its own copy of the variable.
CWinThread::~CWinThread() {
    if (m_hThread)
        CloseHandle(m_hThread);
    if (currentWinThread == this)
        currentWinThread = nullptr;
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT, LPSECURITY_ATTRIBUTES) {
    // One object stands for one thread: the handle is kept after the thread ends, so a second call
    // fails even then.
    if (m_hThread) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Started held, so that its queue exists before anybody can post to it.
    auto started = platform::StartThread([this] { return ThreadBody(); }, true);
    if (!started.handle)
        return FALSE;
    m_hThread = started.handle;
    m_nThreadID = started.id;
    queue = platform::detail::PrepareQueue(started.id);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        ::ResumeThread(m_hThread);
    return TRUE;
}

DWORD CWinThread::ResumeThread() {
    return ::ResumeThread(m_hThread);
}
DWORD CWinThread::SuspendThread() {
    return ::SuspendThread(m_hThread);
}
int CWinThread::GetThreadPriority() {
    return ::GetThreadPriority(m_hThread);
}
BOOL CWinThread::SetThreadPriority(int nPriority) {
    return ::SetThreadPriority(m_hThread, nPriority);
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessage(m_nThreadID, message, wParam, lParam);
}

DWORD CWinThread::ThreadBody() {
    currentWinThread = this;
    platform::detail::CurrentQueue(); // takes over the prepared queue
    if (m_pfnThreadProc) {
        const bool autoDelete = m_bAutoDelete;
        const UINT result = m_pfnThreadProc(m_pThreadParams);
        if (autoDelete)
            Delete();
        return result;
    }
    // A FALSE here skips the message loop, but ExitInstance still runs and supplies the exit code.
    if (!InitInstance()) {
        const bool autoDelete = m_bAutoDelete;
        const int result = ExitInstance();
        if (autoDelete)
            Delete();
        return static_cast<DWORD>(result);
    }
    // Read before Run: an owner that is not auto-deleting may delete the object as soon as
    // ExitInstance has told it the thread is done, so the object is not touched after Run.
    const bool autoDelete = m_bAutoDelete;
    const int result = Run();
    if (autoDelete)
        Delete();
    // This is thread-local storage, not a member, so it may be written after Delete has freed the
    // object.
    currentWinThread = nullptr;
    return static_cast<DWORD>(result);
}

BOOL CWinThread::InitInstance() {
    return FALSE;
}

// If OnIdle answers TRUE for counts 0 and 1 and FALSE for 2, it is called three times; then the
// thread sleeps inside PumpMessage. The inner loop empties the queue before idle work is
// considered again.
int CWinThread::Run() {
    BOOL idle = TRUE;
    LONG idleCount = 0;
    for (;;) {
        while (idle && !::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = FALSE;
        }
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = TRUE;
                idleCount = 0;
            }
        } while (::PeekMessage(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

// FALSE means WM_QUIT, which stays in m_msgCur so that ExitInstance can return its wParam. A
// GetMessage error answers TRUE and dispatches nothing, which keeps the loop running.
BOOL CWinThread::PumpMessage() {
    const BOOL got = ::GetMessage(&m_msgCur, nullptr, 0, 0);
    if (got == 0)
        return FALSE;
    if (got < 0)
        return TRUE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessage(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    return pMsg && pMsg->hwnd == nullptr && DispatchThreadMessageEx(pMsg) ? TRUE : FALSE;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* pMsg) {
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(pMsg->message, AfxSig_thread);
    if (!entry)
        return FALSE;
    entry->pfn(this, pMsg->wParam, pMsg->lParam);
    return TRUE;
}

BOOL CWinThread::OnIdle(LONG) {
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    return pMsg->message != WM_PAINT && pMsg->message != systemTimerMessage;
}

int CWinThread::ExitInstance() {
    return static_cast<int>(m_msgCur.wParam);
}

void CWinThread::Delete() {
    if (m_bAutoDelete)
        delete this;
}

CWnd* CWinThread::GetMainWnd() {
    return m_pMainWnd;
}

namespace {

// Takes ownership of `thread` and deletes it when the start fails. After the resume an
// auto-deleting object may end at any moment, so a caller that still needs it passes
// CREATE_SUSPENDED.
CWinThread* Begin(CWinThread* thread, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                  LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

} // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority,
                           UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pfnThreadProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Begin(new CWinThread(pfnThreadProc, pParam), nPriority, nStackSize, dwCreateFlags,
                 lpSecurityAttrs);
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CObject* object = pThreadClass->CreateObject();
    // The cast gives null for a failed creation as well as for a foreign class; deleting null is
    // harmless.
    auto* thread = dynamic_cast<CWinThread*>(object);
    if (!thread) {
        delete object;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Begin(thread, nPriority, nStackSize, dwCreateFlags, lpSecurityAttrs);
}

CWinThread* AfxGetThread() {
    return currentWinThread;
}

void platform::SetCurrentWinThread(CWinThread* thread) {
    currentWinThread = thread;
}

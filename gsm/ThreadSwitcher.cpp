/*
 * Turns messages sent to a hidden window into calls on the owning session. Windows runs a window's
 * handlers on the thread that created it, so the session's handlers run there, whichever thread
 * sent the message. Create must therefore succeed on that thread, and the thread must pump
 * messages, before an event or timer request can arrive. With a null owner, events and timer ticks
 * are dropped silently.
 */
#include "gsm/ThreadSwitcher.h"

#include "framework/Trace.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionTrace.h"

BEGIN_MESSAGE_MAP(CThreadSwitcher, CWnd)
ON_MESSAGE(CThreadSwitcher::kSessionEventMessage, &CThreadSwitcher::OnSessionEvent)
ON_MESSAGE(CThreadSwitcher::kStartTimerMessage, &CThreadSwitcher::OnStartTimer)
ON_MESSAGE(CThreadSwitcher::kStopTimerMessage, &CThreadSwitcher::OnStopTimer)
ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {
constexpr const wchar_t* kSwitcherTitle = L"ThreadSwitcherHidden";
}

CThreadSwitcher::CThreadSwitcher(CSessionBase* owner) : m_owner(owner) {
    GetAnySessionTrace().Output(TRACE_CTORDTOR, L"CThreadSwitcher::CThreadSwitcher() (ctor)\n");
}

CThreadSwitcher::~CThreadSwitcher() {
    GetAnySessionTrace().Output(TRACE_CTORDTOR, L"CThreadSwitcher::~CThreadSwitcher() (dtor)\n");
    // The handle is null if Create was not called or failed. Destroying here, not in the base
    // destructor, lets closing messages still reach this class's overrides.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

BOOL CThreadSwitcher::Create() {
    const RECT empty{0, 0, 0, 0};
    // A null class name gives the framework's plain window class.
    const BOOL created =
        CWnd::CreateEx(0, nullptr, kSwitcherTitle, WS_CAPTION, empty, nullptr, 0, nullptr);
    if (created)
        ModifyStyle(WS_VISIBLE, 0);
    return created;
}

LRESULT CThreadSwitcher::OnSessionEvent(WPARAM code, LPARAM value) {
    if (m_owner != nullptr)
        m_owner->EventHandler(static_cast<int>(code), static_cast<DWORD_PTR>(value));
    return 0;
}

// Starting an id that is already running replaces that timer with the new interval; it does not
// add a second one.
LRESULT CThreadSwitcher::OnStartTimer(WPARAM id, LPARAM milliseconds) {
    if (SetTimer(id, static_cast<UINT>(milliseconds), nullptr) == 0)
        GetAnySessionTrace().Output(TRACE_ERROR, L"CThreadSwitcher: Failed to set timer");
    return 0;
}

LRESULT CThreadSwitcher::OnStopTimer(WPARAM id, LPARAM /*ignored*/) {
    if (!KillTimer(id))
        GetAnySessionTrace().Output(TRACE_ERROR,
                                    L"CThreadSwitcher: Failed to kill timer, timer id: 0x%x\n",
                                    static_cast<unsigned>(id));
    return 0;
}

void CThreadSwitcher::OnTimer(UINT_PTR id) {
    // One-shot: a session that wants the timer again starts it from its handler. A WM_TIMER
    // of a timer no longer running (already killed) does not reach the session.
    if (!KillTimer(id)) {
        GetAnySessionTrace().Output(TRACE_ERROR,
                                    L"CThreadSwitcher: Failed to kill timer, timer id: 0x%x\n",
                                    static_cast<unsigned>(id));
    } else if (m_owner != nullptr) {
        // The kill comes first, so a timer the session restarts under the same id inside this call
        // survives it.
        m_owner->TimerEventHandler(static_cast<int>(id));
    }
    CWnd::OnTimer(id);
}

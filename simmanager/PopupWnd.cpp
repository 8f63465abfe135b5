/*
 * Shows a short blinking text in a child window that lives on a user-interface thread of its own.
 * The controller creates that thread suspended in Start, resumes it at the first Show and from
 * then on steers it with posted thread messages, which PreTranslateMessage turns into window
 * calls. The text takes another way: it goes straight into the window object under a lock, and
 * Paint picks it up from there. Stop asks the thread to quit and waits for it before deleting its
 * object.
 */
#include "simmanager/PopupWnd.h"

#include "simmanager/SimTrace.h"

#include "platform/base/Waitable.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowDC.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <algorithm>

namespace {

constexpr DWORD kPopupStyle = 0x40800000; // child, border
constexpr RECT kPopupRect = {40, 100, 200, 130};
constexpr COLORREF kWhite = RGB(255, 255, 255);

} // namespace

CPopupWnd::CPopupWnd() {
    InitializeCriticalSection(&m_lock);
}

CPopupWnd::~CPopupWnd() {
    DeleteCriticalSection(&m_lock);
}

void CPopupWnd::SetText(const CString& text) {
    EnterCriticalSection(&m_lock);
    m_strText = text;
    LeaveCriticalSection(&m_lock);
    if (HWND window = m_hWnd)
        ::InvalidateRect(window, nullptr, TRUE);
}

CString CPopupWnd::GetText() {
    EnterCriticalSection(&m_lock);
    CString text = m_strText;
    LeaveCriticalSection(&m_lock);
    return text;
}

void CPopupWnd::Tick() {
    // The modulus is even, so odd and even keep alternating over the wrap: 98, 99, 0, 1. An odd
    // modulus would give the same phase twice in a row.
    m_nCounter.store((m_nCounter.load() + 1) % kCounterModulo);
}

LRESULT CPopupWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SetTimer(kBlinkTimer, kBlinkPeriodMs, nullptr);
        break;
    case WM_TIMER:
        if (wParam == kBlinkTimer) {
            Tick();
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            return 0;
        }
        break;
    case WM_ERASEBKGND: {
        CRect client;
        GetClientRect(&client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, CBrush(kWhite).operator HBRUSH());
        return 1;
    }
    case WM_PAINT:
        Paint();
        return 0;
    case WM_DESTROY:
        KillTimer(kBlinkTimer);
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CPopupWnd::Paint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kWhite);
    if (m_nCounter.load() % 2 == 0)
        return;
    // Drawing works from a copy, so a SetText on another thread waits for the copy at most, not
    // for the drawing.
    EnterCriticalSection(&m_lock);
    const CString text = m_strText;
    LeaveCriticalSection(&m_lock);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    // The dialog font, not the DC's bold system font: in that one "Connecting to phone." is
    // wider than the popup and a two-line step taller than it. A line that is still too wide
    // wraps; the lines sit in the middle of the popup.
    HGDIOBJ oldFont = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    CRect measured = client;
    dc.DrawText(text, &measured, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    CRect lines = client;
    // With a client height of 28 and a measured height of 14 the lines start 7 lower; text taller
    // than the client starts at its top.
    lines.top += std::max(0, (client.Height() - measured.Height()) / 2);
    dc.DrawText(text, &lines, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    dc.SelectObject(oldFont);
}

IMPLEMENT_DYNAMIC(CPopupWndThread, CWinThread)

CPopupWndThread::CPopupWndThread() {
    // Stop waits on the thread handle and then deletes the object, so the object must not delete
    // itself when the thread ends.
    m_bAutoDelete = FALSE;
}

CPopupWndThread::~CPopupWndThread() = default;

BOOL CPopupWndThread::InitInstance() {
    if (m_bEndOnly.load())
        return TRUE;
    SimTrace().Output(TRACE_INFO, L"Creating Thread\n");
    CWnd* owner = CWnd::FromHandle(m_hOwner.load());
    if (m_wnd.CreateEx(0, L"STATIC", L"STATIC", kPopupStyle, kPopupRect, owner, kWindowId)) {
        SimTrace().Output(TRACE_INFO, L"Creating Wnd ok\n");
    } else {
        SimTrace().Output(TRACE_INFO, L"Failed to create Wnd ok\n");
    }
    // TRUE even when no window was made: the message loop must run to receive kQuit, and kShow and
    // kHide test the window handle first.
    return TRUE;
}

int CPopupWndThread::ExitInstance() {
    // Windows lets a window be destroyed only by the thread that made it, so this happens here and
    // not in the controller.
    if (m_wnd.m_hWnd)
        m_wnd.DestroyWindow();
    if (!m_bEndOnly.load())
        SimTrace().Output(TRACE_INFO, L"Killing Thread\n");
    return CWinThread::ExitInstance();
}

BOOL CPopupWndThread::PreTranslateMessage(MSG* pMsg) {
    // Posted thread messages carry no window handle, so dispatching would reach no window
    // procedure; they are handled here instead.
    if (pMsg->hwnd != nullptr)
        return CWinThread::PreTranslateMessage(pMsg);
    switch (pMsg->message) {
    case kQuit:
        ::PostQuitMessage(0);
        return TRUE;
    case kShow:
        if (m_wnd.m_hWnd) {
            m_wnd.ShowWindow(SW_SHOW);
            m_wnd.BringWindowToTop();
            m_wnd.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
        return TRUE;
    case kHide:
        if (m_wnd.m_hWnd)
            m_wnd.ShowWindow(SW_HIDE);
        return TRUE;
    default:
        return CWinThread::PreTranslateMessage(pMsg);
    }
}

CPopupWndController::~CPopupWndController() {
    Stop();
}

bool CPopupWndController::Start() {
    if (m_pThread)
        return true;
    auto* thread = new CPopupWndThread;
    if (!thread->CreateThread(CREATE_SUSPENDED, 0)) {
        delete thread;
        return false;
    }
    thread->SetThreadPriority(THREAD_PRIORITY_NORMAL);
    m_pThread = thread;
    m_bFirstShow = true;
    return true;
}

void CPopupWndController::SetText(const CString& text) {
    m_strText = text;
    if (m_pThread)
        m_pThread->m_wnd.SetText(text);
}

void CPopupWndController::Show() {
    if (!m_pThread)
        return;
    m_pThread->m_wnd.SetText(m_strText);
    // The owner must be stored before the first resume, because InitInstance reads it to create
    // the window.
    m_pThread->m_hOwner.store(m_pOwner ? m_pOwner->GetSafeHwnd() : nullptr);
    if (m_bFirstShow) {
        m_bFirstShow = false;
        m_pThread->ResumeThread();
    }
    m_pThread->PostThreadMessage(CPopupWndThread::kShow, 0, 0);
}

void CPopupWndController::Hide() {
    if (m_pThread)
        m_pThread->PostThreadMessage(CPopupWndThread::kHide, 0, 0);
}

bool CPopupWndController::Stop() {
    if (!m_pThread)
        return true;
    m_pThread->PostThreadMessage(CPopupWndThread::kQuit, 0, 0);
    if (m_bFirstShow) {
        // Never resumed: it runs only to read the quit message, so exit does not wait.
        m_pThread->m_bEndOnly.store(true);
        m_bFirstShow = false;
        m_pThread->ResumeThread();
    }
    const bool ended = ::WaitForSingleObject(m_pThread->m_hThread, kStopWaitMs) == WAIT_OBJECT_0;
    // The window is a member of the thread object, so the object may go only once the thread has
    // ended. After a timeout it is left alive for the thread still using it.
    if (ended)
        delete m_pThread;
    else
        SimTrace().Output(TRACE_ERROR, L"The popup thread did not end\n");
    m_pThread = nullptr;
    return ended;
}

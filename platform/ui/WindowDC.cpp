/*
 * Each constructor obtains a window's device context and attaches it to the CDC base, and the
 * matching destructor detaches it before giving it back for the same window.
 */
#include "platform/ui/WindowDC.h"

#include "platform/ui/Wnd.h"

namespace {
HWND HandleOf(CWnd* wnd) {
    return wnd ? wnd->GetSafeHwnd() : nullptr;
}
} // namespace

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(HandleOf(pWnd)) {
    // A failed BeginPaint leaves a null DC: drawing on it fails instead of crashing.
    if (HDC dc = ::BeginPaint(m_hWnd, &m_ps))
        Attach(dc);
}

CPaintDC::~CPaintDC() {
    if (m_ps.hdc) {
        // Detached first, so the CDC base no longer holds the handle when EndPaint ends it.
        Detach();
        ::EndPaint(m_hWnd, &m_ps);
    }
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(HandleOf(pWnd)) {
    if (HDC dc = ::GetDC(m_hWnd))
        Attach(dc);
}

CClientDC::~CClientDC() {
    if (HDC dc = Detach())
        ::ReleaseDC(m_hWnd, dc);
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(HandleOf(pWnd)) {
    if (HDC dc = ::GetWindowDC(m_hWnd))
        Attach(dc);
}

CWindowDC::~CWindowDC() {
    if (HDC dc = Detach())
        ::ReleaseDC(m_hWnd, dc);
}

/*
 * Shows a bitmap in a topmost popup window that never takes the focus when it is placed. Init
 * creates the window hidden; SetBitmap, RemoveBitmap and Move then store their change and let
 * Place bring size, position and visibility in line with it. Before Init they only store, as Place
 * needs a window.
 */
#include "outside/facadel/NavbarIcon.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CNavbarIcon, CWnd)

BEGIN_MESSAGE_MAP(CNavbarIcon, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CNavbarIcon::CNavbarIcon() = default;

CNavbarIcon::~CNavbarIcon() {
    if (m_hWnd)
        DestroyWindow();
}

// Deletes nothing: the object outlives its window, so Init can destroy the window and create a new
// one.
void CNavbarIcon::PostNcDestroy() {}

bool CNavbarIcon::Init(CWnd* owner, int width, int height, int x, int y, bool visible, UINT) {
    m_position = CPoint(x, y);
    m_size = CSize(width, height);
    m_bVisible = visible;
    if (m_hWnd)
        DestroyWindow();
    // A size of 0 becomes 1 just for creation; m_size keeps the 0, which tells Place to use the
    // bitmap's size.
    const int w = width > 0 ? width : 1;
    const int h = height > 0 ? height : 1;
    if (!CreateEx(WS_EX_TOPMOST, nullptr, L"", WS_POPUP, x, y, w, h,
                  owner ? owner->m_hWnd : nullptr, nullptr))
        return false;
    // The icon sits on the navigation bar, which cuts off every other program window.
    platform::ui::SetTopBarOverlay(m_hWnd, true);
    return true;
}

void CNavbarIcon::Place() {
    if (!m_hWnd)
        return;
    BITMAP info{};
    if (m_hBitmap)
        GetObject(m_hBitmap, sizeof(info), &info);
    // Each dimension is chosen on its own: m_size 0 x 20 with a 16 x 12 bitmap gives 16 x 20.
    // Without a bitmap info stays zero and the fallback is 1.
    const int width = m_size.cx > 0 ? m_size.cx : std::max<int>(info.bmWidth, 1);
    const int height = m_size.cy > 0 ? m_size.cy : std::max<int>(info.bmHeight, 1);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, m_position.x, m_position.y, width, height,
                   SWP_NOACTIVATE | (m_hBitmap && m_bVisible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    Invalidate(FALSE);
}

HBITMAP CNavbarIcon::SetBitmap(HBITMAP bitmap) {
    HBITMAP previous = m_hBitmap;
    m_hBitmap = bitmap;
    Place();
    return previous;
}

HBITMAP CNavbarIcon::RemoveBitmap() {
    HBITMAP previous = m_hBitmap;
    m_hBitmap = nullptr;
    Place();
    return previous;
}

void CNavbarIcon::Move(int x, int y) {
    m_position = CPoint(x, y);
    Place();
}

void CNavbarIcon::OnPaint() {
    // Constructed before the early return, because an update region left unvalidated would bring
    // WM_PAINT back again and again.
    CPaintDC dc(this);
    if (!m_hBitmap)
        return;
    BITMAP info{};
    GetObject(m_hBitmap, sizeof(info), &info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(m_hBitmap));
    dc.BitBlt(0, 0, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    // The bitmap must be out of the memory DC before the caller can select or delete it elsewhere.
    memory.SelectObject(old);
}

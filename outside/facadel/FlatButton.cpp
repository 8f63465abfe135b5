/*
 * Paints a bitmap centred on a plain background and turns a press and release inside the window
 * into a WM_COMMAND for the parent. The setters store a value and ask for a repaint, and OnPaint
 * works from the stored state alone. A press sets m_bTracking, which lasts until the release, and
 * m_bPressed, which follows whether the pointer is inside. The release sends the command only if
 * both the state and the point say inside.
 */
#include "outside/facadel/FlatButton.h"

#include "platform/controls/ControlSupport.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/WindowDC.h"

IMPLEMENT_DYNAMIC(CFlatButton, CWnd)

BEGIN_MESSAGE_MAP(CFlatButton, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CFlatButton::CFlatButton()
    : m_selColor(GetSysColor(COLOR_HIGHLIGHT)), m_transColor(RGB(255, 0, 255)),
      m_bgColor(GetSysColor(COLOR_BTNFACE)) {}

CFlatButton::~CFlatButton() {
    // The window goes while this class's handlers and bitmaps still exist; in the base destructor
    // they would be gone.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CFlatButton::Create(const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle) {
    if (!pParentWnd || !pParentWnd->m_hWnd)
        return FALSE;
    return CWnd::Create(nullptr, L"", dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

bool CFlatButton::SetBitmap(UINT resourceId) {
    // The old bitmap goes first, so a failed load leaves none and the button shows only its
    // background.
    m_bitmap.DeleteObject();
    const bool loaded = m_bitmap.LoadBitmap(resourceId) != FALSE;
    // Without a window there is nothing to repaint, so the setters can also be called before
    // Create.
    if (m_hWnd)
        Invalidate(FALSE);
    return loaded;
}

bool CFlatButton::SetInactiveBitmap(UINT resourceId) {
    m_inactiveBitmap.DeleteObject();
    const bool loaded = m_inactiveBitmap.LoadBitmap(resourceId) != FALSE;
    if (m_hWnd)
        Invalidate(FALSE);
    return loaded;
}

void CFlatButton::SetSelColor(COLORREF colour) {
    m_selColor = colour;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CFlatButton::SetTransColor(COLORREF colour) {
    m_transColor = colour;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CFlatButton::SetBgColor(COLORREF colour) {
    m_bgColor = colour;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CFlatButton::SetActive(bool active) {
    m_bActive = active;
    if (!active)
        m_bPressed = false;
    if (m_hWnd)
        Invalidate(FALSE);
}

BOOL CFlatButton::OnEraseBkgnd(CDC*) {
    // Reports the background as erased: OnPaint fills the whole client area, and erasing first
    // would flicker.
    return TRUE;
}

void CFlatButton::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_bPressed ? m_selColor : m_bgColor);
    // An inactive button without its own bitmap shows the active one.
    CBitmap* bitmap = !m_bActive && m_inactiveBitmap.m_hObject ? &m_inactiveBitmap : &m_bitmap;
    if (!bitmap->m_hObject)
        return;
    BITMAP info{};
    bitmap->GetBitmap(&info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(bitmap);
    // Centres the bitmap: a client 40 wide and a bitmap 24 wide give x = 8. A larger bitmap gets a
    // negative offset and is cut on both sides.
    const int x = (client.Width() - info.bmWidth) / 2;
    const int y = (client.Height() - info.bmHeight) / 2;
    dc.TransparentBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, info.bmWidth, info.bmHeight,
                      m_transColor);
    // The bitmap must leave the memory DC before that is destroyed, or it could not be deleted or
    // selected elsewhere.
    memory.SelectObject(old);
}

void CFlatButton::OnLButtonDown(UINT, CPoint) {
    if (!m_bActive)
        return;
    m_bPressed = true;
    m_bTracking = true;
    // With the capture, moves and the release arrive even when the pointer has left the button.
    SetCapture();
    Invalidate(FALSE);
}

// A quick second tap is a press of its own, as on a keypad.
void CFlatButton::OnLButtonDblClk(UINT nFlags, CPoint point) {
    OnLButtonDown(nFlags, point);
}

void CFlatButton::OnMouseMove(UINT, CPoint point) {
    if (!m_bTracking)
        return;
    CRect client;
    GetClientRect(&client);
    const bool inside = client.PtInRect(point) != FALSE;
    // Repaints only when the pointer crosses the edge, not on every move.
    if (inside != m_bPressed) {
        m_bPressed = inside;
        Invalidate(FALSE);
    }
}

void CFlatButton::OnLButtonUp(UINT, CPoint point) {
    if (!m_bTracking)
        return;
    m_bTracking = false;
    ReleaseCapture();
    CRect client;
    GetClientRect(&client);
    const bool clicked = m_bPressed && client.PtInRect(point);
    m_bPressed = false;
    Invalidate(FALSE);
    if (clicked) {
        // Sent last, with the capture released and the state settled, because the parent's handler
        // runs inside this call and may change the button.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                                reinterpret_cast<LPARAM>(m_hWnd));
    }
}

/*
 * Shows a bitmap in a child window of the task bar and turns a short tap on it into a message
 * posted to the owner. The public setters only change state and then call Place, which alone
 * decides from the image and the shown flag whether the window is visible and how large it is.
 * Until Create has made the window, Place does nothing, so a later setter call is needed to bring
 * the icon up.
 */
#include "trafficmonitor/TaskbarIcon.h"

#include "framework/Trace.h"

#include "platform/gdi/DC.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WindowDC.h"

IMPLEMENT_DYNAMIC(CTaskbarIcon, CWnd)

BEGIN_MESSAGE_MAP(CTaskbarIcon, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {

CPartTrace& NuitTrace() {
    static CPartTrace part(L"Nuit");
    return part;
}

} // namespace

CTaskbarIcon::CTaskbarIcon() = default;

CTaskbarIcon::~CTaskbarIcon() {
    if (m_hWnd)
        DestroyWindow();
}

// Nothing is deleted here: the object outlives its window.
void CTaskbarIcon::PostNcDestroy() {}

bool CTaskbarIcon::Create(HWND owner, UINT tapMessage, int x, int y) {
    m_hOwner = owner;
    m_nTapMessage = tapMessage;
    m_ptAt = CPoint(x, y);
    HWND taskBar = ::FindWindow(L"HHTaskBar", nullptr);
    if (!taskBar) {
        NuitTrace().Output(TRACE_ERROR, L"Can't find HHTaskBar\n");
        return false;
    }
    // Created without WS_VISIBLE and with no size; Place supplies both later. The margins are
    // subtracted so that (x, y) is the bitmap's corner: for x = 99 the window starts at 96 and the
    // bitmap is drawn 3 pixels in.
    return CreateEx(0, L"STATIC", L"NavbarIcon", WS_CHILD, x - kMarginX, y - kMarginY, 0, 0,
                    taskBar, nullptr) != FALSE;
}

void CTaskbarIcon::Move(int x, int y) {
    m_ptAt = CPoint(x, y);
    Place();
}

void CTaskbarIcon::SetImage(UINT id) {
    if (id == m_nImage)
        return;
    m_bitmap.DeleteObject();
    // A failed load leaves 0, so the icon hides and asking for the same id again retries the load.
    m_nImage = m_bitmap.LoadBitmap(id) ? id : 0;
    if (!m_nImage)
        NuitTrace().Output(TRACE_ERROR, L"Failed to get bitmap\n");
    Place();
}

void CTaskbarIcon::ShowIcon() {
    m_bShown = true;
    Place();
}

void CTaskbarIcon::HideIcon() {
    m_bShown = false;
    Place();
}

void CTaskbarIcon::Place() {
    if (!m_hWnd)
        return;
    BITMAP info{};
    // The bitmap's size also sets the window's: 16 by 16 pixels become 22 by 26 with the margins
    // on both sides.
    const bool usable = m_nImage && m_bitmap.GetBitmap(&info);
    if (!m_bShown || !usable) {
        // Hidden: no image and no size.
        ::SetWindowPos(m_hWnd, nullptr, m_ptAt.x - kMarginX, m_ptAt.y - kMarginY, 0, 0,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
        return;
    }
    ::SetWindowPos(m_hWnd, nullptr, m_ptAt.x - kMarginX, m_ptAt.y - kMarginY,
                   info.bmWidth + 2 * kMarginX, info.bmHeight + 2 * kMarginY,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Invalidate();
}

BOOL CTaskbarIcon::OnEraseBkgnd(CDC*) {
    return TRUE; // the task bar beneath shows through
}

void CTaskbarIcon::OnPaint() {
    // Constructed before the early return because it validates the window; otherwise WM_PAINT
    // would keep coming.
    CPaintDC dc(this);
    BITMAP info{};
    if (!m_nImage || !m_bitmap.GetBitmap(&info))
        return;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(&m_bitmap);
    ::TransparentBlt(dc.m_hDC, kMarginX, kMarginY, info.bmWidth, info.bmHeight, memory.m_hDC, 0, 0,
                     info.bmWidth, info.bmHeight, kTransparent);
    // Releases m_bitmap from the memory DC, so that SetImage can delete it later.
    memory.SelectObject(old);
}

void CTaskbarIcon::OnLButtonDown(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    SHRGINFO gesture{sizeof(gesture), m_hWnd, screen, SHRG_RETURNCMD};
    // Remembers a press and hold, so that the button release after it is not taken for a tap.
    m_bHeld = SHRecognizeGesture(&gesture) == GN_CONTEXTMENU;
    if (m_bHeld)
        ::MessageBox(m_hWnd, L"context", L"", MB_OK);
}

void CTaskbarIcon::OnLButtonUp(UINT, CPoint) {
    if (m_bHeld) {
        m_bHeld = false;
        return;
    }
    if (m_hOwner)
        ::PostMessage(m_hOwner, m_nTapMessage, 0, 0);
}

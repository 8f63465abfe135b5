/*
 * Keeps a small popup window in one of two heights, shown or hidden, and moves it under the pen.
 * The calls share m_rcCollapsed: Create sets it, dragging and Hide shift it to where the window
 * stands, and Show puts the window back there. Pen messages run down, move, up, and the up reaches
 * OnTap only when no move shifted the window. Expand, Hide and Show do nothing until Create has
 * made the window.
 */
#include "trafficmonitor/FlowFrameWnd.h"

#include "trafficmonitor/FlowgaugeResources.h"

#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/ui/Input.h"
#include "platform/ui/Shell.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CFlowFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFlowFrameWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {

// The double chevron of the expand box: its span, its tip's place in it, and its right end's
// distance from the client's right edge.
constexpr int kChevronWidth = 9;
constexpr int kChevronTip = 4;
constexpr int kChevronRight = 7;

bool RegisterFrameClass() {
    // The static runs the registration once, and later calls get the same result, a failure
    // included.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &DefWindowProc;
        wc.hbrBackground = CreateSolidBrush(CFlowFrameWnd::kBackground);
        wc.lpszClassName = CFlowFrameWnd::kRegisteredClassName;
        return RegisterClass(&wc) != 0;
    }();
    return registered;
}

} // namespace

CFlowFrameWnd::CFlowFrameWnd() = default;

BOOL CFlowFrameWnd::Create(LPCTSTR title, const RECT& collapsed, int extraHeight, DWORD features) {
    if (!RegisterFrameClass())
        return FALSE;
    // Stored before CreateEx, since messages can reach the window while it is being created. The
    // style lacks WS_VISIBLE, so the frame stays unseen until Show.
    m_rcCollapsed = collapsed;
    m_nExtraHeight = extraHeight;
    m_dwFeatures = features;
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kRegisteredClassName, title,
                  WS_POPUP | WS_BORDER, collapsed.left, collapsed.top,
                  collapsed.right - collapsed.left, collapsed.bottom - collapsed.top, nullptr,
                  nullptr))
        return FALSE;
    return TRUE;
}

void CFlowFrameWnd::SetFeatures(DWORD features) {
    m_dwFeatures = features;
    if (m_hWnd)
        Invalidate();
}

CRect CFlowFrameWnd::CloseBoxRect() const {
    CRect client;
    GetClientRect(&client);
    return CRect(client.right - kCloseBoxWidth - 2, 2, client.right - 2, 2 + kCloseBoxHeight);
}

int CFlowFrameWnd::FramePartsLeft() const {
    CRect client;
    GetClientRect(&client);
    int left = client.right;
    if (m_dwFeatures & kCloseBox)
        left = std::min<int>(left, CloseBoxRect().left);
    // With a client 240 wide the close box starts at 227 and the chevron at 224, so with both the
    // answer is 224.
    if (m_dwFeatures & kExpandBox)
        left = std::min<int>(left, client.right - kChevronRight - kChevronWidth);
    return left;
}

void CFlowFrameWnd::Expand(bool expand) {
    if (expand == m_bExpanded || !m_hWnd)
        return;
    m_bExpanded = expand;
    CRect window;
    GetWindowRect(&window);
    // The top edge stays put and the frame grows downwards: a collapsed height of 20 with 60 extra
    // gives 80.
    const int height = m_rcCollapsed.Height() + (expand ? m_nExtraHeight : 0);
    SetWindowPos(nullptr, window.left, window.top, window.Width(), height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
}

void CFlowFrameWnd::Hide() {
    if ((m_dwFeatures & kNeverHide) || m_bHidden || !m_hWnd)
        return;
    // Must be read before Expand(false), which clears m_bExpanded; Show and RestoreExpansion use
    // it later.
    m_bWasExpanded = m_bExpanded;
    if (m_bExpanded)
        Expand(false);
    CRect window;
    GetWindowRect(&window);
    m_rcCollapsed.OffsetRect(window.left - m_rcCollapsed.left, window.top - m_rcCollapsed.top);
    m_bHidden = true;
    ShowWindow(SW_HIDE);
}

void CFlowFrameWnd::Show() {
    if (!m_hWnd)
        return;
    m_bShownOnce = true;
    if (!m_bHidden && IsWindowVisible())
        return;
    m_bHidden = false;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, m_rcCollapsed.left, m_rcCollapsed.top,
                   m_rcCollapsed.Width(), m_rcCollapsed.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // The window was just given its collapsed size, so the extra height is added again only if the
    // last Hide took it away.
    if (m_bWasExpanded)
        Expand(true);
}

void CFlowFrameWnd::ToggleShown() {
    // A frame not yet shown is not marked hidden either, so m_bShownOnce is what makes the first
    // call show it.
    if (!m_bShownOnce || m_bHidden)
        Show();
    else
        Hide();
}

void CFlowFrameWnd::RestoreExpansion() {
    if (m_bWasExpanded && !m_bHidden)
        Expand(true);
}

bool CFlowFrameWnd::OnTap(CPoint point) {
    // Only the close box is handled here. A tap on the expand box returns false, leaving it to an
    // override.
    if ((m_dwFeatures & kCloseBox) && CloseBoxRect().PtInRect(point)) {
        Hide();
        return true;
    }
    return false;
}

void CFlowFrameWnd::PaintFrameParts(CDC& dc) {
    CRect client;
    GetClientRect(&client);
    if (m_dwFeatures & kCloseBox) {
        CBitmap close;
        if (close.LoadBitmap(IDB_CLOSE)) {
            CDC memory;
            memory.CreateCompatibleDC(&dc);
            CBitmap* old = memory.SelectObject(&close);
            const CRect box = CloseBoxRect();
            dc.BitBlt(box.left, box.top, box.Width(), box.Height(), &memory, 0, 0, SRCCOPY);
            // The bitmap must be out of the memory DC before it is destroyed at the end of this
            // block.
            memory.SelectObject(old);
        }
    }
    if (m_dwFeatures & kExpandBox) {
        // A double chevron, pointing down while collapsed and up while expanded.
        CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        CPen* old = dc.SelectObject(&pen);
        // For a client 240 wide x is 228, and the arms cover 224 to 232, the nine pixels of
        // kChevronWidth.
        const int x = client.right - kChevronRight - kChevronWidth + kChevronTip;
        const int base = m_bExpanded ? client.bottom - 12 : 8;
        for (int chevron = 0; chevron < 2; ++chevron) {
            const int y = base + chevron * 4;
            const int tip = m_bExpanded ? y - 3 : y + 3;
            dc.MoveTo(x - 4, y);
            dc.LineTo(x, tip);
            // LineTo leaves out its end point, so aiming one pixel further in x and y makes the
            // last drawn pixel x + 4, level with the left arm's start.
            dc.LineTo(x + 5, y - (m_bExpanded ? -1 : 1));
        }
        dc.SelectObject(old);
    }
}

void CFlowFrameWnd::OnLButtonDown(UINT, CPoint point) {
    // Capture keeps the moves and the pen up coming when the stylus leaves the small strip.
    SetCapture();
    m_bPenDown = true;
    m_bMoved = false;
    m_ptDown = point;
    m_ptLastMove = point;
    // Dragging is measured on the screen, because client coordinates shift along with the window.
    ClientToScreen(&m_ptLastMove);
    m_nMoves = 0;
}

void CFlowFrameWnd::OnMouseMove(UINT, CPoint point) {
    if (!m_bPenDown || !(m_dwFeatures & (kDragHorizontal | kDragVertical)))
        return;
    // Moving the window for every pen move would keep the screen busy; every seventh is
    // enough to follow the stylus.
    if (++m_nMoves % kMoveEvery != 0)
        return;
    CPoint screen = point;
    ClientToScreen(&screen);
    CRect window;
    GetWindowRect(&window);
    int left = window.left;
    int top = window.top;
    if (m_dwFeatures & kDragHorizontal)
        left += screen.x - m_ptLastMove.x;
    // The frame cannot be dragged above kTopLimit: with top at 40 and the pen 20 higher, 20
    // becomes 26.
    if (m_dwFeatures & kDragVertical)
        top = std::max(kTopLimit, top + screen.y - m_ptLastMove.y);
    // Steps are measured from the last move acted on, so the skipped moves in between are still
    // counted in the distance.
    m_ptLastMove = screen;
    if (left == window.left && top == window.top)
        return;
    m_bMoved = true;
    SetWindowPos(nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Show places the window by this rectangle, so it has to follow the drag, in expanded state
    // too.
    m_rcCollapsed.OffsetRect(left - m_rcCollapsed.left, top - m_rcCollapsed.top);
}

void CFlowFrameWnd::OnLButtonUp(UINT, CPoint point) {
    if (!m_bPenDown)
        return;
    m_bPenDown = false;
    ReleaseCapture();
    // Only a real shift of the window sets m_bMoved, so a few small pen moves can still end as a
    // tap.
    if (m_bMoved)
        return;
    // A tap: down and up close together.
    if (std::abs(point.x - m_ptDown.x) <= 4 && std::abs(point.y - m_ptDown.y) <= 4)
        OnTap(m_ptDown);
}

/*
 * Creates a frame window, fills its client area with a view made from the creation context, and
 * keeps that view sized, focused and first in line for commands. Creation runs from Create through
 * OnCreate, OnCreateClient and CreateView to RecalcLayout; InitialUpdateFrame then has the views
 * load their data before anything is shown. Scrolling requests, resizes and new sizes meet in
 * UpdateBars, which clamps the position and drives the registered scroll bars, and painting shifts
 * the drawing origin by that position. Frames and views delete themselves in PostNcDestroy, so
 * they must be allocated with new.
 */
#include "platform/ui/FrameWnd.h"

#include "platform/base/Error.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinApp.h"

#include <algorithm>
#include <mutex>

namespace {
constexpr int frameToolBarId = 0xE800; // AFX_IDW_TOOLBAR
}

// Only the left value is tested as the marker for a default placement, so the zero right and
// bottom are never used as a size.
const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);
const SIZE CScrollView::sizeDefault = {0, 0};

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                       const RECT& rect, CWnd* pParentWnd, LPCTSTR, DWORD dwExStyle,
                       CCreateContext* pContext) {
    RECT place = rect;
    // An explicit rectangle is used as it stands: {10, 20, 330, 260} gives a window 320 wide and
    // 240 high at (10, 20).
    if (place.left == CW_USEDEFAULT) {
        // The handheld's frames cover the work area (the screen less its bars).
        if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &place, 0)) {
            const SIZE screen = platform::ui::ScreenSize();
            place = {0, 0, screen.cx, screen.cy};
        }
    }
    // WM_CREATE arrives while CreateEx is still running, so OnCreate can only find the context if
    // it is stored before the call.
    m_pPendingContext = pContext;
    const BOOL created = CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, place.left,
                                  place.top, place.right - place.left, place.bottom - place.top,
                                  platform::ui::HwndOf(pParentWnd), nullptr, pContext);
    m_pPendingContext = nullptr;
    return created;
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                          CCreateContext* pContext) {
    CString title;
    title.LoadString(nIDResource);
    // The resource may hold several lines, and only the first is the caption: "Notes\nNote"
    // becomes "Notes". A string without a line feed is used whole.
    const int lineEnd = title.Find(L'\n');
    if (lineEnd >= 0)
        title = title.Left(lineEnd);
    // FWS_ADDTOTITLE is a framework flag rather than a window style, so its bit is removed before
    // the style reaches window creation.
    return Create(nullptr, title, dwDefaultStyle & ~FWS_ADDTOTITLE, rectDefault, pParentWnd,
                  nullptr, 0, pContext);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    CCreateContext* context = m_pPendingContext;
    // A frame whose window is not created through Create has no pending context; the creation
    // parameter then supplies it.
    if (!context && lpCreateStruct)
        context = static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams);
    // Returning -1 from WM_CREATE makes the window creation fail, so a frame whose view cannot be
    // made does not come up empty.
    if (!OnCreateClient(lpCreateStruct, context))
        return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    // Without a view class the frame is still valid: it succeeds with no pane, and RecalcLayout
    // then finds nothing to place.
    if (pContext && pContext->m_pNewViewClass)
        return CreateView(pContext, AFX_IDW_PANE_FIRST) ? TRUE : FALSE;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    if (!pContext || !pContext->m_pNewViewClass)
        return nullptr;
    CObject* object = pContext->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    // The runtime class may produce an object that is not a window, or none at all. The object is
    // still owned here, and deleting null does nothing.
    if (!view) {
        delete object;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT client{};
    GetClientRect(&client);
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, nID, pContext))
        return nullptr; // a view deletes itself when its window fails
    // The first view created becomes the active one and later views do not displace it. No
    // notification is sent, so OnActivateView does not take the focus while the frame is still
    // being built.
    if (auto* asView = dynamic_cast<CView*>(view); asView && !m_pViewActive)
        SetActiveView(asView, FALSE);
    return view;
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd)
        return;
    // The active view wins over the pane identifier, so a view created under another identifier is
    // still laid out once it is active.
    HWND pane = m_pViewActive ? m_pViewActive->m_hWnd : ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (!pane)
        return;
    RECT client{};
    GetClientRect(&client);
    // A command bar (the frame's tool bar) keeps the top of the client area.
    int top = 0;
    if (HWND bar = ::GetDlgItem(m_hWnd, frameToolBarId); bar && ::IsWindowVisible(bar)) {
        RECT rect{};
        ::GetWindowRect(bar, &rect);
        // Capping the bar's height at the client height keeps the pane's height from going
        // negative. With a client height of 272 and a bar of 26 the pane starts at 26 and is 246
        // high; with a client height of 20 it starts at 20 and is 0 high.
        top = std::min<int>(rect.bottom - rect.top, client.bottom);
    }
    ::MoveWindow(pane, 0, top, client.right, client.bottom - top, TRUE);
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
    CView* old = m_pViewActive;
    if (old == pViewNew)
        return;
    // The pointer changes before the notifications, so a handler that calls GetActiveView already
    // sees the new view. The old view is told first, then the new one, which takes the focus last.
    m_pViewActive = pViewNew;
    if (bNotify && old)
        old->OnActivateView(FALSE, pViewNew, old);
    if (bNotify && pViewNew)
        pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CView* CFrameWnd::GetActiveView() const {
    return m_pViewActive;
}

void CFrameWnd::InitialUpdateFrame(BOOL bMakeVisible) {
    // The views get their initial update while the frame may still be hidden, so their first
    // painting already shows loaded data. The message goes to descendants at every depth, and
    // CView turns it into a call of OnInitialUpdate.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    if (bMakeVisible) {
        ShowWindow(SW_SHOW);
        UpdateWindow();
    }
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The view, then the frame, then the application.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::PostNcDestroy() {
    delete this;
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
    // Focus given to the frame is passed on to the view; otherwise keystrokes would stay with the
    // frame window.
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    else
        CWnd::OnSetFocus(pOldWnd);
}

void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL) {
    if (!pPopupMenu)
        return;
    // Each item asks the command route for its state.
    CCmdUI state;
    state.m_pMenu = pPopupMenu;
    state.m_nIndexMax = pPopupMenu->GetMenuItemCount();
    // The loop counter lives in the state object because Enable, SetCheck and SetText address the
    // menu item by that position.
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = pPopupMenu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        // Separators report 0 and items that open a submenu report -1; neither is a command that
        // could be routed.
        if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1))
            continue;
        // With FALSE, an item that no handler updates keeps the state it already has instead of
        // being grayed.
        state.DoUpdate(this, FALSE);
    }
}

// CCmdUI.

void CCmdUI::Enable(BOOL bOn) {
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : MF_GRAYED));
    else if (m_pOther)
        m_pOther->EnableWindow(bOn);
    // Lets DoUpdate tell that a handler has decided the enabled state, even if the handler reports
    // the update as not handled.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
    if (m_pMenu)
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
    else if (m_pOther)
        m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
}

void CCmdUI::SetRadio(BOOL bOn) {
    SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCTSTR lpszText) {
    if (m_pMenu) {
        // ModifyMenu replaces the item's flags along with its text, so the grayed, disabled and
        // checked bits are read first and passed back. A handler may therefore call Enable or
        // SetCheck before SetText.
        const UINT state =
            m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, lpszText);
    } else if (m_pOther) {
        m_pOther->SetWindowText(lpszText);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (!pTarget || m_nID == 0)
        return TRUE;
    // One state object serves a whole menu, so what the previous item's handler left behind must
    // be cleared before routing.
    m_bEnableChanged = FALSE;
    m_bContinueRouting = FALSE;
    BOOL handled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!handled && bDisableIfNoHndler && !m_bEnableChanged) {
        // Nobody updates it: enabled only when somebody handles the command itself.
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, nullptr, nullptr) ? TRUE : FALSE);
    }
    return handled;
}

// CView.

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_INITIALUPDATE, &CView::HandleInitialUpdate)
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView() {
    // Covers a view object destroyed while it still has a window. The frame must drop its pointer,
    // and without notification, since the derived parts of this view are already gone.
    if (m_hWnd) {
        if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this)
            frame->SetActiveView(nullptr, FALSE);
    }
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    // Keeps the view from painting over sibling windows that overlap it, such as the frame's tool
    // bar.
    cs.style |= WS_CLIPSIBLINGS;
    return CWnd::PreCreateWindow(cs);
}

void CView::OnDraw(CDC*) {}

void CView::OnPrepareDC(CDC*) {}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*) {
    Invalidate(TRUE);
}

void CView::OnActivateView(BOOL bActivate, CView* pActivateView, CView*) {
    // Both the outgoing and the incoming view get this call; only the one being activated may take
    // the focus, and only once it has a window.
    if (bActivate && pActivateView == this && m_hWnd)
        SetFocus();
}

void CView::PostNcDestroy() {
    if (CFrameWnd* frame = dynamic_cast<CFrameWnd*>(GetParent());
        frame && frame->GetActiveView() == this)
        frame->SetActiveView(nullptr, FALSE);
    delete this;
}

void CView::OnPaint() {
    PAINTSTRUCT paint{};
    HDC hdc = ::BeginPaint(m_hWnd, &paint);
    if (!hdc)
        return;
    CDC* dc = CDC::FromHandle(hdc);
    // The device context is prepared before drawing so that a scroll view's origin shift applies
    // to everything OnDraw puts out.
    OnPrepareDC(dc);
    OnDraw(dc);
    ::EndPaint(m_hWnd, &paint);
}

LRESULT CView::HandleInitialUpdate(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

// CScrollView.

IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {

constexpr int horizontalBar = 0; // SB_HORZ
constexpr int verticalBar = 1;   // SB_VERT

std::mutex scrollBarsLock;
platform::ui::WindowScrollBars scrollBars; // guarded by scrollBarsLock

platform::ui::WindowScrollBars registeredScrollBars() {
    // Returns a copy so that the callback runs with the lock released. Setting a bar can resize
    // the view, which re-enters UpdateBars and comes back here; holding this non-recursive mutex
    // meanwhile would deadlock.
    std::scoped_lock guard(scrollBarsLock);
    return scrollBars;
}

} // namespace

void platform::ui::SetWindowScrollBars(const WindowScrollBars& bars) {
    std::scoped_lock guard(scrollBarsLock);
    scrollBars = bars;
}

CScrollView::CScrollView() = default;

void CScrollView::SetScrollSizes(int nMapMode, SIZE sizeTotal, const SIZE& sizePage,
                                 const SIZE& sizeLine) {
    m_nMapMode = nMapMode;
    // Negative sizes become zero. For page and line, zero means that PageSize and LineSize work
    // out a default from the client area.
    m_totalLog = CSize(std::max<LONG>(0, sizeTotal.cx), std::max<LONG>(0, sizeTotal.cy));
    m_pageDev = CSize(std::max<LONG>(0, sizePage.cx), std::max<LONG>(0, sizePage.cy));
    m_lineDev = CSize(std::max<LONG>(0, sizeLine.cx), std::max<LONG>(0, sizeLine.cy));
    const CPoint before = m_position;
    UpdateBars();
    if (m_hWnd && before != m_position)
        Invalidate(TRUE);
}

CPoint CScrollView::GetScrollPosition() const {
    return m_position;
}

CSize CScrollView::PageSize() const {
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    // Integer division comes first: a client width of 325 gives 32 * 9 = 288. A width below 10
    // gives a page of 0, which is why LineSize sets a minimum of 1.
    return CSize(m_pageDev.cx ? m_pageDev.cx : client.right / 10 * 9,
                 m_pageDev.cy ? m_pageDev.cy : client.bottom / 10 * 9);
}

CSize CScrollView::LineSize() const {
    const CSize page = PageSize();
    return CSize(m_lineDev.cx ? m_lineDev.cx : std::max<LONG>(1, page.cx / 10),
                 m_lineDev.cy ? m_lineDev.cy : std::max<LONG>(1, page.cy / 10));
}

void CScrollView::UpdateBars() {
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    // The largest position is the total less the client size, never below zero, so a total of 1000
    // in a client of 300 allows 0 to 700. Content that fits entirely is held at 0.
    const auto clampPosition = [&] {
        m_position.x =
            std::clamp<LONG>(m_position.x, 0, std::max<LONG>(0, m_totalLog.cx - client.right));
        m_position.y =
            std::clamp<LONG>(m_position.y, 0, std::max<LONG>(0, m_totalLog.cy - client.bottom));
    };
    // Clamping comes before the early return, so the position stays in range without registered
    // bars and in a nested call. Without a window the client counts as zero and the limit is the
    // whole total.
    clampPosition();
    const auto bars = registeredScrollBars();
    // Setting a bar can change the client area and send WM_SIZE, which leads back here through
    // OnSize. The flag stops that nested call after its clamp and leaves the bars to the outer
    // loop.
    if (!m_hWnd || !bars.set || m_updatingBars)
        return;
    // Showing one bar narrows the client area, which may call for the other; it settles
    // within three rounds as bars only come (or only go).
    m_updatingBars = true;
    // Take a total of 290 by 400, a client of 300 by 200 and bars 15 thick. The vertical bar cuts
    // the width to 285, so the horizontal bar appears and cuts the height to 185. The second round
    // gives the vertical bar its new page of 185, finds the client unchanged and stops.
    for (int round = 0; round < 3; ++round) {
        const RECT before = client;
        // The maximum is inclusive, hence the total less one: for 1000 in a client of 300 the
        // range is 0 to 999 with a page of 300, and the last position is 999 - 300 + 1 = 700, the
        // same limit as the clamp.
        bars.set(m_hWnd, verticalBar, std::max<LONG>(0, m_totalLog.cy - 1),
                 static_cast<UINT>(std::max<LONG>(0, client.bottom)), m_position.y);
        ::GetClientRect(m_hWnd, &client);
        clampPosition();
        bars.set(m_hWnd, horizontalBar, std::max<LONG>(0, m_totalLog.cx - 1),
                 static_cast<UINT>(std::max<LONG>(0, client.right)), m_position.x);
        ::GetClientRect(m_hWnd, &client);
        clampPosition();
        if (EqualRect(&before, &client))
            break;
    }
    m_updatingBars = false;
}

void CScrollView::ScrollToPosition(POINT pt) {
    const CPoint before = m_position;
    m_position = pt;
    UpdateBars();
    // The comparison uses the clamped position, so scrolling further at either end causes no
    // repaint.
    if (m_hWnd && before != m_position)
        Invalidate(TRUE);
}

void CScrollView::OnSize(UINT nType, int cx, int cy) {
    CView::OnSize(nType, cx, cy);
    const CPoint before = m_position;
    UpdateBars();
    if (before != m_position)
        Invalidate(TRUE);
}

void CScrollView::OnPrepareDC(CDC* pDC) {
    // Moves the origin back by the scroll position: at position 120, content drawn at y 150
    // appears at y 30. OnDraw can thus work in content coordinates.
    if (pDC)
        ::SetViewportOrgEx(pDC->GetSafeHdc(), -m_position.x, -m_position.y, nullptr);
    CView::OnPrepareDC(pDC);
}

void CScrollView::Scroll(bool vertical, UINT nSBCode, UINT nPos) {
    constexpr UINT lineUp = 0, lineDown = 1, pageUp = 2, pageDown = 3, thumbTrack = 5,
                   thumbPosition = 4, top = 6, bottom = 7;
    LONG position = vertical ? m_position.y : m_position.x;
    const LONG line = vertical ? LineSize().cy : LineSize().cx;
    const LONG page = vertical ? PageSize().cy : PageSize().cx;
    switch (nSBCode) {
    case lineUp:
        position -= line;
        break;
    case lineDown:
        position += line;
        break;
    case pageUp:
        position -= page;
        break;
    case pageDown:
        position += page;
        break;
    case thumbTrack:
    case thumbPosition:
        position = static_cast<LONG>(nPos);
        break;
    case top:
        position = 0;
        break;
    case bottom:
        // Deliberately past the end; ScrollToPosition clamps it, so a total of 1000 in a client of
        // 300 ends at 700. Line and page steps rely on the same clamp at both ends.
        position = vertical ? m_totalLog.cy : m_totalLog.cx;
        break;
    default:
        return;
    }
    ScrollToPosition(vertical ? POINT{m_position.x, position} : POINT{position, m_position.y});
}

void CScrollView::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar*) {
    Scroll(false, nSBCode, nPos);
}

void CScrollView::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar*) {
    Scroll(true, nSBCode, nPos);
}

// CFormView.

IMPLEMENT_DYNAMIC(CFormView, CScrollView)

BEGIN_MESSAGE_MAP(CFormView, CScrollView)
ON_WM_PAINT()
END_MESSAGE_MAP()

CFormView::CFormView(UINT nIDTemplate) : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)) {}

CFormView::CFormView(LPCTSTR lpszTemplateName) : m_lpszTemplateName(lpszTemplateName) {}

BOOL CFormView::Create(LPCTSTR, LPCTSTR, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                       UINT nID, CCreateContext*) {
    const auto* found =
        platform::ui::FindDialogTemplate(nullptr, platform::ui::ResourceId(m_lpszTemplateName));
    if (!found || !pParentWnd || !pParentWnd->m_hWnd) {
        // Deletes this form, as CreateView expects of a view that fails, so no member may be
        // touched afterwards and the caller must not delete it.
        PostNcDestroy();
        return FALSE;
    }
    // A form is a child dialog without a frame of its own, wherever its template says.
    platform::ui::DialogTemplate child = *found;
    // The edits go to a copy, leaving the found template as it was. WS_VISIBLE is removed too, so
    // the form stays hidden until it has been sized and the caller's style asks for it to be
    // shown.
    child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_SYSMENU |
                                   DS_MODALFRAME | WS_VISIBLE | WS_DISABLED)) |
                  WS_CHILD;
    child.exStyle &= ~(WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE);
    child.x = 0;
    child.y = 0;
    if (!platform::ui::detail::CreateDialogFor(this, &child, pParentWnd->m_hWnd)) {
        PostNcDestroy();
        return FALSE;
    }
    // The dialog is created without the pane identifier; setting it here lets the frame's
    // RecalcLayout find the form through GetDlgItem.
    SetDlgCtrlID(static_cast<int>(nID));
    const RECT templateRect{0, 0, found->cx, found->cy};
    // Template sizes are in dialog units, which depend on the dialog's font, so they can be
    // converted to pixels only once the window exists. The result is the scrollable total: bars
    // are called for when the form gets less room than its template asks.
    RECT pixels = templateRect;
    ::MapDialogRect(m_hWnd, &pixels);
    SetScrollSizes(MM_TEXT, CSize(pixels.right, pixels.bottom));
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 FALSE);
    if (dwStyle & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CFormView::OnInitialUpdate() {
    // Copies the member values into the controls before the base class invalidates the view.
    UpdateData(FALSE);
    CScrollView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || !m_hWnd)
        return FALSE;
    // Only keyboard messages are dialog navigation; everything else goes through normal dispatch.
    if (pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST)
        return FALSE;
    // The frames the view sits in see its keys before the dialog keys take them: keys that
    // act frame-wide, and what the frame hands on to others, would otherwise never get there.
    for (HWND hwnd = m_hWnd; ::GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD;) {
        hwnd = ::GetParent(hwnd);
        if (!hwnd)
            break;
        auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(hwnd));
        if (frame && frame->PreTranslateMessage(pMsg))
            return TRUE;
    }
    // Reached only when no frame took the key; handles Tab, the arrow keys, Enter and the like
    // among the form's controls.
    return ::IsDialogMessage(m_hWnd, pMsg);
}

void CFormView::OnDraw(CDC*) {}

void CFormView::OnPaint() {
    // The dialog's own painting; the controls draw themselves.
    Default();
}

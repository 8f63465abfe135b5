/*
 * Lays out and paints a button row, and draws a double chevron that acts as a button. The toolbar
 * keeps buttons and separators in one ordered list; AddButton turns the counts so far into a
 * position, and OnPaint repeats the same sum to find the separators. Clicks come back through
 * OnCommand, which posts them to the parent. The chevron control posts its own id in the same way
 * but does not flip its state: its owner does that through SetCollapsed.
 */
#include "plugins/sms/widgets/FlatToolbar.h"

#include "outside/facadel/FlatButton.h"
#include "platform/base/Error.h"
#include "platform/gdi/DC.h"
#include "platform/ui/WindowDC.h"

IMPLEMENT_DYNAMIC(CFlatToolbar, CWnd)
IMPLEMENT_DYNAMIC(CFlatArrows, CWnd)

BEGIN_MESSAGE_MAP(CFlatToolbar, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CFlatArrows, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CFlatToolbar::CFlatToolbar() = default;

// Deletes the button objects while the toolbar window still exists. Separators are null entries,
// for which delete does nothing.
CFlatToolbar::~CFlatToolbar() {
    for (int i = 0; i < m_entries.GetSize(); ++i)
        delete m_entries[i];
    m_entries.RemoveAll();
    if (m_hWnd)
        DestroyWindow();
}

BOOL CFlatToolbar::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, L"CFlatToolbar", dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

// Needs the toolbar's window: the button becomes its child and takes its height from the client
// area. Buttons run left to right in the order of the calls.
void CFlatToolbar::AddButton(UINT bitmap, UINT inactiveBitmap, COLORREF selectionColour,
                             COLORREF transparentColour, UINT commandId, bool active) {
    CRect client;
    GetClientRect(&client);
    // After two buttons and one separator, x is 10 + 2 * 25 + 6 = 66, and the button spans 66 to
    // 86.
    const int x = kFirstButtonX + kButtonStep * m_nButtons + kSeparatorStep * m_nSeparators;
    auto* button = new CFlatButton;
    button->Create(CRect(x, client.top + 1, x + kButtonWidth, client.bottom), this, commandId,
                   kButtonStyle);
    button->SetBitmap(bitmap);
    button->SetInactiveBitmap(inactiveBitmap);
    button->SetSelColor(selectionColour);
    button->SetTransColor(transparentColour);
    button->SetActive(active);
    m_entries.Add(button);
    ++m_nButtons;
}

// Takes up space in the row but creates no window; OnPaint draws the line.
void CFlatToolbar::AddSeparator() {
    m_entries.Add(nullptr);
    ++m_nSeparators;
}

// Null entries and buttons without a window are skipped, since a control id can be read only from
// an existing window.
void CFlatToolbar::EnableButton(UINT commandId, bool active) {
    for (int i = 0; i < m_entries.GetSize(); ++i)
        if (CFlatButton* button = m_entries[i];
            button && button->m_hWnd && static_cast<UINT>(button->GetDlgCtrlID()) == commandId)
            button->SetActive(active);
}

// Returns the first match in the order of adding. The button still belongs to the toolbar, so the
// caller must not delete it.
CFlatButton* CFlatToolbar::GetButton(UINT commandId) const {
    for (int i = 0; i < m_entries.GetSize(); ++i)
        if (CFlatButton* button = m_entries[i];
            button && button->m_hWnd && static_cast<UINT>(button->GetDlgCtrlID()) == commandId)
            return button;
    return nullptr;
}

BOOL CFlatToolbar::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The high word carries the notification code, which is 0 for a plain click. Other codes and
    // accelerators go to the base class.
    if (wParam > 0xFFFF)
        return CWnd::OnCommand(wParam, lParam);
    // Posting lets the button finish handling its click before the parent acts on the command.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_COMMAND, wParam, lParam);
    return TRUE;
}

BOOL CFlatToolbar::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, GetSysColor(COLOR_3DFACE));
    return TRUE;
}

void CFlatToolbar::OnPaint() {
    // CPaintDC also validates the update region, which stops further WM_PAINT messages for it.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    int buttons = 0, separators = 0;
    for (int i = 0; i < m_entries.GetSize(); ++i) {
        if (m_entries[i]) {
            ++buttons;
            continue;
        }
        // Counts just the entries before this separator, as AddButton did. With two buttons before
        // it the line is at 10 + 50 = 60, between the second button's end at 55 and the next
        // button's start at 66.
        const int x = kFirstButtonX + kButtonStep * buttons + kSeparatorStep * separators;
        dc.FillSolidRect(x, client.top + 2, 1, client.Height() - 4, kSeparatorColour);
        ++separators;
    }
}

namespace {

// One copy of the widgets may have registered the class already; either registration serves.
void RegisterArrowsClass() {
    WNDCLASS existing{};
    if (GetClassInfo(nullptr, CFlatArrows::kClassName, &existing))
        return;
    WNDCLASS wc{};
    // Resizing repaints the whole control. As CS_DBLCLKS is absent, a quick second tap arrives as
    // another button-down and counts as a new press.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CWnd::AfxWndProc;
    wc.lpszClassName = CFlatArrows::kClassName;
    if (!RegisterClass(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
}

} // namespace

// Registers the window class here so that it is there before Create asks for it by name.
CFlatArrows::CFlatArrows() : m_crBackground(GetSysColor(COLOR_3DFACE)) {
    RegisterArrowsClass();
}

CFlatArrows::~CFlatArrows() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CFlatArrows::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(kClassName, L"CFlatArrows", dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

// Erasing is needed because the two directions are drawn at different places, and the old chevrons
// would otherwise remain.
void CFlatArrows::SetCollapsed(bool collapsed) {
    m_bCollapsed = collapsed;
    if (m_hWnd)
        Invalidate(TRUE);
}

BOOL CFlatArrows::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, m_crBackground);
    return TRUE;
}

void CFlatArrows::OnPaint() {
    CPaintDC dc(this);
    CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    CPen* old = dc.SelectObject(&pen);
    // Two chevrons 4 px apart, each an outline of a thick "v" (or its upside-down).
    for (int step : {0, 4}) {
        if (m_bCollapsed) {
            // y grows downwards, so the tip at y + 3 points down. With a position of 10 the
            // chevrons cover 10 to 13 and 14 to 17.
            const int y = m_nDownPos + step;
            const POINT outline[] = {{3, y},     {6, y + 3}, {9, y}, {8, y},
                                     {6, y + 2}, {4, y},     {3, y}};
            dc.Polyline(outline, 7);
        } else {
            // Here the tip is at y and points up. With a position of 72 the chevrons cover 72 to
            // 75 and 76 to 79.
            const int y = m_nUpPos + step;
            const POINT outline[] = {{3, y + 3}, {6, y},     {9, y + 3}, {8, y + 3},
                                     {6, y + 1}, {4, y + 3}, {3, y + 3}};
            dc.Polyline(outline, 7);
        }
    }
    // The pen must leave the DC before its destructor runs, because GDI does not delete a selected
    // pen.
    dc.SelectObject(old);
}

void CFlatArrows::OnLButtonDown(UINT, CPoint) {
    m_bPressed = true;
}

// A release without an earlier press on this control is ignored, such as one from a drag that
// began elsewhere.
void CFlatArrows::OnLButtonUp(UINT, CPoint) {
    if (!m_bPressed)
        return;
    m_bPressed = false;
    // Has the form of a button click: the id in the low word, a zero code in the high word and the
    // window handle in lParam.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID()),
                            reinterpret_cast<LPARAM>(m_hWnd));
    Invalidate(TRUE);
}

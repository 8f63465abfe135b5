/*
 * Shows a pop-up list of phone numbers, drawn by this class on top of a list control that stores
 * the texts and gives the row height. After Create and AddPhoneNumber, Display sizes the box from
 * its rows, places it and takes the mouse capture. Taps and arrow keys move m_nTracked, the
 * highlighted row; Pick makes it m_nSelected, the row with the marker, hides the box and notifies
 * m_pCommandParent. m_nSelected outlasts the closing, so the owner can ask for the description
 * afterwards.
 */
#include "outside/facadel/FlatPhoneBox.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CFlatPhoneBox, CListCtrl)

BEGIN_MESSAGE_MAP(CFlatPhoneBox, CListCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

namespace {
constexpr int kDefaultRowHeight = 16;
// The marker spans x 1 to 9 from the row's left edge, so it is 8 pixels wide.
constexpr int kMarkerLeft = 1;
constexpr int kMarkerRight = 9;
constexpr int kMarkerHeight = 5;
constexpr int kNumberField = 95;
// The padding widens the measured column and the margin is taken off again when drawing: a widest
// text of 100 gives a column of 110 and a text field of 105, unless the maximum width cuts in.
constexpr int kDescriptionPadding = 10;
constexpr int kDescriptionMargin = 5;
} // namespace

CFlatPhoneBox::CFlatPhoneBox() = default;

CFlatPhoneBox::~CFlatPhoneBox() {
    if (m_hWnd)
        DestroyWindow();
}

bool CFlatPhoneBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                           bool topLevel) {
    if (!pParentWnd || !pParentWnd->m_hWnd)
        return false;
    // The window is hung higher up than pParentWnd, so that the box is not clipped to it.
    // Notifications still go to pParentWnd, which is kept as a plain pointer and has to outlive
    // the box's use.
    CWnd* windowParent = topLevel ? pParentWnd->GetTopLevelParent() : pParentWnd->GetParent();
    if (!windowParent)
        windowParent = pParentWnd;
    m_pCommandParent = pParentWnd;
    // WS_VISIBLE is masked out last, so the caller's style cannot show the box before Display has
    // placed it.
    if (!CListCtrl::Create((dwStyle | WS_CHILD | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL) &
                               ~WS_VISIBLE,
                           rect, windowParent, nID))
        return false;
    InsertColumn(0, L"BLOB", LVCFMT_LEFT, kMarkerWidth);
    InsertColumn(1, L"NUMBER", LVCFMT_LEFT, 0);
    InsertColumn(2, L"DESCRIPTION", LVCFMT_LEFT, m_nDescriptionWidth);
    // Column 3 stays at width 0: it only carries the short text that GetSelectedDescription
    // returns.
    InsertColumn(3, L"SHORTDESCRIPTION", LVCFMT_LEFT, 0);
    return true;
}

void CFlatPhoneBox::ClearList() {
    // m_nSelected is kept; while it points past the rows, GetSelectedDescription returns an empty
    // string.
    if (m_hWnd)
        DeleteAllItems();
}

void CFlatPhoneBox::AddPhoneNumber(const CString& number, const CString& description,
                                   const CString& shortDescription) {
    if (!m_hWnd)
        return;
    const int row = InsertItem(GetItemCount(), L"");
    if (row < 0)
        return;
    SetItemText(row, 1, number);
    SetItemText(row, 2, description);
    SetItemText(row, 3, shortDescription);
}

void CFlatPhoneBox::SelectPhoneNumber(int index) {
    // An index out of range leaves the earlier selection. Nothing is repainted here, so the marker
    // moves at the next paint.
    if (m_hWnd && index >= 0 && index < GetItemCount())
        m_nSelected = index;
}

CString CFlatPhoneBox::GetSelectedDescription() const {
    if (!m_hWnd || m_nSelected < 0 || m_nSelected >= GetItemCount())
        return CString();
    return GetItemText(m_nSelected, 3);
}

// Chooses between two layouts: number and description, or with a large font the description alone.
// lfHeight may be negative, so its absolute value counts; without a readable font the normal
// layout is used.
bool CFlatPhoneBox::UseNormalFont() const {
    CFont* font = GetFont();
    LOGFONT lf{};
    if (!font || !font->GetLogFont(&lf))
        return true;
    return std::abs(lf.lfHeight) < kLargeFontHeight;
}

// Display, RowAt and OnPaint all take the height from here, so the box size, the hit test and the
// drawing agree. Without rows it falls back to 16.
int CFlatPhoneBox::RowHeight() const {
    CRect row;
    if (m_hWnd && GetItemCount() > 0 && GetItemRect(0, &row, LVIR_BOUNDS) && row.Height() > 0)
        return row.Height();
    return kDefaultRowHeight;
}

void CFlatPhoneBox::Display(CPoint point) {
    if (!m_hWnd)
        return;
    if (UseNormalFont()) {
        m_nTracked = -1;
        int widest = 0;
        CClientDC dc(this);
        CFont* old = dc.SelectObject(GetFont());
        for (int row = 0; row < GetItemCount(); ++row)
            widest = std::max<int>(widest, dc.GetTextExtent(GetItemText(row, 2)).cx);
        if (old)
            dc.SelectObject(old);
        // The width is kept in the member because OnPaint needs it for the text field.
        m_nDescriptionWidth = std::min(widest + kDescriptionPadding, kMaxDescriptionWidth);
        SetColumnWidth(1, kNumberWidth);
        SetColumnWidth(2, m_nDescriptionWidth);
    } else {
        SetColumnWidth(1, 0);
        SetColumnWidth(2, kLargeFontDescriptionWidth);
        m_nDescriptionWidth = kLargeFontDescriptionWidth;
    }
    // The 2 extra pixels are the frame, one on each side.
    const int width = GetColumnWidth(0) + GetColumnWidth(1) + GetColumnWidth(2) + 2;
    const int height = GetItemCount() * RowHeight() + 2;
    // The right edge is fixed, so the box grows to the left and point.x plays no part.
    const int left = kRightEdge - width;
    int top = point.y;
    CRect bounds(0, 0, 240, 320);
    if (CWnd* parent = GetParent())
        parent->GetClientRect(&bounds);
    // Opens upward, ending at the point, when it would reach below its window parent.
    if (top + height > bounds.bottom || kRightEdge > bounds.right)
        top = std::max(point.y - height, 0);
    MoveWindow(left, top, width, height, FALSE);
    // The capture brings taps outside the box to OnLButtonDown, which closes it.
    SetCapture();
    ShowWindow(SW_SHOW);
    BringWindowToTop();
    SHSipPreference(m_hWnd, SIP_FORCEDOWN);
    Invalidate(TRUE);
}

void CFlatPhoneBox::Close() {
    if (!m_hWnd || !IsWindowVisible())
        return;
    ShowWindow(SW_HIDE);
    // The capture may have passed to another window by now, and that one must keep it.
    if (GetCapture() == this)
        ReleaseCapture();
}

int CFlatPhoneBox::RowAt(CPoint point) const {
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point))
        return -1;
    // Takes off the top frame line: with rows of 16, y = 16 is row 0 and y = 17 is row 1. The
    // bottom frame line of a three-row box, y = 49, gives 3 and so -1.
    const int row = (point.y - 1) / RowHeight();
    return row >= 0 && row < GetItemCount() ? row : -1;
}

void CFlatPhoneBox::Pick(int row) {
    // Closed before the parent is told, so its handler finds the box hidden and the capture free.
    Close();
    // A negative row keeps the old selection, but the parent is notified all the same.
    if (row >= 0)
        m_nSelected = row;
    if (!m_pCommandParent || !m_pCommandParent->m_hWnd)
        return;
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), NM_CLICK};
    // SendMessage returns only after the handler has run, so the header can live on the stack.
    m_pCommandParent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CFlatPhoneBox::OnLButtonDown(UINT, CPoint point) {
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) {
        // A tap outside closes the box without a pick.
        Close();
        return;
    }
    const int row = RowAt(point);
    m_nTracked = row;
    if (row >= 0)
        Invalidate(FALSE);
}

void CFlatPhoneBox::OnLButtonUp(UINT, CPoint point) {
    const int row = RowAt(point);
    // The release must hit the row that was pressed; otherwise the box stays open and that row
    // stays highlighted.
    if (row >= 0 && row == m_nTracked)
        Pick(row);
}

UINT CFlatPhoneBox::OnGetDlgCode() {
    // Asks the dialog to pass on the arrows and Return instead of using them for its own
    // navigation.
    return DLGC_WANTALLKEYS | DLGC_WANTARROWS;
}

void CFlatPhoneBox::OnKeyDown(UINT nChar, UINT, UINT) {
    const int count = GetItemCount();
    if (count == 0)
        return;
    if (nChar == VK_UP) {
        // Wraps round: with three rows, Up goes from 0 or from no row to 2, and Down from 2 or
        // from no row to 0.
        m_nTracked = m_nTracked <= 0 ? count - 1 : m_nTracked - 1;
        Invalidate(FALSE);
    } else if (nChar == VK_DOWN) {
        m_nTracked = m_nTracked < 0 || m_nTracked >= count - 1 ? 0 : m_nTracked + 1;
        Invalidate(FALSE);
    }
    // Return acts on its release; its key-down never reaches the list.
}

void CFlatPhoneBox::OnKeyUp(UINT nChar, UINT, UINT) {
    if (nChar == VK_RETURN)
        Pick(m_nTracked);
}

BOOL CFlatPhoneBox::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CFlatPhoneBox::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    dc.FrameRect(&client, CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    CFont* old = dc.SelectObject(GetFont());
    dc.SetBkMode(TRANSPARENT);
    const bool normal = UseNormalFont();
    const int height = RowHeight();
    for (int row = 0; row < GetItemCount(); ++row) {
        // Rows start one pixel in, inside the frame, which is the offset RowAt takes off.
        CRect line(1, 1 + row * height, client.right - 1, 1 + (row + 1) * height);
        const bool tracked = row == m_nTracked;
        dc.FillSolidRect(&line, GetSysColor(tracked ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        dc.SetTextColor(GetSysColor(tracked ? COLOR_WINDOW : COLOR_WINDOWTEXT));
        if (row == m_nSelected) {
            const int middle = line.top + line.Height() / 2;
            // For row 0 at height 16 the line runs from 1 to 17, middle is 9 and the marker runs
            // from 7 to 12, five pixels high.
            CRect marker(line.left + kMarkerLeft, middle - kMarkerHeight / 2,
                         line.left + kMarkerRight, middle - kMarkerHeight / 2 + kMarkerHeight);
            dc.FillSolidRect(&marker, GetSysColor(tracked ? COLOR_WINDOW : COLOR_WINDOWTEXT));
        }
        const int textLeft = line.left + kMarkerWidth;
        if (normal) {
            CRect number(textLeft, line.top, textLeft + kNumberField, line.bottom);
            // DT_NOPREFIX prints an ampersand as it is instead of underlining the next character.
            dc.DrawText(GetItemText(row, 1), &number, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            CRect description(textLeft + kNumberWidth, line.top,
                              textLeft + kNumberWidth + m_nDescriptionWidth - kDescriptionMargin,
                              line.bottom);
            dc.DrawText(GetItemText(row, 2), &description,
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        } else {
            // With the large font the number is left out and the description takes the rest of the
            // row.
            CRect description(textLeft, line.top, line.right, line.bottom);
            dc.DrawText(GetItemText(row, 2), &description,
                        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }
    if (old)
        dc.SelectObject(old);
}

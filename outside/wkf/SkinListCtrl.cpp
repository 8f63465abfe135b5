/*
 * Lets an outside scroll bar drive a list view and keeps the two in step. The bar asks for sizes
 * and position in rows, and moves the list through DoScroll or SetPosition, which alone converts
 * rows to pixels. Changes from either side end in OnListChanged, which tells the bar to read the
 * values again.
 */
#include "outside/wkf/SkinListCtrl.h"

#include "platform/controls/ScrollBar.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CSkinListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CSkinListCtrl, CListCtrl)
ON_NOTIFY_REFLECT_EX(LVN_INSERTITEM, &CSkinListCtrl::OnInsertitem)
ON_NOTIFY_REFLECT_EX(LVN_DELETEITEM, &CSkinListCtrl::OnDeleteitem)
ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGED, &CSkinListCtrl::OnItemchanged)
ON_NOTIFY_REFLECT_EX(LVN_DELETEALLITEMS, &CSkinListCtrl::OnDeleteallitems)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

void CSkinListCtrl::SetScrollList(CSkinScrollList* scrollList) {
    // Stored before the bar is told, so the pointer is already in place if that call leads back
    // here. The bar is not owned; null means no bar to update.
    m_pScrollList = scrollList;
    if (m_pScrollList)
        m_pScrollList->SetListCtrl(this);
}

void CSkinListCtrl::OnListChanged() {
    if (m_pScrollList)
        m_pScrollList->UpdateScrollBar();
}

int CSkinListCtrl::GetTotalSize() {
    return m_hWnd ? GetItemCount() : 0;
}

int CSkinListCtrl::GetPageSize() {
    // At least one row, so a page step still moves a very low list.
    return m_hWnd ? std::max(GetCountPerPage(), 1) : 1;
}

int CSkinListCtrl::GetItemSize() {
    RECT row{};
    // The first row's height stands for the others; an empty list answers 1.
    if (m_hWnd && GetItemCount() > 0 && GetItemRect(0, &row, LVIR_BOUNDS))
        return std::max<int>(row.bottom - row.top, 1);
    return 1;
}

int CSkinListCtrl::GetScrollIndex() {
    return m_hWnd ? GetTopIndex() : 0;
}

void CSkinListCtrl::SetPosition(int index) {
    if (!m_hWnd)
        return;
    // With 100 rows and 10 per page the last top row is 90, so index 95 becomes 90; from top row
    // 85 with rows 20 high, that scrolls 5 * 20 = 100 pixels. A list shorter than its page stays
    // at 0.
    const int last = std::max(GetTotalSize() - GetPageSize(), 0);
    const int target = std::clamp(index, 0, last);
    const int rows = target - GetTopIndex();
    if (rows != 0)
        Scroll(CSize(0, rows * GetItemSize()));
    // Done even when nothing moved, so a bar pushed past the end returns to the real position.
    OnListChanged();
}

void CSkinListCtrl::DoScroll(int code) {
    const int top = GetScrollIndex();
    const int page = GetPageSize();
    switch (code) {
    case SB_LINEUP:
        SetPosition(top - 1);
        break;
    case SB_LINEDOWN:
        SetPosition(top + 1);
        break;
    case SB_PAGEUP:
        SetPosition(top - page);
        break;
    case SB_PAGEDOWN:
        SetPosition(top + page);
        break;
    case SB_TOP:
        SetPosition(0);
        break;
    case SB_BOTTOM:
        // Past the end on purpose; SetPosition limits it to the last full page.
        SetPosition(GetTotalSize());
        break;
    default:
        break;
    }
}

void CSkinListCtrl::OnUpdate() {
    if (m_hWnd)
        Invalidate();
    OnListChanged();
}

BOOL CSkinListCtrl::OnInsertitem(NMHDR*, LRESULT*) {
    OnListChanged();
    return FALSE;
}

BOOL CSkinListCtrl::OnDeleteitem(NMHDR*, LRESULT*) {
    OnListChanged();
    return FALSE;
}

BOOL CSkinListCtrl::OnItemchanged(NMHDR*, LRESULT*) {
    OnListChanged();
    return FALSE;
}

BOOL CSkinListCtrl::OnDeleteallitems(NMHDR*, LRESULT*) {
    OnListChanged();
    return FALSE;
}

void CSkinListCtrl::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // The base class scrolls first, so the bar then reads the new top row.
    CListCtrl::OnVScroll(nSBCode, nPos, pScrollBar);
    OnListChanged();
}

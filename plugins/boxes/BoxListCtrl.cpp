/*
 * Keeps the selection as an anchor row plus a signed extent and has the shown folder draw only the
 * rows whose look changed since the last paint. Pen, key and timer handlers change the anchor,
 * extent and range flag, then invalidate; custom draw compares them with the copies saved when the
 * previous paint ended. A tap goes out as NM_CLICK to the owner or parent, and OnClick hands its
 * reflection to the folder, while a hold or double tap calls the folder directly. After SetFolder,
 * ResetList must run to bring in the new folder's rows.
 */
#include "plugins/boxes/BoxListCtrl.h"

#include "platform/controls/CustomDraw.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"

#include <algorithm>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CBoxListCtrl, CSkinListCtrl)

BEGIN_MESSAGE_MAP(CBoxListCtrl, CSkinListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CBoxListCtrl::OnCustomDraw)
ON_NOTIFY_REFLECT(NM_CLICK, &CBoxListCtrl::OnClick)
ON_NOTIFY_REFLECT(LVN_GETDISPINFO, &CBoxListCtrl::OnGetDispInfo)
ON_NOTIFY_REFLECT(NM_RCLICK, &CBoxListCtrl::OnRClick)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
END_MESSAGE_MAP()

CBoxListCtrl::CBoxListCtrl() = default;

CBoxListCtrl::~CBoxListCtrl() = default;

// Both ends count, and the extent may be negative: anchor 5 with extent -2 covers rows 3 to 5, and
// extent 0 covers the anchor alone. A negative anchor means nothing is selected.
bool CBoxListCtrl::InRange(int row, int anchor, int extent) {
    if (anchor < 0)
        return false;
    const int other = anchor + extent;
    return row >= std::min(anchor, other) && row <= std::max(anchor, other);
}

bool CBoxListCtrl::IsSelected(int row) const {
    return InRange(row, m_nAnchor, m_nExtent);
}

// Cached items and the row count still belong to the previous folder until ResetList runs.
void CBoxListCtrl::SetFolder(CBaseItemFolder* folder) {
    m_pFolder = folder;
    m_nFirstCached = 0;
}

// The fields are cleared before the window test, so a call made before the window exists still
// drops the old selection and items.
void CBoxListCtrl::ResetList() {
    m_nFirstCached = 0;
    m_bRange = false;
    m_nAnchor = -1;
    m_nExtent = 0;
    m_cache.RemoveAll();
    if (!m_hWnd)
        return;
    SetItemCount(m_pFolder ? std::max(m_pFolder->GetItemCount(), 0) : 0);
    // The erase matters: OnEraseBkgnd sets m_bRepaintAll, without which rows whose selection did
    // not change would keep the old folder's pixels.
    Invalidate(TRUE);
    OnListChanged();
}

void CBoxListCtrl::TakeAppendedRows() {
    if (!m_hWnd || !m_pFolder)
        return;
    // New rows lie below the existing ones, so cached entries keep their row numbers. The flags
    // stop the control from repainting everything or scrolling.
    SetItemCountEx(std::max(m_pFolder->GetItemCount(), 0),
                   LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    OnListChanged();
}

void CBoxListCtrl::RemoveAllItems() {
    // The hold is called off first, so that it cannot reach the folder for a row that is gone.
    if (m_hWnd)
        KillTimer(kTapAndHoldTimer);
    m_bTimerArmed = false;
    m_bPenDown = false;
    m_nAnchor = -1;
    m_nExtent = 0;
    m_cache.RemoveAll();
    if (!m_hWnd)
        return;
    SetItemCount(0);
    Invalidate(TRUE);
    LRESULT result = 0;
    OnDeleteallitems(nullptr, &result);
}

void CBoxListCtrl::SetWidth(int width) {
    if (m_hWnd)
        SetColumnWidth(0, width);
}

bool CBoxListCtrl::GetSelectedItems(CTypedPtrArray<CPtrArray, CBaseItem*>& items) {
    if (m_nAnchor < 0 || !m_pFolder)
        return false;
    const int from = std::min(m_nAnchor, m_nAnchor + m_nExtent);
    const int to = std::max(m_nAnchor, m_nAnchor + m_nExtent);
    // Rows scrolled out of the cache are read from the folder, so a range longer than the page
    // is answered whole; a row found neither way answers nothing at all, so that a caller never
    // acts on part of what the user chose.
    CTypedPtrArray<CPtrArray, CBaseItem*> found;
    for (int row = from; row <= to; ++row) {
        // With the first cached row at 20, rows 18 and 19 give -2 and -1 and are read from the
        // folder, while row 20 is entry 0. Empty entries left by AlignCache also go to the folder.
        const int position = row - m_nFirstCached;
        CBaseItem* item =
            position >= 0 && position < m_cache.GetSize() ? m_cache[position] : nullptr;
        if (!item)
            item = m_pFolder->GetItem(row);
        if (!item)
            return false;
        found.Add(item);
    }
    items.Append(found);
    return true;
}

// Keeps entry i standing for row m_nFirstCached + i. With first row 10 and eight entries, a top of
// 13 drops three entries, and a top of 7 puts three empty ones in front. A jump down past the
// whole cache just empties it.
void CBoxListCtrl::AlignCache(int top) {
    if (m_nFirstCached < 0)
        m_nFirstCached = top;
    if (top > m_nFirstCached) {
        m_cache.RemoveAt(0, std::min(top - m_nFirstCached, static_cast<int>(m_cache.GetSize())));
    } else if (top < m_nFirstCached && m_cache.GetSize() > 0) {
        // Every entry keeps its row: the rows that came into view above get empty entries.
        m_cache.InsertAt(0, static_cast<CBaseItem*>(nullptr), m_nFirstCached - top);
    }
    m_nFirstCached = top;
}

void CBoxListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        return;
    case CDDS_POSTPAINT:
        // These copies describe what is now on screen; the next paint measures its changes against
        // them.
        m_nPaintedAnchor = m_nAnchor;
        m_nPaintedExtent = m_nExtent;
        m_bPaintedRange = m_bRange;
        m_bRepaintAll = false;
        m_bErased = false;
        m_bResetting = false;
        *pResult = CDRF_DODEFAULT;
        return;
    case CDDS_ITEMPREPAINT: {
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        // Aligned before each row, because PaintRow stores items relative to the top row and a
        // ResetList in mid-paint sets m_nFirstCached back to 0.
        AlignCache(GetTopIndex());
        const bool selected = IsSelected(row);
        const bool wasSelected = InRange(row, m_nPaintedAnchor, m_nPaintedExtent);
        // If the anchor moves from row 3 to row 4 with no extent, only those two rows differ and
        // are drawn. The others also answer CDRF_SKIPDEFAULT, so their old pixels stay.
        if (selected != wasSelected || (selected && m_bRange != m_bPaintedRange) || m_bRepaintAll)
            PaintRow(draw);
        *pResult = CDRF_SKIPDEFAULT;
        return;
    }
    default:
        *pResult = CDRF_DODEFAULT;
        return;
    }
}

void CBoxListCtrl::PaintRow(NMLVCUSTOMDRAW* draw) {
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
    CRect rect;
    GetItemRect(row, &rect, LVIR_BOUNDS);
    CRect client;
    GetClientRect(&client);
    // When all rows fit in the client height, the row is stretched to the right edge: 10 rows of
    // 20 pixels in a height of 240 leave 40 to spare.
    if (client.Height() - GetItemCount() * std::max(rect.Height(), 1) >= 0)
        rect.right = client.right;

    const COLORREF window = GetSysColor(COLOR_WINDOW);
    COLORREF background = window;
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const bool selected = IsSelected(row);
    if (m_nAnchor >= 0 && m_bRange && selected) {
        background = GetSysColor(COLOR_HIGHLIGHT);
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    dc->FillSolidRect(&rect, background);
    if (m_nAnchor >= 0 && !m_bRange && row == m_nAnchor) {
        // The anchor without a range: a thin frame above and below, the row itself unmarked.
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        dc->FillSolidRect(rect.left, rect.top, rect.Width(), 1, highlight);
        // The lowest pixel line belongs to the separator drawn last: for a row from 0 to 20 the
        // frame is at 18 and the separator at 19.
        dc->FillSolidRect(rect.left, rect.bottom - 2, rect.Width(), 1, highlight);
    }
    dc->SetTextColor(text);
    dc->SetBkColor(background);

    if (m_pFolder) {
        const CRect itemRect(rect.left, rect.top, rect.right, rect.bottom - 1);
        CBaseItem* item = m_pFolder->DrawItem(dc, row, itemRect);
        if (!item) {
            // The folder has fewer items than rows: read its count again, once per paint, and
            // only when it changed, so a folder that never draws cannot keep the list busy.
            if (!m_bResetting && m_pFolder->GetItemCount() != GetItemCount()) {
                m_bResetting = true;
                ResetList();
            }
        } else if (row >= m_nFirstCached) {
            // A partial repaint can start below the top row; growing the array leaves null entries
            // for the rows not yet drawn.
            m_cache.SetAtGrow(row - m_nFirstCached, item);
        }
    }

    CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CPen* old = dc->SelectObject(&shadow);
    dc->MoveTo(rect.left, rect.bottom - 1);
    dc->LineTo(rect.right, rect.bottom - 1);
    // The old pen goes back before shadow is destroyed, since a pen still selected into a device
    // context cannot be deleted.
    dc->SelectObject(old);
}

// Fills the background once per paint; m_bErased stays set until the post-paint stage, so further
// erases before then leave drawn rows alone.
BOOL CBoxListCtrl::OnEraseBkgnd(CDC* pDC) {
    if (!m_bErased) {
        m_bErased = true;
        m_bRepaintAll = true;
        CRect client;
        GetClientRect(&client);
        pDC->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    }
    return TRUE;
}

int CBoxListCtrl::RowAt(CPoint point) const {
    const int count = GetItemCount();
    const int top = GetTopIndex();
    // One row more than the full page is tested, to catch a partly visible last row: top 10 with 8
    // full rows tests 10 to 18. An empty list gives -1.
    const int last = std::min(count - 1, top + GetCountPerPage());
    for (int row = top; row <= last; ++row) {
        CRect rect;
        if (GetItemRect(row, &rect, LVIR_BOUNDS) && rect.PtInRect(point))
            return row;
    }
    return -1;
}

void CBoxListCtrl::HitTest(CPoint point) {
    const int row = RowAt(point);
    m_nPenDownRow = row;
    // A press inside a highlighted range keeps it, so a hold or right click can act on all of it.
    // A press elsewhere on a row selects that row alone, and one on empty space keeps the anchor
    // but turns the highlight off.
    if (row >= 0 && (!m_bRange || !IsSelected(row))) {
        m_nAnchor = row;
        m_nExtent = 0;
    }
    m_bRange = row >= 0;
    Invalidate(FALSE);
}

POINT CBoxListCtrl::ScreenPoint(CPoint point) const {
    ClientToScreen(&point);
    return point;
}

// The flag is cleared too, because KillTimer does not withdraw a WM_TIMER already posted; OnTimer
// checks it.
void CBoxListCtrl::StopHoldTimer() {
    KillTimer(kTapAndHoldTimer);
    m_bTimerArmed = false;
}

void CBoxListCtrl::OnLButtonDown(UINT, CPoint point) {
    m_bPenDown = true;
    m_penDown = point;
    m_previous = point;
    HitTest(point);
    if (m_nPenDownRow >= 0) {
        SetTimer(kTapAndHoldTimer, kTapAndHoldMilliseconds);
        m_bTimerArmed = true;
    }
    // With capture, moves beyond the edges still arrive, which scrolling during a drag depends on.
    SetCapture();
}

void CBoxListCtrl::OnMouseMove(UINT nFlags, CPoint point) {
    // A shift of 5 pixels on either axis keeps the hold alive; 6 ends it and lets a range drag
    // begin.
    if (m_bTimerArmed && (std::abs(point.x - m_penDown.x) > kHoldSlop ||
                          std::abs(point.y - m_penDown.y) > kHoldSlop))
        StopHoldTimer();
    // A folder without multiple selection holds the anchor at the pressed row, however far the pen
    // moves.
    if (m_bPenDown && m_pFolder && !m_pFolder->IsMultiSelectable()) {
        m_nAnchor = m_nPenDownRow;
        m_nExtent = 0;
        return;
    }
    if (!m_bTimerArmed && m_bPenDown) {
        const int row = RowAt(point);
        if (m_nPenDownRow != -1 && m_nPenDownRow != m_nAnchor) {
            // The pen went down inside a range, off its anchor: a new range starts there.
            m_nAnchor = m_nPenDownRow;
            if (row != -1)
                m_nExtent = row - m_nAnchor;
            m_bRepaintAll = true;
        } else if (m_nPenDownRow != -1 && m_nPenDownRow == m_nAnchor) {
            CRect client;
            GetClientRect(&client);
            const bool moved = std::abs(point.x - m_previous.x) > kDragStep ||
                               std::abs(point.y - m_previous.y) > kDragStep;
            const int count = GetItemCount();
            // Above the top edge, each sufficiently large move scrolls one step until the far end
            // reaches row 0. The extent changes only if the top row really moved: anchor 5 with
            // extent -2 becomes -3. The branch below mirrors this down to the last row.
            if (point.y < client.top && moved && m_bRange && m_nAnchor + m_nExtent > 0) {
                const int top = GetTopIndex();
                Scroll(CSize(0, -kDragScrollPixels));
                if (GetTopIndex() != top)
                    --m_nExtent;
            } else if (point.y >= client.bottom && moved && m_bRange &&
                       m_nAnchor + m_nExtent < count - 1) {
                const int top = GetTopIndex();
                Scroll(CSize(0, kDragScrollPixels));
                if (GetTopIndex() != top)
                    ++m_nExtent;
            } else if (row != -1) {
                // Over a row, the far end follows the pen: from anchor 4, row 7 gives extent 3 and
                // row 2 gives -2.
                m_nExtent = row - m_nAnchor;
            }
        }
        Invalidate(FALSE);
    }
    m_previous = point;
    CSkinListCtrl::OnMouseMove(nFlags, point);
}

void CBoxListCtrl::OnLButtonUp(UINT, CPoint point) {
    // Capture is released before the pen test, because a completed hold has already cleared
    // m_bPenDown while capture is still held.
    if (GetCapture() == this)
        ReleaseCapture();
    if (!m_bPenDown)
        return;
    StopHoldTimer();
    m_bPenDown = false;
    if (m_nPenDownRow == -1)
        return;
    // A tap must end on the row where it began, less than 30 pixels away on each axis. It reduces
    // any range to that row before the click is sent.
    if (RowAt(point) == m_nPenDownRow && std::abs(point.x - m_penDown.x) < kTapSlop &&
        std::abs(point.y - m_penDown.y) < kTapSlop) {
        m_nAnchor = m_nPenDownRow;
        m_nExtent = 0;
        Invalidate(FALSE);
        SendClick();
    }
}

// Only a plain NMHDR is sent, with no point or row in it. It can live on the stack because
// SendMessage returns after the receiver is done.
void CBoxListCtrl::SendClick() {
    NMHDR header{};
    header.hwndFrom = m_hWnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    header.code = NM_CLICK;
    CWnd* owner = m_pOwner ? m_pOwner : GetParent();
    if (owner)
        owner->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CBoxListCtrl::OnClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // The position comes from m_penDown, so whoever calls SendClick must have set it.
    if (m_pFolder)
        m_pFolder->OnClick(this, ScreenPoint(m_penDown));
}

void CBoxListCtrl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kTapAndHoldTimer) {
        CSkinListCtrl::OnTimer(nIDEvent);
        return;
    }
    KillTimer(kTapAndHoldTimer);
    if (m_bTimerArmed && m_bPenDown) {
        // Both flags drop before the folder is called, so the release that ends the hold is not
        // taken for a tap.
        m_bTimerArmed = false;
        m_bPenDown = false;
        if (m_pFolder)
            m_pFolder->OnTapAndHold(this, ScreenPoint(m_penDown));
    }
}

// Windows sends this in place of the second button down, so m_bPenDown stays false and the second
// release sends no further click. The first tap's click has already gone out.
void CBoxListCtrl::OnLButtonDblClk(UINT, CPoint point) {
    if (m_bTimerArmed) {
        StopHoldTimer();
        m_bPenDown = false;
    }
    if (m_pFolder)
        m_pFolder->OnDoubleClick(this, ScreenPoint(point));
}

void CBoxListCtrl::OnRClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    const CPoint point(activate->ptAction);
    // Selects as a pen press would, so the folder finds the same selection as after a tap and
    // hold, without the wait.
    HitTest(point);
    if (m_pFolder)
        m_pFolder->OnTapAndHold(this, ScreenPoint(point));
}

void CBoxListCtrl::OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(pNMHDR);
    const int position = info->item.iItem - m_nFirstCached;
    if (position < 0 || position >= m_cache.GetSize())
        return;
    // The folder paints the text itself, so the control gets an empty string for cached rows.
    if ((info->item.mask & LVIF_TEXT) && info->item.iSubItem >= 0 && info->item.iSubItem <= 3 &&
        info->item.pszText && info->item.cchTextMax > 0)
        info->item.pszText[0] = L'\0';
}

void CBoxListCtrl::OnKeyDown(UINT nChar, UINT, UINT) {
    const int count = GetItemCount();
    if (nChar == VK_UP) {
        // Up stops at row 0 and does nothing without an anchor, whereas Down from anchor -1
        // selects row 0 unless the list is empty.
        if (m_nAnchor <= 0)
            return;
        --m_nAnchor;
    } else if (nChar == VK_DOWN) {
        if (m_nAnchor >= count - 1)
            return;
        ++m_nAnchor;
    } else {
        return;
    }
    m_nExtent = 0;
    m_bRange = true;
    Invalidate(FALSE);
    EnsureVisible(m_nAnchor, FALSE);
}

void CBoxListCtrl::OnKeyUp(UINT nChar, UINT, UINT) {
    if (nChar == VK_RETURN && m_nAnchor >= 0 && m_nAnchor < GetItemCount()) {
        CRect rect;
        GetItemRect(m_nAnchor, &rect, LVIR_BOUNDS);
        // OnClick reports m_penDown, so the row's centre stands in for a pen position.
        m_penDown = rect.CenterPoint();
        SendClick();
    }
    Default();
}

BOOL CBoxListCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The folder is offered the command first; the base class sees it only if the folder declines
    // or none is shown.
    if (m_pFolder && m_pFolder->OnCommand(this, static_cast<UINT>(wParam), lParam))
        return TRUE;
    return CSkinListCtrl::OnCommand(wParam, lParam);
}

BOOL CBoxListCtrl::PreTranslateMessage(MSG* pMsg) {
    // Enter is a tap on the anchor row (on its release), never the dialog's default button.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        return TRUE;
    return CSkinListCtrl::PreTranslateMessage(pMsg);
}

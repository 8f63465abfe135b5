/*
 * A list whose rows open a popup menu and report taps to the parent window. The pen position is
 * stored on button down and used when the context gesture arrives, which selects the row and
 * builds the menu from the options for that row's icon. The chosen command comes back to this
 * window and is passed on to the parent. Two columns share a fixed total width that shrinks when a
 * scroll bar is needed.
 */
#include "plugins/addressbook/MenuListCtrl.h"

#include "platform/ui/Menu.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CMenuListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CMenuListCtrl, CListCtrl)
ON_WM_LBUTTONDOWN()
ON_NOTIFY_REFLECT(GN_CONTEXTMENU, &CMenuListCtrl::OnContextMenu)
ON_NOTIFY_REFLECT_EX(NM_CLICK, &CMenuListCtrl::OnClick)
END_MESSAGE_MAP()

BOOL CMenuListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CListCtrl::Create(dwStyle, rect, pParentWnd, nID);
}

void CMenuListCtrl::AddMenuOption(UINT id, const CString& text, int image) {
    options.push_back({text, id, image});
}

void CMenuListCtrl::RemoveMenuOptions() {
    options.clear();
}

bool CMenuListCtrl::IsMenuOption(UINT id) const {
    // Id 0 marks a separator and is never a command.
    return id != 0 && std::any_of(options.begin(), options.end(),
                                  [id](const MenuOption& option) { return option.id == id; });
}

std::vector<CMenuListCtrl::MenuOption> CMenuListCtrl::OptionsForImage(int image) const {
    std::vector<MenuOption> shown;
    for (const MenuOption& option : options)
        if (option.image == -1 || option.image == image)
            shown.push_back(option);
    return shown;
}

void CMenuListCtrl::FitColumns() {
    if (!m_hWnd)
        return;
    const int page = GetCountPerPage();
    const int width = GetItemCount() > page ? kWidthBesideScrollBar : kFullWidth;
    const int first = GetColumnWidth(0);
    const int second = GetColumnWidth(1);
    if (first + second == width)
        return;
    // The wider column keeps its width and the other takes the rest: for a total of 200, columns
    // of 120 and 60 become 120 and 80.
    if (second <= first)
        SetColumnWidth(1, width - first);
    else
        SetColumnWidth(0, width - second);
}

void CMenuListCtrl::BeginColumnDrag() {
    // Drawing stays off until EndColumnDrag, so each start needs its end or the list stops
    // repainting.
    SetRedraw(FALSE);
    width0 = GetColumnWidth(0);
    width1 = GetColumnWidth(1);
}

void CMenuListCtrl::EndColumnDrag(int column) {
    const int width = GetItemCount() > GetCountPerPage() ? kWidthBesideScrollBar : kFullWidth;
    const int dragged = GetColumnWidth(column == 1 ? 1 : 0);
    // A column dragged wider than the list leaves the other at 0, not at a negative width.
    SetColumnWidth(column == 1 ? 0 : 1, std::max(0, width - dragged));
    width0 = GetColumnWidth(0);
    width1 = GetColumnWidth(1);
    SetRedraw(TRUE);
    Invalidate();
}

void CMenuListCtrl::OnLButtonDown(UINT nFlags, CPoint point) {
    // Stored before the base handler runs, since the list control can send its notifications from
    // within that call. (-1, -1) stands for a tap beside the rows.
    lastTap = HitTest(point) >= 0 ? point : CPoint(-1, -1);
    CListCtrl::OnLButtonDown(nFlags, point);
}

void CMenuListCtrl::OnContextMenu(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 1;
    const auto* info = reinterpret_cast<NMRGINFO*>(pNMHDR);
    CPoint point = info->ptAction;
    ScreenToClient(&point);
    // Without a stored tap on a row, the gesture's own position is tried.
    if (lastTap.x == -1 && lastTap.y == -1)
        lastTap = HitTest(point) >= 0 ? point : CPoint(-1, -1);
    if (lastTap.x == -1 && lastTap.y == -1)
        return;
    const int row = HitTest(lastTap);
    if (row < 0)
        return;
    // A row that is already selected keeps the whole multiple selection, so the menu can act on
    // all of it; any other row becomes the only selected one.
    if (!(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
        SetRedraw(FALSE);
        for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED))
            SetItemState(i, 0, LVIS_SELECTED);
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SetRedraw(TRUE);
        Invalidate();
    }
    // The selection above has changed by now, even when there is no menu to show.
    if (options.empty())
        return;
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    GetItem(&item);
    CMenu menu;
    menu.CreatePopupMenu();
    for (const MenuOption& option : OptionsForImage(item.iImage)) {
        if (option.id == 0)
            menu.AppendMenu(MF_SEPARATOR);
        else
            menu.AppendMenu(MF_STRING, option.id, option.text);
    }
    // The menu needs screen coordinates, so it uses the point as it arrived. This window is the
    // owner, so the choice arrives in OnCommand.
    menu.TrackPopupMenu(TPM_LEFTALIGN, info->ptAction.x, info->ptAction.y, this);
}

BOOL CMenuListCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (IsMenuOption(LOWORD(wParam))) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CListCtrl::OnCommand(wParam, lParam);
}

BOOL CMenuListCtrl::OnClick(NMHDR* pNMHDR, LRESULT*) {
    const auto* activate = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
    // A tap below the last row has index -1 and is not reported.
    if (activate->iItem >= 0)
        if (CWnd* parent = GetParent()) {
            // Only a plain header is sent, without the row, so the parent has to ask the list
            // which row is meant.
            NMHDR header{};
            header.hwndFrom = m_hWnd;
            header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            header.code = kRowTapped;
            parent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        }
    // FALSE lets the parent receive the original NM_CLICK as well.
    return FALSE;
}

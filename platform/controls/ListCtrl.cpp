/*
 * Holds both ends of the list view: the window procedure that runs the control and the CListCtrl
 * methods that talk to it. Each window keeps a ListState; the procedure fetches it for every
 * message and hands the work on to functions that share it, with LVM_ messages going to
 * ListMessage and pen, key, paint and scroll messages to handlers of their own. The CListCtrl
 * methods pack their arguments into an LVM_ message, send it to m_hWnd and convert the answer, so
 * the items live in the control and not in the C++ object. The window class is registered during
 * static initialization, ahead of any Create.
 */
#include "platform/controls/ListCtrl.h"

#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Paint.h"

namespace platform::controls::listview {
namespace {

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = platform::controls::TrackState<ListState>(hwnd, message);
    // The handlers below all take the state by reference, so a message that comes without one gets
    // the default treatment.
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // The control's own messages are taken out as a range, so the switch only sees window
    // messages. A message numbered above LVM_LAST would end up in DefControlProc instead.
    if (message >= LVM_FIRST && message <= LVM_LAST)
        return ListMessage(hwnd, *state, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        // Created with no size and without WS_VISIBLE; SyncHeader then places it and decides
        // whether it shows. The null menu argument gives it child id 0.
        state->header = CreateWindowEx(0, WC_HEADER, L"", WS_CHILD | HDS_BUTTONS, 0, 0, 0, 0, hwnd,
                                       nullptr, nullptr, nullptr);
        SyncHeader(hwnd, *state);
        return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
        // The header spans the client width and its visibility depends on the window, so a new
        // size and a new style both have to pass through here before the repaint.
        SyncHeader(hwnd, *state);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillSolid(reinterpret_cast<HDC>(wParam), client, Resolve(state->bkColour, COLOR_WINDOW));
        // Nonzero tells the system that the background is done, so it doesn't erase again with the
        // class brush.
        return 1;
    }
    case WM_SETFONT:
        // Only the handle is kept, so whoever sent the font must keep it alive while the list uses
        // it.
        state->font = reinterpret_cast<HFONT>(wParam);
        if (state->header)
            SendMessage(state->header, WM_SETFONT, wParam, lParam);
        // The low word of lParam is the sender's redraw flag; with zero the new font shows at the
        // next repaint.
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Set before the repaint and the notification, so that painting and a parent that calls
        // back both meet the new focus state.
        state->hasFocus = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        // Without these flags a dialog would use the arrow keys to move between its controls and
        // the list would not get them.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnPenDown(hwnd, *state, PointOf(lParam), message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_MOUSEMOVE:
        // Movement matters to the scroll bar alone; a pen dragged over the rows selects nothing.
        OnScrollBar(hwnd, *state, WM_MOUSEMOVE, PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnPenUp(hwnd, *state, PointOf(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // lParam names the window that gains the capture. If that is another window, no pen-up
        // will follow here, so the press and a scroll bar drag are dropped; if it is this one,
        // both go on.
        if (reinterpret_cast<HWND>(lParam) != hwnd) {
            state->penDown = false;
            state->scroll.EndDrag();
        }
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, *state, static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
        // Must come before topLine is read below, because MakeLayout clamps it to the range that
        // the present size and item count allow.
        const Layout layout = MakeLayout(hwnd, *state);
        // The list scrolls along one axis only, counted in lines, so both scroll messages share
        // this path. The result is a distance from topLine and not a new position.
        const int lines = platform::controls::ListScrollBar::LinesFor(
            LOWORD(wParam), static_cast<int>(HIWORD(wParam)), state->topLine, layout.lines,
            layout.linesPerPage);
        ScrollLines(hwnd, *state, lines);
        return 0;
    }
    case WM_NOTIFY:
        return OnHeaderNotify(hwnd, *state, wParam, lParam);
    default:
        return platform::controls::DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Initialized for its side effect: the class gets registered without a call from the program.
// Nothing reads the constant, hence the attribute.
[[maybe_unused]] const bool registered =
    platform::controls::RegisterControlClass(WC_LISTVIEW, ListViewProc);

} // namespace
} // namespace platform::controls::listview

namespace {

using platform::controls::AsLParam;
using platform::controls::KnownImageList;
using platform::controls::ReplaceImageList;
using platform::controls::SendAs;

} // namespace

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CListCtrl::GetItemCount() const {
    return SendAs<int>(m_hWnd, LVM_GETITEMCOUNT);
}

BOOL CListCtrl::SetItemCount(int nItems) {
    // The zero lParam means no LVSICF_ flags, unlike SetItemCountEx, whose default is
    // LVSICF_NOINVALIDATEALL.
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(nItems), 0);
}

BOOL CListCtrl::SetItemCountEx(int iCount, DWORD dwFlags) {
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(iCount), dwFlags);
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    return SendAs<int>(m_hWnd, LVM_INSERTITEM, 0, AsLParam(pItem));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    // The image, state and data arguments are fillers; their bits are missing from the mask, so
    // they don't count.
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem, int nImage) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
}

// The other text overloads end here, and this one ends in the LVITEM overload, so every insertion
// goes out as the same message. Only members named in nMask count.
int CListCtrl::InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask,
                          int nImage, LPARAM lParam) {
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
    // LVITEM serves reading as well as writing, so its text pointer is not const; the cast only
    // fits the caller's constant text into it.
    item.pszText = const_cast<LPWSTR>(lpszItem);
    item.state = nState;
    item.stateMask = nStateMask;
    item.iImage = nImage;
    item.lParam = lParam;
    return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int nItem) {
    return SendAs<BOOL>(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0);
}

BOOL CListCtrl::DeleteAllItems() {
    return SendAs<BOOL>(m_hWnd, LVM_DELETEALLITEMS);
}

BOOL CListCtrl::GetItem(LVITEM* pItem) const {
    return SendAs<BOOL>(m_hWnd, LVM_GETITEM, 0, AsLParam(pItem));
}

BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    return SendAs<BOOL>(m_hWnd, LVM_SETITEM, 0, AsLParam(pItem));
}

BOOL CListCtrl::SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage,
                        UINT nState, UINT nStateMask, LPARAM lParam) {
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    item.iImage = nImage;
    item.state = nState;
    item.stateMask = nStateMask;
    item.lParam = lParam;
    return SetItem(&item);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    // Grows the buffer until the text fits.
    for (int size = 256;; size *= 4) {
        std::vector<wchar_t> buffer(static_cast<std::size_t>(size), L'\0');
        // The buffer starts out zeroed and its full size goes along as the limit, terminator
        // included.
        const int length = GetItemText(nItem, nSubItem, buffer.data(), size);
        // A length of size - 1 may be a text that was cut off, so only a shorter one counts as
        // complete: 255 characters in the first buffer of 256 lead to another try with 1024.
        // Growth stops at 1 << 20 characters, where the text is returned as far as it fits.
        if (length < size - 1 || size >= (1 << 20))
            return CString(buffer.data());
    }
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const {
    LVITEM item{};
    // The row travels in wParam, so iItem and mask stay zero in this message and in SetItemText.
    item.iSubItem = nSubItem;
    item.pszText = lpszText;
    item.cchTextMax = nLen;
    return SendAs<int>(m_hWnd, LVM_GETITEMTEXT, static_cast<WPARAM>(nItem), AsLParam(&item));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    LVITEM item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszText);
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMTEXT, static_cast<WPARAM>(nItem), AsLParam(&item));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    // Zero stands for a failed read as well as for an item whose data is zero, so a caller who
    // must tell them apart needs GetItem.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    // LVIF_PARAM alone is set, so the null text and the zeros leave the item's other members as
    // they are.
    return SetItem(nItem, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(dwData));
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    return SendAs<UINT>(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEM item{};
    item.state = nState;
    // Only bits set here change. To deselect, pass state 0 with mask LVIS_SELECTED; focus and
    // check box then stay untouched.
    item.stateMask = nMask;
    return SetItemState(nItem, &item);
}

BOOL CListCtrl::SetItemState(int nItem, LVITEM* pItem) {
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), AsLParam(pItem));
}

BOOL CListCtrl::GetCheck(int nItem) const {
    // The check box is kept as a state image number in bits 12 to 15: 1 is unchecked and 2 is
    // checked. A state of 0x2000 shifts down to 2 and gives TRUE; 0, no state image, gives FALSE.
    const UINT image = (GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12);
    return image == 2 ? TRUE : FALSE;
}

BOOL CListCtrl::SetCheck(int nItem, BOOL fCheck) {
    // Writes number 1 rather than 0 for unchecked, since 0 would mean no state image at all. The
    // mask keeps selection and focus out of it.
    return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), LVIS_STATEIMAGEMASK);
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    return SendAs<int>(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELONG(nFlags, 0));
}

UINT CListCtrl::GetSelectedCount() const {
    return SendAs<UINT>(m_hWnd, LVM_GETSELECTEDCOUNT);
}

// Positions are item indexes plus one, so that null ends the walk.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    // The search starts after the given index, so -1 takes in item 0. With nothing selected it
    // returns -1, which plus one makes the null position.
    const int first = GetNextItem(-1, LVNI_SELECTED);
    return reinterpret_cast<POSITION>(static_cast<std::intptr_t>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    // With items 2 and 5 selected the walk starts at position 3; the first call returns 2 and
    // leaves 6, the second returns 5 and leaves null. A null position gives -1 and stays null. The
    // next item is looked up before the caller gets the current one, so deselecting the current
    // one doesn't break the walk.
    const int current = static_cast<int>(reinterpret_cast<std::intptr_t>(pos)) - 1;
    const int next = current >= 0 ? GetNextItem(current, LVNI_SELECTED) : -1;
    pos = reinterpret_cast<POSITION>(static_cast<std::intptr_t>(next + 1));
    return current;
}

int CListCtrl::GetSelectionMark() const {
    return SendAs<int>(m_hWnd, LVM_GETSELECTIONMARK);
}

int CListCtrl::SetSelectionMark(int iIndex) {
    return SendAs<int>(m_hWnd, LVM_SETSELECTIONMARK, 0, iIndex);
}

int CListCtrl::FindItem(LVFINDINFO* pFindInfo, int nStart) const {
    return SendAs<int>(m_hWnd, LVM_FINDITEM, static_cast<WPARAM>(nStart), AsLParam(pFindInfo));
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    // The caller's value goes in wParam and the function in lParam. The function is called by
    // address, so this only works within one process.
    return SendAs<BOOL>(m_hWnd, LVM_SORTITEMS, dwData, reinterpret_cast<LPARAM>(pfnCompare));
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    return SendAs<int>(m_hWnd, LVM_INSERTCOLUMN, static_cast<WPARAM>(nCol), AsLParam(pColumn));
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMN column{};
    // Text and format are always sent, width and subitem only when given. InsertColumn(0, text)
    // sends mask 0x0005, and with a width of 80 it sends 0x0007.
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    // -1 means not given, because 0 is a real subitem number.
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    return SendAs<BOOL>(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol), 0);
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const {
    return SendAs<BOOL>(m_hWnd, LVM_GETCOLUMN, static_cast<WPARAM>(nCol), AsLParam(pColumn));
}

BOOL CListCtrl::SetColumn(int nCol, const LVCOLUMN* pColumn) {
    return SendAs<BOOL>(m_hWnd, LVM_SETCOLUMN, static_cast<WPARAM>(nCol), AsLParam(pColumn));
}

int CListCtrl::GetColumnWidth(int nCol) const {
    return SendAs<int>(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0);
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    // The width takes up the low word only, so LVSCW_AUTOSIZE (-1) leaves as 0xFFFF and has to be
    // read back as a signed 16-bit value.
    return SendAs<BOOL>(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELONG(cx, 0));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() {
    HWND header = SendAs<HWND>(m_hWnd, LVM_GETHEADER);
    if (!header)
        return nullptr;
    // The wrapper is attached on first use and kept while the handle stays the same. A list window
    // created anew has another header, so the old handle is let go before the new one is attached.
    if (m_header.m_hWnd != header) {
        if (m_header.m_hWnd)
            m_header.Detach();
        m_header.Attach(header);
    }
    return &m_header;
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    if (!lpRect)
        return FALSE;
    // The rectangle is input as well as output: left carries the LVIR_ code in, and the answer
    // overwrites it.
    lpRect->left = static_cast<LONG>(nCode);
    return SendAs<BOOL>(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), AsLParam(lpRect));
}

BOOL CListCtrl::GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) {
    // As in GetItemRect the request travels inside the rectangle: top holds the subitem and left
    // the LVIR_ code, so whatever the caller had in them is lost.
    ref.top = iSubItem;
    ref.left = nArea;
    return SendAs<BOOL>(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(iItem),
                        AsLParam(static_cast<RECT*>(&ref)));
}

BOOL CListCtrl::GetItemPosition(int nItem, LPPOINT lpPoint) const {
    return SendAs<BOOL>(m_hWnd, LVM_GETITEMPOSITION, static_cast<WPARAM>(nItem), AsLParam(lpPoint));
}

int CListCtrl::HitTest(LVHITTESTINFO* pHitTestInfo) const {
    return SendAs<int>(m_hWnd, LVM_HITTEST, 0, AsLParam(pHitTestInfo));
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const {
    LVHITTESTINFO info{};
    info.pt = pt;
    const int item = HitTest(&info);
    // The flags are optional; the item index, or -1, comes back either way.
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

int CListCtrl::SubItemHitTest(LPLVHITTESTINFO pInfo) {
    return SendAs<int>(m_hWnd, LVM_SUBITEMHITTEST, 0, AsLParam(pInfo));
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK) {
    return SendAs<BOOL>(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK);
}

BOOL CListCtrl::Scroll(CSize size) {
    return SendAs<BOOL>(m_hWnd, LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy);
}

BOOL CListCtrl::RedrawItems(int nFirst, int nLast) {
    return SendAs<BOOL>(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(nFirst), nLast);
}

BOOL CListCtrl::Update(int nItem) {
    return SendAs<BOOL>(m_hWnd, LVM_UPDATE, static_cast<WPARAM>(nItem), 0);
}

int CListCtrl::GetTopIndex() const {
    return SendAs<int>(m_hWnd, LVM_GETTOPINDEX);
}

int CListCtrl::GetCountPerPage() const {
    return SendAs<int>(m_hWnd, LVM_GETCOUNTPERPAGE);
}

BOOL CListCtrl::GetViewRect(LPRECT lpRect) const {
    return SendAs<BOOL>(m_hWnd, LVM_GETVIEWRECT, 0, AsLParam(lpRect));
}

BOOL CListCtrl::GetOrigin(LPPOINT lpPoint) const {
    return SendAs<BOOL>(m_hWnd, LVM_GETORIGIN, 0, AsLParam(lpPoint));
}

DWORD CListCtrl::GetExtendedStyle() const {
    return SendAs<DWORD>(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE);
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    // The zero wParam is the message's mask, and zero means that the new value replaces all
    // extended styles. To add check boxes to a list that has 0x20, pass 0x24; GetExtendedStyle
    // supplies the old bits.
    return SendAs<DWORD>(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle));
}

CImageList* CListCtrl::GetImageList(int nImageList) const {
    // The kind is also the index into m_imageLists, so anything outside 0 to 2 has to be turned
    // away before the array is touched.
    if (nImageList < LVSIL_NORMAL || nImageList > LVSIL_STATE)
        return nullptr;
    return KnownImageList(m_hWnd, LVM_GETIMAGELIST, nImageList, m_imageLists[nImageList]);
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    if (nImageListType < LVSIL_NORMAL || nImageListType > LVSIL_STATE)
        return nullptr;
    // Both message numbers are needed, along with the slot that remembers the C++ object for this
    // kind, since the control itself deals in handles.
    return ReplaceImageList(m_hWnd, LVM_GETIMAGELIST, LVM_SETIMAGELIST, nImageListType,
                            m_imageLists[nImageListType], pImageList);
}

COLORREF CListCtrl::GetBkColor() const {
    return SendAs<COLORREF>(m_hWnd, LVM_GETBKCOLOR);
}

BOOL CListCtrl::SetBkColor(COLORREF cr) {
    return SendAs<BOOL>(m_hWnd, LVM_SETBKCOLOR, 0, cr);
}

COLORREF CListCtrl::GetTextColor() const {
    return SendAs<COLORREF>(m_hWnd, LVM_GETTEXTCOLOR);
}

BOOL CListCtrl::SetTextColor(COLORREF cr) {
    return SendAs<BOOL>(m_hWnd, LVM_SETTEXTCOLOR, 0, cr);
}

COLORREF CListCtrl::GetTextBkColor() const {
    return SendAs<COLORREF>(m_hWnd, LVM_GETTEXTBKCOLOR);
}

BOOL CListCtrl::SetTextBkColor(COLORREF cr) {
    return SendAs<BOOL>(m_hWnd, LVM_SETTEXTBKCOLOR, 0, cr);
}

UINT CListCtrl::GetCallbackMask() const {
    return SendAs<UINT>(m_hWnd, LVM_GETCALLBACKMASK);
}

BOOL CListCtrl::SetCallbackMask(UINT nMask) {
    return SendAs<BOOL>(m_hWnd, LVM_SETCALLBACKMASK, nMask, 0);
}

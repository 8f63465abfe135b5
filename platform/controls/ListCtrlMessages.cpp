/*
 * Answers the LVM_ messages of the list view. ListMessage sorts a message into one of four
 * families and hands wParam and lParam on unchanged; the family function then reads them in the
 * way that message defines. Simple queries and settings work directly on the ListState, while
 * inserting, deleting, finding, hit testing and scrolling go to shared helpers. Geometry questions
 * build a new Layout for the call, so the answer follows the state at that moment. Setters that
 * alter the look store the value and invalidate the window, and Paint later draws from the same
 * state.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Paint.h"

#include <algorithm>

// The list view: its messages, by family.

namespace platform::controls::listview {

namespace {

// wParam is a column index for these messages. It is range-checked once here, but InsertColumn
// gets the raw value, since an insert position has other limits than an existing column.
LRESULT ColumnMessage(HWND hwnd, ListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    const int at = static_cast<int>(wParam);
    const bool valid = at >= 0 && at < static_cast<int>(state.columns.size());
    switch (message) {
    case LVM_INSERTCOLUMN:
        return InsertColumn(hwnd, state, at, reinterpret_cast<const LVCOLUMN*>(lParam));
    case LVM_DELETECOLUMN:
        if (!valid)
            return FALSE;
        state.columns.erase(state.columns.begin() + at);
        // The header keeps its own item for a column at the same index, so both are removed
        // together; otherwise later indexes would mean different columns in the two.
        if (state.header)
            SendMessage(state.header, HDM_DELETEITEM, at, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETCOLUMN: {
        auto* to = reinterpret_cast<LVCOLUMN*>(lParam);
        // Checked before anything is written, so a refused request leaves the caller's structure
        // untouched. A missing buffer matters only when text was asked for.
        if (!to || !valid || ((to->mask & LVCF_TEXT) && !to->pszText))
            return FALSE;
        const Column& column = state.columns[static_cast<std::size_t>(at)];
        if (to->mask & LVCF_TEXT)
            CopyOut(column.text, to->pszText, to->cchTextMax);
        if (to->mask & LVCF_FMT)
            to->fmt = column.format;
        if (to->mask & LVCF_WIDTH)
            to->cx = column.width;
        if (to->mask & LVCF_SUBITEM)
            to->iSubItem = column.subItem;
        if (to->mask & LVCF_IMAGE)
            to->iImage = column.image;
        if (to->mask & LVCF_ORDER)
            to->iOrder = at;
        return TRUE;
    }
    case LVM_SETCOLUMN: {
        auto* from = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (!from || !valid)
            return FALSE;
        Column& column = state.columns[static_cast<std::size_t>(at)];
        // Collects what the header has to know. Its mask stays 0 when just the sub-item or image
        // changes, and then no header message is sent.
        HDITEM item{};
        if (from->mask & LVCF_TEXT) {
            column.text = from->pszText ? CString(from->pszText) : CString();
            item.mask |= HDI_TEXT;
            // Points into the column's own string, so column.text must not change again before
            // HDM_SETITEM has been sent.
            item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(column.text));
        }
        if (from->mask & LVCF_FMT) {
            column.format = from->fmt;
            item.mask |= HDI_FORMAT;
            // HDI_FORMAT replaces the header item's whole format, so HDF_STRING has to go along
            // with the alignment or the header would stop showing the text.
            item.fmt = (column.format & LVCFMT_JUSTIFYMASK) | HDF_STRING;
        }
        if (from->mask & LVCF_WIDTH) {
            column.width = std::max(0, from->cx);
            item.mask |= HDI_WIDTH;
            item.cxy = column.width;
        }
        if (from->mask & LVCF_SUBITEM)
            column.subItem = from->iSubItem;
        if (from->mask & LVCF_IMAGE)
            column.image = from->iImage;
        if (state.header && item.mask)
            SendMessage(state.header, HDM_SETITEM, at, reinterpret_cast<LPARAM>(&item));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        // In list view the items share one width, so only index 0 has an answer.
        if (ViewOf(hwnd) == LVS_LIST)
            return at == 0 ? state.listColumnWidth : 0;
        return valid ? state.columns[static_cast<std::size_t>(at)].width : 0;
    case LVM_SETCOLUMNWIDTH:
        // The width is the signed low word: 0xFFFF arrives as -1, which is LVSCW_AUTOSIZE, and not
        // as 65535.
        return SetColumnWidth(hwnd, state, at, static_cast<short>(LOWORD(lParam)));
    default:
        return 0;
    }
}

// Finds one rectangle of an item for the rect and position messages. Returns false without writing
// to rect when the index, sub-item or code cannot be used. A sub-item above 0 exists only in
// report view and yields its whole cell whatever the code; 0 or less goes on to the parts of the
// item itself.
bool ItemRectOf(HWND hwnd, ListState& state, int index, int subItem, int code, RECT* rect) {
    if (!rect || !Valid(hwnd, state, index))
        return false;
    const Layout layout = MakeLayout(hwnd, state);
    const RECT bounds = ItemBounds(layout, index);
    const ItemParts parts = PartsOf(hwnd, state, layout, index);
    if (subItem > 0) {
        if (layout.view != LVS_REPORT || subItem >= static_cast<int>(state.columns.size()))
            return false;
        *rect = CellRect(state, bounds, subItem);
        return true;
    }
    switch (code) {
    case LVIR_BOUNDS:
        *rect = bounds;
        return true;
    case LVIR_ICON:
        *rect = parts.icon;
        return true;
    case LVIR_LABEL:
        *rect = parts.label;
        return true;
    // In report view the selection starts at the check box area and ends with the label, or at the
    // row's right edge with full row select.
    case LVIR_SELECTBOUNDS:
        *rect =
            layout.view == LVS_REPORT
                ? RECT{parts.state.left, bounds.top,
                       (state.exStyle & LVS_EX_FULLROWSELECT) ? bounds.right : parts.label.right,
                       bounds.bottom}
                : bounds;
        return true;
    default:
        return false;
    }
}

// wParam is read as an item index, though some messages give it another meaning: a count for
// LVM_SETITEMCOUNT, the comparison parameter for LVM_SORTITEMS, a mask for LVM_SETCALLBACKMASK.
// ListMessage also sends whatever it does not list by name here, so an unknown message ends in the
// default and gives 0.
LRESULT ItemMessage(HWND hwnd, ListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    const int index = static_cast<int>(wParam);
    switch (message) {
    case LVM_GETITEMCOUNT:
        return CountOf(hwnd, state);
    case LVM_SETITEMCOUNT: {
        if (!OwnerData(hwnd))
            return TRUE; // only a hint of the size to come
        if (index < 0)
            return FALSE;
        // An owner-data list keeps a state per index in place of items. Growing adds states of 0
        // and shrinking drops those past the end: going from 5 to 3 keeps the states of 0, 1 and
        // 2.
        state.ownerStates.resize(static_cast<std::size_t>(index), 0);
        if (state.exStyle & LVS_EX_CHECKBOXES)
            for (auto& itemState : state.ownerStates)
                if (!(itemState & LVIS_STATEIMAGEMASK))
                    itemState |= INDEXTOSTATEIMAGEMASK(uncheckedImage);
        // The mark must stay below the count: with a new count of 9, a mark of 9 or more is reset
        // to -1, for no mark.
        if (state.selectionMark >= index)
            state.selectionMark = -1;
        MakeLayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, !(lParam & LVSICF_NOINVALIDATEALL));
        return TRUE;
    }
    case LVM_INSERTITEM:
        return InsertItem(hwnd, state, reinterpret_cast<const LVITEM*>(lParam));
    case LVM_DELETEITEM:
        return DeleteItem(hwnd, state, index);
    case LVM_DELETEALLITEMS:
        return DeleteAll(hwnd, state);
    case LVM_GETITEM:
        return GetItem(hwnd, state, reinterpret_cast<LVITEM*>(lParam));
    case LVM_SETITEM:
        return SetItem(hwnd, state, reinterpret_cast<const LVITEM*>(lParam));
    case LVM_GETITEMTEXT: {
        auto* to = reinterpret_cast<LVITEM*>(lParam);
        if (!to || !to->pszText || to->cchTextMax <= 0 || !Valid(hwnd, state, index) ||
            to->iSubItem < 0)
            return 0;
        const CString text = ShownOf(hwnd, state, index, to->iSubItem, false).text;
        CopyOut(text, to->pszText, to->cchTextMax);
        // Measured in the caller's buffer after the copy, so the result describes what was
        // delivered and not the full text.
        return static_cast<LRESULT>(std::wcslen(to->pszText));
    }
    case LVM_SETITEMTEXT: {
        auto* from = reinterpret_cast<const LVITEM*>(lParam);
        if (!from)
            return FALSE;
        // Works on a copy because the caller's structure is const. Forcing the mask to LVIF_TEXT
        // and the index to wParam leaves only the text and sub-item to come from the caller.
        LVITEM item = *from;
        item.mask = LVIF_TEXT;
        item.iItem = index;
        return SetItem(hwnd, state, &item);
    }
    case LVM_GETITEMSTATE:
        return Valid(hwnd, state, index) ? StateRef(hwnd, state, index) & static_cast<UINT>(lParam)
                                         : 0;
    case LVM_SETITEMSTATE: {
        auto* from = reinterpret_cast<const LVITEM*>(lParam);
        if (!from)
            return FALSE;
        if (index == -1) {
            ChangeAll(hwnd, state, from->state, from->stateMask);
            return TRUE;
        }
        if (!Valid(hwnd, state, index))
            return FALSE;
        ChangeState(hwnd, state, index, from->state, from->stateMask);
        return TRUE;
    }
    case LVM_GETNEXTITEM:
        return NextItem(hwnd, state, index, static_cast<UINT>(LOWORD(lParam)));
    case LVM_GETSELECTEDCOUNT: {
        int selected = 0;
        const int count = CountOf(hwnd, state);
        for (int i = 0; i < count; ++i)
            selected += (StateRef(hwnd, state, i) & LVIS_SELECTED) != 0;
        return selected;
    }
    case LVM_GETSELECTIONMARK:
        return state.selectionMark;
    case LVM_SETSELECTIONMARK: {
        const int previous = state.selectionMark;
        // A value outside -1 to count - 1 becomes -1: in a list of 3 items, 2 is kept and 3 clears
        // the mark.
        state.selectionMark =
            static_cast<int>(lParam) >= -1 && static_cast<int>(lParam) < CountOf(hwnd, state)
                ? static_cast<int>(lParam)
                : -1;
        return previous;
    }
    case LVM_FINDITEM:
        return FindItem(hwnd, state, index, reinterpret_cast<const LVFINDINFO*>(lParam));
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare || OwnerData(hwnd))
            return FALSE;
        const auto sortParam = static_cast<LPARAM>(wParam);
        // The callback sees the two items' param values, not their indexes or texts. The stable
        // sort leaves items that compare equal in their former order.
        std::stable_sort(state.items.begin(), state.items.end(), [&](const Item& a, const Item& b) {
            return compare(a.param, b.param, sortParam) < 0;
        });
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETCALLBACKMASK:
        return state.callbackMask;
    case LVM_SETCALLBACKMASK:
        state.callbackMask = static_cast<UINT>(wParam);
        return TRUE;
    default:
        return 0;
    }
}

LRESULT ViewMessage(HWND hwnd, ListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    const int index = static_cast<int>(wParam);
    switch (message) {
    case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // On entry the left field of rect carries the LVIR_ code. It is passed by value, so
        // ItemRectOf can overwrite the rectangle with its answer.
        return rect && ItemRectOf(hwnd, state, index, 0, rect->left, rect);
    }
    case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // On entry top holds the sub-item and left the code.
        return rect && ItemRectOf(hwnd, state, index, rect->top, rect->left, rect);
    }
    case LVM_GETITEMPOSITION: {
        auto* point = reinterpret_cast<POINT*>(lParam);
        RECT bounds{};
        if (!point || !ItemRectOf(hwnd, state, index, 0, LVIR_BOUNDS, &bounds))
            return FALSE;
        *point = {bounds.left, bounds.top};
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        *info = HitTest(hwnd, state, info->pt, message == LVM_SUBITEMHITTEST);
        return info->iItem;
    }
    case LVM_ENSUREVISIBLE:
        return EnsureVisible(hwnd, state, index);
    case LVM_SCROLL: {
        const Layout layout = MakeLayout(hwnd, state);
        // The message gives a distance in pixels, in wParam for horizontal and lParam for vertical
        // movement, but the list scrolls by lines. LinesOf converts it with the cell size along
        // the scrolling direction.
        const int pixels = layout.horizontal ? index : static_cast<int>(lParam);
        return ScrollLines(
            hwnd, state, LinesOf(pixels, layout.horizontal ? layout.cellWidth : layout.cellHeight));
    }
    case LVM_REDRAWITEMS: {
        const int last = static_cast<int>(lParam);
        if (index < 0 || last < index)
            return FALSE;
        const int count = CountOf(hwnd, state);
        // last is inclusive and may lie past the end: with 10 items, a request for 8 to 20 redraws
        // 8 and 9.
        for (int i = index; i <= last && i < count; ++i)
            InvalidateItem(hwnd, state, i);
        return TRUE;
    }
    case LVM_UPDATE:
        if (!Valid(hwnd, state, index))
            return FALSE;
        InvalidateItem(hwnd, state, index);
        return TRUE;
    case LVM_ARRANGE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETTOPINDEX: {
        const Layout layout = MakeLayout(hwnd, state);
        if (layout.view == LVS_ICON || layout.view == LVS_SMALLICON)
            return 0;
        // A line holds perLine items, so topLine 2 with 15 items a line gives index 30.
        return CountOf(hwnd, state) ? state.topLine * layout.perLine : 0;
    }
    case LVM_GETCOUNTPERPAGE: {
        const Layout layout = MakeLayout(hwnd, state);
        if (layout.view == LVS_ICON || layout.view == LVS_SMALLICON)
            return CountOf(hwnd, state);
        return layout.linesPerPage * layout.perLine;
    }
    case LVM_GETVIEWRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        const Layout layout = MakeLayout(hwnd, state);
        *rect = {0, 0, 0, 0};
        const int count = CountOf(hwnd, state);
        // Steps straight from the first item to the last: with 5 items i is 0 and then 4, and the
        // next step to 8 ends the loop.
        for (int i = 0; i < count; i += std::max(1, count - 1)) {
            RECT bounds = ItemBounds(layout, i);
            // UnionRect ignores an empty rectangle, so the zeros set above do not stretch the
            // result to the origin.
            UnionRect(rect, rect, &bounds);
            if (count == 1)
                break;
        }
        return TRUE;
    }
    case LVM_GETORIGIN: {
        auto* point = reinterpret_cast<POINT*>(lParam);
        if (!point)
            return FALSE;
        const Layout layout = MakeLayout(hwnd, state);
        // Only the icon views report an origin. It is the scroll position in pixels: topLine 3
        // with cells 20 high gives y 60.
        if (layout.view == LVS_REPORT || layout.view == LVS_LIST) {
            *point = {0, 0};
            return FALSE;
        }
        *point = {0, state.topLine * layout.cellHeight};
        return TRUE;
    }
    case LVM_GETITEMSPACING: {
        const Layout layout = MakeLayout(hwnd, state);
        return MAKELONG(layout.cellWidth, layout.cellHeight);
    }
    case LVM_SETITEMPOSITION:
        return FALSE; // items keep their place in the grid
    default:
        return 0;
    }
}

LRESULT LookMessage(HWND hwnd, ListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LVM_GETBKCOLOR:
        return Resolve(state.bkColour, COLOR_WINDOW);
    case LVM_SETBKCOLOR:
        state.bkColour = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETTEXTCOLOR:
        return Resolve(state.textColour, COLOR_WINDOWTEXT);
    case LVM_SETTEXTCOLOR:
        state.textColour = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETTEXTBKCOLOR:
        return Resolve(state.textBkColour, COLOR_WINDOW);
    case LVM_SETTEXTBKCOLOR:
        state.textBkColour = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETIMAGELIST:
        return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(state.images[wParam]) : 0;
    case LVM_SETIMAGELIST: {
        if (wParam > LVSIL_STATE)
            return 0;
        // The replaced list is handed back to the sender and is not destroyed here.
        HIMAGELIST previous = state.images[wParam];
        state.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return state.exStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = state.exStyle;
        // A mask of 0 means that every bit is replaced. With a mask the other bits survive: 0x24
        // with mask 0x20 and value 0 becomes 0x04.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        state.exStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Turning check boxes on gives every row an empty box.
        if ((state.exStyle & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES)) {
            // Runs only on the change from off to on. The states are written directly, so the
            // parent gets no LVN_ITEMCHANGED, and a row that already has a state image keeps it.
            const int count = CountOf(hwnd, state);
            for (int i = 0; i < count; ++i) {
                UINT& itemState = StateRef(hwnd, state, i);
                if (!(itemState & LVIS_STATEIMAGEMASK))
                    itemState |= INDEXTOSTATEIMAGEMASK(uncheckedImage);
            }
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(state.header);
    default:
        return 0;
    }
}

} // namespace

// Decides the family by message number alone. A message added to ColumnMessage, ViewMessage or
// LookMessage has to be listed here as well, or it goes to ItemMessage and is answered with 0.
LRESULT ListMessage(HWND hwnd, ListState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LVM_INSERTCOLUMN:
    case LVM_DELETECOLUMN:
    case LVM_GETCOLUMN:
    case LVM_SETCOLUMN:
    case LVM_GETCOLUMNWIDTH:
    case LVM_SETCOLUMNWIDTH:
        return ColumnMessage(hwnd, state, message, wParam, lParam);
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT:
    case LVM_GETITEMPOSITION:
    case LVM_SETITEMPOSITION:
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
    case LVM_ENSUREVISIBLE:
    case LVM_SCROLL:
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
    case LVM_ARRANGE:
    case LVM_GETTOPINDEX:
    case LVM_GETCOUNTPERPAGE:
    case LVM_GETVIEWRECT:
    case LVM_GETORIGIN:
    case LVM_GETITEMSPACING:
        return ViewMessage(hwnd, state, message, wParam, lParam);
    case LVM_GETBKCOLOR:
    case LVM_SETBKCOLOR:
    case LVM_GETTEXTCOLOR:
    case LVM_SETTEXTCOLOR:
    case LVM_GETTEXTBKCOLOR:
    case LVM_SETTEXTBKCOLOR:
    case LVM_GETIMAGELIST:
    case LVM_SETIMAGELIST:
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
    case LVM_GETHEADER:
        return LookMessage(hwnd, state, message, wParam, lParam);
    default:
        return ItemMessage(hwnd, state, message, wParam, lParam);
    }
}
} // namespace platform::controls::listview

/*
 * Stores, reads, searches and removes the list's items and columns, and tells the parent of
 * insertions and deletions. Ordinary lists keep everything in state.items; with owner data only
 * ownerStates is kept, so inserting and finding are refused and the other item functions branch on
 * OwnerData. Selection and focus changes go through ChangeState instead of being written straight
 * into the item. The selection mark is an index, so insertions and deletions must move it along
 * with its item.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Paint.h"

#include <algorithm>

// The list view: items and columns.

namespace platform::controls::listview {

namespace {

// Needs a sub-item of 1 or more, which is stored one place lower. Both vectors grow together:
// sub-item 3 on a fresh item makes them 3 long and fills place 2, leaving the earlier ones empty.
void SetSubText(Item& item, int subItem, LPCWSTR text) {
    const auto at = static_cast<std::size_t>(subItem - 1);
    if (item.subTexts.size() <= at) {
        item.subTexts.resize(at + 1);
        item.subCallbacks.resize(at + 1, false);
    }
    // LPSTR_TEXTCALLBACK is a marker compared as a pointer; it must not be read as a string. Null
    // text is stored as empty.
    item.subCallbacks[at] = text == LPSTR_TEXTCALLBACK;
    item.subTexts[at] = (text && text != LPSTR_TEXTCALLBACK) ? CString(text) : CString();
}

void SetMainText(Item& item, LPCWSTR text) {
    item.textCallback = text == LPSTR_TEXTCALLBACK;
    item.text = (text && text != LPSTR_TEXTCALLBACK) ? CString(text) : CString();
}

// The item's own members that `from` gives, all but the state.
void SetMainFields(Item& item, const LVITEM& from) {
    if (from.mask & LVIF_TEXT)
        SetMainText(item, from.pszText);
    if (from.mask & LVIF_IMAGE)
        item.image = from.iImage;
    if (from.mask & LVIF_PARAM)
        item.param = from.lParam;
    if (from.mask & LVIF_INDENT)
        item.indent = from.iIndent;
}

} // namespace

// Returns the index where the item ended up, which may differ from the one asked for, or -1 when
// refused. Sub-items cannot be inserted; they are filled through SetItem.
int InsertItem(HWND hwnd, ListState& state, const LVITEM* from) {
    if (!from || OwnerData(hwnd) || from->iItem < 0 || from->iSubItem != 0)
        return -1;
    Item item;
    SetMainFields(item, *from);
    // Focus and selection are held back here and applied through ChangeState once the item has its
    // place in the list.
    if (from->mask & LVIF_STATE)
        item.state =
            from->state & from->stateMask & ~static_cast<UINT>(LVIS_FOCUSED | LVIS_SELECTED);
    // An item that brings no state image starts unchecked. The macro shifts the image number into
    // the state bits, so image 1 becomes 0x1000.
    if ((state.exStyle & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK))
        item.state |= INDEXTOSTATEIMAGEMASK(uncheckedImage);
    // An index past the end appends: 50 in a list of 3 becomes 3.
    int at = std::min(from->iItem, static_cast<int>(state.items.size()));
    const DWORD style = StyleOf(hwnd);
    // Sorting overrides the index asked for, except for callback text, which the item does not
    // hold and so cannot be compared here.
    if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !item.textCallback) {
        const bool descending = (style & LVS_SORTDESCENDING) != 0;
        at = 0;
        while (at < static_cast<int>(state.items.size())) {
            const int order =
                state.items[static_cast<std::size_t>(at)].text.CompareNoCase(item.text);
            // Stops at the first item that must follow the new one. Inserting "b" ascending into
            // "a", "c" passes "a" and stops at 1; equal texts are passed, so the new item lands
            // behind them.
            if (descending ? order < 0 : order > 0)
                break;
            ++at;
        }
    }
    state.items.insert(state.items.begin() + at, item);
    // Keeps the mark on the same item: a mark of 4 becomes 5 after an insertion at 2.
    if (state.selectionMark >= at)
        ++state.selectionMark;
    if ((from->mask & LVIF_STATE) && (from->stateMask & (LVIS_FOCUSED | LVIS_SELECTED)))
        ChangeState(hwnd, state, at, from->state, from->stateMask & (LVIS_FOCUSED | LVIS_SELECTED));
    NMLISTVIEW inserted{};
    inserted.iItem = at;
    inserted.lParam = item.param;
    NotifyParent(hwnd, LVN_INSERTITEM, &inserted.hdr);
    InvalidateRect(hwnd, nullptr, TRUE);
    return at;
}

// The parent is told before the item is erased, so it can still ask about it. The index is then
// checked again, and false is returned if it no longer exists.
bool DeleteItem(HWND hwnd, ListState& state, int index) {
    if (!Valid(hwnd, state, index))
        return false;
    NMLISTVIEW deleted{};
    deleted.iItem = index;
    deleted.lParam = ParamOf(hwnd, state, index);
    NotifyParent(hwnd, LVN_DELETEITEM, &deleted.hdr);
    // The parent may have changed the list while it heard of the deletion.
    if (!Valid(hwnd, state, index))
        return false;
    if (OwnerData(hwnd))
        state.ownerStates.erase(state.ownerStates.begin() + index);
    else
        state.items.erase(state.items.begin() + index);
    // The mark is lost with its own item and moves down by one when an earlier item goes.
    if (state.selectionMark == index)
        state.selectionMark = -1;
    else if (state.selectionMark > index)
        --state.selectionMark;
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

bool DeleteAll(HWND hwnd, ListState& state) {
    NMLISTVIEW all{};
    all.iItem = -1;
    // A nonzero answer from the parent suppresses the notice for each item, but the list is
    // emptied either way.
    const bool quiet = NotifyParent(hwnd, LVN_DELETEALLITEMS, &all.hdr) != 0;
    if (!quiet && !OwnerData(hwnd)) {
        // The size is read again on each turn, so the index stays in range if the parent shortens
        // the list during a notice.
        for (int index = 0; index < static_cast<int>(state.items.size()); ++index) {
            NMLISTVIEW deleted{};
            deleted.iItem = index;
            deleted.lParam = state.items[static_cast<std::size_t>(index)].param;
            NotifyParent(hwnd, LVN_DELETEITEM, &deleted.hdr);
        }
    }
    state.items.clear();
    state.ownerStates.clear();
    state.selectionMark = -1;
    state.topLine = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

bool GetItem(HWND hwnd, ListState& state, LVITEM* to) {
    if (!to || !Valid(hwnd, state, to->iItem) || to->iSubItem < 0)
        return false;
    // Tested before any output is written, so a refused call leaves the caller's structure as it
    // was.
    if ((to->mask & LVIF_TEXT) && (!to->pszText || to->cchTextMax <= 0))
        return false;
    const int index = to->iItem;
    // Text and image come from ShownOf rather than from the item, because either may have to be
    // supplied by the parent.
    if (to->mask & (LVIF_TEXT | LVIF_IMAGE)) {
        const Shown shown = ShownOf(hwnd, state, index, to->iSubItem, (to->mask & LVIF_IMAGE) != 0);
        if (to->mask & LVIF_TEXT)
            CopyOut(shown.text, to->pszText, to->cchTextMax);
        if (to->mask & LVIF_IMAGE)
            to->iImage = shown.image;
    }
    if (to->mask & LVIF_PARAM)
        to->lParam = ParamOf(hwnd, state, index);
    // Only the bits named in stateMask are returned; the others read as zero.
    if (to->mask & LVIF_STATE)
        to->state = StateRef(hwnd, state, index) & to->stateMask;
    if ((to->mask & LVIF_INDENT) && !OwnerData(hwnd))
        to->iIndent = state.items[static_cast<std::size_t>(index)].indent;
    return true;
}

bool SetItem(HWND hwnd, ListState& state, const LVITEM* from) {
    if (!from || !Valid(hwnd, state, from->iItem) || from->iSubItem < 0)
        return false;
    const int index = from->iItem;
    if (!OwnerData(hwnd)) {
        // The reference is used only inside this block. ChangeState below may notify the parent,
        // and a change to the list there could leave it dangling.
        Item& item = state.items[static_cast<std::size_t>(index)];
        // A sub-item takes only text here; its other fields are ignored.
        if (from->iSubItem > 0) {
            if (from->mask & LVIF_TEXT)
                SetSubText(item, from->iSubItem, from->pszText);
        } else {
            SetMainFields(item, *from);
        }
    } else if (from->mask & ~static_cast<UINT>(LVIF_STATE)) {
        return false; // owner data keeps nothing but the states
    }
    // State belongs to the whole item, so it is accepted only with sub-item 0.
    if ((from->mask & LVIF_STATE) && from->iSubItem == 0)
        ChangeState(hwnd, state, index, from->state, from->stateMask);
    InvalidateItem(hwnd, state, index);
    return true;
}

// The search begins after `start`, so -1 begins at the first item. With neither focus nor
// selection asked for, every item matches.
int NextItem(HWND hwnd, ListState& state, int start, UINT flags) {
    const int count = CountOf(hwnd, state);
    const UINT wanted = flags & (LVNI_FOCUSED | LVNI_SELECTED);
    auto matches = [&](int index) {
        const UINT itemState = StateRef(hwnd, state, index);
        return ((wanted & LVNI_FOCUSED) == 0 || (itemState & LVIS_FOCUSED)) &&
               ((wanted & LVNI_SELECTED) == 0 || (itemState & LVIS_SELECTED));
    };
    const UINT direction = flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT);
    if (direction) {
        if (!Valid(hwnd, state, start))
            return -1;
        const Layout layout = MakeLayout(hwnd, state);
        // A direction becomes an index step. With 4 icons per line, below from item 5 tries 9,
        // then 13; in the list view to the right adds a whole column. perLine is at least 1, so
        // the step is not zero and the loop ends.
        int step = 0;
        if (layout.horizontal)
            step = direction == LVNI_ABOVE    ? -1
                   : direction == LVNI_BELOW  ? 1
                   : direction == LVNI_TOLEFT ? -layout.perLine
                                              : layout.perLine;
        else
            step = direction == LVNI_ABOVE    ? -layout.perLine
                   : direction == LVNI_BELOW  ? layout.perLine
                   : direction == LVNI_TOLEFT ? -1
                                              : 1;
        if (layout.view == LVS_REPORT && (direction == LVNI_TOLEFT || direction == LVNI_TORIGHT))
            return -1;
        for (int index = start + step; index >= 0 && index < count; index += step)
            if (matches(index))
                return index;
        return -1;
    }
    for (int index = std::max(0, start + 1); index < count; ++index)
        if (matches(index))
            return index;
    return -1;
}

// Begins after `start` and visits at most `count` items. LVFI_PARAM takes precedence over a text
// search when both flags are given.
int FindItem(HWND hwnd, ListState& state, int start, const LVFINDINFO* find) {
    if (!find || OwnerData(hwnd))
        return -1;
    const int count = CountOf(hwnd, state);
    constexpr UINT wrap = 0x0020;
    for (int step = 0; step < count; ++step) {
        int index = start + 1 + step;
        if (index >= count) {
            if (!(find->flags & wrap))
                return -1;
            // With 5 items and a start of 3 the order is 4, 0, 1, 2, 3, so the starting item
            // itself is tried last.
            index -= count;
        }
        const Item& item = state.items[static_cast<std::size_t>(index)];
        if (find->flags & LVFI_PARAM) {
            if (item.param == find->lParam)
                return index;
        } else if ((find->flags & (LVFI_STRING | LVFI_PARTIAL)) && find->psz) {
            const CString text = ShownOf(hwnd, state, index, 0, false).text;
            if (find->flags & LVFI_PARTIAL) {
                const CString prefix(find->psz);
                // Compares only as many characters as the prefix has, ignoring case.
                if (text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0)
                    return index;
            } else if (text.CompareNoCase(find->psz) == 0) {
                return index;
            }
        }
    }
    return -1;
}

// Returns the column's position, with anything past the end appended, or -1 when refused.
int InsertColumn(HWND hwnd, ListState& state, int at, const LVCOLUMN* from) {
    if (!from || at < 0)
        return -1;
    at = std::min(at, static_cast<int>(state.columns.size()));
    Column column;
    if ((from->mask & LVCF_TEXT) && from->pszText)
        column.text = from->pszText;
    if (from->mask & LVCF_FMT)
        column.format = from->fmt;
    column.subItem = (from->mask & LVCF_SUBITEM) ? from->iSubItem : at;
    if (from->mask & LVCF_IMAGE)
        column.image = from->iImage;
    // Without a given width the column fits its title plus 12 pixels, so a title 40 wide gives 52.
    // A negative width becomes 0.
    column.width = (from->mask & LVCF_WIDTH) ? std::max(0, from->cx)
                                             : TextWidth(hwnd, state, column.text) + 6 * textMargin;
    state.columns.insert(state.columns.begin() + at, column);
    // The header gets its item at the same position, since OnHeaderNotify uses header indexes
    // directly on state.columns.
    if (state.header) {
        HDITEM item{};
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(column.text));
        item.cxy = column.width;
        item.fmt = (column.format & LVCFMT_JUSTIFYMASK) | HDF_STRING;
        SendMessage(state.header, HDM_INSERTITEM, at, reinterpret_cast<LPARAM>(&item));
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return at;
}
} // namespace platform::controls::listview

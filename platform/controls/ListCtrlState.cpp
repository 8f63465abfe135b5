/*
 * Changes item states and tells the parent about them. A change ends in ChangeOne, which writes
 * the state, marks the item for repainting and sends LVN_ITEMCHANGED. ChangeState puts the rules
 * for one focus and single selection in front of it, and SelectOnly and ToggleCheck build on that,
 * while ChangeAll calls ChangeOne directly.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Paint.h"

#include <algorithm>

// The list view: state changes and their notifications.

namespace platform::controls::listview {

// An owner-data list has no stored items, so its param is 0, as it is for an index out of range.
LPARAM ParamOf(HWND hwnd, const ListState& state, int index) {
    if (OwnerData(hwnd) || index < 0 || index >= static_cast<int>(state.items.size()))
        return 0;
    return state.items[static_cast<std::size_t>(index)].param;
}

void InvalidateItem(HWND hwnd, ListState& state, int index) {
    const Layout layout = MakeLayout(hwnd, state);
    RECT bounds = ItemBounds(layout, index);
    if (layout.view == LVS_REPORT)
        bounds.right = std::max<LONG>(bounds.right, layout.content.right);
    InvalidateRect(hwnd, &bounds, TRUE);
}

void ChangeOne(HWND hwnd, ListState& state, int index, UINT value, UINT mask) {
    UINT& current = StateRef(hwnd, state, index);
    const UINT old = current;
    // Only bits in mask move: 0x3 with value 0 and mask 0x2 gives 0x1. If nothing differs, there
    // is no repaint and no notification.
    const UINT updated = (old & ~mask) | (value & mask);
    if (updated == old)
        return;
    // Stored before the parent is told, so it finds the new state if it asks from its handler.
    // current is not used again after that call, in which the parent may alter the list.
    current = updated;
    NMLISTVIEW change{};
    change.iItem = index;
    change.uNewState = updated;
    change.uOldState = old;
    change.uChanged = LVIF_STATE;
    change.ptAction = {0, 0};
    change.lParam = ParamOf(hwnd, state, index);
    InvalidateItem(hwnd, state, index);
    NotifyParent(hwnd, LVN_ITEMCHANGED, &change.hdr);
}

// One focused item, and one selected item in a single-selection list: taking either from an
// item takes it from the one that had it.
void ChangeState(HWND hwnd, ListState& state, int index, UINT value, UINT mask) {
    if (!Valid(hwnd, state, index))
        return;
    const bool singleSelection = (StyleOf(hwnd) & LVS_SINGLESEL) != 0;
    UINT exclusive = 0;
    if ((mask & LVIS_FOCUSED) && (value & LVIS_FOCUSED))
        exclusive |= LVIS_FOCUSED;
    if (singleSelection && (mask & LVIS_SELECTED) && (value & LVIS_SELECTED))
        exclusive |= LVIS_SELECTED;
    // The former holders lose their bits first, so their notifications reach the parent before
    // that of the new item.
    if (exclusive) {
        const int count = CountOf(hwnd, state);
        for (int other = 0; other < count; ++other)
            if (other != index && (StateRef(hwnd, state, other) & exclusive))
                ChangeOne(hwnd, state, other, 0, exclusive);
    }
    ChangeOne(hwnd, state, index, value, mask);
}

void ChangeAll(HWND hwnd, ListState& state, UINT value, UINT mask) {
    const int count = CountOf(hwnd, state);
    for (int index = 0; index < count; ++index)
        ChangeOne(hwnd, state, index, value, mask);
}

int FocusedItem(HWND hwnd, ListState& state) {
    const int count = CountOf(hwnd, state);
    for (int index = 0; index < count; ++index)
        if (StateRef(hwnd, state, index) & LVIS_FOCUSED)
            return index;
    return -1;
}

void SelectOnly(HWND hwnd, ListState& state, int index) {
    // Cleared here because ChangeState drops other selections only in a single-selection list. An
    // index below 0 just empties the selection.
    const int count = CountOf(hwnd, state);
    for (int other = 0; other < count; ++other)
        if (other != index && (StateRef(hwnd, state, other) & LVIS_SELECTED))
            ChangeOne(hwnd, state, other, 0, LVIS_SELECTED);
    if (index >= 0) {
        ChangeState(hwnd, state, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        state.selectionMark = index;
    }
}

namespace {

bool Checked(HWND hwnd, ListState& state, int index) {
    return ((StateRef(hwnd, state, index) & LVIS_STATEIMAGEMASK) >> 12) == checkedImage;
}

} // namespace

void ToggleCheck(HWND hwnd, ListState& state, int index) {
    const UINT image = Checked(hwnd, state, index) ? uncheckedImage : checkedImage;
    ChangeState(hwnd, state, index, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
}
} // namespace platform::controls::listview

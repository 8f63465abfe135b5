/*
 * Turns stylus, key and header messages into list actions. Pen input is offered to the scroll bar
 * first, and what the bar refuses is hit-tested against the items. A press selects at once and
 * leaves its target in penDown, penItem and penSubItem, which the release reads back to report the
 * click. Keys are announced to the parent before they move the focus by steps taken from the
 * current layout. A parent may destroy the window while it handles a notification, so code that
 * goes on to use the state tests IsWindow first.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Shell.h"

#include <algorithm>

// The list view: stylus and keys.

namespace platform::controls::listview {

namespace {

NMITEMACTIVATE Activation(int item, int subItem, POINT point) {
    NMITEMACTIVATE activate{};
    activate.iItem = item;
    activate.iSubItem = subItem;
    activate.ptAction = point;
    return activate;
}

} // namespace

// Returns true when the bar has used the message, which tells the pen handlers to stop. A drag in
// progress still gets through when the bar is no longer shown, so that its release can end it.
bool OnScrollBar(HWND hwnd, ListState& state, UINT message, POINT point) {
    if (!state.scroll.shown && !state.scroll.Dragging())
        return false;
    const Layout layout = MakeLayout(hwnd, state);
    const RECT bar = ScrollBarRect(hwnd, layout);
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        // MakeLayout has just decided anew whether the bar shows, so the earlier answer may be out
        // of date.
        if (!state.scroll.shown || !PtInRect(&bar, point))
            return false;
        state.scroll.Set(layout.lines, layout.linesPerPage, state.topLine, layout.horizontal);
        const ScrollBarPart part = state.scroll.PartAt(bar, point);
        if (const auto lines = state.scroll.Tap(hwnd, part, point, layout.linesPerPage))
            ScrollLines(hwnd, state, *lines);
        return true;
    }
    if (!state.scroll.Dragging())
        return false;
    const int line = state.scroll.DragTo(bar, point);
    if (line != state.topLine) {
        state.topLine = line;
        // Run for its side effect: it clamps topLine to the lines that exist.
        MakeLayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    // The release first applies its own position above, and only then ends the drag.
    if (message == WM_LBUTTONUP)
        state.scroll.PenUp(hwnd);
    return true;
}

// Selection happens on the press, not on the release. The press then ends as a double tap, a held
// pen or a pending click, and only the last leaves penDown set.
void OnPenDown(HWND hwnd, ListState& state, POINT point, bool doubleTap) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    if (OnScrollBar(hwnd, state, WM_LBUTTONDOWN, point))
        return;
    const LVHITTESTINFO hit = HitTest(hwnd, state, point, false);
    if (hit.iItem >= 0) {
        if ((state.exStyle & LVS_EX_CHECKBOXES) && hit.flags == LVHT_ONITEMSTATEICON)
            ToggleCheck(hwnd, state, hit.iItem);
        SelectOnly(hwnd, state, hit.iItem);
    } else {
        // A tap beside the rows clears the selection and keeps the focus mark.
        const int count = CountOf(hwnd, state);
        for (int i = 0; i < count; ++i)
            if (StateRef(hwnd, state, i) & LVIS_SELECTED)
                ChangeOne(hwnd, state, i, 0, LVIS_SELECTED);
    }
    if (doubleTap) {
        // Without this the release after a double tap could be reported as one more click.
        state.penDown = false;
        auto activate = Activation(hit.iItem, hit.iSubItem, point);
        NotifyParent(hwnd, NM_DBLCLK, &activate.hdr);
        if (hit.iItem >= 0) {
            auto again = Activation(hit.iItem, hit.iSubItem, point);
            NotifyParent(hwnd, LVN_ITEMACTIVATE, &again.hdr);
        }
        return;
    }
    // A held pen asks for the context menu instead of a click, so no press stays pending.
    if (PenHeld(hwnd, point)) {
        state.penDown = false;
        NotifyContextMenu(hwnd, point, static_cast<DWORD>(hit.iItem));
        if (!IsWindow(hwnd))
            return;
        auto activate = Activation(hit.iItem, hit.iSubItem, point);
        NotifyParent(hwnd, NM_RCLICK, &activate.hdr);
        return;
    }
    // A press beside the rows is kept too, with a negative item, and its release still sends
    // NM_CLICK.
    state.penDown = true;
    state.penItem = hit.iItem;
    state.penSubItem = hit.iSubItem;
    // The capture brings the release here even when the pen lifts outside the window.
    SetCapture(hwnd);
}

void OnPenUp(HWND hwnd, ListState& state, POINT point) {
    if (OnScrollBar(hwnd, state, WM_LBUTTONUP, point))
        return;
    if (!state.penDown)
        return;
    // Cleared before the capture goes and the parent hears of the click, so that messages handled
    // meanwhile find no pending press.
    state.penDown = false;
    if (GetCapture() == hwnd)
        ReleaseCapture();
    // The item is the one pressed, while the point is where the pen was lifted.
    auto activate = Activation(state.penItem, state.penSubItem, point);
    NotifyParent(hwnd, NM_CLICK, &activate.hdr);
}

namespace {

// Targets may lie out of range: with 10 items, 12 becomes 9 and -3 becomes 0. An empty list must
// return early, because std::clamp needs its upper bound not to be below the lower one.
void MoveFocus(HWND hwnd, ListState& state, int target) {
    const int count = CountOf(hwnd, state);
    if (count == 0)
        return;
    target = std::clamp(target, 0, count - 1);
    SelectOnly(hwnd, state, target);
    EnsureVisible(hwnd, state, target);
}

} // namespace

void OnKey(HWND hwnd, ListState& state, UINT key, LPARAM lParam) {
    NMLVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    // The high word of a key message's lParam holds the scan code and key flags.
    down.flags = static_cast<UINT>(HIWORD(lParam));
    NotifyParent(hwnd, LVN_KEYDOWN, &down.hdr);
    if (!IsWindow(hwnd))
        return;
    const Layout layout = MakeLayout(hwnd, state);
    const int focused = FocusedItem(hwnd, state);
    const int count = CountOf(hwnd, state);
    const int page = std::max(1, layout.linesPerPage * layout.perLine);
    // Index steps for the arrow keys. With 3 icons per line, down moves 3 and right moves 1; in
    // the list view with 8 items per column, down moves 1 and right moves 8.
    const int across = layout.horizontal ? layout.perLine : 1;
    const int along = layout.horizontal ? 1 : layout.perLine;
    switch (key) {
    case VK_UP:
        MoveFocus(hwnd, state, focused < 0 ? 0 : focused - along);
        break;
    case VK_DOWN:
        MoveFocus(hwnd, state, focused < 0 ? 0 : focused + along);
        break;
    case VK_LEFT:
        // Report rows have no neighbours at the side; without the test, left and right would act
        // like up and down.
        if (layout.view != LVS_REPORT)
            MoveFocus(hwnd, state, focused < 0 ? 0 : focused - across);
        break;
    case VK_RIGHT:
        if (layout.view != LVS_REPORT)
            MoveFocus(hwnd, state, focused < 0 ? 0 : focused + across);
        break;
    case VK_HOME:
        MoveFocus(hwnd, state, 0);
        break;
    case VK_END:
        MoveFocus(hwnd, state, count - 1);
        break;
    case VK_PRIOR:
        // One item less than a page, so an item of the old page stays in reach: with a page of 8,
        // item 10 goes to 3 here and to 17 on VK_NEXT.
        MoveFocus(hwnd, state, focused < 0 ? 0 : focused - page + 1);
        break;
    case VK_NEXT:
        MoveFocus(hwnd, state, focused < 0 ? 0 : focused + page - 1);
        break;
    case VK_SPACE:
        if ((state.exStyle & LVS_EX_CHECKBOXES) && focused >= 0)
            ToggleCheck(hwnd, state, focused);
        break;
    case VK_RETURN:
        NotifyParent(hwnd, NM_RETURN);
        break;
    default:
        break;
    }
}

// Header notifications go on to the list's parent; a tap on a title is also a column click.
LRESULT OnHeaderNotify(HWND hwnd, ListState& state, WPARAM wParam, LPARAM lParam) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header || header->hwndFrom != state.header)
        return 0;
    HWND parent = GetParent(hwnd);
    // Code and column are copied before the send, so the tests below do not depend on what the
    // parent leaves in the structure.
    const UINT code = header->code;
    const auto* item = reinterpret_cast<NMHEADER*>(lParam);
    const int column = item->iItem;
    const LRESULT result = parent ? SendMessage(parent, WM_NOTIFY, wParam, lParam) : 0;
    if (!IsWindow(hwnd))
        return result;
    if (code == HDN_ITEMCLICK && !(StyleOf(hwnd) & LVS_NOSORTHEADER)) {
        NMLISTVIEW click{};
        click.iItem = -1;
        click.iSubItem = column;
        NotifyParent(hwnd, LVN_COLUMNCLICK, &click.hdr);
    } else if (code == HDN_ITEMCHANGED && column >= 0 &&
               column < static_cast<int>(state.columns.size())) {
        HDITEM width{};
        width.mask = HDI_WIDTH;
        // Reads the width back from the header itself, to keep the stored column in step with what
        // it shows.
        if (SendMessage(state.header, HDM_GETITEM, column, reinterpret_cast<LPARAM>(&width))) {
            state.columns[static_cast<std::size_t>(column)].width = width.cxy;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    return result;
}
} // namespace platform::controls::listview

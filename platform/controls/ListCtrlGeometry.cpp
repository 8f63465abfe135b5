/*
 * Answers where things are in the list view and moves what is visible. Its functions work from a
 * Layout that MakeLayout computes afresh from the window and the state, in which items fill lines
 * of perLine cells and topLine is the first line shown. Scrolling changes topLine alone and then
 * repaints. Column widths belong to the state and are copied to the header child, so titles and
 * cells keep the same edges.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Paint.h"

#include <algorithm>

// The list view: geometry answers.

namespace platform::controls::listview {

bool EnsureVisible(HWND hwnd, ListState& state, int index) {
    if (!Valid(hwnd, state, index))
        return false;
    const Layout layout = MakeLayout(hwnd, state);
    const int line = index / layout.perLine;
    int top = state.topLine;
    if (line < top)
        top = line;
    else if (line >= top + layout.linesPerPage)
        top = line - layout.linesPerPage + 1;
    if (top != state.topLine) {
        state.topLine = top;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return true;
}

bool ScrollLines(HWND hwnd, ListState& state, int lines) {
    const int before = state.topLine;
    // May overshoot either end; the clamp that follows corrects it, and the comparison with the
    // old value then tells whether anything really moved.
    state.topLine += lines;
    MakeLayout(hwnd, state); // clamps
    if (state.topLine == before)
        return false;
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Pixels to lines; a request smaller than a line still moves one.
int LinesOf(int pixels, int lineSize) {
    if (pixels == 0 || lineSize <= 0)
        return 0;
    // With lines of 20 pixels, 50 gives 2, while 5 gives 1 and -5 gives -1 instead of rounding to
    // nothing.
    const int lines = pixels / lineSize;
    return lines != 0 ? lines : (pixels > 0 ? 1 : -1);
}

LVHITTESTINFO HitTest(HWND hwnd, ListState& state, POINT point, bool anyColumn) {
    LVHITTESTINFO info{point, LVHT_NOWHERE, -1, 0};
    RECT client{};
    GetClientRect(hwnd, &client);
    // Above and below are tested before the sides, so a point off a corner reports only the
    // vertical direction.
    if (point.y < 0)
        info.flags = LVHT_ABOVE;
    else if (point.y >= client.bottom)
        info.flags = LVHT_BELOW;
    else if (point.x < 0)
        info.flags = LVHT_TOLEFT;
    else if (point.x >= client.right)
        info.flags = LVHT_TORIGHT;
    if (info.flags != LVHT_NOWHERE)
        return info;
    const Layout layout = MakeLayout(hwnd, state);
    // Also keeps the offsets below from being negative; division would round a small negative one
    // to cell 0.
    if (!PtInRect(&layout.content, point))
        return info;
    int line = 0, position = 0;
    if (layout.horizontal) {
        line = layout.firstLine + (point.x - layout.content.left) / layout.cellWidth;
        position = (point.y - layout.content.top) / layout.cellHeight;
    } else {
        line = layout.firstLine + (point.y - layout.content.top) / layout.cellHeight;
        position = (point.x - layout.content.left) / layout.cellWidth;
    }
    // Space past the last cell of a line; going on would pick an item of the next line.
    if (position >= layout.perLine)
        return info;
    const int index = line * layout.perLine + position;
    if (!Valid(hwnd, state, index))
        return info;
    const RECT bounds = ItemBounds(layout, index);
    if (!PtInRect(&bounds, point))
        return info;
    const ItemParts parts = PartsOf(hwnd, state, layout, index);
    int subItem = 0;
    if (layout.view == LVS_REPORT) {
        for (int column = 0; column < static_cast<int>(state.columns.size()); ++column) {
            const RECT cell = CellRect(state, bounds, column);
            if (point.x >= cell.left && point.x < cell.right)
                subItem = column;
        }
        const bool fullRow = anyColumn || (state.exStyle & LVS_EX_FULLROWSELECT);
        // Without full-row selection only the first column belongs to the item, so the answer
        // stays "nowhere" with item -1.
        if (subItem != 0 && !fullRow)
            return info;
    }
    info.iItem = index;
    info.iSubItem = subItem;
    if (subItem == 0 && PtInRect(&parts.state, point))
        info.flags = LVHT_ONITEMSTATEICON;
    else if (subItem == 0 && PtInRect(&parts.icon, point))
        info.flags = LVHT_ONITEMICON;
    else
        info.flags = LVHT_ONITEMLABEL;
    return info;
}

int TextWidth(HWND hwnd, const ListState& state, const CString& text) {
    return platform::controls::TextWidthIn(hwnd, FontOf(state), text, text.GetLength());
}

void SyncHeader(HWND hwnd, ListState& state) {
    if (!state.header)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const bool shown = HeaderShown(hwnd);
    // Placed even while hidden, without a repaint; callers that need one invalidate the list
    // themselves.
    MoveWindow(state.header, 0, 0, client.right, platform::controls::HeaderHeight(), FALSE);
    ShowWindow(state.header, shown ? SW_SHOWNA : SW_HIDE);
}

namespace {

void SetHeaderWidth(ListState& state, int column) {
    if (!state.header)
        return;
    HDITEM item{};
    item.mask = HDI_WIDTH;
    item.cxy = state.columns[static_cast<std::size_t>(column)].width;
    SendMessage(state.header, HDM_SETITEM, column, reinterpret_cast<LPARAM>(&item));
}

} // namespace

bool SetColumnWidth(HWND hwnd, ListState& state, int column, int width) {
    // The list view's columns share one width, and the autosize codes are refused there.
    if (ViewOf(hwnd) == LVS_LIST) {
        if (column != 0 || width < 0)
            return false;
        state.listColumnWidth = std::max(1, width);
        InvalidateRect(hwnd, nullptr, TRUE);
        return true;
    }
    if (column < 0 || column >= static_cast<int>(state.columns.size()))
        return false;
    auto& target = state.columns[static_cast<std::size_t>(column)];
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        int widest = 0;
        const int count = CountOf(hwnd, state);
        // Measures every row, so the cost grows with the item count.
        for (int index = 0; index < count; ++index)
            widest = std::max(
                widest,
                TextWidth(hwnd, state, ShownOf(hwnd, state, index, target.subItem, false).text));
        widest += 2 * textMargin;
        // The first column also holds what stands before the label. Item 0 serves as the sample: a
        // label starting 40 pixels into its cell adds 40.
        if (column == 0) {
            const Layout layout = MakeLayout(hwnd, state);
            if (count > 0) {
                const ItemParts parts = PartsOf(hwnd, state, layout, 0);
                widest += parts.label.left - CellRect(state, ItemBounds(layout, 0), 0).left;
            }
        }
        if (width == LVSCW_AUTOSIZE_USEHEADER) {
            widest = std::max(widest, TextWidth(hwnd, state, target.text) + 4 * textMargin);
            // The last column takes the rest of the width.
            if (column + 1 == static_cast<int>(state.columns.size())) {
                const Layout layout = MakeLayout(hwnd, state);
                // With columns adding up to 190, 30 of them this one's, the others take 160; a
                // content width of 240 leaves 80.
                const int others = ColumnsWidth(state) - target.width;
                widest = std::max<int>(widest, layout.content.right - layout.content.left - others);
            }
        }
        width = widest;
    }
    // Catches negative values that are not autosize codes, such as -3; zero is allowed.
    if (width < 0)
        return false;
    // Stored first, because SetHeaderWidth reads the width from the state.
    target.width = width;
    SetHeaderWidth(state, column);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}
} // namespace platform::controls::listview

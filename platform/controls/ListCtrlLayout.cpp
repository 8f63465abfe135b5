/*
 * Works out where everything in the list sits, from the window style, the client size, the fonts
 * and images and the item count. MakeLayout is the centre: it picks the cell size for the view,
 * fits the items into lines, decides on the scroll bar and corrects topLine, so calling it changes
 * the state as well as giving an answer. ItemBounds, CellRect and PartsOf then narrow its Layout
 * down to an item, a column and the parts of an item. A Layout is a snapshot and must be made
 * again after items, style, size or scroll position change.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Screen.h"

#include <algorithm>

// The list view: styles, sizes and where the items go.

namespace platform::controls::listview {

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool OwnerData(HWND hwnd) {
    return (StyleOf(hwnd) & LVS_OWNERDATA) != 0;
}

int ViewOf(HWND hwnd) {
    return static_cast<int>(StyleOf(hwnd) & LVS_TYPEMASK);
}

// Owner data has no entries in state.items, so its count is the number of stored states.
int CountOf(HWND hwnd, const ListState& state) {
    return static_cast<int>(OwnerData(hwnd) ? state.ownerStates.size() : state.items.size());
}

bool Valid(HWND hwnd, const ListState& state, int index) {
    return index >= 0 && index < CountOf(hwnd, state);
}

// The index must already be valid, as nothing is checked here. The reference lasts only until
// items are added or removed.
UINT& StateRef(HWND hwnd, ListState& state, int index) {
    return OwnerData(hwnd) ? state.ownerStates[static_cast<std::size_t>(index)]
                           : state.items[static_cast<std::size_t>(index)].state;
}

COLORREF Resolve(COLORREF colour, int system) {
    return colour == CLR_DEFAULT ? GetSysColor(system) : colour;
}

HFONT FontOf(const ListState& state) {
    return state.font ? state.font : platform::controls::DefaultControlFont();
}

namespace {

int TextHeight(const ListState& state) {
    return platform::controls::FontLineHeight(FontOf(state));
}

// The tallest part decides: text of 13 asks for 15, a small image of 16 for 17 and a check box for
// 14, which gives rows of 17.
int RowHeight(const ListState& state) {
    int height = TextHeight(state) + 2;
    height = std::max<int>(height, ImageSize(state.images[LVSIL_SMALL]).cy + 1);
    height = std::max<int>(height, ImageSize(state.images[LVSIL_STATE]).cy + 1);
    if (state.exStyle & LVS_EX_CHECKBOXES)
        height = std::max(height, checkBoxSize + 3);
    return height;
}

} // namespace

int ColumnsWidth(const ListState& state) {
    int width = 0;
    for (const auto& column : state.columns)
        width += column.width;
    return width;
}

bool HeaderShown(HWND hwnd) {
    const DWORD style = StyleOf(hwnd);
    return (style & LVS_TYPEMASK) == LVS_REPORT && !(style & LVS_NOCOLUMNHEADER);
}

// Call it before relying on topLine or scroll.shown, since both are brought up to date here.
Layout MakeLayout(HWND hwnd, ListState& state) {
    Layout layout;
    layout.view = ViewOf(hwnd);
    RECT client{};
    GetClientRect(hwnd, &client);
    layout.content = client;
    // A style set straight through SetWindowLong reaches the header here.
    if (state.header &&
        HeaderShown(hwnd) != ((GetWindowLong(state.header, GWL_STYLE) & WS_VISIBLE) != 0))
        ShowWindow(state.header, HeaderShown(hwnd) ? SW_SHOWNA : SW_HIDE);
    // The header's height is capped at the client height, so a very low window gets an empty
    // content area and not a negative one.
    if (HeaderShown(hwnd))
        layout.content.top = std::min<LONG>(client.bottom, platform::controls::HeaderHeight());
    const int rowHeight = RowHeight(state);
    switch (layout.view) {
    case LVS_REPORT:
        // This can be 0 when there are no columns. It is harmless to the fitting below, which sets
        // one item per line in report view and does not divide by the width.
        layout.cellWidth = std::max(ColumnsWidth(state), 0);
        layout.cellHeight = rowHeight;
        break;
    case LVS_LIST:
        layout.cellWidth = std::max(1, state.listColumnWidth);
        layout.cellHeight = rowHeight;
        // Lines are columns here: items run downwards first and the view scrolls sideways.
        layout.horizontal = true;
        break;
    case LVS_SMALLICON:
        layout.cellWidth = smallIconCellWidth;
        layout.cellHeight = rowHeight;
        break;
    default: {
        const SIZE icon = ImageSize(state.images[LVSIL_NORMAL]);
        layout.cellWidth = iconCellWidth;
        // Room for the icon, two lines of label and the gaps: a 32 pixel icon with text 12 high
        // gives 32 + 4 + 24 + 4 = 64.
        layout.cellHeight = std::max<int>(32, icon.cy) + 4 + 2 * TextHeight(state) + 4;
        break;
    }
    }
    const int count = CountOf(hwnd, state);
    // Sets the counts for one area and may run twice. At least one item per line and one line per
    // page are assumed even in a tiny window, which keeps later divisions by perLine valid.
    const auto fit = [&](const RECT& area) {
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        if (layout.horizontal) {
            layout.perLine = std::max(1, height / layout.cellHeight);
            layout.linesPerPage = std::max(1, width / layout.cellWidth);
        } else {
            layout.perLine = layout.view == LVS_REPORT ? 1 : std::max(1, width / layout.cellWidth);
            layout.linesPerPage = std::max(1, height / layout.cellHeight);
        }
        // Rounds up, so that a partly filled line counts: 10 items at 4 per line make 3 lines.
        layout.lines = (count + layout.perLine - 1) / layout.perLine;
        layout.content = area;
    };
    const RECT whole = layout.content;
    fit(whole);
    state.scroll.shown = false;
    // The scroll bar takes its room only when the items do not fit without it.
    if (!(StyleOf(hwnd) & LVS_NOSCROLL) && layout.lines > layout.linesPerPage) {
        RECT area = whole;
        if (layout.horizontal)
            area.bottom = std::max<LONG>(area.top, area.bottom - GetSystemMetrics(SM_CYHSCROLL));
        else
            area.right = std::max<LONG>(area.left, area.right - GetSystemMetrics(SM_CXVSCROLL));
        // Fitted again because the bar's room can cost a whole cell: small icons in 205 pixels
        // stand 2 per line, but in 192 only 1, so 10 items go from 5 lines to 10.
        fit(area);
        state.scroll.shown = true;
    }
    // Uses the final fit. With 20 lines and 8 per page the top line can be at most 12; a list that
    // shrank is pulled back here.
    const int maxTop = std::max(0, layout.lines - layout.linesPerPage);
    state.topLine = std::clamp(state.topLine, 0, maxTop);
    layout.firstLine = state.topLine;
    return layout;
}

// The strip between the content area and the client edge. Without a bar the two edges meet and the
// strip is empty.
RECT ScrollBarRect(HWND hwnd, const Layout& layout) {
    RECT client{};
    GetClientRect(hwnd, &client);
    if (layout.horizontal)
        return {layout.content.left, layout.content.bottom, layout.content.right, client.bottom};
    return {layout.content.right, layout.content.top, client.right, layout.content.bottom};
}

RECT ItemBounds(const Layout& layout, int index) {
    const int line = index / layout.perLine;
    const int position = index % layout.perLine;
    int x = 0, y = 0;
    if (layout.horizontal) {
        x = layout.content.left + (line - layout.firstLine) * layout.cellWidth;
        y = layout.content.top + position * layout.cellHeight;
    } else {
        x = layout.content.left + position * layout.cellWidth;
        y = layout.content.top + (line - layout.firstLine) * layout.cellHeight;
    }
    return {x, y, x + layout.cellWidth, y + layout.cellHeight};
}

// The columns of a report row, left to right.
RECT CellRect(const ListState& state, const RECT& bounds, int column) {
    // The column may be at most the number of columns, since the loop reads every width before it.
    // Exactly that number gives an empty cell at the right end, which also covers column 0 of a
    // list without columns.
    int left = bounds.left;
    for (int i = 0; i < column; ++i)
        left += state.columns[static_cast<std::size_t>(i)].width;
    const int width = column < static_cast<int>(state.columns.size())
                          ? state.columns[static_cast<std::size_t>(column)].width
                          : 0;
    return {left, bounds.top, left + width, bounds.bottom};
}

// In icon view the parts are stacked around a centred icon; in the other views they run left to
// right, each starting where the one before ends.
ItemParts PartsOf(HWND hwnd, const ListState& state, const Layout& layout, int index) {
    const RECT bounds = ItemBounds(layout, index);
    ItemParts parts;
    if (layout.view == LVS_ICON) {
        const SIZE icon = ImageSize(state.images[LVSIL_NORMAL]);
        const int iconHeight = std::max<int>(32, icon.cy);
        const int cx = (bounds.left + bounds.right) / 2;
        // A smaller icon still gets a 32 pixel box: in a cell from 0 to 75 the centre is 37 and
        // the box runs from 21 to 53.
        parts.icon = {cx - std::max<int>(32, icon.cx) / 2, bounds.top + 2,
                      cx + std::max<int>(32, icon.cx) / 2, bounds.top + 2 + iconHeight};
        parts.state = {parts.icon.left - stateIconWidth, parts.icon.top, parts.icon.left,
                       parts.icon.bottom};
        // With neither check boxes nor state images the state part shrinks to zero width.
        if (!(state.exStyle & LVS_EX_CHECKBOXES) && !state.images[LVSIL_STATE])
            parts.state = {parts.icon.left, parts.icon.top, parts.icon.left, parts.icon.bottom};
        parts.label = {bounds.left, parts.icon.bottom + 2, bounds.right, bounds.bottom};
        return parts;
    }
    RECT first = layout.view == LVS_REPORT ? CellRect(state, bounds, 0) : bounds;
    int x = first.left;
    // Owner data keeps no Item, so its rows are not indented.
    if (const Item* item = OwnerData(hwnd) || index >= static_cast<int>(state.items.size())
                               ? nullptr
                               : &state.items[static_cast<std::size_t>(index)]) {
        // Indent counts small image widths: 2 with images 16 wide moves the row by 32.
        x += item->indent * ImageSize(state.images[LVSIL_SMALL]).cx;
    }
    int stateWidth = 0;
    // A state image list takes precedence over the built-in check box and sets its own width.
    if (state.images[LVSIL_STATE])
        stateWidth = ImageSize(state.images[LVSIL_STATE]).cx;
    else if (state.exStyle & LVS_EX_CHECKBOXES)
        stateWidth = stateIconWidth;
    parts.state = {x, first.top, x + stateWidth, first.bottom};
    x += stateWidth;
    const int iconWidth = ImageSize(state.images[LVSIL_SMALL]).cx;
    parts.icon = {x, first.top, x + iconWidth, first.bottom};
    x += iconWidth;
    // In a column too narrow for the parts before it, the label becomes empty instead of ending
    // left of its start.
    parts.label = {x, first.top, std::max<int>(x, first.right), first.bottom};
    return parts;
}
} // namespace platform::controls::listview

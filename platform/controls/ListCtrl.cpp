#include "platform/controls/ListCtrl.h"

#include "platform/base/Error.h"
#include "platform/controls/ListScrollBar.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"

#include <algorithm>
#include <vector>

namespace {

using platform::controls::AsLParam;
using platform::controls::NotifyParent;
using platform::controls::ScrollBarPart;
using platform::controls::SendAs;

constexpr int textMargin = 2;
constexpr int checkBoxSize = 11;
constexpr int stateIconWidth = 16; // the built-in check box's column
constexpr int iconCellWidth = 75;
constexpr int smallIconCellWidth = 100;
constexpr int listColumnWidthDefault = 100;
constexpr int dispTextSize = 260;
constexpr UINT checkedImage = 2;
constexpr UINT uncheckedImage = 1;

struct Column {
    CString text;
    int width = 0;
    int format = LVCFMT_LEFT;
    int subItem = 0;
    int image = -1;
};

struct Item {
    CString text;
    bool textCallback = false;
    std::vector<CString> subTexts; // index: sub-item - 1
    std::vector<bool> subCallbacks;
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
    int indent = 0;
};

struct ListState {
    HWND header = nullptr;
    std::vector<Column> columns;
    std::vector<Item> items;
    std::vector<UINT> ownerStates; // LVS_OWNERDATA: the control keeps only the states
    DWORD exStyle = 0;
    HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
    HFONT font = nullptr;
    COLORREF bkColour = CLR_DEFAULT;
    COLORREF textColour = CLR_DEFAULT;
    COLORREF textBkColour = CLR_DEFAULT;
    UINT callbackMask = 0;
    int topLine = 0;
    int listColumnWidth = listColumnWidthDefault;
    int selectionMark = -1;
    bool hasFocus = false;
    bool penDown = false;
    int penItem = -1;
    int penSubItem = -1;
    platform::controls::ListScrollBar scroll;
};

// The arrangement of items in the current view: lines of `perLine` items, each line
// `lineSize` pixels, vertical lines (rows) except in the list view (columns).
struct Layout {
    int view = LVS_REPORT;
    RECT content{}; // where items show, without header and scroll bar
    int cellWidth = 0;
    int cellHeight = 0;
    int perLine = 1;
    bool horizontal = false;
    int lines = 0;
    int linesPerPage = 1; // lines wholly visible
    int firstLine = 0;
};

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool OwnerData(HWND hwnd) {
    return (StyleOf(hwnd) & LVS_OWNERDATA) != 0;
}

int ViewOf(HWND hwnd) {
    return static_cast<int>(StyleOf(hwnd) & LVS_TYPEMASK);
}

int CountOf(HWND hwnd, const ListState& state) {
    return static_cast<int>(OwnerData(hwnd) ? state.ownerStates.size() : state.items.size());
}

bool Valid(HWND hwnd, const ListState& state, int index) {
    return index >= 0 && index < CountOf(hwnd, state);
}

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

SIZE ImageSize(HIMAGELIST list) {
    int width = 0, height = 0;
    if (list)
        ImageList_GetIconSize(list, &width, &height);
    return {width, height};
}

int TextHeight(const ListState& state) {
    return platform::controls::FontLineHeight(FontOf(state));
}

int RowHeight(const ListState& state) {
    int height = TextHeight(state) + 2;
    height = std::max<int>(height, ImageSize(state.images[LVSIL_SMALL]).cy + 1);
    height = std::max<int>(height, ImageSize(state.images[LVSIL_STATE]).cy + 1);
    if (state.exStyle & LVS_EX_CHECKBOXES)
        height = std::max(height, checkBoxSize + 3);
    return height;
}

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
    if (HeaderShown(hwnd))
        layout.content.top = std::min<LONG>(client.bottom, platform::controls::HeaderHeight());
    const int rowHeight = RowHeight(state);
    switch (layout.view) {
    case LVS_REPORT:
        layout.cellWidth = std::max(ColumnsWidth(state), 0);
        layout.cellHeight = rowHeight;
        break;
    case LVS_LIST:
        layout.cellWidth = std::max(1, state.listColumnWidth);
        layout.cellHeight = rowHeight;
        layout.horizontal = true;
        break;
    case LVS_SMALLICON:
        layout.cellWidth = smallIconCellWidth;
        layout.cellHeight = rowHeight;
        break;
    default: {
        const SIZE icon = ImageSize(state.images[LVSIL_NORMAL]);
        layout.cellWidth = iconCellWidth;
        layout.cellHeight = std::max<int>(32, icon.cy) + 4 + 2 * TextHeight(state) + 4;
        break;
    }
    }
    const int count = CountOf(hwnd, state);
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
        fit(area);
        state.scroll.shown = true;
    }
    const int maxTop = std::max(0, layout.lines - layout.linesPerPage);
    state.topLine = std::clamp(state.topLine, 0, maxTop);
    layout.firstLine = state.topLine;
    return layout;
}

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
    int left = bounds.left;
    for (int i = 0; i < column; ++i)
        left += state.columns[static_cast<std::size_t>(i)].width;
    const int width = column < static_cast<int>(state.columns.size())
                          ? state.columns[static_cast<std::size_t>(column)].width
                          : 0;
    return {left, bounds.top, left + width, bounds.bottom};
}

// The parts of an item in column 0 (or the whole item outside report view): check box or
// state image, icon, label.
struct ItemParts {
    RECT state{};
    RECT icon{};
    RECT label{};
};

ItemParts PartsOf(HWND hwnd, const ListState& state, const Layout& layout, int index) {
    const RECT bounds = ItemBounds(layout, index);
    ItemParts parts;
    if (layout.view == LVS_ICON) {
        const SIZE icon = ImageSize(state.images[LVSIL_NORMAL]);
        const int iconHeight = std::max<int>(32, icon.cy);
        const int cx = (bounds.left + bounds.right) / 2;
        parts.icon = {cx - std::max<int>(32, icon.cx) / 2, bounds.top + 2,
                      cx + std::max<int>(32, icon.cx) / 2, bounds.top + 2 + iconHeight};
        parts.state = {parts.icon.left - stateIconWidth, parts.icon.top, parts.icon.left,
                       parts.icon.bottom};
        if (!(state.exStyle & LVS_EX_CHECKBOXES) && !state.images[LVSIL_STATE])
            parts.state = {parts.icon.left, parts.icon.top, parts.icon.left, parts.icon.bottom};
        parts.label = {bounds.left, parts.icon.bottom + 2, bounds.right, bounds.bottom};
        return parts;
    }
    RECT first = layout.view == LVS_REPORT ? CellRect(state, bounds, 0) : bounds;
    int x = first.left;
    if (const Item* item = OwnerData(hwnd) || index >= static_cast<int>(state.items.size())
                               ? nullptr
                               : &state.items[static_cast<std::size_t>(index)]) {
        x += item->indent * ImageSize(state.images[LVSIL_SMALL]).cx;
    }
    int stateWidth = 0;
    if (state.images[LVSIL_STATE])
        stateWidth = ImageSize(state.images[LVSIL_STATE]).cx;
    else if (state.exStyle & LVS_EX_CHECKBOXES)
        stateWidth = stateIconWidth;
    parts.state = {x, first.top, x + stateWidth, first.bottom};
    x += stateWidth;
    const int iconWidth = ImageSize(state.images[LVSIL_SMALL]).cx;
    parts.icon = {x, first.top, x + iconWidth, first.bottom};
    x += iconWidth;
    parts.label = {x, first.top, std::max<int>(x, first.right), first.bottom};
    return parts;
}

// --- Texts and images, from the items or from the parent ---

struct Shown {
    CString text;
    int image = -1;
};

Shown AskParent(HWND hwnd, const ListState& state, int index, int subItem, UINT mask) {
    wchar_t buffer[dispTextSize] = {};
    NMLVDISPINFO info{};
    info.item.mask = mask;
    info.item.iItem = index;
    info.item.iSubItem = subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = dispTextSize;
    info.item.iImage = -1;
    if (!OwnerData(hwnd) && index < static_cast<int>(state.items.size()))
        info.item.lParam = state.items[static_cast<std::size_t>(index)].param;
    NotifyParent(hwnd, LVN_GETDISPINFO, &info.hdr);
    Shown shown;
    // The parent may answer in the buffer or point the item at its own text.
    if ((mask & LVIF_TEXT) && info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACK) {
        if (info.item.pszText == buffer)
            buffer[dispTextSize - 1] = L'\0';
        shown.text = info.item.pszText;
    }
    if (mask & LVIF_IMAGE)
        shown.image = info.item.iImage;
    return shown;
}

Shown ShownOf(HWND hwnd, const ListState& state, int index, int subItem, bool wantImage) {
    if (OwnerData(hwnd))
        return AskParent(hwnd, state, index, subItem, LVIF_TEXT | (wantImage ? LVIF_IMAGE : 0));
    const Item& item = state.items[static_cast<std::size_t>(index)];
    Shown shown;
    UINT ask = 0;
    if (subItem == 0) {
        if (item.textCallback)
            ask |= LVIF_TEXT;
        else
            shown.text = item.text;
        if (wantImage && item.image == I_IMAGECALLBACK)
            ask |= LVIF_IMAGE;
        else
            shown.image = item.image;
    } else {
        const auto at = static_cast<std::size_t>(subItem - 1);
        if (at < item.subCallbacks.size() && item.subCallbacks[at])
            ask |= LVIF_TEXT;
        else if (at < item.subTexts.size())
            shown.text = item.subTexts[at];
    }
    if (ask) {
        Shown asked = AskParent(hwnd, state, index, subItem, ask);
        if (ask & LVIF_TEXT)
            shown.text = asked.text;
        if (ask & LVIF_IMAGE)
            shown.image = asked.image;
    }
    return shown;
}

// --- State changes and their notifications ---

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

void ChangeState(HWND hwnd, ListState& state, int index, UINT value, UINT mask);

void ChangeOne(HWND hwnd, ListState& state, int index, UINT value, UINT mask) {
    UINT& current = StateRef(hwnd, state, index);
    const UINT old = current;
    const UINT updated = (old & ~mask) | (value & mask);
    if (updated == old)
        return;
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
    const int count = CountOf(hwnd, state);
    for (int other = 0; other < count; ++other)
        if (other != index && (StateRef(hwnd, state, other) & LVIS_SELECTED))
            ChangeOne(hwnd, state, other, 0, LVIS_SELECTED);
    if (index >= 0) {
        ChangeState(hwnd, state, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        state.selectionMark = index;
    }
}

bool Checked(HWND hwnd, ListState& state, int index) {
    return ((StateRef(hwnd, state, index) & LVIS_STATEIMAGEMASK) >> 12) == checkedImage;
}

void ToggleCheck(HWND hwnd, ListState& state, int index) {
    const UINT image = Checked(hwnd, state, index) ? uncheckedImage : checkedImage;
    ChangeState(hwnd, state, index, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
}

// --- Geometry answers ---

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
    const int lines = pixels / lineSize;
    return lines != 0 ? lines : (pixels > 0 ? 1 : -1);
}

LVHITTESTINFO HitTest(HWND hwnd, ListState& state, POINT point, bool anyColumn) {
    LVHITTESTINFO info{point, LVHT_NOWHERE, -1, 0};
    RECT client{};
    GetClientRect(hwnd, &client);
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
    MoveWindow(state.header, 0, 0, client.right, platform::controls::HeaderHeight(), FALSE);
    ShowWindow(state.header, shown ? SW_SHOWNA : SW_HIDE);
}

void SetHeaderWidth(ListState& state, int column) {
    if (!state.header)
        return;
    HDITEM item{};
    item.mask = HDI_WIDTH;
    item.cxy = state.columns[static_cast<std::size_t>(column)].width;
    SendMessage(state.header, HDM_SETITEM, column, reinterpret_cast<LPARAM>(&item));
}

bool SetColumnWidth(HWND hwnd, ListState& state, int column, int width) {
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
        for (int index = 0; index < count; ++index)
            widest = std::max(
                widest,
                TextWidth(hwnd, state, ShownOf(hwnd, state, index, target.subItem, false).text));
        widest += 2 * textMargin;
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
                const int others = ColumnsWidth(state) - target.width;
                widest = std::max<int>(widest, layout.content.right - layout.content.left - others);
            }
        }
        width = widest;
    }
    if (width < 0)
        return false;
    target.width = width;
    SetHeaderWidth(state, column);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// --- Painting ---

void DrawCheckBox(HDC dc, const RECT& area, bool checked, COLORREF colour) {
    const int left = area.left + (area.right - area.left - checkBoxSize) / 2;
    const int top = area.top + (area.bottom - area.top - checkBoxSize) / 2;
    RECT box{left, top, left + checkBoxSize, top + checkBoxSize};
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &box, brush);
    if (checked) {
        // A tick of two strokes, two pixels thick.
        for (int i = 0; i < 3; ++i) {
            RECT dot{left + 2 + i, top + 4 + i, left + 3 + i, top + 6 + i};
            FillRect(dc, &dot, brush);
        }
        for (int i = 0; i < 4; ++i) {
            RECT dot{left + 5 + i, top + 5 - i, left + 6 + i, top + 7 - i};
            FillRect(dc, &dot, brush);
        }
    }
    DeleteObject(brush);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

UINT AlignOf(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return DT_RIGHT;
    case LVCFMT_CENTER:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

struct ItemColours {
    COLORREF text;
    COLORREF back;
    bool highlighted;
};

void DrawLabel(HDC dc, const CString& text, RECT rect, UINT align, const ItemColours& colours,
               bool fill) {
    if (fill)
        FillSolid(dc, rect, colours.back);
    SetTextColor(dc, colours.text);
    rect.left += textMargin;
    rect.right -= textMargin;
    DrawText(dc, text, text.GetLength(), &rect,
             align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void DrawItem(HWND hwnd, ListState& state, const Layout& layout, HDC dc, int index,
              NMLVCUSTOMDRAW& draw, bool notifyItems) {
    const RECT bounds = ItemBounds(layout, index);
    const UINT itemState = StateRef(hwnd, state, index);
    const bool active = state.hasFocus || (StyleOf(hwnd) & LVS_SHOWSELALWAYS);
    const COLORREF windowText = Resolve(state.textColour, COLOR_WINDOWTEXT);
    const COLORREF windowBack = Resolve(state.textBkColour, COLOR_WINDOW);

    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.rc = bounds;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
    draw.nmcd.uItemState = ((itemState & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                           ((itemState & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
    draw.nmcd.lItemlParam = ParamOf(hwnd, state, index);
    draw.clrText = windowText;
    draw.clrTextBk = windowBack;
    draw.iSubItem = 0;
    LRESULT itemAnswer = CDRF_DODEFAULT;
    const int saved = SaveDC(dc);
    if (notifyItems)
        itemAnswer = NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    if (!(itemAnswer & CDRF_SKIPDEFAULT)) {
        ItemColours colours{draw.clrText, draw.clrTextBk, false};
        if ((draw.nmcd.uItemState & CDIS_SELECTED) && active) {
            colours = {GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHT), true};
        }
        const ItemColours plain{draw.clrText, draw.clrTextBk, false};
        const ItemParts parts = PartsOf(hwnd, state, layout, index);
        const bool wantImage = state.images[layout.view == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
        const Shown shown = ShownOf(hwnd, state, index, 0, wantImage);
        SetBkMode(dc, TRANSPARENT);
        // Check box or state image.
        const UINT stateImage = (itemState & LVIS_STATEIMAGEMASK) >> 12;
        if (state.images[LVSIL_STATE] && stateImage > 0) {
            const SIZE size = ImageSize(state.images[LVSIL_STATE]);
            ImageList_Draw(state.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc,
                           parts.state.left, (parts.state.top + parts.state.bottom - size.cy) / 2,
                           ILD_TRANSPARENT);
        } else if (state.exStyle & LVS_EX_CHECKBOXES) {
            DrawCheckBox(dc, parts.state, stateImage == checkedImage, windowText);
        }
        HIMAGELIST icons = state.images[layout.view == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
        if (icons && shown.image >= 0) {
            const SIZE size = ImageSize(icons);
            ImageList_Draw(icons, shown.image, dc, parts.icon.left,
                           (parts.icon.top + parts.icon.bottom - size.cy) / 2, ILD_TRANSPARENT);
        }
        if (layout.view == LVS_ICON) {
            const int width = std::min<int>(TextWidth(hwnd, state, shown.text) + 2 * textMargin,
                                            parts.label.right - parts.label.left);
            const int cx = (parts.label.left + parts.label.right) / 2;
            RECT label{cx - width / 2, parts.label.top, cx + width - width / 2, parts.label.bottom};
            if (colours.highlighted)
                FillSolid(dc, label, colours.back);
            SetTextColor(dc, colours.text);
            DrawText(dc, shown.text, shown.text.GetLength(), &label,
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
        } else if (layout.view == LVS_REPORT) {
            const bool fullRow = (state.exStyle & LVS_EX_FULLROWSELECT) != 0;
            const int columns = static_cast<int>(state.columns.size());
            for (int column = 0; column < std::max(1, columns); ++column) {
                const int subItem =
                    column < columns ? state.columns[static_cast<std::size_t>(column)].subItem : 0;
                RECT cell = column < columns ? CellRect(state, bounds, column) : bounds;
                if (column == 0)
                    cell.left = parts.label.left;
                if (cell.right <= cell.left)
                    continue;
                ItemColours cellColours = (column == 0 || fullRow) ? colours : plain;
                if ((itemAnswer & CDRF_NOTIFYSUBITEMDRAW) && notifyItems) {
                    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                    draw.iSubItem = subItem;
                    draw.clrText = cellColours.text;
                    draw.clrTextBk = cellColours.back;
                    if (NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr) & CDRF_SKIPDEFAULT)
                        continue;
                    cellColours.text = draw.clrText;
                    cellColours.back = draw.clrTextBk;
                }
                const CString text =
                    column == 0 ? shown.text : ShownOf(hwnd, state, index, subItem, false).text;
                const int format =
                    column < columns ? state.columns[static_cast<std::size_t>(column)].format : 0;
                DrawLabel(dc, text, cell, AlignOf(format), cellColours, true);
            }
        } else {
            DrawLabel(dc, shown.text, parts.label, DT_LEFT, colours, true);
        }
        if ((itemState & LVIS_FOCUSED) && state.hasFocus) {
            RECT focus = parts.label;
            if (layout.view == LVS_REPORT && (state.exStyle & LVS_EX_FULLROWSELECT))
                focus.right = std::max<LONG>(focus.right, bounds.right);
            DrawFocusRect(dc, &focus);
        }
    }
    RestoreDC(dc, saved);
    if ((itemAnswer & CDRF_NOTIFYPOSTPAINT) && notifyItems) {
        draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        draw.nmcd.rc = bounds;
        draw.iSubItem = 0;
        NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    }
}

void Paint(HWND hwnd, ListState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    const Layout layout = MakeLayout(hwnd, state);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(state));

    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdc = dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    GetClientRect(hwnd, &draw.nmcd.rc);
    const LRESULT answer = NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    if (!(answer & CDRF_SKIPDEFAULT)) {
        const int count = CountOf(hwnd, state);
        const int first = layout.firstLine * layout.perLine;
        // One line more than the page for the partly shown one.
        const int last =
            std::min(count, (layout.firstLine + layout.linesPerPage + 1) * layout.perLine) - 1;
        if (OwnerData(hwnd) && last >= first) {
            NMLVCACHEHINT hint{};
            hint.iFrom = first;
            hint.iTo = last;
            NotifyParent(hwnd, LVN_ODCACHEHINT, &hint.hdr);
        }
        IntersectClipRect(dc, layout.content.left, layout.content.top, layout.content.right,
                          layout.content.bottom);
        for (int index = first; index <= last; ++index) {
            RECT bounds = ItemBounds(layout, index);
            RECT visible{};
            if (layout.view == LVS_REPORT)
                bounds.right = std::max<LONG>(bounds.right, layout.content.right);
            if (!IntersectRect(&visible, &bounds, &paint.rcPaint))
                continue;
            DrawItem(hwnd, state, layout, dc, index, draw, (answer & CDRF_NOTIFYITEMDRAW) != 0);
        }
        SelectClipRgn(dc, nullptr);
    }
    if (state.scroll.shown) {
        state.scroll.Set(layout.lines, layout.linesPerPage, state.topLine, layout.horizontal);
        state.scroll.Draw(dc, ScrollBarRect(hwnd, layout));
    }
    if (answer & CDRF_NOTIFYPOSTPAINT) {
        draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
        GetClientRect(hwnd, &draw.nmcd.rc);
        draw.nmcd.dwItemSpec = 0;
        NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// --- Items ---

void CopyOut(const CString& text, LPWSTR buffer, int size) {
    if (!buffer || size <= 0)
        return;
    const int count = std::min(text.GetLength(), size - 1);
    std::copy_n(static_cast<LPCTSTR>(text), count, buffer);
    buffer[count] = L'\0';
}

void SetSubText(Item& item, int subItem, LPCWSTR text) {
    const auto at = static_cast<std::size_t>(subItem - 1);
    if (item.subTexts.size() <= at) {
        item.subTexts.resize(at + 1);
        item.subCallbacks.resize(at + 1, false);
    }
    item.subCallbacks[at] = text == LPSTR_TEXTCALLBACK;
    item.subTexts[at] = (text && text != LPSTR_TEXTCALLBACK) ? CString(text) : CString();
}

void SetMainText(Item& item, LPCWSTR text) {
    item.textCallback = text == LPSTR_TEXTCALLBACK;
    item.text = (text && text != LPSTR_TEXTCALLBACK) ? CString(text) : CString();
}

int InsertItem(HWND hwnd, ListState& state, const LVITEM* from) {
    if (!from || OwnerData(hwnd) || from->iItem < 0 || from->iSubItem != 0)
        return -1;
    Item item;
    if (from->mask & LVIF_TEXT)
        SetMainText(item, from->pszText);
    if (from->mask & LVIF_IMAGE)
        item.image = from->iImage;
    if (from->mask & LVIF_PARAM)
        item.param = from->lParam;
    if (from->mask & LVIF_INDENT)
        item.indent = from->iIndent;
    if (from->mask & LVIF_STATE)
        item.state =
            from->state & from->stateMask & ~static_cast<UINT>(LVIS_FOCUSED | LVIS_SELECTED);
    if ((state.exStyle & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK))
        item.state |= INDEXTOSTATEIMAGEMASK(uncheckedImage);
    int at = std::min(from->iItem, static_cast<int>(state.items.size()));
    const DWORD style = StyleOf(hwnd);
    if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !item.textCallback) {
        const bool descending = (style & LVS_SORTDESCENDING) != 0;
        at = 0;
        while (at < static_cast<int>(state.items.size())) {
            const int order =
                state.items[static_cast<std::size_t>(at)].text.CompareNoCase(item.text);
            if (descending ? order < 0 : order > 0)
                break;
            ++at;
        }
    }
    state.items.insert(state.items.begin() + at, item);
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
    const bool quiet = NotifyParent(hwnd, LVN_DELETEALLITEMS, &all.hdr) != 0;
    if (!quiet && !OwnerData(hwnd)) {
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
    if ((to->mask & LVIF_TEXT) && (!to->pszText || to->cchTextMax <= 0))
        return false;
    const int index = to->iItem;
    if (to->mask & (LVIF_TEXT | LVIF_IMAGE)) {
        const Shown shown = ShownOf(hwnd, state, index, to->iSubItem, (to->mask & LVIF_IMAGE) != 0);
        if (to->mask & LVIF_TEXT)
            CopyOut(shown.text, to->pszText, to->cchTextMax);
        if (to->mask & LVIF_IMAGE)
            to->iImage = shown.image;
    }
    if (to->mask & LVIF_PARAM)
        to->lParam = ParamOf(hwnd, state, index);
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
        Item& item = state.items[static_cast<std::size_t>(index)];
        if (from->iSubItem > 0) {
            if (from->mask & LVIF_TEXT)
                SetSubText(item, from->iSubItem, from->pszText);
        } else {
            if (from->mask & LVIF_TEXT)
                SetMainText(item, from->pszText);
            if (from->mask & LVIF_IMAGE)
                item.image = from->iImage;
            if (from->mask & LVIF_PARAM)
                item.param = from->lParam;
            if (from->mask & LVIF_INDENT)
                item.indent = from->iIndent;
        }
    } else if (from->mask & ~static_cast<UINT>(LVIF_STATE)) {
        return false; // owner data keeps nothing but the states
    }
    if ((from->mask & LVIF_STATE) && from->iSubItem == 0)
        ChangeState(hwnd, state, index, from->state, from->stateMask);
    InvalidateItem(hwnd, state, index);
    return true;
}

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
                if (text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0)
                    return index;
            } else if (text.CompareNoCase(find->psz) == 0) {
                return index;
            }
        }
    }
    return -1;
}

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
    column.width = (from->mask & LVCF_WIDTH) ? std::max(0, from->cx)
                                             : TextWidth(hwnd, state, column.text) + 6 * textMargin;
    state.columns.insert(state.columns.begin() + at, column);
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
        if (state.header)
            SendMessage(state.header, HDM_DELETEITEM, at, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETCOLUMN: {
        auto* to = reinterpret_cast<LVCOLUMN*>(lParam);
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
        HDITEM item{};
        if (from->mask & LVCF_TEXT) {
            column.text = from->pszText ? CString(from->pszText) : CString();
            item.mask |= HDI_TEXT;
            item.pszText = const_cast<LPWSTR>(static_cast<LPCWSTR>(column.text));
        }
        if (from->mask & LVCF_FMT) {
            column.format = from->fmt;
            item.mask |= HDI_FORMAT;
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
        if (ViewOf(hwnd) == LVS_LIST)
            return at == 0 ? state.listColumnWidth : 0;
        return valid ? state.columns[static_cast<std::size_t>(at)].width : 0;
    case LVM_SETCOLUMNWIDTH:
        return SetColumnWidth(hwnd, state, at, static_cast<short>(LOWORD(lParam)));
    default:
        return 0;
    }
}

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
        state.ownerStates.resize(static_cast<std::size_t>(index), 0);
        if (state.exStyle & LVS_EX_CHECKBOXES)
            for (auto& itemState : state.ownerStates)
                if (!(itemState & LVIS_STATEIMAGEMASK))
                    itemState |= INDEXTOSTATEIMAGEMASK(uncheckedImage);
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
        return static_cast<LRESULT>(std::wcslen(to->pszText));
    }
    case LVM_SETITEMTEXT: {
        auto* from = reinterpret_cast<const LVITEM*>(lParam);
        if (!from)
            return FALSE;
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
        return rect && ItemRectOf(hwnd, state, index, 0, rect->left, rect);
    }
    case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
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
        const int pixels = layout.horizontal ? index : static_cast<int>(lParam);
        return ScrollLines(
            hwnd, state, LinesOf(pixels, layout.horizontal ? layout.cellWidth : layout.cellHeight));
    }
    case LVM_REDRAWITEMS: {
        const int last = static_cast<int>(lParam);
        if (index < 0 || last < index)
            return FALSE;
        const int count = CountOf(hwnd, state);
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
        for (int i = 0; i < count; i += std::max(1, count - 1)) {
            RECT bounds = ItemBounds(layout, i);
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
        HIMAGELIST previous = state.images[wParam];
        state.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return state.exStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = state.exStyle;
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        state.exStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Turning check boxes on gives every row an empty box.
        if ((state.exStyle & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES)) {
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

// --- Stylus and keys ---

NMITEMACTIVATE Activation(int item, int subItem, POINT point) {
    NMITEMACTIVATE activate{};
    activate.iItem = item;
    activate.iSubItem = subItem;
    activate.ptAction = point;
    return activate;
}

bool OnScrollBar(HWND hwnd, ListState& state, UINT message, POINT point) {
    if (!state.scroll.shown && !state.scroll.Dragging())
        return false;
    const Layout layout = MakeLayout(hwnd, state);
    const RECT bar = ScrollBarRect(hwnd, layout);
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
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
        MakeLayout(hwnd, state);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    if (message == WM_LBUTTONUP)
        state.scroll.PenUp(hwnd);
    return true;
}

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
        state.penDown = false;
        auto activate = Activation(hit.iItem, hit.iSubItem, point);
        NotifyParent(hwnd, NM_DBLCLK, &activate.hdr);
        if (hit.iItem >= 0) {
            auto again = Activation(hit.iItem, hit.iSubItem, point);
            NotifyParent(hwnd, LVN_ITEMACTIVATE, &again.hdr);
        }
        return;
    }
    SHRGINFO gesture{};
    gesture.cbSize = sizeof gesture;
    gesture.hwndClient = hwnd;
    gesture.ptDown = point;
    gesture.dwFlags = SHRG_RETURNCMD;
    if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
        state.penDown = false;
        NMRGINFO info{};
        info.ptAction = point;
        ClientToScreen(hwnd, &info.ptAction);
        info.dwItemSpec = static_cast<DWORD>(hit.iItem);
        NotifyParent(hwnd, GN_CONTEXTMENU, &info.hdr);
        if (!IsWindow(hwnd))
            return;
        auto activate = Activation(hit.iItem, hit.iSubItem, point);
        NotifyParent(hwnd, NM_RCLICK, &activate.hdr);
        return;
    }
    state.penDown = true;
    state.penItem = hit.iItem;
    state.penSubItem = hit.iSubItem;
    SetCapture(hwnd);
}

void OnPenUp(HWND hwnd, ListState& state, POINT point) {
    if (OnScrollBar(hwnd, state, WM_LBUTTONUP, point))
        return;
    if (!state.penDown)
        return;
    state.penDown = false;
    if (GetCapture() == hwnd)
        ReleaseCapture();
    auto activate = Activation(state.penItem, state.penSubItem, point);
    NotifyParent(hwnd, NM_CLICK, &activate.hdr);
}

void MoveFocus(HWND hwnd, ListState& state, int target) {
    const int count = CountOf(hwnd, state);
    if (count == 0)
        return;
    target = std::clamp(target, 0, count - 1);
    SelectOnly(hwnd, state, target);
    EnsureVisible(hwnd, state, target);
}

void OnKey(HWND hwnd, ListState& state, UINT key, LPARAM lParam) {
    NMLVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    down.flags = static_cast<UINT>(HIWORD(lParam));
    NotifyParent(hwnd, LVN_KEYDOWN, &down.hdr);
    if (!IsWindow(hwnd))
        return;
    const Layout layout = MakeLayout(hwnd, state);
    const int focused = FocusedItem(hwnd, state);
    const int count = CountOf(hwnd, state);
    const int page = std::max(1, layout.linesPerPage * layout.perLine);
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
        if (SendMessage(state.header, HDM_GETITEM, column, reinterpret_cast<LPARAM>(&width))) {
            state.columns[static_cast<std::size_t>(column)].width = width.cxy;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    return result;
}

POINT PointOf(LPARAM lParam) {
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = platform::controls::TrackState<ListState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message >= LVM_FIRST && message <= LVM_LAST)
        return ListMessage(hwnd, *state, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        state->header = CreateWindowEx(0, WC_HEADER, L"", WS_CHILD | HDS_BUTTONS, 0, 0, 0, 0, hwnd,
                                       nullptr, nullptr, nullptr);
        SyncHeader(hwnd, *state);
        return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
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
        return 1;
    }
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (state->header)
            SendMessage(state->header, WM_SETFONT, wParam, lParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state->hasFocus = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyParent(hwnd, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnPenDown(hwnd, *state, PointOf(lParam), message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_MOUSEMOVE:
        OnScrollBar(hwnd, *state, WM_MOUSEMOVE, PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnPenUp(hwnd, *state, PointOf(lParam));
        return 0;
    case WM_CAPTURECHANGED:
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
        const Layout layout = MakeLayout(hwnd, *state);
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

[[maybe_unused]] const bool registered =
    platform::controls::RegisterControlClass(WC_LISTVIEW, ListViewProc);

} // namespace

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CListCtrl::GetItemCount() const {
    return SendAs<int>(m_hWnd, LVM_GETITEMCOUNT);
}

BOOL CListCtrl::SetItemCount(int nItems) {
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(nItems), 0);
}

BOOL CListCtrl::SetItemCountEx(int iCount, DWORD dwFlags) {
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(iCount), dwFlags);
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    return SendAs<int>(m_hWnd, LVM_INSERTITEM, 0, AsLParam(pItem));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem, int nImage) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask,
                          int nImage, LPARAM lParam) {
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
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
        const int length = GetItemText(nItem, nSubItem, buffer.data(), size);
        if (length < size - 1 || size >= (1 << 20))
            return CString(buffer.data());
    }
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const {
    LVITEM item{};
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
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    return SetItem(nItem, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(dwData));
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    return SendAs<UINT>(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEM item{};
    item.state = nState;
    item.stateMask = nMask;
    return SetItemState(nItem, &item);
}

BOOL CListCtrl::SetItemState(int nItem, LVITEM* pItem) {
    return SendAs<BOOL>(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), AsLParam(pItem));
}

BOOL CListCtrl::GetCheck(int nItem) const {
    const UINT image = (GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12);
    return image == 2 ? TRUE : FALSE;
}

BOOL CListCtrl::SetCheck(int nItem, BOOL fCheck) {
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
    const int first = GetNextItem(-1, LVNI_SELECTED);
    return reinterpret_cast<POSITION>(static_cast<std::intptr_t>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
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
    return SendAs<BOOL>(m_hWnd, LVM_SORTITEMS, dwData, reinterpret_cast<LPARAM>(pfnCompare));
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    return SendAs<int>(m_hWnd, LVM_INSERTCOLUMN, static_cast<WPARAM>(nCol), AsLParam(pColumn));
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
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
    return SendAs<BOOL>(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELONG(cx, 0));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() {
    HWND header = SendAs<HWND>(m_hWnd, LVM_GETHEADER);
    if (!header)
        return nullptr;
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
    lpRect->left = static_cast<LONG>(nCode);
    return SendAs<BOOL>(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), AsLParam(lpRect));
}

BOOL CListCtrl::GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) {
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
    return SendAs<DWORD>(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle));
}

CImageList* CListCtrl::GetImageList(int nImageList) const {
    if (nImageList < LVSIL_NORMAL || nImageList > LVSIL_STATE)
        return nullptr;
    CImageList* known = m_imageLists[nImageList];
    HIMAGELIST current =
        SendAs<HIMAGELIST>(m_hWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(nImageList));
    return known && known->GetSafeHandle() == current ? known : nullptr;
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    if (nImageListType < LVSIL_NORMAL || nImageListType > LVSIL_STATE)
        return nullptr;
    CImageList* previous = GetImageList(nImageListType);
    SendAs(m_hWnd, LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
           reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr));
    m_imageLists[nImageListType] = pImageList;
    return previous;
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

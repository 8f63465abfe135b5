#pragma once

// The list view's state and helpers, shared by the files that make up its window class.
// Not for callers of the layer.

#include "platform/controls/ListCtrl.h"
#include "platform/controls/ListScrollBar.h"
#include "platform/gdi/ImageList.h"

#include <vector>

namespace platform::controls::listview {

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

// The parts of an item in column 0 (or the whole item outside report view): check box or
// state image, icon, label.
struct ItemParts {
    RECT state{};
    RECT icon{};
    RECT label{};
};

struct Shown {
    CString text;
    int image = -1;
};

// Styles, sizes and where the items go (ListCtrlLayout.cpp)
DWORD StyleOf(HWND hwnd);
bool OwnerData(HWND hwnd);
int ViewOf(HWND hwnd);
int CountOf(HWND hwnd, const ListState& state);
bool Valid(HWND hwnd, const ListState& state, int index);
UINT& StateRef(HWND hwnd, ListState& state, int index);
COLORREF Resolve(COLORREF colour, int system);
HFONT FontOf(const ListState& state);
int ColumnsWidth(const ListState& state);
bool HeaderShown(HWND hwnd);
Layout MakeLayout(HWND hwnd, ListState& state);
RECT ScrollBarRect(HWND hwnd, const Layout& layout);
RECT ItemBounds(const Layout& layout, int index);
RECT CellRect(const ListState& state, const RECT& bounds, int column);
ItemParts PartsOf(HWND hwnd, const ListState& state, const Layout& layout, int index);

// Texts and images, from the items or from the parent (ListCtrlText.cpp)
Shown ShownOf(HWND hwnd, const ListState& state, int index, int subItem, bool wantImage);

// State changes and their notifications (ListCtrlState.cpp)
LPARAM ParamOf(HWND hwnd, const ListState& state, int index);
void InvalidateItem(HWND hwnd, ListState& state, int index);
void ChangeOne(HWND hwnd, ListState& state, int index, UINT value, UINT mask);
void ChangeState(HWND hwnd, ListState& state, int index, UINT value, UINT mask);
void ChangeAll(HWND hwnd, ListState& state, UINT value, UINT mask);
int FocusedItem(HWND hwnd, ListState& state);
void SelectOnly(HWND hwnd, ListState& state, int index);
void ToggleCheck(HWND hwnd, ListState& state, int index);

// Geometry answers (ListCtrlGeometry.cpp)
bool EnsureVisible(HWND hwnd, ListState& state, int index);
bool ScrollLines(HWND hwnd, ListState& state, int lines);
int LinesOf(int pixels, int lineSize);
LVHITTESTINFO HitTest(HWND hwnd, ListState& state, POINT point, bool anyColumn);
int TextWidth(HWND hwnd, const ListState& state, const CString& text);
void SyncHeader(HWND hwnd, ListState& state);
bool SetColumnWidth(HWND hwnd, ListState& state, int column, int width);

// Painting (ListCtrlPaint.cpp)
void Paint(HWND hwnd, ListState& state);

// Items and columns (ListCtrlItems.cpp)
int InsertItem(HWND hwnd, ListState& state, const LVITEM* from);
bool DeleteItem(HWND hwnd, ListState& state, int index);
bool DeleteAll(HWND hwnd, ListState& state);
bool GetItem(HWND hwnd, ListState& state, LVITEM* to);
bool SetItem(HWND hwnd, ListState& state, const LVITEM* from);
int NextItem(HWND hwnd, ListState& state, int start, UINT flags);
int FindItem(HWND hwnd, ListState& state, int start, const LVFINDINFO* find);
int InsertColumn(HWND hwnd, ListState& state, int at, const LVCOLUMN* from);

// The list view messages, by family (ListCtrlMessages.cpp)
LRESULT ListMessage(HWND hwnd, ListState& state, UINT message, WPARAM wParam, LPARAM lParam);

// Stylus and keys (ListCtrlInput.cpp)
bool OnScrollBar(HWND hwnd, ListState& state, UINT message, POINT point);
void OnPenDown(HWND hwnd, ListState& state, POINT point, bool doubleTap);
void OnPenUp(HWND hwnd, ListState& state, POINT point);
void OnKey(HWND hwnd, ListState& state, UINT key, LPARAM lParam);
LRESULT OnHeaderNotify(HWND hwnd, ListState& state, WPARAM wParam, LPARAM lParam);

} // namespace platform::controls::listview

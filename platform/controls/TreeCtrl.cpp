/*
 * Implements a tree control as its own window class, together with the CTreeCtrl wrapper that
 * drives it through TVM_ messages. The items live in a per-window TreeState, and the window
 * procedure routes tree messages, pen, keys and painting to free functions that work on that
 * state. Nothing about positions is stored except the top row: rows, page size and scroll range
 * are worked out afresh from the expanded items when a function needs them. Changes to selection,
 * expansion and contents are reported to the parent, whose handlers may change the tree or destroy
 * the window in the middle of an operation, so several functions check window and item again after
 * notifying.
 */
#include "platform/controls/TreeCtrl.h"

#include "platform/controls/ListScrollBar.h"
#include "platform/controls/TapAndHold.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"

#include <algorithm>
#include <cwchar>
#include <unordered_map>
#include <vector>

namespace {

using platform::controls::AsLParam;
using platform::controls::CopyOut;
using platform::controls::FillSolid;
using platform::controls::ImageSize;
using platform::controls::KnownImageList;
using platform::controls::NotifyParent;
using platform::controls::PointOf;
using platform::controls::ReplaceImageList;
using platform::controls::ScrollBarPart;
using platform::controls::SendAs;
using Id = ULONG_PTR;

constexpr int defaultIndent = 19;
// Odd, so the expand box has a true middle pixel: four pixels on either side of the centre line.
constexpr int buttonSize = 9;
constexpr int textMargin = 2;
// Buffer length in characters, terminator included, so callback text written into it and
// GetItemText hold at most 259 characters.
constexpr int dispTextSize = 260;

// One item of the tree. Its id is the key in TreeState::nodes, and links to parent and children
// are ids, not pointers, so a link is resolved through the map.
struct Node {
    CString text;
    // Set when the item was given LPSTR_TEXTCALLBACK; `text` is then empty and ShownText asks the
    // parent instead.
    bool textCallback = false;
    int image = 0;
    // Drawn in place of `image` while the item is the caret, whether or not the control has the
    // focus.
    int selectedImage = 0;
    LPARAM param = 0;
    // TVIS_ bits. TVIS_EXPANDED decides whether Flatten descends into the children; TVIS_SELECTED
    // is kept in step with the caret by SelectCaret.
    UINT state = 0;
    int childrenFlag = 0; // TVIF_CHILDREN: 1 shows a button without children yet
    // 0 for a root item, whose id is then listed in TreeState::roots.
    Id parent = 0;
    // Display order from top to bottom; sorting and inserting rearrange these ids and leave the
    // nodes where they are.
    std::vector<Id> children;
};

// All data of one tree window. Ids handed out here serve as the HTREEITEM values callers hold.
struct TreeState {
    std::unordered_map<Id, Node> nodes;
    std::vector<Id> roots;
    // Starts at 1 because 0 stands for "no item". It only counts up, even when the tree is
    // emptied, so a handle to a deleted item is not found rather than naming a newer item.
    Id nextId = 1;
    Id caret = 0;
    // Index into the rows of VisibleRows, not an id. MakeLayout pulls it back into range after the
    // tree or the window has changed.
    int topRow = 0;
    int indent = defaultIndent;
    int itemHeight = 0; // 0: from the font and images
    // Indexed by the TVSIL_ value itself, which is why there are three places. Painting and layout
    // use the TVSIL_NORMAL one.
    HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
    HFONT font = nullptr;
    // CLR_DEFAULT here means the system colour, looked up at drawing time; the colour messages
    // translate it to and from CLR_NONE.
    COLORREF bkColour = CLR_DEFAULT;
    COLORREF textColour = CLR_DEFAULT;
    bool hasFocus = false;
    // A tap is under way that was neither a hold nor a double tap; the pen up that finds it set
    // sends NM_CLICK.
    bool penDown = false;
    platform::controls::ListScrollBar scroll;
};

// One line of the flattened tree, with `level` 0 for the roots.
struct Row {
    Id id;
    int level;
};

// A handle is the id itself in pointer type. It must never be dereferenced.
HTREEITEM Handle(Id id) {
    return reinterpret_cast<HTREEITEM>(id);
}

Id IdOf(HTREEITEM item) {
    return reinterpret_cast<Id>(item);
}

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

// Returns nullptr for a null handle, a deleted item or TVI_ROOT alike, since none of them is a key
// in the map.
Node* Find(TreeState& state, HTREEITEM item) {
    auto found = state.nodes.find(IdOf(item));
    return found == state.nodes.end() ? nullptr : &found->second;
}

// The list that contains this node, for reading or editing in place. A non-zero parent must still
// be in the map, because at() throws otherwise.
std::vector<Id>& SiblingsOf(TreeState& state, const Node& node) {
    return node.parent ? state.nodes.at(node.parent).children : state.roots;
}

bool Expanded(const Node& node) {
    return (node.state & TVIS_EXPANDED) != 0;
}

// The flag lets an item show a button before its children have been inserted; a parent can then
// add them on TVN_ITEMEXPANDING. A negative flag counts as no children.
bool HasChildren(const Node& node) {
    return !node.children.empty() || node.childrenFlag > 0;
}

// Depth-first walk that puts an item directly before its children, which gives the order from top
// to bottom on the screen. The subtree of a collapsed item is skipped, even if items inside it are
// marked expanded.
void Flatten(const TreeState& state, const std::vector<Id>& level, int depth,
             std::vector<Row>& rows) {
    for (Id id : level) {
        rows.push_back({id, depth});
        const Node& node = state.nodes.at(id);
        if (Expanded(node))
            Flatten(state, node.children, depth + 1, rows);
    }
}

// Visible means that all ancestors are expanded, not that the row is scrolled into view. The
// indexes hold only until something is inserted, deleted, sorted, expanded or collapsed.
std::vector<Row> VisibleRows(const TreeState& state) {
    std::vector<Row> rows;
    Flatten(state, state.roots, 0, rows);
    return rows;
}

// Linear search; -1 tells that the item sits under a collapsed ancestor or does not exist.
int RowOf(const std::vector<Row>& rows, Id id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return static_cast<int>(i);
    return -1;
}

HFONT FontOf(const TreeState& state) {
    return state.font ? state.font : platform::controls::DefaultControlFont();
}

// A height set by message wins. Otherwise the taller of text and image decides, with two pixels
// added: a 14-pixel font line and 16-pixel images give max(16, 18) = 18.
int ItemHeight(const TreeState& state) {
    if (state.itemHeight > 0)
        return state.itemHeight;
    return std::max<int>(platform::controls::FontLineHeight(FontOf(state)) + 2,
                         ImageSize(state.images[TVSIL_NORMAL]).cy + 2);
}

// A snapshot of the geometry. `content` is the client area without the scroll bar, and `perPage`
// counts whole rows.
struct Layout {
    RECT content{};
    int rowHeight = 1;
    int perPage = 1;
    std::vector<Row> rows;
};

// More than a query: it also decides whether the scroll bar shows and clamps topRow, and some
// callers run it just for that. With a client height of 100, rows of 18 and 12 rows, perPage is 5,
// the bar shows and topRow may be 0 to 7.
Layout MakeLayout(HWND hwnd, TreeState& state) {
    Layout layout;
    GetClientRect(hwnd, &layout.content);
    // At least 1, because the height is a divisor here and in HitTest.
    layout.rowHeight = std::max(1, ItemHeight(state));
    layout.rows = VisibleRows(state);
    // At least one row per page, even when the window is lower than a single row, so paging and
    // scrolling have a step to work with.
    layout.perPage =
        std::max<int>(1, (layout.content.bottom - layout.content.top) / layout.rowHeight);
    state.scroll.shown = static_cast<int>(layout.rows.size()) > layout.perPage;
    // The bar takes its width from the right of the content; the max keeps a very narrow window
    // from getting a right edge left of its left edge.
    if (state.scroll.shown)
        layout.content.right = std::max<LONG>(
            layout.content.left, layout.content.right - GetSystemMetrics(SM_CXVSCROLL));
    // The last top row that still fills the page. It is held at 0 when everything fits, since
    // std::clamp needs its lower bound not to exceed the upper.
    const int maxTop = std::max(0, static_cast<int>(layout.rows.size()) - layout.perPage);
    state.topRow = std::clamp(state.topRow, 0, maxTop);
    return layout;
}

// Where the parts of a row lie: the button column, the image, the label.
struct RowParts {
    RECT bounds{};
    // Has zero width when the row has no button column; Paint tests for that, and PtInRect finds
    // no point in it.
    RECT button{};
    RECT icon{};
    RECT label{};
};

int TextWidth(HWND hwnd, const TreeState& state, const CString& text) {
    return platform::controls::TextWidthIn(hwnd, FontOf(state), text, text.GetLength());
}

// Gives the text to draw or return. For a callback item this notifies the parent on each call, so
// measuring and painting one row asks more than once. The id must be in the map.
CString ShownText(HWND hwnd, TreeState& state, Id id) {
    Node& node = state.nodes.at(id);
    if (!node.textCallback)
        return node.text;
    wchar_t buffer[dispTextSize] = {};
    NMTVDISPINFO info{};
    info.item.mask = TVIF_TEXT;
    info.item.hItem = Handle(id);
    // The parent may write into this buffer or point pszText at a string of its own, so the result
    // is read through pszText afterwards.
    info.item.pszText = buffer;
    info.item.cchTextMax = dispTextSize;
    info.item.lParam = node.param;
    NotifyParent(hwnd, TVN_GETDISPINFO, &info.hdr);
    // Ends the string even if the parent filled the buffer to its last character.
    buffer[dispTextSize - 1] = L'\0';
    return info.item.pszText ? CString(info.item.pszText) : CString();
}

// Lays out one row from left to right; `row` must be a valid index into layout.rows but may lie
// outside the window. With TVS_LINESATROOT, an indent of 19 and content starting at 0, a level 1
// item has its button column at 19 to 38 and its icon from 38; a 16-pixel image then puts the
// label at 56.
RowParts PartsOf(HWND hwnd, TreeState& state, const Layout& layout, int row) {
    RowParts parts;
    const Row& entry = layout.rows[static_cast<std::size_t>(row)];
    const int top = layout.content.top + (row - state.topRow) * layout.rowHeight;
    parts.bounds = {layout.content.left, top, layout.content.right, top + layout.rowHeight};
    const DWORD style = StyleOf(hwnd);
    // With this style the roots get a button column too, which shifts all levels one indent to the
    // right.
    const bool rootButtons = (style & TVS_LINESATROOT) != 0;
    int x = layout.content.left + (entry.level + (rootButtons ? 1 : 0)) * state.indent;
    parts.button = {x - state.indent, top, x, top + layout.rowHeight};
    // Without that style a root starts at the left edge, so its button column is made empty
    // instead of reaching one indent to the left of the content.
    if (!rootButtons && entry.level == 0)
        parts.button = {x, top, x, top + layout.rowHeight};
    const int iconWidth = ImageSize(state.images[TVSIL_NORMAL]).cx;
    parts.icon = {x, top, x + iconWidth, top + layout.rowHeight};
    x += iconWidth + (iconWidth ? textMargin : 0);
    // A margin on both sides of the text; Paint relies on this when it insets the text by one
    // margin.
    const int width = TextWidth(hwnd, state, ShownText(hwnd, state, entry.id)) + 2 * textMargin;
    parts.label = {x, top, x + width, top + layout.rowHeight};
    return parts;
}

// Finds the item and the part of it under a client point. Points outside the client area are
// answered first with a direction, vertical before horizontal, so a point both above and to the
// left reports TVHT_ABOVE.
TVHITTESTINFO HitTest(HWND hwnd, TreeState& state, POINT point) {
    TVHITTESTINFO info{point, TVHT_NOWHERE, nullptr};
    RECT client{};
    GetClientRect(hwnd, &client);
    if (point.y < 0)
        info.flags = TVHT_ABOVE;
    else if (point.y >= client.bottom)
        info.flags = TVHT_BELOW;
    else if (point.x < 0)
        info.flags = TVHT_TOLEFT;
    else if (point.x >= client.right)
        info.flags = TVHT_TORIGHT;
    if (info.flags != TVHT_NOWHERE)
        return info;
    const Layout layout = MakeLayout(hwnd, state);
    // A point on the scroll bar is inside the client area but outside the content, and stays
    // TVHT_NOWHERE.
    if (!PtInRect(&layout.content, point))
        return info;
    // Counts whole rows down from the top one: y = 40 with rows of 18 and topRow 3 gives row 3 + 2
    // = 5.
    const int row = state.topRow + (point.y - layout.content.top) / layout.rowHeight;
    if (row < 0 || row >= static_cast<int>(layout.rows.size()))
        return info;
    const RowParts parts = PartsOf(hwnd, state, layout, row);
    info.hItem = Handle(layout.rows[static_cast<std::size_t>(row)].id);
    // The parts are tested from left to right. The button answer covers the whole column at row
    // height, which makes a larger pen target than the drawn box.
    if (PtInRect(&parts.button, point))
        info.flags = TVHT_ONITEMBUTTON;
    else if (PtInRect(&parts.icon, point))
        info.flags = TVHT_ONITEMICON;
    else if (PtInRect(&parts.label, point))
        info.flags = TVHT_ONITEMLABEL;
    else if (point.x < parts.button.left || point.x < parts.icon.left)
        info.flags = TVHT_ONITEMINDENT;
    else
        info.flags = TVHT_ONITEMRIGHT;
    return info;
}

// Copies an item's data, without its text, for a notification. Id 0 gives an empty item with mask
// 0, which is how "no item" is reported; any other id must exist.
TVITEM Describe(const TreeState& state, Id id) {
    TVITEM item{};
    if (!id)
        return item;
    const Node& node = state.nodes.at(id);
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = Handle(id);
    item.state = node.state;
    item.stateMask = 0xFFFF;
    item.iImage = node.image;
    item.iSelectedImage = node.selectedImage;
    item.lParam = node.param;
    return item;
}

// Declared ahead because SelectCaret, EnsureVisible and Expand call one another. The circle ends,
// since EnsureVisible only expands and Expand moves the caret only when it collapses.
bool EnsureVisible(HWND hwnd, TreeState& state, Id id);

// Moves the caret; the parent may refuse in TVN_SELCHANGING.
bool SelectCaret(HWND hwnd, TreeState& state, Id id, UINT action) {
    // Selecting the present caret again succeeds without any notification.
    if (id == state.caret)
        return true;
    NMTREEVIEW change{};
    change.action = action;
    change.itemOld = Describe(state, state.caret);
    change.itemNew = Describe(state, id);
    if (NotifyParent(hwnd, TVN_SELCHANGING, &change.hdr))
        return false;
    // The handler may have destroyed the window or deleted the item. The window is tested first,
    // so that `state` is not touched once it is gone; id 0 is allowed and clears the selection.
    if (!IsWindow(hwnd) || (id && !state.nodes.count(id)))
        return false;
    // The old caret may have been deleted during the notification, so it is looked up before its
    // mark is removed.
    if (state.caret && state.nodes.count(state.caret))
        state.nodes.at(state.caret).state &= ~static_cast<UINT>(TVIS_SELECTED);
    state.caret = id;
    if (id) {
        state.nodes.at(id).state |= TVIS_SELECTED;
        // Opens collapsed ancestors and scrolls, so a newly selected item comes into view.
        EnsureVisible(hwnd, state, id);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    // Described again because the selected bits have changed since TVN_SELCHANGING. An old item
    // that no longer exists is reported as empty.
    change.itemOld =
        Describe(state, change.itemOld.hItem && state.nodes.count(IdOf(change.itemOld.hItem))
                            ? IdOf(change.itemOld.hItem)
                            : 0);
    change.itemNew = Describe(state, id);
    NotifyParent(hwnd, TVN_SELCHANGED, &change.hdr);
    return true;
}

// Strict test: an item is not its own ancestor. `id` must be in the map, while `ancestor` is
// merely compared.
bool IsAncestor(const TreeState& state, Id ancestor, Id id) {
    for (Id at = state.nodes.at(id).parent; at; at = state.nodes.at(at).parent)
        if (at == ancestor)
            return true;
    return false;
}

// Expands, collapses or toggles an item. `action` is the cause passed to SelectCaret if the caret
// has to move; the parent's own notifications carry the operation instead. True means the item has
// the wanted state, even if it had it before.
bool Expand(HWND hwnd, TreeState& state, Id id, UINT code, UINT action) {
    auto found = state.nodes.find(id);
    if (found == state.nodes.end())
        return false;
    Node& node = found->second;
    // Keeps the two operation bits. TVE_TOGGLE is TVE_COLLAPSE and TVE_EXPAND together, so a
    // toggle is turned into one of them before the parent hears of it.
    UINT operation = code & TVE_TOGGLE;
    if (operation == TVE_TOGGLE)
        operation = Expanded(node) ? TVE_COLLAPSE : TVE_EXPAND;
    if (operation == 0 || !HasChildren(node))
        return false;
    // True when the item is already as wanted: expand on an expanded item, or collapse on a
    // collapsed one. No notification is sent then.
    if ((operation == TVE_EXPAND) == Expanded(node))
        return true;
    NMTREEVIEW change{};
    change.action = operation;
    change.itemNew = Describe(state, id);
    // A non-zero answer refuses the change. The state is still the old one here, so children the
    // handler inserts now are part of the branch when it opens.
    if (NotifyParent(hwnd, TVN_ITEMEXPANDING, &change.hdr))
        return false;
    if (!IsWindow(hwnd) || !state.nodes.count(id))
        return false;
    // Fetched anew after the handler has run and the item was confirmed to exist.
    Node& target = state.nodes.at(id);
    if (operation == TVE_EXPAND) {
        target.state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        target.state &= ~static_cast<UINT>(TVIS_EXPANDED);
        // A caret hidden by the collapse moves up to the collapsed item.
        if (state.caret && IsAncestor(state, id, state.caret))
            SelectCaret(hwnd, state, id, action);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    change.itemNew = Describe(state, id);
    NotifyParent(hwnd, TVN_ITEMEXPANDED, &change.hdr);
    return true;
}

// Brings an item into view by opening its ancestors and scrolling as little as possible. False
// when it does not exist or still has no row, for instance because the parent refused an
// expansion.
bool EnsureVisible(HWND hwnd, TreeState& state, Id id) {
    if (!state.nodes.count(id))
        return false;
    for (Id at = state.nodes.at(id).parent; at; at = state.nodes.at(at).parent)
        if (!Expanded(state.nodes.at(at)))
            Expand(hwnd, state, at, TVE_EXPAND, TVC_UNKNOWN);
    const Layout layout = MakeLayout(hwnd, state);
    const int row = RowOf(layout.rows, id);
    if (row < 0)
        return false;
    // A row above the view becomes the top row, one below becomes the last whole row. With 5 rows
    // per page and topRow 0, row 7 gives 7 - 5 + 1 = 3, which shows rows 3 to 7.
    int top = state.topRow;
    if (row < top)
        top = row;
    else if (row >= top + layout.perPage)
        top = row - layout.perPage + 1;
    if (top != state.topRow) {
        state.topRow = top;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return true;
}

// Copies the fields named in the mask and leaves the others as they are. Shared by insert and set,
// it neither redraws nor notifies; that is left to the caller.
void Apply(Node& node, const TVITEM& from) {
    if (from.mask & TVIF_TEXT) {
        // LPSTR_TEXTCALLBACK is a marker value, not a string, so it must be recognised before the
        // pointer is read. A null pointer gives an empty text.
        node.textCallback = from.pszText == LPSTR_TEXTCALLBACK;
        node.text = (from.pszText && !node.textCallback) ? CString(from.pszText) : CString();
    }
    if (from.mask & TVIF_IMAGE)
        node.image = from.iImage;
    if (from.mask & TVIF_SELECTEDIMAGE)
        node.selectedImage = from.iSelectedImage;
    if (from.mask & TVIF_PARAM)
        node.param = from.lParam;
    if (from.mask & TVIF_CHILDREN)
        node.childrenFlag = from.cChildren;
    if (from.mask & TVIF_STATE) {
        // The caret's mark belongs to TVM_SELECTITEM.
        const UINT mask = from.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
        // Bits outside the mask keep their value. With state 0x20, new bits 0x10 and stateMask
        // 0x12, the mask loses TVIS_SELECTED (0x02) and becomes 0x10, and the result is 0x30.
        node.state = (node.state & ~mask) | (from.state & mask);
    }
}

// Adds an item and returns its handle, or null if the parent is unknown or the item to insert
// after is not among that parent's children. A null parent means the root level, as TVI_ROOT does.
HTREEITEM Insert(HWND hwnd, TreeState& state, const TVINSERTSTRUCT* insert) {
    if (!insert)
        return nullptr;
    Id parent = 0;
    if (insert->hParent && insert->hParent != TVI_ROOT) {
        if (!Find(state, insert->hParent))
            return nullptr;
        parent = IdOf(insert->hParent);
    }
    Node node;
    node.parent = parent;
    // Filled before the place is chosen, because sorted insertion compares the new item's text.
    Apply(node, insert->item);
    std::vector<Id>& siblings = parent ? state.nodes.at(parent).children : state.roots;
    // The end of the list is the default, used for TVI_LAST and for a null hInsertAfter.
    std::size_t at = siblings.size();
    if (insert->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (insert->hInsertAfter == TVI_SORT) {
        // Stops at the first sibling with a greater text, so equal texts keep their order of
        // insertion and the siblings are expected to be sorted already. Inserting "apple" among
        // "Apple" and "Pear" gives place 1. Callback items compare as empty text.
        at = 0;
        while (at < siblings.size() &&
               state.nodes.at(siblings[at]).text.CompareNoCase(node.text) <= 0)
            ++at;
    } else if (insert->hInsertAfter && insert->hInsertAfter != TVI_LAST) {
        auto after = std::find(siblings.begin(), siblings.end(), IdOf(insert->hInsertAfter));
        if (after == siblings.end())
            return nullptr; // not a child of this parent
        at = static_cast<std::size_t>(after - siblings.begin()) + 1;
    }
    // Taken only after the checks above, so a refused insertion uses up no id and leaves the tree
    // unchanged.
    const Id id = state.nextId++;
    // `siblings` may refer into a node of this same map. An unordered_map keeps references to its
    // elements valid when it grows, so it can still be used on the next line.
    state.nodes.emplace(id, std::move(node));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), id);
    InvalidateRect(hwnd, nullptr, TRUE);
    return Handle(id);
}

// Removes an item and its whole branch from the map, with TVN_DELETEITEM for the items removed. It
// does not edit the parent's list of children, so the caller must unlink the branch first.
void Forget(HWND hwnd, TreeState& state, Id id) {
    // Children first, so that each notification names a live item.
    const std::vector<Id> children = state.nodes.at(id).children;
    // Walks a copy and checks each id, as a handler may delete items itself while the branch is
    // being removed.
    for (Id child : children)
        if (state.nodes.count(child))
            Forget(hwnd, state, child);
    NMTREEVIEW deleted{};
    deleted.itemOld = Describe(state, id);
    NotifyParent(hwnd, TVN_DELETEITEM, &deleted.hdr);
    // Erasing by key does nothing if the handler has already removed the item.
    state.nodes.erase(id);
}

// Deletes one branch, or the whole tree for a null handle or TVI_ROOT.
bool Delete(HWND hwnd, TreeState& state, HTREEITEM item) {
    if (!item || item == TVI_ROOT) {
        // The roots are unlinked before the first notification. A handler that causes a layout or
        // repaint then finds an empty tree instead of walking into nodes that are already erased.
        const std::vector<Id> roots = state.roots;
        state.roots.clear();
        for (Id id : roots)
            if (state.nodes.count(id))
                Forget(hwnd, state, id);
        state.nodes.clear();
        // With everything gone the parent is not asked: the caret is cleared and TVN_SELCHANGED
        // goes out with both items empty.
        if (state.caret) {
            state.caret = 0;
            NMTREEVIEW change{};
            NotifyParent(hwnd, TVN_SELCHANGED, &change.hdr);
        }
        state.topRow = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return true;
    }
    Node* node = Find(state, item);
    if (!node)
        return false;
    const Id id = IdOf(item);
    auto& siblings = SiblingsOf(state, *node);
    const auto position = std::find(siblings.begin(), siblings.end(), id);
    // The caret inside the deleted branch moves to a neighbour: the next sibling, the previous
    // one, or the parent.
    Id successor = 0;
    // Worked out while the branch is intact, since IsAncestor follows parent links that Forget is
    // about to erase.
    const bool caretInside =
        state.caret == id || (state.caret && IsAncestor(state, id, state.caret));
    // With siblings A, B and C, deleting B moves the caret to C and deleting C moves it to B. An
    // only child hands it to its parent, and an only root leaves 0, no caret.
    if (caretInside) {
        if (position + 1 != siblings.end())
            successor = *(position + 1);
        else if (position != siblings.begin())
            successor = *(position - 1);
        else
            successor = node->parent;
    }
    // Unlinked before Forget notifies, so rows built meanwhile do not reach the dying branch. This
    // also invalidates `position`, which is why the successor was chosen earlier.
    siblings.erase(position);
    Forget(hwnd, state, id);
    if (caretInside) {
        // The old caret no longer exists, and SelectCaret would fail to look it up. If the parent
        // refuses the successor, the tree is left without a caret.
        state.caret = 0;
        SelectCaret(hwnd, state, successor, TVC_UNKNOWN);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Answers the TVGN_ queries. The codes handled before Find ignore `item`; the remaining ones need
// an existing item and give null without one.
HTREEITEM Next(HWND hwnd, TreeState& state, HTREEITEM item, UINT code) {
    if (code == TVGN_ROOT)
        return state.roots.empty() ? nullptr : Handle(state.roots.front());
    if (code == TVGN_CARET)
        return state.caret ? Handle(state.caret) : nullptr;
    if (code == TVGN_DROPHILITE)
        return nullptr;
    const Layout layout = MakeLayout(hwnd, state);
    // MakeLayout has just clamped topRow, so it is a valid index whenever there are rows.
    if (code == TVGN_FIRSTVISIBLE)
        return layout.rows.empty() ? nullptr
                                   : Handle(layout.rows[static_cast<std::size_t>(state.topRow)].id);
    // The last row of the expanded tree, which may lie far below the visible page.
    if (code == TVGN_LASTVISIBLE)
        return layout.rows.empty() ? nullptr : Handle(layout.rows.back().id);
    Node* node = Find(state, item);
    if (!node)
        return nullptr;
    const Id id = IdOf(item);
    switch (code) {
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        const auto& siblings = SiblingsOf(state, *node);
        auto at = std::find(siblings.begin(), siblings.end(), id);
        if (code == TVGN_NEXT)
            return at + 1 != siblings.end() ? Handle(*(at + 1)) : nullptr;
        return at != siblings.begin() ? Handle(*(at - 1)) : nullptr;
    }
    case TVGN_PARENT:
        return node->parent ? Handle(node->parent) : nullptr;
    case TVGN_CHILD:
        return node->children.empty() ? nullptr : Handle(node->children.front());
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        // Next and previous visible follow the expanded order and cross levels, on or off the
        // screen. An item under a collapsed ancestor has no row and so no visible neighbour.
        const int row = RowOf(layout.rows, id);
        if (row < 0)
            return nullptr;
        const int other = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
        if (other < 0 || other >= static_cast<int>(layout.rows.size()))
            return nullptr;
        return Handle(layout.rows[static_cast<std::size_t>(other)].id);
    }
    default:
        return nullptr;
    }
}

// Fills the fields asked for in the mask and leaves the others untouched.
bool GetItem(HWND hwnd, TreeState& state, TVITEM* to) {
    if (!to || !Find(state, to->hItem))
        return false;
    // Checked before anything is written, so a request with no text buffer fails as a whole.
    if ((to->mask & TVIF_TEXT) && (!to->pszText || to->cchTextMax <= 0))
        return false;
    const Id id = IdOf(to->hItem);
    const Node& node = state.nodes.at(id);
    if (to->mask & TVIF_TEXT)
        CopyOut(ShownText(hwnd, state, id), to->pszText, to->cchTextMax);
    if (to->mask & TVIF_IMAGE)
        to->iImage = node.image;
    if (to->mask & TVIF_SELECTEDIMAGE)
        to->iSelectedImage = node.selectedImage;
    if (to->mask & TVIF_PARAM)
        to->lParam = node.param;
    if (to->mask & TVIF_STATE)
        to->state = node.state & to->stateMask;
    // Also 1 for an item that merely has the children flag set and no children yet.
    if (to->mask & TVIF_CHILDREN)
        to->cChildren = HasChildren(node) ? 1 : 0;
    return true;
}

// Draws a horizontal or vertical line as a filled rectangle, both end points included. RECT
// excludes its right and bottom edges, hence the + 1: from (4,7) to (10,7) gives 7 by 1 pixels.
void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
    RECT line{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    FillSolid(dc, line, colour);
}

// Tells whether a connecting line has to go on below this item.
bool HasNextSibling(TreeState& state, Id id) {
    const Node& node = state.nodes.at(id);
    const auto& siblings = SiblingsOf(state, node);
    return !siblings.empty() && siblings.back() != id;
}

// Draws the visible rows, with lines first, then button, image and label, so that later parts
// cover earlier ones. Callback texts are fetched from the parent while this runs.
void Paint(HWND hwnd, TreeState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    const Layout layout = MakeLayout(hwnd, state);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(state));
    SetBkMode(dc, TRANSPARENT);
    const DWORD style = StyleOf(hwnd);
    const COLORREF text =
        state.textColour == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : state.textColour;
    const COLORREF lines = GetSysColor(COLOR_BTNSHADOW);
    // The selection is highlighted while the control has the focus, or constantly with
    // TVS_SHOWSELALWAYS.
    const bool active = state.hasFocus || (style & TVS_SHOWSELALWAYS);
    // One row beyond the page, because the last row may be cut off by the lower edge.
    const int last =
        std::min<int>(static_cast<int>(layout.rows.size()), state.topRow + layout.perPage + 1);
    for (int row = state.topRow; row < last; ++row) {
        const Row& entry = layout.rows[static_cast<std::size_t>(row)];
        const Node& node = state.nodes.at(entry.id);
        const RowParts parts = PartsOf(hwnd, state, layout, row);
        const int midY = (parts.bounds.top + parts.bounds.bottom) / 2;
        const int columnX = (parts.button.left + parts.button.right) / 2;
        if ((style & TVS_HASLINES) && parts.button.right > parts.button.left) {
            // The branch towards the item. The vertical line after it runs the full height if a
            // sibling follows and stops at the middle for the last one, forming the corner.
            DrawLine(dc, columnX, midY, parts.button.right - 1, midY, lines);
            DrawLine(dc, columnX, parts.bounds.top, columnX,
                     HasNextSibling(state, entry.id) ? parts.bounds.bottom - 1 : midY, lines);
            // Ancestors with siblings below continue their lines through this row.
            int x = columnX;
            // Steps one indent left for each ancestor. At level 2 with TVS_LINESATROOT and indent
            // 19 the item's column centre is 47, its parent's 28 and the root's 9. Without that
            // style the root's place falls below 0 and is left out.
            for (Id at = node.parent; at; at = state.nodes.at(at).parent) {
                x -= state.indent;
                if (HasNextSibling(state, at) && x >= 0)
                    DrawLine(dc, x, parts.bounds.top, x, parts.bounds.bottom - 1, lines);
            }
        }
        if ((style & TVS_HASBUTTONS) && HasChildren(node) &&
            parts.button.right > parts.button.left) {
            RECT box{columnX - buttonSize / 2, midY - buttonSize / 2,
                     columnX - buttonSize / 2 + buttonSize, midY - buttonSize / 2 + buttonSize};
            // Filled with the background to cover the connecting lines that cross the box.
            FillSolid(dc, box,
                      state.bkColour == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : state.bkColour);
            platform::controls::DrawFlatFrame(dc, box);
            // The minus sign, two pixels clear of the frame: a box from 5 to 14 gets a line from 7
            // to 11. A collapsed item also gets the upright stroke, which makes it a plus.
            DrawLine(dc, box.left + 2, midY, box.right - 3, midY, text);
            if (!Expanded(node))
                DrawLine(dc, columnX, box.top + 2, columnX, box.bottom - 3, text);
        }
        if (state.images[TVSIL_NORMAL]) {
            const SIZE size = ImageSize(state.images[TVSIL_NORMAL]);
            const int image = entry.id == state.caret ? node.selectedImage : node.image;
            // Centred on the middle of the row, so images lower than the row line up with the text
            // and the button.
            ImageList_Draw(state.images[TVSIL_NORMAL], image, dc, parts.icon.left,
                           midY - size.cy / 2, ILD_TRANSPARENT);
        }
        RECT label = parts.label;
        const bool highlighted = entry.id == state.caret && active;
        if (highlighted)
            FillSolid(dc, label, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, highlighted ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        const CString shown = ShownText(hwnd, state, entry.id);
        // Only the left side is inset; the label's width already includes the right margin.
        RECT textRect{label.left + textMargin, label.top, label.right, label.bottom};
        DrawText(dc, shown, shown.GetLength(), &textRect,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // The focus frame needs the real focus, unlike the highlight, which TVS_SHOWSELALWAYS can
        // keep.
        if (entry.id == state.caret && state.hasFocus)
            DrawFocusRect(dc, &label);
    }
    if (state.scroll.shown) {
        RECT client{};
        GetClientRect(hwnd, &client);
        state.scroll.Set(static_cast<int>(layout.rows.size()), layout.perPage, state.topRow, false);
        state.scroll.Draw(dc, {layout.content.right, client.top, client.right, client.bottom});
    }
    // The control's font must be out of the device context before EndPaint gives it back.
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Moves the view by a number of rows, negative for up, and tells whether it moved. MakeLayout does
// the limiting: with a last top row of 7, going down 5 from 6 ends at 7.
bool ScrollRows(HWND hwnd, TreeState& state, int rows) {
    const int before = state.topRow;
    state.topRow += rows;
    MakeLayout(hwnd, state);
    if (state.topRow == before)
        return false;
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Offers a pen message to the scroll bar first. True means the bar used it and the caller must not
// treat it as a tap on the tree.
bool OnScrollBar(HWND hwnd, TreeState& state, UINT message, POINT point) {
    const Layout layout = MakeLayout(hwnd, state);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The strip MakeLayout cut from the content. When the bar is hidden the strip is empty.
    const RECT bar{layout.content.right, client.top, client.right, client.bottom};
    state.scroll.Set(static_cast<int>(layout.rows.size()), layout.perPage, state.topRow, false);
    if (message == WM_LBUTTONDOWN) {
        if (!state.scroll.shown || !PtInRect(&bar, point))
            return false;
        const ScrollBarPart part = state.scroll.PartAt(bar, point);
        if (const auto rows = state.scroll.Tap(hwnd, part, point, layout.perPage))
            ScrollRows(hwnd, state, *rows);
        return true;
    }
    // Moves and pen ups concern the bar only while its thumb is being dragged.
    if (!state.scroll.Dragging())
        return false;
    const int row = state.scroll.DragTo(bar, point);
    // DragTo gives a row to be on top, so the difference is what has to be scrolled. On pen up
    // this last position is applied before the drag ends.
    ScrollRows(hwnd, state, row - state.topRow);
    if (message == WM_LBUTTONUP)
        state.scroll.PenUp(hwnd);
    return true;
}

// Handles a pen down in a fixed order: focus, scroll bar, button, selection, double tap, and at
// last the hold, which has to wait for the pen.
void OnPenDown(HWND hwnd, TreeState& state, POINT point, bool doubleTap) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    if (OnScrollBar(hwnd, state, WM_LBUTTONDOWN, point))
        return;
    const TVHITTESTINFO hit = HitTest(hwnd, state, point);
    const Id id = IdOf(hit.hItem);
    // A tap in the button column toggles the item and does not select it; the caret moves only if
    // a collapse would hide it.
    if (id && hit.flags == TVHT_ONITEMBUTTON) {
        Expand(hwnd, state, id, TVE_TOGGLE, TVC_BYMOUSE);
        return;
    }
    // Image, label and the space right of the label select the item; the indent on the left does
    // not.
    if (id && (hit.flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)))
        SelectCaret(hwnd, state, id, TVC_BYMOUSE);
    if (doubleTap) {
        NotifyParent(hwnd, NM_DBLCLK);
        // The handler of NM_DBLCLK may have closed the window or deleted the item.
        if (id && IsWindow(hwnd) && state.nodes.count(id))
            Expand(hwnd, state, id, TVE_TOGGLE, TVC_BYMOUSE);
        return;
    }
    if (platform::controls::PenHeld(hwnd, point)) {
        // `id` is 0 when the pen is held on empty space, so the parent can still show a menu for
        // the tree as a whole.
        platform::controls::NotifyContextMenu(hwnd, point, static_cast<DWORD>(id));
        if (IsWindow(hwnd))
            NotifyParent(hwnd, NM_RCLICK);
        // penDown stays unset, so lifting the pen after a hold does not send NM_CLICK as well.
        return;
    }
    state.penDown = true;
    // Captured so that the pen up arrives here even if the pen has left the control.
    SetCapture(hwnd);
}

// Tells the parent about the key, whose answer is not used, and then moves the caret or opens and
// closes items.
void OnKey(HWND hwnd, TreeState& state, UINT key, LPARAM lParam) {
    NMTVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    down.flags = static_cast<UINT>(HIWORD(lParam));
    NotifyParent(hwnd, TVN_KEYDOWN, &down.hdr);
    if (!IsWindow(hwnd))
        return;
    // Built after TVN_KEYDOWN because the handler may have changed the tree.
    const Layout layout = MakeLayout(hwnd, state);
    if (layout.rows.empty())
        return;
    // -1 when there is no caret or it has no row; up and down then start at the first row.
    const int row = state.caret ? RowOf(layout.rows, state.caret) : -1;
    // Clamps the target, so the cases below may aim past either end.
    auto selectRow = [&](int target) {
        target = std::clamp(target, 0, static_cast<int>(layout.rows.size()) - 1);
        SelectCaret(hwnd, state, layout.rows[static_cast<std::size_t>(target)].id, TVC_BYKEYBOARD);
    };
    switch (key) {
    case VK_UP:
        selectRow(row < 0 ? 0 : row - 1);
        break;
    case VK_DOWN:
        selectRow(row < 0 ? 0 : row + 1);
        break;
    case VK_HOME:
        selectRow(0);
        break;
    case VK_END:
        selectRow(static_cast<int>(layout.rows.size()) - 1);
        break;
    case VK_PRIOR:
        // Moves by one row less than a page: from row 10 with 5 rows per page to row 6.
        selectRow(row - layout.perPage + 1);
        break;
    case VK_NEXT:
        selectRow(row + layout.perPage - 1);
        break;
    // Left first closes an open item; on a closed item or one without children it goes to the
    // parent.
    case VK_LEFT:
        if (state.caret) {
            const Node& node = state.nodes.at(state.caret);
            if (Expanded(node) && HasChildren(node))
                Expand(hwnd, state, state.caret, TVE_COLLAPSE, TVC_BYKEYBOARD);
            else if (node.parent)
                SelectCaret(hwnd, state, node.parent, TVC_BYKEYBOARD);
        }
        break;
    // Right first opens a closed item; on an open one it goes to the first child.
    case VK_RIGHT:
        if (state.caret) {
            const Node& node = state.nodes.at(state.caret);
            if (!Expanded(node))
                Expand(hwnd, state, state.caret, TVE_EXPAND, TVC_BYKEYBOARD);
            else if (!node.children.empty())
                SelectCaret(hwnd, state, node.children.front(), TVC_BYKEYBOARD);
        }
        break;
    case VK_RETURN:
        NotifyParent(hwnd, NM_RETURN);
        break;
    default:
        break;
    }
}

// Carries out the TVM_ messages. `item` is lParam read as a handle and has meaning only for
// messages that pass one; the others read lParam as a structure, a list or a colour.
LRESULT TreeMessage(HWND hwnd, TreeState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    auto item = reinterpret_cast<HTREEITEM>(lParam);
    switch (message) {
    case TVM_INSERTITEM:
        return reinterpret_cast<LRESULT>(
            Insert(hwnd, state, reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
    case TVM_DELETEITEM:
        return Delete(hwnd, state, item);
    case TVM_EXPAND:
        // An unknown handle becomes 0, which Expand does not find and answers with false.
        return Expand(hwnd, state, Find(state, item) ? IdOf(item) : 0, static_cast<UINT>(wParam),
                      TVC_UNKNOWN);
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        // The rectangle arrives holding the item's handle.
        HTREEITEM target = *reinterpret_cast<HTREEITEM*>(rect);
        if (!Find(state, target))
            return FALSE;
        const Layout layout = MakeLayout(hwnd, state);
        const int row = RowOf(layout.rows, IdOf(target));
        // One row past the page is accepted, as it may be partly visible. The -1 of a hidden item
        // is below topRow and fails here too.
        if (row < state.topRow || row > state.topRow + layout.perPage)
            return FALSE;
        const RowParts parts = PartsOf(hwnd, state, layout, row);
        *rect = wParam ? parts.label : parts.bounds;
        return TRUE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(state.nodes.size());
    case TVM_GETINDENT:
        return state.indent;
    case TVM_SETINDENT:
        // Never narrower than 13 pixels, so the 9-pixel button fits with room on both sides.
        state.indent = std::max(static_cast<int>(wParam), buttonSize + 4);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TVM_GETIMAGELIST:
        return wParam <= TVSIL_STATE ? reinterpret_cast<LRESULT>(state.images[wParam]) : 0;
    case TVM_SETIMAGELIST: {
        if (wParam > TVSIL_STATE)
            return 0;
        // The former list goes back to the caller and is not destroyed here.
        HIMAGELIST previous = state.images[wParam];
        state.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(Next(hwnd, state, item, static_cast<UINT>(wParam)));
    case TVM_SELECTITEM:
        // A null handle is let through, because it clears the caret; TVI_ROOT is not an item and
        // fails.
        if (item && !Find(state, item))
            return FALSE;
        if (wParam == TVGN_CARET)
            return SelectCaret(hwnd, state, IdOf(item), TVC_UNKNOWN);
        if (wParam == TVGN_FIRSTVISIBLE && item) {
            EnsureVisible(hwnd, state, IdOf(item));
            // Asks for the item as the top row; the clamp that follows may leave it lower. With 12
            // rows, 5 per page and the item in row 10, topRow ends at 7.
            state.topRow = RowOf(MakeLayout(hwnd, state).rows, IdOf(item));
            MakeLayout(hwnd, state); // clamps
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        return wParam == TVGN_DROPHILITE;
    case TVM_GETITEM:
        return GetItem(hwnd, state, reinterpret_cast<TVITEM*>(lParam));
    case TVM_SETITEM: {
        auto* from = reinterpret_cast<const TVITEM*>(lParam);
        if (!from)
            return FALSE;
        Node* node = Find(state, from->hItem);
        if (!node)
            return FALSE;
        Apply(*node, *from);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    // The number of whole rows that fit in the window, whatever the number of items.
    case TVM_GETVISIBLECOUNT:
        return MakeLayout(hwnd, state).perPage;
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        *info = HitTest(hwnd, state, info->pt);
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    // Sorts one level, not the branches below it. A null handle or TVI_ROOT means the roots. Equal
    // texts keep their order, and callback items compare as empty text.
    case TVM_SORTCHILDREN: {
        std::vector<Id>* children = &state.roots;
        if (item && item != TVI_ROOT) {
            Node* node = Find(state, item);
            if (!node)
                return FALSE;
            children = &node->children;
        }
        std::stable_sort(children->begin(), children->end(), [&](Id a, Id b) {
            return state.nodes.at(a).text.CompareNoCase(state.nodes.at(b).text) < 0;
        });
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TVM_ENSUREVISIBLE:
        return EnsureVisible(hwnd, state, Find(state, item) ? IdOf(item) : 0);
    case TVM_SETITEMHEIGHT: {
        const int previous = ItemHeight(state);
        // Read as a signed 16-bit value, so -1 and 0 both return to the automatic height. The
        // answer is the height in effect before.
        state.itemHeight = static_cast<int>(static_cast<short>(wParam)) > 0
                               ? static_cast<int>(static_cast<short>(wParam))
                               : 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TVM_GETITEMHEIGHT:
        return ItemHeight(state);
    case TVM_SETBKCOLOR: {
        // Callers see the system colour as CLR_NONE, while the state keeps it as CLR_DEFAULT. Both
        // directions are translated, so a returned colour can be set again later.
        const COLORREF previous = state.bkColour == CLR_DEFAULT ? CLR_NONE : state.bkColour;
        state.bkColour =
            static_cast<COLORREF>(lParam) == CLR_NONE ? CLR_DEFAULT : static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TVM_GETBKCOLOR:
        return state.bkColour == CLR_DEFAULT ? CLR_NONE : state.bkColour;
    case TVM_SETTEXTCOLOR: {
        const COLORREF previous = state.textColour == CLR_DEFAULT ? CLR_NONE : state.textColour;
        state.textColour =
            static_cast<COLORREF>(lParam) == CLR_NONE ? CLR_DEFAULT : static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TVM_GETTEXTCOLOR:
        return state.textColour == CLR_DEFAULT ? CLR_NONE : state.textColour;
    default:
        return 0;
    }
}

// The window procedure. TrackState supplies the TreeState that belongs to the window; with none,
// the message gets the system's default handling.
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = platform::controls::TrackState<TreeState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message >= TV_FIRST && message <= TVM_LAST)
        return TreeMessage(hwnd, *state, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillSolid(reinterpret_cast<HDC>(wParam), client,
                  state->bkColour == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : state->bkColour);
        // Non-zero tells Windows that the background is done.
        return 1;
    }
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        // Redraws only when the sender asks for it in the low word of lParam.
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
        // Keeps a dialog from using the arrow keys to move between controls, so they reach OnKey.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnPenDown(hwnd, *state, PointOf(lParam), message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_MOUSEMOVE:
        OnScrollBar(hwnd, *state, WM_MOUSEMOVE, PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        // The end of a scroll drag is used up here and does not count as a click.
        if (OnScrollBar(hwnd, *state, WM_LBUTTONUP, PointOf(lParam)))
            return 0;
        if (state->penDown) {
            // Cleared before the capture is released, because ReleaseCapture sends
            // WM_CAPTURECHANGED back to this procedure.
            state->penDown = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
            NotifyParent(hwnd, NM_CLICK);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // lParam is the window that gains the capture. When it is another window or none, the
        // pending tap and any scroll drag are cancelled.
        if (reinterpret_cast<HWND>(lParam) != hwnd) {
            state->penDown = false;
            state->scroll.EndDrag();
        }
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, *state, static_cast<UINT>(wParam), lParam);
        return 0;
    // Scroll requests arriving as messages: LinesFor turns the code in the low word and the
    // position in the high word into a number of rows.
    case WM_VSCROLL: {
        const Layout layout = MakeLayout(hwnd, *state);
        ScrollRows(hwnd, *state,
                   platform::controls::ListScrollBar::LinesFor(
                       LOWORD(wParam), static_cast<int>(HIWORD(wParam)), state->topRow,
                       static_cast<int>(layout.rows.size()), layout.perPage));
        return 0;
    }
    case WM_SIZE:
        // The layout is not stored, so a repaint is enough to fit the rows to the new size.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return platform::controls::DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The initialiser registers the window class during static initialisation, before a dialog or
// Create can ask for WC_TREEVIEW. Nothing reads the value, hence the attribute.
[[maybe_unused]] const bool registered =
    platform::controls::RegisterControlClass(WC_TREEVIEW, TreeViewProc);

} // namespace

// Adds the MFC run-time class information with CWnd as the base class.
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

BOOL CTreeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_TREEVIEW, nullptr, dwStyle, rect, pParentWnd, nID);
}

HTREEITEM CTreeCtrl::InsertItem(LPTVINSERTSTRUCT lpInsertStruct) {
    return SendAs<HTREEITEM>(m_hWnd, TVM_INSERTITEM, 0, AsLParam(lpInsertStruct));
}

// Builds the structure for the overload above. Arguments whose flag is missing from nMask are
// passed along but ignored by Apply.
HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage,
                                UINT nState, UINT nStateMask, LPARAM lParam, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
    TVINSERTSTRUCT insert{};
    insert.hParent = hParent;
    insert.hInsertAfter = hInsertAfter;
    insert.item.mask = nMask;
    // The structure is shared with reading and therefore has a non-const pointer; insertion only
    // reads the text.
    insert.item.pszText = const_cast<LPWSTR>(lpszItem);
    insert.item.iImage = nImage;
    insert.item.iSelectedImage = nSelectedImage;
    insert.item.state = nState;
    insert.item.stateMask = nStateMask;
    insert.item.lParam = lParam;
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage,
                      0, 0, 0, hParent, hInsertAfter);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem) {
    return SendAs<BOOL>(m_hWnd, TVM_DELETEITEM, 0, AsLParam(hItem));
}

BOOL CTreeCtrl::DeleteAllItems() {
    // TVI_ROOT selects the branch of Delete that empties the whole tree.
    return DeleteItem(TVI_ROOT);
}

BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode) {
    return SendAs<BOOL>(m_hWnd, TVM_EXPAND, nCode, AsLParam(hItem));
}

BOOL CTreeCtrl::GetItem(TVITEM* pItem) const {
    return SendAs<BOOL>(m_hWnd, TVM_GETITEM, 0, AsLParam(pItem));
}

BOOL CTreeCtrl::SetItem(TVITEM* pItem) {
    return SendAs<BOOL>(m_hWnd, TVM_SETITEM, 0, AsLParam(pItem));
}

// Text is limited to the 259 characters of the buffer. An unknown item and an empty text both give
// an empty string.
CString CTreeCtrl::GetItemText(HTREEITEM hItem) const {
    wchar_t buffer[dispTextSize] = {};
    TVITEM item{};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = buffer;
    item.cchTextMax = dispTextSize;
    return GetItem(&item) ? CString(buffer) : CString();
}

// LPSTR_TEXTCALLBACK may be passed to have the parent supply the text; a null pointer empties it.
BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, LPCTSTR lpszItem) {
    TVITEM item{};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    return SetItem(&item);
}

// 0 for an unknown item, which cannot be told from a stored 0.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
    TVITEM item{};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    TVITEM item{};
    item.mask = TVIF_PARAM;
    item.hItem = hItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return SetItem(&item);
}

// On failure the two references keep their former values.
BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const {
    TVITEM item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = hItem;
    if (!GetItem(&item))
        return FALSE;
    nImage = item.iImage;
    nSelectedImage = item.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage) {
    TVITEM item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = hItem;
    item.iImage = nImage;
    item.iSelectedImage = nSelectedImage;
    return SetItem(&item);
}

UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const {
    TVITEM item{};
    item.mask = TVIF_STATE;
    item.hItem = hItem;
    item.stateMask = nStateMask;
    return GetItem(&item) ? item.state : 0;
}

// Changes the bits in nStateMask and no others. TVIS_SELECTED is ignored, and setting
// TVIS_EXPANDED this way shows or hides the children without the expand notifications.
BOOL CTreeCtrl::SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask) {
    TVITEM item{};
    item.mask = TVIF_STATE;
    item.hItem = hItem;
    item.state = nState;
    item.stateMask = nStateMask;
    return SetItem(&item);
}

// Also true for an item marked as having children before any were inserted.
BOOL CTreeCtrl::ItemHasChildren(HTREEITEM hItem) const {
    TVITEM item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = hItem;
    return GetItem(&item) && item.cChildren > 0;
}

// Counts all items, including those under collapsed ones.
UINT CTreeCtrl::GetCount() const {
    return SendAs<UINT>(m_hWnd, TVM_GETCOUNT);
}

UINT CTreeCtrl::GetVisibleCount() const {
    return SendAs<UINT>(m_hWnd, TVM_GETVISIBLECOUNT);
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const {
    return SendAs<HTREEITEM>(m_hWnd, TVM_GETNEXTITEM, nCode, AsLParam(hItem));
}

HTREEITEM CTreeCtrl::GetRootItem() const {
    return GetNextItem(nullptr, TVGN_ROOT);
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_CHILD);
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_NEXT);
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_PREVIOUS);
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_PARENT);
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
    return GetNextItem(nullptr, TVGN_FIRSTVISIBLE);
}

HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_NEXTVISIBLE);
}

HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM hItem) const {
    return GetNextItem(hItem, TVGN_PREVIOUSVISIBLE);
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
    return GetNextItem(nullptr, TVGN_CARET);
}

BOOL CTreeCtrl::Select(HTREEITEM hItem, UINT nCode) {
    return SendAs<BOOL>(m_hWnd, TVM_SELECTITEM, nCode, AsLParam(hItem));
}

// A null handle clears the selection. The result is FALSE if the parent refuses the change.
BOOL CTreeCtrl::SelectItem(HTREEITEM hItem) {
    return Select(hItem, TVGN_CARET);
}

// The message has one pointer for both directions: the handle travels in the first bytes of the
// rectangle and is overwritten by the answer. On failure those bytes still hold the handle, so the
// rectangle must not be used.
BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const {
    if (!lpRect)
        return FALSE;
    *reinterpret_cast<HTREEITEM*>(lpRect) = hItem;
    return SendAs<BOOL>(m_hWnd, TVM_GETITEMRECT, static_cast<WPARAM>(bTextOnly), AsLParam(lpRect));
}

HTREEITEM CTreeCtrl::HitTest(CPoint pt, UINT* pFlags) const {
    TVHITTESTINFO info{};
    info.pt = pt;
    HTREEITEM item = HitTest(&info);
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

// Expects pt to be set; flags and hItem are filled in place, and the item is also the return
// value.
HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* pHitTestInfo) const {
    return SendAs<HTREEITEM>(m_hWnd, TVM_HITTEST, 0, AsLParam(pHitTestInfo));
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM hItem) {
    return SendAs<BOOL>(m_hWnd, TVM_ENSUREVISIBLE, 0, AsLParam(hItem));
}

BOOL CTreeCtrl::SortChildren(HTREEITEM hItem) {
    return SendAs<BOOL>(m_hWnd, TVM_SORTCHILDREN, 0, AsLParam(hItem));
}

UINT CTreeCtrl::GetIndent() const {
    return SendAs<UINT>(m_hWnd, TVM_GETINDENT);
}

// Values under 13 are raised to 13 by the control.
void CTreeCtrl::SetIndent(UINT nIndent) {
    SendAs(m_hWnd, TVM_SETINDENT, nIndent);
}

int CTreeCtrl::GetItemHeight() const {
    return SendAs<int>(m_hWnd, TVM_GETITEMHEIGHT);
}

// Passing -1 or 0 goes back to the height derived from font and images.
int CTreeCtrl::SetItemHeight(int cyHeight) {
    return SendAs<int>(m_hWnd, TVM_SETITEMHEIGHT, static_cast<WPARAM>(cyHeight));
}

CImageList* CTreeCtrl::GetImageList(int nImageList) const {
    // Checked first because the type is also the index into m_imageLists.
    if (nImageList != TVSIL_NORMAL && nImageList != TVSIL_STATE)
        return nullptr;
    return KnownImageList(m_hWnd, TVM_GETIMAGELIST, nImageList, m_imageLists[nImageList]);
}

// Swaps the control's list and the wrapper's record of it in one call, so that GetImageList can
// find the object again.
CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    if (nImageListType != TVSIL_NORMAL && nImageListType != TVSIL_STATE)
        return nullptr;
    return ReplaceImageList(m_hWnd, TVM_GETIMAGELIST, TVM_SETIMAGELIST, nImageListType,
                            m_imageLists[nImageListType], pImageList);
}

COLORREF CTreeCtrl::GetBkColor() const {
    return SendAs<COLORREF>(m_hWnd, TVM_GETBKCOLOR);
}

// CLR_NONE restores the system colour, and it is also what comes back when no colour had been set.
COLORREF CTreeCtrl::SetBkColor(COLORREF clr) {
    return SendAs<COLORREF>(m_hWnd, TVM_SETBKCOLOR, 0, clr);
}

COLORREF CTreeCtrl::GetTextColor() const {
    return SendAs<COLORREF>(m_hWnd, TVM_GETTEXTCOLOR);
}

COLORREF CTreeCtrl::SetTextColor(COLORREF clr) {
    return SendAs<COLORREF>(m_hWnd, TVM_SETTEXTCOLOR, 0, clr);
}

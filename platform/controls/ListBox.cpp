/*
 * Implements the list box window and the class that drives it through messages. ListBoxProc
 * fetches the per-window state, lets the scroll bar take pen input first, and routes each message
 * to one of five handlers: window life, input, items, selection or view. Handlers that alter the
 * rows or the view end in Changed or EnsureVisible, which keep the top row in range, refresh the
 * scroll bar and queue a repaint. User choices in a standalone list go through Choose, the one
 * place that reports LBN_SELCHANGE; changes made by LB_ messages stay silent. A combo box's
 * drop-down reports to the combo instead.
 */
#include "platform/controls/ListBox.h"

#include "platform/controls/ListBoxInternal.h"
#include "platform/controls/ListModel.h"
#include "platform/controls/ScrollBar.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <cwchar>

namespace {

using namespace platform::controls;
using platform::controls::detail::ListModel;
// Ties the two failure values together, so a model result that is npos reads as LB_ERR when it is
// returned straight to the sender of a message.
static_assert(LB_ERR == ListModel::npos);

// Pixels between the left edge of a row and its text; the highlight still starts at the edge.
constexpr int textIndent = 2;

// One instance belongs to each window. The indices are zero-based rows, so inserting or deleting
// rows must shift them. Lists with multiple or extended selection keep the selection in the
// model's per-item flags, and curSel then has no say.
struct ListBoxState {
    ListModel model;
    // -1 means nothing is selected, which equals LB_ERR, so LB_GETCURSEL can return the field
    // unchanged.
    int curSel = -1; // single selection
    // Stays 0 in an empty list, where it names no item; check it against the model before using it
    // there.
    int caret = 0;   // the focus item
    int anchor = 0;  // where an extended selection starts
    int top = 0;
    // Zero means not measured yet, and ItemHeight then fills it in. One height serves all rows,
    // which lets drawing, hit testing and scrolling work by plain multiplication and division.
    int itemHeight = 0; // from the font until LB_SETITEMHEIGHT or WM_MEASUREITEM
    // Null stands for the default control font. The handle is only borrowed from WM_SETFONT and is
    // not deleted here.
    HFONT font = nullptr;
    bool focused = false;
    // Taken from the creation style and kept, because on Windows hiding a scroll bar clears
    // WS_VSCROLL and the live style could no longer tell whether the list was meant to have one.
    bool ownsVerticalBar = false;
    // True from a pen press on an item until the release or the loss of capture; moves are ignored
    // without it.
    bool tracking = false;
    HWND combo = nullptr; // the combo box whose drop-down this is
};

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool MultiSelect(HWND hwnd) {
    return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool OwnerDrawn(HWND hwnd) {
    return (StyleOf(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

// Stays quiet inside a combo box, which learns of the choice through comboListChosenMessage, and
// in lists created without LBS_NOTIFY.
void Notify(HWND hwnd, const ListBoxState& state, UINT code) {
    if (state.combo || !(StyleOf(hwnd) & LBS_NOTIFY))
        return;
    NotifyCommand(hwnd, code);
}

// Measures on first use and caches the result. The floor of 1 matters because VisibleCount and
// ItemAt divide by it.
int ItemHeight(ListBoxState& state) {
    if (state.itemHeight <= 0)
        state.itemHeight =
            std::max(1, FontLineHeight(state.font ? state.font : DefaultControlFont()));
    return state.itemHeight;
}

// Counts whole rows only: a client height of 100 with rows of 16 gives 6, leaving the partly shown
// seventh out. At least 1 is returned, so paging still moves in a very low window.
int VisibleCount(HWND hwnd, ListBoxState& state) {
    RECT client{};
    GetClientRect(hwnd, &client);
    return std::max(1, static_cast<int>(client.bottom) / ItemHeight(state));
}

// The highest top row that still fills the window: 20 items with 6 visible give 14. It is 0 when
// everything fits.
int MaxTop(HWND hwnd, ListBoxState& state) {
    return std::max(0, state.model.Count() - VisibleCount(hwnd, state));
}

void UpdateScrollBar(HWND hwnd, ListBoxState& state) {
    if (!state.ownsVerticalBar)
        return;
    UINT mask = SIF_ALL;
    if (StyleOf(hwnd) & LBS_DISABLENOSCROLL)
        mask |= SIF_DISABLENOSCROLL;
    // With the last index as maximum and the visible rows as page, the thumb stops at maximum -
    // page + 1. For 20 items and 6 rows that is 19 - 6 + 1 = 14, the same limit as MaxTop.
    SCROLLINFO info{sizeof(SCROLLINFO),
                    mask,
                    0,
                    std::max(0, state.model.Count() - 1),
                    static_cast<UINT>(VisibleCount(hwnd, state)),
                    state.top,
                    0};
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
}

// To be called after anything that alters the item count, row height, window size or top row. The
// clamp comes first so that the scroll bar is given a valid position.
void Changed(HWND hwnd, ListBoxState& state) {
    state.top = std::clamp(state.top, 0, MaxTop(hwnd, state));
    UpdateScrollBar(hwnd, state);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Scrolls by the least amount that shows the whole row. With top 2 and 6 visible rows, index 10 is
// past the last row 7, so top becomes 10 - 6 + 1 = 5 and the item sits at the bottom.
void EnsureVisible(HWND hwnd, ListBoxState& state, int index) {
    if (!state.model.Valid(index))
        return;
    const int visible = VisibleCount(hwnd, state);
    if (index < state.top)
        state.top = index;
    else if (index >= state.top + visible)
        state.top = index - visible + 1;
    Changed(hwnd, state);
}

// The index must be valid for multiple selection, since the model is read without a check.
bool IsSelected(HWND hwnd, const ListBoxState& state, int index) {
    return MultiSelect(hwnd) ? state.model.At(index).selected : index == state.curSel;
}

// In client coordinates relative to the top row, so a row scrolled off above has a negative y:
// index 3 with top 5 and height 16 starts at -32.
RECT ItemRect(HWND hwnd, ListBoxState& state, int index) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const int height = ItemHeight(state);
    const int y = (index - state.top) * height;
    return {0, y, client.right, y + height};
}

// Paints the whole client area, background included, which is why WM_ERASEBKGND has nothing to do.
// Rows run from the top one until one starts below the client area, so a partly visible last row
// is drawn too.
void DrawItems(HWND hwnd, ListBoxState& state, HDC dc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // Must run before GetTextColor below, because a handler of the colour message may set the text
    // colour on this same device context.
    HBRUSH back = ControlColour(hwnd, dc, WM_CTLCOLORLISTBOX);
    const COLORREF textColour =
        IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    FillRect(dc, &client, back);
    SetBkMode(dc, TRANSPARENT);
    for (int index = state.top; index < state.model.Count(); ++index) {
        RECT rect = ItemRect(hwnd, state, index);
        if (rect.top >= client.bottom)
            break;
        const bool selected = IsSelected(hwnd, state, index);
        const bool focus = state.focused && index == state.caret;
        // Owner-drawn rows are left to the parent, which gets the state flags, the rectangle and
        // the item data; nothing else is painted for them here beyond the background.
        if (OwnerDrawn(hwnd)) {
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_LISTBOX;
            item.CtlID = ControlId(hwnd);
            item.itemID = static_cast<UINT>(index);
            item.itemAction = ODA_DRAWENTIRE;
            item.itemState = (selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) |
                             (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
            item.hwndItem = hwnd;
            item.hDC = dc;
            item.rcItem = rect;
            item.itemData = state.model.At(index).data;
            if (HWND parent = GetParent(hwnd))
                SendMessage(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
            continue;
        }
        if (selected) {
            FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            // Set again for each unselected row, as a selected row before it leaves the highlight
            // text colour in the device context.
            SetTextColor(dc, textColour);
        }
        const std::wstring& text = state.model.At(index).text;
        RECT textRect = rect;
        textRect.left += textIndent;
        // DT_NOPREFIX shows an ampersand in an item as it is instead of underlining the next
        // character.
        UINT format = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        if (StyleOf(hwnd) & LBS_USETABSTOPS)
            format |= DT_EXPANDTABS;
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &textRect, format);
        // Single selection needs no focus frame, as choosing an item there moves the caret and the
        // highlight together. With multiple selection the caret can rest on an unselected row.
        if (focus && MultiSelect(hwnd))
            DrawFocus(dc, rect);
    }
}

void Paint(HWND hwnd, ListBoxState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    // The previous font goes back in before EndPaint, so the control's font does not stay selected
    // in a device context that is being given up.
    HGDIOBJ oldFont = SelectObject(dc, state.font ? state.font : DefaultControlFont());
    DrawItems(hwnd, state, dc);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Returns the nearest valid index even for a point off the items, and tells through outside
// whether the point really hit one. An empty list gives 0 with outside set.
int ItemAt(HWND hwnd, ListBoxState& state, POINT at, bool* outside = nullptr) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // A point above the client area counts as the row before the top one. With top 5 it yields 4,
    // so dragging above the list scrolls it up one row per move; a point below yields a later row
    // and scrolls down.
    const int index = state.top + (at.y >= 0 ? at.y / ItemHeight(state) : -1);
    const bool out = !PtInRect(&client, at) || !state.model.Valid(index);
    if (outside)
        *outside = out;
    return std::clamp(index, 0, std::max(0, state.model.Count() - 1));
}

// A user's choice of an item: single lists select it, multiple lists toggle it, extended lists
// select it alone or the range from the anchor.
void Choose(HWND hwnd, ListBoxState& state, int index, bool extend, bool toggle) {
    // LBS_NOSEL stops here, before the caret or the scroll position is touched.
    if (!state.model.Valid(index) || (StyleOf(hwnd) & LBS_NOSEL))
        return;
    bool changed = false;
    const DWORD style = StyleOf(hwnd);
    // Tested before LBS_EXTENDEDSEL, so it wins if both styles are set. Without toggle only the
    // caret moves, as when a typed character finds an item.
    if (style & LBS_MULTIPLESEL) {
        if (toggle) {
            state.model.At(index).selected = !state.model.At(index).selected;
            changed = true;
        }
    } else if (style & LBS_EXTENDEDSEL) {
        // The range may run either way from the anchor: anchor 5 and index 2 select rows 2 to 5.
        // Rows outside the range are cleared in the loop below.
        const int from = extend ? std::min(state.anchor, index) : index;
        const int to = extend ? std::max(state.anchor, index) : index;
        for (int i = 0; i < state.model.Count(); ++i) {
            const bool select = i >= from && i <= to;
            // Records whether a flag really flips, so dragging within one row does not send
            // LBN_SELCHANGE again.
            changed = changed || state.model.At(i).selected != select;
            state.model.At(i).selected = select;
        }
        // Extending leaves the anchor alone, so successive extensions grow or shrink from the same
        // row.
        if (!extend)
            state.anchor = index;
    } else {
        changed = state.curSel != index;
        state.curSel = index;
    }
    state.caret = index;
    EnsureVisible(hwnd, state, index);
    InvalidateRect(hwnd, nullptr, FALSE);
    // Comes last so that a parent asking for the selection or caret from its handler sees the new
    // values.
    if (changed)
        Notify(hwnd, state, LBN_SELCHANGE);
}

// Movement keys work out a target row from the caret, then clamp it, so paging past either end
// lands on the first or last item.
void KeyDown(HWND hwnd, ListBoxState& state, WPARAM key) {
    const int count = state.model.Count();
    if (count == 0)
        return;
    const int page = VisibleCount(hwnd, state);
    int target = state.caret;
    switch (key) {
    case VK_UP:
        target = state.caret - 1;
        break;
    case VK_DOWN:
        target = state.caret + 1;
        break;
    case VK_PRIOR:
        target = state.caret - page;
        break;
    case VK_NEXT:
        target = state.caret + page;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    case VK_SPACE:
        // Toggles the caret's item under LBS_MULTIPLESEL. An extended list ignores the toggle and
        // selects that item alone, and a single list has nothing to do, because its arrow keys
        // already select.
        if (MultiSelect(hwnd))
            Choose(hwnd, state, state.caret, false, true);
        return;
    default:
        return;
    }
    target = std::clamp(target, 0, count - 1);
    // Here the keys move the caret without altering the selection; Space does that.
    if (StyleOf(hwnd) & LBS_MULTIPLESEL) {
        state.caret = target;
        EnsureVisible(hwnd, state, target);
        return;
    }
    // The high bit of GetKeyState means the key is down. Only an extended list makes use of it.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    Choose(hwnd, state, target, shift, false);
}

// Accepts any row, since Changed clamps it: asking for 18 when MaxTop is 14 gives 14.
void SetTop(HWND hwnd, ListBoxState& state, int top) {
    state.top = top;
    Changed(hwnd, state);
}

// Declared ahead because InputMessage sends a double tap in a drop-down back through it as a plain
// press.
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The window's life, painting and focus.
LRESULT WindowMessage(HWND hwnd, ListBoxState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        state->ownsVerticalBar = (create->style & WS_VSCROLL) != 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_CREATE:
        if (OwnerDrawn(hwnd)) {
            // Offers the font's line height as the default, so a parent that leaves the structure
            // alone, or answers zero, still gets usable rows.
            MEASUREITEMSTRUCT measure{
                ODT_LISTBOX, ControlId(hwnd), 0, 0, static_cast<UINT>(ItemHeight(*state)), 0};
            if (HWND parent = GetParent(hwnd))
                SendMessage(parent, WM_MEASUREITEM, measure.CtlID,
                            reinterpret_cast<LPARAM>(&measure));
            if (measure.itemHeight > 0)
                state->itemHeight = static_cast<int>(measure.itemHeight);
        }
        UpdateScrollBar(hwnd, *state);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    // Claims the background as erased; DrawItems fills it, and erasing it here as well would cause
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    // A taller window lowers the largest top row: with 20 items, growing from 6 to 10 visible rows
    // pulls a top of 14 back to 10.
    case WM_SIZE:
        Changed(hwnd, *state);
        return 0;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        // Forces a new measurement with the new font, which also drops a height set by
        // LB_SETITEMHEIGHT. Owner-drawn lists keep theirs, as it was agreed with the parent.
        if (!OwnerDrawn(hwnd))
            state->itemHeight = 0;
        if (LOWORD(lParam))
            Changed(hwnd, *state);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETFOCUS:
        state->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        Notify(hwnd, *state, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        state->focused = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        Notify(hwnd, *state, LBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Asks the dialog to pass arrow keys and characters on to the list instead of using them for
    // moving between controls.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Stylus, keys and the scroll bar.
LRESULT InputMessage(HWND hwnd, ListBoxState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool multi = MultiSelect(hwnd);
    auto& model = state->model;
    switch (message) {
    case WM_LBUTTONDOWN: {
        const POINT at = PointOf(lParam);
        bool outside = false;
        const int index = ItemAt(hwnd, *state, at, &outside);
        // In a drop-down the press only starts tracking, and the item counts as chosen at the
        // release.
        if (state->combo) {
            // A drop-down holds the pen: a tap outside it closes it unchosen.
            if (outside)
                SendMessage(state->combo, comboListChosenMessage, static_cast<WPARAM>(-1), 0);
            else
                state->tracking = true;
            return 0;
        }
        // Happens before the choice, so LBN_SETFOCUS reaches the parent ahead of LBN_SELCHANGE. A
        // tap below the last item still takes the focus.
        if (!state->focused)
            SetFocus(hwnd);
        if (outside)
            return 0;
        Choose(hwnd, *state, index, (wParam & MK_SHIFT) != 0, true);
        state->tracking = true;
        // Keeps the moves coming when the pen leaves the window, which scrolling by dragging
        // depends on.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Under LBS_MULTIPLESEL a drag does nothing, so a press toggles one item only.
        if (!state->tracking || (StyleOf(hwnd) & LBS_MULTIPLESEL))
            return 0;
        const POINT at = PointOf(lParam);
        bool outside = false;
        const int index = ItemAt(hwnd, *state, at, &outside);
        if (state->combo) {
            // The highlight follows the pen over the items and stays on the last one when the pen
            // leaves them. The combo is not told until the release.
            if (!outside && state->curSel != index) {
                state->curSel = state->caret = index;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        // A single list moves its selection with the pen, while an extended one stretches the
        // range from the anchor that the press set.
        if (!multi)
            Choose(hwnd, *state, index, false, false);
        else
            Choose(hwnd, *state, index, true, false);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!state->tracking)
            return 0;
        // Cleared before the combo is called or the capture released, as both can send messages
        // back to this window.
        state->tracking = false;
        if (state->combo) {
            const POINT at = PointOf(lParam);
            bool outside = false;
            const int index = ItemAt(hwnd, *state, at, &outside);
            // Releasing off the items sends nothing, so the drop-down gets no choice from that
            // stroke.
            if (!outside)
                SendMessage(state->combo, comboListChosenMessage, static_cast<WPARAM>(index), 0);
            return 0;
        }
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        // The second of two quick taps arrives as a double click; without this a drop-down would
        // lose that press and ignore the release after it.
        if (state->combo)
            return ListBoxProc(hwnd, WM_LBUTTONDOWN, wParam, lParam);
        Notify(hwnd, *state, LBN_DBLCLK);
        return 0;
    case WM_CAPTURECHANGED:
        state->tracking = false;
        return 0;
    case WM_KEYDOWN:
        KeyDown(hwnd, *state, wParam);
        return 0;
    case WM_CHAR: {
        // Control characters such as Tab, Enter and Escape are not used for searching.
        if (wParam < L' ')
            return 0;
        const int found =
            model.Find(state->caret, std::wstring(1, static_cast<wchar_t>(wParam)), false);
        if (found != ListModel::npos)
            Choose(hwnd, *state, found, false, false);
        return 0;
    }
    case WM_VSCROLL: {
        // Rebuilds the figures given to UpdateScrollBar from the current state, so the new
        // position is worked out from the real top row; SetTop then clamps it.
        SCROLLINFO info{sizeof(SCROLLINFO),
                        SIF_ALL,
                        0,
                        std::max(0, model.Count() - 1),
                        static_cast<UINT>(VisibleCount(hwnd, *state)),
                        state->top,
                        0};
        SetTop(hwnd, *state,
               ScrolledPosition(info, LOWORD(wParam), 1, static_cast<short>(HIWORD(wParam))));
        return 0;
    }
    case listSetComboMessage:
        state->combo = reinterpret_cast<HWND>(lParam);
        return 0;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The items: adding, removing, texts, data and finding.
LRESULT ItemMessage(HWND hwnd, ListBoxState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool multi = MultiSelect(hwnd);
    auto& model = state->model;
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        // An owner-drawn list without LBS_HASSTRINGS receives a caller's value in lParam, not a
        // pointer to text. It must not be read as a string and becomes the item's data instead.
        const bool keepsStrings = !OwnerDrawn(hwnd) || (StyleOf(hwnd) & LBS_HASSTRINGS);
        const std::wstring value = keepsStrings && text ? text : L"";
        const int index = message == LB_ADDSTRING
                              ? model.Add(value, (StyleOf(hwnd) & LBS_SORT) != 0)
                              : model.Insert(static_cast<int>(wParam), value);
        if (index == ListModel::npos)
            return LB_ERR;
        if (!keepsStrings)
            model.At(index).data = static_cast<ULONG_PTR>(lParam);
        // Keeps the selection on the same item: with row 3 selected, an insertion at 1 makes it 4.
        // A curSel of -1 is below any index and stays.
        if (state->curSel >= index)
            ++state->curSel;
        if (state->caret > index)
            ++state->caret;
        Changed(hwnd, *state);
        return index;
    }
    case LB_DELETESTRING: {
        const int index = static_cast<int>(wParam);
        // The result is the number of items left, which is also what the sender gets back.
        const int left = model.Delete(index);
        if (left == ListModel::npos)
            return LB_ERR;
        if (state->curSel == index)
            state->curSel = -1;
        else if (state->curSel > index)
            --state->curSel;
        // Deleting row 2 moves a caret at 4 to 3. Deleting the last of five with the caret on it
        // leaves four, so 4 is clamped to 3; an emptied list gives 0.
        state->caret = std::clamp(state->caret > index ? state->caret - 1 : state->caret, 0,
                                  std::max(0, left - 1));
        Changed(hwnd, *state);
        return left;
    }
    case LB_RESETCONTENT:
        model.Clear();
        state->curSel = -1;
        state->caret = state->anchor = state->top = 0;
        Changed(hwnd, *state);
        return 0;
    case LB_GETCOUNT:
        return model.Count();
    case LB_GETTEXT:
        return model.CopyText(static_cast<int>(wParam), reinterpret_cast<LPWSTR>(lParam));
    case LB_GETTEXTLEN:
        return model.TextLength(static_cast<int>(wParam));
    case LB_GETITEMDATA:
        return model.Data(static_cast<int>(wParam));
    case LB_SETITEMDATA:
        return model.SetData(static_cast<int>(wParam), static_cast<ULONG_PTR>(lParam)) ? 0 : LB_ERR;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        if (!text)
            return LB_ERR;
        const int found = model.Find(static_cast<int>(wParam), text, message == LB_FINDSTRINGEXACT);
        if (found == ListModel::npos)
            return LB_ERR;
        if (message == LB_SELECTSTRING) {
            // Selecting by text is for single selection only, so this fails even though a match
            // was found.
            if (multi)
                return LB_ERR;
            state->curSel = state->caret = found;
            EnsureVisible(hwnd, *state, found);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return found;
    }
    case LB_SETTABSTOPS:
        return TRUE;
    // Sets nothing aside; it only reports the item count that the request would lead to.
    case LB_INITSTORAGE:
        return model.Count() + static_cast<int>(wParam);
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The selection, the caret and the anchor.
LRESULT SelectionMessage(HWND hwnd, ListBoxState* state, UINT message, WPARAM wParam,
                         LPARAM lParam) {
    const bool multi = MultiSelect(hwnd);
    auto& model = state->model;
    switch (message) {
    case LB_GETCURSEL:
        // With multiple selection there is no single selected row, so the caret's index is
        // returned, or LB_ERR for an empty list.
        if (multi)
            return model.Count() ? state->caret : LB_ERR;
        return state->curSel;
    case LB_SETCURSEL: {
        if (multi)
            return LB_ERR;
        const int index = static_cast<int>(wParam);
        // An invalid index, -1 included, clears the selection and returns LB_ERR, so that result
        // is also what a deliberate clearing yields.
        state->curSel = model.Valid(index) ? index : -1;
        if (state->curSel >= 0) {
            state->caret = index;
            EnsureVisible(hwnd, *state, index);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return state->curSel >= 0 ? index : LB_ERR;
    }
    case LB_GETSEL: {
        const int index = static_cast<int>(wParam);
        if (!model.Valid(index))
            return LB_ERR;
        return IsSelected(hwnd, *state, index) ? 1 : 0;
    }
    case LB_SETSEL: {
        if (!multi)
            return LB_ERR;
        const int index = static_cast<int>(lParam);
        // -1 applies to all items and leaves the caret where it is; a single index takes the caret
        // along.
        if (index == -1) {
            for (int i = 0; i < model.Count(); ++i)
                model.At(i).selected = wParam != 0;
        } else if (model.Valid(index)) {
            model.At(index).selected = wParam != 0;
            state->caret = index;
        } else {
            return LB_ERR;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
        if (!multi)
            return LB_ERR;
        // The plain form packs both ends into lParam as 16-bit halves with the flag in wParam. The
        // EX form passes full-width ends and shows by their order whether to select: 3 to 7
        // selects, 7 to 3 clears the same rows.
        int first = message == LB_SELITEMRANGE ? LOWORD(lParam) : static_cast<int>(wParam);
        int last = message == LB_SELITEMRANGE ? HIWORD(lParam) : static_cast<int>(lParam);
        bool select = message == LB_SELITEMRANGE ? wParam != 0 : true;
        if (message == LB_SELITEMRANGEEX && first > last) {
            std::swap(first, last);
            select = false;
        }
        // Ends beyond the list are cut off instead of refused, so an empty list simply skips the
        // loop.
        for (int i = std::max(0, first); i <= std::min(last, model.Count() - 1); ++i)
            model.At(i).selected = select;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case LB_GETSELCOUNT: {
        if (!multi)
            return LB_ERR;
        int count = 0;
        for (int i = 0; i < model.Count(); ++i)
            count += model.At(i).selected;
        return count;
    }
    case LB_GETSELITEMS: {
        auto* out = reinterpret_cast<LPINT>(lParam);
        if (!multi || !out)
            return LB_ERR;
        int count = 0;
        // Writes indices in ascending order and stops at the wParam entries the caller's array has
        // room for.
        for (int i = 0; i < model.Count() && count < static_cast<int>(wParam); ++i)
            if (model.At(i).selected)
                out[count++] = i;
        return count;
    }
    case LB_GETCARETINDEX:
        return state->caret;
    case LB_SETCARETINDEX: {
        const int index = static_cast<int>(wParam);
        if (!model.Valid(index))
            return LB_ERR;
        state->caret = index;
        EnsureVisible(hwnd, *state, index);
        return 0;
    }
    case LB_GETANCHORINDEX:
        return state->anchor;
    case LB_SETANCHORINDEX: {
        const int index = static_cast<int>(wParam);
        if (!model.Valid(index))
            return LB_ERR;
        state->anchor = index;
        return 0;
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Scrolling and the geometry of the items.
LRESULT ViewMessage(HWND hwnd, ListBoxState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& model = state->model;
    switch (message) {
    case LB_GETTOPINDEX:
        return state->top;
    case LB_SETTOPINDEX: {
        const int index = static_cast<int>(wParam);
        // Row 0 is accepted in an empty list, so resetting the view works before items exist.
        // LB_GETITEMRECT makes the same exception.
        if (!model.Valid(index) && !(index == 0 && model.Count() == 0))
            return LB_ERR;
        SetTop(hwnd, *state, index);
        return 0;
    }
    case LB_GETITEMRECT: {
        auto* rect = reinterpret_cast<LPRECT>(lParam);
        const int index = static_cast<int>(wParam);
        if (!rect || (!model.Valid(index) && !(index == 0 && model.Count() == 0)))
            return LB_ERR;
        *rect = ItemRect(hwnd, *state, index);
        return 0;
    }
    case LB_GETITEMHEIGHT:
        return ItemHeight(*state);
    case LB_SETITEMHEIGHT: {
        const int height = static_cast<int>(LOWORD(lParam));
        // Zero would mean "not measured" to ItemHeight, so it is refused along with heights over
        // 255.
        if (height <= 0 || height > 255)
            return LB_ERR;
        state->itemHeight = height;
        Changed(hwnd, *state);
        return 0;
    }
    case LB_ITEMFROMPOINT: {
        const POINT at = PointOf(lParam);
        bool outside = false;
        const int index = ItemAt(hwnd, *state, at, &outside);
        // The low word holds the nearest index and the high word is 1 when the point hit no item,
        // so senders must check the high word first.
        return MAKELONG(static_cast<WORD>(index), outside ? 1 : 0);
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Without state, messages get default handling. A message handled in one of the functions above
// must also be listed in the switch here, or it goes to DefControlProc and its case is not
// reached.
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<ListBoxState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // The window's own scroll bar gets pen messages first, and what it uses must not reach the
    // items. A drop-down skips this step.
    if ((message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP ||
         message == WM_LBUTTONDBLCLK) &&
        !state->combo && WindowScrollBarPen(hwnd, message, lParam))
        return 0;
    switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_SIZE:
    case WM_SETFONT:
    case WM_GETFONT:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_GETDLGCODE:
        return WindowMessage(hwnd, state, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_CAPTURECHANGED:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_VSCROLL:
    case listSetComboMessage:
        return InputMessage(hwnd, state, message, wParam, lParam);
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
    case LB_GETCOUNT:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETITEMDATA:
    case LB_SETITEMDATA:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
    case LB_SETTABSTOPS:
    case LB_INITSTORAGE:
        return ItemMessage(hwnd, state, message, wParam, lParam);
    case LB_GETCURSEL:
    case LB_SETCURSEL:
    case LB_GETSEL:
    case LB_SETSEL:
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX:
    case LB_GETSELCOUNT:
    case LB_GETSELITEMS:
    case LB_GETCARETINDEX:
    case LB_SETCARETINDEX:
    case LB_GETANCHORINDEX:
    case LB_SETANCHORINDEX:
        return SelectionMessage(hwnd, state, message, wParam, lParam);
    case LB_GETTOPINDEX:
    case LB_SETTOPINDEX:
    case LB_GETITEMRECT:
    case LB_GETITEMHEIGHT:
    case LB_SETITEMHEIGHT:
    case LB_ITEMFROMPOINT:
        return ViewMessage(hwnd, state, message, wParam, lParam);
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Its constructor runs during static initialisation and ties the class name to ListBoxProc, so
// windows of this class can be created once the program is running.
struct Registration {
    Registration() { RegisterControlClass(WC_LISTBOX, ListBoxProc); }
} const registration;

} // namespace

// Asks for the length, then copies into a buffer one character longer for the terminator. A
// negative length, such as LB_ERR for a bad index, gives an empty string. The messages are
// parameters, so another control with a similar pair can share it.
std::wstring platform::controls::ItemTextOf(HWND control, UINT lengthMessage, UINT textMessage,
                                            int index) {
    const auto length = SendAs<int>(control, lengthMessage, static_cast<WPARAM>(index));
    if (length < 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendAs(control, textMessage, static_cast<WPARAM>(index), AsLParam(text.data()));
    // Cuts the string at the terminator, dropping the extra character and anything the copy did
    // not fill.
    text.resize(std::wcslen(text.c_str()));
    return text;
}

IMPLEMENT_DYNAMIC(CListBox, CWnd)

CListBox::~CListBox() = default;

BOOL CListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTBOX, L"", dwStyle, rect, pParentWnd, nID);
}

int CListBox::GetCount() const {
    return static_cast<int>(SendMessage(LB_GETCOUNT));
}
int CListBox::GetCurSel() const {
    return static_cast<int>(SendMessage(LB_GETCURSEL));
}
// Does not cause LBN_SELCHANGE, so callers that rely on that handler must run it themselves.
int CListBox::SetCurSel(int nSelect) {
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(nSelect)));
}
int CListBox::GetSel(int nIndex) const {
    return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(nIndex)));
}
int CListBox::SetSel(int nIndex, BOOL bSelect) {
    return static_cast<int>(SendMessage(LB_SETSEL, static_cast<WPARAM>(bSelect), nIndex));
}
int CListBox::GetSelCount() const {
    return static_cast<int>(SendMessage(LB_GETSELCOUNT));
}
int CListBox::GetSelItems(int nMaxItems, LPINT rgIndex) const {
    return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(nMaxItems),
                                        reinterpret_cast<LPARAM>(rgIndex)));
}
int CListBox::GetTopIndex() const {
    return static_cast<int>(SendMessage(LB_GETTOPINDEX));
}
int CListBox::SetTopIndex(int nIndex) {
    return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(nIndex)));
}
DWORD_PTR CListBox::GetItemData(int nIndex) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(nIndex)));
}
int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return static_cast<int>(
        SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
}
int CListBox::GetItemRect(int nIndex, LPRECT lpRect) const {
    return static_cast<int>(
        SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
}
int CListBox::GetItemHeight(int nIndex) const {
    return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex)));
}
// The height goes into the low word of lParam, where the handler reads it. It applies to the whole
// list, whatever nIndex says.
int CListBox::SetItemHeight(int nIndex, UINT cyItemHeight) {
    return static_cast<int>(
        SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), MAKELPARAM(cyItemHeight, 0)));
}
// The buffer must hold GetTextLen(nIndex) + 1 characters, as no size is passed along.
int CListBox::GetText(int nIndex, LPTSTR lpszBuffer) const {
    return static_cast<int>(
        SendMessage(LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
}
// Sizes its own buffer through ItemTextOf, and an invalid index leaves rString empty.
void CListBox::GetText(int nIndex, CString& rString) const {
    rString = ItemTextOf(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, nIndex).c_str();
}
int CListBox::GetTextLen(int nIndex) const {
    return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(nIndex)));
}
int CListBox::GetCaretIndex() const {
    return static_cast<int>(SendMessage(LB_GETCARETINDEX));
}
int CListBox::SetCaretIndex(int nIndex, BOOL bScroll) {
    return static_cast<int>(SendMessage(LB_SETCARETINDEX, static_cast<WPARAM>(nIndex), bScroll));
}
int CListBox::AddString(LPCTSTR lpszItem) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)));
}
// Returns the number of items left, or LB_ERR.
int CListBox::DeleteString(UINT nIndex) {
    return static_cast<int>(SendMessage(LB_DELETESTRING, nIndex));
}
// Puts the item at the given position even under LBS_SORT; only AddString sorts.
int CListBox::InsertString(int nIndex, LPCTSTR lpszItem) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                                        reinterpret_cast<LPARAM>(lpszItem)));
}
void CListBox::ResetContent() {
    SendMessage(LB_RESETCONTENT);
}
int CListBox::FindString(int nStartAfter, LPCTSTR lpszItem) const {
    return static_cast<int>(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(nStartAfter),
                                        reinterpret_cast<LPARAM>(lpszItem)));
}
int CListBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart),
                                        reinterpret_cast<LPARAM>(lpszFind)));
}
int CListBox::SelectString(int nStartAfter, LPCTSTR lpszItem) {
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(nStartAfter),
                                        reinterpret_cast<LPARAM>(lpszItem)));
}
// Both ends are packed into 16 bits each, so they must lie between 0 and 65535. LB_SELITEMRANGEEX
// carries wider values.
int CListBox::SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem) {
    return static_cast<int>(SendMessage(LB_SELITEMRANGE, static_cast<WPARAM>(bSelect),
                                        MAKELPARAM(nFirstItem, nLastItem)));
}

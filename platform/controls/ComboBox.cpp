/*
 * Implements the combo box as a window procedure over one ComboState per window, with CComboBox as
 * a layer that turns method calls into messages to that window. ComboProc finds the state and
 * passes each message to one of five handlers, grouped by window life, input, text, items and
 * drop-down. The items live in the state's model; opening the drop-down builds a separate list
 * window with copies of them, and closing destroys it. A choice made there comes back as a message
 * and ends in CloseDropDown, which updates curSel and tells the parent. Parent notifications are
 * sent synchronously, so their order relative to state changes matters throughout.
 */
#include "platform/controls/ComboBox.h"

#include "platform/controls/Edit.h"
#include "platform/controls/ListBox.h"
#include "platform/controls/ListBoxInternal.h"
#include "platform/controls/ListModel.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace {

using namespace platform::controls;
using platform::controls::detail::ListModel;
// Handlers return some of the model's results directly as message results, so its not-found value
// has to be the one callers test for.
static_assert(CB_ERR == ListModel::npos);

// The child edit of a CBS_DROPDOWN combo has this id, as on the handheld.
constexpr int editId = 1001;
// Gap in pixels between the left edge of the field and the text Paint draws.
constexpr int textIndent = 2;
// The field: the item height and this much of frame and padding.
constexpr int fieldPadding = 6;

// One of these belongs to each combo window. The selection is an index into the model, so code
// that inserts or removes items has to adjust curSel in the same step.
struct ComboState {
    ListModel model;
    // Index of the selected item, or -1 for no selection.
    int curSel = -1;
    // Height of one row. 0 means not measured yet: ItemHeight fills it in on first use and
    // WM_SETFONT puts it back to 0.
    int itemHeight = 0;
    // Height of the closed window, set in WM_CREATE and by CB_SETITEMHEIGHT with index -1.
    int fieldHeight = 0;
    int dropHeight = 0; // the whole height asked for at creation: field and list
    // Least width of the drop-down; 0 leaves it as wide as the field.
    int droppedWidth = 0;
    // The last index accepted by CB_SETTOPINDEX, given back by CB_GETTOPINDEX.
    int top = 0;
    bool listHadScrollBar = false;
    bool extendedUi = false;
    // Becomes true only in a combo without an edit; with one, the edit holds the focus and this
    // stays false.
    bool focused = false;
    HFONT font = nullptr;
    // Null for CBS_DROPDOWNLIST, which paints its text itself. Handlers test this pointer to tell
    // the two kinds apart.
    HWND edit = nullptr;
    HWND list = nullptr; // the drop-down while it shows
};

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

// CBS_DROPDOWNLIST (3) shares its bits with CBS_SIMPLE (1) and CBS_DROPDOWN (2), so both bits have
// to be compared: a plain nonzero test would also accept CBS_DROPDOWN, where 2 & 3 gives 2.
bool DropList(HWND hwnd) {
    return (StyleOf(hwnd) & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST;
}

// Measures the font on first use and caches the result. The minimum of 1 matters because
// DroppedRect and OpenDropDown divide by this value.
int ItemHeight(ComboState& state) {
    if (state.itemHeight <= 0)
        state.itemHeight =
            std::max(1, FontLineHeight(state.font ? state.font : DefaultControlFont()));
    return state.itemHeight;
}

// The strip at the right end, as wide as a vertical scroll bar and as high as the client area.
// Painting, hit testing and the edit's width all use it, so they stay in step.
RECT ArrowRect(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    return {client.right - GetSystemMetrics(SM_CXVSCROLL), client.top, client.right, client.bottom};
}

// Gives an empty string when nothing is selected, so callers need no check of their own.
std::wstring SelectedText(const ComboState& state) {
    return state.model.Valid(state.curSel) ? state.model.At(state.curSel).text : std::wstring();
}

// Puts the selection's text in the edit of a drop-down combo.
void ShowSelection(HWND hwnd, ComboState& state) {
    if (state.edit) {
        SetWindowText(state.edit, SelectedText(state).c_str());
        // 0 to -1 selects the whole text, so typing replaces it.
        SendMessage(state.edit, EM_SETSEL, 0, -1);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Draws the closed field only. WM_ERASEBKGND does nothing, so the whole client area has to be
// filled here; the frame comes last so that the fills and the arrow cannot cover it.
void Paint(HWND hwnd, ComboState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    HGDIOBJ oldFont = SelectObject(dc, state.font ? state.font : DefaultControlFont());
    RECT client{};
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd);
    // This also sets the text colours in the DC and lets the parent change them, so it has to run
    // before the highlight and disabled colours below override them.
    HBRUSH back = ControlColour(hwnd, dc, DropList(hwnd) ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
    FillRect(dc, &client, back);
    const RECT arrow = ArrowRect(hwnd);
    if (DropList(hwnd)) {
        // Inset by one pixel to keep the highlight inside the frame.
        RECT text{client.left + 1, client.top + 1, arrow.left, client.bottom - 1};
        // While the list is open the highlight is left to its selected row, so the field is drawn
        // plain.
        if (state.focused && !state.list) {
            FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else if (!enabled) {
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        }
        // Without this, DrawText would paint the DC's background colour behind the letters, over
        // the highlight.
        SetBkMode(dc, TRANSPARENT);
        text.left = client.left + textIndent;
        const std::wstring shown = SelectedText(state);
        DrawText(dc, shown.c_str(), static_cast<int>(shown.size()), &text,
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    DrawArrow(dc, arrow, Arrow::Down, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawFlatFrame(dc, client);
    // The font has to be out of the DC before EndPaint gives the DC back.
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Works out the list's screen rectangle in whole rows plus 2 pixels for the top and bottom border.
// With rows of 16, dropHeight 120 and fieldHeight 22, room is 98, which rounds down to 96, so the
// limit is 98 with the border. Three items want 50 and get it; ten want 162 and get 98, which is
// six rows.
RECT DroppedRect(HWND hwnd, ComboState& state) {
    RECT window{};
    GetWindowRect(hwnd, &window);
    const int item = ItemHeight(state);
    // At least one row, even when the combo was created no taller than its field.
    const int room = std::max(item, state.dropHeight - state.fieldHeight);
    // An empty model still gets one blank row.
    const int wanted = std::max(1, state.model.Count()) * item + 2;
    const int height = std::min(room - room % item + 2, wanted);
    const int width = std::max(static_cast<int>(window.right - window.left), state.droppedWidth);
    RECT rect{window.left, window.bottom, window.left + width, window.bottom + height};
    // The shift covers the list and the field, so the list's bottom meets the field's top: for a
    // field from 300 to 322 and a height of 50, the list moves from 322 up to 250 and ends at 300.
    if (rect.bottom > platform::ui::FreeArea().bottom) // no room below: open upwards
        OffsetRect(&rect, 0, -(height + (window.bottom - window.top)));
    return rect;
}

// Takes the list down and reports the outcome. A chosen of 0 or more accepts that row; a negative
// value cancels. Does nothing when the list is already closed.
void CloseDropDown(HWND hwnd, ComboState& state, int chosen) {
    if (!state.list)
        return;
    HWND list = state.list;
    // Cleared before the window is destroyed, so messages and notifications that lead back here
    // find the list closed and return at once.
    state.list = nullptr;
    // Only the list's own capture is released; another window may have taken it in the meantime.
    if (GetCapture() == list)
        ReleaseCapture();
    DestroyWindow(list);
    // A tap on the drop-down made it the foreground; the combo's window and focus come back.
    HWND top = hwnd;
    // Only a top-level window can be the foreground, so climb from the combo to the window that
    // contains it.
    while (GetParent(top))
        top = GetParent(top);
    if (GetForegroundWindow() != top)
        SetForegroundWindow(top);
    // Focus is taken back if the combo had it or if no window has it now. If it has moved on to
    // another control, it stays there. For a combo with an edit only the second case applies,
    // since focused stays false.
    if (state.focused || GetFocus() == nullptr)
        SetFocus(state.edit ? state.edit : hwnd);
    // Accepting the row that is already selected sends CBN_SELENDOK but no CBN_SELCHANGE.
    const bool changed = chosen >= 0 && chosen != state.curSel && state.model.Valid(chosen);
    // The parent hears the end of the choice, then the close, then the change. During the first
    // two notifications CB_GETCURSEL still gives the old selection; by CBN_SELCHANGE it gives the
    // new one.
    NotifyCommand(hwnd, chosen >= 0 ? CBN_SELENDOK : CBN_SELENDCANCEL);
    NotifyCommand(hwnd, CBN_CLOSEUP);
    if (changed) {
        state.curSel = chosen;
        ShowSelection(hwnd, state);
        NotifyCommand(hwnd, CBN_SELCHANGE);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Builds the list window from the model, shows it without activating it and gives it the stylus
// capture. Does nothing if it is already open.
void OpenDropDown(HWND hwnd, ComboState& state) {
    if (state.list)
        return;
    // Sent before measuring and copying, so a parent that fills the combo in answer to
    // CBN_DROPDOWN gets its items into this list.
    NotifyCommand(hwnd, CBN_DROPDOWN);
    // The parent's handler may have destroyed the combo, and the state with it.
    if (!IsWindow(hwnd))
        return;
    const RECT rect = DroppedRect(hwnd, state);
    // Takes the 2 border pixels off again: a height of 98 with rows of 16 gives (98 - 2) / 16 = 6
    // rows. A seventh item then brings in the scroll bar.
    const int visible =
        std::max(1, static_cast<int>(rect.bottom - rect.top - 2) / ItemHeight(state));
    // LBS_SORT is left out on purpose of indexing: a row number in the list has to be the same
    // item's index in the model.
    DWORD style = WS_POPUP | WS_BORDER;
    if (state.model.Count() > visible)
        style |= WS_VSCROLL;
    // A popup of its own, without parent or owner, so it can reach beyond the dialog. Nothing
    // destroys it along with the combo, which is why WM_DESTROY does so.
    HWND list = CreateWindowEx(WS_EX_TOPMOST, WC_LISTBOX, L"", style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                               nullptr, nullptr);
    if (!list)
        return;
    SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
    // The list has to use the row height DroppedRect counted with, or the last row would be cut
    // off.
    SendMessage(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(ItemHeight(state), 0));
    for (int i = 0; i < state.model.Count(); ++i) {
        SendMessage(list, LB_ADDSTRING, 0,
                    reinterpret_cast<LPARAM>(state.model.At(i).text.c_str()));
        SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(i),
                    static_cast<LPARAM>(state.model.At(i).data));
    }
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(state.curSel), 0);
    // Gives the list the handle of the combo it serves. A choice is reported as
    // comboListChosenMessage, which InputMessage handles.
    SendMessage(list, listSetComboMessage, 0, reinterpret_cast<LPARAM>(hwnd));
    state.list = list;
    // Shown without activation, so the keyboard focus stays with the combo.
    ShowWindow(list, SW_SHOWNA);
    // With the capture, taps outside the list go to it as well.
    SetCapture(list);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Moves the selection for keys and typed characters, and tells the parent only if it changed. The
// target may lie outside the list: with nothing selected, Up asks for -2 and Down for 0, and both
// land on item 0.
void SelectByKey(HWND hwnd, ComboState& state, int target) {
    if (state.model.Count() == 0)
        return;
    target = std::clamp(target, 0, state.model.Count() - 1);
    if (target == state.curSel)
        return;
    state.curSel = target;
    ShowSelection(hwnd, state);
    NotifyCommand(hwnd, CBN_SELCHANGE);
}

// The window's life, painting, focus and the edit's notifications.
LRESULT WindowMessage(HWND hwnd, ComboState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // The creation height has to be kept here, because WM_CREATE shrinks the window to its field
    // and the original size is then gone.
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        state->dropHeight = create->cy;
        state->listHadScrollBar = (create->style & WS_VSCROLL) != 0;
        // The scroll bar styles are the drop-down's, not the field's.
        SetWindowLong(hwnd, GWL_STYLE,
                      static_cast<LONG>(static_cast<DWORD>(create->style) &
                                        ~static_cast<DWORD>(WS_VSCROLL | WS_HSCROLL)));
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_CREATE: {
        // A row of 16 makes a field of 22. The window is resized to it with its width and position
        // unchanged.
        state->fieldHeight = ItemHeight(*state) + fieldPadding;
        RECT window{};
        GetWindowRect(hwnd, &window);
        SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, state->fieldHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Has to follow the resize, since the edit is measured from the client area. It starts one
        // pixel in and ends one pixel short of the bottom, leaving room for the frame, and stops
        // at the arrow.
        if (!DropList(hwnd)) {
            RECT client{};
            GetClientRect(hwnd, &client);
            const RECT arrow = ArrowRect(hwnd);
            DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
            if (StyleOf(hwnd) & CBS_UPPERCASE)
                editStyle |= ES_UPPERCASE;
            if (StyleOf(hwnd) & CBS_LOWERCASE)
                editStyle |= ES_LOWERCASE;
            state->edit = CreateWindowEx(
                0, WC_EDIT, L"", editStyle, 1, 1, arrow.left - 1, client.bottom - 2, hwnd,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(editId)), nullptr, nullptr);
        }
        return 0;
    }
    // The handle is cleared first, and no notification is sent for a list that goes down with its
    // combo. The edit is a child window, so the system destroys it.
    case WM_DESTROY:
        if (state->list) {
            HWND list = state->list;
            state->list = nullptr;
            DestroyWindow(list);
        }
        return 0;
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    // Reports the background as erased; Paint fills all of it, and erasing first would flicker.
    case WM_ERASEBKGND:
        return 1;
    // The font handle is kept, not copied, so the sender has to keep the font alive. Row height is
    // measured again on next use, which also drops a value set by CB_SETITEMHEIGHT; the field
    // keeps its height.
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        state->itemHeight = 0;
        if (state->edit)
            SendMessage(state->edit, WM_SETFONT, wParam, lParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    // A combo with an edit passes the focus on and sends nothing here: the edit's EN_SETFOCUS
    // becomes CBN_SETFOCUS in WM_COMMAND, so the parent hears it once.
    case WM_SETFOCUS:
        if (state->edit) {
            SetFocus(state->edit);
            return 0;
        }
        // Focus coming back from the drop-down is not news to the parent.
        if (state->focused)
            return 0;
        state->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCommand(hwnd, CBN_SETFOCUS);
        return 0;
    // With an edit, CBN_KILLFOCUS comes from EN_KILLFOCUS instead.
    case WM_KILLFOCUS:
        // The drop-down's own window does not take the combo's focus away.
        if (state->edit || (state->list && reinterpret_cast<HWND>(wParam) == state->list))
            return 0;
        state->focused = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCommand(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        if (state->edit)
            EnableWindow(state->edit, static_cast<BOOL>(wParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Menu commands carry a null lParam, which would equal the null edit of a CBS_DROPDOWNLIST
    // combo, hence the second test.
    case WM_COMMAND:
        // The edit's notifications, told to the parent as the combo's.
        if (reinterpret_cast<HWND>(lParam) == state->edit && state->edit) {
            switch (HIWORD(wParam)) {
            case EN_UPDATE:
                NotifyCommand(hwnd, CBN_EDITUPDATE);
                break;
            case EN_CHANGE:
                NotifyCommand(hwnd, CBN_EDITCHANGE);
                break;
            case EN_SETFOCUS:
                NotifyCommand(hwnd, CBN_SETFOCUS);
                break;
            case EN_KILLFOCUS:
                NotifyCommand(hwnd, CBN_KILLFOCUS);
                break;
            default:
                break;
            }
        }
        return 0;
    // Keeps the dialog from using the arrow keys to move between controls, and lets typed
    // characters reach WM_CHAR.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Stylus and keys, and a choice made in the drop-down.
LRESULT InputMessage(HWND hwnd, ComboState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& model = state->model;
    switch (message) {
    // A double tap counts as a tap, so a quick second one still toggles the list.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd && GetFocus() != state->edit)
            SetFocus(hwnd);
        const POINT at = PointOf(lParam);
        const RECT arrow = ArrowRect(hwnd);
        // Without an edit the whole field opens the list; with one, only the arrow does.
        if (DropList(hwnd) || PtInRect(&arrow, at)) {
            if (state->list)
                CloseDropDown(hwnd, *state, -1);
            else
                OpenDropDown(hwnd, *state);
        }
        return 0;
    }
    // F4 toggles the list and accepts the row the list has selected when closing. If it has none,
    // LB_GETCURSEL gives -1, which CloseDropDown takes as a cancel.
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_F4:
            if (state->list)
                CloseDropDown(hwnd, *state,
                              static_cast<int>(SendMessage(state->list, LB_GETCURSEL, 0, 0)));
            else
                OpenDropDown(hwnd, *state);
            break;
        case VK_UP:
        case VK_LEFT:
            SelectByKey(hwnd, *state, state->curSel - 1);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            SelectByKey(hwnd, *state, state->curSel + 1);
            break;
        case VK_HOME:
            SelectByKey(hwnd, *state, 0);
            break;
        case VK_END:
            SelectByKey(hwnd, *state, model.Count() - 1);
            break;
        // Return accepts the list's current row and Escape cancels. With the list closed, neither
        // does anything.
        case VK_RETURN:
        case VK_ESCAPE:
            if (state->list)
                CloseDropDown(hwnd, *state,
                              wParam == VK_RETURN
                                  ? static_cast<int>(SendMessage(state->list, LB_GETCURSEL, 0, 0))
                                  : -1);
            break;
        default:
            break;
        }
        return 0;
    // Typing a character selects an item that begins with it, searching from the current
    // selection. Control characters such as Return and Tab lie below the space and are ignored.
    case WM_CHAR: {
        if (!DropList(hwnd) || wParam < L' ')
            return 0;
        const int found =
            model.Find(state->curSel, std::wstring(1, static_cast<wchar_t>(wParam)), false);
        if (found != ListModel::npos)
            SelectByKey(hwnd, *state, found);
        return 0;
    }
    // wParam is the row chosen in the list; a negative one closes it as a cancel.
    case comboListChosenMessage:
        CloseDropDown(hwnd, *state, static_cast<int>(wParam));
        return 0;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The text shown and its edit.
LRESULT TextMessage(HWND hwnd, ComboState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& model = state->model;
    switch (message) {
    // Without an edit, setting the text means selecting the item with exactly that text, searched
    // from the start. The parent is not notified; if there is no match the selection stays and the
    // result is CB_ERR.
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        if (state->edit)
            return SetWindowText(state->edit, text ? text : L"");
        const int found = text ? model.Find(-1, text, true) : ListModel::npos;
        if (found == ListModel::npos)
            return CB_ERR;
        state->curSel = found;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    // wParam is the buffer size in characters, terminator included. With a size of 4, "Monday" is
    // copied as "Mon" and 3 is returned. Size 0 is turned away first, as subtracting 1 from it
    // would wrap to a huge count.
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        if (state->edit)
            return SendMessage(state->edit, WM_GETTEXT, wParam, lParam);
        const std::wstring text = SelectedText(*state);
        const std::size_t count = std::min(text.size(), static_cast<std::size_t>(wParam) - 1);
        std::wmemcpy(buffer, text.data(), count);
        buffer[count] = L'\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
        if (state->edit)
            return SendMessage(state->edit, WM_GETTEXTLENGTH, 0, 0);
        return static_cast<LRESULT>(SelectedText(*state).size());
    // Clipboard commands act on the edit's text; a combo without an edit ignores them.
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
        return state->edit ? SendMessage(state->edit, message, wParam, lParam) : 0;
    case CB_LIMITTEXT:
        if (!state->edit)
            return CB_ERR;
        SendMessage(state->edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_GETEDITSEL:
        if (!state->edit)
            return CB_ERR;
        return SendMessage(state->edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
        if (!state->edit)
            return CB_ERR;
        // The two positions arrive as 16-bit halves. Going through short restores the sign, so
        // 0xFFFF becomes -1 again, which EM_SETSEL treats specially: 0 and -1 select everything.
        SendMessage(state->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                    static_cast<short>(HIWORD(lParam)));
        return TRUE;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The items and the selection.
LRESULT ItemMessage(HWND hwnd, ComboState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& model = state->model;
    switch (message) {
    // Null text is stored as an empty string. CBS_SORT affects CB_ADDSTRING only; CB_INSERTSTRING
    // keeps the position it is given. The result is the index where the item ended up.
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        const std::wstring value = text ? text : L"";
        const int index = message == CB_ADDSTRING
                              ? model.Add(value, (StyleOf(hwnd) & CBS_SORT) != 0)
                              : model.Insert(static_cast<int>(wParam), value);
        if (index == ListModel::npos)
            return CB_ERR;
        // Keeps the selection on the same item: with item 2 selected, an insertion at 1 makes it
        // 3, while one at 3 leaves it alone.
        if (state->curSel >= index)
            ++state->curSel;
        return index;
    }
    case CB_DELETESTRING: {
        const int index = static_cast<int>(wParam);
        const int left = model.Delete(index);
        if (left == ListModel::npos)
            return CB_ERR;
        // Deleting the selected item leaves nothing selected, and deleting an earlier one moves
        // the index down by one. Only the first changes what the field shows, so only it repaints.
        // An edit keeps its text.
        if (state->curSel == index) {
            state->curSel = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
        } else if (state->curSel > index) {
            --state->curSel;
        }
        return left;
    }
    // Unlike a single deletion, this empties the edit too.
    case CB_RESETCONTENT:
        model.Clear();
        state->curSel = -1;
        if (state->edit)
            SetWindowText(state->edit, L"");
        InvalidateRect(hwnd, nullptr, FALSE);
        return CB_OKAY;
    case CB_GETCOUNT:
        return model.Count();
    case CB_GETCURSEL:
        return state->curSel;
    // An invalid index, -1 included, clears the selection and returns CB_ERR. No CBN_SELCHANGE is
    // sent: that is kept for choices made by the user.
    case CB_SETCURSEL: {
        const int index = static_cast<int>(wParam);
        state->curSel = model.Valid(index) ? index : -1;
        ShowSelection(hwnd, *state);
        // An open list holds its own selection and has to be told.
        if (state->list)
            SendMessage(state->list, LB_SETCURSEL, static_cast<WPARAM>(state->curSel), 0);
        return state->curSel >= 0 ? index : CB_ERR;
    }
    // No buffer size is passed, so the caller has to provide CB_GETLBTEXTLEN plus one characters.
    case CB_GETLBTEXT:
        return model.CopyText(static_cast<int>(wParam), reinterpret_cast<LPWSTR>(lParam));
    case CB_GETLBTEXTLEN:
        return model.TextLength(static_cast<int>(wParam));
    case CB_GETITEMDATA:
        return model.Data(static_cast<int>(wParam));
    case CB_SETITEMDATA:
        return model.SetData(static_cast<int>(wParam), static_cast<ULONG_PTR>(lParam)) ? CB_OKAY
                                                                                       : CB_ERR;
    // Only CB_FINDSTRINGEXACT compares the whole text. CB_SELECTSTRING searches as CB_FINDSTRING
    // does, then selects the match without CBN_SELCHANGE.
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        if (!text)
            return CB_ERR;
        const int found = model.Find(static_cast<int>(wParam), text, message == CB_FINDSTRINGEXACT);
        if (found == ListModel::npos)
            return CB_ERR;
        if (message == CB_SELECTSTRING) {
            state->curSel = found;
            ShowSelection(hwnd, *state);
        }
        return found;
    }
    // Nothing is reserved; the answer is the present count plus the number asked for, so 3 items
    // and a request for 10 give 13.
    case CB_INITSTORAGE:
        return model.Count() + static_cast<int>(wParam);
    case CB_DIR:
        return CB_ERR;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The drop-down: showing it, its size and its scrolling.
LRESULT DropDownMessage(HWND hwnd, ComboState* state, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& model = state->model;
    switch (message) {
    // Closing by message counts as a cancel, so the parent gets CBN_SELENDCANCEL and the selection
    // stays.
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenDropDown(hwnd, *state);
        else
            CloseDropDown(hwnd, *state, -1);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return state->list ? TRUE : FALSE;
    // Screen coordinates of field and list together, taken from the creation height whether the
    // list is open or not.
    case CB_GETDROPPEDCONTROLRECT: {
        auto* rect = reinterpret_cast<LPRECT>(lParam);
        if (!rect)
            return CB_ERR;
        GetWindowRect(hwnd, rect);
        rect->bottom = rect->top + std::max(state->dropHeight, state->fieldHeight);
        return CB_OKAY;
    }
    case CB_GETITEMHEIGHT:
        return static_cast<int>(wParam) == -1 ? state->fieldHeight : ItemHeight(*state);
    // Accepts 1 to 255. Index -1 means the field and resizes the window at once; other indexes set
    // the one height shared by all rows, used when the list is next opened.
    case CB_SETITEMHEIGHT: {
        const int height = static_cast<int>(LOWORD(lParam));
        if (height <= 0 || height > 255)
            return CB_ERR;
        if (static_cast<int>(wParam) == -1) {
            state->fieldHeight = height;
            RECT window{};
            GetWindowRect(hwnd, &window);
            SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            state->itemHeight = height;
        }
        return CB_OKAY;
    }
    case CB_SETEXTENDEDUI:
        state->extendedUi = wParam != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return state->extendedUi ? TRUE : FALSE;
    case CB_GETDROPPEDWIDTH: {
        RECT window{};
        GetWindowRect(hwnd, &window);
        return std::max(static_cast<int>(window.right - window.left), state->droppedWidth);
    }
    // Returns the width in effect, not the one asked for: 80 on a field 120 wide gives 120.
    case CB_SETDROPPEDWIDTH:
        state->droppedWidth = static_cast<int>(wParam);
        return SendMessage(hwnd, CB_GETDROPPEDWIDTH, 0, 0);
    case CB_GETTOPINDEX:
        return state->top;
    // The index is remembered while the list is closed; an open one scrolls at once.
    case CB_SETTOPINDEX: {
        const int index = static_cast<int>(wParam);
        if (!model.Valid(index))
            return CB_ERR;
        state->top = index;
        if (state->list)
            SendMessage(state->list, LB_SETTOPINDEX, wParam, 0);
        return CB_OKAY;
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The cases here decide which handler sees a message, so a new message needs a case both here and
// in its handler. Without one here it goes to DefControlProc.
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<ComboState>(hwnd, message);
    // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when there is no
    // state yet.
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_SETFONT:
    case WM_GETFONT:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_COMMAND:
    case WM_GETDLGCODE:
        return WindowMessage(hwnd, state, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_CHAR:
    case comboListChosenMessage:
        return InputMessage(hwnd, state, message, wParam, lParam);
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
    case CB_LIMITTEXT:
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
        return TextMessage(hwnd, state, message, wParam, lParam);
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_DELETESTRING:
    case CB_RESETCONTENT:
    case CB_GETCOUNT:
    case CB_GETCURSEL:
    case CB_SETCURSEL:
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN:
    case CB_GETITEMDATA:
    case CB_SETITEMDATA:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
    case CB_INITSTORAGE:
    case CB_DIR:
        return ItemMessage(hwnd, state, message, wParam, lParam);
    case CB_SHOWDROPDOWN:
    case CB_GETDROPPEDSTATE:
    case CB_GETDROPPEDCONTROLRECT:
    case CB_GETITEMHEIGHT:
    case CB_SETITEMHEIGHT:
    case CB_SETEXTENDEDUI:
    case CB_GETEXTENDEDUI:
    case CB_GETDROPPEDWIDTH:
    case CB_SETDROPPEDWIDTH:
    case CB_GETTOPINDEX:
    case CB_SETTOPINDEX:
        return DropDownMessage(hwnd, state, message, wParam, lParam);
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// The constructor runs during static initialisation, so the class is registered before the program
// creates its windows.
struct Registration {
    Registration() { RegisterControlClass(WC_COMBOBOX, ComboProc); }
} const registration;

} // namespace

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

CComboBox::~CComboBox() = default;

// The height of rect covers field and list together: 120 with a field of 22 leaves 98 for the
// list.
BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_COMBOBOX, L"", dwStyle, rect, pParentWnd, nID);
}

int CComboBox::GetCount() const {
    return static_cast<int>(SendMessage(CB_GETCOUNT));
}
int CComboBox::GetCurSel() const {
    return static_cast<int>(SendMessage(CB_GETCURSEL));
}
int CComboBox::SetCurSel(int nSelect) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect)));
}
// The start is in the low word and the end in the high word. Without an edit the result is CB_ERR,
// seen here as 0xFFFFFFFF.
DWORD CComboBox::GetEditSel() const {
    return static_cast<DWORD>(SendMessage(CB_GETEDITSEL));
}
BOOL CComboBox::LimitText(int nMaxChars) {
    return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars)));
}
// Each position has to fit a signed 16-bit value; -1 survives the packing.
BOOL CComboBox::SetEditSel(int nStartChar, int nEndChar) {
    return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(nStartChar, nEndChar)));
}
DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(nIndex)));
}
int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return static_cast<int>(
        SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
}
// The buffer needs room for GetLBTextLen plus the terminator.
int CComboBox::GetLBText(int nIndex, LPTSTR lpszText) const {
    return static_cast<int>(
        SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText)));
}
void CComboBox::GetLBText(int nIndex, CString& rString) const {
    rString = ItemTextOf(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, nIndex).c_str();
}
int CComboBox::GetLBTextLen(int nIndex) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex)));
}
// Pass -1 to set the height of the field instead of the rows.
int CComboBox::SetItemHeight(int nIndex, UINT cyItemHeight) {
    return static_cast<int>(
        SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), MAKELPARAM(cyItemHeight, 0)));
}
int CComboBox::GetItemHeight(int nIndex) const {
    return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex)));
}
int CComboBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart),
                                        reinterpret_cast<LPARAM>(lpszFind)));
}
int CComboBox::SetExtendedUI(BOOL bExtended) {
    return static_cast<int>(SendMessage(CB_SETEXTENDEDUI, static_cast<WPARAM>(bExtended)));
}
BOOL CComboBox::GetExtendedUI() const {
    return static_cast<BOOL>(SendMessage(CB_GETEXTENDEDUI));
}
void CComboBox::GetDroppedControlRect(LPRECT lprect) const {
    SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(lprect));
}
BOOL CComboBox::GetDroppedState() const {
    return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE));
}
void CComboBox::ShowDropDown(BOOL bShowIt) {
    SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(bShowIt));
}
// With CBS_SORT the item may land anywhere, so use the returned index for calls such as
// SetItemData.
int CComboBox::AddString(LPCTSTR lpszString) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
}
int CComboBox::DeleteString(UINT nIndex) {
    return static_cast<int>(SendMessage(CB_DELETESTRING, nIndex));
}
int CComboBox::InsertString(int nIndex, LPCTSTR lpszString) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                                        reinterpret_cast<LPARAM>(lpszString)));
}
void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
int CComboBox::FindString(int nStartAfter, LPCTSTR lpszString) const {
    return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(nStartAfter),
                                        reinterpret_cast<LPARAM>(lpszString)));
}
// Matches the beginning of an item's text and leaves the selection alone if nothing fits.
int CComboBox::SelectString(int nStartAfter, LPCTSTR lpszString) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter),
                                        reinterpret_cast<LPARAM>(lpszString)));
}
int CComboBox::GetTopIndex() const {
    return static_cast<int>(SendMessage(CB_GETTOPINDEX));
}
int CComboBox::SetTopIndex(int nIndex) {
    return static_cast<int>(SendMessage(CB_SETTOPINDEX, static_cast<WPARAM>(nIndex)));
}
// Removes the selected text in the edit; ResetContent is the one that removes the items.
void CComboBox::Clear() {
    SendMessage(WM_CLEAR);
}
void CComboBox::Copy() {
    SendMessage(WM_COPY);
}
void CComboBox::Cut() {
    SendMessage(WM_CUT);
}
void CComboBox::Paste() {
    SendMessage(WM_PASTE);
}

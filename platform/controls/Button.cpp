/*
 * Implements the push button, check box, radio button and group box as one window class, plus the
 * CButton and CBitmapButton wrappers that drive it. ButtonProc turns pen, key and BM_ messages
 * into changes of a per-window ButtonState, and a change that shows invalidates the window so that
 * Paint draws it later from that state and the window style. Completed presses end in Click, which
 * updates auto types and then tells the parent. CButton keeps no copy of the state: its methods
 * send messages to the window. Owner-drawn buttons hand painting to the parent through
 * WM_DRAWITEM, and CBitmapButton::DrawItem answers it with one of four bitmaps.
 */
#include "platform/controls/Button.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

namespace {

using namespace platform::controls;

// Box of a check box and circle of a radio button, and the gap before their text.
constexpr int checkSize = 13;
constexpr int textGap = 4;
// A group box's text starts this far in from its frame's left.
constexpr int groupTextIndent = 6;

// Per-window state, reached through StateOf or TrackState. The font and image handles are
// borrowed: nothing here deletes them, so whoever set them must keep them valid while the button
// may still paint.
struct ButtonState {
    UINT check = BST_UNCHECKED;
    // Separate from tracking: sliding the pen off the button clears pushed while tracking stays
    // set, and holding space sets pushed without tracking.
    bool pushed = false;   // drawn pressed (pen or space held)
    bool tracking = false; // the pen went down on the button and is still down
    bool focused = false;
    HFONT font = nullptr;
    HANDLE image = nullptr; // BM_SETIMAGE's bitmap or icon
};

// The button type is a number within the masked bits, not a set of flags, so callers compare the
// result with == instead of testing single bits.
UINT TypeOf(HWND hwnd) {
    return static_cast<UINT>(GetWindowLong(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsCheckType(UINT type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}

bool IsRadioType(UINT type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// BS_NOTIFY is the parent's opt-in for focus and double-click notifications; BN_CLICKED is sent
// without asking this.
bool Notifies(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & BS_NOTIFY) != 0;
}

// The first and one-past-last siblings of the radio group holding `hwnd`: from the nearest
// WS_GROUP at or before it up to the next WS_GROUP.
void ForEachInGroup(HWND hwnd, void (*visit)(HWND sibling, HWND clicked)) {
    HWND first = hwnd;
    // Walks back to the start of the group. Without any WS_GROUP on the way, the loop stops at the
    // first sibling, so the group then begins there.
    while (!(GetWindowLong(first, GWL_STYLE) & WS_GROUP)) {
        HWND previous = GetWindow(first, GW_HWNDPREV);
        if (!previous)
            break;
        first = previous;
    }
    // The first sibling is exempt from the WS_GROUP test because it normally carries that style
    // itself. For siblings A(group), B, C, D(group) and a click on C, the walk starts at A, visits
    // A, B and C, and stops at D. The next sibling is looked up after the visit, so a visitor must
    // not destroy the window it is given.
    for (HWND sibling = first; sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        if (sibling != first && (GetWindowLong(sibling, GWL_STYLE) & WS_GROUP))
            break;
        // The visitor is a plain function pointer, so a lambda passed here cannot capture; the
        // clicked window travels as the second argument instead.
        visit(sibling, hwnd);
    }
}

// Stores the value as given, so callers must pass a valid BST_ value: BM_SETCHECK normalises its
// input first. An unchanged value causes no repaint.
void SetCheckState(HWND hwnd, ButtonState& state, UINT check) {
    if (state.check == check)
        return;
    state.check = check;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// What a completed tap or space press does: auto buttons change their state first, then the
// parent hears BN_CLICKED.
void Click(HWND hwnd) {
    auto* state = StateOf<ButtonState>(hwnd);
    if (!state)
        return;
    switch (TypeOf(hwnd)) {
    case BS_AUTOCHECKBOX:
        // An indeterminate state counts as not checked here, so the toggle would take it to
        // BST_CHECKED.
        SetCheckState(hwnd, *state, state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        // Steps through the BST_ values 0, 1, 2 and back to 0: unchecked, checked, indeterminate,
        // unchecked.
        SetCheckState(hwnd, *state, (state->check + 1) % 3);
        break;
    case BS_AUTORADIOBUTTON:
        ForEachInGroup(hwnd, [](HWND sibling, HWND clicked) {
            if (sibling == clicked)
                return;
            // The class test comes first because another control in the group may use the same
            // style bits for something else. A message is sent since each sibling holds its own
            // ButtonState, and the clicked button is skipped so that it does not flicker off and
            // on.
            if (IsControlOfClass(sibling, WC_BUTTON) && TypeOf(sibling) == BS_AUTORADIOBUTTON)
                SendMessage(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
        });
        SetCheckState(hwnd, *state, BST_CHECKED);
        break;
    // Non-auto check boxes and radio buttons land here too: their mark stays as it was until the
    // parent answers BN_CLICKED with BM_SETCHECK.
    default:
        break;
    }
    // Kept last so that the parent's handler reads the new check state. The handler may also
    // destroy the button, so state must not be touched after this call.
    NotifyCommand(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState& state, bool pushed) {
    if (state.pushed == pushed)
        return;
    state.pushed = pushed;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Translates the state into the ODS_ flags an owner-drawing parent receives. An indeterminate
// check sets no flag, so it looks the same as unchecked there.
UINT DrawStateOf(HWND hwnd, const ButtonState& state) {
    UINT itemState = 0;
    if (state.pushed)
        itemState |= ODS_SELECTED;
    if (state.focused)
        itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd))
        itemState |= ODS_DISABLED;
    if (state.check == BST_CHECKED)
        itemState |= ODS_CHECKED;
    return itemState;
}

UINT TextFormat(DWORD style, bool pushType) {
    UINT format = DT_NOPREFIX;
    // BS_CENTER is BS_LEFT and BS_RIGHT combined, so the masked value must be compared whole;
    // testing BS_LEFT alone would also match centred text. With none of the bits set, push buttons
    // centre their text and the others align it left.
    switch (style & BS_CENTER) {
    case BS_LEFT:
        format |= DT_LEFT;
        break;
    case BS_RIGHT:
        format |= DT_RIGHT;
        break;
    case BS_CENTER:
        format |= DT_CENTER;
        break;
    default:
        format |= pushType ? DT_CENTER : DT_LEFT;
        break;
    }
    // DrawText honours DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE, so the vertical
    // style bits are read in the single-line branch alone. BS_TOP adds nothing because DT_TOP is
    // zero.
    if (style & BS_MULTILINE) {
        format |= DT_WORDBREAK;
    } else {
        format |= DT_SINGLELINE;
        switch (style & BS_VCENTER) {
        case BS_TOP:
            break;
        case BS_BOTTOM:
            format |= DT_BOTTOM;
            break;
        default:
            format |= DT_VCENTER;
            break;
        }
    }
    return format;
}

void DrawImage(HDC dc, HANDLE image, DWORD style, const RECT& area) {
    if (!image)
        return;
    // The handle carries no type of its own: the style bit decides whether it is read as an icon
    // or a bitmap, so the style has to match the kind of image that was set.
    if (style & BS_ICON) {
        ICONINFO info{};
        int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
        if (GetIconInfo(static_cast<HICON>(image), &info) && info.hbmColor) {
            BITMAP bitmap{};
            if (GetObject(info.hbmColor, sizeof bitmap, &bitmap)) {
                width = bitmap.bmWidth;
                height = bitmap.bmHeight;
            }
        }
        DrawIcon(dc, (area.left + area.right - width) / 2, (area.top + area.bottom - height) / 2,
                 static_cast<HICON>(image));
        return;
    }
    BITMAP bitmap{};
    if (!GetObject(image, sizeof bitmap, &bitmap))
        return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image);
    // Centres the bitmap without scaling. With an area from 2 to 58 and a bitmap 16 wide, the left
    // edge is (2 + 58 - 16) / 2 = 22, leaving 20 pixels on both sides.
    BitBlt(dc, (area.left + area.right - bitmap.bmWidth) / 2,
           (area.top + area.bottom - bitmap.bmHeight) / 2, bitmap.bmWidth, bitmap.bmHeight, memory,
           0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before the DC goes away: it belongs to the caller, and a
    // bitmap can be selected into one DC at a time.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void DrawPushButton(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    // A push-like check box or radio button stays drawn as pressed for as long as it is checked,
    // even with no pen on it.
    const bool pushed = state.pushed || ((style & BS_PUSHLIKE) && state.check == BST_CHECKED);
    // Asked for even when the highlight brush replaces the answer. Text colours are set after this
    // call, so a highlighted or disabled button overrides a colour chosen during it.
    HBRUSH face = ControlColour(hwnd, dc, WM_CTLCOLORBTN);
    if (pushed) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
        FillRect(dc, &client, face);
    }
    RECT frame = client;
    DrawFlatFrame(dc, frame);
    // The default button gets a second frame one pixel further in, and its contents shrink with
    // it: for a client 60 wide, inside runs from 3 to 57 instead of 2 to 58.
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        InflateRect(&frame, -1, -1);
        DrawFlatFrame(dc, frame);
    }
    RECT inside = frame;
    InflateRect(&inside, -2, -2);
    if (style & (BS_BITMAP | BS_ICON)) {
        DrawImage(dc, state.image, style, inside);
    } else {
        // Comes after the pressed colours, so a disabled button shows grey text even when it is
        // drawn as pushed.
        if (!IsWindowEnabled(hwnd))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        const std::wstring text = WindowTextOf(hwnd);
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &inside, TextFormat(style, true));
    }
    if (state.focused) {
        RECT focus = frame;
        InflateRect(&focus, -2, -2);
        DrawFocus(dc, focus);
    }
}

void DrawCheckMark(HDC dc, const RECT& box, COLORREF colour) {
    // A tick two pixels thick: down from the left third, then up to the right.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    const int x = box.left + 3, y = box.top + 5;
    // Draws the same two strokes twice, the second time one pixel lower. For a box at 0,0 the
    // first pass goes from 3,5 to 5,7 and then towards 10,2, which stays inside the 13-pixel box.
    // The offsets are fixed, so changing checkSize means reworking them.
    for (int thickness = 0; thickness < 2; ++thickness) {
        MoveToEx(dc, x, y + thickness, nullptr);
        LineTo(dc, x + 2, y + 2 + thickness);
        LineTo(dc, x + 7, y - 3 + thickness);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawCheckOrRadio(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const bool radio = IsRadioType(style & BS_TYPEMASK);
    HBRUSH back = ControlColour(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, back);
    const bool rightBox = (style & BS_LEFTTEXT) != 0;
    // For a client 20 high, top is (0 + 20 - 13) / 2 = 3 and the box covers rows 3 to 15. With the
    // box on the left of a client starting at 0, the text then begins at 13 + 4 = 17.
    const int top = (client.top + client.bottom - checkSize) / 2;
    const int left = rightBox ? client.right - checkSize : client.left;
    RECT box{left, top, left + checkSize, top + checkSize};
    const COLORREF mark = GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    HBRUSH boxBrush = GetSysColorBrush(state.pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    if (radio) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, boxBrush);
        Ellipse(dc, box.left, box.top, box.right - 1, box.bottom - 1);
        if (state.check == BST_CHECKED) {
            HBRUSH dot = CreateSolidBrush(mark);
            HPEN dotPen = CreatePen(PS_SOLID, 1, mark);
            SelectObject(dc, dot);
            SelectObject(dc, dotPen);
            Ellipse(dc, box.left + 3, box.top + 3, box.right - 4, box.bottom - 4);
            // The outer pen and brush go back in before the dot's own are deleted, because a GDI
            // object must not be deleted while selected. boxBrush is a system brush and is
            // therefore not deleted.
            SelectObject(dc, pen);
            DeleteObject(dotPen);
            SelectObject(dc, boxBrush);
            DeleteObject(dot);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    } else {
        FillRect(dc, &box, boxBrush);
        DrawFlatFrame(dc, box);
        if (state.check == BST_CHECKED) {
            DrawCheckMark(dc, box, mark);
        } else if (state.check == BST_INDETERMINATE) {
            // The indeterminate state is a grey square three pixels in from the box's edges, 7 by
            // 7 for a 13-pixel box.
            RECT inner = box;
            InflateRect(&inner, -3, -3);
            FillRect(dc, &inner, GetSysColorBrush(COLOR_GRAYTEXT));
        }
    }
    RECT text = client;
    if (rightBox)
        text.right = box.left - textGap;
    else
        text.left = box.right + textGap;
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const std::wstring caption = WindowTextOf(hwnd);
    DrawText(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
             TextFormat(style, false));
    if (state.focused) {
        RECT extent = text;
        // DT_CALCRECT measures without drawing, which shrinks the focus rectangle from the whole
        // text area to the caption itself.
        DrawText(dc, caption.c_str(), static_cast<int>(caption.size()), &extent,
                 TextFormat(style, false) | DT_CALCRECT);
        // Moves the measured rectangle to the vertical middle of the text area. The next line can
        // still use the old extent.bottom to get the height: with text from 0 to 20 and a caption
        // 12 high, top becomes 4 and bottom 4 + 12 = 16.
        extent.top = text.top + (text.bottom - text.top - (extent.bottom - extent.top)) / 2;
        extent.bottom = extent.top + (extent.bottom - text.top);
        InflateRect(&extent, 1, 1);
        // The one-pixel margin could reach past the window's edge, so it is cut back to the client
        // area.
        IntersectRect(&extent, &extent, &client);
        DrawFocus(dc, extent);
    }
}

// The inside takes the parent's background too: a box lies under the controls it frames, and
// whatever the window held before would show through between them.
void DrawGroupBox(HWND hwnd, HDC dc, const RECT& client) {
    HBRUSH back = ControlColour(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, back);
    const std::wstring caption = WindowTextOf(hwnd);
    SIZE extent{};
    GetTextExtentPoint32(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    // An empty caption measures as zero high, so a sample letter stands in; the frame's top line
    // then sits at the same height as in a box with a caption.
    if (caption.empty())
        GetTextExtentPoint32(dc, L"X", 1, &extent);
    RECT frame = client;
    // The top line runs through the middle of the caption: with text 16 high the frame starts at 8
    // while the label covers 0 to 16.
    frame.top += extent.cy / 2;
    DrawFlatFrame(dc, frame);
    if (caption.empty())
        return;
    RECT label{client.left + groupTextIndent, client.top,
               client.left + groupTextIndent + extent.cx + 4, client.top + extent.cy};
    // Wipes the piece of frame line behind the caption, so this must follow DrawFlatFrame and
    // precede the text. The label is 4 wider than the text and the text starts 2 in, leaving a
    // 2-pixel gap at both ends.
    FillRect(dc, &label, back);
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    label.left += 2;
    DrawText(dc, caption.c_str(), static_cast<int>(caption.size()), &label,
             DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

// The item lives on this stack frame, which works because SendMessage returns after the parent has
// drawn; a parent must not keep the pointer. Background and focus mark are the parent's job as
// well, since nothing is filled here.
void DrawOwnerDrawn(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client, UINT action) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = ControlId(hwnd);
    item.itemAction = action;
    item.itemState = DrawStateOf(hwnd, state);
    item.hwndItem = hwnd;
    item.hDC = dc;
    item.rcItem = client;
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void Paint(HWND hwnd, ButtonState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    // Selected before any drawing branch because the group box measures its caption with this
    // font. It is put back before EndPaint gives up the DC.
    HGDIOBJ oldFont = SelectObject(dc, state.font ? state.font : DefaultControlFont());
    const UINT type = TypeOf(hwnd);
    if (type == BS_OWNERDRAW)
        DrawOwnerDrawn(hwnd, dc, state, client, ODA_DRAWENTIRE);
    else if (type == BS_GROUPBOX)
        DrawGroupBox(hwnd, dc, client);
    else if (IsCheckType(type) || IsRadioType(type)) {
        if (GetWindowLong(hwnd, GWL_STYLE) & BS_PUSHLIKE)
            DrawPushButton(hwnd, dc, state, client);
        else
            DrawCheckOrRadio(hwnd, dc, state, client);
    } else
        DrawPushButton(hwnd, dc, state, client);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// PtInRect leaves out the right and bottom edges: in a client 60 wide, x = 59 is inside and x = 60
// is not.
bool InClient(HWND hwnd, LPARAM lParam) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const POINT at = PointOf(lParam);
    return PtInRect(&client, at) != FALSE;
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs before anything else for each message; while the window has no state, the default
    // procedure handles it, and the code below can rely on a valid pointer.
    auto* state = TrackState<ButtonState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    const UINT type = TypeOf(hwnd);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is erased, which avoids flicker. In return, each drawing routine
        // has to cover the whole client area itself.
        return 1;
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        // These buttons report the second tap as a double click and do not start a press, so the
        // pen-up that follows finds tracking false and does nothing. Other types fall through and
        // treat it as a new press, so two quick taps toggle an auto check box twice.
        if (IsRadioType(type) || type == BS_OWNERDRAW || Notifies(hwnd)) {
            NotifyCommand(hwnd, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (type == BS_GROUPBOX)
            return 0;
        state->tracking = true;
        // Capture keeps moves and the pen-up coming here after the pen leaves the button; without
        // it, a release outside would go unseen and tracking would stay set.
        SetCapture(hwnd);
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        SetPushed(hwnd, *state, true);
        return 0;
    case WM_MOUSEMOVE:
        // The button lifts when the pen slides off and sinks again when it returns, showing
        // whether a release at this point would click.
        if (state->tracking)
            SetPushed(hwnd, *state, InClient(hwnd, lParam));
        return 0;
    case WM_LBUTTONUP: {
        if (!state->tracking)
            return 0;
        // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise look like an
        // interrupted press.
        state->tracking = false;
        const bool inside = InClient(hwnd, lParam);
        SetPushed(hwnd, *state, false);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        // Last, because the parent may destroy the window in response. A release outside the
        // button abandons the press without a notification.
        if (inside)
            Click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
        // Losing capture to another window ends the press without a click. The lParam test ignores
        // the case where this button itself is the new capture owner.
        if (state->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            state->tracking = false;
            SetPushed(hwnd, *state, false);
        }
        return 0;
    case WM_KEYDOWN:
        // Key repeat sends this again while space is held; SetPushed ignores the repeats, and the
        // click waits for the key to come up.
        if (wParam == VK_SPACE && type != BS_GROUPBOX)
            SetPushed(hwnd, *state, true);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && state->pushed) {
            SetPushed(hwnd, *state, false);
            Click(hwnd);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case WM_SETFOCUS:
        state->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (Notifies(hwnd))
            NotifyCommand(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        state->focused = false;
        // Pushed without tracking means space is held, and its key-up will go to another window.
        // Dropping the press here keeps the button from staying sunk. A pen press is left alone,
        // since capture still follows it.
        if (state->pushed && !state->tracking)
            state->pushed = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (Notifies(hwnd))
            NotifyCommand(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the new text first, so the repaint that follows reads the
        // new caption.
        const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return result;
    }
    case WM_SETFONT:
        // Keeps the handle alone. Null is allowed: Paint then falls back to DefaultControlFont,
        // while WM_GETFONT goes on reporting null.
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    // The dialog manager uses these codes to find the default button, to move it between push
    // buttons and to handle arrow keys among radio buttons. Owner-drawn buttons answer as ordinary
    // push buttons.
    case WM_GETDLGCODE:
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadioType(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        return DLGC_BUTTON;
    case BM_GETCHECK:
        return (IsCheckType(type) || IsRadioType(type)) ? state->check : BST_UNCHECKED;
    case BM_SETCHECK: {
        if (!IsCheckType(type) && !IsRadioType(type))
            return 0;
        UINT check = static_cast<UINT>(wParam);
        // Indeterminate needs a three-state type; on a two-state one it becomes checked, and
        // anything above it becomes unchecked. So 2 sent to a BS_CHECKBOX stores 1, while 7 stores
        // 0.
        if (check > BST_INDETERMINATE ||
            (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE))
            check = check == BST_INDETERMINATE ? BST_CHECKED : BST_UNCHECKED;
        SetCheckState(hwnd, *state, check);
        // A checked radio button becomes the group's tab stop, as dialogs expect.
        return 0;
    }
    case BM_GETSTATE:
        // The check value fits in the bits below BST_PUSHED and BST_FOCUS, so the parts combine
        // without overlap: checked, pushed and focused gives 1 | 4 | 8 = 13.
        return static_cast<LRESULT>(state->check | (state->pushed ? BST_PUSHED : 0) |
                                    (state->focused ? BST_FOCUS : 0));
    case BM_SETSTATE:
        SetPushed(hwnd, *state, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
        // Replaces the low 16 bits, where the button styles live, and keeps the high ones, so
        // WS_VISIBLE, WS_GROUP and the like survive a change of type.
        SetWindowLong(
            hwnd, GWL_STYLE,
            static_cast<LONG>((style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu)));
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case BM_CLICK:
        // Goes straight to Click without showing a press, so auto types change and the parent is
        // told just as after a tap.
        if (type != BS_GROUPBOX && IsWindowEnabled(hwnd))
            Click(hwnd);
        return 0;
    case BM_SETIMAGE: {
        if (wParam != IMAGE_BITMAP && wParam != IMAGE_ICON)
            return 0;
        // Bitmaps and icons share one slot. The replaced handle goes back to the sender, who has
        // to free it if it is no longer wanted.
        HANDLE previous = state->image;
        state->image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(state->image);
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Constructing the one static instance registers the class during static initialisation, before
// main runs, so buttons can be created without a separate set-up call.
struct Registration {
    Registration() { RegisterControlClass(WC_BUTTON, ButtonProc); }
} const registration;

} // namespace

// CButton.

IMPLEMENT_DYNAMIC(CButton, CWnd)

BEGIN_MESSAGE_MAP(CButton, CWnd)
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

CButton::~CButton() = default;

// The style is passed on as given, so the caller chooses the button type and alignment through
// dwStyle.
BOOL CButton::Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
    return CWnd::Create(WC_BUTTON, lpszCaption, dwStyle, rect, pParentWnd, nID);
}

UINT CButton::GetState() const {
    return static_cast<UINT>(SendMessage(BM_GETSTATE));
}

// Changes the pressed look alone; the parent gets no BN_CLICKED from it.
void CButton::SetState(BOOL bHighlight) {
    SendMessage(BM_SETSTATE, static_cast<WPARAM>(bHighlight));
}

int CButton::GetCheck() const {
    return static_cast<int>(SendMessage(BM_GETCHECK));
}

// Out-of-range values are settled by BM_SETCHECK: -1 turns into a very large unsigned number there
// and ends up as unchecked.
void CButton::SetCheck(int nCheck) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck));
}

UINT CButton::GetButtonStyle() const {
    return static_cast<UINT>(GetStyle()) & 0xFFFFu;
}

// With bRedraw FALSE the new style is stored at once, but the old picture stays until something
// else causes a repaint.
void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) {
    SendMessage(BM_SETSTYLE, nStyle, bRedraw);
}

// Returns the image held before, which remains the caller's to free. The icon is drawn when the
// button has BS_ICON.
HICON CButton::SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CButton::GetIcon() const {
    return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON));
}

HBITMAP CButton::SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
}

HBITMAP CButton::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP));
}

// Does nothing by default; a derived class overrides it to paint an owner-drawn button when
// WM_DRAWITEM is reflected back from the parent.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// CBitmapButton.

IMPLEMENT_DYNAMIC(CBitmapButton, CButton)

BOOL CBitmapButton::LoadBitmaps(LPCTSTR lpszBitmapResource, LPCTSTR lpszBitmapResourceSel,
                                LPCTSTR lpszBitmapResourceFocus,
                                LPCTSTR lpszBitmapResourceDisabled) {
    // All four are emptied first, so a second load leaves no image of the earlier set behind. If
    // the main bitmap then fails to load, DrawItem draws nothing.
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!lpszBitmapResource || !m_bitmap.LoadBitmap(lpszBitmapResource))
        return FALSE;
    BOOL all = TRUE;
    // A requested pressed image that fails makes the result FALSE, though the others are still
    // tried and kept. Missing focus or disabled images do not affect the result.
    if (lpszBitmapResourceSel && !m_bitmapSel.LoadBitmap(lpszBitmapResourceSel))
        all = FALSE;
    if (lpszBitmapResourceFocus)
        m_bitmapFocus.LoadBitmap(lpszBitmapResourceFocus);
    if (lpszBitmapResourceDisabled)
        m_bitmapDisabled.LoadBitmap(lpszBitmapResourceDisabled);
    return all;
}

BOOL CBitmapButton::LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel,
                                UINT nIDBitmapResourceFocus, UINT nIDBitmapResourceDisabled) {
    // An id of 0 means no bitmap and becomes a null name, which the other overload skips, or
    // rejects when it is the main image.
    auto name = [](UINT id) { return id ? MAKEINTRESOURCE(id) : nullptr; };
    return LoadBitmaps(name(nIDBitmapResource), name(nIDBitmapResourceSel),
                       name(nIDBitmapResourceFocus), name(nIDBitmapResourceDisabled));
}

BOOL CBitmapButton::AutoLoad(UINT nID, CWnd* pParent) {
    // Subclassing has to come first, since the caption is read from the attached window. A later
    // failure returns FALSE but leaves the control subclassed.
    if (!pParent || !SubclassDlgItem(nID, pParent))
        return FALSE;
    CString caption;
    GetWindowText(caption);
    if (caption.IsEmpty())
        return FALSE;
    // The caption names the resources: "OK" loads OKU for up, OKD for down, OKF for focus and OKX
    // for disabled.
    const CString up = caption + L"U", down = caption + L"D", focus = caption + L"F",
                  disabled = caption + L"X";
    if (!LoadBitmaps(up, down, focus, disabled))
        return FALSE;
    SizeToContent();
    return TRUE;
}

void CBitmapButton::SizeToContent() {
    BITMAP bitmap{};
    if (!m_hWnd || !m_bitmap.GetSafeHandle() || !m_bitmap.GetBitmap(&bitmap))
        return;
    // Sizes the window to the main bitmap; SWP_NOMOVE makes the two zero coordinates ignored. The
    // other three images do not influence the size.
    SetWindowPos(nullptr, 0, 0, bitmap.bmWidth, bitmap.bmHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (!lpDrawItemStruct || !m_bitmap.GetSafeHandle())
        return;
    CBitmap* shown = &m_bitmap;
    const UINT itemState = lpDrawItemStruct->itemState;
    // Pressed wins over focus, and focus over disabled. A state whose bitmap is not loaded is
    // passed over: a pressed, focused button without a pressed image shows the focus image, and
    // with neither it shows the main one.
    if ((itemState & ODS_SELECTED) && m_bitmapSel.GetSafeHandle())
        shown = &m_bitmapSel;
    else if ((itemState & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle())
        shown = &m_bitmapFocus;
    else if ((itemState & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle())
        shown = &m_bitmapDisabled;
    HDC dc = static_cast<HDC>(lpDrawItemStruct->hDC);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, static_cast<HBITMAP>(*shown));
    const RECT& rect = lpDrawItemStruct->rcItem;
    // Copies from the bitmap's top left corner without scaling, so an image larger than the button
    // is cut off at the right and bottom.
    BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, 0, 0,
           SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

/*
 * Registers the command bar window class and runs it: one window procedure draws the strip,
 * handles pen strokes and answers toolbar messages from a CommandBarState kept per window. No
 * rectangles are stored; painting, hit testing and item queries all recompute them from the
 * current menu and buttons, so the three agree. The CommandBar_ functions check the handle and
 * then mostly send messages to that procedure, and CCeCommandBar wraps both those functions and
 * the raw toolbar messages. A toolbar stroke runs from pen down, which records the button and
 * takes the capture, to pen up, which posts the command to the parent. The bar owns its menu, but
 * not its image list.
 */
#include "platform/controls/CeCommandBar.h"

#include "platform/base/Error.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::controls;

// As tall as the shell's menu bar; a toolbar button fits a 16-pixel image with a frame.
constexpr int barHeight = 26;
// Added on both sides of the text, so a 30-pixel caption makes a 42-pixel button.
constexpr int menuButtonPadding = 6;
constexpr int toolButtonWidth = 24;
constexpr int separatorWidth = 6;
// Applied only when at least one menu button exists; otherwise the toolbar starts at x = 0.
constexpr int menuToToolbarGap = 4;

// Private to the bar's calls: clear of the toolbar messages.
constexpr UINT setMenuMessage = WM_USER + 0x300; // lParam the new menu, which the bar takes over
constexpr UINT getMenuMessage = WM_USER + 0x301;
constexpr UINT setTipsMessage = WM_USER + 0x302; // wParam count, lParam const LPCWSTR*
// One timer id per bar is enough, since only one button can be pressed at a time.
constexpr UINT_PTR tipTimer = 0x7C1;
constexpr int tipPadding = 3;
constexpr LPCWSTR tipClass = L"KvCommandBarTip";

// What one bar window holds between messages. Buttons are referred to by position in `buttons`,
// which only grows at the end, so a stored index stays valid when more are added.
struct CommandBarState {
    HMENU menu = nullptr; // owned
    // Borrowed: it is never destroyed here, so it must stay alive while the bar can still paint.
    HIMAGELIST images = nullptr;
    // Separators and hidden buttons take a position too, and so count in tip and rectangle
    // indexes.
    std::vector<TBBUTTON> buttons;
    // A pen stroke on a toolbar button: it acts when the pen comes up on the same button.
    int pressed = -1;
    // May be shorter than `buttons`; positions past its end have no tip.
    std::vector<std::wstring> tips; // by button position
    HWND tip = nullptr;             // shown while the pen rests on a button
};

// Ends both stages of a tip, the pending timer and the visible window, so it can be called at any
// point of a stroke, also when neither exists.
void HideTip(HWND hwnd, CommandBarState& state) {
    KillTimer(hwnd, tipTimer);
    if (state.tip)
        DestroyWindow(std::exchange(state.tip, nullptr));
}

// Paints the tip from its own window text, so the window needs no state of its own.
LRESULT CALLBACK TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
        // GetWindowText cuts longer texts to 127 characters plus the terminator.
        wchar_t text[128] = {};
        GetWindowText(hwnd, text, 128);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        DrawText(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // The stock font must be out of the DC before the DC is given back, as in the other
        // drawing code here.
        SelectObject(dc, oldFont);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // WM_PAINT fills the whole client area, so erasing first would only add flicker.
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Asks for the length first, then fetches the text. The buffer has one extra element because
// GetMenuString writes a terminator, and the final resize drops it. An item without text gives an
// empty string.
std::wstring TopLevelText(HMENU menu, int index) {
    const int length = GetMenuString(menu, static_cast<UINT>(index), nullptr, 0, MF_BYPOSITION);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    GetMenuString(menu, static_cast<UINT>(index), text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

// The menu buttons' rectangles, left to right; read from the menu each time, so renamed items
// lay out by their new texts.
std::vector<RECT> MenuButtonRects(HWND hwnd, const CommandBarState& state) {
    std::vector<RECT> rects;
    // GetMenuItemCount returns -1 on failure, which makes the loop below run zero times, just like
    // an empty menu.
    const int count = state.menu ? GetMenuItemCount(state.menu) : 0;
    HDC dc = GetDC(hwnd);
    // Measures with the font Paint draws with; a different one here would make captions overflow
    // or float in their buttons.
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int x = 0;
    for (int i = 0; i < count; ++i) {
        const std::wstring text = TopLevelText(state.menu, i);
        SIZE size{0, 0};
        GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
        const int width = static_cast<int>(size.cx) + 2 * menuButtonPadding;
        rects.push_back({x, 0, x + width, barHeight});
        // Each button starts where the last one ended: captions of 30 and 20 pixels give 0 to 42
        // and 42 to 74. PtInRect leaves out the right edge, so x = 42 belongs to the second button
        // alone.
        x += width;
    }
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    return rects;
}

// Lays the toolbar out after the menu, one rectangle per entry of `buttons`, so the result can be
// indexed by button position. With menus ending at 42, a button, a separator and a button take 46
// to 70, 70 to 76 and 76 to 100. Renaming a menu item therefore moves the toolbar buttons as well.
std::vector<RECT> ToolButtonRects(HWND hwnd, const CommandBarState& state) {
    const auto menus = MenuButtonRects(hwnd, state);
    int x = menus.empty() ? 0 : menus.back().right + menuToToolbarGap;
    std::vector<RECT> rects;
    for (const auto& button : state.buttons) {
        // A hidden button keeps its slot with zero width: later indexes do not shift, PtInRect
        // never matches it and Paint skips it.
        const bool hidden = (button.fsState & TBSTATE_HIDDEN) != 0;
        const int width =
            hidden ? 0 : ((button.fsStyle & TBSTYLE_SEP) ? separatorWidth : toolButtonWidth);
        rects.push_back({x, 1, x + width, barHeight - 1});
        x += width;
    }
    return rects;
}

// Finds a button's position by command id; the first match wins and -1 means none. Separators are
// passed over, so one whose idCommand equals a real button's id cannot be picked in its place.
int ButtonIndex(const CommandBarState& state, int id) {
    for (std::size_t i = 0; i < state.buttons.size(); ++i)
        if (!(state.buttons[i].fsStyle & TBSTYLE_SEP) && state.buttons[i].idCommand == id)
            return static_cast<int>(i);
    return -1;
}

// Returns the index of the rectangle under the point, or -1 for the empty part of the bar.
int HitButton(const std::vector<RECT>& rects, POINT at) {
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], at))
            return static_cast<int>(i);
    return -1;
}

// Draws back to front: face colour and bottom line, menu captions, then toolbar buttons with their
// images. It only reads the state, so changes become visible when the handlers invalidate the
// window.
void Paint(HWND hwnd, const CommandBarState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT line{0, client.bottom - 1, client.right, client.bottom};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const auto menus = MenuButtonRects(hwnd, state);
    for (std::size_t i = 0; i < menus.size(); ++i) {
        const std::wstring text = TopLevelText(state.menu, static_cast<int>(i));
        RECT rect = menus[i];
        // DT_NOPREFIX shows an ampersand as an ordinary character, which matches
        // GetTextExtentPoint32 counting it in the button's width.
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    const auto tools = ToolButtonRects(hwnd, state);
    int imageWidth = 0, imageHeight = 0;
    if (state.images)
        ImageList_GetIconSize(state.images, &imageWidth, &imageHeight);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto& button = state.buttons[i];
        const RECT& rect = tools[i];
        if (rect.right == rect.left)
            continue;
        if (button.fsStyle & TBSTYLE_SEP) {
            // A one-pixel line in the middle of the gap: a separator from 70 to 76 is marked at x
            // = 73.
            const int x = (rect.left + rect.right) / 2;
            RECT mark{x, rect.top + 3, x + 1, rect.bottom - 3};
            FillRect(dc, &mark, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        // A checked or pressed button is sunk: a dark frame round a light face.
        if (button.fsState & (TBSTATE_CHECKED | TBSTATE_PRESSED) ||
            static_cast<int>(i) == state.pressed) {
            FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNSHADOW));
            RECT face{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
            FillRect(dc, &face, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
        }
        // An index outside the list leaves the button blank instead of reaching ImageList_Draw.
        if (state.images && button.iBitmap >= 0 &&
            button.iBitmap < ImageList_GetImageCount(state.images)) {
            // Centres the image: for a button from 46 to 70 and a 16-pixel image, x = (46 + 70 -
            // 16) / 2 = 50, leaving 4 pixels on either side.
            const int x = (rect.left + rect.right - imageWidth) / 2;
            const int y = (rect.top + rect.bottom - imageHeight) / 2;
            ImageList_Draw(state.images, button.iBitmap, dc, x, y, ILD_TRANSPARENT);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Acts on pen down, unlike toolbar buttons. An item with a submenu opens it under the button; one
// without posts its command with a zero lParam, which lets the parent tell it from a toolbar
// command.
void OpenMenuButton(HWND hwnd, const CommandBarState& state, int index, const RECT& rect) {
    const HWND owner = GetParent(hwnd);
    HMENU popup = GetSubMenu(state.menu, index);
    if (!popup) {
        // A plain top-level item is a command of its own.
        const UINT id = GetMenuItemID(state.menu, index);
        // GetMenuItemID gives -1 when there is no command to send, and an id of 0 is not posted
        // either.
        if (owner && id != static_cast<UINT>(-1) && id != 0)
            PostMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return;
    }
    // For an item with a submenu, GetMenuState also packs the submenu's item count into the high
    // byte, so the flags have to be masked out and not compared whole.
    if (GetMenuState(state.menu, static_cast<UINT>(index), MF_BYPOSITION) &
        (MF_GRAYED | MF_DISABLED))
        return;
    POINT below{rect.left, rect.bottom};
    ClientToScreen(hwnd, &below);
    // Runs its own message loop until the menu closes. The chosen command goes to `owner`, the
    // bar's parent, and not to the bar.
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN, below.x, below.y, 0, owner, nullptr);
}

// Below the pressed button, kept on the screen.
void ShowTip(HWND hwnd, CommandBarState& state) {
    // SetTimer repeats until killed; stopping it here makes the delay fire once per stroke.
    KillTimer(hwnd, tipTimer);
    // The stroke may have ended, or the button may have no text; `tips` can be shorter than
    // `buttons`, so the index is checked against it first.
    if (state.pressed < 0 || static_cast<std::size_t>(state.pressed) >= state.tips.size() ||
        state.tips[static_cast<std::size_t>(state.pressed)].empty())
        return;
    const std::wstring& text = state.tips[static_cast<std::size_t>(state.pressed)];
    // The class is registered on the first tip and shared by all bars. The result is kept, so a
    // failed registration is not tried again.
    static const bool registered = [] {
        WNDCLASS tipWindows{};
        tipWindows.lpfnWndProc = TipProc;
        tipWindows.lpszClassName = tipClass;
        return RegisterClass(&tipWindows) != 0;
    }();
    if (!registered)
        return;
    HDC dc = GetDC(hwnd);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{0, 0};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    const RECT button = ToolButtonRects(hwnd, state)[static_cast<std::size_t>(state.pressed)];
    POINT at{button.left, button.bottom + 2};
    ClientToScreen(hwnd, &at);
    const int width = static_cast<int>(size.cx) + 2 * tipPadding + 2;
    const int height = static_cast<int>(size.cy) + 2 * tipPadding;
    const SIZE screen = platform::ui::ScreenSize();
    // Shifts the tip left to fit: on a 240-pixel screen, a 100-pixel tip wanted at 200 goes to
    // 140. A tip wider than the screen starts at 0, so the beginning of its text stays readable.
    at.x = std::max(0, std::min(static_cast<int>(at.x), static_cast<int>(screen.cx) - width));
    if (state.tip)
        DestroyWindow(state.tip);
    state.tip = CreateWindowEx(0, tipClass, text.c_str(), WS_POPUP | WS_BORDER, at.x, at.y, width,
                               height, hwnd, nullptr, nullptr, nullptr);
    // Shown without activation, so the keyboard focus stays where it was during the stroke.
    if (state.tip)
        ShowWindow(state.tip, SW_SHOWNOACTIVATE);
}

// Finishes a toolbar stroke. The tip and the pressed mark are cleared first, so every way out
// leaves the bar idle. A pen lifted after a menu tap or a press on empty space finds -1 and does
// nothing.
void PenUp(HWND hwnd, CommandBarState& state, POINT at) {
    HideTip(hwnd, state);
    const int pressed = std::exchange(state.pressed, -1);
    if (pressed < 0)
        return;
    // Comes before the slid-off test because the sunk look must go in that case too.
    InvalidateRect(hwnd, nullptr, FALSE);
    if (HitButton(ToolButtonRects(hwnd, state), at) != pressed)
        return; // slid off: nothing happens
    TBBUTTON& button = state.buttons[static_cast<std::size_t>(pressed)];
    if (button.fsStyle & TBSTYLE_CHECK) {
        if ((button.fsStyle & TBSTYLE_GROUP) == TBSTYLE_GROUP) {
            // One checked button in a group of adjacent check-group buttons.
            for (auto& other : state.buttons)
                if ((other.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP)
                    other.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
            // Set, not toggled: tapping a group button that is already checked leaves it checked.
            button.fsState |= TBSTATE_CHECKED;
        } else {
            button.fsState ^= TBSTATE_CHECKED;
        }
    }
    // Posted after the check state has changed, so a parent asking TB_ISBUTTONCHECKED from its
    // handler sees the new value. Posting also lets this stroke finish before the handler runs.
    if (HWND owner = GetParent(hwnd))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(button.idCommand, 0),
                    reinterpret_cast<LPARAM>(hwnd));
}

// The window procedure of the bar. Messages that find no state get default handling, so the cases
// below can rely on `state`.
LRESULT CommandBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<CommandBarState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    // Paint covers the whole client area, so the background is reported as already erased.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    // In a class that receives double clicks, the second press of a quick pair arrives as this
    // message; treating it as a press keeps fast repeated taps from being lost.
    case WM_LBUTTONDBLCLK: {
        const POINT at = PointOf(lParam);
        const auto menus = MenuButtonRects(hwnd, *state);
        if (const int menu = HitButton(menus, at); menu >= 0) {
            OpenMenuButton(hwnd, *state, menu, menus[static_cast<std::size_t>(menu)]);
            return 0;
        }
        const int tool = HitButton(ToolButtonRects(hwnd, *state), at);
        if (tool >= 0) {
            const TBBUTTON& button = state->buttons[static_cast<std::size_t>(tool)];
            // Separators and buttons without TBSTATE_ENABLED swallow the tap: no stroke starts and
            // nothing is posted.
            if (!(button.fsStyle & TBSTYLE_SEP) && (button.fsState & TBSTATE_ENABLED)) {
                state->pressed = tool;
                // With the capture, the pen's lifting reaches the bar even outside it, so PenUp
                // can end the stroke.
                SetCapture(hwnd);
                InvalidateRect(hwnd, nullptr, FALSE);
                if (static_cast<std::size_t>(tool) < state->tips.size())
                    SetTimer(hwnd, tipTimer, kCommandBarTipDelayMs, nullptr);
            }
        }
        return 0;
    }
    case WM_TIMER:
        // ShowTip finds the button through `pressed`, so the timer needs to carry nothing.
        if (wParam == tipTimer) {
            ShowTip(hwnd, *state);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        // Off the button the tip goes; the stroke still ends at the pen's lifting.
        if (state->pressed >= 0 &&
            HitButton(ToolButtonRects(hwnd, *state), PointOf(lParam)) != state->pressed)
            HideTip(hwnd, *state);
        return 0;
    case WM_CAPTURECHANGED:
        // `pressed` is left alone here: ReleaseCapture in WM_LBUTTONUP sends this message before
        // PenUp runs, and clearing it would lose every tap.
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            HideTip(hwnd, *state);
        break;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        PenUp(hwnd, *state, PointOf(lParam));
        return 0;
    case WM_DESTROY:
        HideTip(hwnd, *state);
        // The menu belongs to no window in the system's eyes, so it is not freed along with the
        // bar and has to be destroyed here.
        if (state->menu)
            DestroyMenu(std::exchange(state->menu, nullptr));
        break;
    case setMenuMessage:
        if (state->menu)
            DestroyMenu(state->menu);
        // The old menu has just been destroyed, so handles and popups obtained from it earlier are
        // dead from here on.
        state->menu = reinterpret_cast<HMENU>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case getMenuMessage:
        // Ownership stays with the bar; callers may edit the items but must not destroy the
        // handle.
        return reinterpret_cast<LRESULT>(state->menu);
    case setTipsMessage: {
        const auto* texts = reinterpret_cast<const LPCWSTR*>(lParam);
        // Refused before the old tips are cleared, so a bad call changes nothing. A count of 0 is
        // valid and removes all tips.
        if (!texts && wParam != 0)
            return FALSE;
        state->tips.clear();
        // A null entry becomes an empty text: that button gets no tip, and the texts after it keep
        // their positions.
        for (WPARAM i = 0; i < wParam; ++i)
            state->tips.emplace_back(texts[i] ? texts[i] : L"");
        return TRUE;
    }
    case TB_ADDBUTTONS: {
        const auto* given = reinterpret_cast<LPCTBBUTTON>(lParam);
        const int count = static_cast<int>(wParam);
        if (!given || count <= 0)
            return FALSE;
        // Copies the structures, so the caller's array may go away afterwards. Appending leaves
        // existing positions, and the tips tied to them, unchanged.
        state->buttons.insert(state->buttons.end(), given, given + count);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(state->buttons.size());
    case TB_CHECKBUTTON:
    case TB_ENABLEBUTTON: {
        const int index = ButtonIndex(*state, static_cast<int>(wParam));
        if (index < 0)
            return FALSE;
        const BYTE bit = message == TB_CHECKBUTTON ? TBSTATE_CHECKED : TBSTATE_ENABLED;
        BYTE& flags = state->buttons[static_cast<std::size_t>(index)].fsState;
        // Only the low word of lParam decides between setting and clearing; the other state bits
        // are kept.
        flags = LOWORD(lParam) ? static_cast<BYTE>(flags | bit) : static_cast<BYTE>(flags & ~bit);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONENABLED: {
        const int index = ButtonIndex(*state, static_cast<int>(wParam));
        // An unknown id answers -1, which is neither TRUE nor FALSE; callers must compare with
        // TRUE and not test for non-zero.
        if (index < 0)
            return -1;
        const BYTE bit = message == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED : TBSTATE_ENABLED;
        return (state->buttons[static_cast<std::size_t>(index)].fsState & bit) ? TRUE : FALSE;
    }
    case TB_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const auto rects = ToolButtonRects(hwnd, *state);
        // A negative index becomes a huge WPARAM and fails this test as well. A hidden button
        // succeeds with a zero-width rectangle.
        if (!rect || wParam >= rects.size())
            return FALSE;
        *rect = rects[wParam];
        return TRUE;
    }
    case TB_SETIMAGELIST: {
        HIMAGELIST previous = state->images;
        state->images = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        // Hands the earlier list back, since the caller is the one who must release it.
        return reinterpret_cast<LRESULT>(previous);
    }
    case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(state->images);
    default: {
        LRESULT result = 0;
        // Reached only by messages the cases above do not handle; those ForeignControlMessage does
        // not claim go on to DefWindowProc.
        if (ForeignControlMessage(message, &result))
            return result;
        break;
    }
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool IsCommandBar(HWND hwnd) {
    return IsControlOfClass(hwnd, COMMANDBAR_CLASS);
}

struct Registration {
    // Runs during static initialisation, so the class is registered before ordinary code creates a
    // bar.
    Registration() { RegisterControlClass(COMMANDBAR_CLASS, CommandBarProc); }
} const registration;

} // namespace

// Creates a visible bar across the parent's client width as it is at this moment, 26 pixels high.
// For a child window the menu argument of CreateWindowEx carries the control id.
HWND CommandBar_Create(HINSTANCE hInst, HWND hwndParent, int idCmdBar) {
    if (!IsWindow(hwndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    RECT client{};
    GetClientRect(hwndParent, &client);
    return CreateWindowEx(0, COMMANDBAR_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                          barHeight, hwndParent,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(idCmdBar)), hInst, nullptr);
}

BOOL CommandBar_InsertMenubar(HWND hwndCB, HINSTANCE hInst, WORD idMenu, WORD) {
    if (!IsCommandBar(hwndCB)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HMENU menu = LoadMenu(hInst, MAKEINTRESOURCE(idMenu));
    // Falls back to the default module when the given one lacks the resource. With a null hInst
    // the first attempt already looked there, so it is not repeated.
    if (!menu && hInst)
        menu = LoadMenu(nullptr, MAKEINTRESOURCE(idMenu));
    if (!menu) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    // From here the bar owns the loaded menu. Loading comes first, so a missing resource leaves
    // the current menu in place.
    return static_cast<BOOL>(
        SendMessage(hwndCB, setMenuMessage, 0, reinterpret_cast<LPARAM>(menu)));
}

HMENU CommandBar_GetMenu(HWND hwndCB, WORD) {
    if (!IsCommandBar(hwndCB))
        return nullptr;
    return reinterpret_cast<HMENU>(SendMessage(hwndCB, getMenuMessage, 0, 0));
}

BOOL CommandBar_DrawMenuBar(HWND hwndCB, WORD) {
    if (!IsCommandBar(hwndCB))
        return FALSE;
    // Repainting is all that is needed, because the captions and widths are read from the menu on
    // each paint.
    return InvalidateRect(hwndCB, nullptr, FALSE);
}

BOOL CommandBar_AddAdornments(HWND hwndCB, DWORD, DWORD) {
    return IsCommandBar(hwndCB) ? TRUE : FALSE;
}

// The full window height, or 0 when the handle is not a command bar, so layout code can subtract
// it without a check.
int CommandBar_Height(HWND hwndCB) {
    RECT rect{};
    if (!IsCommandBar(hwndCB) || !GetWindowRect(hwndCB, &rect))
        return 0;
    return rect.bottom - rect.top;
}

BOOL CommandBar_AddToolTips(HWND hwndCB, UINT count, const LPCWSTR* texts) {
    if (!IsCommandBar(hwndCB))
        return FALSE;
    return static_cast<BOOL>(
        SendMessage(hwndCB, setTipsMessage, count, reinterpret_cast<LPARAM>(texts)));
}

// Reads the state directly instead of sending a message; null means either no tip or no bar.
HWND platform::controls::CommandBarTipWindow(HWND bar) {
    auto* state = IsCommandBar(bar) ? StateOf<CommandBarState>(bar) : nullptr;
    return state ? state->tip : nullptr;
}

// Uses the same layout as painting and hit testing, so a point inside the result hits that menu
// button. On failure *rect is left untouched.
bool platform::controls::CommandBarMenuButtonRect(HWND bar, int index, RECT* rect) {
    if (!IsCommandBar(bar) || !rect || index < 0)
        return false;
    auto* state = StateOf<CommandBarState>(bar);
    if (!state)
        return false;
    const auto rects = MenuButtonRects(bar, *state);
    if (static_cast<std::size_t>(index) >= rects.size())
        return false;
    *rect = rects[static_cast<std::size_t>(index)];
    return true;
}

// CCeCommandBar.

IMPLEMENT_DYNAMIC(CCeCommandBar, CWnd)

CCeCommandBar::~CCeCommandBar() {
    // The window must not outlive its object; destroying it also frees the menu through
    // WM_DESTROY.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CCeCommandBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    HWND parent = platform::ui::HwndOf(pParentWnd);
    if (!IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client{};
    ::GetClientRect(parent, &client);
    // Only the window bits count; the bar is always at the top.
    const DWORD style = WS_CHILD | (dwStyle & WS_VISIBLE);
    if (!CWnd::Create(COMMANDBAR_CLASS, L"", style, CRect(0, 0, client.right, barHeight),
                      pParentWnd, nID))
        return FALSE;
    // Must follow the creation, since the layout can only make room for a bar that exists. Other
    // kinds of parent get no layout call.
    if (auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd))
        frame->RecalcLayout();
    return TRUE;
}

CMenu* CCeCommandBar::InsertMenuBar(UINT nMenuID, int nButton) {
    // The null instance makes LoadMenu search the default module. Only the low 16 bits of nMenuID
    // are used.
    if (!CommandBar_InsertMenubar(m_hWnd, nullptr, static_cast<WORD>(nMenuID),
                                  static_cast<WORD>(nButton)))
        return nullptr;
    return GetMenu();
}

CMenu* CCeCommandBar::GetMenu() const {
    return CMenu::FromHandle(CommandBar_GetMenu(m_hWnd, 0));
}

BOOL CCeCommandBar::DrawMenuBar() {
    return CommandBar_DrawMenuBar(m_hWnd, 0);
}

BOOL CCeCommandBar::AddAdornments(DWORD dwFlags) {
    return CommandBar_AddAdornments(m_hWnd, dwFlags, 0);
}

// Keeps two references in step: the object pointer for GetImageList and the raw handle the bar
// draws with. Sending TB_SETIMAGELIST directly would change only the second. The list must outlive
// its use by the bar.
CImageList* CCeCommandBar::SetImageList(CImageList* pImageList) {
    CImageList* previous = std::exchange(m_pImageList, pImageList);
    SendMessage(TB_SETIMAGELIST, 0,
                reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr));
    return previous;
}

CImageList* CCeCommandBar::GetImageList() const {
    return m_pImageList;
}

BOOL CCeCommandBar::AddButtons(int nNumButtons, LPTBBUTTON lpButtons) {
    // A negative count is raised to 0, which the bar refuses with FALSE; cast directly it would
    // turn into a huge WPARAM.
    return static_cast<BOOL>(SendMessage(TB_ADDBUTTONS,
                                         static_cast<WPARAM>(std::max(nNumButtons, 0)),
                                         reinterpret_cast<LPARAM>(lpButtons)));
}

int CCeCommandBar::GetButtonCount() const {
    return static_cast<int>(SendMessage(TB_BUTTONCOUNT, 0, 0));
}

BOOL CCeCommandBar::CheckButton(int nID, BOOL bCheck) {
    return static_cast<BOOL>(
        SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(nID), MAKELPARAM(bCheck ? 1 : 0, 0)));
}

BOOL CCeCommandBar::IsButtonChecked(int nID) const {
    // Comparing with TRUE turns the bar's -1 for an unknown id into FALSE.
    return SendMessage(TB_ISBUTTONCHECKED, static_cast<WPARAM>(nID), 0) == TRUE;
}

BOOL CCeCommandBar::EnableButton(int nID, BOOL bEnable) {
    return static_cast<BOOL>(
        SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(nID), MAKELPARAM(bEnable ? 1 : 0, 0)));
}

BOOL CCeCommandBar::IsButtonEnabled(int nID) const {
    // As with IsButtonChecked, an unknown id reads as not enabled.
    return SendMessage(TB_ISBUTTONENABLED, static_cast<WPARAM>(nID), 0) == TRUE;
}

BOOL CCeCommandBar::AddToolTips(UINT count, const LPCWSTR* texts) {
    return CommandBar_AddToolTips(m_hWnd, count, texts);
}

BOOL CCeCommandBar::GetItemRect(int nIndex, LPRECT lpRect) const {
    return static_cast<BOOL>(
        SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)));
}

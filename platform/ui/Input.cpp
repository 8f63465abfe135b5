#include "platform/base/Error.h"
#include "platform/ui/UiInternal.h"

#include <thread>

using namespace platform::ui::detail;
using platform::detail::FindLocalWindow;
using platform::detail::FindWindowLocked;
using platform::detail::WindowsLock;

#ifndef ERROR_HOTKEY_ALREADY_REGISTERED
#define ERROR_HOTKEY_ALREADY_REGISTERED 1409L
#endif
#ifndef ERROR_HOTKEY_NOT_REGISTERED
#define ERROR_HOTKEY_NOT_REGISTERED 1419L
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A reserved bit of the key data: shift was down when the key was pressed.
constexpr LPARAM shiftDownBit = 1L << 25;

bool KeyDown(const UiState& state, int key) {
    return (state.keys[key & 0xFF] & 0x80) != 0;
}

// US layout, which is what the handheld's hardware keyboards and the desktop's keys give.
wchar_t KeyCharacter(WPARAM key, LPARAM keyData) {
    // The shift state when the key went down, not when the message is translated.
    const bool shift = (keyData & shiftDownBit) != 0;
    if (key >= 'A' && key <= 'Z')
        return static_cast<wchar_t>(shift ? key : key - 'A' + 'a');
    if (key >= '0' && key <= '9') {
        static const wchar_t shifted[] = L")!@#$%^&*(";
        return shift ? shifted[key - '0'] : static_cast<wchar_t>(key);
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9)
        return static_cast<wchar_t>('0' + (key - VK_NUMPAD0));
    struct Mapping {
        WPARAM key;
        wchar_t plain;
        wchar_t shifted;
    };
    static const Mapping mappings[] = {
        {VK_BACK, 8, 8},         {VK_TAB, 9, 9},
        {VK_RETURN, 13, 13},     {VK_ESCAPE, 27, 27},
        {VK_SPACE, ' ', ' '},    {VK_SEMICOLON, ';', ':'},
        {VK_EQUAL, '=', '+'},    {VK_COMMA, ',', '<'},
        {VK_HYPHEN, '-', '_'},   {VK_PERIOD, '.', '>'},
        {VK_SLASH, '/', '?'},    {VK_BACKQUOTE, '`', '~'},
        {VK_LBRACKET, '[', '{'}, {VK_BACKSLASH, '\\', '|'},
        {VK_RBRACKET, ']', '}'}, {VK_APOSTROPHE, '\'', '"'},
        {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},
        {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},
    };
    for (const auto& mapping : mappings)
        if (mapping.key == key)
            return shift ? mapping.shifted : mapping.plain;
    return 0;
}

bool SameThread(HWND a, HWND b) {
    return GetWindowThreadProcessId(a, nullptr) == GetWindowThreadProcessId(b, nullptr);
}

POINT ToClient(HWND hwnd, POINT screen);
bool Enabled(HWND hwnd);

// Input is routed when its thread reads it, as on the handheld: a window of that thread
// holding the stylus by then takes it, and a window disabled by then (a modal box is up) gets
// none. A tap that came while a pressed button still held the stylus, or while a box was
// closing, reaches what it was aimed at once the button has let go or the box has gone.
void RouteInputOnRead(MSG* msg) {
    if (!msg->hwnd)
        return;
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        // Keys go to the focus the thread has when it reads them: a tap read just before them
        // may have moved it. A menu being tracked keeps the keys aimed at it.
        if (platform::ui::detail::TrackedMenuWindow())
            return;
        if (HWND focus = GetFocus(); focus && focus != msg->hwnd)
            msg->hwnd = focus;
        return;
    }
    HWND capture = GetCapture();
    if (capture && capture != msg->hwnd && SameThread(capture, msg->hwnd) &&
        IsWindowVisible(capture) && Enabled(capture)) {
        msg->hwnd = capture;
        const POINT client = ToClient(capture, msg->pt);
        msg->lParam = MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
        return;
    }
    if (capture != msg->hwnd && !Enabled(msg->hwnd))
        msg->message = WM_NULL;
}

struct KeyHookInstaller {
    KeyHookInstaller() {
        auto hooks = platform::detail::LayerHooks();
        hooks.keyCharacter = KeyCharacter;
        hooks.routeInput = RouteInputOnRead;
        platform::detail::SetWindowLayerHooks(hooks);
    }
};

UINT CurrentModifiers(const UiState& state) {
    UINT modifiers = 0;
    if (KeyDown(state, VK_SHIFT))
        modifiers |= MOD_SHIFT;
    if (KeyDown(state, VK_CONTROL))
        modifiers |= MOD_CONTROL;
    if (KeyDown(state, VK_MENU))
        modifiers |= MOD_ALT;
    if (KeyDown(state, VK_LWIN))
        modifiers |= MOD_WIN;
    return modifiers;
}

// The window keys go to: the focus of the foreground window's thread, else that window.
HWND KeyTarget() {
    // A menu being tracked takes the keys, on whatever thread it runs.
    if (HWND menu = platform::ui::detail::TrackedMenuWindow())
        return menu;
    HWND foreground = GetForegroundWindow();
    if (!foreground)
        return nullptr;
    auto window = FindLocalWindow(foreground);
    if (!window)
        return nullptr;
    HWND focus = nullptr;
    {
        std::scoped_lock guard(window->queue->lock);
        focus = window->queue->focus;
    }
    return focus && FindLocalWindow(focus) ? focus : foreground;
}

POINT ToClient(HWND hwnd, POINT screen) {
    POINT client = screen;
    ScreenToClient(hwnd, &client);
    return client;
}

bool WantsDoubleClicks(HWND hwnd) {
    auto window = FindLocalWindow(hwnd);
    return window && (window->windowClass->info.style & CS_DBLCLKS);
}

HWND TopLevelOf(HWND hwnd) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hwnd);
    while (window && window->parent)
        window = FindWindowLocked(window->parent);
    return window ? platform::detail::ToHwnd(window->value) : nullptr;
}

// A disabled window's taps go nowhere, as on the handheld (its parent does not get them); nor
// do those of a child of a disabled window, such as a tool bar of a frame behind a modal box.
bool Enabled(HWND hwnd) {
    for (HWND window = hwnd; window; window = GetParent(window)) {
        if (!IsWindowEnabled(window))
            return false;
        if (!(GetWindowLong(window, GWL_STYLE) & WS_CHILD))
            break; // GetParent of a top-level window is its owner, which may stay disabled
    }
    return true;
}

void PostMouse(HWND target, UINT message, POINT screen, WPARAM keys) {
    const POINT client = ToClient(target, screen);
    platform::detail::PostInput(target, message, keys,
                                MAKELONG(static_cast<WORD>(client.x), static_cast<WORD>(client.y)),
                                screen, message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON);
}

} // namespace

namespace platform::ui::detail {

void DeliverPen(UINT message, POINT at) {
    auto& state = State();
    // A tap on the top bar while a menu is up closes the menu, as a tap anywhere outside it.
    if (message == WM_LBUTTONDOWN && !TrackedMenuWindow() && TapShellArea(at, true)) {
        std::scoped_lock guard(state.lock);
        state.penTarget = nullptr;
        state.penDown = true;
        return;
    }
    HWND capture = nullptr;
    HWND penTarget = nullptr;
    bool penDown = false;
    {
        std::scoped_lock guard(state.lock);
        capture = state.capture;
        penTarget = state.penTarget;
        penDown = state.penDown;
    }
    // Checked outside the state's lock: the window table's lock comes first, and a thread
    // painting holds it while it takes the state's.
    if (capture && !FindLocalWindow(capture))
        capture = nullptr;
    // A capture left by a window that has since been hidden or disabled (a page changed, a
    // modal box came up before the control saw its pen-up) would eat the next tap: it ends.
    if (capture && (!IsWindowVisible(capture) || !Enabled(capture))) {
        ReleaseCapture();
        capture = nullptr;
    }
    if (message != WM_LBUTTONDOWN && penDown && !penTarget) {
        // The pen went down on a shell area: it keeps the stroke.
        if (message == WM_LBUTTONUP) {
            TapShellArea(at, false);
            std::scoped_lock guard(state.lock);
            state.penDown = false;
        }
        return;
    }
    HWND under = WindowFromPoint(at);
    if (message != WM_LBUTTONDOWN && penDown && penTarget)
        under = penTarget;
    HWND target = capture ? capture : under;
    // A stylus held by a window of the thread the pen goes to is looked at again when that
    // thread reads the message (RouteInputOnRead): until then it goes where the pen is, so a
    // button that lets go of the stylus before then does not take the next tap.
    HWND posted = target;
    if (capture && under && under != capture && FindLocalWindow(under) &&
        SameThread(capture, under))
        posted = under;
    if (message == WM_LBUTTONDOWN) {
        // A window disabled now may be enabled when the tap is read: whether it takes the tap
        // is decided then. Disabled, it does not come to the front.
        if (target && !Enabled(target))
            target = nullptr;
        if (target) {
            const HWND top = TopLevelOf(target);
            if (top && GetForegroundWindow() != top &&
                !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
                SetForegroundWindow(top);
        }
        UINT kind = WM_LBUTTONDOWN;
        {
            std::scoped_lock guard(state.lock);
            const auto now = Clock::now();
            if (target && target == state.lastTapWindow &&
                now - state.lastTapTime < doubleTapTime &&
                std::abs(at.x - state.lastTapAt.x) <= doubleTapSlop &&
                std::abs(at.y - state.lastTapAt.y) <= doubleTapSlop) {
                kind = WM_LBUTTONDBLCLK;
                state.lastTapWindow = nullptr; // a third tap starts again
            } else {
                state.lastTapWindow = target;
                state.lastTapTime = now;
                state.lastTapAt = at;
            }
            state.penDown = true;
            state.penAt = at;
            state.penDownTime = now;
            state.penTarget = posted;
            state.keys[VK_LBUTTON] = 0x80;
        }
        if (kind == WM_LBUTTONDBLCLK && !WantsDoubleClicks(posted))
            kind = WM_LBUTTONDOWN;
        if (posted)
            PostMouse(posted, kind, at, MK_LBUTTON);
        return;
    }
    if (message == WM_LBUTTONUP) {
        {
            std::scoped_lock guard(state.lock);
            state.penDown = false;
            state.keys[VK_LBUTTON] = 0;
            state.penTarget = nullptr;
        }
        if (posted && FindLocalWindow(posted))
            PostMouse(posted, WM_LBUTTONUP, at, 0);
        return;
    }
    // Moves: with the pen down they go to where it went down (or the capture).
    {
        std::scoped_lock guard(state.lock);
        state.penAt = at;
        if (std::abs(at.x - state.lastTapAt.x) > holdSlop ||
            std::abs(at.y - state.lastTapAt.y) > holdSlop)
            state.holdForced = false;
    }
    if (posted && FindLocalWindow(posted))
        PostMouse(posted, WM_MOUSEMOVE, at, penDown ? MK_LBUTTON : 0);
}

HWND TrackedMenuWindow() {
    HWND capture = GetCapture();
    wchar_t className[32] = {};
    if (!capture || !GetClassName(capture, className, 32) ||
        std::wstring_view(className) != L"KvPopupMenu")
        return nullptr;
    return capture;
}

void UseUpKeyRelease(UINT key) {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    if (KeyDown(state, static_cast<int>(key)))
        state.keyUpUsed = key;
}

void DeliverKey(UINT key, bool down) {
    auto& state = State();
    UINT modifiers = 0;
    bool wasDown = false;
    HotKey hotKey;
    {
        std::scoped_lock guard(state.lock);
        wasDown = KeyDown(state, static_cast<int>(key));
        state.keys[key & 0xFF] = down ? 0x80 : 0;
        if (!down && state.keyUpUsed == key) {
            state.keyUpUsed = 0;
            return;
        }
        if (down)
            state.keyUpUsed = 0;
        modifiers = CurrentModifiers(state);
        // The application buttons and the talk and end keys come with the Windows key, as the
        // handheld's keyboard sends them.
        if ((key >= VK_APP1 && key <= VK_APP6) || key == VK_TTALK || key == VK_TEND)
            modifiers |= MOD_WIN;
        if (down) {
            for (const auto& candidate : state.hotKeys) {
                if (candidate.key == key && (candidate.modifiers & ~MOD_KEYUP) == modifiers) {
                    hotKey = candidate;
                    break;
                }
            }
        }
    }
    if (hotKey.hwnd) {
        platform::detail::PostInput(hotKey.hwnd, WM_HOTKEY, static_cast<WPARAM>(hotKey.id),
                                    MAKELONG(modifiers, key), POINT{0, 0}, QS_HOTKEY);
        return;
    }
    HWND target = KeyTarget();
    if (!target)
        return;
    // Bit 30: the key was down before; bit 31: it is being released.
    LPARAM keyData = 1;
    if (wasDown)
        keyData |= 1L << 30;
    if (!down)
        keyData |= static_cast<LPARAM>(1u << 31);
    if (modifiers & MOD_SHIFT)
        keyData |= shiftDownBit;
    platform::detail::PostInput(target, down ? WM_KEYDOWN : WM_KEYUP, key, keyData, POINT{0, 0},
                                QS_KEY);
}

} // namespace platform::ui::detail

namespace {
const KeyHookInstaller installKeyHook;
} // namespace

HWND SetCapture(HWND hWnd) {
    if (hWnd && !FindLocalWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous = nullptr;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        previous = state.capture;
        state.capture = hWnd;
    }
    if (previous && previous != hWnd && FindLocalWindow(previous))
        SendNotifyMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return previous;
}

BOOL ReleaseCapture() {
    SetCapture(nullptr);
    return TRUE;
}

HWND GetCapture() {
    auto& state = State();
    HWND capture = nullptr;
    {
        std::scoped_lock guard(state.lock);
        capture = state.capture;
    }
    return capture && FindLocalWindow(capture) ? capture : nullptr;
}

SHORT GetKeyState(int nVirtKey) {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    return KeyDown(state, nVirtKey) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vKey) {
    return GetKeyState(vKey);
}

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    if (!FindLocalWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& state = State();
    std::scoped_lock guard(state.lock);
    for (auto& hotKey : state.hotKeys) {
        if (hotKey.key == vk && hotKey.modifiers == fsModifiers && hotKey.hwnd != hWnd) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
        if (hotKey.hwnd == hWnd && hotKey.id == id) {
            hotKey.modifiers = fsModifiers; // re-registering an id replaces its key
            hotKey.key = vk;
            if (SharedScreenOn())
                SharedScreenChanged();
            return TRUE;
        }
    }
    state.hotKeys.push_back({hWnd, id, fsModifiers, vk});
    // Hot keys reach their program whichever program is in front: the one screen learns of it.
    if (SharedScreenOn())
        SharedScreenChanged();
    return TRUE;
}

BOOL UnregisterHotKey(HWND hWnd, int id) {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    const auto removed = std::erase_if(state.hotKeys, [&](const HotKey& hotKey) {
        return hotKey.hwnd == hWnd && hotKey.id == id;
    });
    if (!removed) {
        SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
        return FALSE;
    }
    if (SharedScreenOn())
        SharedScreenChanged();
    return TRUE;
}

extern "C" BOOL UnregisterFunc1(UINT fsModifiers, UINT vk) {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    const auto removed = std::erase_if(state.hotKeys, [&](const HotKey& hotKey) {
        return hotKey.key == vk && hotKey.modifiers == fsModifiers;
    });
    if (removed && SharedScreenOn())
        SharedScreenChanged();
    return removed != 0 ? TRUE : FALSE;
}

extern "C" BYTE SHGetAppKeyAssoc(LPCWSTR) {
    return 0;
}

namespace {
// Cursor handles are tokens: only the wait cursor changes what the screen shows.
HCURSOR ArrowCursor() {
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(32512));
}
HCURSOR WaitCursor() {
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(32514));
}
} // namespace

HCURSOR LoadCursor(HINSTANCE, LPCWSTR lpCursorName) {
    if (lpCursorName == IDC_WAIT)
        return WaitCursor();
    if (lpCursorName == IDC_ARROW)
        return ArrowCursor();
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR hCursor) {
    HCURSOR previous = nullptr;
    bool changed = false;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        previous = state.cursor;
        changed = (previous == WaitCursor()) != (hCursor == WaitCursor());
        state.cursor = hCursor;
    }
    if (changed)
        PaintCursorIndicator();
    return previous;
}

HCURSOR GetCursor() {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    return state.cursor;
}

bool platform::ui::WaitCursorShown() {
    return GetCursor() == WaitCursor();
}

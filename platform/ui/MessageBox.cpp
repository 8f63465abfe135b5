/*
 * Shows a modal message box and waits for its answer. MessageBox first offers the question to an
 * installed auto-answer function; if that gives 0 or none is set, it fills a Box on its own stack,
 * lets chooseButtons and then layOut complete it, and hangs it on a new window through the user
 * data. Its message loop runs until boxProc writes a non-zero result into that Box. The
 * auto-answer and the shown hook are shared by all threads under one mutex. The AfxMessageBox
 * forms end in the same call, and the wait cursor swaps the cursor for an object's lifetime.
 */
#include "platform/ui/MessageBox.h"

#include "platform/base/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/win/WinThread.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t boxClassName[] = L"KvMessageBox";
constexpr int margin = 8;
constexpr int iconSize = 20;
constexpr int buttonWidth = 56;
constexpr int buttonHeight = 20;
constexpr int buttonGap = 8;
// Upper limit of the client width. Three buttons take 3 * 56 + 2 * 8 = 184 pixels, so the longest
// row fits.
constexpr int widestBox = 224;

struct Button {
    int id;
    const wchar_t* text;
    RECT rect; // client pixels
};

// State of one box, owned by MessageBox's stack frame and reached by boxProc through the window's
// user data. It must outlive that link. An ID of 0 means none in cancelId, pressed and result, so
// no button may use 0.
struct Box {
    std::wstring text;
    UINT type = 0;
    std::vector<Button> buttons;
    RECT textRect{};
    int defaultId = IDOK;
    int cancelId = 0; // 0: Escape does nothing
    // The button the pointer went down on, held until the release.
    int pressed = 0;
    // Any non-zero value ends the loop in MessageBox.
    int result = 0;
};

// Readers copy a function out under the lock and call it after unlocking, so a callback may use
// the setters or raise another box without blocking on this non-recursive mutex.
struct AutoAnswer {
    std::mutex lock; // guards both
    platform::ui::MessageBoxAnswer answer;
    std::function<void(HWND)> shownHook;
};
AutoAnswer& autoAnswer() {
    // Not deleted, so it still exists for a box raised while static objects are being destroyed.
    static auto* instance = new AutoAnswer;
    return *instance;
}

// Null before MessageBox has stored the pointer and after it has cleared it. The cast is
// unchecked, so the handle has to be a window of boxClassName.
Box* boxOf(HWND hwnd) {
    return reinterpret_cast<Box*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
}

// PtInRect leaves out the right and bottom edges: a button from x 52 to 108 is hit at 52 through
// 107. A miss gives 0.
int buttonAt(const Box& box, POINT point) {
    for (const auto& button : box.buttons)
        if (PtInRect(&button.rect, point))
            return button.id;
    return 0;
}

void drawIcon(HDC dc, UINT icon, int x, int y) {
    const wchar_t* mark = icon == MB_ICONHAND          ? L"x"
                          : icon == MB_ICONQUESTION    ? L"?"
                          : icon == MB_ICONEXCLAMATION ? L"!"
                                                       : L"i";
    const COLORREF colour = icon == MB_ICONHAND ? RGB(192, 0, 0) : RGB(0, 0, 160);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // The null pen leaves the disc without an outline.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, x, y, x + iconSize, y + iconSize);
    // Pen and brush go back before DeleteObject, because a brush must not be deleted while a DC
    // has it selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    RECT rect{x, y, x + iconSize, y + iconSize};
    // White text stays set in the DC on return; paintBox chooses its own colour afterwards.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, mark, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void paintBox(HWND hwnd, Box& box) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    // The whole client area is filled here because boxProc answers WM_ERASEBKGND without drawing.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    if (const UINT icon = box.type & MB_ICONMASK)
        drawIcon(dc, icon, margin, margin);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT textRect = box.textRect;
    // The format flags must match those layOut measures with, or the lines would wrap differently
    // from the height reserved for them.
    DrawText(dc, box.text.c_str(), -1, &textRect, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    for (const auto& button : box.buttons) {
        RECT rect = button.rect;
        const bool down = button.id == box.pressed;
        FillRect(dc, &rect, GetSysColorBrush(down ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        if (button.id == box.defaultId) {
            RECT inner = rect;
            // A second frame one pixel further in gives the default button a border two pixels
            // thick.
            InflateRect(&inner, -1, -1);
            FrameRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        SetTextColor(dc, GetSysColor(down ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
        DrawText(dc, button.text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

LRESULT CALLBACK boxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent during CreateWindowEx arrive before the Box is attached, and those sent during
    // destruction after it is detached; both get default handling.
    Box* box = boxOf(hwnd);
    if (!box)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        paintBox(hwnd, *box);
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_LBUTTONDOWN: {
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        box->pressed = buttonAt(*box, point);
        if (box->pressed) {
            // With the capture, a release outside the box still arrives here, so pressed cannot
            // stay set.
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        // The words are unsigned, but a captured pointer can be left of or above the client area:
        // 0xFFFB has to become -5, not 65531.
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const int pressed = std::exchange(box->pressed, 0);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        // The release counts only on the button that was pressed; sliding off it, even onto
        // another button, abandons the press.
        if (pressed && buttonAt(*box, point) == pressed)
            box->result = pressed;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN)
            box->result = box->defaultId;
        else if (wParam == VK_ESCAPE && box->cancelId)
            box->result = box->cancelId;
        return 0;
    // Not passed on to DefWindowProc, which would destroy the window. Setting the result lets
    // MessageBox take it down in its own order; without a cancel ID the request is ignored.
    case WM_CLOSE:
        if (box->cancelId)
            box->result = box->cancelId;
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void registerBoxClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &boxProc;
        wc.lpszClassName = boxClassName;
        RegisterClass(&wc);
    });
}

// Adds the buttons in their order from left to right and sets cancelId where Escape has a meaning.
// Each case adds at least one button, which the index arithmetic at the end depends on.
void chooseButtons(Box& box) {
    auto add = [&](int id, const wchar_t* text) { box.buttons.push_back({id, text, {}}); };
    switch (box.type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        add(IDOK, L"OK");
        add(IDCANCEL, L"Cancel");
        box.cancelId = IDCANCEL;
        break;
    case MB_ABORTRETRYIGNORE:
        add(IDABORT, L"Abort");
        add(IDRETRY, L"Retry");
        add(IDIGNORE, L"Ignore");
        break;
    case MB_YESNOCANCEL:
        add(IDYES, L"Yes");
        add(IDNO, L"No");
        add(IDCANCEL, L"Cancel");
        box.cancelId = IDCANCEL;
        break;
    case MB_YESNO:
        add(IDYES, L"Yes");
        add(IDNO, L"No");
        break;
    case MB_RETRYCANCEL:
        add(IDRETRY, L"Retry");
        add(IDCANCEL, L"Cancel");
        box.cancelId = IDCANCEL;
        break;
    default:
        add(IDOK, L"OK");
        box.cancelId = IDOK;
        break;
    }
    // The default-button bits count from 0 once shifted: 0x100 gives index 1. A third-button
    // request on a two-button box gives 2 and is cut to 1.
    const std::size_t defaultIndex =
        std::min<std::size_t>((box.type & MB_DEFMASK) >> 8, box.buttons.size() - 1);
    box.defaultId = box.buttons[defaultIndex].id;
}

// Places text and buttons; answers the client size.
SIZE layOut(Box& box) {
    const SIZE screen = platform::ui::ScreenSize();
    // On a screen 240 wide this is min(224, 240 - 16) = 224; narrower screens keep a margin on
    // both sides.
    const int width = std::min(widestBox, static_cast<int>(screen.cx) - 2 * margin);
    const int textLeft = (box.type & MB_ICONMASK) ? margin + iconSize + margin : margin;
    RECT text{textLeft, margin, width - margin, margin};
    // The window does not exist yet, so the text is measured in a memory DC.
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawText(dc, box.text.c_str(), -1, &text,
                 DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, oldFont);
        DeleteDC(dc);
    }
    // DT_CALCRECT may have moved the right edge to fit the text; painting should wrap at the full
    // width again.
    text.right = width - margin;
    box.textRect = text;
    // A short text beside an icon must not pull the buttons up into it, so the content reaches at
    // least 8 + 20 = 28.
    const int contentBottom =
        std::max(static_cast<int>(text.bottom), (box.type & MB_ICONMASK) ? margin + iconSize : 0);
    const int top = contentBottom + margin + 2;
    const int count = static_cast<int>(box.buttons.size());
    // Two buttons make 2 * 56 + 8 = 120, which in a width of 224 puts them at x 52 and 116.
    const int rowWidth = count * buttonWidth + (count - 1) * buttonGap;
    int left = (width - rowWidth) / 2;
    for (auto& button : box.buttons) {
        button.rect = {left, top, left + buttonWidth, top + buttonHeight};
        left += buttonWidth + buttonGap;
    }
    return {width, top + buttonHeight + margin};
}

// The answer when the box ends without a choice. Boxes without a cancel ID give their last button:
// No for Yes/No, Ignore for Abort/Retry/Ignore.
int cancelAnswer(const Box& box) {
    return box.cancelId ? box.cancelId : box.buttons.back().id;
}

} // namespace

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType) {
    {
        auto& automatic = autoAnswer();
        platform::ui::MessageBoxAnswer answer;
        {
            std::scoped_lock guard(automatic.lock);
            answer = automatic.answer;
        }
        if (answer) {
            if (const int result =
                    answer(lpText ? lpText : L"", lpCaption ? lpCaption : L"Error", uType))
                return result;
        }
    }
    registerBoxClass();
    Box box;
    box.text = lpText ? lpText : L"";
    box.type = uType;
    chooseButtons(box);
    const SIZE client = layOut(box);

    const DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER;
    const DWORD exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
    // Layout works in client pixels while CreateWindowEx takes the outer size, so the frame is
    // added.
    const RECT insets = platform::detail::FrameInsets(style, exStyle);
    const int width = client.cx + insets.left + insets.right;
    const int height = client.cy + insets.top + insets.bottom;
    const SIZE screen = platform::ui::ScreenSize();

    HWND owner = hWnd;
    // Climbs from a child to its top-level window, since disabling just the child would leave the
    // rest of that window usable.
    while (owner && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD))
        owner = GetParent(owner);
    // Without one, the box is modal to the program's window in front, when this thread owns it:
    // nothing behind the box takes taps while it waits.
    if (!owner) {
        HWND front = GetForegroundWindow();
        if (front && GetWindowThreadProcessId(front, nullptr) == GetCurrentThreadId())
            owner = front;
    }
    // Centred vertically in the space above free.bottom; a box taller than that starts at 0.
    const RECT free = platform::ui::FreeArea();
    HWND hwnd = CreateWindowEx(exStyle, boxClassName, lpCaption ? lpCaption : L"Error", style,
                               (screen.cx - width) / 2,
                               std::max(0, static_cast<int>(free.bottom) - height) / 2, width,
                               height, owner, nullptr, nullptr, nullptr);
    // Nothing has been disabled yet, so there is nothing to undo.
    if (!hwnd)
        return 0;
    SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    // An owner that was already disabled, say by an outer modal box, has to stay disabled
    // afterwards.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    // Paints at once, so the hook below gets a box that has been drawn.
    UpdateWindow(hwnd);
    std::function<void(HWND)> shown;
    {
        auto& automatic = autoAnswer();
        std::scoped_lock guard(automatic.lock);
        shown = automatic.shownHook;
    }
    if (shown)
        shown(hwnd);

    MSG msg{};
    // The window may also be destroyed from elsewhere, for instance along with its owner; the loop
    // then ends without a result.
    while (!box.result && IsWindow(hwnd)) {
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT was meant for the loop outside this one, so it is posted again for that loop
            // to find.
            PostQuitMessage(static_cast<int>(msg.wParam));
            box.result = cancelAnswer(box);
            break;
        }
        if (got < 0)
            continue;
        // Keys belong to the box while it is up, whatever window had the focus.
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
            msg.hwnd = hwnd;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // The owner is enabled before the box goes, so that activation can return to it rather than to
    // another program's window.
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    if (IsWindow(hwnd)) {
        // Detaches the stack-held Box, so messages sent during destruction do not reach it.
        SetWindowLongPtr(hwnd, GWL_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    if (owner && IsWindow(owner))
        SetForegroundWindow(owner);
    return box.result ? box.result : cancelAnswer(box);
}

void platform::ui::SetMessageBoxAutoAnswer(MessageBoxAnswer answer) {
    auto& automatic = autoAnswer();
    std::scoped_lock guard(automatic.lock);
    automatic.answer = std::move(answer);
}

void platform::ui::SetMessageBoxAutoAnswer(int answer) {
    // 0 installs an empty function, which MessageBox skips.
    if (answer == 0)
        SetMessageBoxAutoAnswer(MessageBoxAnswer());
    else
        SetMessageBoxAutoAnswer([answer](LPCTSTR, LPCTSTR, UINT) { return answer; });
}

void platform::ui::SetMessageBoxShownHook(std::function<void(HWND box)> hook) {
    auto& automatic = autoAnswer();
    std::scoped_lock guard(automatic.lock);
    automatic.shownHook = std::move(hook);
}

// Gives false for a dead window, a box already detached, a null rect or an ID the box lacks.
bool platform::ui::GetMessageBoxButtonRect(HWND box, int id, RECT* rect) {
    Box* state = IsWindow(box) ? boxOf(box) : nullptr;
    if (!state || !rect)
        return false;
    for (const auto& button : state->buttons) {
        if (button.id != id)
            continue;
        *rect = button.rect;
        // RECT's left/top and right/bottom pairs lie in memory like two POINTs, so each corner is
        // converted in place.
        ClientToScreen(box, reinterpret_cast<POINT*>(&rect->left));
        ClientToScreen(box, reinterpret_cast<POINT*>(&rect->right));
        return true;
    }
    return false;
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
    // Without a thread or main window the owner is null, and MessageBox looks for the window in
    // front itself.
    CWinThread* thread = AfxGetThread();
    CWnd* main = thread ? thread->GetMainWnd() : nullptr;
    return MessageBox(main ? platform::ui::HwndOf(main) : nullptr, lpszText,
                      platform::ui::AppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType, nIDHelp);
}

// SetCursor returns the cursor it replaces. Nested objects therefore restore in reverse order,
// ending with the first one's cursor.
CWaitCursor::CWaitCursor() : m_previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}

CWaitCursor::~CWaitCursor() {
    SetCursor(m_previous);
}

// Shows the wait cursor again after other code changed it; m_previous is left alone, so the
// destructor still returns to the original cursor.
void CWaitCursor::Restore() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

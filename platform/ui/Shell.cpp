/*
 * Draws and runs the shell furniture of an emulated handheld screen: the top bar with its title
 * and icons, the Start menu, the input panel and the menu bars of programs. State() holds what the
 * bar and panel show. The usual path is to change it under its lock, release the lock and then
 * repaint through PaintShellAreas or ExposeScreen. TapShellArea offers screen taps to these areas
 * first and turns a hit into a posted message, a menu or a lowered panel. Menu bars are real
 * windows whose buttons live in a separate locked table. The windows' lock must be taken before
 * the state lock, so window lookups come before or after the locked blocks.
 */
#include "platform/base/DebugOutput.h"
#include "platform/base/Error.h"
#include "platform/base/Format.h"
#include "platform/base/Handle.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/base/Process.h"
#include "platform/base/Shortcut.h"
#include "platform/base/TextCodec.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiInternal.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

using namespace platform::ui::detail;
using platform::detail::FindLocalWindow;

namespace {

using ShellClock = std::chrono::steady_clock;

constexpr int trayIconSize = 16;
constexpr int iconGap = 2;
constexpr int doneButtonWidth = 26;
// Added on both sides of a menu bar button's text, so a text 20 pixels wide makes a button of 20 +
// 2 * 8 = 36.
constexpr int menuButtonPadding = 8;
const wchar_t* const menuBarClass = L"KvMenuBar";

// Its size is that of the screen image, so the layout below follows the image instead of fixed
// screen dimensions.
QRect ScreenRect() {
    return TheScreen().image.rect();
}

struct MenuBars {
    std::mutex lock; // guards everything below; taken after UiState::lock, never before
    // Keyed by menu bar window. An entry is stored once SHCreateMenuBar has made the window and
    // goes at WM_NCDESTROY, together with the pop-up menus its buttons own.
    std::unordered_map<HWND, std::vector<platform::ui::MenuBarButton>> buttons;
    // Turns a toolbar resource id into buttons. While it is null, SHCreateMenuBar fails for a bar
    // that names a toolbar.
    platform::ui::MenuBarLookup lookup = nullptr;
    // Opens a button's pop-up at a screen position. While it is null, a tap on a button with a
    // pop-up posts the button's command instead.
    platform::ui::MenuBarPopupHandler popupHandler = nullptr;
};

// Allocated once and never freed, so a window destroyed late in the program's exit still finds a
// live table and mutex.
MenuBars& Bars() {
    static auto* bars = new MenuBars;
    return *bars;
}

// The caller holds state.lock, as for the other functions named Locked. Only the active window's
// flags count, and a window without an entry leaves the bar shown.
bool TopBarShownLocked(const UiState& state) {
    auto found = state.fullScreen.find(state.active);
    return found == state.fullScreen.end() || !(found->second & SHFS_HIDETASKBAR);
}

// The button is hidden unless the active window has asked for it, so it comes and goes as
// activation moves between windows.
bool DoneShownLocked(const UiState& state) {
    auto found = state.doneButton.find(state.active);
    return found != state.doneButton.end() && found->second;
}

QRect DoneButtonRect() {
    const QRect bar = TopBarRect();
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. On a 240 wide screen
    // the button starts at 240 - 26 = 214.
    return QRect(bar.right() + 1 - doneButtonWidth, bar.top(), doneButtonWidth, bar.height());
}

// Icons from the right, left of the Done button when it shows.
QRect IconRect(std::size_t index, bool doneShown) {
    const int right = ScreenRect().width() - (doneShown ? doneButtonWidth : 0) - iconGap;
    // Each slot takes 16 + 2 pixels, and the last + iconGap takes back the gap counted once too
    // often. On a 240 wide screen without the Done button, right is 238, so slot 0 starts at 238 -
    // 18 + 2 = 222 and slot 1 at 204. With the button, slot 0 starts at 196.
    const int left = right - static_cast<int>(index + 1) * (trayIconSize + iconGap) + iconGap;
    return QRect(left, (topBarHeight - trayIconSize) / 2, trayIconSize, trayIconSize);
}

// The Start button at the bar's left, which opens the Start menu.
constexpr int startButtonWidth = 40;
const wchar_t* const startText_ = L"Start";

// A desktop program (the installer's wizard) draws the bar without it.
std::atomic<bool> startButtonShown{true};

// The connection icon is the rightmost icon of a handheld's bar; the notification icons follow
// it to the left. The desktop program's bar has none.
std::size_t FirstNotifySlot() {
    return startButtonShown.load() ? 1 : 0;
}

// An empty rectangle stands for "not there". It contains no point, so hit tests need no separate
// check, while drawing and listing skip it explicitly.
QRect ConnectionIconRect(bool doneShown) {
    return startButtonShown.load() ? IconRect(0, doneShown) : QRect();
}

QRect StartButtonRect() {
    return startButtonShown.load() ? QRect(0, 0, startButtonWidth, topBarHeight) : QRect();
}

constexpr int titleGap = 3;

// The title ends before the first icon any program shows over the bar right of its start. A
// title too long for that room is drawn in a smaller face before it is cut.
void DrawTitle(HDC dc, const UiState& state, RECT text) {
    // Each span is a horizontal range in the bar. One that ends left of the title's start or
    // begins beyond its room is ignored; the others pull the right edge in to 3 pixels before the
    // icon, but never left of the title's start.
    for (const auto& [from, to] : state.barIcons)
        if (to > text.left && from - titleGap < text.right)
            text.right = std::max<LONG>(text.left, from - titleGap);
    const int length = static_cast<int>(state.topTitle.size());
    struct Face {
        LONG height;
        LONG weight;
    };
    // Tried in this order: the smaller bold face first, then the narrower normal weight at the
    // same height.
    static constexpr Face smaller[] = {{-11, FW_BOLD}, {-11, FW_NORMAL}};
    HFONT fitted = nullptr;
    HGDIOBJ barFont = nullptr;
    SIZE size{};
    // Measured in the font already selected in the DC, so a title that fits leaves the loop at
    // once and no font is made.
    GetTextExtentPoint32(dc, state.topTitle.c_str(), length, &size);
    for (const Face& face : smaller) {
        if (size.cx <= text.right - text.left)
            break;
        LOGFONT log{};
        log.lfHeight = face.height;
        log.lfWeight = face.weight;
        // The structure was zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
        // stays terminated.
        wcsncpy(log.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
        HFONT font = CreateFontIndirect(&log);
        if (!font)
            break;
        HGDIOBJ replaced = SelectObject(dc, font);
        // Only the first SelectObject returns the DC's own font. Later ones return a face made
        // here, which must not be mistaken for the font to restore.
        if (!barFont)
            barFont = replaced;
        // The previous face is deleted only now, after the new one has replaced it in the DC,
        // because a font must not be deleted while it is selected.
        if (fitted)
            DeleteObject(fitted);
        fitted = font;
        // Measured again for the next round's test. After the last face nobody tests the result: a
        // title that is still too wide is cut by DT_END_ELLIPSIS.
        GetTextExtentPoint32(dc, state.topTitle.c_str(), length, &size);
    }
    DrawText(dc, state.topTitle.c_str(), length, &text,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (fitted) {
        SelectObject(dc, barFont);
        DeleteObject(fitted);
    }
}

// The caller holds state.lock, since the title, icons and cursor are read throughout. It is used
// both for the screen image and for the task bar window's own painting, so the two look alike.
void DrawTopBar(HDC dc, const UiState& state) {
    const QRect bar = TopBarRect();
    // RECT excludes its right and bottom edges while QRect's right() and bottom() are inside, so 1
    // is added here and in the other conversions.
    RECT rect{bar.left(), bar.top(), bar.right() + 1, bar.bottom() + 1};
    FillRect(dc, &rect, GetSysColorBrush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    const bool done = DoneShownLocked(state);
    const QRect start = StartButtonRect();
    if (!start.isEmpty()) {
        RECT startText{start.left(), start.top(), start.right() + 1, start.bottom() + 1};
        DrawText(dc, startText_, -1, &startText,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    const std::size_t first = FirstNotifySlot();
    // The title ends at the left edge of the first free slot beyond the icons. On a 240 wide
    // screen with the Start button, no notification icons and no Done button, that is slot 1 at
    // 204. Its left edge is 39 + 7 = 46, or 4 when there is no Start button.
    RECT text{start.isEmpty() ? 4 : start.right() + 7, 0,
              IconRect(first + state.icons.size(), done).right() + 1 - trayIconSize, topBarHeight};
    DrawTitle(dc, state, text);
    if (const QRect connection = ConnectionIconRect(done); !connection.isEmpty())
        DrawConnectionIcon(dc, connection);
    for (std::size_t i = 0; i < state.icons.size(); ++i) {
        const QRect at = IconRect(first + i, done);
        // An icon added without an image keeps its slot and can still be tapped, but nothing is
        // drawn in it.
        if (state.icons[i].icon)
            DrawIconEx(dc, at.left(), at.top(), state.icons[i].icon, trayIconSize, trayIconSize, 0,
                       nullptr, DI_NORMAL);
    }
    if (done) {
        const QRect button = DoneButtonRect();
        // The frame stays 1 pixel inside the button at the left and right and 4 pixels inside at
        // the top and bottom. The tap area is the whole button, so it is larger than what is seen.
        RECT frame{button.left() + 1, button.top() + 4, button.right(), button.bottom() - 3};
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_CAPTIONTEXT));
        DrawText(dc, L"ok", 2, &frame, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (state.cursor == LoadCursor(nullptr, IDC_WAIT)) {
        // The wait indicator: an hourglass outline in the middle of the bar.
        const int x = bar.center().x() - 5;
        // Five points make one closed stroke: the top edge, a diagonal to the lower left, the
        // bottom edge and the diagonal back to the start.
        const POINT glass[] = {{x, 6}, {x + 10, 6}, {x, 20}, {x + 10, 20}, {x, 6}};
        HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
        Polyline(dc, glass, 5);
        SelectObject(dc, old);
    }
}

// The program's task bar window: it draws the bar itself so that children placed in it (a
// program's status icon) paint over the bar and get the taps that land on them.
const wchar_t* const taskBarClass = L"HHTaskBar";
std::atomic<HWND> taskBarWindow{nullptr};

LRESULT TaskBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Reporting the background as erased avoids a flash, since DrawTopBar fills the whole bar
    // itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        if (dc) {
            auto& state = State();
            // Held for the whole drawing, because DrawTopBar reads the icon list and title without
            // copying them.
            std::scoped_lock guard(state.lock);
            DrawTopBar(dc, state);
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_DESTROY:
        taskBarWindow.compare_exchange_strong(hwnd, nullptr);
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A visible child of the task bar window lies under the point.
bool OnTaskBarChild(POINT at) {
    HWND bar = taskBarWindow.load();
    if (!bar || !FindLocalWindow(bar))
        return false;
    for (HWND child = GetWindow(bar, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        if (IsWindowVisible(child) && GetWindowRect(child, &rect) && PtInRect(&rect, at))
            return true;
    }
    return false;
}

constexpr int sipButtonWidth = 40;
constexpr int sipButtonHeight = 18;
const wchar_t* const sipTitle = L"Input panel";
const wchar_t* const sipLowerText = L"Hide";

// The panel's own button, which lowers it, at its top right.
QRect SipLowerButtonRect() {
    const QRect sip = SipRect();
    return QRect(sip.right() - 3 - sipButtonWidth, sip.top() + 3, sipButtonWidth, sipButtonHeight);
}

// The caller holds state.lock and has checked that the panel is on. Only a title and the lowering
// button are drawn; there are no keys to tap.
void DrawSip(HDC dc) {
    const QRect sip = SipRect();
    RECT rect{sip.left(), sip.top(), sip.right() + 1, sip.bottom() + 1};
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The title's room ends 4 pixels before the button and has the button's height, so both texts
    // sit on one line.
    RECT title{sip.left() + 6, sip.top() + 3, SipLowerButtonRect().left() - 4,
               sip.top() + 3 + sipButtonHeight};
    DrawText(dc, sipTitle, -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const QRect button = SipLowerButtonRect();
    RECT face{button.left(), button.top(), button.right() + 1, button.bottom() + 1};
    DrawEdge(dc, &face, EDGE_RAISED, BF_RECT);
    DrawText(dc, sipLowerText, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void RepaintTopBar() {
    PaintShellAreas(QRegion(TopBarRect()));
}

// Every top-level window of the program hears of the input panel, as the shell tells them.
void BroadcastSipChange() {
    for (HWND top : platform::detail::LocalTopLevelWindows())
        if (FindLocalWindow(top))
            PostMessage(top, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
}

HWND TopLevelWindowOf(HWND hwnd) {
    // One lock covers the whole climb, so the chain of parents cannot change between steps. It
    // follows parents and not owners: an owned dialog counts as its own top-level window. A handle
    // that is not found gives null.
    std::scoped_lock guard(platform::detail::WindowsLock());
    auto window = platform::detail::FindWindowLocked(hwnd);
    while (window && window->parent)
        window = platform::detail::FindWindowLocked(window->parent);
    return window ? platform::detail::ToHwnd(window->value) : nullptr;
}

// `owner`: the window that asks for the panel (null: the foreground window).
void SetSip(bool on, HWND owner = nullptr) {
    auto& state = State();
    if (on && !owner)
        owner = GetForegroundWindow();
    // Looked up before state.lock is taken, because TopLevelWindowOf takes the windows' lock and
    // that one comes first.
    const HWND ownerTop = on ? TopLevelWindowOf(owner) : nullptr;
    {
        std::scoped_lock guard(state.lock);
        // The owner is updated even when the panel is already up, so the latest window to ask for
        // it becomes the one whose closing lowers it.
        state.sipOwner = on ? owner : nullptr;
        state.sipOwnerTop = ownerTop;
        // Nothing visible changed, so there is neither a repaint nor a broadcast.
        if (state.sipOn == on)
            return;
        state.sipOn = on;
    }
    // Lowered, the windows beneath repaint; raised, the panel is drawn over them.
    ExposeScreen(QRegion(SipRect()));
    BroadcastSipChange();
}

// Measures in a fresh memory DC with its default font. Painting and hit testing both call this, so
// a tap finds the button that was drawn there; changing the font in one place only would break
// that.
int ButtonWidth(const platform::ui::MenuBarButton& button) {
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size{0, 0};
    GetTextExtentPoint32(dc, button.text.c_str(), static_cast<int>(button.text.size()), &size);
    DeleteDC(dc);
    return size.cx + 2 * menuButtonPadding;
}

LRESULT MenuBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        if (dc) {
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            RECT line{0, 0, client.right, 1};
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
            std::vector<platform::ui::MenuBarButton> buttons;
            {
                auto& bars = Bars();
                std::scoped_lock guard(bars.lock);
                // Copied so that the lock is not held while drawing. A paint that arrives before
                // SHCreateMenuBar has stored the buttons gets an empty list and draws a bare bar.
                buttons = bars.buttons[hwnd];
            }
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            int x = 0;
            for (const auto& button : buttons) {
                const int width = ButtonWidth(button);
                RECT text{x, 1, x + width, client.bottom};
                DrawText(dc, button.text.c_str(), static_cast<int>(button.text.size()), &text,
                         DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
                x += width;
            }
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_LBUTTONUP: {
        // The cast to short keeps a coordinate left of the window negative instead of turning it
        // into a large positive one.
        const int tapX = static_cast<short>(LOWORD(lParam));
        std::vector<platform::ui::MenuBarButton> buttons;
        platform::ui::MenuBarPopupHandler handler = nullptr;
        {
            auto& bars = Bars();
            std::scoped_lock guard(bars.lock);
            buttons = bars.buttons[hwnd];
            // Handler and buttons are copied so that both are used after the lock is released. The
            // mutex is not recursive: a handler that called AddMenuBarButton with it held would
            // deadlock.
            handler = bars.popupHandler;
        }
        const HWND owner = GetWindow(hwnd, GW_OWNER);
        int x = 0;
        for (const auto& button : buttons) {
            const int width = ButtonWidth(button);
            // Left edge included, right edge excluded. With widths 36 and 50, a tap at x = 35 hits
            // the first button, 36 hits the second and 86 hits none.
            if (tapX >= x && tapX < x + width) {
                // The top left corner of the button, converted to screen coordinates, is where the
                // pop-up is asked to appear.
                POINT at{x, 0};
                ClientToScreen(hwnd, &at);
                if (button.popup && handler)
                    handler(owner, button.popup, at.x, at.y);
                else if (owner)
                    PostMessage(owner, WM_COMMAND, button.id, reinterpret_cast<LPARAM>(hwnd));
                break;
            }
            x += width;
        }
        return 0;
    }
    case WM_NCDESTROY: {
        std::vector<platform::ui::MenuBarButton> buttons;
        {
            auto& bars = Bars();
            std::scoped_lock guard(bars.lock);
            auto found = bars.buttons.find(hwnd);
            if (found != bars.buttons.end()) {
                // The list is moved out and the entry erased under the lock, then the menus are
                // destroyed outside it. Erasing also means that a later window given the same
                // handle value does not inherit old buttons.
                buttons = std::move(found->second);
                bars.buttons.erase(found);
            }
        }
        // The bar owns its buttons' pop-ups; without this each bar made leaks its menus.
        for (const auto& button : buttons)
            if (button.popup)
                DestroyMenu(button.popup);
        break;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool RegisterMenuBarClass() {
    // The static initializer runs once even when several threads arrive together, and its result
    // is kept: a failed registration is not tried again.
    static const bool registered = [] {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = MenuBarProc;
        windowClass.lpszClassName = menuBarClass;
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        return RegisterClass(&windowClass) != 0;
    }();
    return registered;
}

// The Start menu: the shortcuts of the handheld's Start menu folder, its Programs folder and
// the control panel's applets (Settings), as the handheld lists them. It runs on a thread of
// its own, so that the tap that opens it (delivered on whatever thread) never waits for it.
struct StartEntry {
    std::wstring program;
    std::wstring arguments;
};

// Set from a tap on "Start" until its menu shows: a second tap meanwhile opens nothing more.
std::atomic<bool> startMenuComing{false};
// Held by the thread that shows the Start menu until its menu is taken down. Never destroyed:
// that thread may hold it while the program exits.
std::mutex& startMenuShown = *new std::mutex;

std::wstring FileStem(const std::filesystem::path& file) {
    return platform::FromUtf8(file.stem().string());
}

// Appends to the entries shared by the three menus. The entry is pushed first, so the new size is
// its command id: the first entry gets id 1 and id n means entries[n - 1]. Zero stays free to mean
// that nothing was chosen.
void AddShortcuts(HMENU menu, const wchar_t* handheldFolder, std::vector<StartEntry>& entries) {
    for (const auto& file :
         platform::ShortcutFiles(platform::HandheldToLinuxPath(handheldFolder))) {
        platform::Shortcut shortcut;
        // A file that cannot be read adds neither an entry nor a menu item, so ids and positions
        // stay in step.
        if (!platform::ReadShortcut(file, shortcut))
            continue;
        entries.push_back({shortcut.target, shortcut.arguments});
        AppendMenu(menu, MF_STRING, entries.size(), FileStem(file).c_str());
    }
}

// Each applet file of "\Windows" opens through the control panel host, as the handheld's
// Settings does.
void AddApplets(HMENU menu, std::vector<StartEntry>& entries) {
    std::vector<std::filesystem::path> applets;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields no files instead of
    // throwing, and the Settings menu stays empty.
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::HandheldToLinuxPath(L"\\Windows"), error)) {
        std::string extension = entry.path().extension().string();
        // Lower-cased so that "X.CPL" matches too. The cast to unsigned char is needed because
        // tolower is undefined for negative values, which bytes of non-ASCII names can be.
        for (auto& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".cpl")
            applets.push_back(entry.path());
    }
    // Directory iteration has no defined order, so the files are sorted to keep the menu the same
    // each time it opens.
    std::sort(applets.begin(), applets.end());
    for (const auto& file : applets) {
        entries.push_back({L"ctlpnl.exe", platform::FromUtf8(file.filename().string()) + L",0"});
        AppendMenu(menu, MF_STRING, entries.size(), FileStem(file).c_str());
    }
}

LRESULT StartOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Builds the menu, tracks it and starts the choice, all on the calling thread, which must hold
// startMenuShown. Everything is read anew at each opening, so added shortcuts appear without a
// restart.
void RunStartMenu() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &StartOwnerProc;
        wc.lpszClassName = L"KvStartMenu";
        RegisterClass(&wc);
    });
    // A menu needs an owner window on the thread that tracks it. This one has no size, is not
    // shown and does not take activation from the program in front.
    HWND owner = CreateWindowEx(WS_EX_NOACTIVATE, L"KvStartMenu", L"", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr, nullptr);
    if (!owner) {
        // Without this the flag would stay set and later taps on Start would be ignored.
        startMenuComing.store(false);
        return;
    }
    std::vector<StartEntry> entries;
    HMENU menu = CreatePopupMenu();
    HMENU programs = CreatePopupMenu();
    HMENU settings = CreatePopupMenu();
    // The ids run on across the three calls: with 3 shortcuts here and 5 in Programs, the first
    // applet gets id 9.
    AddShortcuts(menu, L"\\Windows\\Start Menu", entries);
    AddShortcuts(programs, L"\\Windows\\Start Menu\\Programs", entries);
    AddApplets(settings, entries);
    if (GetMenuItemCount(menu) > 0)
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    // An empty pop-up is greyed but still attached, so that destroying the main menu frees it as
    // well.
    AppendMenu(menu, MF_POPUP | (GetMenuItemCount(programs) > 0 ? 0 : MF_GRAYED),
               reinterpret_cast<UINT_PTR>(programs), L"Programs");
    AppendMenu(menu, MF_POPUP | (GetMenuItemCount(settings) > 0 ? 0 : MF_GRAYED),
               reinterpret_cast<UINT_PTR>(settings), L"Settings");
    // Cleared just before tracking starts. A tap after this may start another thread, which waits
    // on startMenuShown until this menu is down.
    startMenuComing.store(false);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, and
    // TPM_NONOTIFY keeps it from sending the owner notifications.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY, 0,
                         topBarHeight, owner, nullptr));
    DestroyMenu(menu); // with its pop-ups
    DestroyWindow(owner);
    if (chosen == 0 || chosen > entries.size())
        return;
    const StartEntry& entry = entries[chosen - 1];
    // A copy, because CreateProcess takes its command line as a writable buffer.
    std::wstring arguments = entry.arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcess(entry.program.c_str(), arguments.empty() ? nullptr : arguments.data(),
                       nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process)) {
        OutputDebugStringW(
            platform::Format(L"Start menu: %s cannot start\n", entry.program.c_str()).c_str());
        return;
    }
    // Closing the handles does not end the program; it only gives up this process's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Called only while no menu is tracked (a tap on the top bar then goes to the menu). A tap
// that comes while the last menu, already gone from the screen, is still being taken down opens
// the next one once it is down; dropped, it was a tap on "Start" that did nothing.
void OpenStartMenu() {
    // exchange sets the flag and reads its old value in one step, so of two simultaneous taps
    // exactly one starts a thread.
    if (startMenuComing.exchange(true))
        return;
    std::thread([] {
        std::scoped_lock shown(startMenuShown);
        RunStartMenu();
    }).detach();
}

} // namespace

namespace platform::ui::detail {

QRect TopBarRect() {
    return QRect(0, 0, ScreenRect().width(), topBarHeight);
}

// Lists what the top bar currently shows, with exclusive right and bottom edges, or nothing while
// the bar is hidden. It uses the same rectangle functions as drawing and tapping, so the three
// agree. The input panel is not included.
std::vector<ScreenPart> ShellParts() {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    std::vector<ScreenPart> parts;
    if (!TopBarShownLocked(state))
        return parts;
    auto add = [&](int id, const wchar_t* name, const QRect& at) {
        // Drops the Start button and connection icon when they are switched off and their
        // rectangles are empty.
        if (!at.isEmpty())
            parts.push_back({id, name, RECT{at.left(), at.top(), at.right() + 1, at.bottom() + 1}});
    };
    const bool done = DoneShownLocked(state);
    add(0, L"TopBar", TopBarRect());
    add(0, L"Start", StartButtonRect());
    add(0, L"ConnectionIcon", ConnectionIconRect(done));
    for (std::size_t i = 0; i < state.icons.size(); ++i)
        add(static_cast<int>(state.icons[i].id), L"NotifyIcon",
            IconRect(FirstNotifySlot() + i, done));
    if (done)
        add(IDOK, L"Done", DoneButtonRect());
    return parts;
}

// The panel sits directly above the strip kept for a menu bar, whether or not a program shows one.
QRect SipRect() {
    const QRect screen = ScreenRect();
    return QRect(0, screen.height() - menuBarHeight - sipHeight, screen.width(), sipHeight);
}

// Everything below the top bar. Neither the input panel nor a menu bar is taken off.
QRect WorkArea() {
    const QRect screen = ScreenRect();
    return QRect(0, topBarHeight, screen.width(), screen.height() - topBarHeight);
}

QRegion ShellAreasShownLocked() {
    auto& state = State();
    QRegion shown;
    if (TopBarShownLocked(state))
        shown |= TopBarRect();
    if (state.sipOn)
        shown |= SipRect();
    return shown;
}

// The part of the screen this window may draw on: all of it, less the bar and panel while they
// show. A window registered through SetTopBarOverlay keeps the bar's area; the panel is taken off
// for it too.
QRegion ProgramAreaLocked(HWND topLevel) {
    auto& state = State();
    QRegion area(ScreenRect());
    if (TopBarShownLocked(state) && !state.topBarOverlays.count(topLevel))
        area -= TopBarRect();
    if (state.sipOn)
        area -= SipRect();
    return area;
}

// Redraws bar and panel within the given area. It takes state.lock itself, so callers release
// theirs first.
void PaintShellAreas(const QRegion& area) {
    auto& screen = TheScreen();
    auto& state = State();
    std::vector<HWND> overlays;
    {
        std::scoped_lock guard(state.lock);
        // The DC is given the area as its region. The fill and drawing below cover whole shapes
        // and rely on that to leave the rest of the screen image alone.
        HDC dc =
            platform::gdi::CreateSurfaceDC(&screen.image, POINT{0, 0}, area, &screen.pixelLock);
        if (!dc)
            return;
        RECT all{0, 0, screen.image.width(), screen.image.height()};
        FillRect(dc, &all, GetSysColorBrush(COLOR_BACKGROUND));
        if (TopBarShownLocked(state))
            DrawTopBar(dc, state);
        if (state.sipOn)
            DrawSip(dc);
        platform::gdi::ReleaseSurfaceDC(dc);
        // Only handles are collected here. The windows are invalidated after the lock is released,
        // which keeps window calls out of the locked block.
        if (area.intersects(TopBarRect()))
            for (const auto& [hwnd, shown] : state.topBarOverlays)
                overlays.push_back(hwnd);
    }
    ScreenChanged(area.boundingRect());
    // A redrawn top bar has painted over the icons shown on it; they paint themselves again.
    for (HWND hwnd : overlays)
        InvalidateRect(hwnd, nullptr, FALSE);
}

// Returns true when the shell takes the tap and false when it should go on to a window. A press on
// the bar or panel is swallowed without effect and the release acts. Hits are noted under the lock
// and carried out after it is released.
bool TapShellArea(POINT at, bool down) {
    if (OnTaskBarChild(at))
        return false;
    auto& state = State();
    HWND done = nullptr;
    NotifyIcon tappedIcon;
    bool lowerSip = false;
    bool openStart = false;
    int connectionMenuRight = -1;
    {
        std::scoped_lock guard(state.lock);
        const QPoint point(at.x, at.y);
        if (state.sipOn && SipRect().contains(point)) {
            // A press anywhere on the panel, or a release outside its button, is swallowed here so
            // that it does not reach the window beneath.
            lowerSip = !down && SipLowerButtonRect().contains(point);
            if (!lowerSip)
                return true;
        }
    }
    if (lowerSip) {
        // SetSip takes state.lock itself, which is why the block above ends first and the top bar
        // test takes the lock anew.
        SetSip(false);
        return true;
    }
    {
        std::scoped_lock guard(state.lock);
        const QPoint point(at.x, at.y);
        if (!TopBarShownLocked(state) || !TopBarRect().contains(point))
            return false;
        if (down)
            return true;
        const bool doneShown = DoneShownLocked(state);
        // The tap is meant for the window that was active under this lock; activation may have
        // moved by the time the message is posted.
        if (doneShown && DoneButtonRect().contains(point))
            done = state.active;
        openStart = StartButtonRect().contains(point);
        if (const QRect connection = ConnectionIconRect(doneShown); connection.contains(point))
            connectionMenuRight = connection.right() + 1;
        for (std::size_t i = 0; i < state.icons.size(); ++i)
            if (IconRect(FirstNotifySlot() + i, doneShown).contains(point))
                tappedIcon = state.icons[i];
    }
    if (openStart)
        OpenStartMenu();
    if (connectionMenuRight >= 0)
        OpenConnectionMenu(connectionMenuRight);
    if (done && FindLocalWindow(done))
        PostMessage(done, WM_COMMAND, IDOK, 0);
    // An icon without a callback message swallows the tap silently. Otherwise the owner gets both
    // press and release now, at the release, with the icon's id in wParam.
    if (tappedIcon.hwnd && tappedIcon.callbackMessage && FindLocalWindow(tappedIcon.hwnd)) {
        PostMessage(tappedIcon.hwnd, tappedIcon.callbackMessage, tappedIcon.id, WM_LBUTTONDOWN);
        PostMessage(tappedIcon.hwnd, tappedIcon.callbackMessage, tappedIcon.id, WM_LBUTTONUP);
    }
    return true;
}

// A drop-down's list or a box with a blank caption leaves the program's title in the bar.
bool LeavesBarTitle(DWORD style, HWND owner, const std::wstring& title) {
    const bool popup = (style & WS_POPUP) != 0 || owner != nullptr;
    return popup && title.find_first_not_of(L' ') == std::wstring::npos;
}

void TopLevelActivated(HWND hwnd) {
    if (SharedScreenOn())
        SharedScreenFront();
    // Read directly: the caller may be the display thread, which never waits for a program's.
    std::wstring title;
    bool keepsTitle = false;
    {
        // This lock ends before state.lock is taken. A handle that is no longer found leaves the
        // title empty, which clears the one in the bar.
        std::scoped_lock guard(platform::detail::WindowsLock());
        if (auto window = platform::detail::FindWindowLocked(hwnd)) {
            title = window->text;
            keepsTitle = LeavesBarTitle(window->style, window->owner, title);
        }
    }
    auto& state = State();
    if (!keepsTitle) {
        std::scoped_lock guard(state.lock);
        state.topTitle = title;
    }
    // Full-screen state belongs to the window: the bar may appear or go.
    ExposeScreen(QRegion(TopBarRect()));
}

// Drops what the shell keeps about a window, so a later window with the same handle value starts
// with the bar shown, no Done button and no icons.
void ForgetShellWindow(HWND hwnd) {
    auto& state = State();
    bool repaint = false;
    {
        std::scoped_lock guard(state.lock);
        repaint = state.fullScreen.erase(hwnd) > 0;
        // The erase stands to the left of ||. The other way round, a true repaint would skip it
        // and leave the entry behind. The icons below follow the same order.
        repaint = state.doneButton.erase(hwnd) > 0 || repaint;
        state.topBarOverlays.erase(hwnd);
        repaint =
            std::erase_if(state.icons, [&](const NotifyIcon& icon) { return icon.hwnd == hwnd; }) ||
            repaint;
    }
    if (repaint)
        ExposeScreen(QRegion(TopBarRect()));
}

// Records which horizontal ranges of the bar are covered by icons that programs draw there.
// DrawTitle cuts the title before them. Unchanged spans cause no repaint.
void TopBarIconsShown(std::vector<std::pair<int, int>> spans) {
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        if (state.barIcons == spans)
            return;
        state.barIcons = std::move(spans);
    }
    RepaintTopBar();
}

// The hourglass is part of DrawTopBar, so showing or removing it means redrawing the whole bar.
void PaintCursorIndicator() {
    RepaintTopBar();
}

// Lowers the panel when the given window raised it or contains the one that did, or when the owner
// no longer exists or is hidden. A panel without an owner stays up.
void InputPanelOwnerGone(HWND hwnd) {
    HWND owner = nullptr;
    HWND ownerTop = nullptr;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        if (!state.sipOn || !state.sipOwner)
            return;
        owner = state.sipOwner;
        ownerTop = state.sipOwnerTop;
    }
    // Tested on copies outside the lock, since IsWindow and IsWindowVisible ask about windows.
    if (hwnd == owner || hwnd == ownerTop || !IsWindow(owner) || !IsWindowVisible(owner))
        SetSip(false);
}

// Within the window that raised the panel, the focus moving to something that takes no text
// ends text entry; a box or another window over it leaves the panel as it is, and the
// window's closing lowers it.
void FocusChanged(HWND, HWND next) {
    HWND ownerTop = nullptr;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        if (!state.sipOn)
            return;
        ownerTop = state.sipOwnerTop;
    }
    if (!next || !FindLocalWindow(next) || TopLevelWindowOf(next) != ownerTop)
        return;
    // Text fields (edits, the rich editor) say so with DLGC_HASSETSEL.
    if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        return;
    SetSip(false);
}

} // namespace platform::ui::detail

// The window matters only for raising, where it becomes the panel's owner. SIP_UNCHANGED succeeds
// without doing anything, and a value outside the list fails.
BOOL SHSipPreference(HWND hwnd, SIPSTATE st) {
    switch (st) {
    case SIP_UP:
    case SIP_INPUTDIALOG:
        SetSip(true, hwnd);
        return TRUE;
    case SIP_DOWN:
    case SIP_FORCEDOWN:
        SetSip(false);
        return TRUE;
    case SIP_UNCHANGED:
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL SHSipInfo(UINT uiAction, UINT, PVOID pvParam, UINT) {
    auto* info = static_cast<SIPINFO*>(pvParam);
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (uiAction == SPI_SETSIPINFO) {
        // Only the on flag is read; rectangles passed in are ignored because the panel's place is
        // fixed. With no owner given, a raised panel belongs to the foreground window.
        SetSip((info->fdwFlags & SIPF_ON) != 0);
        return TRUE;
    }
    if (uiAction != SPI_GETSIPINFO) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool on = false;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        on = state.sipOn;
    }
    const QRect screen = ScreenRect();
    const QRect sip = SipRect();
    info->fdwFlags = SIPF_DOCKED | (on ? SIPF_ON : 0);
    // The visible desktop ends at the top of the panel when it is up, otherwise at the strip kept
    // for the menu bar. The two differ by sipHeight.
    const LONG bottom = on ? sip.top() : screen.height() - menuBarHeight;
    info->rcVisibleDesktop = {0, topBarHeight, screen.width(), bottom};
    // Filled in even when the panel is down, so a caller can learn where it would appear.
    info->rcSipRect = {sip.left(), sip.top(), sip.right() + 1, sip.bottom() + 1};
    info->dwImDataSize = 0;
    return TRUE;
}

BOOL SHInitDialog(PSHINITDLGINFO pshidi) {
    if (!pshidi || !FindLocalWindow(pshidi->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const HWND dialog = pshidi->hDlg;
    // The flags count only when the mask says they were filled in; otherwise the call succeeds and
    // changes nothing.
    const DWORD flags = (pshidi->dwMask & SHIDIM_FLAGS) ? pshidi->dwFlags : 0;
    // Done before sizing, because SHIDIF_SIZEDLG asks below whether the panel is up and would
    // otherwise shrink the dialog for a panel about to go.
    if (flags & SHIDIF_SIPDOWN)
        SetSip(false);
    if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
        // Full-screen dialogs have no frame: their title shows in the navigation bar.
        const DWORD style = static_cast<DWORD>(GetWindowLong(dialog, GWL_STYLE));
        SetWindowLong(dialog, GWL_STYLE,
                      static_cast<LONG>(style & ~static_cast<DWORD>(WS_CAPTION | WS_BORDER |
                                                                    WS_DLGFRAME | WS_THICKFRAME)));
        const QRect screen = ScreenRect();
        int bottom = screen.height() - ((flags & SHIDIF_FULLSCREENNOMENUBAR) ? 0 : menuBarHeight);
        if (flags & SHIDIF_SIZEDLG) {
            SIPINFO sip{};
            sip.cbSize = sizeof sip;
            // Only this flag makes room for the panel. The full-screen sizes run on beneath it.
            SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0);
            if (sip.fdwFlags & SIPF_ON)
                bottom = sip.rcSipRect.top;
        }
        // SWP_FRAMECHANGED makes the window work out its client area again; without it the style
        // change above would not take effect on the frame.
        SetWindowPos(dialog, nullptr, 0, topBarHeight, screen.width(), bottom - topBarHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    if (flags & SHIDIF_DONEBUTTON)
        SHDoneButton(dialog, SHDB_SHOW);
    return TRUE;
}

BOOL SHDoneButton(HWND hwndRequester, DWORD dwState) {
    if (!FindLocalWindow(hwndRequester) || (dwState != SHDB_SHOW && dwState != SHDB_HIDE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The button belongs to the requester's top-level window.
    HWND top = hwndRequester;
    // Climbs while the window is a child, so a control inside a dialog sets the dialog's button.
    // The key must be a top-level window, because DoneShownLocked looks up the active one.
    while (GetWindowLong(top, GWL_STYLE) & WS_CHILD)
        top = GetParent(top);
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        state.doneButton[top] = dwState == SHDB_SHOW;
    }
    RepaintTopBar();
    return TRUE;
}

// The state is stored for the requester itself, without climbing to its parent, and takes effect
// while that window is the active one. State flags other than those for the task bar are accepted
// and ignored.
BOOL SHFullScreen(HWND hwndRequester, DWORD dwState) {
    if (!FindLocalWindow(hwndRequester)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        DWORD& flags = state.fullScreen[hwndRequester];
        // The two flags exclude each other, so setting one clears the other. If both are passed,
        // the second test runs last and the bar is shown.
        if (dwState & SHFS_HIDETASKBAR)
            flags = (flags & ~static_cast<DWORD>(SHFS_SHOWTASKBAR)) | SHFS_HIDETASKBAR;
        if (dwState & SHFS_SHOWTASKBAR)
            flags = (flags & ~static_cast<DWORD>(SHFS_HIDETASKBAR)) | SHFS_SHOWTASKBAR;
    }
    // Exposed rather than just repainted: when the bar goes, the windows beneath must fill its
    // place.
    ExposeScreen(QRegion(TopBarRect()));
    return TRUE;
}

HWND platform::ui::CreateTaskBarWindow() {
    // One task bar window is kept for the program. A stored handle whose window no longer exists
    // is passed over and a new window is made.
    if (HWND existing = taskBarWindow.load(); existing && FindLocalWindow(existing))
        return existing;
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &TaskBarProc;
        wc.lpszClassName = taskBarClass;
        RegisterClass(&wc);
    });
    const QRect bar = TopBarRect();
    HWND hwnd =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, taskBarClass, L"", WS_POPUP, bar.left(),
                       bar.top(), bar.width(), bar.height(), nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    // Must come before the window is shown: ProgramAreaLocked takes the bar's area away from
    // windows not registered as overlays, and this window lies entirely within it.
    SetTopBarOverlay(hwnd, true);
    taskBarWindow.store(hwnd);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

// Registers a top-level window that may draw over the bar; unknown windows and children are
// ignored. PaintShellAreas invalidates registered windows after each redraw of the bar, so they
// reappear on top of it.
void platform::ui::SetTopBarOverlay(HWND topLevel, bool overlay) {
    if (!FindLocalWindow(topLevel) || (GetWindowLong(topLevel, GWL_STYLE) & WS_CHILD))
        return;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        if (overlay)
            state.topBarOverlays[topLevel] = true;
        else
            state.topBarOverlays.erase(topLevel);
    }
    // A hidden window covers nothing, so nothing on the screen changes.
    if (IsWindowVisible(topLevel))
        ExposeScreen(QRegion(TopBarRect()));
}

// Makes a pop-up window along the bottom of the screen. hwndParent becomes its owner, which is
// where MenuBarProc posts button commands. hwndMB is set only on success.
BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi) {
    if (!pmbi || !FindLocalWindow(pmbi->hwndParent) || !RegisterMenuBarClass()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<platform::ui::MenuBarButton> buttons;
    if (!(pmbi->dwFlags & SHCMBF_EMPTYBAR) && pmbi->nToolBarId) {
        platform::ui::MenuBarLookup lookup = nullptr;
        {
            auto& bars = Bars();
            std::scoped_lock guard(bars.lock);
            // Copied so that the lookup runs without the lock and may itself call functions that
            // take it.
            lookup = bars.lookup;
        }
        // The buttons are loaded before the window is made, so an unknown toolbar leaves no empty
        // bar behind.
        if (!lookup || !lookup(pmbi->hInstRes, pmbi->nToolBarId, &buttons)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return FALSE;
        }
    }
    const QRect screen = ScreenRect();
    const DWORD style = WS_POPUP | ((pmbi->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    HWND bar = CreateWindowEx(WS_EX_TOPMOST, menuBarClass, L"", style, 0,
                              screen.height() - menuBarHeight, screen.width(), menuBarHeight,
                              pmbi->hwndParent, nullptr, pmbi->hInstRes, nullptr);
    if (!bar)
        return FALSE;
    {
        auto& bars = Bars();
        std::scoped_lock guard(bars.lock);
        // The handle exists only after creation, so a visible bar may already have been painted
        // empty. The InvalidateRect below brings the buttons onto the screen.
        bars.buttons[bar] = std::move(buttons);
    }
    InvalidateRect(bar, nullptr, TRUE);
    pmbi->hwndMB = bar;
    return TRUE;
}

// Blocks the caller, looking at the pen every 10 ms until the press is decided. It returns 0 when
// the pen is lifted or strays, and GN_CONTEXTMENU when it has been held long enough.
DWORD SHRecognizeGesture(SHRGINFO* shrg) {
    if (!shrg || !FindLocalWindow(shrg->hwndClient)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& state = State();
    const auto wait = (shrg->dwFlags & SHRG_LONGDELAY) ? holdTime * 2 : holdTime;
    POINT at{};
    for (;;) {
        bool held = false;
        {
            std::scoped_lock guard(state.lock);
            // A forced hold wins even when the pen is up, and is consumed here so that it counts
            // for one call.
            if (state.holdForced) {
                held = true;
                state.holdForced = false;
            } else if (!state.penDown) {
                return 0;
            } else if (std::abs(state.penAt.x - state.lastTapAt.x) > holdSlop ||
                       std::abs(state.penAt.y - state.lastTapAt.y) > holdSlop) {
                return 0;
            } else if (ShellClock::now() - state.penDownTime >= wait) {
                held = true;
            }
            at = state.penAt;
        }
        if (held)
            break;
        // Slept with the lock released, so that the thread that updates the pen can get in between
        // two looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // With SHRG_RETURNCMD the caller learns of the hold from the return value alone. Otherwise
    // WM_CONTEXTMENU is sent first, so the menu may have come and gone before this function
    // returns.
    if (!(shrg->dwFlags & SHRG_RETURNCMD)) {
        if (shrg->dwFlags & SHRG_NOTIFYPARENT) {
            SendMessage(GetParent(shrg->hwndClient), WM_CONTEXTMENU,
                        reinterpret_cast<WPARAM>(shrg->hwndClient), MAKELONG(at.x, at.y));
        } else {
            SendMessage(shrg->hwndClient, WM_CONTEXTMENU,
                        reinterpret_cast<WPARAM>(shrg->hwndClient), MAKELONG(at.x, at.y));
        }
    }
    return GN_CONTEXTMENU;
}

// An icon is identified by its window and id together. The icon handle is stored as given and
// drawn at each repaint, so the program must keep it alive while the icon is listed.
BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATA lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& state = State();
    // Asked before the shell's lock: the windows' lock comes first everywhere (the control
    // listing holds it while it takes the shell's), or the two threads wait on each other.
    const bool windowExists = FindLocalWindow(lpData->hWnd) != nullptr;
    {
        std::scoped_lock guard(state.lock);
        auto found = std::find_if(state.icons.begin(), state.icons.end(), [&](const auto& icon) {
            return icon.hwnd == lpData->hWnd && icon.id == lpData->uID;
        });
        switch (dwMessage) {
        case NIM_ADD:
            // Adding the same window and id twice fails and leaves the first icon as it was. Only
            // adding requires the window to exist; an icon can still be changed or deleted without
            // it.
            if (found != state.icons.end() || !windowExists) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // New icons go to the end of the list, which is the leftmost place in the bar. Fields
            // not flagged as valid are stored as zero, meaning no callback or no picture.
            state.icons.push_back({lpData->hWnd, lpData->uID,
                                   (lpData->uFlags & NIF_MESSAGE) ? lpData->uCallbackMessage : 0,
                                   (lpData->uFlags & NIF_ICON) ? lpData->hIcon : nullptr});
            break;
        case NIM_MODIFY:
            if (found == state.icons.end()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (lpData->uFlags & NIF_MESSAGE)
                found->callbackMessage = lpData->uCallbackMessage;
            if (lpData->uFlags & NIF_ICON)
                found->icon = lpData->hIcon;
            break;
        case NIM_DELETE:
            if (found == state.icons.end()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // Icons later in the list move one slot to the right at the next repaint.
            state.icons.erase(found);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    RepaintTopBar();
    return TRUE;
}

// Makes no sound: the request is written to standard error and reported as done.
BOOL MessageBeep(UINT uType) {
    std::fprintf(stderr, "MessageBeep(%u)\n", uType);
    return TRUE;
}

// Logs its arguments and reports success without further effect.
BOOL SHShellFunction21(HWND hwnd, BOOL flag) {
    OutputDebugStringW(platform::Format(L"SHShellFunction21(%d, %d)\n",
                                        static_cast<int>(reinterpret_cast<std::intptr_t>(hwnd)),
                                        flag)
                           .c_str());
    return TRUE;
}

// Starts lpFile as a program. A null or empty verb means "open", and any other verb is refused.
// The comparison is exact, so "Open" is refused as well.
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
    if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFO) || info->lpFile == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->lpVerb != nullptr && info->lpVerb[0] != L'\0' &&
        std::wstring_view(info->lpVerb) != L"open") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // A writable copy for CreateProcess. Without parameters it is an empty string, not a null
    // pointer.
    std::wstring parameters = info->lpParameters != nullptr ? info->lpParameters : L"";
    PROCESS_INFORMATION process{};
    if (!CreateProcess(info->lpFile, parameters.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, &process)) {
        info->hInstApp = nullptr;
        return FALSE;
    }
    CloseHandle(process.hThread);
    // With this flag the process handle passes to the caller, who must close it; otherwise it is
    // closed here.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process.hProcess;
    else
        CloseHandle(process.hProcess);
    // Any value above 32 says the start worked.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(33));
    return TRUE;
}

void platform::ui::SetMenuBarLookup(MenuBarLookup lookup) {
    auto& bars = Bars();
    std::scoped_lock guard(bars.lock);
    bars.lookup = lookup;
}

// Read at the moment of a tap, so a new handler applies to bars that already exist.
void platform::ui::SetMenuBarPopupHandler(MenuBarPopupHandler handler) {
    auto& bars = Bars();
    std::scoped_lock guard(bars.lock);
    bars.popupHandler = handler;
}

// Adds the button at the right end. From then on the bar owns the button's pop-up and destroys it
// with itself; when the call fails, the pop-up stays with the caller.
BOOL platform::ui::AddMenuBarButton(HWND menuBar, const MenuBarButton& button) {
    {
        auto& bars = Bars();
        std::scoped_lock guard(bars.lock);
        auto found = bars.buttons.find(menuBar);
        if (found == bars.buttons.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        found->second.push_back(button);
    }
    InvalidateRect(menuBar, nullptr, TRUE);
    return TRUE;
}

// Loads one icon in up to two sizes. The outputs are cleared first, so they are null on each path
// that returns 0. The result is 1 even when both sizes load, and also when just one of them does.
UINT ExtractIconEx(LPCWSTR file, int index, HICON* large, HICON* small, UINT icons) {
    if (large != nullptr)
        *large = nullptr;
    if (small != nullptr)
        *small = nullptr;
    if (file == nullptr || icons == 0 || index == 0)
        return 0;
    // GetModuleHandle finds modules that are already loaded and does not load the file.
    HMODULE module = GetModuleHandle(file);
    if (module == nullptr)
        return 0;
    // The sign is dropped and the number used as a resource id: -101 and 101 both load icon 101.
    const UINT id = static_cast<UINT>(index < 0 ? -index : index);
    UINT extracted = 0;
    if (large != nullptr)
        if ((*large = static_cast<HICON>(
                 LoadImage(module, MAKEINTRESOURCE(id), IMAGE_ICON, 32, 32, 0))) != nullptr)
            extracted = 1;
    if (small != nullptr)
        if ((*small = static_cast<HICON>(
                 LoadImage(module, MAKEINTRESOURCE(id), IMAGE_ICON, 16, 16, 0))) != nullptr)
            extracted = 1;
    return extracted;
}

// Unlike WorkArea this starts at the very top of the screen, bar included, and ends at the input
// panel while that is up.
RECT platform::ui::FreeArea() {
    const QRect screen = ScreenRect();
    RECT area{0, 0, screen.width(), screen.height()};
    auto& state = State();
    std::scoped_lock guard(state.lock);
    if (state.sipOn)
        area.bottom = SipRect().top();
    return area;
}

// Also switches the connection icon off or on, which moves the notification icons by one slot. It
// repaints nothing itself; the change shows when the bar is next drawn.
void platform::ui::SetStartButtonShown(bool shown) {
    startButtonShown.store(shown);
}

#pragma once

// State of the window manager shared by its parts (painting, input, shell areas, display).
// Not for callers of the layer.
//
// Lock order: platform::detail::WindowsLock(), then UiState::lock, then Screen::pixelLock;
// a ThreadQueue lock is never held while one of these is taken. No lock of this file is held
// while a window procedure runs.

#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenParts.h"
#include "platform/ui/Shell.h"
#include "platform/win/WindowInternal.h"

#include <QImage>
#include <QRegion>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::ui::detail {

using platform::detail::WindowObject;

// The handheld's navigation bar at the top, and the input panel's height.
constexpr int topBarHeight = 26;
constexpr int menuBarHeight = 26;
constexpr int sipHeight = 80;
// Frames: a one-pixel border, a two-pixel dialog frame, a thin caption, a sunken client edge.
constexpr int borderWidth = 1;
constexpr int dialogFrameWidth = 2;
constexpr int captionHeight = 16;
constexpr int clientEdgeWidth = 2;
// Stylus timing and slop, as the handheld's.
constexpr auto doubleTapTime = std::chrono::milliseconds(500);
constexpr int doubleTapSlop = 4;
constexpr auto holdTime = std::chrono::milliseconds(600);
constexpr int holdSlop = 5;

struct Screen {
    std::mutex pixelLock; // guards image's pixels (passed to every DC on the screen)
    QImage image;         // RGB32; its size never changes
};
Screen& TheScreen();
// Serves KV_TEST_CONTROL's requests when it is set (TestControl.cpp).
void StartTestControl();
QRgb ToQRgbDesktop();

struct PaintState {
    DWORD threadId = 0;
    QRegion update; // client coordinates
    bool erase = false;
    bool frame = false;
    bool internalPaint = false;
    bool redrawOff = false; // WM_SETREDRAW FALSE
    // In UiState::paintDue under this thread (kept by PaintChangedLocked).
    bool listed = false;
    DWORD listedThread = 0;
    bool Pending() const { return !update.isEmpty() || frame || internalPaint; }
    bool Due() const { return Pending() && !redrawOff; }
};

struct HotKey {
    HWND hwnd = nullptr;
    int id = 0;
    UINT modifiers = 0;
    UINT key = 0;
};

struct NotifyIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
};

struct UiState {
    std::mutex lock; // guards everything below
    std::unordered_map<HWND, PaintState> paint;
    // Each thread's windows with a paint due, in the order they came due: a message loop looks
    // at these, not at every window's state, at each message it takes.
    std::unordered_map<DWORD, std::vector<HWND>> paintDue;
    // Moves on whenever a window may have become one to paint: a paint came due, or the window
    // layer reported a change (shown, moved, restyled, destroyed).
    std::uint64_t paintableEpoch = 0;
    // Per thread, the epoch at which every window of its paintDue was found hidden: until the
    // epoch moves on, its loop need not look at them again (a hidden view keeps its paint until
    // it shows, and an idle program has many).
    std::unordered_map<DWORD, std::uint64_t> dueHiddenAt;
    std::unordered_map<HWND, QRegion> exposedBefore; // screen area of a window before a change
    HWND active = nullptr;                           // the window that last got WA_ACTIVE
    HWND capture = nullptr;
    BYTE keys[256] = {};
    UINT keyUpUsed = 0; // the key whose press chose in a menu: its release goes nowhere
    std::vector<HotKey> hotKeys;
    // Stylus.
    bool penDown = false;
    bool holdForced = false;
    POINT penAt{};
    std::chrono::steady_clock::time_point penDownTime;
    HWND lastTapWindow = nullptr;
    POINT lastTapAt{};
    std::chrono::steady_clock::time_point lastTapTime;
    HWND penTarget = nullptr; // where the pen went down (the top bar: null)
    bool penOnDoneButton = false;
    // Shell.
    bool sipOn = false;
    HWND sipOwner = nullptr;                    // the window that asked for the input panel
    HWND sipOwnerTop = nullptr;                 // and its top-level window
    std::unordered_map<HWND, DWORD> fullScreen; // SHFS_ flags per top-level window
    std::unordered_map<HWND, bool> doneButton;
    // Top-level windows that show over the top bar (status icons of programs).
    std::unordered_map<HWND, bool> topBarOverlays;
    std::vector<NotifyIcon> icons;
    std::wstring topTitle;
    // Where icons of any program of the screen lie over the top bar (x from, x to; screen
    // pixels): the title ends before them.
    std::vector<std::pair<int, int>> barIcons;
    HCURSOR cursor = nullptr;
    int screenshotCount = 0;
};
UiState& State();

// Screen geometry of a window; caller holds WindowsLock(). False for an unknown window.
struct Frame {
    QRect window;
    QRect client;
};
bool FrameLocked(HWND hwnd, Frame* frame);
bool IsVisibleLocked(HWND hwnd);
// The screen pixels a window may paint (client or whole window), children clipped out.
QRegion VisibleRegionLocked(HWND hwnd, bool clientOnly);
// The screen minus the shell's areas: where program windows show. Caller holds State().lock.
QRegion ProgramAreaLocked(HWND topLevel);
// The shell's areas showing now (the top bar, the input panel). Caller holds State().lock.
QRegion ShellAreasShownLocked();
// Top-level windows, topmost first (topmost windows ahead of the rest); WindowsLock held.
std::vector<HWND> TopLevelOrderLocked();

// Everything under `area` (screen pixels) is repainted: windows get update regions and the
// shell's areas are drawn at once.
void ExposeScreen(const QRegion& area);
void InvalidateLocked(HWND hwnd, PaintState& state, const QRegion& clientArea, bool erase);
// After every change of a window's paint state (caller holds State().lock): keeps paintDue.
void PaintChangedLocked(HWND hwnd, PaintState& paint);
// The window is gone: its paint state too. Caller holds State().lock.
void ForgetPaintLocked(HWND hwnd);
void WakeOwner(DWORD threadId);

// Shell areas (Shell.cpp): drawn on the screen, outside any program window.
void PaintShellAreas(const QRegion& area);
QRect TopBarRect();
// The top bar ("TopBar") and what a user taps in it ("Start", "ConnectionIcon", "NotifyIcon",
// "Done"), in screen pixels; empty while the bar is hidden.
std::vector<ScreenPart> ShellParts();
QRect SipRect();
QRect WorkArea();
bool TapShellArea(POINT at, bool down);
void TopLevelActivated(HWND hwnd);
// Whether a foreground window with this style, owner and title leaves the bar's title as it is.
bool LeavesBarTitle(DWORD style, HWND owner, const std::wstring& title);
void ForgetShellWindow(HWND hwnd);
// The icons over the top bar changed (SharedScreen.cpp learns them from every program).
void TopBarIconsShown(std::vector<std::pair<int, int>> spans);
void PaintCursorIndicator();
// The connection icon (ConnectionIcon.cpp): drawn in the top bar; a tap opens its menu, whose
// right edge is at `right`.
void DrawConnectionIcon(HDC dc, const QRect& at);
void OpenConnectionMenu(int right);
// The input panel: lowered when the window that raised it (or its top-level window) is hidden
// or destroyed, and when the focus moves to a window that takes no text.
void InputPanelOwnerGone(HWND hwnd);
void FocusChanged(HWND previous, HWND next);

// Input (Input.cpp): stylus and keys from the display or from tests, in screen pixels.
// The pop-up menu being tracked in this program (it holds the capture), else null: keys and
// taps go to it wherever they land.
HWND TrackedMenuWindow();
// A menu closed by the press of `key`: its release, still to come, reaches nothing.
void UseUpKeyRelease(UINT key);
void DeliverPen(UINT message, POINT at);
void DeliverKey(UINT key, bool down);

// Display (Display.cpp).
void StartDisplayIfAny();
void ScreenChanged(const QRect& area);
void PaintingSettled();
// Shows the desktop window if a display is wanted (the shared screen's owner calls it).
void ShowDisplayWindow();
// The shared screen was composed anew: the desktop window shows it.
void ComposedScreenChanged();

// Test control (TestControl.cpp): one request line in, one answer out, on a socket per program.
std::string ServeControlRequest(const std::string& request);
// The parts a window reported (ReportScreenParts), kept until it reports none or is destroyed:
// a later window may be given the same handle.
std::vector<ScreenPart> ScreenPartsOf(HWND hwnd);
void ForgetScreenParts(HWND hwnd);
void ServeSocket(std::string path, std::string (*serve)(const std::string&));

// One screen for every program of a device root (SharedScreen.cpp), on with KV_SHARED_SCREEN=1
// and a device root: each program publishes its screen and top-level windows in
// "<device root>/.screen", and one of them, the owner, composes them in z-order, shows the
// result and routes the stylus to the program under it and keys to the one in front.
bool SharedScreenOn();
void StartSharedScreen(); // when the program's first window shows
void StopSharedScreen();  // the program's run ended: it composes no more and hands the screen on
// Runs `work` unless the program's run has ended; a run ending waits for it. Work that draws
// for another program's request must not run while the program exits: what drawing uses goes
// with the exit.
void WhileRunning(const std::function<void()>& work);
void SharedScreenChanged();
void SharedScreenPublishNow(); // before anything new is drawn: a menu opening or closing
// The count of the program's publications once it is no longer `seen` (at once without one;
// half a second at the latest); nothing when the screen is not shared.
std::optional<std::uint64_t> SharedScreenPublications(std::optional<std::uint64_t> seen);
void SharedScreenFront(); // the program came to the front: activated, tapped or keyed
QImage ComposedScreen();
void RoutePen(UINT message, POINT at);
void RouteKey(UINT key, bool down);
void RouteText(const std::wstring& text);
void EndSharedScreen(); // the desktop window closed: every program of the screen ends

} // namespace platform::ui::detail

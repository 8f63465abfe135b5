/*
 * Answers size queries from the in-memory screen image, copies or saves that image, and feeds
 * synthetic pen and key input to the program. Pen and key events pass through DeliverPen and
 * DeliverKey, while injected text is posted straight to a window as characters. PumpMessages then
 * dispatches what is waiting in the calling thread's queue.
 */
#include "platform/base/DeviceIdentity.h"
#include "platform/base/Error.h"
#include "platform/ui/UiInternal.h"

#include <QImage>
#include <QImageWriter>

#include <cstdlib>
#include <string>

using namespace platform::ui::detail;

int GetSystemMetrics(int nIndex) {
    const QSize size = TheScreen().image.size();
    switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return size.width();
    case SM_CYSCREEN:
        return size.height();
    // Only the height loses the top bar; the full-screen width equals the screen width.
    case SM_CYFULLSCREEN:
        return size.height() - topBarHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 13;
    case SM_CYCAPTION:
        return captionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return borderWidth;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return dialogFrameWidth;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return clientEdgeWidth;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
        return menuBarHeight;
    // The metric is the full extent of the area around the first tap, so the slop counts once for
    // each side.
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 2 * doubleTapSlop;
    // An unsupported index gives 0 and sets no error.
    default:
        return 0;
    }
}

BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    switch (uiAction) {
    case SPI_GETWORKAREA: {
        if (!pvParam) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // RECT's right and bottom are exclusive, while QRect::right() is left + width - 1. Adding
        // the width avoids losing a pixel: left 0 and width 240 give 240, not 239.
        const QRect area = WorkArea();
        *static_cast<RECT*>(pvParam) = {area.left(), area.top(), area.left() + area.width(),
                                        area.top() + area.height()};
        return TRUE;
    }
    case SPI_GETSIPINFO:
    case SPI_SETSIPINFO:
        return SHSipInfo(uiAction, uiParam, pvParam, fWinIni);
    case SPI_GETPLATFORMTYPE:
    case SPI_GETOEMINFO:
        return platform::GetDeviceIdentityText(uiAction, uiParam, pvParam);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

SIZE platform::ui::ScreenSize() {
    const QSize size = TheScreen().image.size();
    return {size.width(), size.height()};
}

// The deep copy is made under the pixel lock, so the caller can use the result while drawing
// continues.
QImage platform::ui::GrabScreen() {
    auto& screen = TheScreen();
    std::scoped_lock guard(screen.pixelLock);
    return screen.image.copy();
}

// Without a path, the file goes into the folder named by KV_SCREENSHOT_DIR under a running number;
// with neither, the call fails.
bool platform::ui::SaveScreenshot(const char* path) {
    std::string target;
    if (path && *path) {
        target = path;
    } else {
        const char* folder = std::getenv("KV_SCREENSHOT_DIR");
        if (!folder || !*folder) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        int number = 0;
        {
            auto& state = State();
            std::scoped_lock guard(state.lock);
            // Counted under the lock so that concurrent calls get different numbers. A write that
            // fails afterwards still uses its number up.
            number = ++state.screenshotCount;
        }
        target = std::string(folder) + "/screen-" + std::to_string(number) + ".png";
    }
    const QImage image = GrabScreen();
    QImageWriter writer(QString::fromStdString(target), "png");
    if (!writer.write(image)) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

void platform::ui::InjectPenDown(int x, int y) {
    DeliverPen(WM_LBUTTONDOWN, POINT{x, y});
}

void platform::ui::InjectPenMove(int x, int y) {
    DeliverPen(WM_MOUSEMOVE, POINT{x, y});
}

void platform::ui::InjectPenUp(int x, int y) {
    DeliverPen(WM_LBUTTONUP, POINT{x, y});
}

void platform::ui::InjectTap(int x, int y) {
    InjectPenDown(x, y);
    InjectPenUp(x, y);
}

// Does not wait for any hold time. The flag is set between pen down and pen up, and the state lock
// is released before the pen-up is delivered.
void platform::ui::InjectTapAndHold(int x, int y) {
    InjectPenDown(x, y);
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        state.holdForced = true;
    }
    InjectPenUp(x, y);
}

void platform::ui::InjectKey(UINT virtualKey, bool down) {
    DeliverKey(virtualKey, down);
}

// Posts one WM_CHAR per character, with no key-down or key-up messages. Nothing happens when the
// foreground window is not found as a local one.
void platform::ui::InjectText(const std::wstring& text) {
    HWND foreground = GetForegroundWindow();
    auto window = platform::detail::FindLocalWindow(foreground);
    if (!window)
        return;
    HWND focus = nullptr;
    {
        // The focus is copied out under the queue's lock, which is released before any posting.
        std::scoped_lock guard(window->queue->lock);
        focus = window->queue->focus;
    }
    // Falls back to the foreground window when there is no focus or the focus window can no longer
    // be found.
    const HWND target = focus && platform::detail::FindLocalWindow(focus) ? focus : foreground;
    for (wchar_t character : text)
        platform::detail::PostInput(target, WM_CHAR, static_cast<WPARAM>(character), 1, POINT{0, 0},
                                    QS_KEY);
}

void platform::ui::PumpMessages() {
    MSG msg{};
    // Returns as soon as the queue is empty instead of waiting. PeekMessage reports WM_QUIT like
    // any other message, hence the test inside the loop.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // kept for the caller's loop
            return;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

#pragma once

// The program's screen: its size, the system metrics drawn on it, screenshots and the display
// back end, and input injection for tests.
//
// The screen is 240 x 320 unless KV_SCREEN_SIZE=WxH says otherwise. With a display it is shown
// in one desktop window, scaled KV_SCREEN_SCALE times (default 2); without one (no DISPLAY or
// WAYLAND_DISPLAY, QT_QPA_PLATFORM=offscreen, KV_HEADLESS=1) it lives in memory only.
//
// KV_SCREENSHOT_DIR: when set, the screen is written there as "screen.png" each time painting
// settles (the last thread with a pending paint has painted), replacing the previous file, and
// as "screen-<n>.png" on every SaveScreenshot(nullptr).

#include "platform/gdi/TextLog.h"
#include "platform/win/Window.h"

#include <string>
#include <vector>

class QImage;

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
int GetSystemMetrics(int nIndex);

// SystemParametersInfo.
#define SPI_SETWORKAREA 47
#define SPI_GETWORKAREA 48
#define SPI_SETSIPINFO 224
#define SPI_GETSIPINFO 225
BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

namespace platform::ui {

SIZE ScreenSize();
// The screen less the input panel when it is up: where menus, boxes and drop-downs go.
RECT FreeArea();
// A copy of the screen's pixels as they are now.
QImage GrabScreen();
// The texts the screen shows, each where it was drawn; recorded only while
// platform::gdi::RecordDrawnText is on (KV_TEST_CONTROL turns it on).
std::vector<platform::gdi::DrawnText> ScreenTexts();
// Writes the screen as PNG; a null path writes the next numbered file in KV_SCREENSHOT_DIR.
bool SaveScreenshot(const char* path);
// True when a desktop window shows the screen.
bool HasDisplay();
// Ends the display on the program's exit path, before static objects are destroyed: Qt's loop
// ends, the desktop window is destroyed on the display thread and the thread is joined. The
// screen stays in memory; no window shown afterwards brings the display back. RunApplication
// calls it when the program's loop ends; a program or test with its own main calls it itself.
void StopDisplay();

// Test-facing input, in screen pixels; delivered as the display's input is. A tap is a pen
// down and up at one point; a tap and hold is recognised by SHRecognizeGesture.
void InjectPenDown(int x, int y);
void InjectPenMove(int x, int y);
void InjectPenUp(int x, int y);
void InjectTap(int x, int y);
void InjectTapAndHold(int x, int y);
void InjectKey(UINT virtualKey, bool down);
// Characters as the input panel sends them: WM_CHAR to the focus window.
void InjectText(const std::wstring& text);

// Handles every message waiting for the calling thread (sent, posted, paint, due timers) and
// returns; for tests and benchmarks that drive a window without a message loop.
void PumpMessages();

} // namespace platform::ui

/*
 * Windows made by MakePainter run a procedure that notes chosen messages in one process-wide
 * journal before handling them, so a test can pump messages, then ask the journal what arrived and
 * the grabbed screen what was drawn. The fixture empties that journal before each test and
 * destroys the windows handed to Keep after it. Colours are compared as opaque QRgb values: Rgb
 * converts the expected one and Pixel reads the actual one.
 */
#pragma once

// Shared by the window manager's tests: a headless screen, a fresh device root, and windows
// that paint themselves in one colour and record what they hear.

#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace uitest {

struct Heard {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages heard by the recording windows, of every thread.
struct Journal {
    std::mutex lock;
    std::vector<Heard> heard;
    void Add(const Heard& entry) {
        std::scoped_lock guard(lock);
        heard.push_back(entry);
    }
    // Hands over the entries and leaves the journal empty under one lock, so nothing added by
    // another thread falls between. Tests also call it just to drop what came before the step they
    // check; Count leaves the entries in place.
    std::vector<Heard> Take() {
        std::scoped_lock guard(lock);
        return std::exchange(heard, {});
    }
    int Count(HWND hwnd, UINT message) {
        std::scoped_lock guard(lock);
        int count = 0;
        for (const auto& entry : heard)
            count += entry.hwnd == hwnd && entry.message == message;
        return count;
    }
};

inline Journal& TheJournal() {
    static Journal journal;
    return journal;
}

inline bool Recorded(UINT message) {
    switch (message) {
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_HOTKEY:
    case WM_CONTEXTMENU:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_COMMAND:
    case WM_SETTINGCHANGE:
    case WM_CAPTURECHANGED:
        return true;
    default:
        // Private messages from WM_APP (0x8000) up are recorded, as are registered ones from
        // 0xC000; those from WM_USER (0x0400) up to WM_APP are not.
        return message >= WM_APP;
    }
}

// Paints its client area in the colour kept in GWL_USERDATA (a COLORREF).
inline LRESULT PainterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Recorded(message))
        TheJournal().Add({hwnd, message, wParam, lParam});
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        HBRUSH brush =
            CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hwnd, GWL_USERDATA)));
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Leaves painting to DefWindowProc: only the class brush shows.
inline LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Recorded(message))
        TheJournal().Add({hwnd, message, wParam, lParam});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

constexpr COLORREF plainColour = RGB(200, 40, 40);

inline void RegisterTestClasses() {
    // The static's initialiser runs once even when several threads make windows, so no class is
    // registered twice.
    static const bool done = [] {
        WNDCLASS painter{};
        painter.lpfnWndProc = PainterProc;
        painter.lpszClassName = L"TestPainter";
        RegisterClass(&painter);
        painter.lpszClassName = L"TestPainterDbl";
        painter.style = CS_DBLCLKS;
        RegisterClass(&painter);
        WNDCLASS plain{};
        plain.lpfnWndProc = PlainProc;
        plain.lpszClassName = L"TestPlain";
        plain.hbrBackground = CreateSolidBrush(plainColour);
        RegisterClass(&plain);
        return true;
    }();
    (void)done;
}

inline HWND MakePainter(COLORREF colour, int x, int y, int width, int height, HWND parent = nullptr,
                        DWORD style = 0, const wchar_t* className = L"TestPainter") {
    RegisterTestClasses();
    // With a parent, x and y count from its client area; without one they are screen coordinates.
    const DWORD kind = parent ? WS_CHILD : WS_POPUP;
    HWND hwnd = CreateWindowEx(0, className, L"", kind | style, x, y, width, height, parent,
                               nullptr, nullptr, nullptr);
    // Set only after creation, so a message handled during CreateWindowEx still finds 0, which is
    // black.
    SetWindowLongPtr(hwnd, GWL_USERDATA, static_cast<LONG_PTR>(colour));
    return hwnd;
}

// A COLORREF keeps red in its low byte, a QRgb blue: RGB(0, 0, 200) is 0x00C80000 and becomes
// 0xFF0000C8.
inline QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

inline QRgb Pixel(int x, int y) {
    // The alpha byte is forced to 255 so that the result can equal one from Rgb.
    return platform::ui::GrabScreen().pixel(x, y) | 0xFF000000u;
}

class UiTest : public ::testing::Test {
protected:
    // A derived fixture's own SetUpTestSuite hides this one and must call it.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override { TheJournal().Take(); }
    void TearDown() override {
        for (HWND hwnd : made)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        platform::ui::PumpMessages();
    }
    HWND Keep(HWND hwnd) {
        made.push_back(hwnd);
        return hwnd;
    }
    platform::testing::TempDeviceRoot root;
    std::vector<HWND> made;
};

} // namespace uitest

/*
 * Gives control tests a parent window whose ParentProc writes the notifications it receives into
 * process-wide stores, which a test then reads back and compares. ControlTest creates that window
 * before each test, and its helpers make child controls, inject pen and key input, and sample
 * screen pixels. Input and painting take effect when messages are pumped, so the helpers pump
 * before they return or before they read a pixel. Journal, DrawItems, ParentBrush and NotifyResult
 * outlive a single test, so SetUp resets all four.
 */
#pragma once

// Shared by the tests of the basic controls: a headless screen, a fresh device root, and a
// parent window that records the notifications its controls send.

#include "platform/controls/ControlSupport.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace controltest {

// The defaulted comparison covers all fields, so a test can match a whole journal against a
// literal vector. Fields a message doesn't carry are stored as 0.
struct Heard {
    UINT message;
    UINT code; // WM_COMMAND / WM_NOTIFY code, scroll code
    UINT id;
    int pos; // scroll position
    HWND from;
    bool operator==(const Heard&) const = default;
};

// A static inside an inline function is one object for the whole program, whichever source file
// calls it.
inline std::vector<Heard>& Journal() {
    static std::vector<Heard> heard;
    return heard;
}

// The brush the parent answers WM_CTLCOLOR* with (null: none).
inline HBRUSH& ParentBrush() {
    static HBRUSH brush = nullptr;
    return brush;
}

// What the parent answers WM_NOTIFY with.
inline LRESULT& NotifyResult() {
    static LRESULT result = 0;
    return result;
}

// These are copies of the structures, so sizes and states stay readable later, but the device
// context in them is good only while the message is handled.
inline std::vector<DRAWITEMSTRUCT>& DrawItems() {
    static std::vector<DRAWITEMSTRUCT> items;
    return items;
}

inline LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Journal().push_back(
            {message, HIWORD(wParam), LOWORD(wParam), 0, reinterpret_cast<HWND>(lParam)});
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        Journal().push_back(
            {message, header->code, static_cast<UINT>(header->idFrom), 0, header->hwndFrom});
        return NotifyResult();
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The cast to short keeps negative positions: a high word of 0xFFFF is recorded as -1, not
        // 65535.
        Journal().push_back({message, LOWORD(wParam), 0, static_cast<short>(HIWORD(wParam)),
                             reinterpret_cast<HWND>(lParam)});
        return 0;
    case WM_DRAWITEM:
        DrawItems().push_back(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
        // Without a brush the message goes on to DefWindowProc, which answers with the system
        // colours.
        if (ParentBrush())
            return reinterpret_cast<LRESULT>(ParentBrush());
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// COLORREF keeps red in its low byte while QRgb keeps blue there, so the channels are repacked.
// The result is opaque, as PixelOf's values are.
inline QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

class ControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        // The static initialiser runs once per process, because registering the same class name a
        // second time would fail.
        static const bool registered = [] {
            WNDCLASS parentClass{};
            parentClass.lpfnWndProc = ParentProc;
            parentClass.lpszClassName = L"ControlTestParent";
            parentClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            return RegisterClass(&parentClass) != 0;
        }();
        ASSERT_TRUE(registered);
        Journal().clear();
        DrawItems().clear();
        ParentBrush() = nullptr;
        NotifyResult() = 0;
        parent = CreateWindowEx(0, L"ControlTestParent", L"", WS_POPUP | WS_VISIBLE, 0, parentTop,
                                240, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        SetForegroundWindow(parent);
        platform::ui::PumpMessages();
    }

    void TearDown() override {
        if (IsWindow(parent))
            DestroyWindow(parent);
        platform::ui::PumpMessages();
        // The brush goes last: the window and its pending paints could still ask for it until
        // then.
        if (ParentBrush())
            DeleteObject(ParentBrush());
        ParentBrush() = nullptr;
    }

    // For a child window the menu argument carries the control id. The pump lets the first paint
    // happen, so anything sent during creation is already recorded on return.
    HWND Make(LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width, int height,
              int id) {
        HWND hwnd = CreateWindowEx(
            0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        platform::ui::PumpMessages();
        return hwnd;
    }

    static POINT OnScreen(HWND hwnd, int x, int y) {
        POINT at{x, y};
        ClientToScreen(hwnd, &at);
        return at;
    }
    static void Tap(HWND hwnd, int x, int y) {
        const POINT at = OnScreen(hwnd, x, y);
        platform::ui::InjectTap(at.x, at.y);
        platform::ui::PumpMessages();
    }
    static void Key(UINT key) {
        platform::ui::InjectKey(key, true);
        platform::ui::InjectKey(key, false);
        platform::ui::PumpMessages();
    }
    static void Type(const std::wstring& text) {
        platform::ui::InjectText(text);
        platform::ui::PumpMessages();
    }
    // A pixel of the screen at a point of the window's client area, after painting.
    static QRgb PixelOf(HWND hwnd, int x, int y) {
        // Pending paints must run before the grab. The alpha byte is forced to 0xFF so that the
        // value compares equal to Rgb and qRgb.
        platform::ui::PumpMessages();
        const POINT at = OnScreen(hwnd, x, y);
        return platform::ui::GrabScreen().pixel(at.x, at.y) | 0xFF000000u;
    }
    static std::vector<Heard> Take() { return std::exchange(Journal(), {}); }
    // Empties the whole journal, so entries of other messages are dropped as well.
    static std::vector<UINT> TakeCodes(UINT message) {
        std::vector<UINT> codes;
        for (const auto& heard : Take())
            if (heard.message == message)
                codes.push_back(heard.code);
        return codes;
    }

    static constexpr int parentTop = 40;
    platform::testing::TempDeviceRoot root;
    HWND parent = nullptr;
};

} // namespace controltest

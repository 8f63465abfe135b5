/*
 * Gives each test a visible parent window and turns the messages its controls send into records a
 * test can compare. ParentProc receives them: a WM_NOTIFY is summed up by Describe, stored in the
 * one shared Recorder and then answered by the test's own function, while a WM_COMMAND is stored
 * as its code. The fixture resets the recorder before each parent is created, and Take empties the
 * notices, so tests call it after their preparations to see only what follows.
 */
#pragma once

// Shared by the list view, tree view and date picker tests: a headless screen, a fresh device
// root, and a parent window that records the notifications its controls send and lets a test
// answer them.

#include "platform/controls/ListCtrl.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace listtest {

struct Notice {
    UINT code;
    // The meaning depends on the code: a column for LVN_COLUMNCLICK, a virtual key for
    // LVN_KEYDOWN, the item spec for NM_CUSTOMDRAW.
    int item;      // NMLISTVIEW / NMITEMACTIVATE item, or -1
    DWORD stage;   // NM_CUSTOMDRAW stage
    UINT newState; // LVN_ITEMCHANGED
    UINT oldState;
};

struct Recorder {
    std::vector<Notice> notices;
    std::vector<UINT> commands;
    // Answers a notification; unset answers 0.
    std::function<LRESULT(NMHDR*)> answer;
    // Codes not worth recording (focus, cache hints ...).
    std::vector<UINT> ignored;
};

inline Recorder& TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// Reads the item of the structures a list view sends; other controls' notices keep -1.
inline Notice Describe(NMHDR* header) {
    Notice notice{header->code, -1, 0, 0, 0};
    wchar_t className[32] = {};
    GetClassName(header->hwndFrom, className, 32);
    if (header->code == NM_CUSTOMDRAW) {
        auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
        notice.stage = draw->dwDrawStage;
        notice.item = static_cast<int>(draw->dwItemSpec);
        return notice;
    }
    // Each code below is cast to a list view structure, so the sender's class must be settled
    // first; another control may send the same code with a smaller structure.
    if (std::wstring(className) != WC_LISTVIEW)
        return notice;
    switch (header->code) {
    case LVN_ITEMCHANGED:
    case LVN_DELETEITEM:
    case LVN_DELETEALLITEMS:
    case LVN_INSERTITEM:
    case LVN_COLUMNCLICK:
    case NM_CLICK:
    case NM_DBLCLK:
    case NM_RCLICK:
    case LVN_ITEMACTIVATE: {
        auto* list = reinterpret_cast<NMLISTVIEW*>(header);
        notice.item = header->code == LVN_COLUMNCLICK ? list->iSubItem : list->iItem;
        notice.newState = list->uNewState;
        notice.oldState = list->uOldState;
        break;
    }
    case LVN_GETDISPINFO:
        notice.item = reinterpret_cast<NMLVDISPINFO*>(header)->item.iItem;
        break;
    case GN_CONTEXTMENU:
        notice.item = static_cast<int>(reinterpret_cast<NMRGINFO*>(header)->dwItemSpec);
        break;
    case LVN_KEYDOWN:
        notice.item = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
        break;
    default:
        break;
    }
    return notice;
}

inline LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& recorder = TheRecorder();
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        bool ignored = false;
        for (UINT code : recorder.ignored)
            ignored = ignored || header->code == code;
        // An ignored code is only left out of the record; the answer function still sees it.
        if (!ignored)
            recorder.notices.push_back(Describe(header));
        return recorder.answer ? recorder.answer(header) : 0;
    }
    if (message == WM_COMMAND) {
        recorder.commands.push_back(static_cast<UINT>(wParam));
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

inline QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

inline QRgb Pixel(int x, int y) {
    // Forcing the alpha to opaque makes the value comparable with Rgb, since qRgb also yields an
    // opaque colour.
    return platform::ui::GrabScreen().pixel(x, y) | 0xFF000000u;
}

class ControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        // The static runs the registration once per process; registering the same class name again
        // would fail.
        static const bool registered = [] {
            WNDCLASS parent{};
            parent.lpfnWndProc = ParentProc;
            parent.lpszClassName = L"ListTestParent";
            parent.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            return RegisterClass(&parent) != 0;
        }();
        ASSERT_TRUE(registered);
        // Creating the parent already sends messages to ParentProc, so an answer left by an
        // earlier test must be gone by now.
        TheRecorder() = Recorder{};
        parent = CreateWindowEx(0, L"ListTestParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        platform::ui::PumpMessages();
    }
    void TearDown() override {
        // Answers often capture a test's locals by reference, and those are dead here. Destroying
        // the windows can still send notifications, so the answer goes first.
        TheRecorder().answer = nullptr;
        if (IsWindow(parent))
            DestroyWindow(parent);
        platform::ui::PumpMessages();
    }
    std::vector<Notice> Take() { return std::exchange(TheRecorder().notices, {}); }
    static std::vector<Notice> Of(const std::vector<Notice>& notices, UINT code) {
        std::vector<Notice> kept;
        for (const auto& notice : notices)
            if (notice.code == code)
                kept.push_back(notice);
        return kept;
    }

    platform::testing::TempDeviceRoot root;
    HWND parent = nullptr;
};

} // namespace listtest

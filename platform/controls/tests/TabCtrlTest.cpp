// The tab control: items and selection as messages and results, taps and keys with the
// parent's notifications (and its refusal), the row at the bottom on the screen, tabs that do
// not fit, and tap and hold.

#include "platform/controls/TabCtrl.h"
#include "platform/controls/TapAndHold.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tab_ctrl_test {

namespace {

// Drives a tab control by window messages, injected taps and keys, and its wrapper class, then
// compares results, notifications and screen pixels. The parent window's procedure appends each
// WM_NOTIFY and WM_CONTEXTMENU to one shared list and answers from three flags. A test sets the
// flags, acts on the control, pumps messages and then reads the list, either whole or as codes
// without the focus notices. List and flags outlive a test, so the fixture resets them before it
// creates a new parent. The defaulted equality lets an expected sequence be compared with what was
// heard in one step.
struct Heard {
    UINT message;
    UINT code;
    DWORD item; // NMRGINFO's item for the gesture notifications
    bool operator==(const Heard&) const = default;
};

// At namespace scope because the window procedure is a plain function and cannot reach the
// fixture's members.
std::vector<Heard> heard;
// The answer to TCN_SELCHANGING: true keeps the old tab selected and no TCN_SELCHANGE follows.
bool refuseChange = false;
// The answer to NM_RECOGNIZEGESTURE: true tells the control that the parent deals with the
// gesture, and GN_CONTEXTMENU is then not sent.
bool parentRecognises = false;
// The answer to GN_CONTEXTMENU: false makes the control go on to WM_CONTEXTMENU.
bool answerContextMenu = true;

// The result of WM_NOTIFY travels back to the control as the return value, so the flags steer what
// the control does next.
LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Stays 0 for other codes: lParam points to an NMRGINFO only for the two gesture
        // notifications, and reading dwItemSpec from another structure would give a meaningless
        // value.
        DWORD item = 0;
        if (header->code == NM_RECOGNIZEGESTURE || header->code == GN_CONTEXTMENU)
            item = reinterpret_cast<const NMRGINFO*>(lParam)->dwItemSpec;
        // Recorded before the answer is chosen, so a change that is refused still appears in the
        // list.
        heard.push_back({message, header->code, item});
        if (header->code == TCN_SELCHANGING)
            return refuseChange ? TRUE : FALSE;
        if (header->code == NM_RECOGNIZEGESTURE)
            return parentRecognises ? TRUE : FALSE;
        if (header->code == GN_CONTEXTMENU)
            return answerContextMenu ? TRUE : FALSE;
        return 0;
    }
    // Handled here and not passed to DefWindowProc; code and item are 0 because the message has
    // neither.
    case WM_CONTEXTMENU:
        heard.push_back({message, 0, 0});
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

constexpr int parentLeft = 0;
constexpr int parentTop = 40;
constexpr int tabId = 1191;

// COLORREF keeps red in its lowest byte and QRgb keeps it in the third, so the channels are moved
// one by one: RGB(200, 0, 0) is 0x0000C8 and becomes 0xFFC80000. The alpha byte is 0xFF, which a
// screen pixel must also have to compare equal.
QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

class TabCtrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        // A window class name can be registered only once in a process, so the static runs the
        // registration for the first test and later tests reuse its result.
        static const bool registered = [] {
            WNDCLASS parentClass{};
            parentClass.lpfnWndProc = ParentProc;
            parentClass.lpszClassName = L"TabTestParent";
            parentClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            return RegisterClass(&parentClass) != 0;
        }();
        ASSERT_TRUE(registered);
        heard.clear();
        refuseChange = false;
        parentRecognises = false;
        answerContextMenu = true;
        parent = CreateWindowEx(0, L"TabTestParent", L"", WS_POPUP | WS_VISIBLE, parentLeft,
                                parentTop, 240, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        SetForegroundWindow(parent);
        platform::ui::PumpMessages();
    }

    void TearDown() override {
        // Destroying the parent also destroys the tab control in it, so tests need not clean up
        // their own.
        if (IsWindow(parent))
            DestroyWindow(parent);
        // Empties the queue, so nothing left over reaches the next test's windows.
        platform::ui::PumpMessages();
    }

    // Makes the control at (10, 10) in the parent. For a child window the menu argument carries
    // the control's id. The check is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    HWND MakeTabs(DWORD style, int width = 200, int height = 120) {
        HWND tabs = CreateWindowEx(
            0, WC_TABCONTROL, L"", WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(tabId)), nullptr, nullptr);
        EXPECT_NE(tabs, nullptr);
        return tabs;
    }

    // Returns the index the tab really got, which can differ from `at`, or -1 on failure.
    static LRESULT Insert(HWND tabs, int at, const wchar_t* text, LPARAM param = 0) {
        TCITEM item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        // TCITEM has a writable text pointer because it also serves for reading items back; an
        // insertion only reads the text.
        item.pszText = const_cast<wchar_t*>(text);
        item.lParam = param;
        return SendMessage(tabs, TCM_INSERTITEM, static_cast<WPARAM>(at),
                           reinterpret_cast<LPARAM>(&item));
    }

    // The centre of a tab in screen pixels.
    static POINT TabCentre(HWND tabs, int index) {
        // The rectangle is in the control's client coordinates. A tab that is scrolled out of view
        // answers with an empty one, so ask only for tabs that show.
        RECT r{};
        EXPECT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(&r)));
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // With the parent at (0, 40) and the control at (10, 10) in it, a centre of (50, 110)
        // becomes (60, 160) on the screen.
        ClientToScreen(tabs, &at);
        return at;
    }

    // Keeps the order of arrival. Focus notices are dropped because a tap or SetFocus may add
    // them, which would disturb the exact sequences the tests expect.
    std::vector<UINT> NotifyCodes() const {
        std::vector<UINT> codes;
        for (const Heard& h : heard)
            if (h.message == WM_NOTIFY && h.code != NM_SETFOCUS && h.code != NM_KILLFOCUS)
                codes.push_back(h.code);
        return codes;
    }

    // Constructed before SetUp and destroyed after TearDown, so it lasts longer than the windows.
    platform::testing::TempDeviceRoot root;
    HWND parent = nullptr;
};

TEST_F(TabCtrlTest, ItemsAndSelectionAnswerAsTheHandheld) {
    HWND tabs = MakeTabs(TCS_BOTTOM);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(Insert(tabs, 0, L"Voice", 11), 0);
    // The first tab of an empty control is selected.
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Insert(tabs, 7, L"Data", 22), 1); // past the end appends
    // The row is now Fax, Voice, Data, and Voice, still selected, has gone from index 0 to 1.
    EXPECT_EQ(Insert(tabs, 0, L"Fax", 33), 0);  // in front moves the selection with its tab
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);

    // Room for three characters and the terminator, so "Voice" comes back as "Voi".
    wchar_t text[4] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text;
    item.cchTextMax = 4;

    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    // The rows run in order on one control. The failed selection of tab 3 must leave tab 1
    // selected, since the next row expects 1 as the previous selection; that row then leaves tab 2
    // selected for the deletions below.
    const Case cases[] = {
        {"count", TCM_GETITEMCOUNT, 0, 0, 3},
        {"insert at a negative index", TCM_INSERTITEM, static_cast<WPARAM>(-1),
         reinterpret_cast<LPARAM>(&item), -1},
        {"insert without an item", TCM_INSERTITEM, 0, 0, -1},
        {"get out of range", TCM_GETITEM, 3, reinterpret_cast<LPARAM>(&item), FALSE},
        {"get without an item", TCM_GETITEM, 0, 0, FALSE},
        {"set out of range", TCM_SETITEM, 9, reinterpret_cast<LPARAM>(&item), FALSE},
        {"select out of range", TCM_SETCURSEL, 3, 0, -1},
        {"select answers the previous", TCM_SETCURSEL, 2, 0, 1},
        {"rectangle out of range", TCM_GETITEMRECT, 5, 0, FALSE},
        {"delete out of range", TCM_DELETEITEM, 3, 0, FALSE},
        {"a list box message", LB_GETCURSEL, 0, 0, LB_ERR},
        {"a combo box message", CB_GETCURSEL, 0, 0, CB_ERR},
        {"one row", TCM_GETROWCOUNT, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessage(tabs, c.message, c.wParam, c.lParam), c.expected) << c.what;

    // Text is cut to the buffer; a null buffer for text is a failure, not a crash.
    ASSERT_TRUE(SendMessage(tabs, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, L"Voi");
    EXPECT_EQ(item.lParam, 11);
    item.pszText = nullptr;
    EXPECT_FALSE(SendMessage(tabs, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));

    // Selecting by message tells nobody.
    EXPECT_TRUE(NotifyCodes().empty());

    // Deleting the selected tab leaves no selection; one before it moves it down.
    EXPECT_TRUE(SendMessage(tabs, TCM_DELETEITEM, 2, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
    // Fax and Voice are left. With Voice selected at 1, deleting Fax at 0 must bring the selection
    // to 0.
    SendMessage(tabs, TCM_SETCURSEL, 1, 0);
    EXPECT_TRUE(SendMessage(tabs, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(SendMessage(tabs, TCM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
}

TEST_F(TabCtrlTest, TapSelectsUnlessTheParentRefuses) {
    HWND tabs = MakeTabs(TCS_BOTTOM);
    Insert(tabs, 0, L"GSM");
    Insert(tabs, 1, L"Call Divert");
    Insert(tabs, 2, L"Security");

    // The first insertion already selected tab 0, so this tap is a real change.
    POINT at = TabCentre(tabs, 2);
    platform::ui::InjectTap(at.x, at.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    // The selection changes before the gesture is asked about, and the click comes last. The tap
    // is too short for GN_CONTEXTMENU.
    EXPECT_EQ(NotifyCodes(),
              (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE, NM_RECOGNIZEGESTURE, NM_CLICK}));

    heard.clear();
    refuseChange = true;
    at = TabCentre(tabs, 0);
    platform::ui::InjectTap(at.x, at.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    // A refusal drops only TCN_SELCHANGE; the gesture query and the click still arrive.
    EXPECT_EQ(NotifyCodes(), (std::vector<UINT>{TCN_SELCHANGING, NM_RECOGNIZEGESTURE, NM_CLICK}));

    // A tap on the selected tab changes nothing.
    heard.clear();
    refuseChange = false;
    at = TabCentre(tabs, 2);
    platform::ui::InjectTap(at.x, at.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(NotifyCodes(), (std::vector<UINT>{NM_RECOGNIZEGESTURE, NM_CLICK}));
}

TEST_F(TabCtrlTest, ArrowKeysMoveTheSelectionWithinTheRow) {
    HWND tabs = MakeTabs(0);
    Insert(tabs, 0, L"One");
    Insert(tabs, 1, L"Two");
    // Injected keys go to the window with the focus.
    SetFocus(tabs);
    platform::ui::PumpMessages();
    heard.clear();

    struct Case {
        UINT key;
        int selected;
        std::vector<UINT> codes;
    };
    // Each row starts from the selection the row before it left: 0, then 1, 1, 0, 0 and 1. A key
    // that cannot move the selection still reports TCN_KEYDOWN but asks for no change.
    const Case cases[] = {
        {VK_RIGHT, 1, {TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}},
        {VK_RIGHT, 1, {TCN_KEYDOWN}}, // the last tab stays
        {VK_HOME, 0, {TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}},
        {VK_LEFT, 0, {TCN_KEYDOWN}},
        {VK_END, 1, {TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}},
    };
    for (const Case& c : cases) {
        heard.clear();
        platform::ui::InjectKey(c.key, true);
        // The release adds no notification, so each list holds a single TCN_KEYDOWN.
        platform::ui::InjectKey(c.key, false);
        platform::ui::PumpMessages();
        EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), c.selected) << c.key;
        EXPECT_EQ(NotifyCodes(), c.codes) << c.key;
    }
    // Without this answer a dialog would take the arrow keys to move between its controls.
    EXPECT_EQ(SendMessage(tabs, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(TabCtrlTest, BottomRowIsDrawnBelowTheDisplayArea) {
    HWND tabs = MakeTabs(TCS_BOTTOM, 200, 120);
    Insert(tabs, 0, L"Device");
    Insert(tabs, 1, L"Connections");
    // Paints parent and control at once, so the screen grabbed below shows the finished row.
    UpdateWindow(parent);
    UpdateWindow(tabs);

    RECT first{};
    RECT second{};
    SendMessage(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessage(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // 120 is the control's height: the row ends flush with its lower edge.
    EXPECT_EQ(first.bottom, 120);
    EXPECT_EQ(first.top, second.top);
    EXPECT_EQ(first.right, second.left);
    EXPECT_GE(first.bottom - first.top, 20);

    // The display area of the window, and back.
    RECT display{0, 0, 200, 120};
    SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    EXPECT_LE(display.bottom, first.top);
    EXPECT_GT(display.bottom, 0);
    // Takes the result of the first conversion as its input, so the two directions must cancel out
    // exactly to give the 200 by 120 window again.
    SendMessage(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&display));
    EXPECT_EQ(display.left, 0);
    EXPECT_EQ(display.top, 0);
    EXPECT_EQ(display.right, 200);
    EXPECT_EQ(display.bottom, 120);

    // Selected tab in the window colour, joined to the display area; the other in the face
    // colour behind the frame line.
    const QImage screen = platform::ui::GrabScreen();
    // Takes client coordinates of the control and reads from the one grabbed image; the alpha byte
    // is forced to 0xFF to match Rgb.
    auto pixel = [&](int x, int y) {
        POINT at{x, y};
        ClientToScreen(tabs, &at);
        return screen.pixel(at.x, at.y) | 0xFF000000u;
    };
    // The frame line runs along the top of the row. It shows above the second tab and is
    // interrupted at the first, which is selected because it was inserted first.
    const int lineY = first.top;
    EXPECT_EQ(pixel(first.left + 2, first.bottom - 3), Rgb(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(pixel(second.left + 2, second.bottom - 3), Rgb(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(pixel(second.left + 3, lineY), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(pixel(first.left + 3, lineY), Rgb(GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(pixel(first.left, first.bottom - 3), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(pixel(5, 5), Rgb(GetSysColor(COLOR_WINDOW)));
}

TEST_F(TabCtrlTest, TabsThatDoNotFitScrollIntoView) {
    HWND tabs = MakeTabs(TCS_BOTTOM, 120, 60);
    for (int i = 0; i < 6; ++i)
        Insert(tabs, i, L"Settings");
    RECT r{};
    SendMessage(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_GT(r.right, r.left);
    SendMessage(tabs, TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.right, r.left); // out of view

    // The answer is the previous selection, tab 0. Selecting tab 5 also scrolls the row, so tab 0
    // loses its rectangle.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 5, 0), 0);
    SendMessage(tabs, TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&r));
    EXPECT_GT(r.right, r.left);
    EXPECT_LE(r.right, 120);
    SendMessage(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.right, r.left);

    // A tap on the selected tab hits it where it is drawn now.
    TCHITTESTINFO hit{};
    // Read again because r was last filled for tab 0, whose rectangle is empty now.
    SendMessage(tabs, TCM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&r));
    hit.pt = POINT{r.left + 2, r.top + 2};
    EXPECT_EQ(SendMessage(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 5);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_ONITEMLABEL));
    // Above the row, in the display area, where no tab can be hit.
    hit.pt = POINT{5, 5};
    EXPECT_EQ(SendMessage(tabs, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_NOWHERE));
}

TEST_F(TabCtrlTest, TapAndHoldRaisesTheContextNotification) {
    HWND tabs = MakeTabs(TCS_BOTTOM);
    Insert(tabs, 0, L"GSM");
    Insert(tabs, 1, L"Network");
    // One point serves all three cases; the 1 in the expected entries is the index of the tab
    // under it.
    const POINT at = TabCentre(tabs, 1);

    struct Case {
        const char* what;
        bool recognises;
        bool answers;
        std::vector<Heard> expected;
    };
    const Case cases[] = {
        {"parent answers the notification",
         false,
         true,
         {{WM_NOTIFY, NM_RECOGNIZEGESTURE, 1}, {WM_NOTIFY, GN_CONTEXTMENU, 1}}},
        {"unanswered: WM_CONTEXTMENU follows",
         false,
         false,
         {{WM_NOTIFY, NM_RECOGNIZEGESTURE, 1},
          {WM_NOTIFY, GN_CONTEXTMENU, 1},
          {WM_CONTEXTMENU, 0, 0}}},
        {"parent recognises gestures itself", true, true, {{WM_NOTIFY, NM_RECOGNIZEGESTURE, 1}}},
    };
    for (const Case& c : cases) {
        parentRecognises = c.recognises;
        answerContextMenu = c.answers;
        platform::ui::InjectTapAndHold(at.x, at.y);
        // The expected notifications arrive during the pump below, so clearing after the injection
        // loses none of them and removes what the previous case left.
        heard.clear();
        platform::ui::PumpMessages();
        // Selection and click notices are left out: tab 0 is selected at the start, so the first
        // case can cause a change that later ones do not.
        std::vector<Heard> gestures;
        for (const Heard& h : heard)
            if (h.message == WM_CONTEXTMENU || h.code == NM_RECOGNIZEGESTURE ||
                h.code == GN_CONTEXTMENU)
                gestures.push_back(h);
        EXPECT_EQ(gestures, c.expected) << c.what;
    }
}

TEST_F(TabCtrlTest, WrapperAnswersFailureWithoutAWindow) {
    // No window was created for this object, so its methods must report failure by themselves.
    CTabCtrl unattached;
    EXPECT_EQ(unattached.InsertItem(0, L"x"), -1);
    EXPECT_EQ(unattached.GetCurSel(), -1);
    EXPECT_EQ(unattached.SetCurSel(0), -1);

    CTabCtrl tabs;
    CWnd* parentWnd = CWnd::FromHandle(parent);
    ASSERT_TRUE(
        tabs.Create(WS_CHILD | WS_VISIBLE | TCS_BOTTOM, CRect(0, 0, 200, 100), parentWnd, tabId));
    EXPECT_EQ(tabs.InsertItem(0, L"Voice"), 0);
    // The mask names text and parameter only, so the image argument of 0 is not part of the item.
    EXPECT_EQ(tabs.InsertItem(TCIF_TEXT | TCIF_PARAM, 1, L"Data", 0, 77), 1);
    EXPECT_EQ(tabs.GetItemCount(), 2);
    EXPECT_EQ(tabs.SetCurSel(1), 0);
    // Only the parameter is asked for, so no text buffer is needed.
    TCITEM item{};
    item.mask = TCIF_PARAM;
    ASSERT_TRUE(tabs.GetItem(1, &item));
    EXPECT_EQ(item.lParam, 77);
    EXPECT_TRUE(tabs.DeleteItem(0));
    // Data was selected at 1 and moves to 0 with the deletion of the tab before it.
    EXPECT_EQ(tabs.GetCurSel(), 0);
}

} // namespace

} // namespace tab_ctrl_test

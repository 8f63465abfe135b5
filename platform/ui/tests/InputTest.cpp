// Stylus and keys: hit-testing, capture, double taps, key messages and characters, hot keys,
// tap and hold, activation; the first tap after a menu, a page change or a modal box.

#include "UiTestSupport.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Shell.h"

#include <functional>
#include <map>
#include <string>

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace uitest::input_test {

using platform::ui::InjectKey;
using platform::ui::InjectTap;
using platform::ui::PumpMessages;

namespace {

constexpr COLORREF blue = RGB(0, 0, 200);
constexpr COLORREF green = RGB(0, 180, 0);

class InputTest : public UiTest {};

std::vector<Heard> Of(const std::vector<Heard>& heard, std::initializer_list<UINT> messages) {
    std::vector<Heard> kept;
    for (const auto& entry : heard)
        if (std::find(messages.begin(), messages.end(), entry.message) != messages.end())
            kept.push_back(entry);
    return kept;
}

TEST_F(InputTest, TapsGoToTheDeepestEnabledWindowInClientCoordinates) {
    HWND top = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND child = MakePainter(green, 20, 20, 50, 50, top, WS_VISIBLE);
    HWND disabled = MakePainter(green, 100, 20, 50, 50, top, WS_VISIBLE | WS_DISABLED);
    PumpMessages();
    TheJournal().Take();

    InjectTap(20 + 5, 30 + 20 + 7);
    InjectTap(100 + 5, 30 + 20 + 7);
    PumpMessages();
    const auto taps = Of(TheJournal().Take(), {WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(taps.size(), 2u) << "the disabled window's tap goes nowhere";
    EXPECT_EQ(taps[0].hwnd, child);
    EXPECT_EQ(taps[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(LOWORD(taps[0].lParam), 5);
    EXPECT_EQ(HIWORD(taps[0].lParam), 7);
    EXPECT_EQ(taps[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(taps[1].message, static_cast<UINT>(WM_LBUTTONUP));
    (void)disabled;
}

TEST_F(InputTest, CaptureTakesEveryStylusMessage) {
    HWND top = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND first = MakePainter(green, 0, 0, 50, 50, top, WS_VISIBLE);
    HWND second = MakePainter(green, 100, 0, 50, 50, top, WS_VISIBLE);
    PumpMessages();
    TheJournal().Take();
    SetCapture(first);
    EXPECT_EQ(GetCapture(), first);
    InjectTap(110, 40);
    PumpMessages();
    auto taps = Of(TheJournal().Take(), {WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0].hwnd, first);
    EXPECT_EQ(static_cast<short>(LOWORD(taps[0].lParam)), 110);

    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    InjectTap(110, 40);
    PumpMessages();
    taps = Of(TheJournal().Take(), {WM_LBUTTONDOWN});
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].hwnd, second);
}

TEST_F(InputTest, ASecondQuickTapIsADoubleTapOnlyForClassesThatAskForIt) {
    HWND plain = Keep(MakePainter(blue, 0, 30, 100, 100, nullptr, WS_VISIBLE));
    HWND dbl = Keep(MakePainter(blue, 120, 30, 100, 100, nullptr, WS_VISIBLE, L"TestPainterDbl"));
    PumpMessages();
    TheJournal().Take();
    InjectTap(10, 40);
    InjectTap(11, 41);
    InjectTap(130, 40);
    InjectTap(131, 41);
    PumpMessages();
    const auto downs = Of(TheJournal().Take(), {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(downs.size(), 4u);
    EXPECT_EQ(downs[1].hwnd, plain);
    EXPECT_EQ(downs[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(downs[3].hwnd, dbl);
    EXPECT_EQ(downs[3].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
}

TEST_F(InputTest, AQuickTapOnAWindowThatTookAClosedOnesHandleIsAFirstTap) {
    // Handle values start again in each device root: a window of the next root (the next test
    // of a program) must take its first tap as a tap, not as the second half of a double tap
    // on the closed window that had its handle.
    HWND old = MakePainter(blue, 0, 30, 100, 100, nullptr, WS_VISIBLE, L"TestPainterDbl");
    PumpMessages();
    InjectTap(10, 40);
    PumpMessages();
    DestroyWindow(old);
    PumpMessages();
    platform::testing::TempDeviceRoot next;
    HWND fresh = MakePainter(blue, 0, 30, 100, 100, nullptr, WS_VISIBLE, L"TestPainterDbl");
    ASSERT_EQ(fresh, old) << "the fault shows only when the handle comes again";
    PumpMessages();
    TheJournal().Take();
    InjectTap(11, 41);
    PumpMessages();
    const auto downs = Of(TheJournal().Take(), {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, fresh);
    EXPECT_EQ(downs[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    DestroyWindow(fresh);
}

TEST_F(InputTest, KeysReachTheFocusWithCharactersFromTranslateMessage) {
    HWND top = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND child = MakePainter(green, 0, 0, 50, 50, top, WS_VISIBLE);
    SetForegroundWindow(top);
    PumpMessages();
    SetFocus(child);
    TheJournal().Take();

    struct Case {
        std::vector<UINT> keys; // pressed in order, released in reverse
        wchar_t character;
    };
    const Case cases[] = {
        {{'A'}, L'a'},      {{VK_SHIFT, 'A'}, L'A'},
        {{'1'}, L'1'},      {{VK_SHIFT, '1'}, L'!'},
        {{VK_SPACE}, L' '}, {{VK_RETURN}, L'\r'},
        {{VK_BACK}, L'\b'}, {{VK_SHIFT, VK_PERIOD}, L'>'},
        {{VK_LEFT}, 0},
    };
    for (const auto& c : cases) {
        for (UINT key : c.keys)
            InjectKey(key, true);
        for (auto key = c.keys.rbegin(); key != c.keys.rend(); ++key)
            InjectKey(*key, false);
        PumpMessages();
        const auto heard = Of(TheJournal().Take(), {WM_KEYDOWN, WM_KEYUP, WM_CHAR});
        std::vector<wchar_t> characters;
        for (const auto& entry : heard) {
            EXPECT_EQ(entry.hwnd, child);
            if (entry.message == WM_CHAR)
                characters.push_back(static_cast<wchar_t>(entry.wParam));
        }
        if (c.character) {
            ASSERT_EQ(characters.size(), 1u) << "key " << c.keys.back();
            EXPECT_EQ(characters[0], c.character);
            // The character follows its key down and comes before the key up.
            ASSERT_GE(heard.size(), 3u);
            const auto last = heard.size() - 1;
            EXPECT_EQ(heard[last].message, static_cast<UINT>(WM_KEYUP));
        } else {
            EXPECT_TRUE(characters.empty());
        }
    }
}

TEST_F(InputTest, HotKeysTakeTheKeyAwayFromTheFocus) {
    HWND owner = Keep(MakePainter(blue, 0, 30, 100, 100, nullptr, WS_VISIBLE));
    HWND other = Keep(MakePainter(blue, 120, 30, 100, 100, nullptr, WS_VISIBLE));
    SetForegroundWindow(other);
    PumpMessages();
    ASSERT_TRUE(RegisterHotKey(owner, VK_APP1, MOD_WIN, VK_APP1));
    EXPECT_FALSE(RegisterHotKey(other, 7, MOD_WIN, VK_APP1)) << "taken by another window";
    TheJournal().Take();

    InjectKey(VK_APP1, true);
    InjectKey(VK_APP1, false);
    PumpMessages();
    auto heard = Of(TheJournal().Take(), {WM_HOTKEY, WM_KEYDOWN});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].hwnd, owner);
    EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_HOTKEY));
    EXPECT_EQ(heard[0].wParam, static_cast<WPARAM>(VK_APP1));
    EXPECT_EQ(HIWORD(heard[0].lParam), VK_APP1);

    ASSERT_TRUE(UnregisterHotKey(owner, VK_APP1));
    EXPECT_FALSE(UnregisterHotKey(owner, VK_APP1));
    InjectKey(VK_APP1, true);
    InjectKey(VK_APP1, false);
    PumpMessages();
    heard = Of(TheJournal().Take(), {WM_HOTKEY, WM_KEYDOWN});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].hwnd, other);
    EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_KEYDOWN));
}

LRESULT GestureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        SHRGINFO info{sizeof info, hwnd, {LOWORD(lParam), HIWORD(lParam)}, 0};
        SHRecognizeGesture(&info);
    }
    return PainterProc(hwnd, message, wParam, lParam);
}

TEST_F(InputTest, TapAndHoldBringsTheContextMenuAndATapDoesNot) {
    WNDCLASS gesture{};
    gesture.lpfnWndProc = GestureProc;
    gesture.lpszClassName = L"TestGesture";
    RegisterClass(&gesture);
    HWND hwnd = Keep(CreateWindowEx(0, L"TestGesture", L"", WS_POPUP | WS_VISIBLE, 0, 30, 100, 100,
                                    nullptr, nullptr, nullptr, nullptr));
    PumpMessages();
    TheJournal().Take();
    InjectTap(10, 40);
    PumpMessages();
    EXPECT_EQ(TheJournal().Count(hwnd, WM_CONTEXTMENU), 0);
    platform::ui::InjectTapAndHold(10, 40);
    PumpMessages();
    EXPECT_EQ(TheJournal().Count(hwnd, WM_CONTEXTMENU), 1);
}

TEST_F(InputTest, ShowingAWindowActivatesItAndMovesTheFocus) {
    HWND first = Keep(MakePainter(blue, 0, 30, 100, 100, nullptr, WS_VISIBLE));
    PumpMessages();
    HWND second = Keep(MakePainter(blue, 120, 30, 100, 100));
    TheJournal().Take();
    ShowWindow(second, SW_SHOW);
    PumpMessages();
    EXPECT_EQ(GetForegroundWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    const auto heard = Of(TheJournal().Take(), {WM_ACTIVATE});
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].hwnd, first);
    EXPECT_EQ(LOWORD(heard[0].wParam), WA_INACTIVE);
    EXPECT_EQ(heard[1].hwnd, second);
    EXPECT_EQ(LOWORD(heard[1].wParam), WA_ACTIVE);

    // A tap on the other window brings it forward.
    InjectTap(10, 40);
    PumpMessages();
    EXPECT_EQ(GetForegroundWindow(), first);
}

// The first tap after each of these reaches the window under the stylus: a control that held
// the capture when its context menu came up, or when its page was hidden or a modal box
// disabled its frame, never saw its pen-up and would otherwise take that tap.
TEST_F(InputTest, TheFirstTapAfterAMenuAPageChangeOrABoxReachesItsTarget) {
    struct Case {
        const char* name;
        void (*between)(HWND holder, HWND page);
    };
    static const Case cases[] = {
        {"a menu choice",
         [](HWND holder, HWND) {
             HMENU menu = CreatePopupMenu();
             AppendMenu(menu, MF_STRING, 301, L"Copy");
             platform::ui::SetPopupMenuShownHook([](HWND, HMENU shown) {
                 RECT item{};
                 ASSERT_TRUE(GetMenuItemRect(nullptr, shown, 0, &item));
                 InjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
             });
             EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 40, 60, 0, holder, nullptr), 301);
             platform::ui::SetPopupMenuShownHook(nullptr);
             DestroyMenu(menu);
         }},
        {"a page change", [](HWND, HWND page) { ShowWindow(page, SW_HIDE); }},
        {"a dialog closing",
         [](HWND holder, HWND) {
             // The frame is disabled while a box is up; the box goes, the frame comes back.
             EnableWindow(GetParent(holder), FALSE);
             EnableWindow(GetParent(holder), TRUE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND frame = MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE);
        HWND page = MakePainter(green, 0, 0, 240, 100, frame, WS_VISIBLE);
        HWND holder = MakePainter(green, 0, 0, 100, 50, page, WS_VISIBLE);
        HWND target = MakePainter(green, 0, 150, 100, 40, frame, WS_VISIBLE);
        PumpMessages();
        SetCapture(holder); // as a control does on its pen-down
        c.between(holder, page);
        PumpMessages();
        TheJournal().Take();
        InjectTap(20, 30 + 150 + 10);
        PumpMessages();
        const auto taps = Of(TheJournal().Take(), {WM_LBUTTONDOWN, WM_LBUTTONUP});
        ASSERT_EQ(taps.size(), 2u);
        EXPECT_EQ(taps[0].hwnd, target);
        EXPECT_EQ(taps[1].hwnd, target);
        ReleaseCapture();
        DestroyWindow(frame);
        PumpMessages();
    }
}

// While a modal box is up its owner is disabled, and so is everything on it: a tap on the
// frame's tool bar behind the box goes nowhere; the box itself takes its taps.
TEST_F(InputTest, AModalBoxBlocksTheWindowsBehindIt) {
    HWND frame = Keep(MakePainter(blue, 0, 30, 240, 260, nullptr, WS_VISIBLE));
    HWND toolBar = MakePainter(green, 0, 230, 240, 30, frame, WS_VISIBLE);
    HWND box = Keep(MakePainter(green, 40, 80, 160, 80, nullptr, WS_VISIBLE));
    EnableWindow(frame, FALSE);
    PumpMessages();
    TheJournal().Take();
    InjectTap(100, 30 + 230 + 10);
    InjectTap(100, 120);
    PumpMessages();
    const auto taps = Of(TheJournal().Take(), {WM_LBUTTONDOWN});
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0].hwnd, box);
    EnableWindow(frame, TRUE);
    InjectTap(100, 30 + 230 + 10);
    PumpMessages();
    EXPECT_EQ(TheJournal().Count(toolBar, WM_LBUTTONDOWN), 1);
}

// Stylus input is routed when the program reads it, not when it arrives: a tap that comes
// while the last key still holds the stylus reaches the next key once that has let go, and a
// tap on a window that a closing box still disables reaches it once the box has gone.
TEST_F(InputTest, ATapIsRoutedWhenItIsReadNotWhenItArrives) {
    HWND top = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND first = MakePainter(green, 0, 0, 50, 50, top, WS_VISIBLE);
    HWND second = MakePainter(green, 100, 0, 50, 50, top, WS_VISIBLE);
    PumpMessages();
    TheJournal().Take();
    struct Case {
        const char* before;
        std::function<void()> arrive;
        std::function<void()> read;
    };
    const Case cases[] = {
        {"the last key still holds the stylus", [&] { SetCapture(first); },
         [] { ReleaseCapture(); }},
        {"a box is still up", [&] { EnableWindow(top, FALSE); }, [&] { EnableWindow(top, TRUE); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.before);
        each.arrive();
        InjectTap(110, 40);
        each.read();
        PumpMessages();
        const auto taps = Of(TheJournal().Take(), {WM_LBUTTONDOWN, WM_LBUTTONUP});
        ASSERT_EQ(taps.size(), 2u);
        EXPECT_EQ(taps[0].hwnd, second);
        EXPECT_EQ(taps[1].hwnd, second);
    }
}

} // namespace

// A field as the edit control behaves for this: a tap focuses it, characters are kept.
std::map<HWND, std::wstring>& Typed() {
    static std::map<HWND, std::wstring> typed;
    return typed;
}

LRESULT CALLBACK FieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN)
        SetFocus(hwnd);
    else if (message == WM_CHAR)
        Typed()[hwnd] += static_cast<wchar_t>(wParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeField(HWND parent, int y) {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = FieldProc;
        wc.lpszClassName = L"InputTestField";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowEx(0, L"InputTestField", L"", WS_CHILD | WS_VISIBLE, 0, y, 200, 20, parent,
                          nullptr, nullptr, nullptr);
}

// Keys are aimed when the program reads them: words typed right after a tap on another field
// land in that field, also when the field they were typed at has closed meanwhile.
TEST_F(InputTest, KeysTypedRightAfterATapGoToTheFieldTheTapFocused) {
    HWND top = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND to = MakeField(top, 0);
    HWND body = MakeField(top, 40);
    ASSERT_TRUE(to && body);
    SetForegroundWindow(top);
    SetFocus(to);
    PumpMessages();
    Typed().clear();

    InjectTap(10, 30 + 40 + 10); // on the body, not yet read
    platform::ui::InjectText(L"plain ");
    InjectKey('X', true);
    InjectKey('X', false);
    PumpMessages();
    EXPECT_EQ(Typed()[body], L"plain x");
    EXPECT_EQ(Typed()[to], L"");

    HWND box = MakeField(top, 80);
    SetFocus(box);
    PumpMessages();
    platform::ui::InjectText(L"y");
    DestroyWindow(box);
    SetFocus(body);
    PumpMessages();
    EXPECT_EQ(Typed()[body], L"plain xy");
}

} // namespace uitest::input_test

// The command bar: its menu bar from a menu resource, renamed buttons, toolbar buttons from an
// image list, and taps reaching the parent as commands.

#include "platform/controls/CeCommandBar.h"
#include "platform/gdi/ImageList.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr UINT menuBarId = 128;
constexpr UINT deviceId = 32791, exitId = 57665, simId = 32771, phoneId = 32772, helpId = 57670;

// A flat list describes the tree: the items after a popup belong to it up to the one with MF_END.
// MF_END on a popup itself marks the last entry of the bar. This gives File with GSM Device and
// Exit, then View with SIM and Phone.
const platform::ui::MenuTemplateItem menuBarItems[] = {
    {MF_POPUP, 0, L"File"},
    {MF_STRING, deviceId, L"GSM Device"},
    {MF_STRING | MF_END, exitId, L"Exit"},
    {MF_POPUP | MF_END, 0, L"View"},
    {MF_STRING, simId, L"SIM"},
    {MF_STRING | MF_END, phoneId, L"Phone"},
};

KV_RESOURCES(commandBarTestResources) {
    resources.Menu(menuBarId, menuBarItems);
}

struct Command {
    UINT id;
    HWND from;
    bool operator==(const Command&) const = default;
};
// Shared by all tests here because the window procedure has no fixture to write to. SetUp empties
// it.
std::vector<Command> commands;

// The sender separates the two sources: it is null for a menu choice and the bar's window for a
// toolbar button. The message still goes on to DefWindowProc after it is recorded.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND)
        commands.push_back({LOWORD(wParam), reinterpret_cast<HWND>(lParam)});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

POINT Centre(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Doesn't pump messages, so a caller that expects new painting has to pump first. The forced alpha
// makes the value comparable with Rgb.
QRgb Pixel(int x, int y) {
    return platform::ui::GrabScreen().pixel(x, y) | 0xFF000000u;
}

QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// A 16 x 16 image in one colour.
HBITMAP SolidBitmap(COLORREF colour) {
    // The new bitmap's contents are undefined until the fill covers them. The caller has to delete
    // the handle that is returned.
    HBITMAP bitmap = CreateBitmap(16, 16, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

class CeCommandBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        // The class name can be registered just once per process, so the result is kept for the
        // later tests.
        static const bool registered = [] {
            WNDCLASS parentClass{};
            parentClass.lpfnWndProc = ParentProc;
            parentClass.lpszClassName = L"CommandBarParent";
            return RegisterClass(&parentClass) != 0;
        }();
        ASSERT_TRUE(registered);
        parent = CreateWindowEx(0, L"CommandBarParent", L"", WS_POPUP | WS_VISIBLE, 0, 30, 240, 260,
                                nullptr, nullptr, nullptr, nullptr);
        // Style and id as the programs create it.
        ASSERT_TRUE(bar.Create(CWnd::FromHandle(parent), 0x50002800, AFX_IDW_TOOLBAR));
        // Comes after the bar is created, so commands sent during creation don't reach the test.
        commands.clear();
    }
    void TearDown() override {
        // Removes the hook that ChooseFromMenuBar leaves set, so a menu opened in a later test
        // isn't tapped by it.
        platform::ui::SetPopupMenuShownHook(nullptr);
        // The bar is a child of the parent and is destroyed while that window still exists.
        bar.DestroyWindow();
        DestroyWindow(parent);
        platform::ui::PumpMessages();
    }
    // A RECT is laid out as two points, so one call maps both corners to the screen. The check is
    // an EXPECT because GoogleTest's ASSERT macros return without a value and can't be used in a
    // function that returns one.
    RECT MenuButtonOnScreen(int index) {
        RECT rect{};
        EXPECT_TRUE(platform::controls::CommandBarMenuButtonRect(bar.m_hWnd, index, &rect));
        MapWindowPoints(bar.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // The index counts toolbar buttons alone: 0 is the first one added, even when menu buttons
    // stand before it.
    RECT ToolButtonOnScreen(int index) {
        RECT rect{};
        EXPECT_TRUE(bar.GetItemRect(index, &rect));
        MapWindowPoints(bar.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // Taps menu button `button`, then item `item` of the menu that opens.
    void ChooseFromMenuBar(int button, int item) {
        // Static because the hook is a lambda without captures, which can still reach a static
        // local. It is assigned separately on each call, since an initialiser would run only the
        // first time.
        static int itemToTap = 0;
        itemToTap = item;
        // The item can be located only while its menu is on screen, so the second tap is injected
        // from the hook, when the menu has been shown.
        platform::ui::SetPopupMenuShownHook([](HWND, HMENU shown) {
            RECT rect{};
            ASSERT_TRUE(GetMenuItemRect(nullptr, shown, static_cast<UINT>(itemToTap), &rect));
            const POINT at = Centre(rect);
            platform::ui::InjectTap(at.x, at.y);
        });
        const POINT at = Centre(MenuButtonOnScreen(button));
        platform::ui::InjectTap(at.x, at.y);
        platform::ui::PumpMessages();
        platform::ui::PumpMessages();
    }

    platform::testing::TempDeviceRoot root;
    HWND parent = nullptr;
    CCeCommandBar bar;
};

TEST_F(CeCommandBarTest, MenuBarFromAResourceWithRenamedButtonsSendsItsCommands) {
    RECT barRect{};
    GetWindowRect(bar.m_hWnd, &barRect);
    // The parent was created at y 30 without a border, so its client area starts there too.
    EXPECT_EQ(barRect.top, 30); // the top of the parent's client area
    EXPECT_EQ(barRect.right - barRect.left, 240);
    EXPECT_EQ(CommandBar_Height(bar.m_hWnd), barRect.bottom - barRect.top);
    // No menu was registered under 999, and an unknown id yields null.
    EXPECT_EQ(bar.InsertMenuBar(999), nullptr);
    CMenu* menu = bar.InsertMenuBar(menuBarId);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(bar.AddAdornments());
    // Only the entries of the bar count, File and View, and not the items inside them.
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);

    // Renamed, as a translated program does: the buttons take the new texts and widths.
    const RECT viewBefore = MenuButtonOnScreen(1);
    const wchar_t* const names[] = {L"Datei", L"Ansicht und Extras"};
    for (int i = 0; i < 2; ++i) {
        CMenu* popup = menu->GetSubMenu(i);
        ASSERT_NE(popup, nullptr);
        // The popup's own handle is passed in again, so the entry keeps its submenu while its text
        // changes.
        EXPECT_TRUE(menu->ModifyMenu(static_cast<UINT>(i), MF_BYPOSITION | MF_POPUP | MF_STRING,
                                     reinterpret_cast<UINT_PTR>(popup->m_hMenu), names[i]));
    }
    EXPECT_TRUE(bar.DrawMenuBar());
    CString text;
    menu->GetMenuString(1, text, MF_BYPOSITION);
    EXPECT_EQ(text, L"Ansicht und Extras");
    // Measured after DrawMenuBar, which brings the buttons up to date. The text grows from 4 to 18
    // characters, so the button must become wider.
    const RECT viewAfter = MenuButtonOnScreen(1);
    EXPECT_GT(viewAfter.right - viewAfter.left, viewBefore.right - viewBefore.left);

    // Items put in front of a menu show and are chosen like the resource's own.
    CMenu* view = menu->GetSubMenu(1);
    // Inserting at position 0 moves SIM to 1 and Phone to 2, which is why the first case below
    // expects phoneId at item 2.
    EXPECT_TRUE(view->InsertMenu(0, MF_BYPOSITION | MF_STRING, helpId, L"Help"));
    struct Case {
        int button, item;
        UINT expected;
    };
    const Case cases[] = {{1, 2, phoneId}, {0, 1, exitId}, {1, 0, helpId}, {0, 0, deviceId}};
    for (const auto& c : cases) {
        commands.clear();
        ChooseFromMenuBar(c.button, c.item);
        // Comparing the whole list proves that one choice sends one command. Its sender is null
        // because it comes from a menu.
        EXPECT_EQ(commands, (std::vector<Command>{{c.expected, nullptr}}))
            << c.button << "," << c.item;
    }
}

TEST_F(CeCommandBarTest, ToolbarButtonsShowTheirImagesAndTapsReachTheParent) {
    ASSERT_NE(bar.InsertMenuBar(menuBarId), nullptr);
    const COLORREF colours[] = {RGB(220, 0, 0), RGB(0, 160, 0), RGB(0, 0, 220), RGB(220, 220, 0)};
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR | ILC_MASK, 5, 10));
    // The ids are neither consecutive nor in order, so a mix-up between a button's index and its
    // command id would show.
    const int ids[] = {777, 779, 781, 780};
    for (int i = 0; i < 4; ++i) {
        // True on the first pass alone: the list is attached while still empty and filled
        // afterwards. The images must show all the same, so the bar has to work with the list
        // itself.
        if (!bar.GetImageList())
            bar.SetImageList(&images);
        HBITMAP bitmap = SolidBitmap(colours[i]);
        // The mask colour, magenta, is none of the four image colours, so no pixel turns
        // transparent. The result is the index of the new image, which the button below refers to.
        EXPECT_EQ(ImageList_AddMasked(images, bitmap, RGB(255, 0, 255)), i);
        // The image list keeps its own copy, so the source can go at once.
        DeleteObject(bitmap);
        TBBUTTON button{i, ids[i], TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0};
        EXPECT_TRUE(bar.AddButtons(1, &button));
    }
    EXPECT_EQ(bar.GetImageList(), &images);
    EXPECT_EQ(bar.GetButtonCount(), 4);
    EXPECT_FALSE(bar.AddButtons(1, nullptr));
    EXPECT_TRUE(bar.CheckButton(777));
    EXPECT_FALSE(bar.CheckButton(12345));
    EXPECT_TRUE(bar.IsButtonChecked(777));
    EXPECT_FALSE(bar.IsButtonChecked(779));
    platform::ui::PumpMessages();

    // Each button shows its own image, right of the menu buttons.
    const RECT lastMenu = MenuButtonOnScreen(1);
    for (int i = 0; i < 4; ++i) {
        const RECT rect = ToolButtonOnScreen(i);
        // Toolbar buttons start after the last menu button, so the two kinds don't overlap.
        EXPECT_GE(rect.left, lastMenu.right);
        const POINT at = Centre(rect);
        EXPECT_EQ(Pixel(at.x, at.y), Rgb(colours[i])) << i;
    }
    // The checked button is sunk: its edge differs from an unchecked one's.
    const RECT checked = ToolButtonOnScreen(0);
    const RECT plain = ToolButtonOnScreen(1);
    // Two pixels in from the corner lies outside the centred image, so the comparison sees the
    // button's edge and not the different image colours.
    EXPECT_NE(Pixel(checked.left + 2, checked.top + 2), Pixel(plain.left + 2, plain.top + 2));

    // A tap sends the button's command with the bar as its sender; moving the check is the
    // program's business.
    const POINT traffic = Centre(ToolButtonOnScreen(1));
    platform::ui::InjectTap(traffic.x, traffic.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(commands, (std::vector<Command>{{779, bar.m_hWnd}}));
    // The tap went to 779, yet 777 keeps its check, so the bar doesn't move the check by itself.
    EXPECT_TRUE(bar.IsButtonChecked(777));

    // A disabled button, or a stroke that slides off its button, sends nothing.
    commands.clear();
    EXPECT_TRUE(bar.EnableButton(781, FALSE));
    EXPECT_FALSE(bar.IsButtonEnabled(781));
    const POINT costs = Centre(ToolButtonOnScreen(2));
    platform::ui::InjectTap(costs.x, costs.y);
    // This stroke starts on the enabled button 779 and ends 60 pixels lower. The single check at
    // the end covers it together with the tap on the disabled button.
    platform::ui::InjectPenDown(traffic.x, traffic.y);
    platform::ui::InjectPenUp(traffic.x, traffic.y + 60);
    platform::ui::PumpMessages();
    EXPECT_TRUE(commands.empty());
}

TEST_F(CeCommandBarTest, AButtonsTipShowsWhileThePenRestsOnIt) {
    for (int id : {777, 779, 781}) {
        TBBUTTON button{-1, id, TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0};
        ASSERT_TRUE(bar.AddButtons(1, &button));
    }
    // Tips are matched to buttons by position, so the button at index 1 shows the second text. The
    // third button gets none.
    const LPCWSTR tips[] = {L"Overview", L"Traffic"};
    EXPECT_FALSE(CommandBar_AddToolTips(parent, 2, tips)) << "not a command bar";
    ASSERT_TRUE(bar.AddToolTips(2, tips));
    platform::ui::PumpMessages();
    // The tip appears only after the pen has rested for a while, so the test waits for a condition
    // and not for a fixed time. Each wait lasts at most 10 ms before messages are pumped again.
    // After 10 seconds the loop gives up, and the last call to done decides the result.
    auto pumpUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            platform::ui::PumpMessages();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return done();
    };

    const RECT traffic = ToolButtonOnScreen(1);
    const POINT at = Centre(traffic);
    platform::ui::InjectPenDown(at.x, at.y);
    ASSERT_TRUE(pumpUntil([&] { return platform::controls::CommandBarTipWindow(bar.m_hWnd); }));
    HWND tip = platform::controls::CommandBarTipWindow(bar.m_hWnd);
    wchar_t text[32] = {};
    GetWindowText(tip, text, 32);
    EXPECT_EQ(std::wstring(text), L"Traffic");
    RECT shown{};
    GetWindowRect(tip, &shown);
    EXPECT_GE(shown.top, traffic.bottom) << "below its button";
    platform::ui::PumpMessages();
    // Sampled near the left edge at half height, to hit the tip's background.
    EXPECT_EQ(Pixel(shown.left + 2, (shown.top + shown.bottom) / 2),
              Rgb(GetSysColor(COLOR_INFOBK)));

    // The pen lifts: the tip goes and the button still acts.
    platform::ui::InjectPenUp(at.x, at.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(platform::controls::CommandBarTipWindow(bar.m_hWnd), nullptr);
    // The old handle must be dead as well, so the tip window is destroyed and not just hidden.
    EXPECT_FALSE(IsWindow(tip));
    // Resting long enough to see the tip doesn't use up the tap: lifting the pen still sends the
    // command once.
    EXPECT_EQ(commands, (std::vector<Command>{{779, bar.m_hWnd}}));

    // Sliding off the button takes the tip away; the stroke then does nothing.
    commands.clear();
    const POINT overview = Centre(ToolButtonOnScreen(0));
    platform::ui::InjectPenDown(overview.x, overview.y);
    ASSERT_TRUE(pumpUntil([&] { return platform::controls::CommandBarTipWindow(bar.m_hWnd); }));
    // The pen is still down here, so it is the move off the button that removes the tip, before
    // the pen lifts.
    platform::ui::InjectPenMove(overview.x, overview.y + 80);
    platform::ui::PumpMessages();
    EXPECT_EQ(platform::controls::CommandBarTipWindow(bar.m_hWnd), nullptr);
    platform::ui::InjectPenUp(overview.x, overview.y + 80);
    platform::ui::PumpMessages();
    EXPECT_TRUE(commands.empty());
}

TEST_F(CeCommandBarTest, FrameLaysItsViewOutBelowTheBar) {
    auto* frame = new CFrameWnd; // a frame deletes itself with its window
    ASSERT_TRUE(frame->Create(nullptr, L"Frame", WS_POPUP | WS_VISIBLE, CRect(0, 30, 240, 300)));
    // The id marks this window as the frame's main pane, which the frame fits into the space its
    // bars leave. It starts at 10 x 10, so the final size must come from that layout.
    HWND pane = CreateWindowEx(
        0, L"CommandBarParent", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, frame->m_hWnd,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)), nullptr, nullptr);
    CCeCommandBar frameBar;
    // The test asks for no layout itself, so creating the bar has to trigger it.
    ASSERT_TRUE(frameBar.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    RECT paneRect{}, barRect{}, client{};
    GetWindowRect(pane, &paneRect);
    GetWindowRect(frameBar.m_hWnd, &barRect);
    frame->GetClientRect(&client);
    EXPECT_EQ(paneRect.top, barRect.bottom);
    // The pane gets the full client height less the bar's: with 270 and a bar of 24, for example,
    // 246 would remain.
    EXPECT_EQ(paneRect.bottom - paneRect.top, client.bottom - (barRect.bottom - barRect.top));
    // The bar goes while its frame still exists. After the next call the frame pointer must not be
    // used again.
    frameBar.DestroyWindow();
    frame->DestroyWindow();
}

} // namespace

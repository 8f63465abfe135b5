// Pop-up menus and message boxes, answered by taps injected on the screen.

#include "UiTestSupport.h"

#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Wnd.h"

#include <iterator>

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace uitest::popup_test {

namespace {

// Tracks menus and shows message boxes with calls that return only once answered, so the tests
// install a shown hook that injects the tap or key from inside the call. The hook lambdas capture
// nothing: function-local statics, set before the call, carry the case in, or the menu's placement
// out. Results are checked through the return value or, for menus tracked without TPM_RETURNCMD,
// through the WM_COMMAND messages in the journal. The first test needs no screen input; it loads
// the resource menu and edits it.
const platform::ui::MenuTemplateItem menuItems[] = {
    {MF_POPUP, 0, L"Options"},
    {MF_STRING, 201, L"Call"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_GRAYED, 202, L"Delete"},
    {MF_STRING | MF_END, 203, L"Send SMS"},
    {MF_STRING | MF_END, 210, L"Exit"},
};

// MF_POPUP opens a nested level and MF_END closes the current one. "Send SMS" therefore ends
// Options with four items, separator included, and "Exit" ends the bar with two.
KV_RESOURCES(popupTestResources) {
    resources.Menu(120, menuItems);
}

class PopupTest : public UiTest {
protected:
    // Runs even when an ASSERT ended the test early, so a hook cannot answer the menus or boxes of
    // a later test.
    void TearDown() override {
        platform::ui::SetPopupMenuShownHook(nullptr);
        platform::ui::SetMessageBoxShownHook(nullptr);
        UiTest::TearDown();
    }
};

POINT Centre(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST_F(PopupTest, MenuResourcesAndEditing) {
    CMenu bar;
    ASSERT_TRUE(bar.LoadMenu(120));
    ASSERT_EQ(bar.GetMenuItemCount(), 2u);
    // An item that opens a submenu has no command id, which is reported as -1, while a separator
    // reports 0.
    EXPECT_EQ(bar.GetMenuItemID(0), static_cast<UINT>(-1)); // a submenu
    EXPECT_EQ(bar.GetMenuItemID(1), 210u);
    CMenu* options = bar.GetSubMenu(0);
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->GetMenuItemCount(), 4u);
    EXPECT_EQ(options->GetMenuItemID(1), 0u); // separator
    CString text;
    options->GetMenuString(203, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Send SMS");
    EXPECT_EQ(options->GetMenuState(202, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));

    // By command, items are found inside submenus too.
    EXPECT_EQ(bar.CheckMenuItem(201, MF_CHECKED), static_cast<UINT>(MF_UNCHECKED));
    // CheckMenuItem returns the state before the change: this call clears the mark and reports the
    // one set just above. An unknown id gives -1.
    EXPECT_EQ(bar.CheckMenuItem(201, MF_UNCHECKED), static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(bar.CheckMenuItem(999, MF_CHECKED), static_cast<UINT>(-1));
    // Marks 203 and clears the rest of the range 201 to 203, as with a group of radio buttons.
    EXPECT_TRUE(options->CheckMenuRadioItem(201, 203, 203, MF_BYCOMMAND));
    EXPECT_EQ(options->GetMenuState(203, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(options->GetMenuState(201, MF_BYCOMMAND) & MF_CHECKED, 0u);

    EXPECT_TRUE(options->InsertMenu(0, MF_BYPOSITION | MF_STRING, 200, L"First"));
    EXPECT_EQ(options->GetMenuItemID(0), 200u);
    // The item is found by its old id 200 and takes the new id 205, so later calls must use 205.
    // Removing it brings Options back to its four items, and a second removal finds nothing.
    EXPECT_TRUE(options->ModifyMenu(200, MF_BYCOMMAND | MF_STRING, 205, L"Changed"));
    EXPECT_EQ(options->GetMenuItemID(0), 205u);
    EXPECT_TRUE(options->RemoveMenu(205, MF_BYCOMMAND));
    EXPECT_FALSE(options->RemoveMenu(205, MF_BYCOMMAND));
    // DeleteMenu destroys the submenu; RemoveMenu would have kept it.
    HMENU submenu = options->m_hMenu;
    // Position 0 is Options. Its raw handle was copied first because the menu behind `options` is
    // destroyed here.
    EXPECT_TRUE(bar.DeleteMenu(0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(submenu));
    // Null menu handles must be refused with a failure value.
    EXPECT_EQ(GetMenuItemCount(nullptr), -1);
    EXPECT_FALSE(AppendMenu(nullptr, MF_STRING, 1, L"x"));
}

TEST_F(PopupTest, TrackedMenuReturnsTheTappedCommandOrZeroOutside) {
    HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 301, L"Dial");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_GRAYED, 302, L"Disabled");
    menu.AppendMenu(MF_STRING, 303, L"Details");

    struct Case {
        int item;  // position to tap, -1 for outside the menu
        int extra; // a second position tapped after the first, -1 for none
        UINT expected;
    };
    // In {2, 3, 303} the tap on "Disabled" at position 2 is ignored and the one on "Details" at
    // position 3 returns 303. A first position of -1 taps outside, which ends tracking with 0.
    const Case cases[] = {
        {0, -1, 301},
        {3, -1, 303},
        {-1, -1, 0},
        // A tap on a grayed item or a separator chooses nothing; the menu stays up.
        {2, 3, 303},
        {1, 0, 301},
    };
    for (const auto& c : cases) {
        static Case current;
        current = c;
        platform::ui::SetPopupMenuShownHook([](HWND popup, HMENU shown) {
            RECT rect{};
            if (current.item < 0) {
                // On the owner, above the menu (below the screen's top bar).
                GetWindowRect(popup, &rect);
                // The menu's bottom edge is at y 300 and it grows upwards; this makes sure that
                // the tap at y 40 misses it.
                ASSERT_GT(rect.top, 45);
                platform::ui::InjectTap(10, 40);
            } else {
                ASSERT_TRUE(GetMenuItemRect(nullptr, shown, current.item, &rect));
                const POINT at = Centre(rect);
                platform::ui::InjectTap(at.x, at.y);
            }
            // Both taps are injected for the same tracking call, so the second one's id can come
            // back only if the first left the menu open.
            if (current.extra >= 0) {
                ASSERT_TRUE(GetMenuItemRect(nullptr, shown, current.extra, &rect));
                const POINT at = Centre(rect);
                platform::ui::InjectTap(at.x, at.y);
            }
        });
        // Right- and bottom-aligned at the point, as the service menus are shown.
        const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(
            TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD, 200, 300, CWnd::FromHandle(owner)));
        EXPECT_EQ(chosen, c.expected) << c.item << "," << c.extra;
    }
}

TEST_F(PopupTest, AlignmentPlacesTheMenuAndWithoutReturnCmdTheOwnerGetsTheCommand) {
    HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 401, L"One");
    // Filled in by the hook while the menu is up, since its window is not there to measure after
    // the call returns.
    static RECT placed{};
    platform::ui::SetPopupMenuShownHook([](HWND popup, HMENU shown) {
        GetWindowRect(popup, &placed);
        RECT item{};
        GetMenuItemRect(nullptr, shown, 0, &item);
        const POINT at = Centre(item);
        platform::ui::InjectTap(at.x, at.y);
    });
    platform::ui::PumpMessages();
    // Empties the journal of what creating the owner left there, so that the count below covers
    // these two menus alone.
    TheJournal().Take();
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN, 30, 250, 0, owner, nullptr));
    EXPECT_EQ(placed.left, 30);
    EXPECT_EQ(placed.bottom, 250);
    TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_TOPALIGN, 200, 40, 0, owner, nullptr);
    EXPECT_EQ(placed.right, 200);
    EXPECT_EQ(placed.top, 40);

    // Delivers commands still waiting in the queue before the journal is read. One tap in each of
    // the two menus makes the expected count 2.
    platform::ui::PumpMessages();
    int commands = 0;
    for (const auto& heard : TheJournal().Take())
        if (heard.hwnd == owner && heard.message == WM_COMMAND && LOWORD(heard.wParam) == 401)
            ++commands;
    EXPECT_EQ(commands, 2);
    // Without an owner window tracking fails at once, so no tap is needed.
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, nullptr, nullptr));
    DestroyMenu(menu);
}

TEST_F(PopupTest, MessageBoxAnsweredByATapOnAButton) {
    HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
    struct Case {
        UINT type;
        int tap;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNO, IDYES},
        {MB_OKCANCEL, IDCANCEL},
        {MB_OK | MB_ICONEXCLAMATION, IDOK},
        {MB_ABORTRETRYIGNORE, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONHAND, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const auto& c : cases) {
        static int tap = 0;
        tap = c.tap;
        platform::ui::SetMessageBoxShownHook([](HWND box) {
            RECT rect{};
            // Looks the button up by its id, so the cases do not depend on how the box arranges
            // its buttons.
            ASSERT_TRUE(platform::ui::GetMessageBoxButtonRect(box, tap, &rect));
            const POINT at = Centre(rect);
            platform::ui::InjectTap(at.x, at.y);
        });
        EXPECT_EQ(MessageBox(owner, L"Please review your sound settings.", L"    ", c.type), c.tap);
        // A modal box disables its owner while it is up; left disabled, the owner would take no
        // more input.
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(PopupTest, MessageBoxKeysAndAutoAnswer) {
    struct Case {
        UINT type;
        UINT key;
        int expected;
    };
    // Return presses the default button, which MB_DEFBUTTON2 moves from Yes to No. Escape answers
    // Cancel, or OK when that is the only button.
    const Case cases[] = {
        {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
        {MB_OKCANCEL, VK_RETURN, IDOK},
        {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {MB_OK, VK_ESCAPE, IDOK},
    };
    for (const auto& c : cases) {
        static UINT key = 0;
        key = c.key;
        platform::ui::SetMessageBoxShownHook([](HWND) {
            platform::ui::InjectKey(key, true);
            platform::ui::InjectKey(key, false);
        });
        EXPECT_EQ(MessageBox(nullptr, L"Text", L"Caption", c.type), c.expected) << c.type;
    }
    // With no hook to inject a key, the answer to the next box has to come from the automatic
    // setting.
    platform::ui::SetMessageBoxShownHook(nullptr);
    platform::ui::SetMessageBoxAutoAnswer(IDYES);
    EXPECT_EQ(AfxMessageBox(L"Asked", MB_YESNO), IDYES);
    // TearDown clears the hooks but not this setting, so it is put back here to 0, which is no
    // button's id.
    platform::ui::SetMessageBoxAutoAnswer(0);
}

} // namespace

} // namespace uitest::popup_test

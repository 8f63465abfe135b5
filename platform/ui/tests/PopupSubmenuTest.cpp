// Submenus inside tracked pop-up menus, driven by taps injected on the screen.

#include "UiTestSupport.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"

#include <vector>

using namespace uitest;

namespace {

constexpr UINT callId = 501, exitId = 502, copyId = 511, grayedId = 512, deepestId = 521;
constexpr int outside = -1;

POINT Centre(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A tap on item `item` of menu level `level` (0: the tracked menu), or outside every menu.
struct Step {
    int level;
    int item;
    bool opens; // the tap opens a submenu: the next steps wait for it to show
};

// Shared with the shown hook, which runs on the test's thread inside the tracking loop.
struct Script {
    HMENU levels[3]{};
    std::vector<Step> steps;
    std::size_t next = 0;
    std::vector<RECT> shown;      // window rectangle of each level as it showed
    std::vector<RECT> openedFrom; // screen rectangle of the item that opened it
};
Script script;

void RunSteps(HWND popup, HMENU) {
    RECT window{};
    GetWindowRect(popup, &window);
    script.shown.push_back(window);
    while (script.next < script.steps.size()) {
        const Step step = script.steps[script.next++];
        if (step.item == outside) {
            platform::ui::InjectTap(10, 40); // on the owner, clear of the menus
            continue;
        }
        RECT item{};
        ASSERT_TRUE(GetMenuItemRect(nullptr, script.levels[step.level], step.item, &item));
        if (step.opens)
            script.openedFrom.push_back(item);
        const POINT at = Centre(item);
        platform::ui::InjectTap(at.x, at.y);
        if (step.opens)
            return;
    }
}

class PopupSubmenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        owner = Keep(MakePainter(RGB(9, 9, 9), 0, 0, 240, 300, nullptr, WS_VISIBLE));
        deeper.CreatePopupMenu();
        deeper.AppendMenu(MF_STRING, deepestId, L"Deepest");
        more.CreatePopupMenu();
        more.AppendMenu(MF_STRING, copyId, L"Copy");
        more.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(deeper.Detach()), L"Deeper");
        more.AppendMenu(MF_STRING | MF_GRAYED, grayedId, L"Grayed");
        root.CreatePopupMenu();
        root.AppendMenu(MF_STRING, callId, L"Call");
        root.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(more.m_hMenu), L"More");
        root.AppendMenu(MF_STRING, exitId, L"Exit");
        more.Detach(); // the root owns it now
        script = Script{};
        script.levels[0] = root.m_hMenu;
        script.levels[1] = GetSubMenu(root.m_hMenu, 1);
        script.levels[2] = GetSubMenu(script.levels[1], 1);
        platform::ui::SetPopupMenuShownHook(&RunSteps);
    }
    void TearDown() override {
        platform::ui::SetPopupMenuShownHook(nullptr);
        UiTest::TearDown();
    }

    HWND owner = nullptr;
    CMenu root, more, deeper;
};

TEST_F(PopupSubmenuTest, ItemsOfSubmenusAreChosenAndATapOutsideClosesEveryLevel) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        UINT expected;
        std::size_t levelsShown;
    };
    const Case cases[] = {
        {"submenu item", {{0, 1, true}, {1, 0, false}}, copyId, 2},
        {"two levels down", {{0, 1, true}, {1, 1, true}, {2, 0, false}}, deepestId, 3},
        {"outside closes all", {{0, 1, true}, {1, 1, true}, {2, outside, false}}, 0, 3},
        // Back on the tracked menu: its item is chosen and the submenu goes.
        {"item below the submenu", {{0, 1, true}, {0, 0, false}}, callId, 2},
        // Grayed items and the pop-up item itself choose nothing; the menus stay up.
        {"grayed then copy", {{0, 1, true}, {1, 2, false}, {1, 1, true}, {1, 0, false}}, copyId, 3},
        {"pop-up item again", {{0, 1, true}, {0, 1, false}, {1, 0, false}}, copyId, 2},
    };
    for (const auto& c : cases) {
        script.steps = c.steps;
        script.next = 0;
        script.shown.clear();
        script.openedFrom.clear();
        const UINT chosen = static_cast<UINT>(root.TrackPopupMenu(
            TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 10, 60, CWnd::FromHandle(owner)));
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_EQ(script.next, c.steps.size()) << c.name;
        EXPECT_EQ(script.shown.size(), c.levelsShown) << c.name;
        // Every level came off the screen: the owner's colour shows where the deepest one was.
        platform::ui::PumpMessages();
        const RECT& last = script.shown.back();
        EXPECT_EQ(Pixel(last.left + 5, last.top + 5), Rgb(RGB(9, 9, 9))) << c.name;
    }
}

TEST_F(PopupSubmenuTest, SubmenuOpensBesideItsItemOnTheSideThatFits) {
    struct Case {
        UINT align;
        int x;
        bool right; // the submenu lies right of the item
    };
    const Case cases[] = {{TPM_LEFTALIGN, 10, true}, {TPM_RIGHTALIGN, 235, false}};
    for (const auto& c : cases) {
        script.steps = {{0, 1, true}, {1, 0, false}};
        script.next = 0;
        script.shown.clear();
        script.openedFrom.clear();
        root.TrackPopupMenu(c.align | TPM_RETURNCMD, c.x, 60, CWnd::FromHandle(owner));
        ASSERT_EQ(script.shown.size(), 2u);
        const RECT& submenu = script.shown[1];
        const RECT& item = script.openedFrom[0];
        if (c.right)
            EXPECT_EQ(submenu.left, item.right);
        else
            EXPECT_EQ(submenu.right, item.left);
        EXPECT_LT(submenu.top, item.bottom);
        EXPECT_GE(submenu.bottom, item.bottom);
    }
}

TEST_F(PopupSubmenuTest, WithoutReturnCmdTheOwnerGetsTheSubmenuCommand) {
    script.steps = {{0, 1, true}, {1, 1, true}, {2, 0, false}};
    platform::ui::PumpMessages();
    TheJournal().Take();
    EXPECT_TRUE(root.TrackPopupMenu(TPM_LEFTALIGN, 10, 60, CWnd::FromHandle(owner)));
    platform::ui::PumpMessages();
    std::vector<UINT> commands;
    for (const auto& heard : TheJournal().Take())
        if (heard.hwnd == owner && heard.message == WM_COMMAND)
            commands.push_back(LOWORD(heard.wParam));
    EXPECT_EQ(commands, std::vector<UINT>{deepestId});
}

TEST_F(PopupSubmenuTest, KeysOpenAndCloseSubmenus) {
    // Right or Return on "More" opens it with its first item hot; Left or Escape goes back one
    // level; Escape on the tracked menu ends tracking.
    struct Case {
        std::vector<UINT> keys;
        UINT expected;
    };
    const Case cases[] = {
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}, copyId},
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, exitId},
        {{VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_ESCAPE}, 0},
    };
    for (const auto& c : cases) {
        static std::vector<UINT> keys;
        keys = c.keys;
        platform::ui::SetPopupMenuShownHook([](HWND, HMENU shown) {
            if (shown != script.levels[0])
                return;
            for (UINT key : keys) {
                platform::ui::InjectKey(key, true);
                platform::ui::InjectKey(key, false);
            }
        });
        const UINT chosen = static_cast<UINT>(
            root.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, 10, 60, CWnd::FromHandle(owner)));
        EXPECT_EQ(chosen, c.expected);
    }
}

} // namespace

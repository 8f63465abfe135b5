// Menu bars made by SHCreateMenuBar from the module's menu resources, answered by taps.

#include "UiTestSupport.h"

#include "platform/base/Error.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Shell.h"

using namespace uitest;
using platform::ui::PumpMessages;

namespace {

constexpr UINT idMenuBar = 128;
constexpr UINT idDone = 310;
constexpr UINT idOpen = 301;
constexpr UINT idExit = 302;

const platform::ui::MenuTemplateItem menuBarItems[] = {
    {MF_STRING, idDone, L"Done"},
    {MF_POPUP | MF_END, 0, L"File"},
    {MF_STRING, idOpen, L"Open"},
    {MF_STRING | MF_END, idExit, L"Exit"},
};

KV_RESOURCES(menuBarTestResources) {
    resources.Menu(idMenuBar, menuBarItems);
}

// Buttons sit side by side from the left, each as wide as its text plus 8 pixels on each side.
int ButtonWidth(const wchar_t* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size{};
    GetTextExtentPoint32(dc, text, static_cast<int>(wcslen(text)), &size);
    DeleteDC(dc);
    return size.cx + 16;
}

class MenuBarTest : public UiTest {
protected:
    void TearDown() override {
        platform::ui::SetPopupMenuShownHook(nullptr);
        UiTest::TearDown();
    }
    int Commands(HWND owner, UINT id) {
        int count = 0;
        for (const auto& heard : TheJournal().Take())
            count +=
                heard.hwnd == owner && heard.message == WM_COMMAND && LOWORD(heard.wParam) == id;
        return count;
    }
};

TEST_F(MenuBarTest, ButtonsAndPopupsComeFromTheMenuResource) {
    HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 26, 240, 268, nullptr, WS_VISIBLE));
    SHMENUBARINFO info{};
    info.cbSize = sizeof(info);
    info.hwndParent = owner;
    info.nToolBarId = idMenuBar;
    info.hInstRes = AfxGetResourceHandle();
    ASSERT_TRUE(SHCreateMenuBar(&info));
    ASSERT_NE(info.hwndMB, nullptr);
    Keep(info.hwndMB);
    RECT bar{};
    GetWindowRect(info.hwndMB, &bar);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.top, 294);
    EXPECT_EQ(bar.right, 240);
    EXPECT_EQ(bar.bottom, 320);
    PumpMessages();
    TheJournal().Take();

    // A plain item is a button sending its command to the owner.
    platform::ui::InjectTap(3, 307);
    PumpMessages();
    EXPECT_EQ(Commands(owner, idDone), 1);

    // A pop-up item opens its menu above the button; the chosen command reaches the owner.
    const int fileLeft = ButtonWidth(L"Done");
    static RECT placed{};
    static int shownItems = 0;
    static HMENU filePopup = nullptr;
    platform::ui::SetPopupMenuShownHook([](HWND popup, HMENU shown) {
        GetWindowRect(popup, &placed);
        filePopup = shown;
        shownItems = GetMenuItemCount(shown);
        RECT item{};
        ASSERT_TRUE(GetMenuItemRect(nullptr, shown, 1, &item));
        platform::ui::InjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    });
    platform::ui::InjectTap(fileLeft + 4, 307);
    PumpMessages();
    EXPECT_EQ(shownItems, 2);
    EXPECT_EQ(placed.left, fileLeft);
    EXPECT_EQ(placed.bottom, 294);
    EXPECT_EQ(Commands(owner, idExit), 1);
    EXPECT_EQ(Commands(owner, idDone), 0);

    // Beyond the last button a tap does nothing.
    shownItems = 0;
    platform::ui::InjectTap(fileLeft + ButtonWidth(L"File") + 4, 307);
    PumpMessages();
    EXPECT_EQ(shownItems, 0);
    EXPECT_EQ(TheJournal().Count(owner, WM_COMMAND), 0);

    // The bar's pop-ups go with it.
    ASSERT_TRUE(IsMenu(filePopup));
    DestroyWindow(info.hwndMB);
    EXPECT_FALSE(IsMenu(filePopup));
}

TEST_F(MenuBarTest, MissingResourceOrOwnerFailsWithoutABar) {
    HWND owner = Keep(MakePainter(RGB(9, 9, 9), 0, 26, 240, 268, nullptr, WS_VISIBLE));
    SHMENUBARINFO info{};
    info.cbSize = sizeof(info);
    info.hwndParent = owner;
    info.nToolBarId = 999;
    SetLastError(0);
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(info.hwndMB, nullptr);

    info.hwndParent = nullptr;
    info.nToolBarId = idMenuBar;
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_FALSE(SHCreateMenuBar(nullptr));

    // An empty bar needs no resource.
    info.hwndParent = owner;
    info.nToolBarId = 999;
    info.dwFlags = SHCMBF_EMPTYBAR;
    EXPECT_TRUE(SHCreateMenuBar(&info));
    Keep(info.hwndMB);
}

} // namespace

// The applet as the control panel host drives it: the library loaded by name, CPlApplet's
// messages, and the sheet they open, inspected and closed from a timer inside its modal loop.

#include "controlpanel/TandrelIds.h"

#include "framework/Registry.h"
#include "framework/Trace.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/controls/PropertySheet.h"
#include "platform/controls/TabCtrl.h"
#include "platform/cpl/Cpl.h"
#include "platform/gdi/Gdi.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

// What to do with the sheet once it shows. It is a global because the timer callback has no
// parameter through which a test could hand it over.
std::function<void(HWND)> onSheet;
int sheetsSeen = 0;

// Polls until the sheet is visible, then lets the test look at it and cancels it. Without the
// cancel, the applet's modal call would not return.
void WatchForSheet(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND sheet = FindWindow(nullptr, L"Settings");
    if (!sheet || !IsWindowVisible(sheet))
        return;
    // Stopped before the inspection, so a message loop started in there can't bring the callback
    // in a second time.
    KillTimer(nullptr, timer);
    ++sheetsSeen;
    if (onSheet)
        onSheet(sheet);
    PostMessage(sheet, WM_COMMAND, IDCANCEL, 0);
}

class CplAppletTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        platform::SetProgramFolder(KV_MUX_BIN_DIR);
        std::filesystem::create_directories(root.path() / "My Documents");
        CRegistry trace;
        ASSERT_EQ(trace.CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid\\Trace",
                                  KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        // Written before the library is loaded. The tests that call Trace() look for lines in the
        // file that this tracing fills.
        trace.SetNumValue(L"All", 0xFF);
        module = LoadLibrary(L"\\Windows\\tandrel.cpl");
        ASSERT_NE(module, nullptr) << platform::LastModuleError();
        applet = reinterpret_cast<APPLET_PROC>(GetProcAddress(module, "CPlApplet"));
        ASSERT_NE(applet, nullptr);
        // These two are globals and outlast the fixture, so each test has to start them afresh.
        onSheet = nullptr;
        sheetsSeen = 0;
    }
    void TearDown() override {
        onSheet = nullptr;
        if (module)
            FreeLibrary(module);
    }

    // Null removes the value, which is a different case from a stored 0. The result of the removal
    // isn't checked, since the value may not have been there.
    void ShowConnections(const DWORD* value) {
        CRegistry key;
        ASSERT_EQ(key.CreateKey(HKEY_LOCAL_MACHINE, tandrel::kPortSwitchKey, KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        if (value)
            key.SetNumValue(L"ShowConnections", *value);
        else
            key.DeleteValue(L"ShowConnections");
    }

    // Opens the sheet with CPL_DBLCLK; `inspect` sees it shown, then it is cancelled.
    void OpenSheet(LPARAM startPage, std::function<void(HWND)> inspect) {
        onSheet = std::move(inspect);
        // Started before the applet is called, because that call returns only after the sheet has
        // closed.
        SetTimer(nullptr, 0, 20, WatchForSheet);
        EXPECT_EQ(applet(nullptr, CPL_DBLCLK, startPage, 0), 0);
        // The count isn't reset here. A test that opens the sheet more than once must set it to 0
        // before each call.
        EXPECT_EQ(sheetsSeen, 1);
    }

    static int PageCount(HWND sheet) {
        HWND tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
        // -1 stands for a missing tab control and can't be mistaken for a sheet without pages.
        return tabs ? static_cast<int>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0)) : -1;
    }
    static int ActivePage(HWND sheet) {
        HWND tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
        return tabs ? static_cast<int>(SendMessage(tabs, TCM_GETCURSEL, 0, 0)) : -1;
    }

    std::string Trace() const {
        // If the file can't be opened the result is an empty text, and the searches in it then
        // fail.
        std::ifstream in(root.path() / "My Documents" / "TandrelCpl.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    platform::testing::TempDeviceRoot root;
    HMODULE module = nullptr;
    APPLET_PROC applet = nullptr;
};

TEST_F(CplAppletTest, TheHostsMessagesAndTheirTraces) {
    // Not a real window: the number is there to be recognised in the trace lines.
    HWND host = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(applet(host, CPL_INIT, 0, 0), 1);
    EXPECT_EQ(applet(host, CPL_GETCOUNT, 0, 0), 1);
    NEWCPLINFO info{};
    EXPECT_EQ(applet(host, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.dwSize, sizeof info);
    EXPECT_STREQ(info.szName, L"Tandrel");
    EXPECT_STREQ(info.szInfo, L"Tandrel Configuration");
    ASSERT_NE(info.hIcon, nullptr) << "the applet's icon is shipped";
    ICONINFO icon{};
    ASSERT_TRUE(GetIconInfo(info.hIcon, &icon));
    BITMAP picture{};
    ASSERT_NE(GetObject(icon.hbmColor, sizeof picture, &picture), 0);
    EXPECT_EQ(picture.bmWidth, 32);
    EXPECT_EQ(picture.bmHeight, 32);
    // GetIconInfo hands out copies of both bitmaps, which belong to the caller and are deleted
    // apart from the icon itself.
    DeleteObject(icon.hbmColor);
    DeleteObject(icon.hbmMask);
    DestroyIcon(info.hIcon);

    // An index without an applet leaves the host's buffer alone; a name is cut to the buffer.
    wchar_t name[CPL_IDNAME_CHARS + 8];
    // Filling the buffer shows which characters the applet touched. The eight past
    // CPL_IDNAME_CHARS lie outside the size a host provides.
    std::wmemset(name, L'#', std::size(name));
    EXPECT_EQ(applet(host, CPL_IDNAME, 3, reinterpret_cast<LPARAM>(name)), 1);
    EXPECT_EQ(name[0], L'#');
    EXPECT_EQ(applet(host, CPL_IDNAME, 0, reinterpret_cast<LPARAM>(name)), 0);
    EXPECT_STREQ(name, L"Tandrel");
    EXPECT_EQ(name[CPL_IDNAME_CHARS], L'#');
    EXPECT_EQ(applet(host, CPL_STOP, 0, 0), 0);

    // The group the applet registers itself in.
    CRegistry group;
    ASSERT_EQ(group.OpenKey(HKEY_LOCAL_MACHINE, L"ControlPanel\\Tandrel", KEY_READ), ERROR_SUCCESS);
    DWORD value = 0;
    group.GetNumValue(L"Group", &value);
    EXPECT_EQ(value, 2u);

    const std::string trace = Trace();
    // A line holds the host, the message number and the two parameters: 2 is CPL_GETCOUNT, 8
    // CPL_NEWINQUIRE, 100 CPL_IDNAME. The last two patterns stop before the final parameter, as
    // that is a buffer address.
    for (const char* line : {"CplGetCount(0x1234, 2, 0, 0)", "CplNewInquire(0x1234, 8, 0, ",
                             "CplIdName(0x1234, 100, 3, "})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// A host that unloads the applet and loads it again keeps the framework's trace manager: the
// applet's sink, whose code went with the library, must not be left in it.
TEST_F(CplAppletTest, UnloadingTheAppletTakesItsTraceSinkAlong) {
    HWND host = reinterpret_cast<HWND>(0x77);
    ASSERT_EQ(applet(host, CPL_INIT, 0, 0), 1);
    ASSERT_NE(GetTraceManager()->GetSink(), nullptr);
    FreeLibrary(module);
    EXPECT_EQ(GetTraceManager()->GetSink(), nullptr);

    // Stored in the fixture's member again, so TearDown frees this second load and not the handle
    // released above.
    module = LoadLibrary(L"\\Windows\\tandrel.cpl");
    ASSERT_NE(module, nullptr) << platform::LastModuleError();
    applet = reinterpret_cast<APPLET_PROC>(GetProcAddress(module, "CPlApplet"));
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(applet(host, CPL_INIT, 0, 0), 1);
    EXPECT_EQ(applet(host, CPL_GETCOUNT, 0, 0), 1);
    // CPL_GETCOUNT was sent with this host only after the reload, so the line proves that the new
    // sink writes.
    EXPECT_NE(Trace().find("CplGetCount(0x77, 2, 0, 0)"), std::string::npos) << Trace();
}

TEST_F(CplAppletTest, TheSheetHasTheConnectionsPageOnlyWhenAskedFor) {
    ASSERT_EQ(applet(nullptr, CPL_INIT, 0, 0), 1);
    struct Case {
        bool present;
        DWORD value;
        LPARAM startPage;
        int pages;
        int active;
    };
    // Only the value 1 adds the page; 2 is treated like 0 or a missing value. A start page beyond
    // the last falls back to page 0: with two pages the valid indexes are 0 and 1, so both 2 and 5
    // open the first.
    const Case cases[] = {
        {false, 0, 0, 1, 0}, {true, 0, 0, 1, 0}, {true, 2, 1, 1, 0},
        {true, 1, 1, 2, 1},  {true, 1, 5, 2, 0}, {true, 1, 2, 2, 0},
    };
    for (const Case& c : cases) {
        ShowConnections(c.present ? &c.value : nullptr);
        sheetsSeen = 0;
        // Values that no case expects, so a sheet that wasn't inspected fails the comparison.
        int pages = -1, active = -1;
        OpenSheet(c.startPage, [&](HWND sheet) {
            pages = PageCount(sheet);
            active = ActivePage(sheet);
        });
        EXPECT_EQ(pages, c.pages) << c.value << " " << c.startPage;
        EXPECT_EQ(active, c.active) << c.value << " " << c.startPage;
    }
    // The second 5 is the start page of the fifth case, traced as the host sent it and before the
    // fallback to page 0.
    EXPECT_NE(Trace().find("CplDblClick(0x0, 5, 5, 0)"), std::string::npos) << Trace();
}

TEST_F(CplAppletTest, ASecondOpenWhileTheSheetShowsMakesNoSecondSheet) {
    ASSERT_EQ(applet(nullptr, CPL_INIT, 0, 0), 1);
    int settingsWindows = 0;
    OpenSheet(0, [&](HWND) {
        // Runs inside the first call's modal loop. It must return at once: the timer is already
        // stopped, so nothing would close a second sheet.
        EXPECT_EQ(applet(nullptr, CPL_DBLCLK, 0, 0), 0);
        auto count = [](HWND window, LPARAM counter) -> BOOL {
            wchar_t title[32] = {};
            GetWindowText(window, title, 32);
            if (std::wstring(title) == L"Settings")
                ++*reinterpret_cast<int*>(counter);
            // Goes on after a match, because the point is to count the windows and not to find
            // one.
            return TRUE;
        };
        EnumWindows(count, reinterpret_cast<LPARAM>(&settingsWindows));
    });
    EXPECT_EQ(settingsWindows, 1);
}

} // namespace

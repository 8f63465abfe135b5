// A program that reaches the controls only through class names, in templates and CreateWindow
// calls, references no symbol of the controls library. This test is linked with --as-needed (see
// CMakeLists.txt) and must not use a symbol of the controls either, so that a linker dropping
// the library leaves the classes unregistered and the test fails.

#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

namespace {

constexpr int idName = 100;
constexpr int idList = 101;
constexpr int idTree = 102;

const platform::ui::DialogItemTemplate items[] = {
    {L"EDIT", L"", idName, WS_TABSTOP, 0, 4, 4, 80, 12},
    {L"SysListView32", L"", idList, WS_TABSTOP, 0, 4, 20, 100, 40},
    {L"SysTreeView32", L"", idTree, WS_TABSTOP, 0, 4, 64, 100, 40},
    {L"BUTTON", L"OK", IDOK, WS_TABSTOP, 0, 4, 108, 40, 14},
};
const platform::ui::DialogTemplate dialogTemplate = {
    WS_POPUP, 0, 0, 0, 160, 130, L"Names", L"System", 8, items, std::size(items)};

class ClassNameOnlyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    platform::testing::TempDeviceRoot root;
};

TEST_F(ClassNameOnlyTest, ControlsAreRegisteredWithoutAnyCall) {
    for (const wchar_t* name :
         {L"STATIC", L"BUTTON", L"EDIT", L"COMBOBOX", L"LISTBOX", L"SCROLLBAR", L"SysListView32",
          L"SysTreeView32", L"SysTabControl32", L"msctls_trackbar32", L"SysDateTimePick32"}) {
        WNDCLASS info{};
        EXPECT_TRUE(GetClassInfo(nullptr, name, &info)) << name;
    }
}

TEST_F(ClassNameOnlyTest, DialogTemplateMakesItsControls) {
    HWND dialog = CreateDialogIndirectParam(nullptr, &dialogTemplate, nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    for (int id : {idName, idList, idTree, static_cast<int>(IDOK)})
        EXPECT_NE(GetDlgItem(dialog, id), nullptr) << "control " << id;
    // The edit is the real control: it keeps the text it is given.
    SetDlgItemText(dialog, idName, L"0171 555");
    wchar_t text[32] = {};
    GetDlgItemText(dialog, idName, text, static_cast<int>(std::size(text)));
    EXPECT_STREQ(text, L"0171 555");
    EXPECT_EQ(SendDlgItemMessage(dialog, idList, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0), 0);
    DestroyWindow(dialog);
}

} // namespace

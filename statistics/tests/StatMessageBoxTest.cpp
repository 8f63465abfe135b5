// The statistics program's message box: the kinds' buttons, icons and answers, the title-bar
// OK of a box without buttons, and line feeds shown as line breaks.

#include "statistics/StatMessageBox.h"

#include "platform/base/Module.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(StatMessageBox, KindsGiveTheirAnswersAndIcons) {
    struct Case {
        UINT type;
        UINT button;
        int result;
    };
    // The low digit of the type picks the buttons: 0 is OK, 1 OK and Cancel, 4 Yes and No, 5 Retry
    // and Cancel. The next digit is the icon, so 0x24 is a question with Yes and No. The last case
    // has no second button, yet button 2 still answers Cancel.
    const Case cases[] = {{0, 1, IDOK},    {1, 1, IDOK},    {1, 2, IDCANCEL}, {0x24, 1, IDYES},
                          {0x24, 2, IDNO}, {5, 1, IDRETRY}, {5, 2, IDCANCEL}, {0x10, 2, IDCANCEL}};
    for (const Case& c : cases)
        EXPECT_EQ(CStatMessageBox::Result(c.type, c.button), c.result) << c.type << " " << c.button;
    // A type without an icon gets the warning icon 0x30 added, so 4 becomes 0x34. 0x21 already has
    // an icon and stays as it is.
    EXPECT_EQ(CStatMessageBox::EffectiveType(0), 0x30u);
    EXPECT_EQ(CStatMessageBox::EffectiveType(4), 0x34u);
    EXPECT_EQ(CStatMessageBox::EffectiveType(5), 5u) << "retry boxes get no icon of their own";
    EXPECT_EQ(CStatMessageBox::EffectiveType(0x21), 0x21u);
    EXPECT_EQ(CStatMessageBox::IconBitmap(0x10), 361u);
    EXPECT_EQ(CStatMessageBox::IconBitmap(0x20), 363u);
    EXPECT_EQ(CStatMessageBox::IconBitmap(0x30), 364u);
    EXPECT_EQ(CStatMessageBox::IconBitmap(0x40), 362u);
    // 0x50 is no icon kind, and 0 stands for no bitmap.
    EXPECT_EQ(CStatMessageBox::IconBitmap(0x50), 0u);
}

TEST(StatMessageBox, ABoxWithoutButtonsAndAQuestion) {
    setenv("KV_HEADLESS", "1", 1);
    platform::testing::TempDeviceRoot root;
    // Set before Create, so that the dialog template is looked up in the test's own module.
    AfxSetResourceHandle(GetModuleHandle(nullptr));

    CStatMessageBox plain(L"one\ntwo\nthree", 0, L"Caption", nullptr);
    EXPECT_EQ(plain.GetText(), CString(L"one\r\ntwo\r\nthree"));
    // Create returns while the box is open, which lets the test inspect it.
    ASSERT_TRUE(plain.Create(CStatMessageBox::kTemplate, nullptr));
    platform::ui::PumpMessages();
    EXPECT_FALSE(plain.GetDlgItem(1)->IsWindowVisible());
    EXPECT_FALSE(plain.GetDlgItem(2)->IsWindowVisible());
    // Type 0 names no icon, so this is the bitmap of the added warning icon.
    EXPECT_EQ(plain.GetShownIcon(), 364u);
    CString caption;
    plain.GetWindowText(caption);
    EXPECT_EQ(caption, CString(L"Caption"));
    CRect field;
    plain.GetDlgItem(CStatMessageBox::kTextField)->GetWindowRect(&field);
    EXPECT_GT(field.Height(), 30) << "three lines high";
    plain.DestroyWindow();

    // 0x24 is 0x20 for the question icon plus 4 for Yes and No.
    CStatMessageBox question(L"Sure?", 0x24, L"", nullptr);
    ASSERT_TRUE(question.Create(CStatMessageBox::kTemplate, nullptr));
    platform::ui::PumpMessages();
    CString yes;
    CString no;
    question.GetDlgItem(1)->GetWindowText(yes);
    question.GetDlgItem(2)->GetWindowText(no);
    EXPECT_EQ(yes, CString(L"Yes"));
    EXPECT_EQ(no, CString(L"No"));
    EXPECT_TRUE(question.GetDlgItem(1)->IsWindowVisible());
    EXPECT_EQ(question.GetShownIcon(), 363u);
    question.DestroyWindow();
}

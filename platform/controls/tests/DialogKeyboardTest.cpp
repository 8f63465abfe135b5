// The dialog keyboard with the real controls: arrows within a group of radio buttons (the one
// reached is checked), Tab across groups, Enter on a focused push button, and Tab through the
// controls of a property page inside its sheet.

#include "platform/controls/Button.h"
#include "platform/controls/PropertySheet.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <vector>

namespace dialog_keyboard_test {

namespace {

constexpr int idRadioA = 1229;
constexpr int idRadioB = 1230;
constexpr int idRadioC = 1231;
constexpr int idCheck = 1220;
constexpr int idScan = 1140;
constexpr UINT idPage = 401;

const platform::ui::DialogItemTemplate items[] = {
    {L"BUTTON", L"Don't show", idRadioA, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0,
     2, 4, 60, 10},
    {L"BUTTON", L"Left", idRadioB, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 2, 16, 60, 10},
    {L"BUTTON", L"Right", idRadioC, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 2, 28, 60, 10},
    {L"BUTTON", L"Read SIM", idCheck, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0, 2,
     40, 60, 10},
    {L"BUTTON", L"Fetch", idScan, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 0, 2, 54, 40,
     12},
    {L"BUTTON", L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 50, 54, 40, 12},
};
const platform::ui::DialogTemplate keyTemplate = {
    WS_POPUP | WS_VISIBLE, 0, 0, 30, 120, 80, L"Keys", L"System", 8, items, std::size(items)};

const platform::ui::DialogItemTemplate pageItems[] = {
    {L"BUTTON", L"Read SIM", idCheck, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 2, 4, 60, 10},
    {L"BUTTON", L"Fetch", idScan, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 2, 20, 40, 12},
};
const platform::ui::DialogTemplate pageTemplate = {
    WS_CHILD, 0, 0, 0, 134, 100, L"GSM", L"System", 8, pageItems, std::size(pageItems)};

KV_RESOURCES(dialogKeyboardResources) {
    resources.Dialog(idPage, pageTemplate);
}

std::vector<UINT> commands;

INT_PTR KeyDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) {
        commands.push_back(static_cast<UINT>(LOWORD(wParam)));
        return TRUE;
    }
    return FALSE;
}

// Shift stays down until ReleaseShift: the dialog reads the key state when it handles the key.
void Press(UINT key, bool shift = false) {
    if (shift)
        platform::ui::InjectKey(VK_SHIFT, true);
    platform::ui::InjectKey(key, true);
    platform::ui::InjectKey(key, false);
}

void ReleaseShift() {
    platform::ui::InjectKey(VK_SHIFT, false);
}

// Runs the queue as a dialog's loop does (null: as the framework's, through PreTranslate).
void PumpFor(HWND dialog) {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (dialog && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST &&
            IsDialogMessage(dialog, &msg))
            continue;
        if (platform::ui::PreTranslate(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

class DialogKeyboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override { commands.clear(); }
    platform::testing::TempDeviceRoot root;
};

TEST_F(DialogKeyboardTest, ArrowsWalkTheRadioGroupAndTabLeavesIt) {
    HWND dialog = CreateDialogIndirectParam(nullptr, &keyTemplate, nullptr, KeyDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    SetForegroundWindow(dialog);
    SetFocus(GetDlgItem(dialog, idRadioA));
    SendDlgItemMessage(dialog, idRadioA, BM_SETCHECK, BST_CHECKED, 0);
    PumpFor(dialog);
    commands.clear();

    struct Case {
        UINT key;
        bool shift;
        int focus;
        int checkedRadio; // 0: unchanged check states are not looked at
    };
    const Case cases[] = {
        {VK_DOWN, false, idRadioB, idRadioB}, {VK_DOWN, false, idRadioC, idRadioC},
        {VK_DOWN, false, idRadioA, idRadioA}, // the group wraps
        {VK_UP, false, idRadioC, idRadioC},   {VK_TAB, false, idCheck, 0},
        {VK_DOWN, false, idCheck, 0}, // a group of one stays
        {VK_TAB, false, idScan, 0},           {VK_TAB, true, idCheck, 0},
    };
    for (const Case& c : cases) {
        Press(c.key, c.shift);
        PumpFor(dialog);
        ReleaseShift();
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus) << c.key;
        if (!c.checkedRadio)
            continue;
        for (int id : {idRadioA, idRadioB, idRadioC})
            EXPECT_EQ(IsDlgButtonChecked(dialog, id),
                      static_cast<UINT>(id == c.checkedRadio ? BST_CHECKED : BST_UNCHECKED))
                << c.key << " " << id;
    }

    // Enter presses the focused push button, not the default one; elsewhere it is the default.
    commands.clear();
    SetFocus(GetDlgItem(dialog, idScan));
    Press(VK_RETURN);
    PumpFor(dialog);
    SetFocus(GetDlgItem(dialog, idCheck));
    Press(VK_RETURN);
    PumpFor(dialog);
    EXPECT_EQ(commands, (std::vector<UINT>{static_cast<UINT>(idScan), IDOK}));
    DestroyWindow(dialog);
}

TEST_F(DialogKeyboardTest, TabRunsThroughThePageInsideTheSheet) {
    CPropertyPage page(idPage);
    CPropertySheet sheet(L"Settings");
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    platform::ui::PumpMessages();
    HWND check = page.GetDlgItem(idCheck)->m_hWnd;
    HWND scan = page.GetDlgItem(idScan)->m_hWnd;
    EXPECT_EQ(GetFocus(), check);

    struct Case {
        bool shift;
        HWND focus;
    };
    // The tab row takes no focus: Tab cycles the page's own controls.
    for (const Case& c : {Case{false, scan}, Case{false, check}, Case{true, scan}}) {
        Press(VK_TAB, c.shift);
        PumpFor(nullptr);
        ReleaseShift();
        EXPECT_EQ(GetFocus(), c.focus);
    }
    EXPECT_EQ(GetNextDlgTabItem(sheet.m_hWnd, nullptr, FALSE), check);
    EXPECT_EQ(GetNextDlgTabItem(sheet.m_hWnd, check, TRUE), scan);
}

} // namespace

} // namespace dialog_keyboard_test

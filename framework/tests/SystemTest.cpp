/*
 * Exercises the device-level helpers: shell button lookup, display power, hot keys, the input
 * panel and the stored owner record. Each test first creates a temporary device root, then seeds
 * registry text or calls a setter, and reads the outcome back through the class under test or the
 * plain Windows call. Power state, hot keys and the input panel outlast a single call, so the
 * order of steps within a test matters.
 */
#include "framework/System.h"
#include "framework/Owner.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

namespace system_test {

namespace {

void Seed(const std::wstring& text) {
    platform::RegistryTextError error;
    // A failed ASSERT returns from this helper alone; the calling test carries on with whatever
    // was loaded.
    ASSERT_EQ(platform::LoadRegistryText(text, &error), ERROR_SUCCESS) << error.message;
}

} // namespace

TEST(SystemTest, HardwareButtonsFromTheShellKeys) {
    platform::testing::TempDeviceRoot root;
    // The last two hex digits of each key name give the key code, so 40C1 yields 0xC1. The key X
    // has no such digits and still counts as a button, with code 0.
    Seed(LR"([HKEY_LOCAL_MACHINE\Software\Microsoft\Shell\Keys\40C1]
"Name"=sz:Button 1
"Icon"=sz:\Windows\app2.exe,-101
[HKEY_LOCAL_MACHINE\Software\Microsoft\Shell\Keys\40C3]
"Name"=sz:Button 3
"Icon"=sz:-7
[HKEY_LOCAL_MACHINE\Software\Microsoft\Shell\Keys\C0c4]
"Icon"=sz:calendar.exe, 12
[HKEY_LOCAL_MACHINE\Software\Microsoft\Shell\Keys\40C5]
"Name"=sz:Record
[HKEY_LOCAL_MACHINE\Software\Microsoft\Shell\Keys\X]
"Name"=sz:Odd
)");
    // The keys are seeded before this object is built, as no separate load call follows. C0c4 is
    // seeded third but expected fourth, after 40C5, so the cases below must follow enumeration
    // order and not the order of the text.
    CSystemHardwareButtons buttons; // in the registry's enumeration order
    struct Case {
        const wchar_t* name;
        const wchar_t* iconPath;
        int iconId;
        int keyCode;
    } cases[] = {
        // The icon number follows the comma; the '2' of "app2" is not it.
        {L"Button 1", L"\\Windows\\app2.exe", -101, 0xC1},
        {L"Button 3", L"", -7, 195},
        {L"Record", L"", 0, 0xC5},
        // A 'C' among the modifier digits and a lower-case key code still give the key.
        {L"", L"calendar.exe", 12, 0xC4},
        {L"Odd", L"", 0, 0},
    };
    ASSERT_EQ(buttons.GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons.GetName(i), cases[i].name) << i;
        EXPECT_EQ(buttons.GetIconPath(i), cases[i].iconPath) << i;
        EXPECT_EQ(buttons.GetIconId(i), cases[i].iconId) << i;
        EXPECT_EQ(buttons.GetButtonKeyCode(i), cases[i].keyCode) << i;
    }
    // An index outside the list, on either side, gives an empty string or 0, the same values a
    // button without those entries gives.
    EXPECT_EQ(buttons.GetName(buttons.GetCount()), L"");
    EXPECT_EQ(buttons.GetIconPath(-1), L"");
    EXPECT_EQ(buttons.GetIconId(99), 0);
    EXPECT_EQ(buttons.GetButtonKeyCode(5), 0);
}

TEST(SystemTest, NoShellKeysNoButtons) {
    platform::testing::TempDeviceRoot root;
    CSystemHardwareButtons buttons;
    EXPECT_EQ(buttons.GetCount(), 0);
}

TEST(SystemTest, DisplayPowerStateIsSetAndReadBack) {
    platform::testing::TempDeviceRoot root;
    // Starts at a value other than the expected one, so the check shows that the call really wrote
    // to it.
    CSystem::_VIDEO_POWER_STATE state = CSystem::VideoPowerOff;
    ASSERT_TRUE(CSystem::GetDisplayMode(&state, nullptr));
    EXPECT_EQ(state, CSystem::VideoPowerOn);
    EXPECT_TRUE(CSystem::SetDisplayMode(CSystem::VideoPowerStandBy, nullptr));
    EXPECT_EQ(CSystem::m_powerstate, CSystem::VideoPowerStandBy);
    ASSERT_TRUE(CSystem::GetDisplayMode(&state, nullptr));
    EXPECT_EQ(state, CSystem::VideoPowerStandBy);
    // Setting the state that is already active still counts as success, while the value 9 in the
    // next step is refused.
    EXPECT_TRUE(CSystem::SetDisplayMode(CSystem::VideoPowerStandBy, nullptr));
    EXPECT_FALSE(CSystem::SetDisplayMode(static_cast<CSystem::_VIDEO_POWER_STATE>(9), nullptr));
    // The recorded state is a static member and outlives this test, so the display is switched
    // back on.
    EXPECT_TRUE(CSystem::SetDisplayMode(CSystem::VideoPowerOn, nullptr));

    // On the maker with code 5 the answer is not trusted.
    Seed(L"[HKEY_LOCAL_MACHINE\\System\\Device]\n\"OemInfo\"=sz:TOSHIBA e740\n");
    EXPECT_FALSE(CSystem::GetDisplayMode(&state, nullptr));
    // The variable held VideoPowerStandBy before this call, so the failing call itself wrote
    // VideoPowerOff. Callers must check the result before they use the state.
    EXPECT_EQ(state, CSystem::VideoPowerOff);
}

namespace {

HWND MakeButtonOwner() {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.lpszClassName = L"SystemTestHotKeyOwner";
    // This helper runs several times in one process, so the class may already be registered. The
    // result is not checked here; the window creation below depends just on the class being
    // present.
    RegisterClass(&windowClass);
    return CreateWindow(L"SystemTestHotKeyOwner", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                        nullptr);
}

void PressButton(UINT key) {
    platform::ui::InjectKey(key, true);
    platform::ui::InjectKey(key, false);
}

bool TakeHotKey(HWND window, UINT key) {
    MSG msg{};
    // The filter admits WM_HOTKEY alone and removes one message, so each press has to be matched
    // by one call. Other messages stay in the queue.
    if (!PeekMessage(&msg, window, WM_HOTKEY, WM_HOTKEY, PM_REMOVE))
        return false;
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(key)) << "the hot-key id is the key code";
    EXPECT_EQ(HIWORD(msg.lParam), key);
    EXPECT_EQ(LOWORD(msg.lParam), static_cast<WORD>(MOD_WIN));
    return true;
}

} // namespace

TEST(SystemTest, HotKeysTakeAnApplicationButtonAndGiveItBack) {
    platform::testing::TempDeviceRoot root;
    HWND owner = MakeButtonOwner();
    HWND other = MakeButtonOwner();
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(other, nullptr);

    // A button held by another window is freed first, as the shell's own buttons are.
    ASSERT_TRUE(CSystem::RegHotKey(other, VK_APP1, MOD_WIN));
    ASSERT_TRUE(CSystem::RegHotKey(owner, VK_APP1, MOD_WIN));
    // A direct RegisterHotKey call does not free the button first, so its failure shows that the
    // owner window now holds it.
    EXPECT_FALSE(RegisterHotKey(other, VK_APP1, MOD_WIN, VK_APP1)) << "the button is taken";
    EXPECT_FALSE(CSystem::RegHotKey(nullptr, VK_APP2, MOD_WIN)) << "no window, no hot key";
    PressButton(VK_APP1);
    EXPECT_TRUE(TakeHotKey(owner, VK_APP1));
    EXPECT_FALSE(TakeHotKey(other, VK_APP1));
    // Giving back a button fails for a window that no longer holds it, so the current owner keeps
    // its registration.
    EXPECT_FALSE(CSystem::UnRegHotKey(other, VK_APP1)) << "the other window lost it";

    ASSERT_TRUE(CSystem::UnRegHotKey(owner, VK_APP1));
    EXPECT_FALSE(CSystem::UnRegHotKey(owner, VK_APP1)) << "nothing left to give back";
    // The button is pressed again after release to show that the registration is really gone,
    // beyond what the return value says.
    PressButton(VK_APP1);
    EXPECT_FALSE(TakeHotKey(owner, VK_APP1));

    // Given back, the button can be taken by another window.
    ASSERT_TRUE(CSystem::RegHotKey(other, VK_APP1, MOD_WIN));
    PressButton(VK_APP1);
    EXPECT_TRUE(TakeHotKey(other, VK_APP1));
    EXPECT_TRUE(CSystem::UnRegHotKey(other, VK_APP1));
    DestroyWindow(owner);
    DestroyWindow(other);
}

TEST(SystemTest, InputPanelIsRaisedLoweredAndReported) {
    platform::testing::TempDeviceRoot root;
    HWND window = MakeButtonOwner();
    SIPINFO info{};
    // The structure size has to be filled in before the record is passed to the SIPINFO calls.
    info.cbSize = sizeof(info);

    ASSERT_TRUE(CSystem::SipPreference(window, SIP_UP));
    ASSERT_TRUE(CSystem::SipInfo(SPI_GETSIPINFO, sizeof(info), &info, 0));
    EXPECT_NE(info.fdwFlags & SIPF_ON, 0u);

    ASSERT_TRUE(CSystem::SipPreference(window, SIP_DOWN));
    ASSERT_TRUE(CSystem::SipInfo(SPI_GETSIPINFO, sizeof(info), &info, 0));
    EXPECT_EQ(info.fdwFlags & SIPF_ON, 0u);

    info.fdwFlags = SIPF_ON;
    ASSERT_TRUE(CSystem::SipInfo(SPI_SETSIPINFO, 0, &info, 0));
    // Clears the flag that was just sent, so that finding SIPF_ON afterwards proves the read
    // filled it in.
    info.fdwFlags = 0;
    ASSERT_TRUE(CSystem::SipInfo(SPI_GETSIPINFO, sizeof(info), &info, 0));
    EXPECT_NE(info.fdwFlags & SIPF_ON, 0u);

    EXPECT_FALSE(CSystem::SipPreference(window, static_cast<SIPSTATE>(42)));
    EXPECT_FALSE(CSystem::SipInfo(SPI_GETSIPINFO, 0, nullptr, 0)) << "no record to fill";
    // Lowers the panel again, since an earlier step left it raised.
    CSystem::SipPreference(window, SIP_FORCEDOWN);
    DestroyWindow(window);
}

TEST(SystemTest, OwnerRecordsRoundTripCutToTheirFields) {
    platform::testing::TempDeviceRoot root;
    COwner empty;
    // With nothing stored yet, fetching reports 0 rather than 1.
    EXPECT_EQ(empty.FetchInformation(), 0);

    COwner owner;
    owner.text[0] = L"Anna Berg";
    owner.text[1] = L"Kestrune";
    // Longer than its field on purpose: 200 characters come back as 128, and the 150 characters of
    // notes below come back as 119.
    owner.text[2] = CString(std::wstring(200, L'a').c_str());
    owner.text[3] = L"+46 70 123 45 67";
    owner.text[4] = L"anna@example.org";
    owner.notes = CString(std::wstring(150, L'n').c_str());
    ASSERT_EQ(owner.Save(), 1);

    // Reads the raw value without going through COwner, so a layout mistake made equally in saving
    // and loading would still show up.
    BYTE data[COwner::kOwnerBytes];
    DWORD size = sizeof(data);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"ControlPanel\\Owner", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueEx(key, L"Owner", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 640u);
    // These offsets fix the stored layout. Characters take two bytes with the low byte first, so
    // each check sees the first letter of a field: text[1] at 72, text[3] at 516 and text[4] at
    // 564.
    EXPECT_EQ(data[72], 'K');
    EXPECT_EQ(data[516], '+');
    EXPECT_EQ(data[564], 'a');
    RegCloseKey(key);

    COwner read;
    ASSERT_EQ(read.FetchInformation(), 1);
    EXPECT_EQ(read.text[0], L"Anna Berg");
    EXPECT_EQ(read.text[1], L"Kestrune");
    EXPECT_EQ(read.text[2].GetLength(), 128);
    EXPECT_EQ(read.text[3], L"+46 70 123 45 67");
    EXPECT_EQ(read.text[4], L"anna@example.org");
    EXPECT_EQ(read.notes.GetLength(), 119);
}

TEST(SystemTest, DamagedOwnerRecordsAreReadSafely) {
    platform::testing::TempDeviceRoot root;
    // A record cut short, a field without its terminator, and no notes.
    Seed(LR"([HKEY_CURRENT_USER\ControlPanel\Owner]
"Owner"=hex:41,00,42,00
)");
    COwner owner;
    // The result is 0 although part of the record was readable, so a failed fetch can still leave
    // fields filled.
    EXPECT_EQ(owner.FetchInformation(), 0) << "the notes are missing";
    // The four bytes 41,00,42,00 are the two characters "AB" and nothing more. The reader has to
    // end the string itself and leave the fields beyond the data empty.
    EXPECT_EQ(owner.text[0], L"AB");
    EXPECT_EQ(owner.text[1], L"");
}

} // namespace system_test

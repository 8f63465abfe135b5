// Skinned controls on the screen: taps reach the parent as commands and scroll messages, the
// drop list opens and picks, missing objects leave no window, and a new skin moves controls.

#include "SkinTestSupport.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinDropList.h"
#include "outside/wkf/SkinSlider.h"
#include "outside/wkf/SkinStatic.h"
#include "platform/controls/ScrollBar.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

using namespace wkftest;
using platform::ui::InjectPenDown;
using platform::ui::InjectPenMove;
using platform::ui::InjectPenUp;
using platform::ui::InjectTap;
using platform::ui::PumpMessages;

namespace {

// Skin rectangles are relative to the strip while the stylus is injected at screen positions, so a
// y taken from the skin has stripTop added; x needs nothing because the parent stands at left 0.
// The call button's 24..46 thus lies at 218..240 on the screen.
constexpr int stripTop = 194; // where the phone strip sits on the screen

std::vector<Heard> Of(const std::vector<Heard>& heard, UINT message) {
    std::vector<Heard> kept;
    for (const auto& entry : heard)
        if (entry.message == message)
            kept.push_back(entry);
    return kept;
}

class PhoneStripTest : public SkinParentTest {
protected:
    void SetUp() override {
        UseShippedSkins();
        // The skin comes first: Create looks the object up in the loaded skin and returns false
        // when it is not there, and a failed ASSERT here keeps the test body from running.
        ASSERT_TRUE(repository.LoadSkin(L"default?.sdf"));
        ASSERT_TRUE(parent.CreateAt(0, stripTop, 240, 75));
        ASSERT_TRUE(window.Create(&parent, L"Phone", 100, &repository));
    }
    CSkinWindow window;
};

TEST_F(PhoneStripTest, TappedButtonsSendTheirIdsThroughTheSkinWindowToItsParent) {
    CSkinButton call, hangup, volumeUp;
    ASSERT_TRUE(call.Create(&window, L"Phone", 110, &repository));
    ASSERT_TRUE(hangup.Create(&window, L"Phone", 111, &repository));
    ASSERT_TRUE(volumeUp.Create(&window, L"Phone", 201, &repository));
    PumpMessages();
    parent.Take();

    InjectTap(190, stripTop + 35); // call: 178, 24, 206, 46
    InjectTap(220, stripTop + 35); // hang up: 208, 24, 236, 46
    InjectTap(108, stripTop + 64); // volume up: 100, 57, 116, 71
    InjectTap(60, stripTop + 10);  // the skin window itself (a tap on the display)
    PumpMessages();
    const auto commands = Of(parent.Take(), WM_COMMAND);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 110);
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(call.m_hWnd));
    EXPECT_EQ(LOWORD(commands[1].wParam), 111);
    EXPECT_EQ(LOWORD(commands[2].wParam), 201);
    EXPECT_EQ(LOWORD(commands[3].wParam), 100);

    // A press that leaves the button before lifting is no tap; a disabled button hears none.
    InjectPenDown(190, stripTop + 35);
    // The pen lifts over the skin window, which must stay quiet too: a command with id 100 would
    // fail the check as surely as one with 110.
    InjectPenMove(100, stripTop + 10);
    InjectPenUp(100, stripTop + 10);
    hangup.EnableWindow(FALSE);
    // The tap must not fall through the disabled button to the skin window either, for no command
    // is expected from anyone.
    InjectTap(220, stripTop + 35);
    PumpMessages();
    EXPECT_TRUE(Of(parent.Take(), WM_COMMAND).empty());

    // A quick second tap arrives as a double tap; it is a tap all the same.
    InjectTap(108, stripTop + 64);
    InjectTap(108, stripTop + 64);
    PumpMessages();
    EXPECT_EQ(Of(parent.Take(), WM_COMMAND).size(), 2u);
}

TEST_F(PhoneStripTest, TheSliderReportsTrackingThenTheEndOfTheScroll) {
    CSkinSlider slider;
    ASSERT_TRUE(slider.Create(&window, L"Phone", 131, &repository));
    slider.SetRange(0, 100);
    // At 100 the thumb fills 90..98, so the press at 30 lands on the track far to its left and has
    // to bring the thumb under the stylus.
    slider.SetPos(100);
    PumpMessages();
    parent.Take();

    // 22, 57, 98, 71 with an 8-pixel thumb: 68 pixels of travel; the thumb's middle at 60 is 50.
    InjectPenDown(30, stripTop + 64);
    InjectPenMove(60, stripTop + 64);
    // The repeated move changes no position and must report nothing: the four messages are one
    // track for the press, one for the first move, the final position and the end of the scroll.
    InjectPenMove(60, stripTop + 64);
    InjectPenUp(60, stripTop + 64);
    PumpMessages();
    const auto scrolls = Of(parent.Take(), WM_HSCROLL);
    ASSERT_EQ(scrolls.size(), 4u);
    EXPECT_EQ(LOWORD(scrolls[0].wParam), SB_THUMBTRACK);
    EXPECT_EQ(HIWORD(scrolls[0].wParam), 6); // (8 - 4) * 100 / 68, rounded
    EXPECT_EQ(LOWORD(scrolls[1].wParam), SB_THUMBTRACK);
    // The pen is 60 - 22 = 38 pixels into the slider; less half the thumb that is 34, and 34 * 100
    // / 68 = 50.
    EXPECT_EQ(HIWORD(scrolls[1].wParam), 50);
    EXPECT_EQ(LOWORD(scrolls[2].wParam), SB_THUMBPOSITION);
    EXPECT_EQ(LOWORD(scrolls[3].wParam), SB_ENDSCROLL);
    EXPECT_EQ(scrolls[3].lParam, reinterpret_cast<LPARAM>(slider.m_hWnd));
    EXPECT_EQ(slider.GetPos(), 50);

    slider.SetPos(500);
    EXPECT_EQ(slider.GetPos(), 100) << "clamped to the range";
    // Reversed ends are swapped to 5..10, and the position, 100 until then, is pulled down to the
    // new upper end.
    slider.SetRange(10, 5);
    EXPECT_EQ(slider.GetRangeMin(), 5);
    EXPECT_EQ(slider.GetPos(), 10);
}

TEST_F(PhoneStripTest, TheDropListOpensAboveTheStripAndSendsThePickedItemsId) {
    CSkinDropList profiles;
    ASSERT_TRUE(profiles.Create(&window, L"Phone", 130, &repository));
    profiles.SetDropLabel(L"Profile");
    const wchar_t* const names[] = {L"Normal", L"Meeting", L"Car", L"Outdoor", L"Home", L"Passive"};
    for (UINT i = 0; i < 6; ++i)
        profiles.Append(1300 + i, names[i], i);
    EXPECT_TRUE(profiles.Select(1300));
    EXPECT_FALSE(profiles.Select(1400)) << "no such item";
    PumpMessages();
    EXPECT_TRUE(Of(parent.Take(), WM_COMMAND).empty()) << "Select without notify is quiet";

    InjectTap(140, stripTop + 64); // the box: 120, 57, 176, 72
    PumpMessages();
    ASSERT_TRUE(profiles.IsDropped());
    // Seven rows of 18 (label and six items) end at the box's top: 251 - 128 = 123.
    const int listTop = stripTop + 57 - (7 * CSkinDropList::rowHeight + 2);
    // One pixel of border, two rows for the label and "Normal", then 5 pixels into the third row:
    // 123 + 1 + 36 + 5 = 165, within that row's 160..178.
    InjectTap(140, listTop + 1 + 2 * CSkinDropList::rowHeight + 5); // "Meeting"
    PumpMessages();
    EXPECT_FALSE(profiles.IsDropped());
    auto commands = Of(parent.Take(), WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 1301);
    EXPECT_EQ(profiles.GetSelected(), 1301u);
    DWORD_PTR data = 0;
    EXPECT_TRUE(profiles.GetItemData(1301, data));
    EXPECT_EQ(data, 1u);

    // The label row and a tap outside the list pick nothing.
    for (POINT tap : {POINT{140, stripTop + 64}, POINT{140, listTop + 5}, POINT{140, stripTop + 64},
                      POINT{5, 100}}) {
        InjectTap(tap.x, tap.y); // the list takes the stylus only once it is open
        PumpMessages();
    }
    EXPECT_TRUE(Of(parent.Take(), WM_COMMAND).empty());
    EXPECT_FALSE(profiles.IsDropped());
    EXPECT_EQ(profiles.GetSelected(), 1301u);

    // The second argument asks for the command; unlike a tap, it needs no PumpMessages before
    // Take.
    EXPECT_TRUE(profiles.Select(1305, TRUE));
    commands = Of(parent.Take(), WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 1305);
}

// The strip's window comes forward while the list is open (a call comes in): the list stays
// over it, where the user picks from it. Old fault: the window covered the list's lower rows.
TEST_F(PhoneStripTest, AnOpenDropListStaysOverItsWindowWhenTheWindowComesForward) {
    // No drop label is set here, so the list has six rows: 6 * 18 + 2 = 110 pixels, from 141 to
    // 251 on the screen.
    CSkinDropList profiles;
    ASSERT_TRUE(profiles.Create(&window, L"Phone", 130, &repository));
    const wchar_t* const names[] = {L"Normal", L"Meeting", L"Car", L"Outdoor", L"Home", L"Passive"};
    for (UINT i = 0; i < 6; ++i)
        profiles.Append(1300 + i, names[i], i);
    profiles.Select(1300);
    PumpMessages();
    parent.Take();

    InjectTap(140, stripTop + 64); // the box
    PumpMessages();
    ASSERT_TRUE(profiles.IsDropped());
    parent.SetForegroundWindow();
    PumpMessages();
    // Six rows of 18 end at the box's top; "Home", the fifth, lies over the strip's window.
    const POINT home{140, stripTop + 57 - (6 * CSkinDropList::rowHeight + 2) + 1 +
                              4 * CSkinDropList::rowHeight + 5};
    // The point is 141 + 1 + 72 + 5 = 219. It has to lie below the strip's top edge at 194, for
    // above it the window could not cover the list and the test would prove nothing.
    ASSERT_GT(home.y, stripTop);
    const HWND shown = WindowFromPoint(home);
    // The list must be a window outside the parent's tree: the skin window and its controls are
    // descendants of the parent, so finding one of them would mean the list is covered.
    EXPECT_TRUE(shown != parent.m_hWnd && !::IsChild(parent.m_hWnd, shown))
        << "the window came over the open list";
    InjectTap(home.x, home.y);
    PumpMessages();
    EXPECT_FALSE(profiles.IsDropped());
    EXPECT_EQ(profiles.GetSelected(), 1304u);
}

TEST_F(PhoneStripTest, MissingObjectsGiveNoWindowAndTheCallerGoesOn) {
    CSkinButton missing;
    EXPECT_FALSE(missing.Create(&window, L"Phone", 999, &repository));
    EXPECT_EQ(missing.m_hWnd, nullptr);
    CString text;
    EXPECT_FALSE(missing.GetProperty(L"Filename", text));
    CSkinSlider noSection;
    EXPECT_FALSE(noSection.Create(&window, L"NoSuchSection", 131, &repository));
    CSkinStatic noParent;
    // Object 120 exists, but a control that needs a window can't be made without a parent.
    EXPECT_FALSE(noParent.Create(nullptr, L"Phone", 120, &repository));
    // Operations on controls that never got a window do nothing harmful.
    noParent.SetText(L"still fine");
    // The position is kept in the object, not in the window, so it can be set and read back before
    // there is one.
    noSection.SetPos(3);
    EXPECT_EQ(noSection.GetPos(), 3);
    CSkinDropList list;
    list.Append(1, L"one");
    EXPECT_TRUE(list.Select(1, TRUE));

    CSkinImage signal;
    ASSERT_TRUE(signal.Create(&window, L"Phone", 133, &repository));
    // Eight images give the indexes 0 to 7. A refused index, above or below, leaves the image
    // shown as it was.
    EXPECT_EQ(signal.GetImageCount(), 8);
    EXPECT_TRUE(signal.SetImage(7));
    EXPECT_FALSE(signal.SetImage(8));
    EXPECT_FALSE(signal.SetImage(-1));
    EXPECT_EQ(signal.GetImage(), 7);

    CSkinCustom icon;
    // Unlike the static above, a custom object accepts a null parent: it serves to read the
    // properties of its skin object.
    EXPECT_TRUE(icon.Create(nullptr, L"Phone", 157, &repository));
    EXPECT_TRUE(icon.GetProperty(L"Filename", text));
    EXPECT_EQ(icon.m_hWnd, nullptr) << "a custom object has no window";
    RECT position{};
    EXPECT_FALSE(icon.GetProperty(L"Position", position));
    CSkinCustom tone;
    EXPECT_FALSE(tone.Create(nullptr, L"Phone", 150, &repository))
        << "the default skin has no tones";
    EXPECT_FALSE(tone.GetProperty(L"Filename", text));
}

constexpr int ownTop = 60; // below the shell's top bar

class OwnSkinTest : public SkinParentTest {
protected:
    // checkLeft is the left edge of an 80-pixel check box: 10 gives 10..90 and 120 gives 120..200.
    // Object 1 is the window; the others are placed relative to it.
    void WriteSkin(const char* name, int checkLeft) {
        std::string text = "[Object 1]\nPosition = 0, 0, 240, 100\nWindowColor = #FFFFFF\n"
                           "[Object 2]\nPosition = " +
                           std::to_string(checkLeft) + ", 10, " + std::to_string(checkLeft + 80) +
                           ", 30\nText = Check\n"
                           "[Object 3]\nPosition = 10, 40, 90, 60\n"
                           "[Object 4]\nPosition = 100, 40, 180, 60\n"
                           "[Object 5]\nPosition = 0, 0, 10, 10\nVisible = no\n";
        WriteText(Skins() / name / "Test.sdf", text);
    }
    void SetUp() override {
        // The files are written before SetSkinsFolder, which refuses a folder that does not exist,
        // and the folder is set before LoadSkin looks in it.
        WriteSkin("first", 10);
        WriteSkin("second", 120);
        ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
        ASSERT_TRUE(repository.LoadSkin(L"first?.sdf"));
        ASSERT_TRUE(parent.CreateAt(0, ownTop, 240, 100));
        ASSERT_TRUE(window.Create(&parent, L"Test", 1, &repository));
    }
    CSkinWindow window;
};

TEST_F(OwnSkinTest, CheckBoxesToggleAndRadioGroupsKeepOneChecked) {
    CSkinCheckBox check;
    ASSERT_TRUE(check.Create(&window, L"Test", 2, &repository));
    // Declared before the buttons that are handed its address, so it is destroyed after them.
    CSkinRadioGroup group;
    CSkinRadioButton first, second;
    ASSERT_TRUE(first.Create(&window, L"Test", 3, &repository, &group));
    ASSERT_TRUE(second.Create(&window, L"Test", 4, &repository, &group));
    EXPECT_EQ(group.GetCheckedID(), 3u) << "the first button of a group starts checked";
    PumpMessages();
    parent.Take();

    InjectTap(20, ownTop + 20);
    // This lands in object 4, 100..180 across and 40..60 down, and has to uncheck object 3 through
    // the shared group.
    InjectTap(120, ownTop + 50);
    PumpMessages();
    EXPECT_TRUE(check.GetChecked());
    EXPECT_FALSE(first.GetChecked());
    EXPECT_TRUE(second.GetChecked());
    auto commands = Of(parent.Take(), WM_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(2, BN_CLICKED));
    EXPECT_EQ(commands[1].wParam, MAKEWPARAM(4, BN_CLICKED));

    InjectTap(20, ownTop + 20);
    InjectTap(120, ownTop + 50);
    PumpMessages();
    EXPECT_FALSE(check.GetChecked());
    EXPECT_TRUE(second.GetChecked()) << "tapping the checked radio button keeps it checked";
    EXPECT_TRUE(group.SetCheckedID(3));
    EXPECT_FALSE(group.SetCheckedID(9));
    EXPECT_TRUE(first.GetChecked());
    EXPECT_FALSE(second.GetChecked());
}

TEST_F(OwnSkinTest, ANewSkinMovesAndShowsTheControlsItPlacesElsewhere) {
    CSkinCheckBox check;
    ASSERT_TRUE(check.Create(&window, L"Test", 2, &repository));
    CSkinButton hidden;
    ASSERT_TRUE(hidden.Create(&window, L"Test", 5, &repository));
    EXPECT_FALSE(hidden.IsWindowVisible()) << "\"Visible = no\"";
    ASSERT_TRUE(repository.LoadSkin(L"second?.sdf"));
    RECT where{};
    check.GetWindowRect(&where);
    window.ScreenToClient(&where);
    EXPECT_EQ(where.left, 120);
    EXPECT_EQ(where.right, 200);
    PumpMessages();
    parent.Take();
    // 130 is outside the old 10..90, so the command shows that taps follow the control to its new
    // place.
    InjectTap(130, ownTop + 20);
    PumpMessages();
    EXPECT_EQ(Of(parent.Take(), WM_COMMAND).size(), 1u);

    // Destroyed controls leave the repository's list; a later skin change does not reach them.
    check.DestroyWindow();
    // FALSE means that DestroyWindow has already taken the control off the list; one left on it
    // would be called by the load below.
    EXPECT_FALSE(repository.RemoveComponent(&check));
    EXPECT_TRUE(repository.LoadSkin(L"first?.sdf"));
}

} // namespace

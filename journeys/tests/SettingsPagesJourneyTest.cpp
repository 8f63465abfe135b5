// The settings' pages as a user changes them: one value changed on each page and OK, kept
// after the phone program starts again; another change on each page left by Cancel changes
// nothing.

#include "platform/base/TextCodec.h"
#include "tools/testkit/Journey.h"
#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/SettingsPages.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Screen = testkit::ProgramScreen;

// The texts a control shows (an edit's or a drop list's value, a list's rows), top to bottom.
std::vector<std::wstring> ShownIn(Screen& screen, int id) {
    const auto box = screen.FindControl(id);
    return box ? screen.TextsIn(*box) : std::vector<std::wstring>{};
}

// Waits up to `guardMs` until the control shows `text`; 0 looks once.
bool Shows(Screen& screen, int id, const std::wstring& text,
           int guardMs = testkit::kScreenGuardMs) {
    return screen.WaitUntil(
        [&] {
            for (const auto& shown : ShownIn(screen, id))
                if (shown == text)
                    return true;
            return false;
        },
        guardMs);
}

// The input panel rises for an edit and lies over the page's lower part; lowered, it uncovers
// it.
bool LowerInputPanel(Screen& screen) {
    return !screen.Find(L"Hide") || (screen.Tap(L"Hide") && screen.WaitUntilGone(L"Hide"));
}

// Text typed at the end of an edit's text.
bool TypeInto(Screen& screen, int id, const std::wstring& text) {
    return LowerInputPanel(screen) && screen.TapControl(id) && screen.Key(VK_END) &&
           screen.Type(text) && LowerInputPanel(screen);
}

// A drop list opened and one of its items chosen.
bool Choose(Screen& screen, int id, const std::wstring& item) {
    return screen.TapControl(id) && screen.Tap(item) && Shows(screen, id, item);
}

// The first row of a list, tapped by its reported rectangle.
bool TapFirstRow(Screen& screen, int id) {
    constexpr int kIntoFirstRow = 8;
    const auto box = screen.FindControl(id);
    return box && screen.Tap((box->left + box->right) / 2, box->top + kIntoFirstRow);
}

// Control ids of the pages' controls.
constexpr int kBaudRate = 1010;
constexpr int kSkins = 1222;
constexpr int kSkinInformation = 1173;
constexpr int kRingTones = 1124;
constexpr int kMessageTones = 1125;
constexpr int kButtonFunctions = 1128;
constexpr int kButtons = 1167;
constexpr int kRingVolume = 1128;
constexpr int kToolbarViews = 1203;
constexpr int kToolbarUp = 1204;
constexpr int kPresetTexts = 1218;
constexpr int kPresetText = 1173;
constexpr int kServiceCentre = 1016;
constexpr int kGroups = 1970;
constexpr int kNewGroup = 1968;
constexpr int kGroupNumbers = 1972;
constexpr int kSmsFolders = 1300;
constexpr int kNewFolder = 1301;

// Whether a list's row that starts with `first` goes on with `then` (a report list's columns).
bool RowShows(Screen& screen, int id, const std::wstring& first, const std::wstring& then,
              int guardMs) {
    return screen.WaitUntil(
        [&] {
            const auto texts = ShownIn(screen, id);
            const auto row = std::find(texts.begin(), texts.end(), first);
            return row != texts.end() && row + 1 != texts.end() && *(row + 1) == then;
        },
        guardMs);
}

// A function chosen, then a hardware button's row tapped: the row takes the function.
bool BindButton(Screen& screen, const std::wstring& function, const std::wstring& button) {
    return Choose(screen, kButtonFunctions, function) &&
           testkit::TapTextInControl(screen, kButtons, button) &&
           RowShows(screen, kButtons, button, function, testkit::kScreenGuardMs);
}

struct PageCase {
    std::wstring title;
    std::function<bool(Screen&)> change;           // kept with OK
    std::function<bool(Screen&, int)> showsChange; // after the restart, and after Cancel
    std::function<bool(Screen&)> changeAgain;      // left with Cancel
    std::function<bool(Screen&, int)> showsChangeAgain;
};

std::vector<PageCase> Pages() {
    return {
        {L"GSM", [](Screen& s) { return Choose(s, kBaudRate, L"19200"); },
         [](Screen& s, int guardMs) { return Shows(s, kBaudRate, L"19200", guardMs); },
         [](Screen& s) { return Choose(s, kBaudRate, L"57600"); },
         [](Screen& s, int guardMs) { return Shows(s, kBaudRate, L"57600", guardMs); }},
        // The chosen skin's row is the list's selection, and the box below tells which it is:
        // at first the skin the suite ships in.
        {L"Skin",
         [](Screen& s) {
             return Shows(s, kSkinInformation, L"Name: Desert") &&
                    testkit::TapTextInControl(s, kSkins, L"Default") &&
                    Shows(s, kSkinInformation, L"Name: Default");
         },
         [](Screen& s, int guardMs) {
             return Shows(s, kSkinInformation, L"Name: Default", guardMs);
         },
         [](Screen& s) { return testkit::TapTextInControl(s, kSkins, L"Blue"); },
         [](Screen& s, int guardMs) { return Shows(s, kSkinInformation, L"Name: Blue", guardMs); }},
        {L"Ring Tone",
         [](Screen& s) {
             return Choose(s, kRingTones, L"Trio") && Choose(s, kMessageTones, L"Cash Register");
         },
         [](Screen& s, int guardMs) {
             return Shows(s, kRingTones, L"Trio", guardMs) &&
                    Shows(s, kMessageTones, L"Cash Register", guardMs);
         },
         [](Screen& s) {
             return Choose(s, kRingTones, L"Low") && Choose(s, kMessageTones, L"Notify");
         },
         // Either tone left by Cancel is a fault (Choose has seen both shown).
         [](Screen& s, int guardMs) {
             return Shows(s, kRingTones, L"Low", guardMs) ||
                    Shows(s, kMessageTones, L"Notify", guardMs);
         }},
        {L"Profile", [](Screen& s) { return Choose(s, kRingVolume, L"4"); },
         [](Screen& s, int guardMs) { return Shows(s, kRingVolume, L"4", guardMs); },
         [](Screen& s) { return Choose(s, kRingVolume, L"1"); },
         [](Screen& s, int guardMs) { return Shows(s, kRingVolume, L"1", guardMs); }},
        {L"Button", [](Screen& s) { return BindButton(s, L"Screen toggle", L"Button 1"); },
         [](Screen& s, int guardMs) {
             return RowShows(s, kButtons, L"Button 1", L"Screen toggle", guardMs);
         },
         [](Screen& s) { return BindButton(s, L"Increase volume", L"Button 2"); },
         [](Screen& s, int guardMs) {
             return RowShows(s, kButtons, L"Button 2", L"Increase volume", guardMs);
         }},
        // "Address Book" moved above "Dialpad".
        {L"Toolbar",
         [](Screen& s) {
             return testkit::TapTextInControl(s, kToolbarViews, L"Address Book") &&
                    s.TapControl(kToolbarUp);
         },
         [](Screen& s, int guardMs) {
             return s.WaitUntil(
                 [&] {
                     const auto rows = ShownIn(s, kToolbarViews);
                     return rows.size() >= 2 && rows[0] == L"Address Book" && rows[1] == L"Dialpad";
                 },
                 guardMs);
         },
         [](Screen& s) {
             return testkit::TapTextInControl(s, kToolbarViews, L"Box Manager") &&
                    s.TapControl(kToolbarUp);
         },
         [](Screen& s, int guardMs) {
             return s.WaitUntil(
                 [&] {
                     const auto rows = ShownIn(s, kToolbarViews);
                     return rows.size() >= 3 && rows[1] == L"Box Manager";
                 },
                 guardMs);
         }},
        {L"My Text",
         [](Screen& s) {
             return TapFirstRow(s, kPresetTexts) && TypeInto(s, kPresetText, L"On my way");
         },
         [](Screen& s, int guardMs) { return Shows(s, kPresetTexts, L"On my way", guardMs); },
         [](Screen& s) { return TapFirstRow(s, kPresetTexts) && TypeInto(s, kPresetText, L"!"); },
         // The edit shows the changed text at once, its row once another is chosen.
         [](Screen& s, int guardMs) {
             return s.WaitUntil(
                 [&] {
                     return Shows(s, kPresetTexts, L"On my way!", 0) ||
                            Shows(s, kPresetText, L"On my way!", 0);
                 },
                 guardMs);
         }},
        {L"Message Writer", [](Screen& s) { return TypeInto(s, kServiceCentre, L"+46700000001"); },
         [](Screen& s, int guardMs) { return Shows(s, kServiceCentre, L"+46700000001", guardMs); },
         [](Screen& s) { return TypeInto(s, kServiceCentre, L"9"); },
         [](Screen& s, int guardMs) {
             return Shows(s, kServiceCentre, L"+467000000019", guardMs);
         }},
        {L"SMS groups",
         [](Screen& s) {
             return s.TapControl(kNewGroup) && s.Type(L"Team") && LowerInputPanel(s) &&
                    TypeInto(s, kGroupNumbers, L"+46701112233");
         },
         [](Screen& s, int guardMs) { return Shows(s, kGroups, L"Team", guardMs); },
         [](Screen& s) {
             return s.TapControl(kNewGroup) && s.Type(L"Crew") && LowerInputPanel(s) &&
                    TypeInto(s, kGroupNumbers, L"+46704445566");
         },
         [](Screen& s, int guardMs) { return Shows(s, kGroups, L"Crew", guardMs); }},
        {L"SMS folders",
         // New puts the pen in the name's field.
         [](Screen& s) {
             return s.TapControl(kNewFolder) && s.Type(L"Work") && LowerInputPanel(s);
         },
         [](Screen& s, int guardMs) { return Shows(s, kSmsFolders, L"Work", guardMs); },
         [](Screen& s) {
             return s.TapControl(kNewFolder) && s.Type(L"Play") && LowerInputPanel(s);
         },
         [](Screen& s, int guardMs) { return Shows(s, kSmsFolders, L"Play", guardMs); }},
    };
}

// For a failure message: the page the settings show when a step on another failed.
std::string PageShown(Screen& screen) {
    return "the settings show \"" + platform::ToUtf8(testkit::SettingsPageTitle(screen)) + "\"\n";
}

// Settings closed by OK or Cancel (the shell's buttons of the settings window).
bool CloseSettings(Screen& screen, const std::wstring& button) {
    return screen.Tap(button) &&
           screen.WaitUntil([&] { return testkit::SettingsPageTitle(screen).empty(); });
}

// The settings' title strip lies below the data monitor's, which the shared start closes.
class SettingsPagesJourney : public testkit::ScreenJourney {};

TEST_F(SettingsPagesJourney, EachPagesChangeIsKeptAfterARestartAndCancelLeavesItUnchanged) {
    auto& screen = Screen();
    const auto pages = Pages();

    ASSERT_TRUE(testkit::OpenSettings(screen)) << screen.Describe();
    for (const auto& page : pages) {
        ASSERT_TRUE(testkit::ShowSettingsPage(screen, page.title)) << screen.Describe();
        EXPECT_TRUE(page.change(screen))
            << "page " << platform::ToUtf8(page.title) << "; " << PageShown(screen)
            << screen.Describe() << screen.DescribeControls();
    }
    ASSERT_TRUE(CloseSettings(screen, L"OK")) << screen.Describe();

    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(testkit::OpenSettings(screen)) << screen.Describe();
    for (const auto& page : pages) {
        ASSERT_TRUE(testkit::ShowSettingsPage(screen, page.title)) << screen.Describe();
        EXPECT_TRUE(page.showsChange(screen, testkit::kScreenGuardMs))
            << "page " << platform::ToUtf8(page.title) << " after the restart; "
            << PageShown(screen) << screen.Describe();
        EXPECT_TRUE(page.changeAgain(screen) &&
                    page.showsChangeAgain(screen, testkit::kScreenGuardMs))
            << "page " << platform::ToUtf8(page.title) << "; " << PageShown(screen)
            << screen.Describe() << screen.DescribeControls();
    }
    ASSERT_TRUE(CloseSettings(screen, L"Cancel")) << screen.Describe();

    ASSERT_TRUE(testkit::OpenSettings(screen)) << screen.Describe();
    for (const auto& page : pages) {
        ASSERT_TRUE(testkit::ShowSettingsPage(screen, page.title)) << screen.Describe();
        EXPECT_TRUE(page.showsChange(screen, testkit::kScreenGuardMs))
            << "page " << platform::ToUtf8(page.title) << " after Cancel; " << PageShown(screen)
            << screen.Describe();
        // The page shows its kept value by now: what Cancel left is looked for once.
        EXPECT_FALSE(page.showsChangeAgain(screen, 0))
            << "page " << platform::ToUtf8(page.title) << " kept what Cancel left\n"
            << screen.Describe();
    }
    ASSERT_TRUE(CloseSettings(screen, L"Cancel")) << screen.Describe();
}

} // namespace

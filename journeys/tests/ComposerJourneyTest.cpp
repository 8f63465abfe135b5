// The message writer as a user meets it: the composer's recipient picker (contacts, SIM,
// SIM+Phone, groups) and its preset texts reached through the service menu, the message sent
// and what the phone simulator received.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/SettingsPages.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using journeys::SemiOctets;
using journeys::SubmitCount;
using journeys::TapToolButton;
using journeys::View;

// The composer's controls: the recipients' field, the body and the send options' button.
constexpr int kRecipients = 19201;
constexpr int kBody = 19206;
constexpr int kSendOptions = 19009;
// The My Text page's slots and the edit of the slot chosen.
constexpr int kPresetSlots = 1218;
constexpr int kPresetText = 1173;

// The SIM holds one entry and the phone's own memory another; both memories are small, so
// that the address book has read them a moment after the phone logs on.
testkit::SuiteOptions WithPhoneBooks() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const auto profile = folder / "composer-journey.profile";
    const auto state = folder / "composer-journey.state";
    std::ofstream(profile) << "name = generic\nmanufacturer = Kestrune\nmodel = KV-100 GSM\n"
                              "revision = 1.00\nserial = 351234567890123\ndial_ok = connect\n"
                              "phonebook = SM:10:20:14 ME:10:40:18\n";
    std::ofstream(state) << "entry SM 1 +46705550101 145 \"Oskar Sim\"\n"
                            "entry ME 1 +46705550202 145 \"Petra Phone\"\n";
    testkit::SuiteOptions options;
    options.profile = profile.string();
    options.simulatorArguments = {"--state", state.string()};
    return options;
}

// Starts the suite and shows the composer, the data monitor's strip hidden from its recipients.
bool OpenComposer(testkit::Suite& suite) {
    auto& screen = suite.Screen();
    return suite.Start() && screen.WaitFor(L"Ready") && suite.HideMonitorStrip() &&
           TapToolButton(screen, View::Writer) && screen.WaitFor(L"To:");
}

TEST(ComposerJourney, RecipientsFromTheSimAndFromSimAndPhoneBothGetTheMessage) {
    testkit::Suite suite(WithPhoneBooks());
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();

    // The SIM view of the picker, from the writer's menu while the picker is up.
    ASSERT_TRUE(screen.Tap(L"To:"));
    ASSERT_TRUE(screen.WaitFor(L"Berg, Anna")) << screen.Describe();
    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.Tap(L"SIM")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Oskar Sim")) << screen.Describe() << suite.Sim().Log();
    ASSERT_FALSE(screen.Find(L"Petra Phone")) << "the SIM view lists the SIM only";
    ASSERT_TRUE(screen.Tap(L"ok"));
    ASSERT_TRUE(screen.WaitFor(L"+46705550101")) << screen.Describe();

    // SIM+Phone lists the phone's own entries too.
    ASSERT_TRUE(screen.Tap(L"To:"));
    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.Tap(L"SIM+Phone")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Petra Phone")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"ok"));
    ASSERT_TRUE(screen.WaitFor(L"+46705550202")) << screen.Describe();

    ASSERT_TRUE(screen.TapControl(kBody));
    ASSERT_TRUE(screen.Type(L"Hello both"));
    ASSERT_TRUE(screen.Tap(L"Send"));
    const auto sent = [&] { return SubmitCount(suite.Sim().Log()) == 2; };
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46705550202"))) << suite.Sim().Log();
    EXPECT_NE(suite.Sim().Log().find(SemiOctets("+46705550101")), std::string::npos);
    EXPECT_TRUE(sent());
    // The composer is empty again, and the picker did not open by itself.
    EXPECT_TRUE(screen.WaitUntilGone(L"+46705550101")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"Berg, Anna")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"ok")) << screen.Describe();
}

// Menu > Options..., on the page titled `title` once `content` shows on it.
bool OpenSettingsPage(testkit::ProgramScreen& screen, const std::wstring& title,
                      const std::wstring& content) {
    return testkit::OpenSettingsPage(screen, title) && screen.WaitFor(content);
}

// Taps the empty field right of a label, a little past the label's end.
bool TapFieldRightOf(testkit::ProgramScreen& screen, const std::wstring& label) {
    constexpr int kPastTheLabel = 30;
    if (!screen.WaitFor(label))
        return false;
    const RECT box = *screen.Find(label);
    return screen.Tap(box.right + kPastTheLabel, (box.top + box.bottom) / 2);
}

// A message written by pen and typed text: the recipients, the body, the input panel lowered
// so that the button strip shows.
bool Write(testkit::ProgramScreen& screen, const std::wstring& to, const std::wstring& text) {
    return screen.TapControl(kRecipients) && screen.Type(to) && screen.TapControl(kBody) &&
           screen.Type(text) && screen.Tap(L"Hide");
}

TEST(ComposerJourney, AGroupMadeOnItsSettingsPageIsPickedAndEachNumberGetsTheMessage) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The settings' title strip lies below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();

    ASSERT_TRUE(OpenSettingsPage(screen, L"SMS groups", L"New")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"New"));
    ASSERT_TRUE(screen.Type(L"Team"));
    // The input panel's edge touches the label below: lowered first, it rises again there.
    if (screen.Find(L"Hide"))
        ASSERT_TRUE(screen.Tap(L"Hide"));
    ASSERT_TRUE(TapFieldRightOf(screen, L"Numbers:")) << screen.Describe();
    ASSERT_TRUE(screen.Type(L"+46701112233;+46704445566"));
    ASSERT_TRUE(screen.WaitFor(L"Team")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"OK"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Settings")) << screen.Describe();

    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.Tap(L"To:"));
    ASSERT_TRUE(screen.WaitFor(L"ok")) << screen.Describe();
    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.Tap(L"Groups")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Team")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"ok"));
    ASSERT_TRUE(screen.WaitFor(L"+46704445566")) << screen.Describe();

    ASSERT_TRUE(screen.TapControl(kBody));
    ASSERT_TRUE(screen.Type(L"Meeting at ten"));
    ASSERT_TRUE(screen.Tap(L"Send"));
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46704445566"))) << suite.Sim().Log();
    EXPECT_NE(suite.Sim().Log().find(SemiOctets("+46701112233")), std::string::npos);
    EXPECT_EQ(SubmitCount(suite.Sim().Log()), 2);
}

TEST(ComposerJourney, APresetTextMadeOnMyTextGoesIntoTheBodyFromTheWritersMenu) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The settings' title strip lies below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();

    // The first of the ten slots, then its text in the edit below the list.
    ASSERT_TRUE(OpenSettingsPage(screen, L"My Text", L"Tap a message")) << screen.Describe();
    // Half a row down the slots' list: its first row.
    constexpr int kFirstRowMiddle = 7;
    const auto slots = screen.FindControl(kPresetSlots);
    ASSERT_TRUE(slots) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap((slots->left + slots->right) / 2, slots->top + kFirstRowMiddle));
    ASSERT_TRUE(screen.TapControl(kPresetText)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Type(L"On my way"));
    ASSERT_TRUE(screen.Tap(L"OK"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Settings")) << screen.Describe();

    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.TapControl(kRecipients)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Type(L"+46701112233"));
    ASSERT_TRUE(screen.TapControl(kBody));
    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.Tap(L"On my way")) << screen.Describe();
    // The counter: the text and the blank behind it are in the body.
    ASSERT_TRUE(screen.WaitFor(L"10")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"On my way ")) << screen.Describe();

    // Without the pen: the action button held in the body opens the same menu (the entry as a
    // run of its own), the direction pad chooses, and the held press types no line break.
    ASSERT_TRUE(screen.KeyDown(VK_RETURN));
    ASSERT_TRUE(journeys::WaitForExactly(screen, L"On my way")) << screen.Describe();
    ASSERT_TRUE(screen.KeyUp(VK_RETURN));
    ASSERT_TRUE(screen.Key(VK_DOWN));
    ASSERT_TRUE(screen.Key(VK_RETURN));
    ASSERT_TRUE(journeys::WaitForExactly(screen, L"20")) << screen.Describe();
    // The input panel's top edge touches the send button: lowered first.
    ASSERT_TRUE(screen.Tap(L"Hide"));
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46701112233"))) << suite.Sim().Log();
}

TEST(ComposerJourney, NonLatinTextGoesAsUcs2AndARecipientThatIsNoNumberIsRefusedByName) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();

    ASSERT_TRUE(Write(screen, L"+46701112233", L"Привет! Ελλάδα 你好")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();
    // UCS-2 user data: "Привет" whole, not blanks.
    EXPECT_TRUE(suite.Sim().WaitForLog("041F04400438043204350442")) << suite.Sim().Log();
    ASSERT_TRUE(screen.WaitUntilGone(L"+46701112233")) << screen.Describe();

    ASSERT_TRUE(Write(screen, L"abc;;12#", L"hello")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"\"abc\" is not a phone number")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"OK"));
    EXPECT_TRUE(screen.WaitFor(L"abc;;12#")) << "the message stays to be mended";
    EXPECT_EQ(SubmitCount(suite.Sim().Log()), 1);
}

// "Unicode" chosen by pen from the send options sends even plain Latin text as UCS-2, for that
// message only: the next one goes as 7-bit text again.
TEST(ComposerJourney, TheUnicodeSendOptionChosenByPenSendsThatMessageAsUcs2) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();

    ASSERT_TRUE(Write(screen, L"+46701112233", L"Hello")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(kSendOptions));
    ASSERT_TRUE(screen.Tap(L"Unicode")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Unicode")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();
    // "Hello" as UCS-2 user data.
    EXPECT_TRUE(suite.Sim().WaitForLog("00480065006C006C006F")) << suite.Sim().Log();
    ASSERT_TRUE(screen.WaitUntilGone(L"+46701112233")) << screen.Describe();

    ASSERT_TRUE(Write(screen, L"+46704445566", L"Hello")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46704445566"))) << suite.Sim().Log();
    const std::string log = suite.Sim().Log();
    const std::string second = log.substr(log.find(SemiOctets("+46704445566")));
    // 7-bit "Hello" (C8329BFD06), not UCS-2.
    EXPECT_NE(second.find("C8329BFD06"), std::string::npos) << second;
    EXPECT_EQ(second.find("00480065006C006C006F"), std::string::npos) << second;
}

// The SIM list's own menu (tap and hold) switches the picker between the SIM, SIM+Phone and
// the contacts, as the writer's menu does.
TEST(ComposerJourney, TheSimListsSwitchEntriesChangeThePickersView) {
    testkit::Suite suite(WithPhoneBooks());
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();

    ASSERT_TRUE(screen.Tap(L"To:"));
    ASSERT_TRUE(screen.WaitFor(L"Berg, Anna")) << screen.Describe();
    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.Tap(L"SIM")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Oskar Sim")) << screen.Describe() << suite.Sim().Log();

    ASSERT_TRUE(screen.TapAndHold(L"Oskar Sim")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Switch to SIM+Phone")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Petra Phone")) << screen.Describe();

    ASSERT_TRUE(screen.TapAndHold(L"Petra Phone")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Switch to Contacts")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Berg, Anna")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Petra Phone")) << screen.Describe();
    // The contacts are the picker's now: Done takes the ticked one.
    ASSERT_TRUE(screen.Tap(L"Berg, Anna"));
    ASSERT_TRUE(screen.Tap(L"ok"));
    EXPECT_TRUE(screen.WaitFor(L"+46 70 100 00 01")) << screen.Describe();
}

// A contact ticked in the picker stays ticked when the contacts are read again and a new one
// lands above her: Done adds her number, not the newcomer's that now stands on her row.
TEST(ComposerJourney, ATickStaysWithItsContactWhenANewContactIsListedAboveHer) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();
    // A caller nobody knows.
    ASSERT_TRUE(journeys::MissedCall(suite, "+46709990000")) << screen.Describe();

    // Anna Berg, the first contact, ticked.
    ASSERT_TRUE(screen.Tap(L"To:"));
    ASSERT_TRUE(screen.Tap(L"Berg, Anna")) << screen.Describe();

    // Meanwhile the caller becomes "Aalto, Eva", listed before her.
    ASSERT_TRUE(journeys::OpenBoxFolder(screen, L"Missed Calls")) << screen.Describe();
    ASSERT_TRUE(screen.TapAndHold(L"+46709990000")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Add to Contacts...")) << screen.Describe();
    ASSERT_TRUE(TapFieldRightOf(screen, L"Name:")) << screen.Describe();
    ASSERT_TRUE(screen.Type(L"Eva Aalto"));
    ASSERT_TRUE(screen.Tap(L"ok"));
    ASSERT_TRUE(screen.Tap(L"Yes")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Save Contact?")) << screen.Describe();

    ASSERT_TRUE(TapToolButton(screen, View::Writer));
    ASSERT_TRUE(screen.WaitFor(L"Aalto, Eva")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"ok"));
    ASSERT_TRUE(screen.WaitFor(L"+46 70 100 00 01")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"+46709990000")) << screen.Describe();
}

} // namespace

// The message writer as a user meets it: the composer's recipient picker (contacts, SIM,
// SIM+Phone, groups) and its preset texts reached through the service menu, the message sent
// and what the phone simulator received.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using journeys::SemiOctets;
using journeys::SubmitCount;
using journeys::TapToolButton;
using journeys::View;

// The body of the composer, below the recipients and above its button strip.
constexpr int kBodyX = 120;
constexpr int kBodyY = 120;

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

// Starts the suite and shows the composer.
bool OpenComposer(testkit::Suite& suite) {
    auto& phone = suite.Phone();
    return suite.Start() && phone.WaitFor(L"Ready") && TapToolButton(phone, View::Writer) &&
           phone.WaitFor(L"To:");
}

TEST(ComposerJourney, RecipientsFromTheSimAndFromSimAndPhoneBothGetTheMessage) {
    testkit::Suite suite(WithPhoneBooks());
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();

    // The SIM view of the picker, from the writer's menu while the picker is up.
    ASSERT_TRUE(phone.Tap(L"To:"));
    ASSERT_TRUE(phone.WaitFor(L"Berg, Anna")) << phone.Describe();
    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.Tap(L"SIM")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Oskar Sim")) << phone.Describe() << suite.Sim().Log();
    ASSERT_FALSE(phone.Find(L"Petra Phone")) << "the SIM view lists the SIM only";
    ASSERT_TRUE(phone.Tap(L"ok"));
    ASSERT_TRUE(phone.WaitFor(L"+46705550101")) << phone.Describe();

    // SIM+Phone lists the phone's own entries too.
    ASSERT_TRUE(phone.Tap(L"To:"));
    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.Tap(L"SIM+Phone")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Petra Phone")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"ok"));
    ASSERT_TRUE(phone.WaitFor(L"+46705550202")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(kBodyX, kBodyY));
    ASSERT_TRUE(phone.Type(L"Hello both"));
    ASSERT_TRUE(phone.Tap(L"Send"));
    const auto sent = [&] { return SubmitCount(suite.Sim().Log()) == 2; };
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46705550202"))) << suite.Sim().Log();
    EXPECT_NE(suite.Sim().Log().find(SemiOctets("+46705550101")), std::string::npos);
    EXPECT_TRUE(sent());
    // The composer is empty again, and the picker did not open by itself.
    EXPECT_TRUE(phone.WaitUntilGone(L"+46705550101")) << phone.Describe();
    EXPECT_FALSE(phone.Find(L"Berg, Anna")) << phone.Describe();
    EXPECT_FALSE(phone.Find(L"ok")) << phone.Describe();
}

// Menu > Options..., then the title strip's right arrow until the page titled `title` shows
// with `content` on it.
bool OpenSettingsPage(testkit::ProgramScreen& phone, const std::wstring& title,
                      const std::wstring& content) {
    if (!phone.Tap(L"Menu") || !phone.Tap(L"Options...") || !phone.WaitFor(L"Settings"))
        return false;
    constexpr int kRightArrowX = 228;
    constexpr int kTitleY = 37;
    for (int page = 0; page < 20; ++page) {
        if (phone.WaitFor(title, 400))
            return phone.WaitFor(content);
        phone.Tap(kRightArrowX, kTitleY);
    }
    return false;
}

// Taps the empty field right of a label.
bool TapFieldRightOf(testkit::ProgramScreen& phone, const std::wstring& label) {
    if (!phone.WaitFor(label))
        return false;
    const RECT box = *phone.Find(label);
    return phone.Tap(box.right + 30, (box.top + box.bottom) / 2);
}

// A message written by pen and typed text: the recipients, the body, the input panel lowered
// so that the button strip shows.
bool Write(testkit::ProgramScreen& phone, const std::wstring& to, const std::wstring& text) {
    return TapFieldRightOf(phone, L"To:") && phone.Type(to) && phone.Tap(kBodyX, kBodyY) &&
           phone.Type(text) && phone.Tap(L"Hide");
}

TEST(ComposerJourney, AGroupMadeOnItsSettingsPageIsPickedAndEachNumberGetsTheMessage) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_TRUE(OpenSettingsPage(phone, L"SMS groups", L"New")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"New"));
    ASSERT_TRUE(phone.Type(L"Team"));
    // The input panel's edge touches the label below: lowered first, it rises again there.
    if (phone.Find(L"Hide"))
        ASSERT_TRUE(phone.Tap(L"Hide"));
    ASSERT_TRUE(TapFieldRightOf(phone, L"Numbers:")) << phone.Describe();
    ASSERT_TRUE(phone.Type(L"+46701112233;+46704445566"));
    ASSERT_TRUE(phone.WaitFor(L"Team")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"OK"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Settings")) << phone.Describe();

    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.Tap(L"To:"));
    ASSERT_TRUE(phone.WaitFor(L"ok")) << phone.Describe();
    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.Tap(L"Groups")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Team")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"ok"));
    ASSERT_TRUE(phone.WaitFor(L"+46704445566")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(kBodyX, kBodyY));
    ASSERT_TRUE(phone.Type(L"Meeting at ten"));
    ASSERT_TRUE(phone.Tap(L"Send"));
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46704445566"))) << suite.Sim().Log();
    EXPECT_NE(suite.Sim().Log().find(SemiOctets("+46701112233")), std::string::npos);
    EXPECT_EQ(SubmitCount(suite.Sim().Log()), 2);
}

TEST(ComposerJourney, APresetTextMadeOnMyTextGoesIntoTheBodyFromTheWritersMenu) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    // The first of the ten slots, then its text in the edit below the list.
    ASSERT_TRUE(OpenSettingsPage(phone, L"My Text", L"Tap a message")) << phone.Describe();
    constexpr int kFirstSlotY = 62;
    ASSERT_TRUE(phone.Tap(kBodyX, kFirstSlotY));
    const RECT hint = *phone.Find(L"Tap a message");
    ASSERT_TRUE(phone.Tap(kBodyX, hint.bottom + 12));
    ASSERT_TRUE(phone.Type(L"On my way"));
    ASSERT_TRUE(phone.Tap(L"OK"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Settings")) << phone.Describe();

    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(TapFieldRightOf(phone, L"To:")) << phone.Describe();
    ASSERT_TRUE(phone.Type(L"+46701112233"));
    ASSERT_TRUE(phone.Tap(kBodyX, kBodyY));
    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.Tap(L"On my way")) << phone.Describe();
    // The counter: the text and the blank behind it are in the body.
    ASSERT_TRUE(phone.WaitFor(L"10")) << phone.Describe();
    EXPECT_TRUE(phone.WaitFor(L"On my way ")) << phone.Describe();

    // Without the pen: the action button held in the body opens the same menu (the entry as a
    // run of its own), the direction pad chooses, and the held press types no line break.
    ASSERT_TRUE(phone.KeyDown(VK_RETURN));
    ASSERT_TRUE(journeys::WaitForExactly(phone, L"On my way")) << phone.Describe();
    ASSERT_TRUE(phone.KeyUp(VK_RETURN));
    ASSERT_TRUE(phone.Key(VK_DOWN));
    ASSERT_TRUE(phone.Key(VK_RETURN));
    ASSERT_TRUE(journeys::WaitForExactly(phone, L"20")) << phone.Describe();
    // The input panel's top edge touches the send button: lowered first.
    ASSERT_TRUE(phone.Tap(L"Hide"));
    ASSERT_TRUE(phone.Tap(L"Send")) << phone.Describe();
    ASSERT_TRUE(suite.Sim().WaitForLog(SemiOctets("+46701112233"))) << suite.Sim().Log();
}

TEST(ComposerJourney, NonLatinTextGoesAsUcs2AndARecipientThatIsNoNumberIsRefusedByName) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();

    ASSERT_TRUE(Write(phone, L"+46701112233", L"Привет! Ελλάδα 你好")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Send")) << phone.Describe();
    // UCS-2 user data: "Привет" whole, not blanks.
    EXPECT_TRUE(suite.Sim().WaitForLog("041F04400438043204350442")) << suite.Sim().Log();
    ASSERT_TRUE(phone.WaitUntilGone(L"+46701112233")) << phone.Describe();

    ASSERT_TRUE(Write(phone, L"abc;;12#", L"hello")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Send")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"\"abc\" is not a phone number")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"OK"));
    EXPECT_TRUE(phone.WaitFor(L"abc;;12#")) << "the message stays to be mended";
    EXPECT_EQ(SubmitCount(suite.Sim().Log()), 1);
}

// The send options' button at the right of the composer's button strip.
constexpr int kSendOptionsX = 175;
constexpr int kSendOptionsY = 210;

// "Unicode" chosen by pen from the send options sends even plain Latin text as UCS-2, for that
// message only: the next one goes as 7-bit text again.
TEST(ComposerJourney, TheUnicodeSendOptionChosenByPenSendsThatMessageAsUcs2) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();

    ASSERT_TRUE(Write(phone, L"+46701112233", L"Hello")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(kSendOptionsX, kSendOptionsY));
    ASSERT_TRUE(phone.Tap(L"Unicode")) << phone.Describe();
    ASSERT_TRUE(phone.WaitUntilGone(L"Unicode")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Send")) << phone.Describe();
    // "Hello" as UCS-2 user data.
    EXPECT_TRUE(suite.Sim().WaitForLog("00480065006C006C006F")) << suite.Sim().Log();
    ASSERT_TRUE(phone.WaitUntilGone(L"+46701112233")) << phone.Describe();

    ASSERT_TRUE(Write(phone, L"+46704445566", L"Hello")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Send")) << phone.Describe();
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
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();

    ASSERT_TRUE(phone.Tap(L"To:"));
    ASSERT_TRUE(phone.WaitFor(L"Berg, Anna")) << phone.Describe();
    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.Tap(L"SIM")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"Oskar Sim")) << phone.Describe() << suite.Sim().Log();

    ASSERT_TRUE(phone.TapAndHold(L"Oskar Sim")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Switch to SIM+Phone")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"Petra Phone")) << phone.Describe();

    ASSERT_TRUE(phone.TapAndHold(L"Petra Phone")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Switch to Contacts")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"Berg, Anna")) << phone.Describe();
    EXPECT_TRUE(phone.WaitUntilGone(L"Petra Phone")) << phone.Describe();
    // The contacts are the picker's now: Done takes the ticked one.
    ASSERT_TRUE(phone.Tap(L"Berg, Anna"));
    ASSERT_TRUE(phone.Tap(L"ok"));
    EXPECT_TRUE(phone.WaitFor(L"+46 70 100 00 01")) << phone.Describe();
}

// A contact ticked in the picker stays ticked when the contacts are read again and a new one
// lands above her: Done adds her number, not the newcomer's that now stands on her row.
TEST(ComposerJourney, ATickStaysWithItsContactWhenANewContactIsListedAboveHer) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenComposer(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();
    // A caller nobody knows.
    ASSERT_TRUE(journeys::MissedCall(suite, "+46709990000")) << phone.Describe();

    // Anna Berg, the first contact, ticked.
    ASSERT_TRUE(phone.Tap(L"To:"));
    ASSERT_TRUE(phone.Tap(L"Berg, Anna")) << phone.Describe();

    // Meanwhile the caller becomes "Aalto, Eva", listed before her.
    ASSERT_TRUE(journeys::OpenBoxFolder(phone, L"Missed Calls")) << phone.Describe();
    ASSERT_TRUE(phone.TapAndHold(L"+46709990000")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Add to Contacts...")) << phone.Describe();
    ASSERT_TRUE(TapFieldRightOf(phone, L"Name:")) << phone.Describe();
    ASSERT_TRUE(phone.Type(L"Eva Aalto"));
    ASSERT_TRUE(phone.Tap(L"ok"));
    ASSERT_TRUE(phone.Tap(L"Yes")) << phone.Describe();
    ASSERT_TRUE(phone.WaitUntilGone(L"Save Contact?")) << phone.Describe();

    ASSERT_TRUE(TapToolButton(phone, View::Writer));
    ASSERT_TRUE(phone.WaitFor(L"Aalto, Eva")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"ok"));
    ASSERT_TRUE(phone.WaitFor(L"+46 70 100 00 01")) << phone.Describe();
    EXPECT_FALSE(phone.Find(L"+46709990000")) << phone.Describe();
}

} // namespace

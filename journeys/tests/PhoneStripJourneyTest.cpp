// The phone strip in the installed suite beside every shipped plug-in: what it says while a
// call is dialled, answered, refused and ended, when the network goes and the phone vanishes,
// and that a profile change cannot end a call under the user.

#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include "platform/ui/Input.h"

#include <gtest/gtest.h>

namespace {

class PhoneStripJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
    }

    testkit::ProgramScreen& Screen() { return suite.Screen(); }
    std::string Ctl(const std::string& command) { return suite.Sim().Ctl(command); }

    // The number tapped on the dialling keypad's view and dialled with the talk key.
    void DialOnTheKeypad(const std::wstring& number) {
        ASSERT_TRUE(Screen().Tap(L"Menu")) << Screen().Describe();
        ASSERT_TRUE(Screen().Tap(L"Dialpad")) << Screen().Describe();
        ASSERT_TRUE(Screen().WaitUntilGone(L"Address Book")) << Screen().Describe();
        for (wchar_t digit : number)
            ASSERT_TRUE(Screen().Tap(std::wstring(1, digit))) << Screen().Describe();
        ASSERT_TRUE(Screen().WaitFor(number)) << Screen().Describe();
        ASSERT_TRUE(Screen().Key(VK_TTALK));
        ASSERT_TRUE(suite.Sim().WaitForLog("ATD" + std::string(number.begin(), number.end())));
    }

    void CallAnswered(const std::wstring& number) {
        DialOnTheKeypad(number);
        ASSERT_EQ(Ctl("answer"), "");
        ASSERT_TRUE(testkit::StripShows(Screen(), L"Connected")) << Screen().Describe();
    }

    testkit::Suite suite;
};

TEST_F(PhoneStripJourney, DialledOnTheKeypadTheStripSaysCallingThenTheLength) {
    DialOnTheKeypad(L"4670812345");
    EXPECT_TRUE(Screen().WaitFor(L"Calling...")) << Screen().Describe();
    ASSERT_EQ(Ctl("answer"), "");
    ASSERT_TRUE(testkit::StripShows(Screen(), L"Connected")) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TEND));
    EXPECT_TRUE(Screen().WaitFor(L"Length")) << Screen().Describe();
    // The length goes when its time is up, and the network's name comes back.
    EXPECT_TRUE(Screen().WaitUntilGone(L"Length")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
}

TEST_F(PhoneStripJourney, AnsweredWithTheTalkKeyAndEndedWithTheEndKeyItShowsTheLength) {
    ASSERT_EQ(Ctl("call +4670111222"), "");
    ASSERT_TRUE(Screen().WaitFor(L"Incoming Call")) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TTALK));
    ASSERT_TRUE(testkit::StripShows(Screen(), L"Connected")) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TEND));
    EXPECT_TRUE(Screen().WaitFor(L"Length")) << Screen().Describe();
}

TEST_F(PhoneStripJourney, ABusyFarEndThenTheNetworkLostAndBack) {
    DialOnTheKeypad(L"4687654320");
    ASSERT_EQ(Ctl("busy"), "");
    EXPECT_TRUE(Screen().WaitFor(L"Busy")) << Screen().Describe();
    ASSERT_EQ(Ctl("reg 0"), "");
    EXPECT_TRUE(Screen().WaitFor(L"No Network")) << Screen().Describe();
    ASSERT_EQ(Ctl("reg 1"), "");
    EXPECT_TRUE(Screen().WaitFor(L"Kestrune Mobile")) << Screen().Describe();
}

TEST_F(PhoneStripJourney, TwoMissedCallsAreCountedOnTheStrip) {
    for (const char* caller : {"+4670111222", "+4670333444"}) {
        ASSERT_EQ(Ctl(std::string("call ") + caller), "");
        ASSERT_TRUE(Screen().WaitFor(L"Incoming Call")) << Screen().Describe();
        ASSERT_EQ(Ctl("hangup"), "");
        ASSERT_TRUE(Screen().WaitUntilGone(L"Incoming Call")) << Screen().Describe();
    }
    EXPECT_TRUE(Screen().WaitFor(L"2 missed calls")) << Screen().Describe();
}

TEST_F(PhoneStripJourney, ThePhoneVanishingDuringACallLeavesTheStripSayingSo) {
    CallAnswered(L"4670981234");
    ASSERT_EQ(Ctl("fault close"), "");
    EXPECT_TRUE(Screen().WaitFor(L"Not ready")) << Screen().Describe();
    EXPECT_TRUE(testkit::StripShows(Screen(), L"Connected", false)) << Screen().Describe();
}

TEST_F(PhoneStripJourney, PassiveIsRefusedWhileACallIsUp) {
    CallAnswered(L"4670981234");
    // The strip's profile list shows the profile in use.
    ASSERT_TRUE(Screen().Tap(L"Normal")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Passive")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"End the call")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"OK")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitUntilGone(L"End the call")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"Passive Profile"));
    // The call is still up and ends from the strip.
    ASSERT_TRUE(Screen().Key(VK_TEND));
    EXPECT_TRUE(Screen().WaitFor(L"Length")) << Screen().Describe();
}

} // namespace

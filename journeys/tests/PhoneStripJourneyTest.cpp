// The phone strip in the installed suite beside every shipped plug-in: what it says while a
// call is dialled, answered, refused and ended, when the network goes and the phone vanishes,
// and that a profile change cannot end a call under the user.

#include "tools/testkit/Suite.h"

#include "platform/ui/Input.h"

#include <gtest/gtest.h>

namespace {

class PhoneStripJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    }

    testkit::ProgramScreen& Phone() { return suite.Phone(); }
    std::string Ctl(const std::string& command) { return suite.Sim().Ctl(command); }

    // The number tapped on the dialling keypad's view and dialled with the talk key.
    void DialOnTheKeypad(const std::wstring& number) {
        ASSERT_TRUE(Phone().Tap(L"Menu")) << Phone().Describe();
        ASSERT_TRUE(Phone().Tap(L"Dialpad")) << Phone().Describe();
        ASSERT_TRUE(Phone().WaitUntilGone(L"Address Book")) << Phone().Describe();
        for (wchar_t digit : number)
            ASSERT_TRUE(Phone().Tap(std::wstring(1, digit))) << Phone().Describe();
        ASSERT_TRUE(Phone().WaitFor(number)) << Phone().Describe();
        ASSERT_TRUE(Phone().Key(VK_TTALK));
        ASSERT_TRUE(suite.Sim().WaitForLog("ATD" + std::string(number.begin(), number.end())));
    }

    void CallAnswered(const std::wstring& number) {
        DialOnTheKeypad(number);
        ASSERT_EQ(Ctl("answer"), "");
        ASSERT_TRUE(Phone().WaitFor(L"Connected")) << Phone().Describe();
    }

    testkit::Suite suite;
};

TEST_F(PhoneStripJourney, DialledOnTheKeypadTheStripSaysCallingThenTheLength) {
    DialOnTheKeypad(L"4670812345");
    EXPECT_TRUE(Phone().WaitFor(L"Calling...")) << Phone().Describe();
    ASSERT_EQ(Ctl("answer"), "");
    ASSERT_TRUE(Phone().WaitFor(L"Connected")) << Phone().Describe();
    ASSERT_TRUE(Phone().Key(VK_TEND));
    EXPECT_TRUE(Phone().WaitFor(L"Length")) << Phone().Describe();
    // The length goes when its time is up, and the network's name comes back.
    EXPECT_TRUE(Phone().WaitUntilGone(L"Length")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
}

TEST_F(PhoneStripJourney, AnsweredWithTheTalkKeyAndEndedWithTheEndKeyItShowsTheLength) {
    ASSERT_EQ(Ctl("call +4670111222"), "");
    ASSERT_TRUE(Phone().WaitFor(L"Incoming Call")) << Phone().Describe();
    ASSERT_TRUE(Phone().Key(VK_TTALK));
    ASSERT_TRUE(Phone().WaitFor(L"Connected")) << Phone().Describe();
    ASSERT_TRUE(Phone().Key(VK_TEND));
    EXPECT_TRUE(Phone().WaitFor(L"Length")) << Phone().Describe();
}

TEST_F(PhoneStripJourney, ABusyFarEndThenTheNetworkLostAndBack) {
    DialOnTheKeypad(L"4687654320");
    ASSERT_EQ(Ctl("busy"), "");
    EXPECT_TRUE(Phone().WaitFor(L"Busy")) << Phone().Describe();
    ASSERT_EQ(Ctl("reg 0"), "");
    EXPECT_TRUE(Phone().WaitFor(L"No Network")) << Phone().Describe();
    ASSERT_EQ(Ctl("reg 1"), "");
    EXPECT_TRUE(Phone().WaitFor(L"Kestrune Mobile")) << Phone().Describe();
}

TEST_F(PhoneStripJourney, TwoMissedCallsAreCountedOnTheStrip) {
    for (const char* caller : {"+4670111222", "+4670333444"}) {
        ASSERT_EQ(Ctl(std::string("call ") + caller), "");
        ASSERT_TRUE(Phone().WaitFor(L"Incoming Call")) << Phone().Describe();
        ASSERT_EQ(Ctl("hangup"), "");
        ASSERT_TRUE(Phone().WaitUntilGone(L"Incoming Call")) << Phone().Describe();
    }
    EXPECT_TRUE(Phone().WaitFor(L"2 missed calls")) << Phone().Describe();
}

TEST_F(PhoneStripJourney, ThePhoneVanishingDuringACallLeavesTheStripSayingSo) {
    CallAnswered(L"4670981234");
    ASSERT_EQ(Ctl("fault close"), "");
    EXPECT_TRUE(Phone().WaitFor(L"Not ready")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitUntilGone(L"Connected")) << Phone().Describe();
}

TEST_F(PhoneStripJourney, PassiveIsRefusedWhileACallIsUp) {
    CallAnswered(L"4670981234");
    // The strip's profile list shows the profile in use.
    ASSERT_TRUE(Phone().Tap(L"Normal")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Passive")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"End the call")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"OK")) << Phone().Describe();
    EXPECT_TRUE(Phone().WaitUntilGone(L"End the call")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"Passive Profile"));
    // The call is still up and ends from the strip.
    ASSERT_TRUE(Phone().Key(VK_TEND));
    EXPECT_TRUE(Phone().WaitFor(L"Length")) << Phone().Describe();
}

} // namespace

// The line to the phone as a user meets it: the phone pulled off and plugged back in, and the
// phone's port changed from the GSM settings page's link to the port control panel.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

// Logon attempts come 10 s apart (the phone settings' default), and an attempt on a line with
// no phone lasts until its commands time out.
constexpr int kLogonAgainGuardMs = 90000;

TEST(PhoneLinkJourney, ThePhoneVanishesTheStripSaysSoAndItLogsOnWhenItIsBack) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitForTextsIn(testkit::kPhoneStrip, {L"Kestrune Mobile", L"Ready"}))
        << screen.Describe();

    suite.Sim().Kill();
    EXPECT_TRUE(screen.WaitFor(L"Not ready")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Kestrune Mobile")) << screen.Describe();

    // The same phone on the same port: the phone program logs on again by itself, at its next
    // attempt.
    const std::size_t heardBefore = suite.Sim().Log().size();
    ASSERT_TRUE(suite.Sim().PlugBackIn());
    EXPECT_TRUE(screen.WaitForTextsIn(testkit::kPhoneStrip, {L"Kestrune Mobile", L"Ready"},
                                      kLogonAgainGuardMs))
        << screen.Describe();
    EXPECT_TRUE(suite.Sim().WaitForLog("<- AT+CPIN?", testkit::kGuardMs, heardBefore))
        << suite.Sim().Log();

    // Logged on, it takes a call again.
    ASSERT_EQ(suite.Sim().Ctl("call +46701000001"), "");
    EXPECT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    suite.Sim().Ctl("hangup");
}

} // namespace

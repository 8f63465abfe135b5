// Calls as a user meets them: the phone program and every shipped plug-in installed and booted,
// used through the screen and the handheld's buttons only.

#include "tools/testkit/Journey.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(CallJourney, AnIncomingCallFromAContactShowsHerNameAndTheButtonsAnswerAndEndIt) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    suite.Sim().Ctl("call +46701000001"); // Anna Berg's mobile, in the sample contacts
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Incoming Call", L"Berg, Anna"}))
        << screen.Describe();

    screen.Key(VK_TTALK);
    // The strip's own line: the monitor's strip shows "Connected: 00:00:00" all along.
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected")) << screen.Describe();
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATA"));

    screen.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(testkit::StripShows(screen, L"Connected", false)) << screen.Describe();
    EXPECT_EQ(suite.Sim().Ctl("get calls"), "");
}

} // namespace

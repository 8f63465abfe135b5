// A short message as a user meets it: the strip tells who sent it, and it is read in the box.

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageJourney, AMessageFromAContactIsAnnouncedAndReadInTheReceivedFolder) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_EQ(suite.Sim().Ctl("sms text +46701000001 \"Lunch at noon?\""), "");
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"SMS received from", L"Berg, Anna"}))
        << screen.Describe();

    // The box view's folder list lies under the monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"Menu"));
    ASSERT_TRUE(screen.Tap(L"Box Manager"));
    ASSERT_TRUE(screen.Tap(L"Voicebox")) << screen.Describe(); // the folder list
    ASSERT_TRUE(screen.Tap(L"Received SMS")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Berg, Anna")) << screen.Describe(); // the message's row
    EXPECT_TRUE(screen.WaitFor(L"Lunch at noon?")) << screen.Describe();
}

} // namespace

// A short message as a user meets it: the strip tells who sent it, and it is read in the box.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageJourney, AMessageFromAContactIsAnnouncedAndReadInTheReceivedFolder) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_EQ(suite.Sim().Ctl("sms text +46701000001 \"Lunch at noon?\""), "");
    ASSERT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"SMS received from", L"Berg, Anna"}))
        << phone.Describe();

    ASSERT_TRUE(phone.Tap(L"Menu"));
    ASSERT_TRUE(phone.Tap(L"Box Manager"));
    ASSERT_TRUE(phone.Tap(L"Voicebox")) << phone.Describe(); // the folder list
    ASSERT_TRUE(phone.Tap(L"Received SMS")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Berg, Anna")) << phone.Describe(); // the message's row
    EXPECT_TRUE(phone.WaitFor(L"Lunch at noon?")) << phone.Describe();
}

} // namespace

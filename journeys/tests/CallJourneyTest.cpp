// Calls as a user meets them: the phone program and every shipped plug-in installed and booted,
// used through the screen and the handheld's buttons only.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(CallJourney, AnIncomingCallFromAContactShowsHerNameAndTheButtonsAnswerAndEndIt) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    suite.Sim().Ctl("call +46701000001"); // Anna Berg's mobile, in the sample contacts
    ASSERT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Incoming Call", L"Berg, Anna"}))
        << phone.Describe();

    phone.Key(VK_TTALK);
    ASSERT_TRUE(phone.WaitFor(L"Connected")) << phone.Describe();
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATA"));

    phone.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(phone.WaitUntilGone(L"Connected")) << phone.Describe();
    EXPECT_EQ(suite.Sim().Ctl("get calls"), "");
}

} // namespace

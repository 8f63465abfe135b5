// The dialling keypad as a user with a keyboard meets it: digits typed on the handheld's keys
// build the number as taps on the keypad do.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(KeypadJourney, DigitsTypedOnTheKeysBuildTheNumberThatTheTalkButtonCalls) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Menu"));
    ASSERT_TRUE(phone.Tap(L"Dialpad"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Address Book")) << phone.Describe();

    for (UINT key : {'4', '6', '7', '0', '5', '5', '5', '1', '2'})
        ASSERT_TRUE(phone.Key(key));
    ASSERT_TRUE(phone.WaitFor(L"467055512")) << phone.Describe();
    ASSERT_TRUE(phone.Key(VK_TTALK));
    EXPECT_TRUE(suite.Sim().WaitForLog("ATD467055512")) << suite.Sim().Log();
}

} // namespace

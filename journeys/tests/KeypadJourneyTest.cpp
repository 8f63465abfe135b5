// The dialling keypad as a user with a keyboard meets it: digits typed on the handheld's keys
// build the number as taps on the keypad do.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(KeypadJourney, DigitsTypedOnTheKeysBuildTheNumberThatTheTalkButtonCalls) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Menu"));
    ASSERT_TRUE(screen.Tap(L"Dialpad"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Address Book")) << screen.Describe();

    for (UINT key : {'4', '6', '7', '0', '5', '5', '5', '1', '2'})
        ASSERT_TRUE(screen.Key(key));
    ASSERT_TRUE(screen.WaitFor(L"467055512")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TTALK));
    EXPECT_TRUE(suite.Sim().WaitForLog("ATD467055512")) << suite.Sim().Log();
}

} // namespace

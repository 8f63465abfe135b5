// The address book as a user meets it: opened from the menu, a contact chosen by pen and called
// with the talk button.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

// The phone strip's two lines.
constexpr RECT kStrip{0, 222, 175, 258};

TEST(AddressBookJourney, AContactChosenByPenIsCalledWithTheTalkButton) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(L"Menu"));
    ASSERT_TRUE(phone.Tap(L"Address Book"));
    ASSERT_TRUE(phone.Tap(L"Berg, Anna")) << phone.Describe();
    ASSERT_TRUE(phone.WaitForTextsIn(kStrip, {L"Berg, Anna", L"+46 70 100 00 01"}))
        << phone.Describe();

    phone.Key(VK_TTALK);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATD+46701000001;"));
    ASSERT_TRUE(phone.WaitForTextsIn(kStrip, {L"Berg, Anna", L"Calling..."})) << phone.Describe();
    suite.Sim().Ctl("answer");
    EXPECT_TRUE(phone.WaitFor(L"Connected")) << phone.Describe();

    phone.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(phone.WaitUntilGone(L"Connected")) << phone.Describe();
}

} // namespace

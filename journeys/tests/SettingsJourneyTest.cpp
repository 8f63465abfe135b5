// Settings as a user changes them: Menu > Options..., a value changed by pen, OK or Cancel,
// and what the next start of the suite shows.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

bool OpenOptions(testkit::ProgramScreen& phone) {
    return phone.Tap(L"Menu") && phone.Tap(L"Options...") && phone.WaitFor(L"Settings");
}

// The GSM page's baud rate is a drop list: tap the value shown, then the new one.
bool ChooseBaudRate(testkit::ProgramScreen& phone, const std::wstring& shown,
                    const std::wstring& wanted) {
    return phone.Tap(shown) && phone.Tap(wanted) && phone.WaitUntilGone(L"115200");
}

TEST(SettingsJourney, AChangedValueSurvivesARestartAndCancelChangesNothing) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_TRUE(OpenOptions(phone)) << phone.Describe();
    ASSERT_TRUE(ChooseBaudRate(phone, L"9600", L"19200")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"OK"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Settings")) << phone.Describe();

    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(OpenOptions(phone)) << phone.Describe();
    EXPECT_TRUE(phone.WaitFor(L"19200")) << phone.Describe();

    ASSERT_TRUE(ChooseBaudRate(phone, L"19200", L"38400")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Cancel"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Settings")) << phone.Describe();
    ASSERT_TRUE(OpenOptions(phone)) << phone.Describe();
    EXPECT_TRUE(phone.WaitFor(L"19200")) << phone.Describe();
    EXPECT_FALSE(phone.Find(L"38400")) << phone.Describe();
}

} // namespace

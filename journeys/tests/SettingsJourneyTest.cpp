// Settings as a user changes them: Menu > Options..., a value changed by pen, OK or Cancel,
// and what the next start of the suite shows.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

bool OpenOptions(testkit::ProgramScreen& screen) {
    return screen.Tap(L"Menu") && screen.Tap(L"Options...") && screen.WaitFor(L"Settings");
}

// The GSM page's baud rate is a drop list: tap the value shown, then the new one.
bool ChooseBaudRate(testkit::ProgramScreen& screen, const std::wstring& shown,
                    const std::wstring& wanted) {
    return screen.Tap(shown) && screen.Tap(wanted) && screen.WaitUntilGone(L"115200");
}

TEST(SettingsJourney, AChangedValueSurvivesARestartAndCancelChangesNothing) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(OpenOptions(screen)) << screen.Describe();
    ASSERT_TRUE(ChooseBaudRate(screen, L"9600", L"19200")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"OK"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Settings")) << screen.Describe();

    ASSERT_TRUE(suite.Restart()) << suite.Failure();
    ASSERT_TRUE(OpenOptions(screen)) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"19200")) << screen.Describe();

    ASSERT_TRUE(ChooseBaudRate(screen, L"19200", L"38400")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Cancel"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Settings")) << screen.Describe();
    ASSERT_TRUE(OpenOptions(screen)) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"19200")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"38400")) << screen.Describe();
}

} // namespace

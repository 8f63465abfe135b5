// The handheld as a user meets it around the programs: the Start menu in the navigation bar
// lists the installed programs and the control panel's applets, and starts the one tapped.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

constexpr const wchar_t* kReady = L"Ready";

TEST(HandheldJourney, TheStartMenuStartsTheControlPanelApplet) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(kReady)) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Start")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Programs")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Settings")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"tandrel")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("ctlpnl")) << suite.Failure();
    EXPECT_TRUE(screen.WaitFor(L"Device to use for connections:")) << screen.Describe();
}

} // namespace

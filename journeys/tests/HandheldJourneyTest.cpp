// The handheld as a user meets it around the programs: the Start menu in the navigation bar
// lists the installed programs and the control panel's applets, and starts the one tapped.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

constexpr const wchar_t* kReady = L"Ready";

TEST(HandheldJourney, TheStartMenuStartsTheControlPanelApplet) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(kReady)) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Start")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"Programs")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Settings")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"tandrel")) << phone.Describe();
    ASSERT_TRUE(suite.WaitForProgram("ctlpnl")) << suite.Failure();
    auto& applet = suite.Program("ctlpnl");
    EXPECT_TRUE(applet.WaitFor(L"Device to use for connections:")) << applet.Describe();
}

} // namespace

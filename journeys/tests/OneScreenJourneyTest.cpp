// The handheld's one screen: every program of the device root draws on it, the program the
// user came to last on top; a tap goes to the program whose window is under the stylus.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

// Taps "Start" on the one screen, sees that the program in front opened its Start menu (the
// tap reached that program), then starts `entry` from `submenu`.
bool StartFrom(testkit::Suite& suite, const std::string& front, const std::wstring& submenu,
               const std::wstring& entry) {
    auto& screen = suite.Screen();
    return screen.Tap(L"Start") && suite.Program(front).WaitFor(L"Programs") &&
           screen.Tap(submenu) && screen.Tap(entry);
}

TEST(OneScreenJourney, EveryProgramShowsOnTheOneScreenInZOrderAndTakesTheTapsOnIt) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_TRUE(suite.WaitForProgram("screen"));
    auto& screen = suite.Screen();
    // The boot's data monitor shows its strip beside the phone program.
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Sent: 0 bytes")) << screen.Describe();

    ASSERT_TRUE(StartFrom(suite, "kvgsm", L"Programs", L"Cardvale")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("cardvale"));
    ASSERT_TRUE(screen.WaitFor(L"Contacts")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Ready")) << screen.Describe();

    ASSERT_TRUE(StartFrom(suite, "cardvale", L"Programs", L"Tallyroot")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("tallyroot"));
    ASSERT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Contacts")) << screen.Describe();

    ASSERT_TRUE(StartFrom(suite, "tallyroot", L"Settings", L"tandrel")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("ctlpnl"));
    ASSERT_TRUE(screen.WaitFor(L"Device to use for connections:")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Traffic - Past 12 hours")) << screen.Describe();
    EXPECT_TRUE(screen.Find(L"Sent: 0 bytes")) << screen.Describe();

    // The applet's ok closes it: the statistics program beneath shows again and takes taps.
    ASSERT_TRUE(screen.Tap(L"ok")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"Device to use for connections:")) << screen.Describe();
    EXPECT_TRUE(screen.Tap(L"Start") && suite.Program("tallyroot").WaitFor(L"Programs"))
        << screen.Describe();
}

} // namespace

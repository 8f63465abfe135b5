// The line to the phone as a user meets it: the phone pulled off and plugged back in, and the
// phone's port changed from the GSM settings page's link to the port control panel.

#include "tools/testkit/Journey.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/SettingsPages.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Logon attempts come 10 s apart (the phone settings' default), and an attempt on a line with
// no phone lasts until its commands time out.
constexpr int kLogonAgainGuardMs = 90000;

// Whether the screen shows `text` as a whole run (the GSM page's port beside a device list
// that names ports in longer texts).
bool ShowsRun(testkit::ProgramScreen& screen, const std::wstring& text) {
    const auto texts = screen.Texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const testkit::ScreenText& run) { return run.text == text; });
}

TEST(PhoneLinkJourney, ThePhoneVanishesTheStripSaysSoAndItLogsOnWhenItIsBack) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(
        testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}, kLogonAgainGuardMs))
        << screen.Describe();

    suite.Sim().Kill();
    EXPECT_TRUE(screen.WaitFor(L"Not ready")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Kestrune Mobile")) << screen.Describe();

    // The same phone on the same port: the phone program logs on again by itself, at its next
    // attempt.
    const std::size_t heardBefore = suite.Sim().Log().size();
    ASSERT_TRUE(suite.Sim().PlugBackIn());
    EXPECT_TRUE(
        testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}, kLogonAgainGuardMs))
        << screen.Describe() << suite.PhoneProgramState() << suite.ProgramsRunning()
        << suite.PhoneProgramOutput() << suite.BootedProgramsOutput();
    EXPECT_TRUE(suite.Sim().WaitForLog("<- AT+CPIN?", testkit::kGuardMs, heardBefore))
        << suite.Sim().Log();

    // Logged on, it takes a call again.
    ASSERT_EQ(suite.Sim().Ctl("call +46701000001"), "");
    EXPECT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    suite.Sim().Ctl("hangup");
}

// A second phone on the handheld's second port: chosen in the port control panel, reached by the
// GSM settings page's link, the phone program logs on to it and takes its calls.
TEST(PhoneLinkJourney, ThePortChangedFromTheGsmPageTheSecondPhoneTakesOver) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    // A first attempt that fails on a loaded machine is followed by the next one.
    ASSERT_TRUE(
        testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}, kLogonAgainGuardMs))
        << screen.Describe();
    testkit::PhoneSimulator* desk = suite.PlugInPhone(L"COM2:", L"Desk Phone");
    ASSERT_NE(desk, nullptr) << suite.Failure();

    // The settings' title strip lies under the monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(testkit::OpenSettingsPage(screen, L"GSM")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntil([&] { return ShowsRun(screen, L"COM1:"); })) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"Tandrel GSM")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"Device to use for connections:")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Serial Cable on COM1:")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Desk Phone")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Serial Cable on COM1:")) << screen.Describe();
    const std::size_t deskHeardBefore = desk->Log().size();
    ASSERT_TRUE(screen.TapControl(L"Done")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitUntilGone(L"Device to use for connections:")) << screen.Describe();

    // The phone program was told: it logs on again at once, now through the second phone, and
    // the page it was opened from shows the new port.
    EXPECT_TRUE(screen.WaitUntil([&] { return ShowsRun(screen, L"COM2:"); })) << screen.Describe();
    EXPECT_TRUE(desk->WaitForLog("<- AT+CPIN?", kLogonAgainGuardMs, deskHeardBefore))
        << desk->Log();
    ASSERT_TRUE(screen.Tap(L"OK")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Initial baud rate:")) << screen.Describe();

    // Logged on, the strip says so, and the second phone's calls ring.
    EXPECT_TRUE(
        testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}, kLogonAgainGuardMs))
        << screen.Describe();
    ASSERT_EQ(desk->Ctl("call +46701000002"), "");
    EXPECT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    desk->Ctl("hangup");
}

} // namespace

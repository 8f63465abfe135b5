// The port control panel's status sheet as a user meets it: opened from the Start menu beside
// the running phone program, its Device page shows the versions and, each second, which program
// holds which channel; the SIM manager taking the extra channel shows there while it runs.

#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

bool OpenStatusSheet(testkit::ProgramScreen& screen) {
    return testkit::StartFromStartMenu(screen, L"Settings", L"tandrel") &&
           screen.WaitFor(L"Device to use for connections:");
}

// The field to the right of a label of the sheet in front, on the label's line.
std::optional<RECT> FieldBeside(testkit::ProgramScreen& screen, const std::wstring& label) {
    const auto controls = screen.Controls();
    std::optional<RECT> labelBox;
    for (const auto& control : controls)
        if (control.kind != L"part" && control.kind != L"shell" && control.name == label) {
            labelBox = control.box;
            break;
        }
    if (!labelBox)
        return std::nullopt;
    for (const auto& control : controls)
        if (control.box.top == labelBox->top && control.box.left >= labelBox->right)
            return control.box;
    return std::nullopt;
}

// Waits until the field beside `label` shows exactly `value`.
bool FieldShows(testkit::ProgramScreen& screen, const std::wstring& label,
                const std::wstring& value) {
    if (!screen.WaitFor(label))
        return false;
    const std::optional<RECT> field = FieldBeside(screen, label);
    return field && screen.WaitForTextsIn(*field, {value});
}

TEST(PortPanelJourney, TheDevicePageShowsTheVersionsAndWhoHoldsEachChannel) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The SIM manager's menu bar lies under the monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();

    ASSERT_TRUE(OpenStatusSheet(screen)) << screen.Describe();
    // The phone program holds the command channel; nobody the data or the extra channel.
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Phone:", L"Connected")) << screen.DescribeControls();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Data:", L"Disconnected")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Extra:", L"Disconnected")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel version:", L"1.1.3")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Switch version:", L"1.2.2")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Driver version:", L"1.1.10")) << screen.Describe();

    // The SIM manager, started over the sheet, takes the line on the extra channel; the
    // phone's channel waits. A second sheet opened over the SIM manager shows it.
    ASSERT_TRUE(testkit::StartFromStartMenu(screen, L"Programs", L"Cardvale")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();
    ASSERT_TRUE(OpenStatusSheet(screen)) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Extra:", L"Connected")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Phone:", L"Suspended")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Data:", L"Disconnected")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"Done")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();

    // Closed, it gives the line back to the phone: the first sheet, in front again, says so.
    ASSERT_TRUE(screen.Tap(L"File")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Exit")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Phone: 0/200")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Extra:", L"Disconnected")) << screen.Describe();
    EXPECT_TRUE(FieldShows(screen, L"Tandrel Phone:", L"Connected")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"Done")) << screen.DescribeControls();
    EXPECT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
}

} // namespace

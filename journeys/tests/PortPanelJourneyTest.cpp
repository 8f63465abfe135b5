// The port control panel's status sheet as a user meets it: opened from the Start menu beside
// the running phone program, its Device page shows the versions and, each second, which program
// holds which channel; the SIM manager taking the extra channel shows there while it runs.

#include "tools/testkit/ProgramProcess.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The field to the right of a label of the sheet, on the label's line.
std::optional<RECT> FieldBeside(testkit::ProgramScreen& screen, const std::wstring& label) {
    const std::optional<RECT> box = screen.Find(label);
    if (!box)
        return std::nullopt;
    return RECT{box->right, box->top - 2, 240, box->bottom + 2};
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
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(L"Start")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Settings")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"tandrel")) << phone.Describe();
    ASSERT_TRUE(suite.WaitForProgram("ctlpnl")) << suite.Failure();
    auto& sheet = suite.Program("ctlpnl");

    // The phone program holds the command channel; nobody the data or the extra channel.
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Phone:", L"Connected")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Data:", L"Disconnected")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Extra:", L"Disconnected")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel version:", L"1.1.3")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Switch version:", L"1.2.2")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Driver version:", L"1.1.10")) << sheet.Describe();

    // The SIM manager takes the line on the extra channel; the phone's channel waits.
    testkit::ProgramProcess simManager(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(simManager.Start());
    ASSERT_TRUE(suite.WaitForProgram("cardvale")) << suite.Failure();
    auto& cardvale = suite.Program("cardvale");
    ASSERT_TRUE(cardvale.WaitFor(L"Phone: 0/200")) << cardvale.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Extra:", L"Connected")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Phone:", L"Suspended")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Data:", L"Disconnected")) << sheet.Describe();

    // Closed, it gives the line back to the phone.
    ASSERT_TRUE(cardvale.Tap(L"File")) << cardvale.Describe();
    ASSERT_TRUE(cardvale.Tap(L"Exit")) << cardvale.Describe();
    EXPECT_TRUE(simManager.Exited(testkit::kScreenGuardMs));
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Extra:", L"Disconnected")) << sheet.Describe();
    EXPECT_TRUE(FieldShows(sheet, L"Tandrel Phone:", L"Connected")) << sheet.Describe();
    EXPECT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
}

} // namespace

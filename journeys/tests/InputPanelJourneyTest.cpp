// Settings pages as a user meets them: a text field raises the input panel and leaving the
// page lowers it again, so that the phone strip beneath shows; and the first tap after a menu
// choice, a page change or a dialog closing reaches what it was aimed at.

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

bool OpenOptions(testkit::ProgramScreen& screen) {
    return screen.Tap(L"Menu") && screen.Tap(L"Options...") &&
           screen.WaitFor(L"Initial baud rate:");
}

// The settings' title strip lies below the data monitor's strip, which the shared start closes.
class InputPanelJourney : public testkit::ScreenJourney {};

TEST_F(InputPanelJourney, TheCallDivertPagesPanelIsDownAfterCancelAndTheStripShows) {
    auto& screen = Screen();
    ASSERT_TRUE(OpenOptions(screen)) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"NextPage"));
    ASSERT_TRUE(screen.WaitFor(L"All calls:")) << screen.Describe();
    // The numbers can be typed once the phone has told them.
    ASSERT_TRUE(screen.Tap(L"Fetch")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Unknown")) << screen.Describe();
    const auto label = screen.Find(L"All calls:");
    ASSERT_TRUE(label);
    ASSERT_TRUE(screen.Tap(label->left + 20, label->bottom + 12)); // the field below it
    ASSERT_TRUE(screen.WaitFor(L"Input panel")) << screen.Describe();

    ASSERT_TRUE(screen.Tap(L"Cancel")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Input panel")) << screen.Describe();
    EXPECT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}))
        << screen.Describe();
}

TEST_F(InputPanelJourney, TheFirstTapAfterAMenuChoiceAPageChangeOrADialogClosingReachesItsTarget) {
    auto& screen = Screen();
    struct Case {
        const char* after;
        std::function<bool()> change;
        std::wstring target;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"a menu choice", [&] { return OpenOptions(screen); }, L"9600",
         [&] { return screen.WaitFor(L"19200"); }},
        // The drop list above is closed by choosing its value again, then the page changes.
        {"a page change",
         [&] {
             return screen.Tap(L"9600") && screen.WaitUntilGone(L"19200") &&
                    screen.TapControl(L"NextPage") && screen.WaitFor(L"All calls:");
         },
         L"Fetch", [&] { return screen.WaitUntilGone(L"Unknown"); }},
        {"a dialog closing",
         [&] { return screen.Tap(L"Cancel") && screen.WaitUntilGone(L"All calls:"); }, L"Menu",
         [&] { return screen.WaitFor(L"Options..."); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.after);
        ASSERT_TRUE(each.change()) << screen.Describe();
        ASSERT_TRUE(screen.Tap(each.target)) << screen.Describe();
        EXPECT_TRUE(each.reached()) << screen.Describe();
    }
}

} // namespace

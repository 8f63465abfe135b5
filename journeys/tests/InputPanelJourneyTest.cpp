// Settings pages as a user meets them: a text field raises the input panel and leaving the
// page lowers it again, so that the phone strip beneath shows; and the first tap after a menu
// choice, a page change or a dialog closing reaches what it was aimed at.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The settings' page arrow, drawn without text, right of the page title.
constexpr POINT kNextPage{228, 37};

bool OpenOptions(testkit::ProgramScreen& phone) {
    return phone.Tap(L"Menu") && phone.Tap(L"Options...") && phone.WaitFor(L"Initial baud rate:");
}

TEST(InputPanelJourney, TheCallDivertPagesPanelIsDownAfterCancelAndTheStripShows) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    ASSERT_TRUE(OpenOptions(phone)) << phone.Describe();
    ASSERT_TRUE(phone.Tap(kNextPage.x, kNextPage.y));
    ASSERT_TRUE(phone.WaitFor(L"All calls:")) << phone.Describe();
    // The numbers can be typed once the phone has told them.
    ASSERT_TRUE(phone.Tap(L"Fetch")) << phone.Describe();
    ASSERT_TRUE(phone.WaitUntilGone(L"Unknown")) << phone.Describe();
    const auto label = phone.Find(L"All calls:");
    ASSERT_TRUE(label);
    ASSERT_TRUE(phone.Tap(label->left + 20, label->bottom + 12)); // the field below it
    ASSERT_TRUE(phone.WaitFor(L"Input panel")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(L"Cancel")) << phone.Describe();
    EXPECT_TRUE(phone.WaitUntilGone(L"Input panel")) << phone.Describe();
    EXPECT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Kestrune Mobile", L"Ready"}))
        << phone.Describe();
}

TEST(InputPanelJourney, TheFirstTapAfterAMenuChoiceAPageChangeOrADialogClosingReachesItsTarget) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    struct Case {
        const char* after;
        std::function<bool()> change;
        std::wstring target;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"a menu choice", [&] { return OpenOptions(phone); }, L"9600",
         [&] { return phone.WaitFor(L"19200"); }},
        // The drop list above is closed by choosing its value again, then the page changes.
        {"a page change",
         [&] {
             return phone.Tap(L"9600") && phone.WaitUntilGone(L"19200") &&
                    phone.Tap(kNextPage.x, kNextPage.y) && phone.WaitFor(L"All calls:");
         },
         L"Fetch", [&] { return phone.WaitUntilGone(L"Unknown"); }},
        {"a dialog closing",
         [&] { return phone.Tap(L"Cancel") && phone.WaitUntilGone(L"All calls:"); }, L"Menu",
         [&] { return phone.WaitFor(L"Options..."); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.after);
        ASSERT_TRUE(each.change()) << phone.Describe();
        ASSERT_TRUE(phone.Tap(each.target)) << phone.Describe();
        EXPECT_TRUE(each.reached()) << phone.Describe();
    }
}

} // namespace

// Settings pages as a user meets them: a text field raises the input panel and leaving the
// page lowers it again, so that the phone strip beneath shows; and the first tap after a menu
// choice, a page change or a dialog closing reaches what it was aimed at.

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/SettingsPages.h"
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
    // The numbers can be typed once the phone has told them; until then the fields say so.
    ASSERT_TRUE(screen.WaitFor(L"Unknown")) << screen.Describe();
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

// Taps come as a user's do, the moment their target shows, whether the program is idle or
// still busy: on the Call Divert page, Fetch asks a phone that answers slowly four questions
// and waits for each, so taps made meanwhile wait in the program's queue.
TEST_F(InputPanelJourney, TheFirstTapAfterAMenuChoiceAPageChangeOrADialogClosingReachesItsTarget) {
    auto& screen = Screen();
    const auto busy = [&] {
        return suite.Sim().Ctl("fault slow 300").empty() && screen.Tap(L"Fetch");
    };
    const auto idle = [&] { return suite.Sim().Ctl("fault clear").empty(); };
    // The settings pages' titles: the first page's, the Call Divert page's and the next one's.
    std::wstring first, divert, afterDivert;
    const auto pageTitled = [&](const std::function<bool(const std::wstring&)>& wanted) {
        return screen.WaitUntil([&] {
            const std::wstring now = testkit::SettingsPageTitle(screen);
            return !now.empty() && wanted(now);
        });
    };
    struct Case {
        const char* after;
        std::function<bool()> change;
        std::function<bool()> tap;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"a menu choice",
         [&] {
             return OpenOptions(screen) && pageTitled([&](const std::wstring& now) {
                        first = now;
                        return true;
                    });
         },
         [&] { return screen.Tap(L"9600"); }, [&] { return screen.WaitFor(L"19200"); }},
        // The drop list above is closed by choosing its value again, then the page changes.
        {"a page change",
         [&] {
             return screen.Tap(L"9600") && screen.WaitUntilGone(L"19200") &&
                    screen.TapControl(L"NextPage") && screen.WaitFor(L"All calls:") &&
                    pageTitled([&](const std::wstring& now) {
                        divert = now;
                        return now != first;
                    });
         },
         [&] { return screen.TapControl(L"NextPage"); },
         [&] {
             return pageTitled([&](const std::wstring& now) {
                 afterDivert = now;
                 return now != divert;
             });
         }},
        // The arrow tapped twice while the program waits for the phone: the second tap is
        // taken right after the first has turned the page, and turns it again.
        {"a page change while busy",
         [&] {
             return screen.TapControl(L"PreviousPage") && screen.WaitFor(L"All calls:") && busy() &&
                    screen.TapControl(L"NextPage");
         },
         [&] { return screen.TapControl(L"NextPage"); },
         [&] {
             return pageTitled(
                 [&](const std::wstring& now) { return now != divert && now != afterDivert; });
         }},
        {"a dialog closing",
         [&] {
             return idle() && screen.TapControl(L"PreviousPage") &&
                    screen.TapControl(L"PreviousPage") && screen.WaitFor(L"All calls:") &&
                    screen.Tap(L"Cancel") && screen.WaitUntilGone(L"All calls:");
         },
         [&] { return screen.Tap(L"Menu"); }, [&] { return screen.WaitFor(L"Options..."); }},
        {"a dialog closing while busy",
         [&] {
             return screen.Tap(L"Options...") && screen.WaitFor(L"Initial baud rate:") &&
                    screen.TapControl(L"NextPage") && screen.WaitFor(L"All calls:") && busy() &&
                    screen.Tap(L"Cancel") && screen.WaitUntilGone(L"All calls:");
         },
         [&] { return screen.Tap(L"Menu"); }, [&] { return screen.WaitFor(L"Options..."); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.after);
        ASSERT_TRUE(each.change()) << screen.Describe();
        ASSERT_TRUE(each.tap()) << screen.Describe();
        EXPECT_TRUE(each.reached()) << screen.Describe();
    }
}

} // namespace

// The address book as a user meets it: opened from the menu, a contact chosen by pen and called
// with the talk button; its service menu (a second tap on its tool-bar button) turns the letter
// tabs and the search bar on and starts the SIM manager.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Journey.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressBookJourney, AContactChosenByPenIsCalledWithTheTalkButton) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(screen.Tap(L"Menu"));
    ASSERT_TRUE(screen.Tap(L"Address Book"));
    ASSERT_TRUE(screen.Tap(L"Berg, Anna")) << screen.Describe();
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Berg, Anna", L"+46 70 100 00 01"}))
        << screen.Describe();

    screen.Key(VK_TTALK);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATD+46701000001;"));
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Berg, Anna", L"Calling..."}))
        << screen.Describe();
    suite.Sim().Ctl("answer");
    // The strip's own line: the monitor's strip shows "Connected: 00:00:00" all along.
    EXPECT_TRUE(testkit::StripShows(screen, L"Connected")) << screen.Describe();

    screen.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(testkit::StripShows(screen, L"Connected", false)) << screen.Describe();
}

using journeys::TapToolButton;
using journeys::View;

// Starts the suite and shows the address book's contacts, the data monitor's strip hidden from
// the letter tabs and the search bar at the view's top.
bool OpenAddressBook(testkit::Suite& suite) {
    auto& screen = suite.Screen();
    return suite.Start() && screen.WaitFor(L"Ready") && suite.HideMonitorStrip() &&
           TapToolButton(screen, View::AddressBook) && screen.WaitFor(L"Berg, Anna");
}

TEST(AddressBookJourney, TheServiceMenuSwitchesBetweenTheLetterTabsAndTheSearchBar) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"fgh")) << screen.Describe();

    ASSERT_TRUE(TapToolButton(screen, View::AddressBook));
    ASSERT_TRUE(screen.Tap(L"Search")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"fgh")) << screen.Describe();

    ASSERT_TRUE(TapToolButton(screen, View::AddressBook));
    ASSERT_TRUE(screen.Tap(L"Letter tabs")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"fgh")) << screen.Describe();
}

TEST(AddressBookJourney, TheSimManagerStartsFromTheAddressBooksMenu) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();

    ASSERT_TRUE(TapToolButton(screen, View::AddressBook));
    ASSERT_TRUE(screen.Tap(L"Cardvale")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("cardvale")) << suite.Failure();
    // Its own window, in front, showing the handheld's contacts beside the SIM's.
    ASSERT_TRUE(screen.WaitFor(L"Sim: 0/100")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Berg, Anna")) << screen.Describe();

    // Closed by the user again, the address book is still there.
    ASSERT_TRUE(screen.Tap(L"File"));
    ASSERT_TRUE(screen.Tap(L"Exit")) << screen.Describe();
    // Whether the program ended is its own socket's to say, not the screen's.
    auto& manager = suite.Program("cardvale");
    EXPECT_TRUE(journeys::PollUntil([&] { return !manager.Answers(); }));
    ASSERT_TRUE(screen.WaitUntilGone(L"Sim: 0/100")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Berg, Anna")) << screen.Describe();
}

// The text drawn right of a label on the same line (empty when there is none).
std::wstring TextRightOf(testkit::ProgramScreen& screen, const std::wstring& label) {
    const auto at = screen.Find(label);
    if (!at)
        return L"";
    for (const auto& run : screen.Texts())
        if (run.box.left >= at->right && run.box.top < at->bottom && run.box.bottom > at->top)
            return run.text;
    return L"";
}

// How many runs show exactly `text` above the phone strip.
int Count(testkit::ProgramScreen& screen, const std::wstring& text) {
    const auto strip = testkit::PhoneStripArea(screen);
    int count = 0;
    for (const auto& run : screen.Texts())
        count += run.text == text && strip && run.box.bottom <= strip->top ? 1 : 0;
    return count;
}

// A missed call from a contact, added to the contacts from the call log: the form shows her
// last and first name as the contact has them, and the address book then lists the new
// contact under the same name, not with the parts swapped.
TEST(AddressBookJourney, ACallerAddedFromTheCallLogKeepsHerNameTheRightWayRound) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The folder selector and the form's name lie below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(journeys::MissedCall(suite, "+46701000001")) << screen.Describe(); // Anna Berg

    ASSERT_TRUE(journeys::OpenBoxFolder(screen, L"Missed Calls")) << screen.Describe();
    // The row names her in quotes (the strip below shows her name bare).
    ASSERT_TRUE(screen.TapAndHold(L"\"Berg, Anna\"")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Add to Contacts...")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Name:")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"+46701000001")) << screen.Describe();
    // The name's parts, in the form's name popup (the button at the name field's right end).
    ASSERT_TRUE(screen.TapControl(L"NameParts")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"Last:")) << screen.Describe();
    // The edits draw their texts a moment after the labels.
    EXPECT_TRUE(screen.WaitUntil([&] { return TextRightOf(screen, L"First:") == L"Anna"; }))
        << screen.Describe();
    EXPECT_TRUE(screen.WaitUntil([&] { return TextRightOf(screen, L"Last:") == L"Berg"; }))
        << screen.Describe();

    ASSERT_TRUE(screen.Tap(L"ok"));
    ASSERT_TRUE(screen.WaitFor(L"Save Contact?")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Yes"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Save Contact?")) << screen.Describe();

    // Listed twice now, under her name both times.
    ASSERT_TRUE(TapToolButton(screen, View::AddressBook));
    ASSERT_TRUE(screen.WaitUntil([&] { return Count(screen, L"Berg, Anna") == 2; }))
        << screen.Describe();
    EXPECT_FALSE(screen.Find(L"Anna, Berg")) << screen.Describe();
}

// Without the pen: the action button held opens the shown view's menu, the direction pad walks
// it and the action button chooses.
TEST(AddressBookJourney, TheActionButtonHeldOpensTheMenuAndTheDirectionPadChoosesFromIt) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"fgh")) << screen.Describe();

    ASSERT_TRUE(screen.KeyDown(VK_RETURN));
    ASSERT_TRUE(screen.WaitFor(L"Letter tabs")) << screen.Describe();
    ASSERT_TRUE(screen.KeyUp(VK_RETURN));
    // "Search" is the last entry: up from none reaches it.
    ASSERT_TRUE(screen.Key(VK_UP));
    ASSERT_TRUE(screen.Key(VK_RETURN));
    ASSERT_TRUE(screen.WaitUntilGone(L"fgh")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"Letter tabs")) << screen.Describe();
}

// The press of the action button that chooses in its menu belongs to the menu: its release
// opens nothing in the list behind it (the selected contact's number box did open).
TEST(AddressBookJourney, TheActionButtonThatChoosesInTheMenuOpensNothingBehindIt) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.Tap(L"Berg, Anna")) << screen.Describe();
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Berg, Anna", L"+46 70 100 00 01"}))
        << screen.Describe();

    ASSERT_TRUE(screen.KeyDown(VK_RETURN));
    ASSERT_TRUE(screen.WaitFor(L"Letter tabs")) << screen.Describe();
    ASSERT_TRUE(screen.KeyUp(VK_RETURN));
    ASSERT_TRUE(screen.Key(VK_UP));
    // As a user presses it: down, the menu closes, then up.
    ASSERT_TRUE(screen.KeyDown(VK_RETURN));
    ASSERT_TRUE(screen.WaitUntilGone(L"Letter tabs")) << screen.Describe();
    ASSERT_TRUE(screen.KeyUp(VK_RETURN));
    ASSERT_TRUE(screen.WaitUntilGone(L"fgh")) << screen.Describe();
    // Escape reaches the list once the release is handled: nothing opened meanwhile.
    ASSERT_TRUE(screen.Key(VK_ESCAPE));
    EXPECT_FALSE(screen.Find(L" tel")) << screen.Describe();
    EXPECT_TRUE(screen.Find(L"Berg, Anna")) << screen.Describe();
}

// The direction pad in the contacts: down selects a contact (the phone strip shows it), the
// action button opens her numbers, and the pad picks another of them.
TEST(AddressBookJourney, TheDirectionPadPicksAContactsSecondNumberFromItsNumberBox) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Screen().Describe();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.Tap(L"Berg, Anna"));
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Berg, Anna", L"+46 70 100 00 01"}))
        << screen.Describe();

    // Johan Dahl has a work and a home number; the list shows the work one.
    ASSERT_TRUE(screen.Key(VK_DOWN));
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Dahl, Johan", L"08-100 00 03"}))
        << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_RETURN));
    ASSERT_TRUE(screen.WaitFor(L"Home tel")) << screen.Describe();
    // The box opens with no entry marked: down marks the work number, down again the home one.
    ASSERT_TRUE(screen.Key(VK_DOWN));
    ASSERT_TRUE(screen.Key(VK_DOWN));
    ASSERT_TRUE(screen.Key(VK_RETURN));
    EXPECT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Dahl, Johan", L"08-100 00 02"}))
        << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Home tel")) << "the number box closed";
}

} // namespace

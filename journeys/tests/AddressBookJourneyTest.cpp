// The address book as a user meets it: opened from the menu, a contact chosen by pen and called
// with the talk button; its service menu (a second tap on its tool-bar button) turns the letter
// tabs and the search bar on and starts the SIM manager.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressBookJourney, AContactChosenByPenIsCalledWithTheTalkButton) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(L"Menu"));
    ASSERT_TRUE(phone.Tap(L"Address Book"));
    ASSERT_TRUE(phone.Tap(L"Berg, Anna")) << phone.Describe();
    ASSERT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Berg, Anna", L"+46 70 100 00 01"}))
        << phone.Describe();

    phone.Key(VK_TTALK);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATD+46701000001;"));
    ASSERT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Berg, Anna", L"Calling..."}))
        << phone.Describe();
    suite.Sim().Ctl("answer");
    EXPECT_TRUE(phone.WaitFor(L"Connected")) << phone.Describe();

    phone.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(phone.WaitUntilGone(L"Connected")) << phone.Describe();
}

using journeys::TapToolButton;
using journeys::View;

// Starts the suite and shows the address book's contacts.
bool OpenAddressBook(testkit::Suite& suite) {
    auto& phone = suite.Phone();
    return suite.Start() && phone.WaitFor(L"Ready") && TapToolButton(phone, View::AddressBook) &&
           phone.WaitFor(L"Berg, Anna");
}

TEST(AddressBookJourney, TheServiceMenuSwitchesBetweenTheLetterTabsAndTheSearchBar) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"fgh")) << phone.Describe();

    ASSERT_TRUE(TapToolButton(phone, View::AddressBook));
    ASSERT_TRUE(phone.Tap(L"Search")) << phone.Describe();
    ASSERT_TRUE(phone.WaitUntilGone(L"fgh")) << phone.Describe();

    ASSERT_TRUE(TapToolButton(phone, View::AddressBook));
    ASSERT_TRUE(phone.Tap(L"Letter tabs")) << phone.Describe();
    EXPECT_TRUE(phone.WaitFor(L"fgh")) << phone.Describe();
}

TEST(AddressBookJourney, TheSimManagerStartsFromTheAddressBooksMenu) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();

    ASSERT_TRUE(TapToolButton(phone, View::AddressBook));
    ASSERT_TRUE(phone.Tap(L"Cardvale")) << phone.Describe();
    ASSERT_TRUE(suite.WaitForProgram("cardvale")) << suite.Failure();
    auto& manager = suite.Program("cardvale");
    // Its own window, showing the handheld's contacts beside the SIM's.
    ASSERT_TRUE(manager.WaitFor(L"Sim: 0/100")) << manager.Describe();
    EXPECT_TRUE(manager.WaitFor(L"Berg, Anna")) << manager.Describe();

    // Closed by the user again, the address book is still there.
    ASSERT_TRUE(manager.Tap(L"File"));
    ASSERT_TRUE(manager.Tap(L"Exit")) << manager.Describe();
    EXPECT_TRUE(journeys::PollUntil([&] { return !manager.Answers(); })) << manager.Describe();
    EXPECT_TRUE(phone.WaitFor(L"Berg, Anna")) << phone.Describe();
}

// The add-contact form: the button at the right end of its name field.
constexpr int kNamePopupButtonX = 222;

// The text drawn right of a label on the same line (empty when there is none).
std::wstring TextRightOf(testkit::ProgramScreen& phone, const std::wstring& label) {
    const auto at = phone.Find(label);
    if (!at)
        return L"";
    for (const auto& run : phone.Texts())
        if (run.box.left >= at->right && run.box.top < at->bottom && run.box.bottom > at->top)
            return run.text;
    return L"";
}

// How many runs show exactly `text` in the view above the phone strip.
int Count(testkit::ProgramScreen& phone, const std::wstring& text) {
    int count = 0;
    for (const auto& line : phone.TextsIn(RECT{0, 24, 240, testkit::kPhoneStrip.top}))
        count += line == text ? 1 : 0;
    return count;
}

// A missed call from a contact, added to the contacts from the call log: the form shows her
// last and first name as the contact has them, and the address book then lists the new
// contact under the same name, not with the parts swapped.
TEST(AddressBookJourney, ACallerAddedFromTheCallLogKeepsHerNameTheRightWayRound) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    ASSERT_TRUE(journeys::MissedCall(suite, "+46701000001")) << phone.Describe(); // Anna Berg

    ASSERT_TRUE(journeys::OpenBoxFolder(phone, L"Missed Calls")) << phone.Describe();
    // The row names her in quotes (the strip below shows her name bare).
    ASSERT_TRUE(phone.TapAndHold(L"\"Berg, Anna\"")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Add to Contacts...")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"Name:")) << phone.Describe();
    EXPECT_TRUE(phone.WaitFor(L"+46701000001")) << phone.Describe();
    // The name's parts, in the form's name popup (the button at the name field's right end).
    const RECT name = *phone.Find(L"Name:");
    ASSERT_TRUE(phone.Tap(kNamePopupButtonX, (name.top + name.bottom) / 2));
    ASSERT_TRUE(phone.WaitFor(L"Last:")) << phone.Describe();
    // The edits draw their texts a moment after the labels.
    EXPECT_TRUE(journeys::PollUntil([&] { return TextRightOf(phone, L"First:") == L"Anna"; }))
        << phone.Describe();
    EXPECT_TRUE(journeys::PollUntil([&] { return TextRightOf(phone, L"Last:") == L"Berg"; }))
        << phone.Describe();

    ASSERT_TRUE(phone.Tap(L"ok"));
    ASSERT_TRUE(phone.WaitFor(L"Save Contact?")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Yes"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Save Contact?")) << phone.Describe();

    // Listed twice now, under her name both times.
    ASSERT_TRUE(TapToolButton(phone, View::AddressBook));
    ASSERT_TRUE(journeys::PollUntil([&] { return Count(phone, L"Berg, Anna") == 2; }))
        << phone.Describe();
    EXPECT_FALSE(phone.Find(L"Anna, Berg")) << phone.Describe();
}

// Without the pen: the action button held opens the shown view's menu, the direction pad walks
// it and the action button chooses.
TEST(AddressBookJourney, TheActionButtonHeldOpensTheMenuAndTheDirectionPadChoosesFromIt) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"fgh")) << phone.Describe();

    ASSERT_TRUE(phone.KeyDown(VK_RETURN));
    ASSERT_TRUE(phone.WaitFor(L"Letter tabs")) << phone.Describe();
    ASSERT_TRUE(phone.KeyUp(VK_RETURN));
    // "Search" is the last entry: up from none reaches it.
    ASSERT_TRUE(phone.Key(VK_UP));
    ASSERT_TRUE(phone.Key(VK_RETURN));
    ASSERT_TRUE(phone.WaitUntilGone(L"fgh")) << phone.Describe();
    EXPECT_FALSE(phone.Find(L"Letter tabs")) << phone.Describe();
}

// The press of the action button that chooses in its menu belongs to the menu: its release
// opens nothing in the list behind it (the selected contact's number box did open).
TEST(AddressBookJourney, TheActionButtonThatChoosesInTheMenuOpensNothingBehindIt) {
    testkit::Suite suite;
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.Tap(L"Berg, Anna")) << screen.Describe();
    ASSERT_TRUE(screen.WaitForTextsIn(testkit::kPhoneStrip, {L"Berg, Anna", L"+46 70 100 00 01"}))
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
    ASSERT_TRUE(OpenAddressBook(suite)) << suite.Failure() << suite.Phone().Describe();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.Tap(L"Berg, Anna"));
    ASSERT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Berg, Anna", L"+46 70 100 00 01"}))
        << phone.Describe();

    // Johan Dahl has a work and a home number; the list shows the work one.
    ASSERT_TRUE(phone.Key(VK_DOWN));
    ASSERT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Dahl, Johan", L"08-100 00 03"}))
        << phone.Describe();
    ASSERT_TRUE(phone.Key(VK_RETURN));
    ASSERT_TRUE(phone.WaitFor(L"Home tel")) << phone.Describe();
    // The box opens with no entry marked: down marks the work number, down again the home one.
    ASSERT_TRUE(phone.Key(VK_DOWN));
    ASSERT_TRUE(phone.Key(VK_DOWN));
    ASSERT_TRUE(phone.Key(VK_RETURN));
    EXPECT_TRUE(phone.WaitForTextsIn(testkit::kPhoneStrip, {L"Dahl, Johan", L"08-100 00 02"}))
        << phone.Describe();
    EXPECT_TRUE(phone.WaitUntilGone(L"Home tel")) << "the number box closed";
}

} // namespace

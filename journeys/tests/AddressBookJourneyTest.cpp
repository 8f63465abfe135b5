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

} // namespace

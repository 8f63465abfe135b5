// The SIM manager's entries as a user keeps them: started from the Start menu beside the phone
// program, an entry is made on the SIM, its number changed, moved to the phone and deleted, each
// step landing in the phone's own phone books.

#include "simmanager/SimResources.h"
#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The phone book `memory` ("SM", "ME") as the phone holds it.
std::string Book(testkit::Suite& suite, const std::string& memory) {
    return suite.Sim().Ctl("get book " + memory);
}

// Waits until the phone book `memory` holds (or, with `held` false, no longer holds) `text`.
bool BookHolds(testkit::Suite& suite, const std::string& memory, const std::string& text,
               bool held = true) {
    return testkit::PollUntil(
        [&] { return (Book(suite, memory).find(text) != std::string::npos) == held; });
}

TEST(SimManagerEntriesJourney, AnEntryIsAddedChangedMovedToThePhoneAndDeleted) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(testkit::StartFromStartMenu(screen, L"Programs", L"Cardvale")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("cardvale")) << suite.Failure();
    ASSERT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();

    // Edit > New...: a SIM entry, as the dialog offers first.
    // Its menu bar lies below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"Edit")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"New...")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(cardvale::IDC_NAME)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Type(L"Ada Lind"));
    ASSERT_TRUE(screen.TapControl(cardvale::IDC_NUMBER)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Type(L"+46705550101"));
    ASSERT_TRUE(screen.Tap(L"OK")) << screen.Describe();
    EXPECT_TRUE(BookHolds(suite, "SM", "+46705550101")) << Book(suite, "SM");
    EXPECT_TRUE(BookHolds(suite, "SM", "Ada Lind")) << Book(suite, "SM");
    ASSERT_TRUE(screen.WaitFor(L"Ada Lind")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Sim: 1/")) << screen.Describe();

    // Modify...: one more digit on the number.
    ASSERT_TRUE(screen.Tap(L"Ada Lind")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Edit")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Modify...")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(cardvale::IDC_NUMBER)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Key(VK_END));
    ASSERT_TRUE(screen.Type(L"9"));
    ASSERT_TRUE(screen.Tap(L"OK")) << screen.Describe();
    EXPECT_TRUE(BookHolds(suite, "SM", "+467055501019")) << Book(suite, "SM");
    EXPECT_TRUE(screen.WaitFor(L"+467055501019")) << screen.Describe();

    // Move to Phone: off the SIM, into the phone's own book.
    ASSERT_TRUE(screen.Tap(L"Ada Lind")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Edit")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Move to Phone")) << screen.Describe();
    EXPECT_TRUE(BookHolds(suite, "ME", "+467055501019")) << Book(suite, "ME");
    EXPECT_TRUE(BookHolds(suite, "SM", "Ada Lind", false)) << Book(suite, "SM");
    EXPECT_TRUE(screen.WaitFor(L"Phone: 1/200")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Sim: 0/")) << screen.Describe();

    // Delete, confirmed: gone from the phone and from the list.
    ASSERT_TRUE(screen.Tap(L"Ada Lind")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Edit")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Delete")) << screen.Describe();
    // The question names the entry (wrapped over two lines).
    ASSERT_TRUE(screen.WaitFor(L"Are you sure you want to delete Ada")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Yes")) << screen.Describe();
    EXPECT_TRUE(BookHolds(suite, "ME", "Ada Lind", false)) << Book(suite, "ME");
    EXPECT_TRUE(screen.WaitFor(L"Phone: 0/200")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntilGone(L"Ada Lind")) << screen.Describe();
}

} // namespace

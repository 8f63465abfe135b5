// The call log's rows as a user meets them: a missed call in "Missed Calls", its row's icon, and
// the row menu's "Export" on a freshly installed handheld, through the screen only.

#include "journeys/tests/RowIcon.h"
#include "journeys/tests/ToolBar.h"

#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class CallLogRowJourney : public testkit::ScreenJourney {
protected:
    // A missed call from `number`, then its folder.
    void MissCallAndOpenItsFolder(const std::string& number) {
        ASSERT_TRUE(journeys::MissedCall(suite, number)) << Screen().Describe();
        ASSERT_TRUE(journeys::OpenBoxFolder(Screen(), L"Missed Calls"))
            << Screen().Describe() << Screen().DescribeControls();
        ASSERT_TRUE(Screen().WaitUntilGone(L"Calls w. note")) << Screen().Describe();
    }
};

// The row of a missed call shows its icon (missed and incoming), not an empty strip.
TEST_F(CallLogRowJourney, AMissedCallsRowShowsItsIcon) {
    MissCallAndOpenItsFolder("+46709876543");
    ASSERT_TRUE(Screen().WaitFor(L"+46709876543")) << Screen().Describe();
    const std::string shot = suite.Root().string() + "/missed.png";
    EXPECT_TRUE(journeys::RowShowsIcon(Screen(), L"+46709876543", shot)) << shot;
}

// "Export all items to text file" from a row's menu, on a handheld just installed: the
// file lands in "\My Documents" and holds the call.
TEST_F(CallLogRowJourney, ExportOnAFreshHandheldWritesMyDocuments) {
    MissCallAndOpenItsFolder("+46709876543");
    ASSERT_TRUE(Screen().TapAndHold(L"+46709876543")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Export all items to text file")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"Missed calls are saved to:")) << Screen().Describe();
    EXPECT_FALSE(Screen().Find(L"Failed to save")) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"OK")) << Screen().Describe();

    const std::filesystem::path file = suite.Root() / "My Documents" / "Missed Calls.txt";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(content.find("+46709876543"), std::string::npos) << content;
}

} // namespace

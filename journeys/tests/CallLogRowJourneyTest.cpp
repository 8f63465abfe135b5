// The call log's rows as a user meets them: a missed call in "Missed Calls", its row's icon, and
// the row menu's "Export" on a freshly installed handheld, through the screen only.

#include "journeys/tests/RowIcon.h"
#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using journeys::TapToolButton;
using journeys::View;

constexpr POINT kFolderHeader{100, 36};

class CallLogRowJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Phone().WaitFor(L"Ready")) << Phone().Describe();
    }
    testkit::ProgramScreen& Phone() { return suite.Phone(); }

    // A call from `number` that rings and ends unanswered.
    void MissCall(const std::string& number) {
        ASSERT_EQ(suite.Sim().Ctl("call " + number), "");
        ASSERT_TRUE(Phone().WaitFor(L"Incoming Call")) << Phone().Describe();
        ASSERT_EQ(suite.Sim().Ctl("hangup"), "");
        ASSERT_TRUE(Phone().WaitUntilGone(L"Incoming Call")) << Phone().Describe();
    }
    void OpenFolder(const std::wstring& folder) {
        ASSERT_TRUE(TapToolButton(Phone(), View::Boxes));
        ASSERT_TRUE(Phone().Tap(kFolderHeader.x, kFolderHeader.y));
        ASSERT_TRUE(Phone().Tap(folder)) << Phone().Describe();
        ASSERT_TRUE(Phone().WaitUntilGone(L"Calls w. note")) << Phone().Describe();
    }

    testkit::Suite suite;
};

// The row of a missed call shows its icon (missed and incoming), not an empty strip.
TEST_F(CallLogRowJourney, AMissedCallsRowShowsItsIcon) {
    MissCall("+46709876543");
    OpenFolder(L"Missed Calls");
    ASSERT_TRUE(Phone().WaitFor(L"+46709876543")) << Phone().Describe();
    const std::string shot = suite.Root().string() + "/missed.png";
    EXPECT_TRUE(journeys::RowShowsIcon(Phone(), L"+46709876543", shot)) << shot;
}

// "Export all items to text file" from a row's menu, on a handheld just installed: the
// file lands in "\My Documents" and holds the call.
TEST_F(CallLogRowJourney, ExportOnAFreshHandheldWritesMyDocuments) {
    MissCall("+46709876543");
    OpenFolder(L"Missed Calls");
    ASSERT_TRUE(Phone().TapAndHold(L"+46709876543")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"Export all items to text file")) << Phone().Describe();
    ASSERT_TRUE(Phone().WaitFor(L"Missed calls are saved to:")) << Phone().Describe();
    EXPECT_FALSE(Phone().Find(L"Failed to save")) << Phone().Describe();
    ASSERT_TRUE(Phone().Tap(L"OK")) << Phone().Describe();

    const std::filesystem::path file = suite.Root() / "My Documents" / "Missed Calls.txt";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(content.find("+46709876543"), std::string::npos) << content;
}

} // namespace

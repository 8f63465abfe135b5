// The handheld's look as a user meets it on the composed screen: each kind of call drawn with
// its own picture, and the title bar keeping the program's title while a box with a blank
// caption is up.

#include "journeys/tests/RowIcon.h"
#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The title bar along the top of the screen.
constexpr RECT kTitleBar{0, 0, 240, 26};

class HandheldLookJourney : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(suite.Start()) << suite.Failure();
        ASSERT_TRUE(Screen().WaitFor(L"Ready")) << Screen().Describe();
        // The lists' top rows lie under the monitor's strip.
        ASSERT_TRUE(suite.HideMonitorStrip()) << Screen().DescribeControls();
    }
    testkit::ProgramScreen& Screen() { return suite.Screen(); }
    // Whether the phone strip shows `text` as one of its lines, once it does or not at all.
    bool StripShows(const std::wstring& text, bool shown) {
        return journeys::PollUntil([&] {
            const auto lines = Screen().TextsIn(testkit::kPhoneStrip);
            return (std::find(lines.begin(), lines.end(), text) != lines.end()) == shown;
        });
    }

    testkit::Suite suite;
};

// A missed call, an answered one and one the user made: the call log's rows show three
// different pictures. A box asking about all of them keeps the program's title in the bar.
TEST_F(HandheldLookJourney, EachKindOfCallHasItsOwnPictureAndABoxKeepsTheTitle) {
    const std::wstring missed = L"+46709876541";
    const std::wstring answered = L"+46709876542";
    const std::wstring made = L"46709876543";
    ASSERT_TRUE(journeys::MissedCall(suite, "+46709876541")) << Screen().Describe();

    ASSERT_EQ(suite.Sim().Ctl("call +46709876542"), "");
    ASSERT_TRUE(Screen().WaitFor(L"Incoming Call")) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TTALK));
    ASSERT_TRUE(StripShows(L"Connected", true)) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TEND));
    ASSERT_TRUE(StripShows(L"Connected", false)) << Screen().Describe();

    ASSERT_TRUE(Screen().Tap(L"Menu") && Screen().Tap(L"Dialpad")) << Screen().Describe();
    for (wchar_t digit : made)
        ASSERT_TRUE(Screen().Key(static_cast<UINT>(digit)));
    ASSERT_TRUE(Screen().WaitFor(made)) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TTALK));
    ASSERT_TRUE(suite.Sim().WaitForLog("ATD" + std::string(made.begin(), made.end())));
    ASSERT_TRUE(Screen().Key(VK_TEND));
    ASSERT_TRUE(suite.Sim().WaitForLog("ATH"));

    ASSERT_TRUE(Screen().Tap(L"Menu") && Screen().Tap(L"Box Manager")) << Screen().Describe();
    std::vector<QImage> pictures;
    for (const std::wstring& number : {missed, answered, made}) {
        ASSERT_TRUE(journeys::WaitForExactly(Screen(), number)) << Screen().Describe();
        const std::string shot = (suite.Root() / "calls.png").string();
        ASSERT_TRUE(journeys::RowShowsIcon(Screen(), number, shot)) << shot;
        pictures.push_back(journeys::StripLeftOf(Screen(), number, shot));
        ASSERT_FALSE(pictures.back().isNull());
    }
    EXPECT_NE(pictures[0], pictures[1]) << "a missed call looks like an answered one";
    EXPECT_NE(pictures[0], pictures[2]) << "a missed call looks like one the user made";
    EXPECT_NE(pictures[1], pictures[2]) << "an answered call looks like one the user made";

    // "Delete all" asks under a blank caption: the bar keeps the program's title.
    ASSERT_TRUE(Screen().WaitForTextsIn(kTitleBar, {L"Start", L"Kestrune GSM"}))
        << Screen().Describe();
    ASSERT_TRUE(Screen().TapAndHold(made)) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Delete all")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"This will delete all items. Continue?")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitForTextsIn(kTitleBar, {L"Start", L"Kestrune GSM"}))
        << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"No")) << Screen().Describe();
}

} // namespace

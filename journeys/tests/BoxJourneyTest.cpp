// The message boxes as a user meets them: the box view's service menu (a second tap on its
// tool-bar button) starts a manual SMS synchronisation in the Passive profile.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

using journeys::TapToolButton;
using journeys::View;

// The box view's folder selector lies below the data monitor's strip, which the shared start
// closes.
class BoxJourney : public testkit::ScreenJourney {};

TEST_F(BoxJourney, SyncSmsFromTheBoxMenuReadsThePhonesMessagesInThePassiveProfile) {
    auto& screen = Screen();

    // On line, the entry is there but greyed.
    ASSERT_TRUE(TapToolButton(screen, View::Boxes));
    ASSERT_TRUE(TapToolButton(screen, View::Boxes));
    ASSERT_TRUE(screen.WaitFor(L"Sync SMS")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Voicebox")); // outside the menu: it closes
    ASSERT_TRUE(screen.WaitUntilGone(L"Sync SMS")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Normal")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Passive")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Passive Profile")) << screen.Describe();

    // Off line, the same entry reads the phone's messages.
    const auto smsReads = [&] {
        const std::string log = suite.Sim().Log();
        int count = 0;
        for (auto at = log.find("<- AT+CMGL"); at != std::string::npos;
             at = log.find("<- AT+CMGL", at + 1))
            ++count;
        return count;
    };
    const int before = smsReads();
    ASSERT_TRUE(TapToolButton(screen, View::Boxes));
    ASSERT_TRUE(screen.Tap(L"Sync SMS")) << screen.Describe();
    EXPECT_TRUE(journeys::PollUntil([&] { return smsReads() > before; })) << suite.Sim().Log();
}

// Without the pen, in a folder's list: the action button held opens the box menu and its
// release does not open the row; pressed shortly, it opens the row as before.
TEST_F(BoxJourney, TheActionButtonHeldOpensTheBoxMenuAndPressedShortlyOpensTheRow) {
    auto& screen = Screen();
    ASSERT_TRUE(journeys::MissedCall(suite, "+46709990000")) << screen.Describe();
    ASSERT_TRUE(journeys::OpenBoxFolder(screen, L"Missed Calls"))
        << screen.Describe() << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"+46709990000")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_DOWN)); // the first row

    ASSERT_TRUE(screen.KeyDown(VK_RETURN));
    ASSERT_TRUE(screen.WaitFor(L"Sync SMS")) << screen.Describe();
    ASSERT_TRUE(screen.KeyUp(VK_RETURN));
    ASSERT_TRUE(screen.Key(VK_ESCAPE));
    ASSERT_TRUE(screen.WaitUntilGone(L"Sync SMS")) << screen.Describe();
    EXPECT_FALSE(screen.Find(L"From:")) << "the row stayed closed";

    ASSERT_TRUE(screen.Key(VK_RETURN));
    EXPECT_TRUE(screen.WaitFor(L"From:")) << screen.Describe();
}

} // namespace

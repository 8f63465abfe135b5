// The message boxes as a user meets them: the box view's service menu (a second tap on its
// tool-bar button) starts a manual SMS synchronisation in the Passive profile.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

namespace {

using journeys::TapToolButton;
using journeys::View;

TEST(BoxJourney, SyncSmsFromTheBoxMenuReadsThePhonesMessagesInThePassiveProfile) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    // On line, the entry is there but greyed.
    ASSERT_TRUE(TapToolButton(phone, View::Boxes));
    ASSERT_TRUE(TapToolButton(phone, View::Boxes));
    ASSERT_TRUE(phone.WaitFor(L"Sync SMS")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Voicebox")); // outside the menu: it closes
    ASSERT_TRUE(phone.WaitUntilGone(L"Sync SMS")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Normal")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Passive")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"Passive Profile")) << phone.Describe();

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
    ASSERT_TRUE(TapToolButton(phone, View::Boxes));
    ASSERT_TRUE(phone.Tap(L"Sync SMS")) << phone.Describe();
    EXPECT_TRUE(journeys::PollUntil([&] { return smsReads() > before; })) << suite.Sim().Log();
}

// Without the pen, in a folder's list: the action button held opens the box menu and its
// release does not open the row; pressed shortly, it opens the row as before.
TEST(BoxJourney, TheActionButtonHeldOpensTheBoxMenuAndPressedShortlyOpensTheRow) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    ASSERT_TRUE(journeys::MissedCall(suite, "+46709990000")) << phone.Describe();
    ASSERT_TRUE(journeys::OpenBoxFolder(phone, L"Missed Calls")) << phone.Describe();
    ASSERT_TRUE(phone.WaitFor(L"+46709990000")) << phone.Describe();
    ASSERT_TRUE(phone.Key(VK_DOWN)); // the first row

    ASSERT_TRUE(phone.KeyDown(VK_RETURN));
    ASSERT_TRUE(phone.WaitFor(L"Sync SMS")) << phone.Describe();
    ASSERT_TRUE(phone.KeyUp(VK_RETURN));
    ASSERT_TRUE(phone.Key(VK_ESCAPE));
    ASSERT_TRUE(phone.WaitUntilGone(L"Sync SMS")) << phone.Describe();
    EXPECT_FALSE(phone.Find(L"From:")) << "the row stayed closed";

    ASSERT_TRUE(phone.Key(VK_RETURN));
    EXPECT_TRUE(phone.WaitFor(L"From:")) << phone.Describe();
}

} // namespace

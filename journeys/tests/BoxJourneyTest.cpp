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

} // namespace

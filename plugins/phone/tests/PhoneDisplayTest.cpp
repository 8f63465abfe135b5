// The phone display's message queue, expiry and icon row, on a clock the test moves.

#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneService.h"

#include "framework/BaseService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The display under test with two hooks replaced. Now() returns a clock the test owns, so expiry
// never depends on real time, and UpdateDisplay() counts calls instead of painting.
class ClockedDisplay : public PhoneDisplay {
public:
    ClockedDisplay() : PhoneDisplay(nullptr, nullptr, nullptr, 6) {}
    // Public so that a test can also move time without a tick, as the re-arming test does.
    DWORD now = 100000;
    int repaints = 0;

    // Moves the clock and delivers the timer tick the window would.
    void Advance(DWORD ms) {
        // The clock moves first so the tick sees the new time. However large the step, there is
        // exactly one tick.
        now += ms;
        OnTimer();
    }
    std::wstring Line1() const {
        CString l1, l2;
        GetCurrentMessage(l1, l2);
        return l1.GetString();
    }

protected:
    DWORD Now() const override { return now; }
    void UpdateDisplay() override { ++repaints; }
};

// An icon owner that keeps the resource id of each click it receives, in order, so a test can tell
// both which service was reached and for which icon.
class ClickRecorder : public CBaseService {
public:
    std::vector<UINT> clicks;
    void OnUiIconClick(COnUiIconClick& event) override { clicks.push_back(event.GetResourceID()); }
};

TEST(PhoneDisplayTest, QueueShowsNewestRemainingThenBase) {
    ClockedDisplay display;
    display.SetBaseMessage(L"Operator", L"Ready");
    EXPECT_EQ(display.Line1(), L"Operator");

    const int first = display.AddMessage(L"First", L"", 0);
    const int second = display.AddMessage(L"Second", L"", 0);
    const int third = display.AddMessage(L"Third", L"", 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);
    EXPECT_EQ(display.GetCurrentMessageId(), third);

    // A base change behind a message shows only once the queue empties.
    display.SetBaseMessage(L"Other net", L"Ready");
    EXPECT_EQ(display.Line1(), L"Third");

    // Fronting the first makes it the newest: removing the shown one goes back to it.
    ASSERT_TRUE(display.UpdateMessage(first, L"First again", L"", 0, true));
    EXPECT_EQ(display.Line1(), L"First again");
    ASSERT_TRUE(display.RemoveMessage(first));
    EXPECT_EQ(display.Line1(), L"Third");
    // Removal without an id takes the message on show, here Third, which leaves Second.
    EXPECT_TRUE(display.RemoveCurrentMessage());
    EXPECT_EQ(display.Line1(), L"Second");
    display.RemoveAllMessages();
    EXPECT_EQ(display.Line1(), L"Other net");
    // 0 stands for "no message": ids start at 1, and the base text does not count as a message.
    EXPECT_EQ(display.GetCurrentMessageId(), 0);
    EXPECT_FALSE(display.RemoveCurrentMessage());

    // Ids are never reused.
    EXPECT_EQ(display.AddMessage(L"Fourth", L"", 0), 4);
    // The first message was removed above, so its id stays dead: even an update that asks for
    // fronting does not bring it back.
    EXPECT_FALSE(display.UpdateMessage(first, L"gone", L"", 0, true));
    EXPECT_FALSE(display.RemoveMessage(first));
}

// Both messages would fall due at 101000. The second is moved one millisecond on, to 101001, so
// neither replaces the other. The tick at 101000 removes A, which shows that a message goes at its
// exact due time, and the tick at 101001 removes B.
TEST(PhoneDisplayTest, EqualExpiriesTakeNeighbouringKeysAndExpireInTurn) {
    ClockedDisplay display;
    const int a = display.AddMessage(L"A", L"", 1000);
    const int b = display.AddMessage(L"B", L"", 1000);
    display.Advance(1000);
    EXPECT_FALSE(display.MessageExists(a));
    EXPECT_TRUE(display.MessageExists(b));
    display.Advance(1);
    EXPECT_FALSE(display.MessageExists(b));
}

TEST(PhoneDisplayTest, SeveralMessagesExpireOnOneTick) {
    ClockedDisplay display;
    display.SetBaseMessage(L"Base", L"");
    const int kept = display.AddMessage(L"Kept", L"", 0);
    // These fall due at 100300, 100400 and 100500, but the only tick comes at 100600, so that one
    // tick has to clear all three.
    for (int ms : {300, 400, 500})
        display.AddMessage(L"Short", L"", ms);
    display.Advance(600);
    EXPECT_EQ(display.GetMessageCount(), 1);
    EXPECT_EQ(display.GetCurrentMessageId(), kept);
    EXPECT_EQ(display.Line1(), L"Kept");
}

TEST(PhoneDisplayTest, TimedMessageExpiresWhileAnotherIsReArmedEveryHalfSecond) {
    ClockedDisplay display;
    const int timed = display.AddMessage(L"Timed", L"", 2000);
    const int busy = display.AddMessage(L"Busy", L"", 3000);
    for (int step = 0; step < 3; ++step) {
        // Moves the clock without a tick, so the three re-arms happen at 100500, 101000 and 101500
        // with no expiry check between them.
        display.now += 500;
        ASSERT_TRUE(display.UpdateMessage(busy, L"Busy", L"", 3000, false));
    }
    // The first tick, at 102000, is exactly when Timed falls due. Busy was last re-armed at 101500
    // and now runs to 104500.
    display.Advance(500);
    EXPECT_FALSE(display.MessageExists(timed)) << "re-arming the other message held it";
    EXPECT_TRUE(display.MessageExists(busy));
    // The re-armed one still runs its full time from its last re-arm.
    display.Advance(2499);
    // The clock stands at 104499, one millisecond short of the end.
    EXPECT_TRUE(display.MessageExists(busy));
    display.Advance(1);
    EXPECT_FALSE(display.MessageExists(busy));
}

TEST(PhoneDisplayTest, UpdateWithoutTimeStopsExpiry) {
    ClockedDisplay display;
    const int id = display.AddMessage(L"Soon", L"", 500);
    // A time of 0 cancels the pending expiry at 100500 instead of leaving the old one in force.
    ASSERT_TRUE(display.UpdateMessage(id, L"Stays", L"", 0, false));
    display.Advance(5000);
    EXPECT_TRUE(display.MessageExists(id));
    EXPECT_EQ(display.Line1(), L"Stays");
}

TEST(PhoneDisplayTest, IconRowKeepsOwnersPositionsAndBlinkPhase) {
    ClockedDisplay display;
    ClickRecorder phone, sms;
    display.AddIcon(&phone, 157, L"Phone", -1, false);
    display.AddIcon(&phone, 164, L"Phone", -1, true);
    // Position 0 inserts at the front while -1 appends, so the row becomes 18028, 157, 164.
    display.AddIcon(&sms, 18028, L"SMS", 0, false);
    // The same owner and id again changes nothing, not even the flashing state.
    display.AddIcon(&phone, 164, L"Phone", 0, false);
    ASSERT_EQ(display.GetIconCount(), 3);
    EXPECT_EQ(display.GetID(0), 18028u);
    EXPECT_EQ(display.GetID(1), 157u);
    EXPECT_EQ(display.GetID(2), 164u);
    EXPECT_TRUE(display.IsFlashing(2));
    // A flashing icon starts in its visible phase.
    EXPECT_TRUE(display.IsVisible(2));

    // The same id under another owner is another icon.
    display.AddIcon(&sms, 157, L"SMS", -1, false);
    EXPECT_EQ(display.GetIconCount(), 4);
    // Removal matches owner and id together. It also puts the row back to three icons, with 164
    // still at index 2 for the checks below.
    display.RemoveIcon(&sms, 157);
    EXPECT_TRUE(display.HasIcon(&phone, 157));

    // Each call flips the phase of a flashing icon.
    display.UpdateIconRow();
    EXPECT_FALSE(display.IsVisible(2));
    display.UpdateIconRow();
    EXPECT_TRUE(display.IsVisible(2));
    display.FlashingIcon(&phone, 164, false);
    EXPECT_FALSE(display.IsFlashing(2));
    // Stopping the flashing clears the flag, although the icon was in its visible phase just
    // before.
    EXPECT_FALSE(display.IsVisible(2));

    // Indexes outside the row, negative ones included, give empty results: 0, an empty string,
    // null or false.
    EXPECT_EQ(display.GetID(9), 0u);
    EXPECT_EQ(display.GetSectionName(-1), CString());
    EXPECT_EQ(display.GetHBitmap(9), nullptr);
    EXPECT_FALSE(display.IsVisible(9));
}

TEST(PhoneDisplayTest, TapSkipsTheDeviceAndGprsIcons) {
    ClickRecorder phone, sms, calls;
    struct Case {
        const char* name;
        std::vector<std::pair<CBaseService*, UINT>> row; // all in "Phone" but the others' ids
        int tap;
        CBaseService* reached;
        UINT id;
    };
    // In the first case slot 1 holds 164, which is passed over for 18028 in slot 2. In the second,
    // slots 1 and 2 hold 158 and 160, so the tap lands on slot 3.
    const std::vector<Case> cases = {
        {"network then device: slot 1 goes past the device",
         {{&phone, 157}, {&phone, 164}, {&sms, 18028}},
         1,
         &sms,
         18028},
        {"device then GPRS both skipped",
         {{&phone, 157}, {&phone, 158}, {&phone, 160}, {&calls, 17129}},
         1,
         &calls,
         17129},
        {"a slot past the end falls back to slot 1",
         {{&phone, 157}, {&sms, 18028}},
         7,
         &sms,
         18028},
        {"a negative slot is slot 1", {{&phone, 157}, {&sms, 18028}}, -3, &sms, 18028},
    };
    for (const Case& c : cases) {
        ClockedDisplay display;
        for (auto [owner, id] : c.row)
            display.AddIcon(owner, id, owner == &phone ? L"Phone" : L"Other", -1, false);
        // The recorders outlive each case. Without this, the click sms got in the first case would
        // still be counted in the third.
        for (ClickRecorder* r : {&phone, &sms, &calls})
            r->clicks.clear();
        display.NotifyService(c.tap);
        auto* reached = static_cast<ClickRecorder*>(c.reached);
        // Stops the test here when nothing arrived, since the next line reads the first element.
        ASSERT_EQ(reached->clicks.size(), 1u) << c.name;
        EXPECT_EQ(reached->clicks[0], c.id) << c.name;
    }
    // A row of one icon has no slot 1: nobody hears the tap.
    ClockedDisplay lonely;
    phone.clicks.clear();
    lonely.AddIcon(&phone, 157, L"Phone", -1, false);
    lonely.NotifyService(5);
    EXPECT_TRUE(phone.clicks.empty());
}

} // namespace

namespace {

TEST(PhoneSignalTest, BarsAndNavigationBarBitmapsFollowTheTable) {
    struct Case {
        int quality;
        short bars;
        UINT plain;
        UINT gprs;
    };
    // The rows take both ends of each band: 1 to 6 gives 2 bars, 7 to 12 gives 3, and so on up to
    // 31 to 39 with 7. Below 0 and from 40 up there are 0 bars, which still have bitmaps of their
    // own, while 1 bar has none and yields 0.
    const Case cases[] = {
        {-1, 0, 224, 223}, {0, 1, 0, 0},      {1, 2, 211, 212},  {6, 2, 211, 212},
        {7, 3, 213, 214},  {12, 3, 213, 214}, {13, 4, 215, 216}, {18, 4, 215, 216},
        {19, 5, 217, 218}, {24, 5, 217, 218}, {25, 6, 219, 220}, {30, 6, 219, 220},
        {31, 7, 221, 222}, {39, 7, 221, 222}, {40, 0, 224, 223}, {99, 0, 224, 223},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPhoneService::SignalBars(c.quality), c.bars) << c.quality;
        // Fed with the table's bar count, not the result of SignalBars, so a mistake in one
        // mapping does not show up as a failure of the other.
        EXPECT_EQ(CPhoneService::NavbarBitmapId(c.bars, false), c.plain) << c.quality;
        EXPECT_EQ(CPhoneService::NavbarBitmapId(c.bars, true), c.gprs) << c.quality;
    }
    // Bar counts run from 0 to 7. One step outside on either side gives 0, the same answer as for
    // 1 bar.
    EXPECT_EQ(CPhoneService::NavbarBitmapId(8, false), 0u);
    EXPECT_EQ(CPhoneService::NavbarBitmapId(-1, true), 0u);
}

} // namespace

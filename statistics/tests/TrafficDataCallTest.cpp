// The statistics store on a real data call: the device manager, the port switch program and the
// phone simulator's data mode as processes, the store in this process registered on "MUX3:".
// The call's bytes reach the store's hourly records once: a suspension by a "MUX4:" holder and
// the give-back add nothing twice and keep the session's record, the hour turning mid-call puts
// the rest into a record of the new hour, and the end of the call closes that one.

#include "trafficmonitor/tests/DataCallFixture.h"

#include "statistics/TrafficData.h"
#include "statistics/ViewSupport.h"

#include "platform/ui/Screen.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

namespace {

// A view that keeps what the store tells it.
class RecordingView : public CWnd {
public:
    BOOL Create() {
        return CWnd::CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TRAFFIC_UPDATE) {
            const auto* update = reinterpret_cast<const TrafficUpdate*>(lParam);
            updates.push_back({wParam == 1, update->Record ? *update->Record : TrafficRecord{},
                               update->SessionStart.wYear != 0});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    struct Seen {
        bool created;
        TrafficRecord record;
        bool newSession;
    };
    std::vector<Seen> updates;
};

// The program's clock, set by the test: records are hourly, and the real clock may turn an hour
// anywhere in a call.
std::uint32_t g_now = 0;

class TrafficDataCallTest : public traffic::testing::DataCallFixture {
protected:
    void SetUp() override {
        DataCallFixture::SetUp();
        g_now = traffic::FromLocal(2025, 6, 1, 10, 59, 30);
        tallyroot::SetViewClock([] { return g_now; });
    }
    void TearDown() override {
        tallyroot::SetViewClock(nullptr);
        DataCallFixture::TearDown();
    }
};

} // namespace

TEST_F(TrafficDataCallTest, TheCallsBytesReachTheHoursRecordsOnceThroughSuspensions) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    // The store opens the statistics port once the device manager serves it.
    ASSERT_NO_FATAL_FAILURE(AwaitStatisticsPort());

    RecordingView view;
    ASSERT_TRUE(view.Create());
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr));
    CData data;
    data.AddView(view.m_hWnd);
    ASSERT_TRUE(data.Create(&parent));
    ASSERT_TRUE(data.IsPortOpen());

    HANDLE line = Dial();
    Echo(line, 1500, 'y');
    ASSERT_TRUE(PumpUntil([&] { return data.IsPolling(); }));
    // The first bytes come with the session's start; both ways, as the switch counts a write
    // only after it went out, and its echo may be read first.
    ASSERT_TRUE(PumpUntil([&] {
        return data.GetCurrent() && data.GetCurrent()->Received >= 1500 &&
               data.GetCurrent()->Sent >= 1500;
    }));
    const TrafficRecord* first = data.GetCurrent();

    // A suspension and the give-back: the same session goes on in the same record.
    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE);
    for (int round = 0; round < 50; ++round) {
        platform::ui::PumpMessages();
        Sleep(20);
    }
    CloseHandle(extra);
    Echo(line, 500, 'y');
    // A second lending's give-back reads what moved since the first.
    extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE);
    CloseHandle(extra);
    ASSERT_TRUE(PumpUntil([&] { return first->Received >= 2000 && first->Sent >= 2000; }));
    EXPECT_EQ(data.GetCurrent(), first);

    // The hour turns: what the session moves from now on belongs to the new hour's record.
    g_now += 40;
    Echo(line, 250, 'y');
    CloseHandle(line);
    ASSERT_TRUE(PumpUntil(
        [&] { return data.GetCurrent() && (data.GetCurrent()->SessionEnd & 0xFF) == 1; }));
    const TrafficRecord* last = data.GetCurrent();
    ASSERT_NE(last, first);
    EXPECT_EQ(data.GetRecordCount(), 2u);
    EXPECT_EQ(first->Received, 2000u);
    EXPECT_EQ(first->Sent, 2000u);
    EXPECT_EQ(first->SessionEnd & 0xFF, 0u) << "the session went on past the hour";
    EXPECT_EQ(last->Time, g_now);
    EXPECT_EQ(last->Received, 250u);
    EXPECT_EQ(last->Sent, 250u);
    ASSERT_FALSE(view.updates.empty());
    int sessionsStarted = 0;
    for (const auto& seen : view.updates)
        sessionsStarted += seen.newSession ? 1 : 0;
    EXPECT_EQ(sessionsStarted, 1) << "neither a give-back nor the new hour is a new session";
    data.DestroyWindow();
    parent.DestroyWindow();
}

// The statistics store on a real data call: the device manager, the port switch program and the
// phone simulator's data mode as processes, the store in this process registered on "MUX3:".
// The call's bytes reach the store's current record once, a suspension by a "MUX4:" holder and
// the give-back add nothing twice, and the end of the call closes the record.

#include "trafficmonitor/tests/DataCallFixture.h"

#include "statistics/TrafficData.h"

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

class TrafficDataCallTest : public traffic::testing::DataCallFixture {};

} // namespace

TEST_F(TrafficDataCallTest, TheCallsBytesReachTheStoreOnceThroughASuspension) {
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
    // The first bytes come with the session's start.
    ASSERT_TRUE(
        PumpUntil([&] { return data.GetCurrent() && data.GetCurrent()->Received >= 1500; }));

    // A suspension and the give-back: the same session goes on.
    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE);
    for (int round = 0; round < 50; ++round) {
        platform::ui::PumpMessages();
        Sleep(20);
    }
    CloseHandle(extra);
    Echo(line, 500, 'y');
    CloseHandle(line);
    ASSERT_TRUE(PumpUntil(
        [&] { return data.GetCurrent() && (data.GetCurrent()->SessionEnd & 0xFF) == 1; }));
    EXPECT_EQ(data.GetCurrent()->Received, 2000u);
    EXPECT_EQ(data.GetCurrent()->Sent, 2000u);
    ASSERT_FALSE(view.updates.empty());
    int sessionsStarted = 0;
    for (const auto& seen : view.updates)
        sessionsStarted += seen.newSession ? 1 : 0;
    EXPECT_EQ(sessionsStarted, 1) << "the give-back is no new session";
    data.DestroyWindow();
    parent.DestroyWindow();
}

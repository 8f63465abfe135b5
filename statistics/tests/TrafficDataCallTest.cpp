// The statistics store on a real data call: the device manager, the port switch program and the
// phone simulator's data mode as processes, the store in this process registered on "MUX3:".
// The call's bytes reach the store's current record once, a suspension by a "MUX4:" holder and
// the give-back add nothing twice, and the end of the call closes the record.

#include "mux/switch/tests/MuxFixture.h"

#include "statistics/TrafficData.h"

#include "platform/ui/Screen.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

namespace {

using mux::testing::WaitFor;

constexpr int kCallGuardMs = 60000;

std::string ReadUntil(HANDLE port, const std::string& needle) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::string seen;
    WaitFor(
        [&] {
            char buffer[512];
            DWORD got = 0;
            if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
                return true;
            seen.append(buffer, got);
            return seen.find(needle) != std::string::npos;
        },
        kCallGuardMs);
    return seen;
}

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

class TrafficDataCallTest : public mux::testing::MuxFixture {
protected:
    HANDLE Dial() {
        HANDLE data = Open(L"MUX1:");
        EXPECT_NE(data, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(data, "ATD*99#\r", 8, &written, nullptr));
        EXPECT_TRUE(Sim().WaitForLog("ATD*99#"));
        EXPECT_EQ(Sim().Ctl("answer"), "");
        EXPECT_NE(ReadUntil(data, "CONNECT").find("CONNECT"), std::string::npos);
        return data;
    }
    void Echo(HANDLE data, std::size_t count) {
        const std::string bytes(count, 'y');
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(data, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(ReadUntil(data, bytes).size(), count);
    }
    // Handles this thread's messages until the condition holds.
    template <typename Condition> bool PumpUntil(Condition condition) {
        return WaitFor(
            [&] {
                platform::ui::PumpMessages();
                return condition();
            },
            kCallGuardMs);
    }
};

} // namespace

TEST_F(TrafficDataCallTest, TheCallsBytesReachTheStoreOnceThroughASuspension) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    // The store opens the statistics port once the device manager serves it.
    HANDLE probe = Open(L"MUX3:", 0);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    CloseHandle(probe);

    RecordingView view;
    ASSERT_TRUE(view.Create());
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr));
    CData data;
    data.AddView(view.m_hWnd);
    ASSERT_TRUE(data.Create(&parent));
    ASSERT_TRUE(data.IsPortOpen());

    HANDLE line = Dial();
    Echo(line, 1500);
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
    Echo(line, 500);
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

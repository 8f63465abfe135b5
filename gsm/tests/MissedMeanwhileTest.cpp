// A caller who rang and gave up while the port was away (a data call held it) is told at the next
// logon from the phone's missed calls: a set-up notice, the number, the end. Old fault: the device
// state went to set-up for that moment, so the monitor's state query, running at the same time,
// took it for a ringing call and ended it out of turn ("+CPAS: 0", no call listed); the session
// then got the end before the number and showed "Incoming Call" with the caller for good.

#include "gsm/tests/GSMDeviceFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using gsm::testing::GSMDeviceFixture;
using gsm::testing::kCodeNumber;
using gsm::testing::kCodeState;
using gsm::testing::Posted;

class MissedMeanwhileTest : public GSMDeviceFixture {
protected:
    // The simulator's missed-calls book gets the caller: a call that rings and is given up.
    void MissACall(const char* number) {
        ASSERT_TRUE(device->execute_set(L"+CLIP=1", 3000));
        ASSERT_EQ(Sim().Ctl(std::string("call ") + number), "");
        ASSERT_TRUE(WaitForState(STATE_SETUP));
        ASSERT_EQ(Sim().Ctl("hangup"), "");
        for (int poll = 0; poll < 50 && device->GetState() != STATE_IDLE; ++poll)
            ASSERT_TRUE(device->querystate());
        ASSERT_EQ(device->GetState(), STATE_IDLE);
        DrainPosts();
    }

    // The state and number posts queued so far, in their order.
    std::vector<std::pair<UINT, LPARAM>> CallPosts() {
        DrainPostsInto(posts);
        std::vector<std::pair<UINT, LPARAM>> calls;
        for (const Posted& post : posts) {
            if (post.code == kCodeState || post.code == kCodeNumber)
                calls.emplace_back(post.code, post.code == kCodeState ? post.value : 0);
        }
        return calls;
    }

private:
    void DrainPostsInto(std::vector<Posted>& into) {
        MSG msg{};
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == gsm::testing::kNotifyMessage)
                into.push_back({static_cast<UINT>(msg.wParam), msg.lParam});
        }
    }
};

// The report runs while the monitor polls the phone without pause and a watcher reads the call
// state: the phone is idle all along, so the state never leaves idle, the polls post nothing,
// and the notices come as set-up, number, end, with the caller and the far side's end readable.
TEST_F(MissedMeanwhileTest, TheReportIsNotCutShortByTheMonitorsPoll) {
    MissACall("+46705556666");

    std::atomic<bool> done{false};
    std::atomic<bool> watching{false};
    std::atomic<bool> sawOtherState{false};
    std::thread watcher([&] {
        watching = true;
        while (!done) {
            if (device->GetState() != STATE_IDLE)
                sawOtherState = true;
        }
    });
    std::thread monitor([&] {
        while (!done)
            device->querystate();
    });
    while (!watching)
        std::this_thread::yield();

    device->ReportCallMissedMeanwhile();
    done = true;
    watcher.join();
    monitor.join();

    EXPECT_FALSE(sawOtherState);
    EXPECT_EQ(device->GetState(), STATE_IDLE);
    EXPECT_EQ(CallPosts(),
              (std::vector<std::pair<UINT, LPARAM>>{
                  {kCodeState, STATE_SETUP}, {kCodeNumber, 0}, {kCodeState, STATE_IDLE}}));
    EXPECT_EQ(device->GetCallDirection(), DIRECTION_INCOMING);
    EXPECT_EQ(device->GetCalltype(), CALLTYPE_VOICE);
    EXPECT_EQ(device->GetCallerNumber(), CString(L"+46705556666"));
    EXPECT_EQ(device->GetRemoteEnded(), 1);
}

} // namespace

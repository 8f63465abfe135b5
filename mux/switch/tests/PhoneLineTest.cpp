// The phone's line as the port switch program sees it: a ring reaches the data channel's wait
// and the windows registered for rings; a phone that is pulled out fails the clients (never a
// spin) and a new one is reached once the clients open again; a phone that stops answering
// holds no other request up.

#include "mux/switch/tests/MuxFixture.h"

#include <future>

namespace mux::testing {
namespace {

class PhoneLineTest : public MuxFixture {};

using Clock = std::chrono::steady_clock;

// Waits on `port` until a wait reports one of `wanted` (a few other events may come first); the
// last mask, 0 when a wait failed or none of them came.
std::future<DWORD> WaitForEvent(HANDLE port, DWORD wanted) {
    return std::async(std::launch::async, [port, wanted] {
        for (int round = 0; round < 20; ++round) {
            DWORD mask = 0;
            if (!WaitCommEvent(port, &mask, nullptr))
                return DWORD{0};
            if (mask & wanted)
                return mask;
        }
        return DWORD{0};
    });
}

// A wait still pending when the guard runs out is released, so the test ends either way.
DWORD Outcome(HANDLE port, std::future<DWORD>& wait) {
    if (wait.wait_for(std::chrono::milliseconds(kGuardMs)) != std::future_status::ready) {
        SetCommMask(port, 0);
        wait.wait();
        ADD_FAILURE() << "the wait did not end";
        return 0;
    }
    return wait.get();
}

TEST_F(PhoneLineTest, ARingReachesTheDataChannelsWaitAndTheWindowsRegisteredForRings) {
    // Rings every 20 s: the ring line stays up for 10 s after the first.
    ASSERT_EQ(Sim().Ctl("ring every 20000"), "");
    HANDLE data = Open(L"MUX1:");
    ASSERT_NE(data, INVALID_HANDLE_VALUE) << GetLastError();
    NoticeWindow ringWindow;
    NoticeWindow stateWindow;
    ASSERT_TRUE(ringWindow.Register(data, kPortData, kNotifyRing));
    ASSERT_TRUE(stateWindow.Register(data, kPortData, kNotifyStateChange));
    // The client asks for bytes only; the switch adds the ring to the data channel's mask.
    ASSERT_TRUE(SetCommMask(data, EV_RXCHAR));

    auto wait = WaitForEvent(data, EV_RING);
    ASSERT_EQ(Sim().Ctl("call +4670123 data"), "");
    EXPECT_NE(Outcome(data, wait) & EV_RING, 0u) << SwitchLog();
    const std::vector<MSG> rings = ringWindow.Received(WM_RING_MESSAGE, 1);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].wParam, static_cast<WPARAM>(kPortData));
    EXPECT_EQ(rings[0].lParam, 1) << "the ring line was on";
    EXPECT_TRUE(stateWindow.Received(WM_RING_MESSAGE, 1, 200).empty())
        << "a window registered for state changes only gets no ring";

    // The modem status through the channel shows the line while the phone holds it up.
    ASSERT_EQ(Sim().Ctl("ringline on"), "");
    DWORD status = 0;
    EXPECT_TRUE(
        WaitFor([&] { return GetCommModemStatus(data, &status) && (status & MS_RING_ON); }));
    ASSERT_EQ(Sim().Ctl("ringline off"), "");
    EXPECT_TRUE(
        WaitFor([&] { return GetCommModemStatus(data, &status) && !(status & MS_RING_ON); }));
    EXPECT_EQ(Sim().Ctl("hangup"), "");
    CloseHandle(data);
}

TEST_F(PhoneLineTest, APulledOutPhoneFailsTheClientsWithoutSpinningAndANewOneIsReached) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    ASSERT_TRUE(SetCommMask(command, EV_RXCHAR | EV_ERR));
    auto answered = WaitForEvent(command, EV_RXCHAR); // the answer's bytes, already read
    ASSERT_EQ(Outcome(command, answered), DWORD{EV_RXCHAR});
    auto pending = WaitForEvent(command, EV_RXCHAR | EV_ERR);
    ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    Sim().Kill();
    // The pending wait ends (with the line error or failed), and so does everything after it.
    Outcome(command, pending);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(command, "AT\r", 3, &written, nullptr));
    // The next wait fails too, after the pause that keeps a client's wait loop from spinning.
    const auto before = Clock::now();
    DWORD mask = 0;
    EXPECT_FALSE(WaitCommEvent(command, &mask, nullptr));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(1900));
    EXPECT_NE(SwitchLog().find("WaitCommEvent Error:"), std::string::npos) << SwitchLog();

    // Another phone on the port: the clients' next open reaches it.
    CloseHandle(command);
    StartPhone("generic");
    command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos) << SwitchLog();
    CloseHandle(command);
}

TEST_F(PhoneLineTest, APhoneThatStopsAnsweringHoldsNoOtherRequestUp) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_EQ(Sim().Ctl("fault silence on"), "");

    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 300, 0, 1000};
    ASSERT_TRUE(SetCommTimeouts(command, &timeouts));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(command, "AT\r", 3, &written, nullptr));
    char buffer[64];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(command, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got).find("OK"), std::string::npos) << "a silent phone";
    // The statistics channel is answered meanwhile.
    EXPECT_EQ(PortState(statistics, kPortCommand), kStateConnected);

    ASSERT_EQ(Sim().Ctl("fault silence off"), "");
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos) << "the phone is back";
    CloseHandle(statistics);
    CloseHandle(command);
}

} // namespace
} // namespace mux::testing

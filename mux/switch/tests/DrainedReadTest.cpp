// A client that reads until a read returns nothing, as the GSM engine does: the read after the
// one that emptied the port is answered by the client's own side while a wait for arriving
// bytes is in flight, and bytes that come after it are not lost.

#include "mux/switch/tests/MuxFixture.h"

#include <future>

namespace mux::testing {
namespace {

class DrainedReadTest : public MuxFixture {};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Reads the port switch program served, as its trace counts them.
constexpr const char* kServedRead = "BytesToReceive";
constexpr const char* kServedWait = "WaitCommEventFunction, port 2";

TEST_F(DrainedReadTest, TheReadAfterTheOneThatEmptiedThePortMakesNoTripAndLosesNoBytes) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_NE(Transact(command, "AT\r").find("OK"), std::string::npos) << SwitchLog();
    // The engine's read: what came within 1 ms.
    COMMTIMEOUTS timeouts{0, 0, 1, 1, 1000};
    ASSERT_TRUE(SetCommTimeouts(command, &timeouts));
    ASSERT_TRUE(SetCommMask(command, EV_RXCHAR));
    char buffer[256];
    DWORD got = 0;

    // No wait in flight: a client that only polls reads through every time.
    std::size_t reads = Count(SwitchLog(), kServedRead);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ReadFile(command, buffer, sizeof buffer, &got, nullptr));
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(Count(SwitchLog(), kServedRead), ++reads) << "read " << i << " not served";
    }

    // The answer's bytes were never reported: the first wait ends at once. The second stays.
    DWORD mask = 0;
    ASSERT_TRUE(WaitCommEvent(command, &mask, nullptr));
    ASSERT_EQ(mask, DWORD{EV_RXCHAR});
    const std::size_t waits = Count(SwitchLog(), kServedWait);
    std::future<DWORD> pending;
    // A test that fails with a wait in flight must not wait for it for ever.
    struct Release {
        HANDLE port;
        ~Release() { SetCommMask(port, 0); }
    } release{command};
    pending = std::async(std::launch::async, [command] {
        DWORD events = 0;
        return WaitCommEvent(command, &events, nullptr) ? events : DWORD{0};
    });
    ASSERT_TRUE(WaitFor([&] { return Count(SwitchLog(), kServedWait) > waits; })) << SwitchLog();

    reads = Count(SwitchLog(), kServedRead);
    ASSERT_TRUE(ReadFile(command, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Count(SwitchLog(), kServedRead), reads + 1) << "the read that finds the port empty";
    ASSERT_TRUE(ReadFile(command, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Count(SwitchLog(), kServedRead), reads + 1)
        << "the read after it went to the port switch program";
    ASSERT_TRUE(ReadFile(command, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(Count(SwitchLog(), kServedRead), reads + 2) << "only one read is answered so";

    // The port is known empty again (that read came back short) when bytes come: they end the
    // wait, and a client that then reads until a read returns nothing has them, each wait
    // started again before it reads, as the engine's comm-event thread does.
    ASSERT_EQ(Sim().Ctl("urc +CRING:VOICE"), "");
    std::string arrived;
    for (int round = 0; round < 20 && arrived.find("+CRING:VOICE\r\n") == std::string::npos;
         ++round) {
        ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready)
            << "bytes left unread, no wait ended: " << arrived;
        ASSERT_EQ(pending.get() & EV_RXCHAR, DWORD{EV_RXCHAR});
        pending = std::async(std::launch::async, [command] {
            DWORD events = 0;
            return WaitCommEvent(command, &events, nullptr) ? events : DWORD{0};
        });
        while (ReadFile(command, buffer, sizeof buffer, &got, nullptr) && got > 0)
            arrived.append(buffer, got);
    }
    EXPECT_NE(arrived.find("+CRING:VOICE\r\n"), std::string::npos) << arrived;
    SetCommMask(command, 0); // releases the last wait
    pending.wait();
    CloseHandle(command);
}

} // namespace
} // namespace mux::testing

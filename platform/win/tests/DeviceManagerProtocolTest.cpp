// The messages between programs and the device manager: a header and its data go in one send,
// and a send that a signal cuts short still delivers every byte once, in order.

#include "platform/win/DeviceManagerProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::devmgr::ReadExactly;
using platform::devmgr::RequestHeader;
using platform::devmgr::WriteMessage;

void Ignore(int) {}

class DeviceManagerProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // A reader that is short of bytes fails instead of waiting for ever.
        timeval limit{20, 0};
        setsockopt(ends[1], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Interrupts a blocked send instead of restarting it, so that it returns a part.
        struct sigaction action {};
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
    }
    void TearDown() override {
        sigaction(SIGUSR1, &previous, nullptr);
        close(ends[0]);
        close(ends[1]);
    }

    int ends[2] = {-1, -1};
    struct sigaction previous {};
};

TEST_F(DeviceManagerProtocolTest, HeaderAndDataArriveAsOneMessage) {
    const RequestHeader header{4, 7, 0, 0, 5};
    ASSERT_TRUE(WriteMessage(ends[0], &header, sizeof header, "AT\r\n!", 5));
    // Both parts are in the socket before the reader looks: it wakes once for them.
    char bytes[sizeof header + 5] = {};
    EXPECT_EQ(recv(ends[1], bytes, sizeof bytes, MSG_DONTWAIT), static_cast<ssize_t>(sizeof bytes));
    EXPECT_EQ(std::string(bytes + sizeof header, 5), "AT\r\n!");

    // A header alone.
    ASSERT_TRUE(WriteMessage(ends[0], &header, sizeof header, nullptr, 0));
    RequestHeader read{};
    ASSERT_TRUE(ReadExactly(ends[1], &read, sizeof read));
    EXPECT_EQ(read.handle, 7u);
}

TEST_F(DeviceManagerProtocolTest, AMessageSignalsCutShortArrivesWholeAndInOrder) {
    // Far more than the socket holds, so the writer blocks and the signals find it there.
    std::vector<std::uint8_t> data(4u << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    const RequestHeader header{4, 9, 0, 0, static_cast<std::uint32_t>(data.size())};
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread writer([&] {
        sent = WriteMessage(ends[0], &header, sizeof header, data.data(), data.size());
        done = true;
    });

    RequestHeader read{};
    std::vector<std::uint8_t> got(data.size());
    std::size_t have = 0;
    bool complete = ReadExactly(ends[1], &read, sizeof read);
    while (complete && have < got.size()) {
        if (!done)
            pthread_kill(writer.native_handle(), SIGUSR1);
        const std::size_t piece = std::min<std::size_t>(got.size() - have, 24 * 1024);
        complete = ReadExactly(ends[1], got.data() + have, piece);
        have += piece;
    }
    writer.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(complete) << "the reader was left short after " << have << " bytes";
    EXPECT_EQ(read.length, data.size());
    EXPECT_TRUE(got == data);
    char extra = 0;
    EXPECT_EQ(recv(ends[1], &extra, 1, MSG_DONTWAIT), -1) << "bytes sent twice";
}

} // namespace

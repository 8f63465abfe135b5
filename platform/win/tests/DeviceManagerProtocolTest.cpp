// The messages between programs and the device manager: a header and its data go in one send,
// a send that a signal cuts short still delivers every byte once, in order, and a reader
// waiting for its answer sleeps until the answer comes.

#include "platform/win/DeviceManagerProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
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

// A thread's scheduling state letter ('S': asleep) and the times it gave up the processor.
struct ThreadLook {
    char state = '?';
    long sleeps = -1;
};

ThreadLook LookAt(pid_t thread) {
    ThreadLook look;
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0)
            look.state = line.find_first_not_of(" \t", 6) != std::string::npos
                             ? line[line.find_first_not_of(" \t", 6)]
                             : '?';
        else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            look.sleeps = std::stol(line.substr(24));
    }
    return look;
}

ThreadLook AsleepAgain(pid_t thread) {
    ThreadLook look = LookAt(thread);
    while (look.state != 'S') {
        std::this_thread::yield();
        look = LookAt(thread);
    }
    return look;
}

TEST_F(DeviceManagerProtocolTest, AnAnswerAwaitedWakesTheReaderOnceWhenItComes) {
    // The program's side sends a request and waits for the answer; the device manager's side
    // takes the request in, which leaves room to send on the program's socket, and only then
    // answers. Only the answer may wake the waiting side.
    const RequestHeader request{4, 3, 0, 0, 0};
    std::atomic<pid_t> waiter{0};
    bool answered = false;
    RequestHeader answer{};
    std::thread program([&] {
        waiter = static_cast<pid_t>(syscall(SYS_gettid));
        answered = WriteMessage(ends[1], &request, sizeof request, nullptr, 0) &&
                   ReadExactly(ends[1], &answer, sizeof answer);
    });
    while (waiter == 0)
        std::this_thread::yield();
    const ThreadLook before = AsleepAgain(waiter);

    RequestHeader taken{};
    ASSERT_TRUE(ReadExactly(ends[0], &taken, sizeof taken));
    EXPECT_EQ(taken.handle, 3u);
    // Had the taking woken it, it is running or has gone back to sleep, once more.
    EXPECT_EQ(AsleepAgain(waiter).sleeps, before.sleeps)
        << "the program's side woke when its request was taken in";

    const RequestHeader reply{0, 8, 0, 0, 0};
    ASSERT_TRUE(WriteMessage(ends[0], &reply, sizeof reply, nullptr, 0));
    program.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.handle, 8u);
}

TEST_F(DeviceManagerProtocolTest, AReaderLeftShortFailsAfterTheSocketsReceiveTimeOut) {
    // The program's end has no time-out: the other end is given a short one here.
    timeval limit{0, 50 * 1000};
    setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const char part[4] = {1, 2, 3, 4};
    ASSERT_EQ(send(ends[1], part, sizeof part, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof part));
    RequestHeader read{};
    EXPECT_FALSE(ReadExactly(ends[0], &read, sizeof read));
}

} // namespace

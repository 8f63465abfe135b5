// The DTMF sender on its own: with no GSM session it runs, takes every key and sends none;
// keys queued before its start are dropped at once; it can start again after a stop.

#include "plugins/keypad/SendDtmfThread.h"

#include "gsm/SessionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(DtmfSender, WithoutASessionKeysAreTakenAndDropped) {
    ASSERT_EQ(CSessionManager::GetManager(), nullptr);
    CSendDtmfThread sender;
    sender.Queue(L"9");
    sender.Queue(L"8");
    ASSERT_TRUE(sender.Start());
    EXPECT_EQ(sender.QueuedCount(), 0); // dropped by the start itself
    EXPECT_FALSE(sender.Start());       // already running
    for (const wchar_t* key : {L"1", L"2", L"#"})
        sender.Queue(key);
    EXPECT_TRUE(WaitFor([&] { return sender.QueuedCount() == 0; }));

    // Stopped and at once started again, as a hang-up and the next answer may come.
    sender.StopThread();
    ASSERT_TRUE(sender.Start());
    EXPECT_TRUE(sender.IsRunning());
    sender.StopAndWait();
    EXPECT_FALSE(sender.IsRunning());
    // Queued after the stop: kept until the next start.
    sender.Queue(L"5");
    EXPECT_EQ(sender.QueuedCount(), 1);
}

// Tells when its thread's routine has begun and when it has returned.
class WatchedSender : public CSendDtmfThread {
public:
    WatchedSender(std::atomic<bool>& started, std::atomic<bool>& ended)
        : m_started(started), m_ended(ended) {}
    unsigned int Work() override {
        // Taken while the whole object lives: its own part is gone once the base's destructor
        // waits.
        std::atomic<bool>& ended = m_ended;
        m_started = true;
        const unsigned int result = CSendDtmfThread::Work();
        ended = true;
        return result;
    }

private:
    std::atomic<bool>& m_started;
    std::atomic<bool>& m_ended;
};

TEST(DtmfSender, DestroyedWhileRunning) {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    auto sender = std::make_unique<WatchedSender>(started, ended);
    ASSERT_TRUE(sender->Start());
    for (int i = 0; i < 100; ++i)
        sender->Queue(L"1");
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    // The destructor returns only after the thread has left its routine, so the routine never
    // reads the queue, lock or event of a freed object.
    sender.reset();
    EXPECT_TRUE(ended.load());
}

TEST(DtmfSender, ForgettingTheSessionStopsTheThread) {
    CSendDtmfThread sender;
    ASSERT_TRUE(sender.Start());
    sender.ForgetSession();
    EXPECT_FALSE(sender.HasSession());
    EXPECT_TRUE(WaitFor([&] { return !sender.IsRunning(); }));
    // The next call's answer starts it again.
    EXPECT_TRUE(sender.Start());
    sender.StopAndWait();
}

} // namespace

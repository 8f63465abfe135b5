// The DTMF sender on its own: with no GSM session it runs, takes every key and sends none;
// keys queued before its start are dropped at once; it can start again after a stop.

#include "plugins/keypad/SendDtmfThread.h"

#include "gsm/SessionManager.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(DtmfSender, DestroyedWhileRunning) {
    auto sender = std::make_unique<CSendDtmfThread>();
    ASSERT_TRUE(sender->Start());
    for (int i = 0; i < 100; ++i)
        sender->Queue(L"1");
    sender.reset(); // waits for the thread before its queue goes
}

} // namespace

// The wait of a user-interface thread on a worker: sent messages are handled while it waits,
// posted ones stay queued, and the time-out still ends it.

#include "platform/win/SentMessageWait.h"

#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr UINT kWorkerAsks = WM_USER + 1;
constexpr UINT kPostedLater = WM_USER + 2;
std::atomic<int> handledOnOwner{0};

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWorkerAsks) {
        ++handledOnOwner;
        return 42;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class SentMessageWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASS windowClass{};
            windowClass.lpfnWndProc = OwnerProc;
            windowClass.lpszClassName = L"SentMessageWaitOwner";
            return RegisterClass(&windowClass) != 0;
        }();
        ASSERT_TRUE(registered);
        window = CreateWindowEx(0, L"SentMessageWaitOwner", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        handledOnOwner = 0;
    }
    void TearDown() override {
        CloseHandle(done);
        DestroyWindow(window);
    }

    HWND window = nullptr;
    HANDLE done = nullptr;
};

// A plain wait here would never end: the worker waits for its sent message, the owner for the
// worker.
TEST_F(SentMessageWaitTest, AWorkerThatSendsToTheWaitingThreadFinishes) {
    LRESULT answer = 0;
    std::thread worker([&] {
        PostMessage(window, kPostedLater, 0, 0);
        answer = SendMessage(window, kWorkerAsks, 0, 0);
        SetEvent(done);
    });
    EXPECT_EQ(WaitHandlingSentMessages(done, 10000), WAIT_OBJECT_0);
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(handledOnOwner.load(), 1);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kPostedLater);
}

TEST_F(SentMessageWaitTest, TheTimeOutStillEndsTheWait) {
    EXPECT_EQ(WaitHandlingSentMessages(done, 20), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace

/*
 * Exercises the message queue calls from real threads: posting, sending, time-outs, waits on
 * handles together with input, key translation and early replies. A fixture registers a window
 * class around the tests and empties the calling thread's queue before each one, since what one
 * test leaves queued would otherwise show up in the next. Messages that reach the shared window
 * procedure are noted in a per-thread record, which the tests read to check order. Helper threads
 * own windows or act as senders, and promises, flags and joins fix the order of events between
 * them.
 */
#include "platform/win/Message.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Both values lie above WM_USER, so the window procedure records them, while messages such as
// WM_CREATE stay out of the record.
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kAsk = WM_USER + 2;

struct Seen {
    std::vector<UINT> messages;
    HWND peer = nullptr; // where kAsk forwards a send
    int answers = 0;
};
// Thread-local because a window procedure runs on the thread that owns the window: each thread
// writes its own record without a lock. It stays null in a thread that does not set it, and
// TestProc then records nothing.
thread_local Seen* seen = nullptr;

LRESULT TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER && seen)
        seen->messages.push_back(message);
    // Doubling makes the answer depend on the argument, so a sender passing 21 can tell by 42 that
    // its own message was handled.
    if (message == kPing)
        return static_cast<LRESULT>(wParam * 2);
    // Each hop lowers wParam by one and adds one to the answer on the way back, and a hop with 0
    // answers 1. An argument of n therefore gives n + 1 after n nested sends, provided both
    // threads have set their peer; without a peer the chain ends at once with 1.
    if (message == kAsk) {
        // Sends back to the asking thread while it still waits for this answer.
        if (seen && seen->peer && wParam > 0)
            return SendMessage(seen->peer, kAsk, wParam - 1, 0) + 1;
        return 1;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = TestProc;
        windowClass.lpszClassName = L"QueueTestClass";
        RegisterClass(&windowClass);
        // Set before the queue is emptied and before any window exists. The pointer refers to a
        // member of the fixture, so TearDown has to clear it before the fixture goes away.
        seen = &mine;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override {
        seen = nullptr;
        // Tests may destroy their windows themselves, hence the check. Windows go before the
        // class, because a class that still has windows cannot be unregistered.
        for (HWND hwnd : created)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        UnregisterClass(L"QueueTestClass", nullptr);
    }
    HWND Make() {
        HWND hwnd =
            CreateWindow(L"QueueTestClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        created.push_back(hwnd);
        return hwnd;
    }

    platform::testing::TempDeviceRoot root;
    Seen mine;
    std::vector<HWND> created;
};

TEST_F(MessageQueueTest, PeekFiltersByWindowAndRangeAndQuitComesLast) {
    HWND a = Make();
    HWND b = Make();
    PostMessage(a, WM_USER + 10, 1, 0);
    PostMessage(b, WM_USER + 20, 2, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 30, 3, 0);
    PostQuitMessage(5);

    MSG msg{};
    // The filter on b passes over the older message for a. PM_NOREMOVE leaves the match queued,
    // which the GetMessage below relies on when it receives WM_USER + 20 again.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 20));
    // The range 25 to 35 above WM_USER fits only the thread message, which belongs to no window
    // and so carries a null hwnd.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 25, WM_USER + 35, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessage(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 10));
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 20));
    // The quit request was made while three messages were still queued, yet it is reported only
    // now that they are gone. It is reported once: the next peek finds nothing.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

    HWND gone = Make();
    DestroyWindow(gone);
    EXPECT_EQ(GetMessage(&msg, gone, 0, 0), -1) << "a filter that is not a window";
    EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
}

TEST_F(MessageQueueTest, SentMessagesAreHandledBeforePostedOnes) {
    HWND hwnd = Make();
    PostMessage(hwnd, WM_USER + 5, 0, 0);
    // Tells only that the sender is about to send, not that the message has arrived; the wait on
    // QS_SENDMESSAGE covers the rest.
    std::atomic<bool> queued{false};
    std::thread sender([&] {
        queued = true;
        EXPECT_EQ(SendMessage(hwnd, kPing, 21, 0), 42);
    });
    while (!queued)
        std::this_thread::yield();
    // Wait (without handling it) until the send has arrived behind the posted message.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE),
              WAIT_OBJECT_0);
    MSG msg;
    // GetMessage runs the waiting send inside the call and then returns the posted message. That
    // is why kPing is recorded first, and why the join below can finish: the sender has its answer
    // by then.
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    DispatchMessage(&msg);
    sender.join();
    EXPECT_EQ(mine.messages, (std::vector<UINT>{kPing, WM_USER + 5}));
}

TEST_F(MessageQueueTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    HWND here = Make();
    std::promise<HWND> thereMade;
    std::atomic<bool> stop{false};
    LRESULT fromThere = 0;
    std::thread other([&] {
        Seen theirs;
        seen = &theirs;
        HWND there =
            CreateWindow(L"QueueTestClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        // Set before the handle is handed over, so the first kAsk from the main thread already
        // finds a peer to send back to.
        theirs.peer = here;
        thereMade.set_value(there);
        // Both sides send at the same moment; each answer needs a send back to the other.
        fromThere = SendMessage(here, kAsk, 6, 0);
        MSG msg;
        while (!stop && GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
        DestroyWindow(there);
        seen = nullptr;
    });
    HWND there = thereMade.get_future().get();
    // Must precede the send below: while that send waits, this thread answers kAsk from the other
    // one and needs the peer to continue the chain.
    mine.peer = there;
    const LRESULT fromHere = SendMessage(there, kAsk, 5, 0);
    // Let the other thread's send be answered too.
    MSG msg;
    while (fromThere == 0 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) >= 0 && fromThere == 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    stop = true;
    // The other thread may be blocked in GetMessage, where it cannot see the flag. This harmless
    // message wakes it, and as the flag was set first, its loop then ends.
    PostMessage(there, WM_NULL, 0, 0);
    other.join();
    EXPECT_EQ(fromHere, 6);
    EXPECT_EQ(fromThere, 7);
}

TEST_F(MessageQueueTest, MessagesToDestroyedWindowsAndEndedThreadsFail) {
    HWND hwnd = Make();
    DestroyWindow(hwnd);
    EXPECT_FALSE(PostMessage(hwnd, kPing, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // Starts at a value other than 0, so the check below proves that the failed call cleared it.
    DWORD_PTR result = 99;
    EXPECT_FALSE(SendMessageTimeout(hwnd, kPing, 1, 0, SMTO_NORMAL, 100, &result));
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(SendNotifyMessage(hwnd, kPing, 0, 0));

    // A window whose thread ended is gone; a send to it fails instead of waiting forever.
    HWND orphan = nullptr;
    DWORD threadId = 0;
    // The thread ends without destroying its window, so the window's disappearance is due to the
    // thread's end alone. The join makes both plain variables readable here.
    std::thread([&] {
        orphan =
            CreateWindow(L"QueueTestClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        threadId = GetCurrentThreadId();
    }).join();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessage(orphan, kPing, 1, 0), 0);
    EXPECT_FALSE(PostThreadMessage(threadId, kPing, 0, 0));
    EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x1), WM_COPYDATA, 0, 0));
}

TEST_F(MessageQueueTest, SendMessageTimeoutGivesUpOnABusyThread) {
    std::promise<HWND> made;
    // Manual-reset and initially unset: it holds the busy thread until the time-out has been
    // observed.
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread busy([&] {
        HWND hwnd =
            CreateWindow(L"QueueTestClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        made.set_value(hwnd);
        WaitForSingleObject(release, INFINITE); // not looking at its queue
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        DestroyWindow(hwnd);
    });
    HWND hwnd = made.get_future().get();
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeout(hwnd, kPing, 1, 0, SMTO_NORMAL, 50, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // Has to come before the join, as the busy thread waits on this event without limit. The
    // handle is closed only after the join, when nobody waits on it any more.
    SetEvent(release);
    busy.join();
    CloseHandle(release);
}

TEST_F(MessageQueueTest, MsgWaitWakesForObjectsAndForInput) {
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);

    const DWORD me = GetCurrentThreadId();
    std::thread([&] { PostThreadMessage(me, kPing, 0, 0); }).join();
    // Input is reported as the index just past the handles: with one handle that is WAIT_OBJECT_0
    // + 1, while the event itself would be WAIT_OBJECT_0.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    MSG msg;
    // Takes the message out so that the next wait has only the event to wake for.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

    std::thread([&] { SetEvent(event); }).join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);

    // A posted message arriving while the thread sleeps wakes it.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostThreadMessage(me, kPing, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_POSTMESSAGE),
              WAIT_OBJECT_0 + 1);
    late.join();
    CloseHandle(event);
    // The closed handle makes the wait fail even though the message from the late thread was never
    // taken out.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}

TEST_F(MessageQueueTest, MsgWaitForAllTakesNothingUntilObjectsAndInputAreThere) {
    HANDLE event = CreateEvent(nullptr, FALSE, TRUE, nullptr); // auto-reset, set
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    const HANDLE both[] = {event, mutex};
    const DWORD me = GetCurrentThreadId();

    // Objects ready, no input: the time-out must leave the event set and the mutex free.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    // The check needs another thread: a mutex can be acquired again by its owner, so asking from
    // this thread would succeed even if the wait had kept it.
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "mutex kept after a time-out";
        ReleaseMutex(mutex);
    }).join();

    // Input there, one object missing: nothing is taken either.
    ResetEvent(event);
    std::thread([&] { PostThreadMessage(me, kPing, 0, 0); }).join();
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "mutex kept after a time-out";
        ReleaseMutex(mutex);
    }).join();

    // The last object arriving while input waits completes the wait and takes both.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(event);
    });
    // The message posted earlier is still queued and counts as the input, so the event is the last
    // thing missing. With all conditions met the result is WAIT_OBJECT_0, not the index past the
    // handles.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0);
    late.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "auto-reset event not taken";
    // Seen from another thread the mutex is now held, and the release below succeeds because this
    // thread is the owner.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, nullptr, kPing, kPing, PM_REMOVE)) << "input stays queued";
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST_F(MessageQueueTest, TranslatedKeyGivesItsCharacterBeforeTheKeyUp) {
    HWND hwnd = Make();
    PostMessage(hwnd, WM_KEYDOWN, '5', 0);
    PostMessage(hwnd, WM_KEYUP, '5', 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    // The character is queued ahead of the key-up that was already waiting. For digits the virtual
    // key code equals the character code, so '5' comes back as '5'.
    EXPECT_TRUE(TranslateMessage(&msg));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('5'));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_FALSE(TranslateMessage(&msg)) << "a character is not translated again";
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYUP));
    EXPECT_FALSE(TranslateMessage(nullptr));
}

TEST_F(MessageQueueTest, InSendMessageAndReplyMessage) {
    // Static because the procedure is passed as a plain function pointer and can capture nothing.
    static std::atomic<bool> replied{false};
    static std::atomic<bool> inSend{false};
    struct Local {
        static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == kPing) {
                inSend = InSendMessage() != FALSE;
                ReplyMessage(77);
                replied = true;
                return 5; // too late: the sender already has 77
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
    };
    HWND hwnd = Make();
    // Replaces TestProc for this window only; other windows of the class keep it.
    SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Local::Proc));
    EXPECT_FALSE(InSendMessage());
    SendMessage(hwnd, kPing, 0, 0);
    EXPECT_FALSE(inSend) << "a call on the same thread is no inter-thread send";
    std::atomic<LRESULT> got{0};
    std::thread sender([&] { got = SendMessage(hwnd, kPing, 0, 0); });
    MSG msg;
    // The sender may not have started yet, so the wait is limited to 20 ms and repeated. The wait
    // itself does not run the procedure; the peek does, even with PM_NOREMOVE. The loop ends
    // because the early reply, 77, is not 0.
    while (got == 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    sender.join();
    EXPECT_TRUE(inSend);
    EXPECT_EQ(got.load(), 77);
}

} // namespace

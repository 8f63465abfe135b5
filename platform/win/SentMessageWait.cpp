/*
 * Waits on one handle in rounds: a sent message interrupts the wait, is handled on this thread,
 * and the wait resumes with the time left.
 */
#include "platform/win/SentMessageWait.h"

#include "platform/win/Message.h"
#include "platform/win/Sync.h"

#include <chrono>

DWORD WaitHandlingSentMessages(HANDLE object, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so repeated interruptions cannot stretch a finite timeout.
    const auto deadline = milliseconds == INFINITE
                              ? Clock::time_point::max()
                              : Clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        DWORD remaining = INFINITE;
        if (milliseconds != INFINITE) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Past the deadline the count is negative and would become a huge DWORD; zero still
            // checks the object once.
            remaining = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        }
        const DWORD result =
            MsgWaitForMultipleObjects(1, &object, FALSE, remaining, QS_SENDMESSAGE);
        // With one handle, index 1 means a message arrived.
        if (result == WAIT_OBJECT_0 + 1) {
            // Peeking delivers the sent messages; posted ones stay queued.
            MSG msg{};
            PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
            continue;
        }
        return result;
    }
}

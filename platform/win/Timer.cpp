#include "platform/base/Error.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>

namespace platform::detail {
namespace {

// A zero interval would make the timer due all the time and the loop spin.
constexpr UINT minimumInterval = 10;
constexpr UINT maximumInterval = 0x7FFFFFFF;

} // namespace

void RemoveTimersOf(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd) {
    std::scoped_lock guard(queue->lock);
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const QueueTimer& timer) { return timer.hwnd == hwnd; }),
                 timers.end());
}

} // namespace platform::detail

using namespace platform::detail;

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
        // A window's timer fires on the thread that owns the window.
        auto window = FindLocalWindow(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    const auto interval =
        std::chrono::milliseconds(std::clamp(uElapse, minimumInterval, maximumInterval));
    UINT_PTR id = nIDEvent;
    {
        std::scoped_lock guard(queue->lock);
        auto& timers = queue->timers;
        auto existing = std::find_if(timers.begin(), timers.end(), [&](const QueueTimer& timer) {
            return timer.hwnd == hWnd && timer.id == nIDEvent;
        });
        if (existing != timers.end()) {
            // Set again: restarts with the new interval and procedure.
            existing->interval = interval;
            existing->proc = lpTimerFunc;
            existing->due = Clock::now() + interval;
        } else {
            if (!hWnd) {
                // A thread timer gets an id of its own unless it restarts one.
                auto inUse = [&](UINT_PTR candidate) {
                    return std::any_of(timers.begin(), timers.end(), [&](const QueueTimer& t) {
                        return t.hwnd == nullptr && t.id == candidate;
                    });
                };
                do {
                    id = queue->nextThreadTimerId++;
                    if (queue->nextThreadTimerId == 0)
                        queue->nextThreadTimerId = 1;
                } while (id == 0 || inUse(id));
            }
            timers.push_back(QueueTimer{hWnd, id, interval, lpTimerFunc, Clock::now() + interval});
        }
    }
    // The owner may be asleep with a longer deadline.
    queue->Wake();
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
        auto window = FindLocalWindow(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    std::scoped_lock guard(queue->lock);
    auto& timers = queue->timers;
    auto found = std::find_if(timers.begin(), timers.end(), [&](const QueueTimer& timer) {
        return timer.hwnd == hWnd && timer.id == uIDEvent;
    });
    if (found == timers.end()) {
        SetLastError(ERROR_INVALID_TIMER_ID);
        return FALSE;
    }
    timers.erase(found);
    return TRUE;
}

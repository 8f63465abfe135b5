/*
 * Gives each thread its own message queue and builds the Win32 posting, sending, retrieval and
 * waiting calls on it. Posted messages go into `posted` and return at once. Messages sent across
 * threads go into `incoming`, and the owning thread runs them when it looks at its queue or while
 * it waits for a reply of its own. A producer changes the queue under its lock, releases the lock
 * and then fires the wake counter, so a thread that checks its queue before sleeping misses
 * nothing. Windows that are not local are reached through RemoteCall. Window procedures and layer
 * hooks run with the queue lock released, because they may come back into these functions.
 */
#include "platform/base/Error.h"
#include "platform/base/Waitable.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>

namespace platform::detail {
namespace {

// A thread that neither waits for input nor looks at its queue for this long counts as hung.
constexpr auto hungThreshold = std::chrono::milliseconds(5000);

struct QueueRegistry {
    std::mutex lock; // guards queues
    // The references are weak so that the registry does not prolong a queue's life; the thread's
    // own holder keeps it alive. An entry can therefore be expired and has to be locked before
    // use.
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

QueueRegistry& registry() {
    static auto* queues = new QueueRegistry; // never destroyed: threads may end after exit
    return *queues;
}

// Ends the thread's queue with the thread: senders still waiting get a failure instead of
// waiting forever, and the thread's windows are dropped.
struct QueueHolder {
    // Stays null until the thread first calls CurrentQueue, so a thread that never used messages
    // has nothing to tear down.
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue)
            return;
        // Pending sends are moved out first and failed after the lock is released. Fail takes the
        // sender's lock, and two ending threads that each held their own lock while taking the
        // other's would deadlock.
        std::deque<std::shared_ptr<SentMessage>> abandoned;
        {
            std::scoped_lock guard(queue->lock);
            // Cleared under the same lock that producers hold when they test it, so nothing can be
            // appended after the swap and be left without an answer.
            queue->alive = false;
            abandoned.swap(queue->incoming);
            queue->posted.clear();
            queue->timers.clear();
        }
        for (auto& sent : abandoned)
            Fail(sent, ERROR_INVALID_WINDOW_HANDLE);
        {
            auto& queues = registry();
            std::scoped_lock guard(queues.lock);
            auto found = queues.queues.find(queue->threadId);
            // The entry goes only while it still refers to this queue, so another queue registered
            // under the same id would survive.
            if (found != queues.queues.end() && found->second.lock() == queue)
                queues.queues.erase(found);
        }
        ForgetWindowsOfThread(queue->threadId);
    }
};

thread_local QueueHolder currentHolder;

// The range is inclusive and applies unless both ends are zero: 5 to 9 passes 5 and 9 but not 10,
// while 0 to 0 passes everything. The window part accepts any message for a null filter, only
// messages without a window for the -1 filter, and otherwise only windows in `subtree`, which the
// caller must have filled in beforehand.
bool MatchesFilter(const MSG& msg, HWND filter, const std::vector<HWND>& subtree, UINT first,
                   UINT last) {
    if (first != 0 || last != 0) {
        if (msg.message < first || msg.message > last)
            return false;
    }
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
        return msg.hwnd == nullptr;
    return std::find(subtree.begin(), subtree.end(), msg.hwnd) != subtree.end();
}

bool IsThreadOnlyFilter(HWND filter) {
    return filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
}

// The event exists only once the thread has called MsgWaitForMultipleObjects; until then this does
// nothing. The pointer is copied under the lock and set outside it, and the copy keeps the event
// alive meanwhile. The cast relies on `inputEvent` holding nothing but an EventObject.
void SetInputEvent(ThreadQueue& queue) {
    std::shared_ptr<void> event;
    {
        std::scoped_lock guard(queue.lock);
        event = queue.inputEvent;
    }
    if (event)
        std::static_pointer_cast<EventObject>(event)->Set();
}

// Stamps and appends a posted message; false when the thread has ended.
bool Enqueue(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd, UINT message, WPARAM wParam,
             LPARAM lParam) {
    {
        std::scoped_lock guard(queue->lock);
        // Tested under the lock that QueueHolder takes when it ends the queue, so a message is
        // either appended before the teardown or refused.
        if (!queue->alive)
            return false;
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        msg.time = TickCount();
        queue->posted.push_back(QueuedMessage{msg, false});
        queue->changedBits |= QS_POSTMESSAGE;
    }
    // A thread posting to itself is not asleep, and looks at its queue before it sleeps.
    if (queue->threadId != CurrentThreadId())
        queue->Wake();
    SetInputEvent(*queue);
    return true;
}

// Calls a layer hook, so callers use it before they take the queue lock. A thread without windows
// is answered without asking the hook.
bool PaintPending(const ThreadQueue& queue) {
    const auto paintPending = LayerHooks().paintPending;
    return paintPending && queue.windowCount > 0 &&
           paintPending(queue.threadId, nullptr) != nullptr;
}

// Waits until the queue's wake counter fires or the deadline passes. No polling: the thread
// sleeps in the kernel.
void WaitForWake(ThreadQueue& queue, Clock::time_point deadline) {
    pollfd entry{queue.wakeFd, POLLIN, 0};
    timespec limit{};
    timespec* limitPointer = nullptr;
    // A deadline of max() leaves the limit pointer null, which makes ppoll sleep without a time
    // limit. Otherwise the remaining time is split into seconds and nanoseconds: 1.5 s becomes
    // tv_sec 1 and tv_nsec 500000000. A deadline already past becomes zero, so ppoll only looks
    // and returns.
    if (deadline != Clock::time_point::max()) {
        auto left = deadline - Clock::now();
        if (left < Clock::duration::zero())
            left = Clock::duration::zero();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        limit.tv_sec = static_cast<time_t>(ns / 1000000000);
        limit.tv_nsec = static_cast<long>(ns % 1000000000);
        limitPointer = &limit;
    }
    // A signal restarts the sleep; any other outcome, a time-out included, goes on to the drain.
    while (ppoll(&entry, 1, limitPointer, nullptr) < 0 && errno == EINTR) {
    }
    // Drained before the caller looks at the queue again. Draining after that look could discard
    // the wake of a message that arrived in between.
    queue.DrainWake();
}

// Finds the next message for GetMessage/PeekMessage. Sent messages are handled first, then
// posted ones, then the quit request, then timers that are due.
bool TakeMessage(const std::shared_ptr<ThreadQueue>& queue, MSG* msg, HWND filter, UINT first,
                 UINT last, bool remove, Clock::time_point* nextTimer) {
    // Runs before the queue lock is taken, since each call locks for itself and then runs a window
    // procedure. Messages such a procedure posts to this thread are already queued when the scan
    // below starts.
    while (HandleIncomingSent(queue)) {
    }
    std::vector<HWND> subtree;
    // The window tree is gathered before the queue lock is taken. The null and -1 filters do not
    // need it.
    if (filter && !IsThreadOnlyFilter(filter))
        subtree = SubtreeOf(filter);

    std::unique_lock guard(queue->lock);
    // Feeds IsHung: any retrieval attempt, even one that finds nothing, shows that the thread is
    // responsive.
    queue->lastLook = Clock::now();
    // The first match in queue order wins; messages that the filter rejects keep their place for a
    // later call.
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (MatchesFilter(*it, filter, subtree, first, last)) {
            *msg = *it;
            // Read before the erase below, which invalidates the iterator.
            const bool input = it->input;
            if (remove)
                queue->posted.erase(it);
            // The routing hook runs unlocked. It gets the caller's copy and may alter it, so
            // `current` is recorded only afterwards.
            guard.unlock();
            // Messages in the mouse range are routed however they were queued, whereas key
            // messages are routed only if they came through PostInput. Keys posted by a program
            // thus bypass the hook.
            const bool stylus = msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST;
            const bool key = input && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
            if (const auto route = LayerHooks().routeInput; route && (stylus || key))
                route(msg);
            queue->current = *msg;
            return true;
        }
    }
    // The filter is not consulted here, so a quit request reaches even a caller who asked for one
    // window or a narrow message range. Without `remove` the request stays pending.
    if (queue->quitPosted) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(queue->quitCode);
        msg->time = TickCount();
        if (remove)
            queue->quitPosted = false;
        queue->current = *msg;
        return true;
    }
    // WM_PAINT comes after posted messages and before timers; it stays pending until the
    // window validates its update region.
    if (const auto paintPending = LayerHooks().paintPending;
        paintPending && queue->windowCount > 0) {
        // The range test is repeated here because no queued WM_PAINT exists that MatchesFilter
        // could examine. The -1 filter excludes painting, which always belongs to a window.
        const bool wanted = (first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last);
        if (wanted && !IsThreadOnlyFilter(filter)) {
            // The hook is called unlocked and the lock is taken again at once, because the timer
            // scan below reads `timers`.
            guard.unlock();
            const HWND dirty = paintPending(queue->threadId, filter);
            guard.lock();
            if (dirty) {
                *msg = MSG{};
                msg->hwnd = dirty;
                msg->message = WM_PAINT;
                msg->time = TickCount();
                queue->current = *msg;
                return true;
            }
        }
    }
    // One clock reading serves the whole scan, so the timers are judged against the same instant.
    const auto now = Clock::now();
    QueueTimer* dueTimer = nullptr;
    for (auto& timer : queue->timers) {
        MSG probe{};
        probe.hwnd = timer.hwnd;
        probe.message = WM_TIMER;
        if (!MatchesFilter(probe, filter, subtree, first, last))
            continue;
        // Among due timers the one overdue longest wins, and future ones only lower `nextTimer`.
        // With now at 100 and timers due at 90, 70 and 130, the one at 70 is chosen and
        // `nextTimer` becomes at most 130.
        if (timer.due <= now) {
            if (!dueTimer || timer.due < dueTimer->due)
                dueTimer = &timer;
        } else if (nextTimer && timer.due < *nextTimer) {
            *nextTimer = timer.due;
        }
    }
    if (dueTimer) {
        *msg = MSG{};
        msg->hwnd = dueTimer->hwnd;
        msg->message = WM_TIMER;
        msg->wParam = dueTimer->id;
        // The procedure travels in lParam, where DispatchMessage compares it with the live timers
        // before calling it.
        msg->lParam = reinterpret_cast<LPARAM>(dueTimer->proc);
        msg->time = TickCount();
        // One WM_TIMER however late the thread is: the next falls due one interval after
        // this one was taken.
        if (remove)
            dueTimer->due = now + dueTimer->interval;
        queue->current = *msg;
        return true;
    }
    return false;
}

// Apart from the two special values, a thread may filter only on its own windows, because its
// queue holds no messages for those of other threads.
bool IsValidFilter(HWND filter) {
    if (filter == nullptr || IsThreadOnlyFilter(filter))
        return true;
    auto window = FindLocalWindow(filter);
    return window && window->threadId == CurrentThreadId();
}

} // namespace

// Wakes the thread without queueing a message. The bits are recorded before the wake, so the woken
// thread finds them in GetQueueStatus.
void WakeForInput(const std::shared_ptr<ThreadQueue>& queue, DWORD bits) {
    {
        std::scoped_lock guard(queue->lock);
        queue->changedBits |= bits;
    }
    queue->Wake();
    SetInputEvent(*queue);
}

// Differs from Enqueue in marking the message as input, which makes TakeMessage route key
// messages, and in carrying a position and the caller's own status bits. Returns false if the
// window is not found or its thread has ended.
bool PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT pt, DWORD bits) {
    auto window = FindLocalWindow(hwnd);
    if (!window)
        return false;
    auto& queue = window->queue;
    {
        std::scoped_lock guard(queue->lock);
        if (!queue->alive)
            return false;
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        msg.time = TickCount();
        msg.pt = pt;
        queue->posted.push_back(QueuedMessage{msg, true});
        queue->changedBits |= bits;
    }
    queue->Wake();
    SetInputEvent(*queue);
    return true;
}

// The counter starts at zero and is non-blocking, so draining it when nobody has fired it returns
// at once instead of hanging the thread.
ThreadQueue::ThreadQueue(DWORD owner)
    : threadId(owner), wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadQueue::~ThreadQueue() {
    if (wakeFd >= 0)
        close(wakeFd);
}

// The counter stays readable until it is drained, so a wake fired just before the thread goes to
// sleep still ends that sleep.
void ThreadQueue::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd, &one, sizeof one);
}

// One read takes the whole count and resets it: after five wakes a single drain leaves zero. The
// reader must therefore look at everything in the queue and not expect one wake per message.
void ThreadQueue::DrainWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto got = read(wakeFd, &count, sizeof count);
}

DWORD CurrentThreadId() {
    return platform::CurrentThreadId();
}

// The count is cut to 32 bits and wraps to zero after 4294967296 ms, about 49.7 days.
DWORD TickCount() {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

// Lookup and creation share one lock, so two callers asking for the same thread get the same
// queue. The registry keeps only a weak reference; the queue dies unless the caller holds on to
// the result.
std::shared_ptr<ThreadQueue> PrepareQueue(DWORD threadId) {
    auto& queues = registry();
    std::scoped_lock guard(queues.lock);
    auto& slot = queues.queues[threadId];
    if (auto existing = slot.lock())
        return existing;
    auto queue = std::make_shared<ThreadQueue>(threadId);
    slot = queue;
    return queue;
}

// The first call registers the queue and makes this thread its owner, which arms the teardown in
// QueueHolder. Later calls do not touch the registry.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!currentHolder.queue)
        currentHolder.queue = PrepareQueue(CurrentThreadId());
    return currentHolder.queue;
}

// Never creates a queue: the result is null for a thread that has none or whose queue has already
// gone.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
    auto& queues = registry();
    std::scoped_lock guard(queues.lock);
    auto found = queues.queues.find(threadId);
    if (found == queues.queues.end())
        return nullptr;
    return found->second.lock();
}

// The first answer wins. After ReplyMessage or a time-out has set `replied`, the result of the
// finished procedure is dropped here. Notifications have no sender and need no answer. The outcome
// fields are guarded by the sender's lock, not the receiver's, because the sender is the one who
// waits on them.
void Reply(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
    if (!sent->sender)
        return;
    {
        std::scoped_lock guard(sent->sender->lock);
        if (sent->replied)
            return;
        sent->replied = true;
        sent->result = result;
    }
    sent->sender->Wake();
}

// Follows the same first-answer rule as Reply, but makes SendAndWait return false with `error` as
// the last error.
void Fail(const std::shared_ptr<SentMessage>& sent, DWORD error) {
    if (!sent->sender)
        return;
    {
        std::scoped_lock guard(sent->sender->lock);
        if (sent->replied)
            return;
        sent->replied = true;
        sent->failed = true;
        sent->error = error;
    }
    sent->sender->Wake();
}

// A thread asleep in GetMessage or WaitMessage is not hung, however long it sleeps. One that last
// looked 6000 ms ago and is not waiting is.
bool IsHung(ThreadQueue& queue) {
    std::scoped_lock guard(queue.lock);
    return !queue.waitingForInput && Clock::now() - queue.lastLook > hungThreshold;
}

// Handles at most one message and returns whether one was taken, even if it could only be failed.
// Callers use that result to loop or to check their own state again.
bool HandleIncomingSent(const std::shared_ptr<ThreadQueue>& queue) {
    std::shared_ptr<SentMessage> sent;
    {
        std::scoped_lock guard(queue->lock);
        queue->lastLook = Clock::now();
        if (queue->incoming.empty())
            return false;
        sent = std::move(queue->incoming.front());
        queue->incoming.pop_front();
    }
    // The window may have gone since the message was queued, so it is looked up again by handle
    // and its thread is compared.
    auto window = FindLocalWindow(sent->hwnd);
    if (!window || window->threadId != queue->threadId) {
        Fail(sent, ERROR_INVALID_WINDOW_HANDLE);
        return true;
    }
    // This works as a stack: the procedure may itself wait in SendAndWait and handle further
    // messages there, so the innermost one is at the back, where InSendMessage and ReplyMessage
    // look.
    queue->handling.push_back(sent);
    const LRESULT result = CallProcedure(window, sent->message, sent->wParam, sent->lParam);
    queue->handling.pop_back();
    Reply(sent, result);
    return true;
}

bool SendAndWait(const std::shared_ptr<ThreadQueue>& owner, HWND hwnd, UINT message, WPARAM wParam,
                 LPARAM lParam, DWORD timeout, UINT flags, LRESULT* result) {
    // Asked before anything is queued, so a hung receiver will not find the message later.
    if ((flags & SMTO_ABORTIFHUNG) && IsHung(*owner)) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    auto me = CurrentQueue();
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    // Naming the sender is what makes Reply and Fail store an outcome and wake this thread.
    sent->sender = me;
    {
        std::scoped_lock guard(owner->lock);
        if (!owner->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        owner->incoming.push_back(sent);
        owner->changedBits |= QS_SENDMESSAGE;
    }
    owner->Wake();
    SetInputEvent(*owner);

    // INFINITE maps to max(), which the time check below does not reach and WaitForWake treats as
    // no limit.
    const auto deadline = timeout == INFINITE ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        {
            std::scoped_lock guard(me->lock);
            if (sent->replied) {
                if (sent->failed) {
                    SetLastError(sent->error);
                    return false;
                }
                *result = sent->result;
                return true;
            }
        }
        // Serving messages sent to this thread while it waits lets two threads send to each other
        // without deadlock. The loop then starts over, since the reply may have arrived while the
        // procedure ran.
        if (HandleIncomingSent(me))
            continue;
        if (Clock::now() >= deadline) {
            // The reply may have come in since the check at the top of the loop. In that case the
            // next round returns it instead of reporting a time-out.
            std::scoped_lock guard(me->lock);
            if (!sent->replied) {
                // The owner may still handle it later; its reply then goes nowhere.
                sent->replied = true;
                sent->failed = true;
                SetLastError(ERROR_TIMEOUT);
                return false;
            }
            continue;
        }
        WaitForWake(*me, deadline);
    }
}

} // namespace platform::detail

using namespace platform::detail;

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_COPYDATA) {
        // The block would be gone before the receiver reads it.
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // Without a window the message goes to the calling thread's own queue, and only a null or -1
    // filter will find it.
    if (hWnd == nullptr)
        return PostThreadMessage(platform::detail::CurrentThreadId(), Msg, wParam, lParam);
    if (hWnd == HWND_BROADCAST) {
        // The handles are collected first, so no posting happens while the windows are being
        // enumerated. Individual failures are ignored and the broadcast reports success.
        std::vector<HWND> targets;
        EnumWindows(
            [](HWND window, LPARAM list) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&targets));
        for (HWND target : targets)
            PostMessage(target, Msg, wParam, lParam);
        return TRUE;
    }
    if (auto window = FindLocalWindow(hWnd)) {
        if (Enqueue(window->queue, hWnd, Msg, wParam, lParam))
            return TRUE;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RemoteWindow remote;
    if (RouteToRemote(hWnd, &remote)) {
        LRESULT ignored = 0;
        return RemoteCall(remote, RemoteKind::Post, Msg, wParam, lParam, 0, INFINITE, &ignored)
                   ? TRUE
                   : FALSE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_COPYDATA) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // The calling thread gets a queue on demand. Another thread must already have one, otherwise
    // the call fails with ERROR_INVALID_THREAD_ID.
    auto queue =
        idThread == platform::detail::CurrentThreadId() ? CurrentQueue() : QueueOfThread(idThread);
    if (!queue || !Enqueue(queue, nullptr, Msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

// A failed send also returns 0, so a caller who must tell it from a genuine zero result needs
// SendMessageTimeout.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeout(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                           UINT uTimeout, PDWORD_PTR lpdwResult) {
    LRESULT result = 0;
    bool ok = false;
    if (auto window = FindLocalWindow(hWnd)) {
        // A send within the same thread is a direct call that bypasses the queue. The time-out and
        // flags have no effect, and messages already posted are overtaken.
        if (window->threadId == platform::detail::CurrentThreadId()) {
            result = CallProcedure(window, Msg, wParam, lParam);
            ok = true;
        } else {
            ok = SendAndWait(window->queue, hWnd, Msg, wParam, lParam, uTimeout, fuFlags, &result);
        }
    } else {
        RemoteWindow remote;
        if (RouteToRemote(hWnd, &remote)) {
            ok = RemoteCall(remote, RemoteKind::Send, Msg, wParam, lParam, fuFlags, uTimeout,
                            &result);
        } else {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        }
    }
    // On failure the caller's result is set to zero, so it does not keep an old value.
    if (lpdwResult)
        *lpdwResult = ok ? static_cast<DWORD_PTR>(result) : 0;
    return ok ? TRUE : FALSE;
}

BOOL SendNotifyMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_COPYDATA) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (auto window = FindLocalWindow(hWnd)) {
        // On its own thread the procedure runs before this returns; for another thread the message
        // is only queued.
        if (window->threadId == platform::detail::CurrentThreadId()) {
            CallProcedure(window, Msg, wParam, lParam);
            return TRUE;
        }
        // `sender` is left empty, which marks a notification: Reply and Fail ignore it, and
        // InSendMessageEx reports ISMEX_NOTIFY.
        auto sent = std::make_shared<SentMessage>();
        sent->hwnd = hWnd;
        sent->message = Msg;
        sent->wParam = wParam;
        sent->lParam = lParam;
        {
            std::scoped_lock guard(window->queue->lock);
            if (!window->queue->alive) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            window->queue->incoming.push_back(std::move(sent));
            window->queue->changedBits |= QS_SENDMESSAGE;
        }
        window->queue->Wake();
        SetInputEvent(*window->queue);
        return TRUE;
    }
    RemoteWindow remote;
    if (RouteToRemote(hWnd, &remote)) {
        LRESULT ignored = 0;
        return RemoteCall(remote, RemoteKind::Notify, Msg, wParam, lParam, 0, INFINITE, &ignored)
                   ? TRUE
                   : FALSE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

// Handles pending sent messages even if it then finds nothing to return. Unlike GetMessage it
// returns TRUE for WM_QUIT, so the caller has to check for it.
BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto queue = CurrentQueue();
    return TakeMessage(queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax,
                       (wRemoveMsg & PM_REMOVE) != 0, nullptr)
               ? TRUE
               : FALSE;
}

// Has three outcomes: -1 for bad arguments, FALSE for WM_QUIT and TRUE for any other message. A
// loop that tests only for non-zero would treat -1 as a message.
BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!IsValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto queue = CurrentQueue();
    for (;;) {
        // Started afresh each round: TakeMessage lowers it to the next matching timer, and with no
        // such timer the thread sleeps until it is woken.
        auto nextTimer = Clock::time_point::max();
        if (TakeMessage(queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, &nextTimer))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        {
            std::scoped_lock guard(queue->lock);
            // Keeps IsHung from reporting an idle thread, which may sleep far longer than the
            // threshold.
            queue->waitingForInput = true;
        }
        WaitForWake(*queue, nextTimer);
        {
            std::scoped_lock guard(queue->lock);
            queue->waitingForInput = false;
        }
    }
}

// Returns as soon as something is pending but removes and handles nothing, not even sent messages;
// the caller's next PeekMessage or GetMessage does that.
BOOL WaitMessage() {
    auto queue = CurrentQueue();
    for (;;) {
        auto nextTimer = Clock::time_point::max();
        if (PaintPending(*queue))
            return TRUE;
        {
            std::scoped_lock guard(queue->lock);
            if (!queue->posted.empty() || !queue->incoming.empty() || queue->quitPosted)
                return TRUE;
            for (const auto& timer : queue->timers) {
                if (timer.due <= Clock::now())
                    return TRUE;
                nextTimer = std::min(nextTimer, timer.due);
            }
            // Set under the same lock as the checks above. A message added once the lock is free
            // fires the wake counter, which ends the sleep below at once.
            queue->waitingForInput = true;
        }
        WaitForWake(*queue, nextTimer);
        std::scoped_lock guard(queue->lock);
        queue->waitingForInput = false;
    }
}

BOOL TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
        return FALSE;
    // Only keys whose character does not depend on the shift state; the keyboard layer maps
    // the rest.
    const auto key = lpMsg->wParam;
    wchar_t character = 0;
    // With a hook installed its answer is final, even when it is zero. The fallback covers only
    // keys whose code equals the character, so key '7' gives L'7'.
    if (const auto keyCharacter = LayerHooks().keyCharacter) {
        character = keyCharacter(key, lpMsg->lParam);
    } else if (key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B || key == 0x20 ||
               (key >= '0' && key <= '9')) {
        character = static_cast<wchar_t>(key);
    }
    // A zero character means that the key produces none, so nothing is queued, yet the function
    // still returns TRUE for a key-down message.
    auto window = character ? FindLocalWindow(lpMsg->hwnd) : nullptr;
    if (window) {
        // The character goes first, ahead of the key's own WM_KEYUP already queued.
        MSG charMsg = *lpMsg;
        charMsg.message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
        charMsg.wParam = static_cast<WPARAM>(character);
        {
            std::scoped_lock guard(window->queue->lock);
            window->queue->posted.push_front(QueuedMessage{charMsg, false});
        }
        window->queue->Wake();
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG* lpMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        // Only a procedure of a live timer is called, never a forged pointer.
        auto queue = CurrentQueue();
        // The procedure is looked up under the lock but called after it is released, so it may use
        // this thread's queue itself. If the timer has gone since the message was taken, `proc`
        // stays null and the message is dropped.
        TIMERPROC proc = nullptr;
        {
            std::scoped_lock guard(queue->lock);
            for (const auto& timer : queue->timers) {
                if (timer.hwnd == lpMsg->hwnd && timer.id == lpMsg->wParam &&
                    reinterpret_cast<LPARAM>(timer.proc) == lpMsg->lParam)
                    proc = timer.proc;
            }
        }
        if (proc)
            proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickCount());
        return 0;
    }
    // Thread messages have no window and therefore no procedure to receive them.
    if (lpMsg->hwnd == nullptr)
        return 0;
    auto window = FindLocalWindow(lpMsg->hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window procedure runs only on the thread that owns the window, so a message for another
    // thread's window is refused.
    if (window->threadId != platform::detail::CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return CallProcedure(window, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void PostQuitMessage(int nExitCode) {
    auto queue = CurrentQueue();
    {
        std::scoped_lock guard(queue->lock);
        // Quit is a flag rather than a queued message, which lets TakeMessage deliver it after the
        // posted ones. A second call before it is taken just replaces the exit code.
        queue->quitPosted = true;
        queue->quitCode = nExitCode;
        queue->changedBits |= QS_POSTMESSAGE;
    }
    queue->Wake();
}

DWORD GetQueueStatus(UINT flags) {
    auto queue = CurrentQueue();
    // Asked before the lock is taken, because it calls a layer hook.
    const bool paint = (flags & QS_PAINT) && PaintPending(*queue);
    std::scoped_lock guard(queue->lock);
    DWORD present = paint ? QS_PAINT : 0;
    if (!queue->posted.empty() || queue->quitPosted)
        present |= QS_POSTMESSAGE;
    if (!queue->incoming.empty())
        present |= QS_SENDMESSAGE;
    const auto now = Clock::now();
    for (const auto& timer : queue->timers) {
        if (timer.due <= now)
            present |= QS_TIMER;
    }
    // The high half tells what is waiting now, the low half what was added since the last call.
    // With one new posted message, the first call for QS_POSTMESSAGE reports it in both halves,
    // and a second call only in the high half. Due timers count as changed each time because
    // nothing records them in `changedBits`.
    const DWORD changed = queue->changedBits | (present & QS_TIMER);
    // Clears the bits outside `flags` too, so changes the caller did not ask about will not be
    // reported as new later.
    queue->changedBits = 0;
    return ((present & flags) << 16) | (changed & flags);
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask) {
    // One slot is kept for the input event, so the caller may pass at most MAXIMUM_WAIT_OBJECTS -
    // 1 handles.
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount > 0 && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<platform::Waitable>> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        // The shared references keep the objects alive for the length of the wait.
        auto object = platform::LookupHandleAs<platform::Waitable>(pHandles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    auto queue = CurrentQueue();
    std::shared_ptr<platform::EventObject> inputEvent;
    {
        std::scoped_lock guard(queue->lock);
        // Created on first use and then kept for the thread. It has to be in place before the
        // first input check, so that input arriving after that check sets it.
        if (!queue->inputEvent)
            queue->inputEvent = std::make_shared<platform::EventObject>(false, false);
        inputEvent = std::static_pointer_cast<platform::EventObject>(queue->inputEvent);
    }
    const auto deadline = dwMilliseconds == INFINITE
                              ? Clock::time_point::max()
                              : Clock::now() + std::chrono::milliseconds(dwMilliseconds);

    // Input already waiting counts too; a wait that ignored it could sleep forever.
    auto inputWaiting = [&](Clock::time_point* nextTimer) {
        // Checked before the lock is taken, because it calls a layer hook.
        if ((dwWakeMask & QS_PAINT) && PaintPending(*queue))
            return true;
        std::scoped_lock guard(queue->lock);
        if ((dwWakeMask & QS_POSTMESSAGE) && (!queue->posted.empty() || queue->quitPosted))
            return true;
        if ((dwWakeMask & QS_SENDMESSAGE) && !queue->incoming.empty())
            return true;
        if (dwWakeMask & QS_TIMER) {
            for (const auto& timer : queue->timers) {
                if (timer.due <= Clock::now())
                    return true;
                *nextTimer = std::min(*nextTimer, timer.due);
            }
        }
        return false;
    };

    // Wait-all needs every object and input at once. Input stays in the queue until this thread
    // takes it, so wait for input first and then take all the objects together: a time-out
    // then leaves every object as it was, where taking the objects first would swallow an
    // event or keep a mutex the caller is told it did not get.
    const bool waitAll = fWaitAll && nCount > 0;
    std::vector<std::shared_ptr<platform::Waitable>> allObjects;
    if (waitAll) {
        allObjects.swap(objects);
        // From here `objects` will hold only the input event, and a count of zero keeps its index
        // from being taken for one of the caller's handles.
        nCount = 0;
    }
    // Waits for the caller's objects with whatever time is left, at least 0 ms, so the input phase
    // and this one share a single deadline.
    auto takeAll = [&]() -> DWORD {
        DWORD left = INFINITE;
        if (deadline != Clock::time_point::max()) {
            left = static_cast<DWORD>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count()));
        }
        return platform::WaitForObjects(allObjects, true, left);
    };
    // The input event goes last, so the caller's handles keep their own indices. With two handles,
    // input is reported as WAIT_OBJECT_0 + 2.
    objects.push_back(inputEvent);
    for (;;) {
        auto nextTimer = Clock::time_point::max();
        // Input is looked at before the objects, so it wins when both are ready.
        if (inputWaiting(&nextTimer))
            return waitAll ? takeAll() : WAIT_OBJECT_0 + nCount;
        const auto until = std::min(deadline, nextTimer);
        DWORD left = INFINITE;
        if (until != Clock::time_point::max()) {
            // The conversion cuts off fractions, so 1 ms is added: 2.4 ms left becomes 3. Waiting
            // only 2 would end before the timer is due and send the loop round again for nothing.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                          .count() +
                      1;
            left = static_cast<DWORD>(std::max<std::int64_t>(0, ms));
        }
        const DWORD got = platform::WaitForObjects(objects, false, left);
        if (got == WAIT_FAILED)
            return got;
        if (got == WAIT_TIMEOUT) {
            // The wait may have ended for a timer rather than the caller's deadline. The loop then
            // goes round, and the input check reports the timer if it is due.
            if (Clock::now() >= deadline && !inputWaiting(&nextTimer))
                return WAIT_TIMEOUT;
            continue;
        }
        // Both result ranges are reduced to a plain index, so WAIT_ABANDONED_0 + 1 and
        // WAIT_OBJECT_0 + 1 both give 1. The caller still gets the original value and can tell an
        // abandoned mutex.
        const DWORD index = got >= WAIT_ABANDONED_0 ? got - WAIT_ABANDONED_0 : got - WAIT_OBJECT_0;
        // An index equal to `nCount` is the input event. It is set for any kind of input, so the
        // loop checks again whether the wake mask covers what arrived.
        if (index < nCount)
            return got;
    }
}

BOOL InSendMessage() {
    auto queue = CurrentQueue();
    // Looks only at the innermost message being handled; a notification has no sender and gives
    // FALSE.
    return !queue->handling.empty() && queue->handling.back()->sender ? TRUE : FALSE;
}

DWORD InSendMessageEx(LPVOID) {
    auto queue = CurrentQueue();
    if (queue->handling.empty())
        return ISMEX_NOSEND;
    auto& sent = queue->handling.back();
    if (!sent->sender)
        return ISMEX_NOTIFY;
    // `replied` is guarded by the sender's lock. It is also set when the sender times out, so
    // ISMEX_REPLIED can appear without a ReplyMessage call.
    std::scoped_lock guard(sent->sender->lock);
    return ISMEX_SEND | (sent->replied ? ISMEX_REPLIED : 0);
}

BOOL ReplyMessage(LRESULT lResult) {
    auto queue = CurrentQueue();
    if (queue->handling.empty() || !queue->handling.back()->sender)
        return FALSE;
    // Releases the sender while the procedure is still running. The value the procedure returns
    // later is ignored, because Reply keeps the first answer.
    Reply(queue->handling.back(), lResult);
    return TRUE;
}

DWORD GetMessagePos() {
    auto queue = CurrentQueue();
    std::scoped_lock guard(queue->lock);
    // Packs x into the low 16 bits and y into the high 16: x 10 and y 20 give 0x0014000A.
    return static_cast<DWORD>(MAKELONG(queue->current.pt.x, queue->current.pt.y));
}

LONG GetMessageTime() {
    auto queue = CurrentQueue();
    std::scoped_lock guard(queue->lock);
    // The tick count is reinterpreted as signed, so it turns negative once it passes 2147483647
    // ms, about 24.8 days.
    return static_cast<LONG>(queue->current.time);
}

#pragma once

// Shared state of the window and message layer: thread queues, window objects, classes, and
// the hooks between local windows and those of other programs. Not for callers of the layer.
//
// Lock order: WindowsLock() before any ThreadQueue::lock; never the other way round. No lock is
// held while a window procedure, timer procedure or enumeration callback runs.

#include "platform/win/Window.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::detail {

using Clock = std::chrono::steady_clock;

// A posted message, and whether the user's pen or keys made it: input is aimed again when
// its thread reads it.
struct QueuedMessage : MSG {
    bool input = false;
};

struct ThreadQueue;

// A message sent to a window of another thread (or program), waiting in the owner's queue.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The waiting sender; null when nobody waits for the result (SendNotifyMessage).
    std::shared_ptr<ThreadQueue> sender;
    // Guarded by sender->lock.
    bool replied = false;
    bool failed = false;
    DWORD error = 0;
    LRESULT result = 0;
};

struct QueueTimer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    std::chrono::milliseconds interval{0};
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

struct ThreadQueue {
    explicit ThreadQueue(DWORD owner);
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    // Wakes the owner from any wait of this layer (eventfd, so that a wait for another
    // program's reply can watch it beside the socket).
    void Wake();
    // Empties the wake counter after a wait returned.
    void DrainWake();

    const DWORD threadId;
    const int wakeFd;

    // The thread's windows alive: a thread with none (a device thread) has nothing to paint,
    // and need not look through every window's paint state at each message.
    std::atomic<int> windowCount{0};

    std::mutex lock; // guards everything below
    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<QueueTimer> timers;
    UINT_PTR nextThreadTimerId = 1;
    HWND focus = nullptr;
    bool alive = true;
    DWORD changedBits = 0; // kinds of input that arrived since GetQueueStatus looked
    // For SMTO_ABORTIFHUNG: the owner is hung when it neither waits for input nor looked at
    // its queue for a while.
    bool waitingForInput = false;
    Clock::time_point lastLook = Clock::now();
    // Set when input arrives, for MsgWaitForMultipleObjects; made on first use.
    std::shared_ptr<void> inputEvent;

    // Owner thread only: sent messages being handled, innermost last.
    std::vector<std::shared_ptr<SentMessage>> handling;
    MSG current{};
};

DWORD CurrentThreadId();
DWORD TickCount();

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// Makes the queue of a thread that has not run yet, so that messages posted to it before it
// starts are kept; the thread takes it over on its first use of a queue.
std::shared_ptr<ThreadQueue> PrepareQueue(DWORD threadId);
// The queue of a thread of this process, or null when it has none (or has ended).
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);

// Queues a sent message for its owner and waits for the reply, handling messages sent to
// the caller meanwhile. timeout in ms (INFINITE for none); false with the last error set on
// failure or time-out.
bool SendAndWait(const std::shared_ptr<ThreadQueue>& owner, HWND hwnd, UINT message, WPARAM wParam,
                 LPARAM lParam, DWORD timeout, UINT flags, LRESULT* result);
// Handles every sent message waiting in the caller's queue; true when there was one.
bool HandleIncomingSent(const std::shared_ptr<ThreadQueue>& queue);
void Reply(const std::shared_ptr<SentMessage>& sent, LRESULT result);
void Fail(const std::shared_ptr<SentMessage>& sent, DWORD error);
bool IsHung(ThreadQueue& queue);

struct WindowClass {
    std::wstring name;
    WNDCLASS info{};
    ATOM atom = 0;
    int windowCount = 0; // guarded by WindowsLock()
};

struct WindowObject {
    enum class State { Creating, Alive, Destroying, Destroyed };

    DWORD value = 0;
    std::shared_ptr<WindowClass> windowClass;
    std::shared_ptr<ThreadQueue> queue; // the owner thread's
    DWORD threadId = 0;

    // Guarded by WindowsLock().
    State state = State::Creating;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    std::wstring text;
    RECT rect{}; // in the parent's client area; screen coordinates for a top-level window
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children; // z-order, topmost first
    bool published = false;     // listed in the device root's table of top-level windows
};

std::mutex& WindowsLock();
HWND ToHwnd(DWORD value);
DWORD FromHwnd(HWND hwnd);
// The live (not yet fully destroyed) window of this process; caller holds WindowsLock().
std::shared_ptr<WindowObject> FindWindowLocked(HWND hwnd);
std::shared_ptr<WindowObject> FindLocalWindow(HWND hwnd);
// Calls the window's procedure on the calling thread.
LRESULT CallProcedure(const std::shared_ptr<WindowObject>& window, UINT message, WPARAM wParam,
                      LPARAM lParam);
// Windows of hwnd's subtree (hwnd included), for message filters.
std::vector<HWND> SubtreeOf(HWND hwnd);
// This program's top-level windows, topmost first.
std::vector<HWND> LocalTopLevelWindows();
// The same list; caller holds WindowsLock().
const std::vector<HWND>& LocalTopLevelWindowsLocked();
// Drops the windows of a thread that ended without destroying them.
void ForgetWindowsOfThread(DWORD threadId);
void RemoveTimersOf(const std::shared_ptr<ThreadQueue>& queue, HWND hwnd);

// Between programs (RemoteWindows.cpp).
DWORD AllocateWindowValue();
void PublishWindow(DWORD value, const std::wstring& className, const std::wstring& title,
                   DWORD threadId, bool visible);
void UpdatePublishedTitle(DWORD value, const std::wstring& title);
void UpdatePublishedVisibility(DWORD value, bool visible);
void UnpublishWindow(DWORD value);

struct RemoteWindow {
    DWORD value = 0;
    int pid = 0;
    DWORD threadId = 0;
    std::wstring className;
    std::wstring title;
    bool visible = false;
    std::wstring programFile; // the owning program as a handheld path
};
// A window of another live program of this device root.
bool FindRemoteWindow(HWND hwnd, RemoteWindow* found);
std::vector<RemoteWindow> RemoteWindows();
// The same for sending: remembers where a window lives instead of reading the table each time.
bool RouteToRemote(HWND hwnd, RemoteWindow* found);

enum class RemoteKind : std::uint32_t { Post = 1, Send, Notify, Foreground };
bool RemoteCall(const RemoteWindow& target, RemoteKind kind, UINT message, WPARAM wParam,
                LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result);

bool EqualNoCase(const std::wstring& a, const std::wstring& b);

// The layer that draws windows and routes input (platform/ui) plugs in here; without it the
// window layer works on its own, with client areas as large as their windows and no WM_PAINT.
// The hooks run with no lock of this layer held.
enum WindowChange : UINT {
    WindowChangeGeometry = 0x01,
    WindowChangeShown = 0x02,
    WindowChangeHidden = 0x04,
    WindowChangeZOrder = 0x08,
    WindowChangeDestroyed = 0x10,
    WindowChangeForeground = 0x20,
    WindowChangeStyle = 0x40,
};
struct WindowLayerHooks {
    // Widths of the frame a window with these styles draws around its client area.
    RECT (*frameInsets)(DWORD style, DWORD exStyle) = nullptr;
    // Around a change of a window's place, size, visibility, z-order or style; `changes` holds
    // WindowChange bits. After a destruction the handle is no longer valid.
    void (*beforeChange)(HWND hwnd) = nullptr;
    void (*afterChange)(HWND hwnd, UINT changes) = nullptr;
    // A window of the thread, within `filter` (null: any), that waits for WM_PAINT.
    HWND (*paintPending)(DWORD threadId, HWND filter) = nullptr;
    // DefWindowProc for drawing and input messages; true when the message was handled.
    bool (*defaultProc)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT* result) = nullptr;
    // TranslateMessage: the character a key down makes (0: none).
    wchar_t (*keyCharacter)(WPARAM virtualKey, LPARAM keyData) = nullptr;
    // After SetFocus has moved a thread's focus (and sent its messages).
    void (*focusChanged)(HWND previous, HWND next) = nullptr;
    // A stylus or key message as its thread takes it from the queue: input is routed when it
    // is read, so a window that holds the stylus by then, or has the focus by then, takes it.
    void (*routeInput)(MSG* msg) = nullptr;
};
void SetWindowLayerHooks(const WindowLayerHooks& hooks);
const WindowLayerHooks& LayerHooks();
RECT FrameInsets(DWORD style, DWORD exStyle);

// Wakes a thread for input that is not a posted message (paint, hot keys) and marks `bits`.
void WakeForInput(const std::shared_ptr<ThreadQueue>& queue, DWORD bits);
// Posts an input message stamped with the pointer position; false when the thread has ended.
bool PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT pt, DWORD bits);

} // namespace platform::detail

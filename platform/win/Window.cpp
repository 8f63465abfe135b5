/*
 * Keeps the program's windows and window classes in one locked table and implements the
 * Win32-style calls that create, find, arrange, show and destroy them. A window is a shared
 * WindowObject found by its handle value; the order of children lives in their parent, that of
 * top-level windows in the table. Calls that notify change the state under WindowsLock, release
 * it, and then send messages and run the BeforeChange and AfterChange hooks, because a window
 * procedure may call back into this code and the mutex is not recursive. Creation goes from the
 * table entry through WM_NCCREATE and WM_CREATE to the first WM_SIZE; destruction goes through
 * DestroyTree and Retire. Several queries fall back to other programs' windows when a handle is
 * not local.
 */
#include "platform/win/Window.h"

#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace platform::detail {
namespace {

// Class atoms of the handheld start here; smaller pointer values name a class by atom.
constexpr ATOM firstClassAtom = 0xC000;
constexpr std::uintptr_t atomLimit = 0x10000;
// GetWindowLong(GWL_WNDPROC) cannot hold a 64-bit procedure address; it answers a token from
// this range, which CallWindowProc and SetWindowLong understand.
constexpr DWORD firstProcToken = 0xFFFF0000u;

// The lists hold handles, not pointers, so a handle left over from a destroyed window simply is
// not found in `windows` any more.
struct WindowTables {
    std::mutex lock; // guards everything below and the guarded fields of every window
    // Keyed by handle value. Retire erases the entry, but code that still holds the shared pointer
    // can go on reading the object.
    std::unordered_map<DWORD, std::shared_ptr<WindowObject>> windows;
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = firstClassAtom;
    std::vector<HWND> topLevel; // z-order of this program's top-level windows, topmost first
    // A procedure's index is part of its token, so entries are added at the end and must not be
    // removed or reordered.
    std::vector<WNDPROC> procTokens;
    HWND foreground = nullptr;
};

WindowTables& tables() {
    static auto* state = new WindowTables; // never destroyed: threads may end after exit
    return *state;
}

// Null counts as an atom too, so callers test for it separately.
bool IsAtom(LPCTSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) < atomLimit;
}

// The caller holds WindowsLock. The name is either a string, compared without regard to case, or
// an atom: the second class registered has atom 0xC001, and that value passed as a pointer finds
// it.
std::shared_ptr<WindowClass> FindClassLocked(LPCTSTR name) {
    auto& state = tables();
    if (!name)
        return nullptr;
    if (IsAtom(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
        for (auto& windowClass : state.classes)
            if (windowClass->atom == atom)
                return windowClass;
        return nullptr;
    }
    const std::wstring key(name);
    for (auto& windowClass : state.classes)
        if (EqualNoCase(windowClass->name, key))
            return windowClass;
    return nullptr;
}

// Answers the list that holds this window: its parent's children or the top-level list. The
// pointer may be used only while the caller keeps WindowsLock, and it is null when the parent is
// no longer in the table.
std::vector<HWND>* SiblingsLocked(WindowObject& window) {
    if (window.parent) {
        auto parent = FindWindowLocked(window.parent);
        return parent ? &parent->children : nullptr;
    }
    return &tables().topLevel;
}

void Unlink(std::vector<HWND>& list, HWND hwnd) {
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

// Windows owned by `owner` (directly or through other owned windows) stay above it, as on the
// handheld: when a frame comes to the front after a modal box it owned ends, a dialog the frame
// owns must not fall behind it, or the dialog's taps land on the frame. Their order among
// themselves is kept. Answers the windows moved.
std::vector<HWND> RaiseOwnedLocked(std::vector<HWND>& order, HWND owner) {
    // With F just put in front, the order F, X, D and D owned by F, this collects D and the result
    // is D, F, X. Collecting front to back is what keeps the owned windows' own order.
    std::vector<HWND> owned;
    for (HWND hwnd : order) {
        if (hwnd == owner)
            continue;
        auto window = FindWindowLocked(hwnd);
        // Bounded: an owner chain is short, and a broken one must not loop.
        for (int depth = 0; window && window->owner && depth < 32; ++depth) {
            // An owner given as one of its child windows stands for its top-level window.
            auto ownerWindow = FindWindowLocked(window->owner);
            while (ownerWindow && ownerWindow->parent)
                ownerWindow = FindWindowLocked(ownerWindow->parent);
            if (!ownerWindow)
                break;
            // The comparison is with a top-level window, so `owner` has to be one for anything to
            // match.
            if (ToHwnd(ownerWindow->value) == owner) {
                owned.push_back(hwnd);
                break;
            }
            // Goes on from the owner, so a box owned by a dialog that the frame owns is raised as
            // well.
            window = ownerWindow;
        }
    }
    for (HWND hwnd : owned)
        Unlink(order, hwnd);
    order.insert(order.begin(), owned.begin(), owned.end());
    return owned;
}

// The same procedure gets the same token each time. The third distinct one has index 2 and so the
// token 0xFFFF0002.
LONG_PTR ProcTokenLocked(WNDPROC proc) {
    auto& tokens = tables().procTokens;
    auto found = std::find(tokens.begin(), tokens.end(), proc);
    if (found == tokens.end()) {
        tokens.push_back(proc);
        // push_back may move the storage, so the iterator is taken anew.
        found = tokens.end() - 1;
    }
    return static_cast<LONG_PTR>(firstProcToken + (found - tokens.begin()));
}

// Accepts a token or a full address. 0xFFFF0002 gives index 2 and answers the third stored
// procedure, or null when fewer than three tokens have been handed out. Values above 32 bits are
// taken as addresses unchanged.
WNDPROC ProcFromValueLocked(LONG_PTR value) {
    const auto raw = static_cast<std::uintptr_t>(value);
    if (raw >= firstProcToken && raw <= 0xFFFFFFFFu) {
        const auto index = raw - firstProcToken;
        auto& tokens = tables().procTokens;
        return index < tokens.size() ? tokens[index] : nullptr;
    }
    if (raw <= 0xFFFFFFFFu)
        return nullptr; // a truncated address: calling it would jump anywhere
    return reinterpret_cast<WNDPROC>(raw);
}

// Needed only for windows of another thread: their state changes go through their owner.
bool OwnedByCaller(const WindowObject& window) {
    return window.threadId == CurrentThreadId();
}

// Read without a lock, so the hooks have to be installed before other threads work with windows.
// An unset hook is skipped by its callers.
WindowLayerHooks& hooks() {
    static WindowLayerHooks installed; // set once when the drawing layer loads
    return installed;
}

// Called before the state changes and with WindowsLock released, so the hook can still look the
// window up as it was.
void BeforeChange(HWND hwnd) {
    if (hooks().beforeChange)
        hooks().beforeChange(hwnd);
}

// Called after the state has changed, without WindowsLock. The handle value is copied under the
// lock and the published entry is updated after it, so the lock is not held during that work. With
// no change bits nothing happens at all.
void AfterChange(HWND hwnd, UINT changes) {
    if (changes & (WindowChangeShown | WindowChangeHidden)) {
        DWORD published = 0;
        {
            std::scoped_lock guard(WindowsLock());
            if (auto window = FindWindowLocked(hwnd); window && window->published)
                published = window->value;
        }
        // Other programs look for a visible main window in the table.
        if (published)
            UpdatePublishedVisibility(published, (changes & WindowChangeShown) != 0);
    }
    if (changes && hooks().afterChange)
        hooks().afterChange(hwnd, changes);
}

// WM_MOVE carries the client area's origin, WM_SIZE its size.
void NotifyGeometry(HWND hwnd, const RECT& before, const RECT& after, const RECT& insets) {
    if (before.left != after.left || before.top != after.top)
        SendMessage(hwnd, WM_MOVE, 0, MAKELONG(after.left + insets.left, after.top + insets.top));
    // For a rectangle from 10,20 to 110,70 with insets of 15 at the top and 1 on the other sides,
    // WM_MOVE carries 11,35 and WM_SIZE carries 98 by 34. The clamp to 0 covers a window smaller
    // than its frame.
    const LONG width = after.right - after.left;
    const LONG height = after.bottom - after.top;
    if (width != before.right - before.left || height != before.bottom - before.top)
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                    MAKELONG(std::max<LONG>(0, width - insets.left - insets.right),
                             std::max<LONG>(0, height - insets.top - insets.bottom)));
}

void DestroyTree(HWND hwnd);

// Takes a window out of every table once its last message has been handled.
void Retire(const std::shared_ptr<WindowObject>& window) {
    const HWND hwnd = ToHwnd(window->value);
    bool published = false;
    {
        // One hold of the lock covers list, state, counts and map, so other threads see the window
        // either whole or gone.
        std::scoped_lock guard(WindowsLock());
        auto& state = tables();
        if (auto* siblings = SiblingsLocked(*window))
            Unlink(*siblings, hwnd);
        // Holders of the shared pointer learn from this state that the window is gone;
        // CallProcedure then refuses to run its procedure.
        window->state = WindowObject::State::Destroyed;
        // Balances the increments in CreateWindowEx. UnregisterClass relies on this count reaching
        // 0.
        window->windowClass->windowCount--;
        window->queue->windowCount--;
        published = window->published;
        window->published = false;
        state.windows.erase(window->value);
        if (state.foreground == hwnd)
            state.foreground = nullptr;
    }
    {
        // The queue has a lock of its own, taken here only after WindowsLock has been released, so
        // this function does not nest the two.
        std::scoped_lock guard(window->queue->lock);
        if (window->queue->focus == hwnd)
            window->queue->focus = nullptr;
        // Keys typed at a window that closed before they were read go to the focus then.
        auto& posted = window->queue->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(),
                                    [&](const QueuedMessage& msg) {
                                        // Drops what was posted to this window, except key
                                        // messages that came from real input. A WM_KEYDOWN posted
                                        // by the program itself has no input mark and is dropped
                                        // too.
                                        return msg.hwnd == hwnd &&
                                               !(msg.input && msg.message >= WM_KEYFIRST &&
                                                 msg.message <= WM_KEYLAST);
                                    }),
                     posted.end());
    }
    RemoveTimersOf(window->queue, hwnd);
    if (published)
        UnpublishWindow(window->value);
}

// Tears down a window with its owned windows and children. The Destroying state makes it run once:
// a WM_DESTROY handler that destroys the same window again returns at the check below. In that
// state the window can still be looked up, so its handlers can use their own handle until Retire.
void DestroyTree(HWND hwnd) {
    std::shared_ptr<WindowObject> window;
    std::vector<HWND> children;
    std::vector<HWND> owned;
    if (auto found = FindLocalWindow(hwnd);
        found && found->state != WindowObject::State::Destroying)
        BeforeChange(hwnd); // while it still shows, so that what it covered is repainted
    {
        std::scoped_lock guard(WindowsLock());
        window = FindWindowLocked(hwnd);
        if (!window || window->state == WindowObject::State::Destroying)
            return;
        window->state = WindowObject::State::Destroying;
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        // Children and owned windows are copied because the handlers that run below change these
        // lists.
        children = window->children;
        for (auto& [value, other] : tables().windows)
            if (other->owner == hwnd && other->state == WindowObject::State::Alive)
                owned.push_back(ToHwnd(value));
    }
    // Owned windows go first, before this window hears WM_DESTROY. DestroyWindow is used here, so
    // its rule about the calling thread applies to them as well.
    for (HWND ownedWindow : owned)
        DestroyWindow(ownedWindow);
    // The parent hears WM_DESTROY while its children still exist (it may read them), and
    // WM_NCDESTROY after they are gone.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // A child that a handler has already destroyed is no longer found, and the call returns at
    // once.
    for (HWND child : children)
        DestroyTree(child);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    // The local shared pointer keeps the object alive while Retire takes it out of the table.
    Retire(window);
    AfterChange(hwnd, WindowChangeDestroyed);
}

} // namespace

std::mutex& WindowsLock() {
    return tables().lock;
}

void SetWindowLayerHooks(const WindowLayerHooks& installed) {
    hooks() = installed;
}

const WindowLayerHooks& LayerHooks() {
    return hooks();
}

// Without a hook there is no frame, and client area and window coincide. Some callers hold
// WindowsLock here, so the hook must not take it.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    return hooks().frameInsets ? hooks().frameInsets(style, exStyle) : RECT{0, 0, 0, 0};
}

HWND ToHwnd(DWORD value) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// A value that does not fit in 32 bits, such as a handle made from -1, becomes 0, which
// FindWindowLocked treats as no window.
DWORD FromHwnd(HWND hwnd) {
    const auto raw = reinterpret_cast<std::uintptr_t>(hwnd);
    return raw > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(raw);
}

// The sizes are compared first because this form of std::equal reads as many characters from `b`
// as `a` has.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) ==
                      std::towlower(static_cast<wint_t>(y));
           });
}

// The caller holds WindowsLock. Windows still being created or being destroyed are found, because
// their own handlers need them; null, oversized and unknown handles answer null.
std::shared_ptr<WindowObject> FindWindowLocked(HWND hwnd) {
    const DWORD value = FromHwnd(hwnd);
    if (value == 0)
        return nullptr;
    auto& windows = tables().windows;
    auto found = windows.find(value);
    if (found == windows.end() || found->second->state == WindowObject::State::Destroyed)
        return nullptr;
    return found->second;
}

// Takes WindowsLock itself, so the caller must not hold it. The result keeps the object's memory
// alive, but another thread may destroy the window right after the return; code that depends on
// its state checks again under the lock.
std::shared_ptr<WindowObject> FindLocalWindow(HWND hwnd) {
    std::scoped_lock guard(WindowsLock());
    return FindWindowLocked(hwnd);
}

// Works on the object instead of looking up the handle. The procedure is copied under the lock and
// called without it, so it can use any window call, and a replacement made meanwhile counts from
// the next message.
LRESULT CallProcedure(const std::shared_ptr<WindowObject>& window, UINT message, WPARAM wParam,
                      LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::scoped_lock guard(WindowsLock());
        if (window->state == WindowObject::State::Destroyed) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = window->proc;
    }
    const HWND hwnd = ToHwnd(window->value);
    return proc ? proc(hwnd, message, wParam, lParam)
                : DefWindowProc(hwnd, message, wParam, lParam);
}

// The result starts with the window itself, and a parent comes before its descendants. Siblings
// come out last first, because the end of `pending` is taken: children A, B give root, B, A. An
// unknown handle gives an empty list.
std::vector<HWND> SubtreeOf(HWND hwnd) {
    std::vector<HWND> result;
    std::scoped_lock guard(WindowsLock());
    std::vector<HWND> pending{hwnd};
    while (!pending.empty()) {
        HWND next = pending.back();
        pending.pop_back();
        auto window = FindWindowLocked(next);
        if (!window)
            continue;
        result.push_back(next);
        pending.insert(pending.end(), window->children.begin(), window->children.end());
    }
    return result;
}

std::vector<HWND> LocalTopLevelWindows() {
    std::scoped_lock guard(WindowsLock());
    return tables().topLevel;
}

// Gives the list itself, not a copy, so the caller must hold WindowsLock for as long as it uses
// the reference.
const std::vector<HWND>& LocalTopLevelWindowsLocked() {
    return tables().topLevel;
}

void ForgetWindowsOfThread(DWORD threadId) {
    // Collected first, because Retire erases from the map that is being walked here.
    std::vector<std::shared_ptr<WindowObject>> ended;
    {
        std::scoped_lock guard(WindowsLock());
        for (auto& [value, window] : tables().windows)
            if (window->threadId == threadId)
                ended.push_back(window);
    }
    // No procedure runs here: the thread that would run it is gone.
    for (auto& window : ended) {
        {
            std::scoped_lock guard(WindowsLock());
            // The hooks run between two turns of this loop, so a window may have been retired
            // since it was collected.
            if (window->state == WindowObject::State::Destroyed)
                continue;
        }
        BeforeChange(ToHwnd(window->value));
        Retire(window);
        AfterChange(ToHwnd(window->value), WindowChangeDestroyed);
    }
}

} // namespace platform::detail

using namespace platform::detail;

// A class name must be a non-empty string; an atom cannot name a new class. Negative extra sizes
// are refused because CreateWindowEx converts cbWndExtra to an unsigned size.
ATOM RegisterClass(const WNDCLASS* lpWndClass) {
    if (!lpWndClass || !lpWndClass->lpszClassName || IsAtom(lpWndClass->lpszClassName) ||
        !*lpWndClass->lpszClassName || lpWndClass->cbWndExtra < 0 || lpWndClass->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::scoped_lock guard(WindowsLock());
    auto& state = tables();
    // Names are unique in the whole program without regard to case, whatever hInstance says.
    if (FindClassLocked(lpWndClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = lpWndClass->lpszClassName;
    windowClass->info = *lpWndClass;
    // The stored info points at the class's own copy of the name, so the caller's string may go
    // away after the call. The class object stays where it is in memory, which keeps this pointer
    // valid.
    windowClass->info.lpszClassName = windowClass->name.c_str();
    windowClass->info.lpszMenuName = nullptr;
    // Atoms count upwards and are not given back when a class is unregistered.
    windowClass->atom = state.nextAtom++;
    state.classes.push_back(windowClass);
    return windowClass->atom;
}

BOOL UnregisterClass(LPCTSTR lpClassName, HINSTANCE) {
    std::scoped_lock guard(WindowsLock());
    auto windowClass = FindClassLocked(lpClassName);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Refused while a window of the class is in the table. Retire lowers the count, so the windows
    // have to be destroyed first.
    if (windowClass->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto& classes = tables().classes;
    classes.erase(std::remove(classes.begin(), classes.end(), windowClass), classes.end());
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCTSTR lpClassName, LPWNDCLASS lpWndClass) {
    std::scoped_lock guard(WindowsLock());
    auto windowClass = FindClassLocked(lpClassName);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A null buffer turns the call into a test of whether the class exists. The copied name
    // pointer refers to the class's own string, so it should not be kept beyond the class.
    if (lpWndClass)
        *lpWndClass = windowClass->info;
    return TRUE;
}

int GetClassName(HWND hWnd, LPTSTR lpClassName, int nMaxCount) {
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring name;
    if (auto window = FindLocalWindow(hWnd)) {
        name = window->windowClass->name;
    } else {
        RemoteWindow remote;
        if (!FindRemoteWindow(hWnd, &remote)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = remote.className;
    }
    // One place is kept for the terminator: "Button" with room for 4 gives "But" and answers 3.
    const auto count = std::min<std::size_t>(name.size(), static_cast<std::size_t>(nMaxCount - 1));
    std::wmemcpy(lpClassName, name.data(), count);
    lpClassName[count] = L'\0';
    return static_cast<int>(count);
}

namespace {
// Per thread, so a hook set by one thread does not see windows that another thread creates at the
// same time.
thread_local platform::WindowCreationHook creationHook = nullptr;
} // namespace

// Answers the hook that was set before, so that nested users can put it back when they are done.
platform::WindowCreationHook platform::SetWindowCreationHook(WindowCreationHook hook) {
    return std::exchange(creationHook, hook);
}

HWND CreateWindowEx(DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                    HINSTANCE hInstance, LPVOID lpParam) {
    const bool child = (dwStyle & WS_CHILD) != 0;
    if (child && !hWndParent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // The creating thread owns the window: its queue and thread id are stored in the object below.
    auto queue = CurrentQueue();
    auto window = std::make_shared<WindowObject>();
    {
        // Class and parent are checked before a handle value is spent on the window.
        std::scoped_lock guard(WindowsLock());
        auto windowClass = FindClassLocked(lpClassName);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (hWndParent && !FindWindowLocked(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        window->windowClass = windowClass;
        // The window has its own copy of the procedure, so replacing it later affects this window
        // alone.
        window->proc = windowClass->info.lpfnWndProc;
        window->extra.assign(static_cast<std::size_t>(windowClass->info.cbWndExtra), 0);
    }
    // Allocated outside the lock: it may wait for the device root's counter file. A window this
    // program made under an earlier device root may still hold a value the new root hands out.
    do
        window->value = AllocateWindowValue();
    while (window->value != 0 && FindLocalWindow(ToHwnd(window->value)));
    if (window->value == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const HWND hwnd = ToHwnd(window->value);
    window->queue = queue;
    window->threadId = queue->threadId;
    window->style = dwStyle;
    window->exStyle = dwExStyle;
    // For a child the menu argument is its control id: 1001 passed here is what GetDlgItem later
    // finds. Top-level windows get 0.
    window->id = child ? static_cast<LONG_PTR>(reinterpret_cast<std::intptr_t>(hMenu)) : 0;
    auto orZero = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
    // Defaulted coordinates and sizes become 0, and a negative size does too. With x 10 and a
    // defaulted width, left and right are both 10, so the window starts empty.
    window->rect = {orZero(x), orZero(y), orZero(x) + std::max(0, orZero(nWidth)),
                    orZero(y) + std::max(0, orZero(nHeight))};
    {
        std::scoped_lock guard(WindowsLock());
        auto& state = tables();
        // The parent may have gone while the handle was allocated.
        if (hWndParent && !FindWindowLocked(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (child) {
            window->parent = hWndParent;
            // Siblings keep creation order, which is also the dialog tab order.
            FindWindowLocked(hWndParent)->children.push_back(hwnd);
        } else {
            // Without WS_CHILD the given parent is only an owner: the window goes to the front of
            // the top-level list and its rectangle is not relative to the owner.
            window->owner = hWndParent;
            state.topLevel.insert(state.topLevel.begin(), hwnd);
        }
        // From here on the window is visible to lookups, and every failure has to go through
        // Retire to undo the counts and the lists.
        window->windowClass->windowCount++;
        window->queue->windowCount++;
        state.windows.emplace(window->value, window);
    }

    CREATESTRUCT create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    // Taken from the stored rectangle, so the handlers see the values after defaults and negative
    // sizes were replaced.
    create.x = static_cast<int>(window->rect.left);
    create.y = static_cast<int>(window->rect.top);
    create.cx = static_cast<int>(window->rect.right - window->rect.left);
    create.cy = static_cast<int>(window->rect.bottom - window->rect.top);
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;

    // Runs before the first message, when the handle can already be looked up, so the hook can
    // attach an object or replace the procedure in time for WM_NCCREATE.
    if (creationHook)
        creationHook(hwnd, &create);
    // A window that refuses WM_NCCREATE hears WM_NCDESTROY but no WM_DESTROY, and is taken out of
    // the table directly.
    if (!CallProcedure(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        CallProcedure(window, WM_NCDESTROY, 0, 0);
        Retire(window);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    {
        std::scoped_lock guard(WindowsLock());
        // Only Creating becomes Alive, so a state set by a handler that has begun to destroy the
        // window stands.
        if (window->state == WindowObject::State::Creating)
            window->state = WindowObject::State::Alive;
    }
    if (!child) {
        std::wstring text;
        bool visible = false;
        {
            std::scoped_lock guard(WindowsLock());
            // Read from the window instead of the arguments, because the WM_NCCREATE handling
            // decides the text and may have changed the style.
            text = window->text;
            visible = (window->style & WS_VISIBLE) != 0;
            window->published = true;
        }
        PublishWindow(window->value, window->windowClass->name, text, window->threadId, visible);
    }
    // From this message on a failure is a full destruction, with WM_DESTROY and WM_NCDESTROY,
    // since the handler may already have made children.
    if (CallProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr; // destroyed by its own WM_CREATE handler
    RECT rect;
    bool visible = false;
    RECT insets{};
    {
        std::scoped_lock guard(WindowsLock());
        // Read again, because the WM_CREATE handler may have moved, resized, shown or restyled the
        // window.
        rect = window->rect;
        visible = (window->style & WS_VISIBLE) != 0;
        insets = FrameInsets(window->style, window->exStyle);
    }
    // Sent even when nothing has changed since creation, so that a window laying itself out in
    // WM_SIZE gets its first layout.
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                MAKELONG(std::max<LONG>(0, rect.right - rect.left - insets.left - insets.right),
                         std::max<LONG>(0, rect.bottom - rect.top - insets.top - insets.bottom)));
    SendMessage(hwnd, WM_MOVE, 0, MAKELONG(rect.left + insets.left, rect.top + insets.top));
    if (visible) // a visible top-level window is activated as it appears
        AfterChange(hwnd,
                    WindowChangeShown | (child ? 0u : static_cast<UINT>(WindowChangeForeground)));
    return hwnd;
}

HWND CreateWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                  LPVOID lpParam) {
    return CreateWindowEx(0, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,
                          hMenu, hInstance, lpParam);
}

BOOL DestroyWindow(HWND hWnd) {
    auto window = FindLocalWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the owning thread may destroy a window. DestroyTree then runs the handlers on the
    // thread they belong to.
    if (!OwnedByCaller(*window)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DestroyTree(hWnd);
    return TRUE;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    auto window = FindLocalWindow(hWnd);
    if (!window)
        return 0;
    // The drawing layer has the first say. When its hook answers true, its result is final and the
    // cases below are not reached.
    if (hooks().defaultProc) {
        LRESULT result = 0;
        if (hooks().defaultProc(hWnd, Msg, wParam, lParam, &result))
            return result;
    }
    switch (Msg) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // A small integer in place of the name is not a pointer to text and must not be read as a
        // string.
        if (create && create->lpszName && !IsAtom(create->lpszName)) {
            std::scoped_lock guard(WindowsLock());
            window->text = create->lpszName;
        }
        // TRUE lets creation go on. A procedure that handles WM_NCCREATE itself and answers 0
        // makes CreateWindowEx fail.
        return TRUE;
    }
    case WM_SETTEXT: {
        // Copied before the lock is taken; a null pointer sets an empty text. The published title
        // is updated after the lock is released.
        std::wstring text = lParam ? reinterpret_cast<LPCTSTR>(lParam) : L"";
        bool published = false;
        {
            std::scoped_lock guard(WindowsLock());
            window->text = text;
            published = window->published;
        }
        if (published)
            UpdatePublishedTitle(window->value, text);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPTSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::scoped_lock guard(WindowsLock());
        // wParam counts the terminator: a text of 5 characters with wParam 3 copies 2 and answers
        // 2. The check for 0 above keeps the subtraction from wrapping.
        const auto count = std::min<std::size_t>(window->text.size(), wParam - 1);
        std::wmemcpy(buffer, window->text.data(), count);
        buffer[count] = L'\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        std::scoped_lock guard(WindowsLock());
        return static_cast<LRESULT>(window->text.size());
    }
    case WM_CLOSE:
        // A window that wants to stay open must handle WM_CLOSE itself and not pass it on to here.
        DestroyWindow(hWnd);
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::scoped_lock guard(WindowsLock());
        // The argument may be a real address or a token from GetWindowLong, so a saved previous
        // procedure of either kind works.
        proc = ProcFromValueLocked(reinterpret_cast<LONG_PTR>(lpPrevWndFunc));
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return proc(hWnd, Msg, wParam, lParam);
}

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (nIndex) {
    case GWL_STYLE:
        // Goes through the signed 32-bit type, so a style with its top bit set comes back
        // negative, as it does from GetWindowLong.
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWL_ID:
        return window->id;
    case GWL_USERDATA:
        return window->userData;
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWL_HWNDPARENT:
        // One index serves both relations: a child answers its parent, a top-level window its
        // owner or null.
        return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->windowClass->info.hInstance);
    default:
        break;
    }
    // Unknown negative indexes are caught before the conversion to unsigned. A whole LONG_PTR must
    // fit: with 12 extra bytes and 8-byte values the last valid offset is 4.
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) > window->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value = 0;
    // Copied byte by byte, because the offset need not be aligned for a LONG_PTR.
    std::memcpy(&value, window->extra.data() + nIndex, sizeof value);
    return value;
}

LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (nIndex) {
    case GWL_STYLE:
        previous = static_cast<LONG>(window->style);
        // Only the stored bits change; no message is sent and no hook runs. A caller that wants
        // the frame to follow calls SetWindowPos with SWP_FRAMECHANGED.
        window->style = static_cast<DWORD>(dwNewLong);
        break;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(window->exStyle);
        window->exStyle = static_cast<DWORD>(dwNewLong);
        break;
    case GWL_ID:
        previous = window->id;
        window->id = dwNewLong;
        break;
    case GWL_USERDATA:
        previous = window->userData;
        window->userData = dwNewLong;
        break;
    case GWL_WNDPROC: {
        // Resolved before anything is stored, so a bad value leaves the current procedure in
        // place.
        WNDPROC proc = ProcFromValueLocked(dwNewLong);
        if (!proc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = proc;
        break;
    }
    default:
        if (nIndex < 0 ||
            static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) > window->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        std::memcpy(&previous, window->extra.data() + nIndex, sizeof previous);
        std::memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
        break;
    }
    SetLastError(ERROR_SUCCESS); // a previous value of 0 is then not mistaken for failure
    return previous;
}

LONG GetWindowLong(HWND hWnd, int nIndex) {
    if (nIndex == GWL_WNDPROC) {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Answers a token where GetWindowLongPtr answers the address. It can be handed to
        // CallWindowProc or back to SetWindowLong.
        return static_cast<LONG>(ProcTokenLocked(window->proc));
    }
    if (nIndex >= 0) {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Only 4 bytes have to fit here, so with 12 extra bytes offset 8 is valid, though
        // GetWindowLongPtr refuses it.
        if (static_cast<std::size_t>(nIndex) + sizeof(LONG) > window->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG value = 0;
        std::memcpy(&value, window->extra.data() + nIndex, sizeof value);
        return value;
    }
    // The other values are cut to 32 bits on the way out, so a pointer kept as user data has to be
    // read with GetWindowLongPtr.
    return static_cast<LONG>(GetWindowLongPtr(hWnd, nIndex));
}

LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong) {
    if (nIndex == GWL_WNDPROC) {
        // Only a token from GetWindowLong names a procedure in 32 bits.
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Going through DWORD keeps the token in its range. 0xFFFF0002 arrives as the LONG -65534;
        // widened with its sign it would be 0xFFFFFFFFFFFF0002 and be taken for an address.
        WNDPROC proc = ProcFromValueLocked(static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong)));
        if (!proc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The old procedure is answered as a token as well, which is the form that fits a
        // subclassing caller's LONG.
        const LONG previous = static_cast<LONG>(ProcTokenLocked(window->proc));
        window->proc = proc;
        return previous;
    }
    if (nIndex >= 0) {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (static_cast<std::size_t>(nIndex) + sizeof(LONG) > window->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG previous = 0;
        std::memcpy(&previous, window->extra.data() + nIndex, sizeof previous);
        std::memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
        SetLastError(ERROR_SUCCESS);
        return previous;
    }
    // Style bits are widened without a sign because they are flags. Other values keep theirs, so a
    // control id of -1 stays -1 in the wider field.
    const LONG_PTR value = (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE)
                               ? static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong))
                               : static_cast<LONG_PTR>(dwNewLong);
    return static_cast<LONG>(SetWindowLongPtr(hWnd, nIndex, value));
}

BOOL SetWindowText(HWND hWnd, LPCTSTR lpString) {
    if (!FindLocalWindow(hWnd)) {
        // Text of another program's window is its own business.
        SetLastError(IsWindow(hWnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent as a message, so the window's own procedure can react to the new text or refuse it; the
    // default handling stores it.
    return SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : L""))
               ? TRUE
               : FALSE;
}

int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied first, so a caller that ignores a failure still finds a terminated string.
    lpString[0] = L'\0';
    if (!FindLocalWindow(hWnd)) {
        // For another program's window the recorded title is used and no message is sent.
        RemoteWindow remote;
        if (!FindRemoteWindow(hWnd, &remote)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        const auto count =
            std::min<std::size_t>(remote.title.size(), static_cast<std::size_t>(nMaxCount - 1));
        std::wmemcpy(lpString, remote.title.data(), count);
        lpString[count] = L'\0';
        return static_cast<int>(count);
    }
    // The window's procedure answers, so a control that keeps its text elsewhere can supply it.
    // The size passed includes the terminator.
    return static_cast<int>(SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                        reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLength(HWND hWnd) {
    if (!FindLocalWindow(hWnd)) {
        RemoteWindow remote;
        if (!FindRemoteWindow(hWnd, &remote)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return static_cast<int>(remote.title.size());
    }
    return static_cast<int>(SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND GetParent(HWND hWnd) {
    std::unique_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window) {
        // Released before the remote lookup, which needs nothing from the local table.
        guard.unlock();
        // Another program's windows in the table are all top-level.
        RemoteWindow remote;
        // The error code separates a known window without a parent from an unknown handle, as both
        // answer null.
        SetLastError(FindRemoteWindow(hWnd, &remote) ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->parent ? window->parent : window->owner;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWndChild);
    if (!window || (hWndNewParent && !FindWindowLocked(hWndNewParent))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A window cannot become its own descendant.
    for (HWND up = hWndNewParent; up; up = FindWindowLocked(up)->parent) {
        // Walks from the new parent up to the top. If B is a child of A, moving A into B meets A
        // on the way and is refused; moving a window into itself is refused at the first step.
        if (up == hWndChild) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    auto& state = tables();
    const HWND previous = window->parent;
    // Must come before `parent` is changed, because SiblingsLocked reads it to find the list the
    // window is in now.
    if (auto* siblings = SiblingsLocked(*window))
        Unlink(*siblings, hWndChild);
    window->parent = hWndNewParent;
    // WS_CHILD follows the relation. A new child goes behind its siblings, while a window that
    // becomes top-level goes to the front. The rectangle is left as it is and is read relative to
    // the new parent from now on.
    if (hWndNewParent) {
        window->style |= WS_CHILD;
        FindWindowLocked(hWndNewParent)->children.push_back(hWndChild);
    } else {
        window->style &= ~static_cast<DWORD>(WS_CHILD);
        state.topLevel.insert(state.topLevel.begin(), hWndChild);
    }
    // Reports the parent only, so a window that was top-level answers null even if it has an
    // owner.
    return previous;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The first child is the front of the list, which is the oldest one until SetWindowPos
    // reorders them.
    if (uCmd == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    if (uCmd == GW_OWNER)
        return window->owner;
    auto* siblings = SiblingsLocked(*window);
    if (!siblings || siblings->empty())
        return nullptr;
    // May be the end when the window is not in the list, which the next and previous cases test.
    // With A, B, C the next of B is C, while the one before A and the one after C are null.
    auto at = std::find(siblings->begin(), siblings->end(), hWnd);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        return at == siblings->end() || at + 1 == siblings->end() ? nullptr : *(at + 1);
    case GW_HWNDPREV:
        return at == siblings->begin() || at == siblings->end() ? nullptr : *(at - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hDlg);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : window->children) {
        auto item = FindWindowLocked(child);
        // Looks at direct children only, and the first one in order wins when several share an id.
        if (item && static_cast<int>(item->id) == nIDDlgItem)
            return child;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Only children have a control id; a top-level window answers 0 whatever is stored under
    // GWL_ID.
    return window->parent ? static_cast<int>(window->id) : 0;
}

BOOL IsWindow(HWND hWnd) {
    // Local windows are looked up first, so the remote table is consulted only for handles that
    // are not this program's.
    if (FindLocalWindow(hWnd))
        return TRUE;
    RemoteWindow remote;
    return FindRemoteWindow(hWnd, &remote) ? TRUE : FALSE;
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    // Follows parents at any depth. A window is not its own child, and owners do not count.
    while (window && window->parent) {
        if (window->parent == hWndParent)
            return TRUE;
        window = FindWindowLocked(window->parent);
    }
    return FALSE;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Walks a copy without the lock, so the callback may create or destroy windows. Those gone
    // before their turn are skipped, and new ones are not visited. Other programs' windows follow
    // the local ones.
    for (HWND hwnd : LocalTopLevelWindows())
        if (FindLocalWindow(hwnd) && !lpEnumFunc(hwnd, lParam))
            return FALSE;
    for (const auto& remote : RemoteWindows())
        if (!lpEnumFunc(ToHwnd(remote.value), lParam))
            return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!FindLocalWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Gathered in full under the lock, so the callbacks can run without it.
    std::vector<HWND> ordered; // depth first, each level in z-order
    {
        std::scoped_lock guard(WindowsLock());
        std::vector<HWND> stack;
        auto pushChildren = [&](HWND hwnd) {
            auto window = FindWindowLocked(hwnd);
            if (!window)
                return;
            // Pushed in reverse so that the first child is on top of the stack. With children A
            // and B, and A1 inside A, the order is A, A1, B.
            stack.insert(stack.end(), window->children.rbegin(), window->children.rend());
        };
        pushChildren(hWndParent);
        while (!stack.empty()) {
            HWND next = stack.back();
            stack.pop_back();
            ordered.push_back(next);
            pushChildren(next);
        }
    }
    // Windows that an earlier callback destroyed are skipped. A callback that answers FALSE ends
    // the walk and becomes the result.
    for (HWND hwnd : ordered)
        if (FindLocalWindow(hwnd) && !lpEnumFunc(hwnd, lParam))
            return FALSE;
    return TRUE;
}

UINT GetWindowModuleFileName(HWND hWnd, LPTSTR lpszFileName, UINT cchFileNameMax) {
    if (!lpszFileName || cchFileNameMax == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring path;
    if (FindLocalWindow(hWnd)) {
        wchar_t own[MAX_PATH] = {};
        const DWORD length = GetModuleFileName(nullptr, own, MAX_PATH);
        // A length that fills the buffer may mean a cut path, so an empty one is answered instead.
        path.assign(own, length < MAX_PATH ? length : 0);
    } else {
        RemoteWindow remote;
        if (!FindRemoteWindow(hWnd, &remote)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        path = remote.programFile;
    }
    const std::size_t count = std::min<std::size_t>(path.size(), cchFileNameMax - 1);
    path.copy(lpszFileName, count);
    lpszFileName[count] = L'\0';
    return static_cast<UINT>(count);
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    if (auto window = FindLocalWindow(hWnd)) {
        if (lpdwProcessId)
            *lpdwProcessId = static_cast<DWORD>(getpid());
        return window->threadId;
    }
    RemoteWindow remote;
    if (FindRemoteWindow(hWnd, &remote)) {
        if (lpdwProcessId)
            *lpdwProcessId = static_cast<DWORD>(remote.pid);
        return remote.threadId;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    bool wasVisible = false;
    const bool show = nCmdShow != SW_HIDE;
    // Comes before the style changes, and outside the lock, so the hook still sees the old
    // visibility.
    BeforeChange(hWnd);
    {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (window->style & WS_VISIBLE) != 0;
        if (show)
            window->style |= WS_VISIBLE;
        else
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    // Sent only when the visibility really changed; the style already has its new value when the
    // handler runs.
    if (wasVisible != show)
        SendMessage(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    UINT changes = 0;
    if (wasVisible != show)
        changes |= show ? WindowChangeShown : WindowChangeHidden;
    // Showing a top-level window normally also activates it.
    if (show && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
        nCmdShow != SW_SHOWMINNOACTIVE && !GetParent(hWnd))
        changes |= WindowChangeForeground;
    // Showing a top-level window that is already visible still passes the foreground change here.
    // Hiding one that is hidden passes 0, which AfterChange ignores.
    AfterChange(hWnd, changes);
    // The answer is the earlier visibility, not success: FALSE is also what showing a hidden
    // window gives.
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
    std::unique_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window) {
        // Another program's window has its visibility recorded in the table, so no walk up its
        // parents is needed.
        guard.unlock();
        RemoteWindow remote;
        return FindRemoteWindow(hWnd, &remote) && remote.visible ? TRUE : FALSE;
    }
    // One hidden ancestor makes the window invisible, although its own WS_VISIBLE bit is still
    // set.
    for (; window; window = window->parent ? FindWindowLocked(window->parent) : nullptr)
        if (!(window->style & WS_VISIBLE))
            return FALSE;
    return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    RECT before{};
    RECT after{};
    bool visibilityChanged = false;
    bool nowVisible = false;
    RECT insets{};
    UINT changes = 0;
    BeforeChange(hWnd);
    {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        insets = FrameInsets(window->style, window->exStyle);
        before = window->rect;
        after = before;
        // The move comes first because the size is added to the new corner. From 10,10–60,40, a
        // move to 100,0 gives 100,0–150,30, and a size of 20 by 20 then gives 100,0–120,20.
        if (!(uFlags & SWP_NOMOVE)) {
            after.left = X;
            after.top = Y;
            after.right = X + (before.right - before.left);
            after.bottom = Y + (before.bottom - before.top);
        }
        if (!(uFlags & SWP_NOSIZE)) {
            after.right = after.left + std::max(0, cx);
            after.bottom = after.top + std::max(0, cy);
        }
        window->rect = after;
        if (!(uFlags & SWP_NOZORDER)) {
            if (auto* siblings = SiblingsLocked(*window)) {
                // Taken out first, so that the position is found in the list without it: in A, B,
                // C, placing A after C gives B, C, A.
                Unlink(*siblings, hWnd);
                if (hWndInsertAfter == HWND_BOTTOM) {
                    siblings->push_back(hWnd);
                } else if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST ||
                           hWndInsertAfter == HWND_NOTOPMOST) {
                    siblings->insert(siblings->begin(), hWnd);
                } else {
                    auto at = std::find(siblings->begin(), siblings->end(), hWndInsertAfter);
                    // A reference window that is not among the siblings puts this one at the
                    // front.
                    siblings->insert(at == siblings->end() ? siblings->begin() : at + 1, hWnd);
                }
            }
        }
        const bool wasVisible = (window->style & WS_VISIBLE) != 0;
        if (uFlags & SWP_SHOWWINDOW)
            window->style |= WS_VISIBLE;
        // Comes second, so hiding wins when both flags are given.
        if (uFlags & SWP_HIDEWINDOW)
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        nowVisible = (window->style & WS_VISIBLE) != 0;
        visibilityChanged = wasVisible != nowVisible;
        if (before.left != after.left || before.top != after.top || before.right != after.right ||
            before.bottom != after.bottom)
            changes |= WindowChangeGeometry;
        // Reported whenever the call asks for a position, even if the window ends up where it was.
        if (!(uFlags & SWP_NOZORDER))
            changes |= WindowChangeZOrder;
        if (visibilityChanged)
            changes |= nowVisible ? WindowChangeShown : WindowChangeHidden;
        if (uFlags & SWP_FRAMECHANGED)
            changes |= WindowChangeStyle;
        // Only a visible top-level window can come to the foreground, and only when the call
        // concerned its order or showed it. A plain move does not activate.
        if (!(uFlags & SWP_NOACTIVATE) && nowVisible && !window->parent &&
            (!(uFlags & SWP_NOZORDER) || (uFlags & SWP_SHOWWINDOW)))
            changes |= WindowChangeForeground;
    }
    // The lock is released by now, and the messages go out before the drawing layer is told, so
    // the handlers can lay out children first.
    NotifyGeometry(hWnd, before, after, insets);
    if (visibilityChanged)
        SendMessage(hWnd, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
    AfterChange(hWnd, changes);
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
    // The repaint argument is ignored. Order and activation stay as they are.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window || !lpRect) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A child's rectangle is relative to its parent's client area, so each ancestor adds its
    // corner and its insets. A child at 5,5 in a parent at 10,20 with insets of 1 left and 15 top
    // is at 16,40 on the screen.
    RECT rect = window->rect;
    for (auto up = window->parent ? FindWindowLocked(window->parent) : nullptr; up;
         up = up->parent ? FindWindowLocked(up->parent) : nullptr) {
        const RECT insets = FrameInsets(up->style, up->exStyle);
        rect.left += up->rect.left + insets.left;
        rect.right += up->rect.left + insets.left;
        rect.top += up->rect.top + insets.top;
        rect.bottom += up->rect.top + insets.top;
    }
    *lpRect = rect;
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    if (!window || !lpRect) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The client area has its own origin, so left and top are 0 and only the size depends on the
    // frame.
    const RECT insets = FrameInsets(window->style, window->exStyle);
    *lpRect = {
        0, 0,
        std::max<LONG>(0, window->rect.right - window->rect.left - insets.left - insets.right),
        std::max<LONG>(0, window->rect.bottom - window->rect.top - insets.top - insets.bottom)};
    return TRUE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    bool wasDisabled = false;
    {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (bEnable)
            window->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            window->style |= WS_DISABLED;
    }
    // Equal means the state flips: a disabled window is being enabled, or an enabled one disabled.
    // A call that changes nothing sends no WM_ENABLE.
    if (wasDisabled == static_cast<bool>(bEnable))
        SendMessage(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    std::scoped_lock guard(WindowsLock());
    auto window = FindWindowLocked(hWnd);
    // Looks at the window's own flag only, so a child of a disabled parent still counts as
    // enabled. An unknown handle answers FALSE.
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND SetFocus(HWND hWnd) {
    std::shared_ptr<ThreadQueue> queue;
    if (hWnd) {
        auto window = FindLocalWindow(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Focus is kept per queue, so the one that changes belongs to the thread owning the
        // window, which need not be the caller.
        queue = window->queue;
    } else {
        queue = CurrentQueue();
    }
    HWND previous = nullptr;
    {
        std::scoped_lock guard(queue->lock);
        previous = queue->focus;
        // Stored before the messages go out, so a WM_KILLFOCUS handler that asks for the focus
        // already sees the new window.
        queue->focus = hWnd;
    }
    if (previous == hWnd)
        return previous;
    // The old window may have been destroyed since, or be destroyed by a handler here, so it is
    // looked up before it gets a message.
    if (previous && FindLocalWindow(previous))
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd)
        SendMessage(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    if (auto changed = LayerHooks().focusChanged)
        changed(previous, hWnd);
    return previous;
}

HWND GetFocus() {
    auto queue = CurrentQueue();
    HWND focus = nullptr;
    {
        std::scoped_lock guard(queue->lock);
        focus = queue->focus;
    }
    // A handle whose window is gone is not reported.
    return focus && FindLocalWindow(focus) ? focus : nullptr;
}

BOOL SetForegroundWindow(HWND hWnd) {
    HWND top = nullptr;
    {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hWnd);
        if (window) {
            // A child stands for the top-level window it is in, since only those come to the
            // foreground.
            while (window->parent)
                window = FindWindowLocked(window->parent);
            top = ToHwnd(window->value);
        }
    }
    if (top) {
        BeforeChange(top);
        std::vector<HWND> owned;
        {
            std::scoped_lock guard(WindowsLock());
            auto& state = tables();
            if (FindWindowLocked(top)) { // it may have gone meanwhile
                // The window itself goes to the front first; RaiseOwnedLocked then puts the
                // windows it owns above it.
                Unlink(state.topLevel, top);
                state.topLevel.insert(state.topLevel.begin(), top);
                state.foreground = top;
                owned = RaiseOwnedLocked(state.topLevel, top);
            }
        }
        // The drawing layer hears about the window before the ones raised above it.
        AfterChange(top, WindowChangeZOrder | WindowChangeForeground);
        for (HWND window : owned)
            AfterChange(window, WindowChangeZOrder);
        return TRUE;
    }
    RemoteWindow remote;
    if (FindRemoteWindow(hWnd, &remote)) {
        LRESULT ignored = 0;
        // The list of another program cannot be changed from here, so the request is passed on to
        // that program.
        return RemoteCall(remote, RemoteKind::Foreground, 0, 0, 0, 0, INFINITE, &ignored) ? TRUE
                                                                                          : FALSE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

HWND GetForegroundWindow() {
    std::scoped_lock guard(WindowsLock());
    auto& state = tables();
    // Checked against the table, so a handle that no longer names a window answers null.
    return state.foreground && FindWindowLocked(state.foreground) ? state.foreground : nullptr;
}

BOOL BringWindowToTop(HWND hWnd) {
    // SWP_NOACTIVATE is left out, so a visible top-level window is also reported as coming to the
    // foreground.
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

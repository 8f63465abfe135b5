// The task bar's connection icon: a tap opens a menu with the data connection's state, the one
// action that state allows (Connect, Cancel or Disconnect) and the Connections window. The dial-up
// networking program does the work, as the handheld's shell hands it to its dialler.

#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"
#include "platform/base/Handle.h"
#include "platform/base/Process.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Shell.h"
#include "platform/ui/UiInternal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> connectionMenuOpen{false};

// The menus' threads. One whose work is done has only its thread's own clean-up left: it is
// joined when the next menu opens. At exit every thread whose menu has closed is joined, so none
// outlives the program unjoined; one whose menu is still open is left to the process's end.
struct MenuThreads {
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex lock; // guards entries
    std::vector<Entry> entries;

    void JoinDone() {
        std::erase_if(entries, [](Entry& entry) {
            if (!entry.done->load())
                return false;
            entry.thread.join();
            return true;
        });
    }
    ~MenuThreads() {
        std::scoped_lock guard(lock);
        // Only the last menu can still be open.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i + 1 == entries.size() && !entries[i].done->load() && connectionMenuOpen.load())
                entries[i].thread.detach();
            else
                entries[i].thread.join();
        }
    }
};

MenuThreads& Threads() {
    static MenuThreads threads;
    return threads;
}

enum MenuItem : UINT { kItemAction = 1, kItemWindow = 2 };

// The link's state as the running dial-up window tells it; idle when none runs or it does not
// answer in time.
UINT AskLinkState() {
    HWND dialUp = FindWindow(platform::ui::kDialUpWindowClass, nullptr);
    if (!dialUp)
        return platform::ui::kDialUpIdle;
    DWORD_PTR state = platform::ui::kDialUpIdle;
    if (!SendMessageTimeout(dialUp, platform::ui::kDialUpStateMessage, 0, 0, SMTO_ABORTIFHUNG, 2000,
                            &state))
        return platform::ui::kDialUpIdle;
    return static_cast<UINT>(state);
}

void StartDialUp(const wchar_t* arguments) {
    std::wstring line = arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcess(L"\\Windows\\kvdialup.exe", line.empty() ? nullptr : line.data(), nullptr,
                       nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process)) {
        OutputDebugStringW(L"Connection icon: \\Windows\\kvdialup.exe cannot start\n");
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

LRESULT MenuOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void RunConnectionMenu(int right) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &MenuOwnerProc;
        wc.lpszClassName = L"KvConnectionMenu";
        RegisterClass(&wc);
    });
    const UINT state = AskLinkState();
    HWND owner = CreateWindowEx(WS_EX_NOACTIVATE, L"KvConnectionMenu", L"", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr, nullptr);
    if (!owner) {
        connectionMenuOpen.store(false);
        return;
    }
    const wchar_t* status = state == platform::ui::kDialUpConnected  ? L"Data: Connected"
                            : state == platform::ui::kDialUpDialling ? L"Data: Dialling..."
                                                                     : L"Data: Disconnected";
    const wchar_t* action = state == platform::ui::kDialUpConnected  ? L"Disconnect"
                            : state == platform::ui::kDialUpDialling ? L"Cancel"
                                                                     : L"Connect";
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING | MF_GRAYED, 0, status);
    AppendMenu(menu, MF_STRING, kItemAction, action);
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, kItemWindow, L"Connections...");
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_RIGHTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY, right,
                         platform::ui::detail::topBarHeight, owner, nullptr));
    // Closed: the next tap on the icon opens it again, even before this one is cleaned up.
    connectionMenuOpen.store(false);
    DestroyMenu(menu);
    DestroyWindow(owner);
    if (chosen == kItemAction)
        StartDialUp(state == platform::ui::kDialUpIdle ? L"connect" : L"disconnect");
    else if (chosen == kItemWindow)
        StartDialUp(L"");
}

} // namespace

namespace platform::ui::detail {

void DrawConnectionIcon(HDC dc, const QRect& at) {
    // Two arrows, one up and one down, side by side.
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
    const int top = at.top() + 2;
    const int bottom = at.bottom() - 2;
    const int up = at.left() + 4;
    const int down = at.right() - 4;
    const POINT upShaft[] = {{up, bottom}, {up, top}};
    const POINT upHead[] = {{up - 3, top + 3}, {up, top}, {up + 4, top + 4}};
    const POINT downShaft[] = {{down, top}, {down, bottom}};
    const POINT downHead[] = {{down - 3, bottom - 3}, {down, bottom}, {down + 4, bottom - 4}};
    Polyline(dc, upShaft, 2);
    Polyline(dc, upHead, 3);
    Polyline(dc, downShaft, 2);
    Polyline(dc, downHead, 3);
    SelectObject(dc, old);
}

void OpenConnectionMenu(int right) {
    if (connectionMenuOpen.exchange(true))
        return;
    // On a thread of its own, so that the tap that opens it (delivered on whatever thread) never
    // waits for the menu or the dial-up window's answer.
    MenuThreads& threads = Threads();
    std::scoped_lock guard(threads.lock);
    threads.JoinDone();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([right, done] {
        RunConnectionMenu(right);
        done->store(true);
    });
    threads.entries.push_back({std::move(thread), done});
}

} // namespace platform::ui::detail

#include "platform/win/Message.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Window.h"
#include "platform/win/WindowInternal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The second program is this test binary started again with KV_WIN_PEER set: it runs the peer
// below before the test framework starts and never returns.

namespace {

constexpr UINT kAddOne = WM_USER + 1;
constexpr UINT kCopyBack = WM_USER + 2; // wParam: a window to send the last block back to
constexpr UINT kHang = WM_USER + 3;
constexpr UINT kDie = WM_USER + 4;
constexpr UINT kPosted = WM_USER + 5;
constexpr UINT kAskBack = WM_USER + 6;   // wParam: a window to send kAddOne to while answering
constexpr UINT kShow = WM_USER + 7;      // wParam: SW_SHOW or SW_HIDE
constexpr UINT kChild = WM_USER + 8;     // answers the peer's child window
constexpr UINT kRecord = WM_USER + 9;    // wParam: a digit, appended to what the peer recorded
constexpr UINT kNoteSent = WM_USER + 10; // wParam: a digit, noted apart from the recorded ones
constexpr UINT kReport = WM_USER + 11;   // wParam: a window to send "recorded/noted" back to
// Holds the peer's windows (as a thread painting does) until the test removes the marker file
// the peer makes in the device root: meanwhile the peer cannot take a message from outside.
constexpr UINT kHoldWindows = WM_USER + 12;
constexpr ULONG_PTR kTag = 100;
constexpr const char* kHeldMarker = "windows-held";

std::string lastBlock;
std::string recorded;
char noted = '-';
HWND peerChild = nullptr;

void HoldWindowsUntilReleased() {
    std::scoped_lock guard(platform::detail::WindowsLock());
    const auto marker = platform::DeviceRoot() / kHeldMarker;
    {
        const int file = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (file >= 0)
            close(file);
    }
    // Bounded: a test that failed before releasing does not leave the peer behind for ever.
    for (int look = 0; look < 6000 && std::filesystem::exists(marker); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

LRESULT PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kAddOne:
        return static_cast<LRESULT>(wParam + 1);
    case WM_COPYDATA: {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        lastBlock.assign(static_cast<const char*>(copy->lpData), copy->cbData);
        return static_cast<LRESULT>(copy->dwData * 1000 + copy->cbData);
    }
    case kCopyBack: {
        HWND target = reinterpret_cast<HWND>(wParam);
        COPYDATASTRUCT copy{kTag + 1, static_cast<DWORD>(lastBlock.size()), lastBlock.data()};
        SendMessage(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                    reinterpret_cast<LPARAM>(&copy));
        PostMessage(target, kPosted, 9, 0);
        return 0;
    }
    case kAskBack:
        return SendMessage(reinterpret_cast<HWND>(wParam), kAddOne, 10, 0) * 2;
    case kShow:
        ShowWindow(hwnd, static_cast<int>(wParam));
        return 0;
    case kChild:
        return reinterpret_cast<LRESULT>(peerChild);
    case kRecord:
        recorded += static_cast<char>('0' + wParam);
        return 0;
    case kNoteSent:
        noted = static_cast<char>('0' + wParam);
        return 0;
    case kReport: {
        std::string report = recorded + "/" + noted;
        COPYDATASTRUCT copy{kTag + 2, static_cast<DWORD>(report.size()), report.data()};
        SendMessage(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                    reinterpret_cast<LPARAM>(&copy));
        PostMessage(reinterpret_cast<HWND>(wParam), kPosted, 9, 0);
        return 0;
    }
    case kHoldWindows:
        HoldWindowsUntilReleased();
        return 0;
    case kHang:
        for (;;)
            pause();
    case kDie:
        _exit(0);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

[[noreturn]] void RunPeer() {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = PeerProc;
    windowClass.lpszClassName = L"PeerClass";
    RegisterClass(&windowClass);
    HWND top = CreateWindow(L"PeerClass", L"Peer Window", 0, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    peerChild = CreateWindow(L"PeerClass", L"Peer Child", WS_CHILD, 0, 0, 5, 5, top, nullptr,
                             nullptr, nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    _exit(0);
}

const bool peerStarted = [] {
    if (std::getenv("KV_WIN_PEER"))
        RunPeer();
    return false;
}();

struct Received {
    std::string block;
    ULONG_PTR tag = 0;
    HWND from = nullptr;
    bool posted = false;
};
Received received;

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        received.block.assign(static_cast<const char*>(copy->lpData), copy->cbData);
        received.tag = copy->dwData;
        received.from = reinterpret_cast<HWND>(wParam);
        return 1;
    }
    if (message == kPosted) {
        received.posted = wParam == 9;
        return 0;
    }
    if (message == kAddOne)
        return static_cast<LRESULT>(wParam + 1);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = HostProc;
        windowClass.lpszClassName = L"HostClass";
        RegisterClass(&windowClass);
        host =
            CreateWindow(L"HostClass", L"Host", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        received = Received{};
    }
    void TearDown() override {
        if (peer > 0) {
            kill(peer, SIGKILL);
            waitpid(peer, nullptr, 0);
        }
        DestroyWindow(host);
        UnregisterClass(L"HostClass", nullptr);
    }

    // Starts the peer program and waits until its window is listed.
    HWND StartPeer() {
        peer = fork();
        if (peer == 0) {
            setenv("KV_WIN_PEER", "1", 1);
            execl("/proc/self/exe", "peer", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 2000; ++i) {
            if (HWND found = FindWindow(L"peerclass", nullptr))
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }

    void PumpUntil(const bool& done) {
        MSG msg;
        while (!done && GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
    }

    platform::testing::TempDeviceRoot root;
    HWND host = nullptr;
    pid_t peer = -1;
};

TEST_F(RemoteWindowTest, AnotherProgramsWindowTellsItsProgramClassAndVisibility) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    // The peer is this test binary started again: the same program file.
    wchar_t own[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileName(nullptr, own, MAX_PATH), 0u);
    wchar_t program[MAX_PATH] = {};
    EXPECT_EQ(GetWindowModuleFileName(window, program, MAX_PATH), std::wcslen(own));
    EXPECT_STREQ(program, own);
    wchar_t cut[5] = {};
    EXPECT_EQ(GetWindowModuleFileName(window, cut, 5), 4u);
    EXPECT_EQ(std::wstring(cut), std::wstring(own).substr(0, 4));
    wchar_t className[32] = {};
    EXPECT_GT(GetClassName(window, className, 32), 0);
    EXPECT_STREQ(className, L"PeerClass");
    SetLastError(0);
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetLastError(), 0u);

    EXPECT_FALSE(IsWindowVisible(window));
    SendMessage(window, kShow, SW_SHOW, 0);
    EXPECT_TRUE(IsWindowVisible(window));
    SendMessage(window, kShow, SW_HIDE, 0);
    EXPECT_FALSE(IsWindowVisible(window));

    SendMessage(window, kDie, 0, 0);
    waitpid(peer, nullptr, 0);
    peer = -1;
    EXPECT_EQ(GetWindowModuleFileName(window, program, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(RemoteWindowTest, FindSendPostAndCopyDataBothWays) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindow(nullptr, L"Peer Window"), window);
    EXPECT_EQ(FindWindow(L"PeerClass", L"Other"), nullptr);
    wchar_t title[32] = {};
    EXPECT_EQ(GetWindowText(window, title, 32), 11);
    EXPECT_STREQ(title, L"Peer Window");
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(peer));

    // Top-level windows of both programs, each once; the callback may stop the walk.
    std::vector<HWND> listed;
    auto collect = [](HWND hwnd, LPARAM into) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
        return TRUE;
    };
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&listed)));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), host), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), window), 1);
    int calls = 0;
    auto stopAtOnce = [](HWND, LPARAM counter) -> BOOL {
        ++*reinterpret_cast<int*>(counter);
        return FALSE;
    };
    EXPECT_FALSE(EnumWindows(stopAtOnce, reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(EnumWindows(nullptr, 0));

    EXPECT_EQ(SendMessage(window, kAddOne, 41, 0), 42);
    // Values travel whole, 64 bits of them.
    EXPECT_EQ(SendMessage(window, kAddOne, 0x100000000ull, 0), 0x100000001ll);

    // "abc" and its NUL as UTF-16: 8 bytes, kept exactly, with an embedded zero byte.
    const char16_t text[] = u"abc";
    COPYDATASTRUCT copy{kTag, sizeof text, const_cast<char16_t*>(text)};
    EXPECT_EQ(SendMessage(window, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                          reinterpret_cast<LPARAM>(&copy)),
              static_cast<LRESULT>(kTag * 1000 + 8));
    COPYDATASTRUCT empty{kTag, 0, nullptr};
    EXPECT_EQ(SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)),
              static_cast<LRESULT>(kTag * 1000));
    SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    EXPECT_FALSE(PostMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));

    // The other way: the peer sends the block back to us and posts a message.
    EXPECT_TRUE(PostMessage(window, kCopyBack, reinterpret_cast<WPARAM>(host), 0));
    PumpUntil(received.posted);
    EXPECT_EQ(received.block, std::string(reinterpret_cast<const char*>(text), sizeof text));
    EXPECT_EQ(received.tag, kTag + 1);
    EXPECT_EQ(received.from, window);

    // A send whose handler sends back to us while we wait for it.
    EXPECT_EQ(SendMessage(window, kAskBack, reinterpret_cast<WPARAM>(host), 0), 22);
}

// A child window of another program (one registered with a driver for its notices) is no
// top-level window, yet messages reach it (old fault: a post to it failed).
TEST_F(RemoteWindowTest, MessagesReachAChildWindowOfAnotherProgram) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    HWND child = reinterpret_cast<HWND>(SendMessage(window, kChild, 0, 0));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child, window);
    EXPECT_EQ(SendMessage(child, kAddOne, 6, 0), 7);
    // Pumped only once the post went out: a failed one would never be answered.
    ASSERT_TRUE(PostMessage(child, kCopyBack, reinterpret_cast<WPARAM>(host), 0));
    PumpUntil(received.posted);
    EXPECT_EQ(received.from, child);
}

// A program stopped while it holds the window table (here: the test holds its lock) does not
// stop the others: a walk of the windows comes back with this program's own, and finds the
// other program's again once the table is free.
// The table is written over in place and cut to its new length: once windows go or a title
// gets shorter it ends where its last entry does, so nothing of the gone ones is read back.
TEST_F(RemoteWindowTest, TheTableEndsWithItsLastEntryWhenItShrinks) {
    const auto table = root.path() / ".run" / "windows";
    const auto alone = std::filesystem::file_size(table);
    const wchar_t* const longTitle = L"A window whose title takes far more room than the host's";
    std::vector<HWND> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(CreateWindow(L"HostClass", longTitle, 0, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr));
    EXPECT_GT(std::filesystem::file_size(table), alone);
    for (HWND window : made)
        DestroyWindow(window);
    EXPECT_EQ(std::filesystem::file_size(table), alone);

    ASSERT_TRUE(SetWindowText(host, longTitle));
    EXPECT_GT(std::filesystem::file_size(table), alone);
    ASSERT_TRUE(SetWindowText(host, L"Host"));
    EXPECT_EQ(std::filesystem::file_size(table), alone);
    EXPECT_EQ(FindWindow(L"HostClass", longTitle), nullptr);
    EXPECT_EQ(FindWindow(L"HostClass", L"Host"), host);
}

TEST_F(RemoteWindowTest, ATableHeldByAStoppedProgramDoesNotStopTheWalk) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    std::vector<HWND> listed;
    auto collect = [](HWND hwnd, LPARAM into) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
        return TRUE;
    };
    const std::string table = (root.path() / ".run" / "windows").string();
    const int held = open(table.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&listed)));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), host), 1);
    close(held);
    listed.clear();
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&listed)));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), window), 1);
}

// A window looked for while a stopped program holds the table is not known, which the caller
// can tell from a window that is not there (a new start then takes over instead of ending).
TEST_F(RemoteWindowTest, AWindowLookedForWhileTheTableIsHeldIsNotKnownRatherThanMissing) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    wchar_t className[64] = {};
    ASSERT_GT(GetClassName(window, className, 64), 0);
    const std::string table = (root.path() / ".run" / "windows").string();
    const int held = open(table.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    SetLastError(0);
    EXPECT_EQ(FindWindow(className, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    close(held);
    EXPECT_EQ(FindWindow(className, nullptr), window);
    SetLastError(0);
    EXPECT_EQ(FindWindow(L"NoSuchClass", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A post to a program that is stopped, or too slow to take it within the hand-over time, is
// taken at once (or after that time) and arrives in the order posted once the program runs
// again (old fault: the post failed and its message was lost, or came after a later one).
TEST_F(RemoteWindowTest, PostsToAStoppedOrSlowProgramArriveInOrderOnceItRuns) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessage(window, kRecord, 1, 0));

    ASSERT_EQ(kill(peer, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(peer, &status, WUNTRACED), peer);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(PostMessage(window, kRecord, 2, 0));
    EXPECT_TRUE(SendNotifyMessage(window, kNoteSent, 7, 0));
    EXPECT_TRUE(PostMessage(window, kRecord, 3, 0));
    ASSERT_EQ(kill(peer, SIGCONT), 0);

    // Slow: the peer's listener waits for its windows while the first post is made.
    EXPECT_TRUE(PostMessage(window, kHoldWindows, 0, 0));
    const auto marker = root.path() / kHeldMarker;
    for (int look = 0; look < 6000 && !std::filesystem::exists(marker); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(PostMessage(window, kRecord, 4, 0));
    EXPECT_TRUE(PostMessage(window, kRecord, 5, 0));
    std::filesystem::remove(marker);

    EXPECT_TRUE(PostMessage(window, kReport, reinterpret_cast<WPARAM>(host), 0));
    PumpUntil(received.posted);
    EXPECT_EQ(received.block, "12345/7");
    EXPECT_EQ(received.from, window);

    // A post to a program that has ended still fails: nothing waits for it.
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    peer = -1;
    EXPECT_FALSE(PostMessage(window, kRecord, 6, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(RemoteWindowTest, HungPeerTimesOutAndDeadPeerFailsCleanly) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PostMessage(window, kHang, 0, 0));
    // Sent messages overtake posted ones, so the peer may answer a send before it takes the
    // posted hang; once it hangs, a send times out instead of waiting for ever.
    DWORD_PTR result = 5;
    BOOL answered = TRUE;
    for (int attempt = 0; answered && attempt < 50; ++attempt) {
        result = 5;
        answered = SendMessageTimeout(window, kAddOne, 1, 0, SMTO_ABORTIFHUNG, 200, &result);
    }
    EXPECT_FALSE(answered);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);

    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    peer = -1;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessage(window, kAddOne, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessage(window, kAddOne, 1, 0), 0);
    EXPECT_EQ(FindWindow(L"PeerClass", nullptr), nullptr);
}

TEST_F(RemoteWindowTest, PeerDyingInTheMiddleOfASendGivesFailure) {
    HWND window = StartPeer();
    ASSERT_NE(window, nullptr);
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeout(window, kDie, 0, 0, SMTO_NORMAL, INFINITE, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    waitpid(peer, nullptr, 0);
    peer = -1;
    EXPECT_FALSE(IsWindow(window));
}

} // namespace

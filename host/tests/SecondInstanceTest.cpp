// A second start of kvgsm, as a real process, while an instance runs: the command line is
// handed over ("Truxlink" as message 2028 to the window titled "Kestrune GSM", anything else as
// WM_COPYDATA tag 100 to the window of class "WCE_KVCLASS"), and the second process ends. With
// an empty command line, or when no window answers, it still ends (it used to start a second
// full instance): with an empty one it brings the running window to the front.

#include "HostTestSupport.h"

#include "platform/base/Process.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Window.h"

#include <thread>

using namespace hosttest;

namespace {

struct Received {
    UINT message = 0;
    WPARAM wParam = 0;
    ULONG_PTR tag = 0;
    std::string bytes;
};
std::vector<Received> received;

LRESULT RunningWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        received.push_back({message, wParam, copy->dwData,
                            std::string(static_cast<const char*>(copy->lpData), copy->cbData)});
        return TRUE;
    }
    if (message == CGSMApp::kTruxlinkMessage) {
        received.push_back({message, wParam, 0, {}});
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Starts kvgsm with the command line and serves this thread's windows until it ends.
DWORD RunSecondStart(const std::wstring& commandLine) {
    std::wstring line = commandLine;
    PROCESS_INFORMATION process{};
    if (!CreateProcess(L"kvgsm.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       nullptr, &process))
        return WAIT_FAILED;
    DWORD waited = WAIT_TIMEOUT;
    // Bounded only against a second instance that never ends, which is the fault itself.
    for (int round = 0; round < 6000 && waited == WAIT_TIMEOUT; ++round) {
        platform::ui::PumpMessages();
        waited = platform::WaitForProcessExit(process.hProcess, 10);
    }
    if (waited == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return waited;
}

} // namespace

class SecondInstanceTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        received.clear();
        mutex = CreateMutex(nullptr, FALSE, CGSMApp::kProductName);
        ASSERT_NE(mutex, nullptr);
    }
    void TearDown() override {
        for (HWND window : windows)
            DestroyWindow(window);
        CloseHandle(mutex);
    }
    HWND MakeRunningWindow(const wchar_t* className, const wchar_t* title) {
        WNDCLASS wc{};
        wc.lpfnWndProc = &RunningWindowProc;
        wc.lpszClassName = className;
        RegisterClass(&wc);
        HWND window = CreateWindowEx(0, className, title, WS_POPUP | WS_VISIBLE, 0, 26, 240, 294,
                                     nullptr, nullptr, nullptr, nullptr);
        windows.push_back(window);
        return window;
    }

    HANDLE mutex = nullptr;
    std::vector<HWND> windows;
};

TEST_F(SecondInstanceTest, CommandLineIsSentAsCopyDataWithTag100) {
    HWND running = MakeRunningWindow(CGSMApp::kFrameWindowClass, L"Kestrune GSM");
    ASSERT_EQ(RunSecondStart(L"abc"), WAIT_OBJECT_0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_COPYDATA));
    EXPECT_EQ(received[0].wParam, reinterpret_cast<WPARAM>(running));
    EXPECT_EQ(received[0].tag, 100u);
    // "abc" and the terminating NUL as UTF-16.
    EXPECT_EQ(received[0].bytes, std::string("a\0b\0c\0\0\0", 8));
}

TEST_F(SecondInstanceTest, TruxlinkIsPostedToTheWindowTitledKestruneGsm) {
    // Found by its title alone: the class does not matter for this keyword.
    MakeRunningWindow(L"SomeOtherClass", L"Kestrune GSM");
    ASSERT_EQ(RunSecondStart(L"Truxlink"), WAIT_OBJECT_0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, 2028u);
}

TEST_F(SecondInstanceTest, EmptyCommandLineBringsTheRunningInstanceForwardAndEnds) {
    HWND running = MakeRunningWindow(CGSMApp::kFrameWindowClass, L"Kestrune GSM");
    HWND other = MakeRunningWindow(L"SomeOtherClass", L"Other");
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    ASSERT_EQ(RunSecondStart(L""), WAIT_OBJECT_0);
    platform::ui::PumpMessages();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(GetForegroundWindow(), running);
    // No second frame was made in the device root.
    EXPECT_EQ(FindWindow(CGSMApp::kFrameWindowClass, nullptr), running);
}

TEST_F(SecondInstanceTest, NoWindowAfterFiveAttemptsStillEndsTheSecondStart) {
    ASSERT_EQ(RunSecondStart(L"abc"), WAIT_OBJECT_0);
    EXPECT_EQ(FindWindow(CGSMApp::kFrameWindowClass, nullptr), nullptr);
}

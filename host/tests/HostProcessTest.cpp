// The host as a real program: a second start hands "abc" to the running one, whose frame gets
// it; closing the frame shuts the services down in reverse load order before the application
// releases its mutex, and the trace file tells the whole story with its millisecond stamps.
// Headless, Ctrl-C is how a user ends the host: it closes the frame even while the modal "No
// services loaded." box waits for a tap nobody can give.

#include "HostTestSupport.h"

#include "framework/Registry.h"

#include "platform/base/Process.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <regex>

using namespace hosttest;

namespace {

struct Program {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD id = 0;
    ~Program() {
        if (process && platform::WaitForProcessExit(process, 0) == WAIT_TIMEOUT)
            TerminateProcess(process, 1);
        if (process)
            CloseHandle(process);
        if (thread)
            CloseHandle(thread);
    }
    bool Start(const std::wstring& commandLine) {
        std::wstring line = commandLine;
        PROCESS_INFORMATION info{};
        if (!CreateProcess(L"kvgsm.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           nullptr, &info))
            return false;
        process = info.hProcess;
        thread = info.hThread;
        id = info.dwProcessId;
        return true;
    }
    bool WaitForExit() { return platform::WaitForProcessExit(process, 60000) == WAIT_OBJECT_0; }
};

HWND WaitForWindow(const wchar_t* className, const wchar_t* title) {
    for (int round = 0; round < 6000; ++round) {
        if (HWND window = FindWindow(className, title))
            return window;
        Sleep(10);
    }
    return nullptr;
}

HWND WaitForFrame() {
    return WaitForWindow(CGSMApp::kFrameWindowClass, nullptr);
}

// The program's visible frame window, if it shows one.
HWND VisibleFrameOf(DWORD processId) {
    std::pair<DWORD, HWND> search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* wanted = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[64] = {};
            GetClassName(window, name, 64);
            if (pid != wanted->first || !IsWindowVisible(window) ||
                std::wstring(name) != CGSMApp::kFrameWindowClass)
                return TRUE;
            wanted->second = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

} // namespace

class HostProcessTest : public HostTest {};

TEST_F(HostProcessTest, HandOverThenShutdownInReverseOrderWithTheTraceFile) {
    Seed(kTraceEverything + ServicesText({{L"10", L"KvHostTestPhone.dll"},
                                          {L"20", L"KvHostTestAlpha.dll"},
                                          {L"30", L"KvHostTestBeta.dll"}}));
    Program first;
    ASSERT_TRUE(first.Start(L""));
    HWND frame = WaitForFrame();
    ASSERT_NE(frame, nullptr);
    // Its start is over once it has read its own command line: a start still loading its
    // services may take longer than the hand-over waits for an answer on a busy machine, and
    // the second start then rightly takes over.
    const auto started = [this] {
        return IndexOf(TraceMessages(TraceFile()), "ProcessCommandLine()") >= 0;
    };
    for (int round = 0; round < 6000 && !started(); ++round)
        Sleep(10);
    ASSERT_TRUE(started());

    Program second;
    ASSERT_TRUE(second.Start(L"abc"));
    ASSERT_TRUE(second.WaitForExit());

    PostMessage(frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(first.WaitForExit());

    const std::vector<std::string> raw = Lines(TraceFile());
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw[0].rfind("Log created ", 0), 0u);
    // Every other line: the milliseconds right-aligned in 8, a colon and a blank, the message.
    const std::regex stamped(R"( {0,7}\d{1,8}: .*)");
    for (std::size_t index = 1; index < raw.size(); ++index)
        EXPECT_TRUE(std::regex_match(raw[index], stamped)) << raw[index];

    const std::vector<std::string> lines = TraceMessages(TraceFile());
    EXPECT_GE(IndexOf(lines, "ProcessCommandLine(abc)"), 0);
    const std::vector<std::string> order = {
        "Create view 0 (CTestPhone)",
        "Create view 1 (CTestAlpha)",
        "Create view 2 (CTestBeta)",
        "CTestPhone framework 0",
        "CTestAlpha framework 0",
        "CTestBeta framework 0",
        "ProcessCommandLine()",
        "ProcessCommandLine(abc)",
        "CTestPhone framework 1",
        "CTestAlpha framework 1",
        "CTestBeta framework 1",
        "CTestBeta deleted",
        "CTestAlpha deleted",
        "CTestPhone deleted",
        "App.ExitInstance(): app mutex released, going away...",
    };
    std::ptrdiff_t previous = -1;
    for (const std::string& line : order) {
        const std::ptrdiff_t at = IndexOf(lines, line);
        EXPECT_GT(at, previous) << line;
        previous = std::max(previous, at);
    }
    EXPECT_EQ(lines.back(), order.back());
}

TEST_F(HostProcessTest, AnInterruptClosesTheFrameWhileTheNoServicesBoxWaits) {
    TraceEverything();
    CRegistry product;
    product.DeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services");
    Program host;
    ASSERT_TRUE(host.Start(L""));
    ASSERT_NE(WaitForFrame(), nullptr);
    ASSERT_NE(WaitForWindow(nullptr, L"Critical Message"), nullptr);

    ASSERT_EQ(kill(static_cast<pid_t>(host.id), SIGINT), 0);
    ASSERT_TRUE(host.WaitForExit());
    DWORD exitCode = STILL_ACTIVE;
    ASSERT_TRUE(GetExitCodeProcess(host.process, &exitCode));
    EXPECT_EQ(exitCode, 0u);

    // The same shutdown as a close of the frame, ending with the released mutex.
    const std::vector<std::string> lines = TraceMessages(TraceFile());
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(IndexOf(lines, "CServiceManager::~CServiceManager() (dtor)"), 0);
    EXPECT_EQ(lines.back(), "App.ExitInstance(): app mutex released, going away...");
    HANDLE mutex = CreateMutex(nullptr, FALSE, CGSMApp::kProductName);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(mutex);
}

// Ctrl-C while a service's modal box is up inside the delivery of the start to the services:
// the box ends, every service hears the start and then the exit, and only then does the frame
// go, so nothing is freed under the delivery (under ASan a use of a freed service would end
// the process with an error instead of status 0).
TEST_F(HostProcessTest, AnInterruptDuringAServicesStartBoxEndsTheBoxBeforeTheServicesGo) {
    Seed(kTraceEverything + ServicesText({{L"10", L"KvHostTestPhone.dll"},
                                          {L"20", L"KvHostTestAlpha.dll"},
                                          {L"30", L"KvHostTestBeta.dll"}}));
    ASSERT_EQ(setenv("KV_HOST_TEST_BOX_ON_START", "CTestAlpha", 1), 0);
    Program host;
    const bool started = host.Start(L"");
    unsetenv("KV_HOST_TEST_BOX_ON_START");
    ASSERT_TRUE(started);
    ASSERT_NE(WaitForWindow(nullptr, L"CTestAlpha"), nullptr);

    ASSERT_EQ(kill(static_cast<pid_t>(host.id), SIGINT), 0);
    ASSERT_TRUE(host.WaitForExit());
    DWORD exitCode = STILL_ACTIVE;
    ASSERT_TRUE(GetExitCodeProcess(host.process, &exitCode));
    EXPECT_EQ(exitCode, 0u);

    const std::vector<std::string> lines = TraceMessages(TraceFile());
    const std::vector<std::string> order = {
        "CTestPhone framework 0",
        "CTestAlpha framework 0",
        "CTestAlpha start box ended 1",
        "CTestBeta framework 0",
        "CTestPhone framework 1",
        "CTestAlpha framework 1",
        "CTestBeta framework 1",
        "CTestBeta deleted",
        "CTestAlpha deleted",
        "CTestPhone deleted",
        "CServiceManager::~CServiceManager() (dtor)",
        "App.ExitInstance(): app mutex released, going away...",
    };
    std::ptrdiff_t previous = -1;
    for (const std::string& line : order) {
        const std::ptrdiff_t at = IndexOf(lines, line);
        EXPECT_GT(at, previous) << line;
        previous = std::max(previous, at);
    }
    HANDLE mutex = CreateMutex(nullptr, FALSE, CGSMApp::kProductName);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(mutex);
}

// A phone program stopped (SIGSTOP) while it holds the device root answers no more: a new
// start, plain or with a command line, does not wait for it but shows its own frame.
TEST_F(HostProcessTest, AStoppedInstanceDoesNotKeepANewStartFromShowingItsFrame) {
    Seed(kTraceEverything + ServicesText({{L"10", L"KvHostTestPhone.dll"}}));
    Program stopped;
    ASSERT_TRUE(stopped.Start(L""));
    ASSERT_NE(WaitForFrame(), nullptr);
    ASSERT_EQ(kill(static_cast<pid_t>(stopped.id), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); } // so that its holder can end it
    } resume{static_cast<pid_t>(stopped.id)};

    for (const char* commandLine : {"", "abc"}) {
        SCOPED_TRACE(std::string("command line \"") + commandLine + "\"");
        Program fresh;
        ASSERT_TRUE(fresh.Start(std::wstring(commandLine, commandLine + std::strlen(commandLine))));
        HWND frame = nullptr;
        for (int round = 0; round < 6000 && !frame; ++round) {
            frame = VisibleFrameOf(fresh.id);
            if (!frame && platform::WaitForProcessExit(fresh.process, 10) == WAIT_OBJECT_0)
                break;
        }
        EXPECT_NE(frame, nullptr);
        EXPECT_EQ(platform::WaitForProcessExit(fresh.process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        TerminateProcess(fresh.process, 1);
        platform::WaitForProcessExit(fresh.process, 60000);
    }
}

// The host as a real program: a second start hands "abc" to the running one, whose frame gets
// it; closing the frame shuts the services down in reverse load order before the application
// releases its mutex, and the trace file tells the whole story with its millisecond stamps.

#include "HostTestSupport.h"

#include "platform/base/Process.h"
#include "platform/base/Time.h"
#include "platform/base/Waitable.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <regex>

using namespace hosttest;

namespace {

struct Program {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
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
        return true;
    }
    bool WaitForExit() { return platform::WaitForProcessExit(process, 60000) == WAIT_OBJECT_0; }
};

HWND WaitForFrame() {
    for (int round = 0; round < 6000; ++round) {
        if (HWND frame = FindWindow(CGSMApp::kFrameWindowClass, nullptr))
            return frame;
        Sleep(10);
    }
    return nullptr;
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

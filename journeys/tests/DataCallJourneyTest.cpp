// A data call as a user makes it: the dial-up window that `make run` opens, or the task bar's
// connection icon, connects the default connection; the data monitor's strip shows the call's
// speed and, expanded, its speed graph; its link opens the statistics program, which counts the
// call's bytes; all through the programs' screens.

#include "tools/testkit/Journey.h"
#include "tools/testkit/LeakCheck.h"
#include "tools/testkit/Suite.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

namespace {

// The data monitor's window: its strip, and once expanded the speed graph below it, where
// series 1 (received) is drawn in red.
constexpr const wchar_t* kMonitorWindow = L"WCE_ZQFlowgauge";
constexpr QRgb kReceivedRed = 0xFF0000;

// The dial-up window, started as the run command starts it; ended with the test, which reads
// nothing of its end (no leak check at exit).
class DialUpWindow {
public:
    DialUpWindow() {
        const std::string program = std::string(KV_JOURNEY_BIN) + "/kvdialup";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        auto environment = testkit::EnvironmentWithoutLeakCheck();
        const auto envp = testkit::EnvironmentPointers(environment);
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
    }
    ~DialUpWindow() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Started() const { return pid > 0; }

private:
    pid_t pid = -1;
};

// Waits until one of the screen's texts passes `test`.
template <typename Test>
bool WaitForText(testkit::ProgramScreen& screen, Test test,
                 int guardMs = testkit::kScreenGuardMs * 3) {
    return screen.WaitUntil(
        [&] {
            for (const testkit::ScreenText& text : screen.Texts())
                if (test(text.text))
                    return true;
            return false;
        },
        guardMs);
}

bool StartsWith(const std::wstring& text, const std::wstring& start) {
    return text.rfind(start, 0) == 0;
}

// The monitor's strip shows the call's speed, above nothing.
bool ShowsASpeed(testkit::ProgramScreen& screen) {
    return WaitForText(screen, [](const std::wstring& text) {
        return StartsWith(text, L"Speed: ") && text != L"Speed: 0.00 Kbps";
    });
}

// Where the monitor's window shows on the screen.
std::optional<RECT> MonitorArea(testkit::ProgramScreen& screen) {
    for (const auto& control : screen.Controls())
        if (control.kind == kMonitorWindow)
            return control.box;
    return std::nullopt;
}

// A run that is exactly `text`: a tap by text takes one merely containing it when the exact
// one is not drawn yet ("Connect" in "Connections...").
bool WaitForExactly(testkit::ProgramScreen& screen, const std::wstring& text) {
    return WaitForText(screen, [&](const std::wstring& drawn) { return drawn == text; });
}

TEST(DataCallJourney, AUserConnectsTheMonitorShowsTheSpeedAndTheStatisticsCountTheCall) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_EQ(suite.Sim().Ctl("datarate 8000 800"), "");
    auto& screen = suite.Screen();
    DialUpWindow window;
    ASSERT_TRUE(window.Started());
    ASSERT_TRUE(suite.WaitForProgram("kvdialup"));
    ASSERT_TRUE(screen.WaitFor(L"Connection: Internet")) << screen.Describe();
    // The window draws its lines before its button: until "Connect" itself is drawn, a tap by
    // that text would land on "Connection: Internet".
    ASSERT_TRUE(WaitForExactly(screen, L"Connect")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Connect"));
    ASSERT_TRUE(screen.WaitFor(L"Status: Connected", testkit::kScreenGuardMs * 3))
        << screen.Describe();

    // The monitor's strip over it: the call's speed, then its expanded part with the link.
    EXPECT_TRUE(ShowsASpeed(screen)) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"ExpandBox")) << screen.DescribeControls();
    // Expanded: the speed graph with its caption, and the received speed's red line on it.
    EXPECT_TRUE(screen.WaitFor(L"Speed (Kbps)")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Show downstream")) << screen.Describe();
    const auto expanded = MonitorArea(screen);
    ASSERT_TRUE(expanded) << screen.DescribeControls();
    const std::string shot = ::testing::TempDir() + "/kv-datacall-graph.png";
    // The graph's texts are known when drawn; its line reaches the one screen a moment later.
    int red = 0;
    screen.WaitUntil([&] {
        red = 0;
        if (!screen.Save(shot))
            return false;
        const QImage image(QString::fromStdString(shot));
        for (int y = std::max<int>(expanded->top, 0);
             y < std::min<int>(expanded->bottom, image.height()); ++y)
            for (int x = std::max<int>(expanded->left, 0);
                 x < std::min<int>(expanded->right, image.width()); ++x)
                red += (image.pixel(x, y) & 0xFFFFFF) == kReceivedRed;
        return red > 20;
    });
    EXPECT_GT(red, 20) << "no received-speed line in " << shot;
    ASSERT_TRUE(screen.Tap(L"Tallyroot")) << screen.Describe();

    // The statistics program's overview, in front, counts the session's bytes.
    ASSERT_TRUE(suite.WaitForProgram("tallyroot"));
    ASSERT_TRUE(screen.WaitFor(L"Session at ")) << screen.Describe();
    EXPECT_TRUE(WaitForText(screen, [](const std::wstring& text) {
        return text.size() > 6 && text.ends_with(L" bytes") && text != L"0 bytes";
    })) << screen.Describe();
    // The statistics program ends as its user ends it; the dial-up window beneath shows again.
    EXPECT_TRUE(screen.Tap(L"View") && screen.Tap(L"Exit")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Session at ")) << screen.Describe();

    ASSERT_TRUE(screen.Tap(L"Disconnect")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Status: Disconnected")) << screen.Describe();
}

// The connection icon in the phone program's task bar: its menu says the link's state and offers
// the one thing that state allows; the call it makes is the one the monitor counts.
TEST(DataCallJourney, TheTaskBarsConnectionIconConnectsAndDisconnects) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_EQ(suite.Sim().Ctl("datarate 8000 800"), "");
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(screen.TapControl(L"ConnectionIcon")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"Data: Disconnected")) << screen.Describe();
    ASSERT_TRUE(WaitForExactly(screen, L"Connect")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Connect"));
    ASSERT_TRUE(screen.WaitUntilGone(L"Data: Disconnected")) << screen.Describe();

    ASSERT_TRUE(suite.WaitForProgram("kvdialup"));
    ASSERT_TRUE(screen.WaitFor(L"Status: Connected", testkit::kScreenGuardMs * 3))
        << screen.Describe();
    EXPECT_TRUE(ShowsASpeed(screen)) << screen.Describe();
    // The monitor's icon sits in the top bar during the call; the dial-up window's title, in
    // front, is drawn whole before it.
    ASSERT_TRUE(screen.WaitForControl(L"NavbarIcon")) << screen.DescribeControls();
    const RECT icon = screen.FindControl(L"NavbarIcon").value_or(RECT{});
    EXPECT_TRUE(screen.WaitUntil([&] {
        const auto bar = screen.FindControl(L"TopBar");
        if (!bar)
            return false;
        for (const auto& run : screen.Texts())
            if (run.text == L"Connections" && run.box.top >= bar->top &&
                run.box.bottom <= bar->bottom)
                return run.box.right <= icon.left;
        return false;
    })) << screen.Describe()
        << screen.DescribeControls();

    ASSERT_TRUE(screen.TapControl(L"ConnectionIcon")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"Data: Connected")) << screen.Describe();
    ASSERT_TRUE(WaitForExactly(screen, L"Disconnect")) << screen.Describe();
    screen.Save(::testing::TempDir() + "/kv-connection-menu.png");
    ASSERT_TRUE(screen.Tap(L"Disconnect"));
    EXPECT_TRUE(screen.WaitFor(L"Status: Disconnected")) << screen.Describe();

    // Disconnected, the icon offers to connect again.
    ASSERT_TRUE(screen.WaitUntilGone(L"Data: Connected")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"ConnectionIcon")) << screen.DescribeControls();
    EXPECT_TRUE(screen.WaitFor(L"Data: Disconnected")) << screen.Describe();
    EXPECT_TRUE(WaitForExactly(screen, L"Connect")) << screen.Describe();
}

} // namespace

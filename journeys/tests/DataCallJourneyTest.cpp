// A data call as a user makes it: the dial-up window that `make run` opens, or the task bar's
// connection icon, connects the default connection; the data monitor's strip shows the call's
// speed and, expanded, its speed graph; its link opens the statistics program, which counts the
// call's bytes; all through the programs' screens.

#include "tools/testkit/Suite.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

// The monitor's strip lies at (-1, 26); its expand box is its top right corner, a bitmap.
constexpr int kExpandBoxX = 229;
constexpr int kExpandBoxY = 41;
// The expanded strip, down to the speed graph's foot, where series 1 (received) is drawn in red.
constexpr RECT kExpandedStrip{0, 26, 240, 194};
constexpr QRgb kReceivedRed = 0xFF0000;
// The task bar's connection icon: the rightmost icon of the bar, a picture.
constexpr int kConnectionIconX = 230;
constexpr int kConnectionIconY = 13;

// The dial-up window, started as the run command starts it; ended with the test.
class DialUpWindow {
public:
    DialUpWindow() {
        const std::string program = std::string(KV_JOURNEY_BIN) + "/kvdialup";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (std::chrono::steady_clock::now() < end) {
        for (const testkit::ScreenText& text : screen.Texts())
            if (test(text.text))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool StartsWith(const std::wstring& text, const std::wstring& start) {
    return text.rfind(start, 0) == 0;
}

// The monitor's strip shows the call's speed, above nothing.
bool ShowsASpeed(testkit::ProgramScreen& monitor) {
    return WaitForText(monitor, [](const std::wstring& text) {
        return StartsWith(text, L"Speed: ") && text != L"Speed: 0.00 Kbps";
    });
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
    DialUpWindow window;
    ASSERT_TRUE(window.Started());
    ASSERT_TRUE(suite.WaitForProgram("kvdialup"));
    auto& dialUp = suite.Program("kvdialup");
    ASSERT_TRUE(dialUp.WaitFor(L"Connection: Internet")) << dialUp.Describe();
    // The window draws its lines before its button: until "Connect" itself is drawn, a tap by
    // that text would land on "Connection: Internet".
    ASSERT_TRUE(WaitForExactly(dialUp, L"Connect")) << dialUp.Describe();
    ASSERT_TRUE(dialUp.Tap(L"Connect"));
    ASSERT_TRUE(dialUp.WaitFor(L"Status: Connected", testkit::kScreenGuardMs * 3))
        << dialUp.Describe();

    // The monitor's strip: the call's speed, then its expanded part with the link.
    ASSERT_TRUE(suite.WaitForProgram("flowgauge"));
    auto& monitor = suite.Program("flowgauge");
    EXPECT_TRUE(ShowsASpeed(monitor)) << monitor.Describe();
    ASSERT_TRUE(monitor.Tap(kExpandBoxX, kExpandBoxY));
    // Expanded: the speed graph with its caption, and the received speed's red line on it.
    EXPECT_TRUE(monitor.WaitFor(L"Speed (Kbps)")) << monitor.Describe();
    EXPECT_TRUE(monitor.WaitFor(L"Show downstream")) << monitor.Describe();
    const std::string shot = ::testing::TempDir() + "/kv-datacall-graph.png";
    ASSERT_TRUE(monitor.Save(shot));
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    int red = 0;
    for (int y = kExpandedStrip.top; y < kExpandedStrip.bottom; ++y)
        for (int x = kExpandedStrip.left; x < kExpandedStrip.right; ++x)
            red += (screen.pixel(x, y) & 0xFFFFFF) == kReceivedRed;
    EXPECT_GT(red, 20) << "no received-speed line in " << shot;
    ASSERT_TRUE(monitor.Tap(L"Tallyroot")) << monitor.Describe();

    // The statistics program's overview counts the session's bytes.
    ASSERT_TRUE(suite.WaitForProgram("tallyroot"));
    auto& statistics = suite.Program("tallyroot");
    ASSERT_TRUE(statistics.WaitFor(L"Session at ")) << statistics.Describe();
    EXPECT_TRUE(WaitForText(statistics, [](const std::wstring& text) {
        return text.size() > 6 && text.ends_with(L" bytes") && text != L"0 bytes";
    })) << statistics.Describe();

    ASSERT_TRUE(dialUp.Tap(L"Disconnect"));
    EXPECT_TRUE(dialUp.WaitFor(L"Status: Disconnected")) << dialUp.Describe();
    // The statistics program ends as its user ends it.
    EXPECT_TRUE(statistics.Tap(L"View") && statistics.Tap(L"Exit")) << statistics.Describe();
}

// The connection icon in the phone program's task bar: its menu says the link's state and offers
// the one thing that state allows; the call it makes is the one the monitor counts.
TEST(DataCallJourney, TheTaskBarsConnectionIconConnectsAndDisconnects) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_EQ(suite.Sim().Ctl("datarate 8000 800"), "");
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();

    ASSERT_TRUE(phone.Tap(kConnectionIconX, kConnectionIconY));
    ASSERT_TRUE(phone.WaitFor(L"Data: Disconnected")) << phone.Describe();
    ASSERT_TRUE(WaitForExactly(phone, L"Connect")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(L"Connect"));
    ASSERT_TRUE(phone.WaitUntilGone(L"Data: Disconnected")) << phone.Describe();

    ASSERT_TRUE(suite.WaitForProgram("kvdialup"));
    auto& dialUp = suite.Program("kvdialup");
    ASSERT_TRUE(dialUp.WaitFor(L"Status: Connected", testkit::kScreenGuardMs * 3))
        << dialUp.Describe();
    ASSERT_TRUE(suite.WaitForProgram("flowgauge"));
    auto& monitor = suite.Program("flowgauge");
    EXPECT_TRUE(ShowsASpeed(monitor)) << monitor.Describe();

    ASSERT_TRUE(phone.Tap(kConnectionIconX, kConnectionIconY));
    ASSERT_TRUE(phone.WaitFor(L"Data: Connected")) << phone.Describe();
    ASSERT_TRUE(WaitForExactly(phone, L"Disconnect")) << phone.Describe();
    phone.Save(::testing::TempDir() + "/kv-connection-menu.png");
    ASSERT_TRUE(phone.Tap(L"Disconnect"));
    EXPECT_TRUE(dialUp.WaitFor(L"Status: Disconnected")) << dialUp.Describe();

    // Disconnected, the icon offers to connect again.
    ASSERT_TRUE(phone.WaitUntilGone(L"Data: Connected")) << phone.Describe();
    ASSERT_TRUE(phone.Tap(kConnectionIconX, kConnectionIconY));
    EXPECT_TRUE(phone.WaitFor(L"Data: Disconnected")) << phone.Describe();
    EXPECT_TRUE(WaitForExactly(phone, L"Connect")) << phone.Describe();
}

} // namespace

// The program in front follows the user and the phone, as on the handheld: a start of a program
// that runs brings it forward instead of a copy, a call comes forward whichever program is in
// front, the buttons bound to the phone reach it from behind another program, and a program is
// left by its own controls.

#include "tools/testkit/Journey.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool StartFrom(testkit::Suite& suite, const std::string& front, const std::wstring& submenu,
               const std::wstring& entry) {
    auto& screen = suite.Screen();
    if (!screen.Tap(L"Start") || !suite.Program(front).WaitFor(L"Programs"))
        return false;
    return (submenu.empty() || testkit::TapMenuEntry(screen, submenu)) &&
           testkit::TapMenuEntry(screen, entry);
}

// The live processes of the device root whose program file is `program` (any case).
int CopiesRunning(const fs::path& root, std::string program) {
    std::transform(program.begin(), program.end(), program.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string marker = "KV_DEVICE_ROOT=" + root.string() + '\0';
    int copies = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string stem = fs::read_symlink(entry.path() / "exe", error).stem().string();
        if (error)
            continue;
        std::transform(stem.begin(), stem.end(), stem.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        std::stringstream environment;
        environment << file.rdbuf();
        if (stem == program && ('\0' + environment.str()).find('\0' + marker) != std::string::npos)
            ++copies;
    }
    return copies;
}

// Waits until `copies` of `program` run: a second start ends on its own, a little later.
bool WaitForCopies(const fs::path& root, const std::string& program, int copies) {
    for (int look = 0; look < 400; ++look) {
        if (CopiesRunning(root, program) == copies)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A second start of a running program opens the running copy's instance lock, brings that copy
// forward and closes the lock before it ends. The close is the one sign of a start into a program
// already in front: without it, a late second start could bring its program forward over a later
// step.
class SecondStartWatch {
public:
    SecondStartWatch(const fs::path& root, std::string program) {
        std::transform(program.begin(), program.end(), program.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        const auto lock = root / ".run" / (program + ".instance");
        if (events >= 0)
            inotify_add_watch(events, lock.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    }
    ~SecondStartWatch() {
        if (events >= 0)
            close(events);
    }
    SecondStartWatch(const SecondStartWatch&) = delete;
    SecondStartWatch& operator=(const SecondStartWatch&) = delete;

    bool WaitForTheClose() {
        pollfd ready{events, POLLIN, 0};
        return events >= 0 && poll(&ready, 1, testkit::kScreenGuardMs) == 1;
    }

private:
    int events = -1;
};

TEST(FrontProgramJourney, TheCallAndTheButtonsReachThePhoneWhicheverProgramIsInFront) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    ASSERT_TRUE(suite.WaitForProgram("screen"));
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(StartFrom(suite, "kvgsm", L"Programs", L"Tallyroot")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("tallyroot"));
    ASSERT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();
    // The top bar is the one in front's once it bears its title.
    ASSERT_TRUE(screen.WaitForTextsIn(screen.FindControl(L"TopBar").value_or(RECT{}),
                                      {L"Start", L"Tallyroot"}))
        << screen.Describe();

    // Its Start menu closes on Escape, and on a tap outside it, on another program's window.
    auto& statistics = suite.Program("tallyroot");
    ASSERT_TRUE(screen.Tap(L"Start") && statistics.WaitFor(L"Programs")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_ESCAPE));
    EXPECT_TRUE(statistics.WaitUntilGone(L"Programs")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Start") && statistics.WaitFor(L"Programs")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Programs"));
    // The monitor's right-hand column: its left one may lie under the open menu.
    ASSERT_TRUE(screen.Tap(L"Received: 0 bytes")) << screen.Describe();
    EXPECT_TRUE(statistics.WaitUntilGone(L"Programs")) << screen.Describe();

    // Started again from its own Start menu: the running copy stays the only one, in front.
    {
        SecondStartWatch secondStart(suite.Root(), "Tallyroot");
        ASSERT_TRUE(StartFrom(suite, "tallyroot", L"Programs", L"Tallyroot")) << screen.Describe();
        ASSERT_TRUE(secondStart.WaitForTheClose());
    }
    EXPECT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();
    EXPECT_TRUE(WaitForCopies(suite.Root(), "Tallyroot", 1));

    // A call comes forward over the statistics program, and the talk key answers it.
    suite.Sim().Ctl("call +46701000001");
    ASSERT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TTALK));
    ASSERT_TRUE(suite.Sim().WaitForLog("<- ATA"));
    ASSERT_TRUE(screen.WaitFor(L"Connected")) << screen.Describe();

    // Back to the running statistics program; the end key still reaches the phone behind it.
    ASSERT_TRUE(StartFrom(suite, "kvgsm", L"Programs", L"Tallyroot")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();
    EXPECT_TRUE(WaitForCopies(suite.Root(), "Tallyroot", 1));
    ASSERT_TRUE(screen.Key(VK_TEND));
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(screen.Find(L"Traffic - Past 12 hours")) << screen.Describe();

    // The phone's Start menu entry brings the running phone program forward.
    ASSERT_TRUE(StartFrom(suite, "tallyroot", L"", L"Kestrune GSM")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Traffic - Past 12 hours")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    EXPECT_TRUE(WaitForCopies(suite.Root(), "kvgsm", 1));

    // A program with no start-up check of its own is brought forward all the same.
    ASSERT_TRUE(StartFrom(suite, "kvgsm", L"Programs", L"Cardvale")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("cardvale"));
    ASSERT_TRUE(screen.WaitFor(L"Contacts")) << screen.Describe();
    {
        SecondStartWatch secondStart(suite.Root(), "Cardvale");
        ASSERT_TRUE(StartFrom(suite, "cardvale", L"Programs", L"Cardvale")) << screen.Describe();
        ASSERT_TRUE(secondStart.WaitForTheClose());
    }
    EXPECT_TRUE(WaitForCopies(suite.Root(), "Cardvale", 1));
    EXPECT_TRUE(screen.WaitFor(L"Contacts")) << screen.Describe();
    EXPECT_TRUE(suite.Program("cardvale").Answers());

    // The statistics program is left by its own menu, once the monitor's strip is out of the way.
    ASSERT_TRUE(StartFrom(suite, "cardvale", L"Programs", L"Tallyroot")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"View")) << screen.Describe();
    ASSERT_TRUE(testkit::TapMenuEntry(screen, L"Exit")) << screen.Describe();
    EXPECT_TRUE(WaitForCopies(suite.Root(), "Tallyroot", 0));
    EXPECT_TRUE(screen.WaitUntilGone(L"Traffic - Past 12 hours")) << screen.Describe();
}

// The SIM manager beside the phone takes the phone's line and shows in front; left by its own
// File > Exit, it gives the line back: the phone logs on again and a call rings there.
TEST(FrontProgramJourney, TheSimManagerLeftByItsMenuGivesThePhoneBackItsLine) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    // The phone is in front, not the data monitor started before it: the bar bears its title.
    ASSERT_TRUE(screen.WaitForTextsIn(screen.FindControl(L"TopBar").value_or(RECT{}),
                                      {L"Start", L"Kestrune GSM"}))
        << screen.Describe();
    ASSERT_TRUE(StartFrom(suite, "kvgsm", L"Programs", L"Cardvale")) << screen.Describe();
    ASSERT_TRUE(suite.WaitForProgram("cardvale"));
    ASSERT_TRUE(screen.WaitFor(L"Contacts")) << screen.Describe();
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.Describe();

    ASSERT_TRUE(screen.Tap(L"File")) << screen.Describe();
    ASSERT_TRUE(testkit::TapMenuEntry(screen, L"Exit")) << screen.Describe();
    EXPECT_TRUE(WaitForCopies(suite.Root(), "Cardvale", 0));
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}))
        << screen.Describe();
    suite.Sim().Ctl("call +46701000001");
    EXPECT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
}

} // namespace

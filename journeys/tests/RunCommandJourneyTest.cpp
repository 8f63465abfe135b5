// The run command (tools/run-suite.sh) as a user meets it in a terminal: Ctrl-C ends every program
// of the device root, those started from the Start menu too, and leaves no temporary folder; a
// second run on a device root that runs says so and starts nothing; the SIM manager asked for
// beside the phone shows in front and gives the phone its line back when it is left, and the
// Connections window the run starts comes forward from the connection icon's menu.

#include "tools/testkit/LeakCheck.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"
#include "tools/testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kLook = std::chrono::milliseconds(50);
constexpr auto kEndGuard = std::chrono::seconds(60);
constexpr int kInstallAndStartGuardMs = 300000;
constexpr const wchar_t* kTipBox = L"Show tips on startup";

const fs::path kRunCommand = fs::path(KV_JOURNEY_SOURCE_DIR) / "tools" / "run-suite.sh";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The live processes whose environment names `root` as their device root.
std::vector<int> ProgramsOf(const fs::path& root) {
    const std::string marker = std::string("\0KV_DEVICE_ROOT=", 16) + root.string() + '\0';
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (('\0' + ReadFile(entry.path() / "environ")).find(marker) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// A terminal's run of the command: a process group of its own, as the shell gives a job, so
// that Ctrl-C reaches every process of it.
class RunCommand {
public:
    RunCommand(const fs::path& root, const std::vector<std::string>& variables,
               const fs::path& output)
        : root(root) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            bool replaced =
                text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_DISPLAY=", 0) == 0;
            replaced = replaced || text.rfind("KV_DEVICE_ROOT=", 0) == 0;
            for (const auto& own : variables)
                replaced = replaced ||
                           text.substr(0, text.find('=') + 1) == own.substr(0, own.find('=') + 1);
            if (!replaced)
                environment.push_back(text);
        }
        environment.push_back("KV_DEVICE_ROOT=" + root.string());
        environment.insert(environment.end(), variables.begin(), variables.end());
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string script = kRunCommand.string();
        const std::string build = fs::path(KV_JOURNEY_BIN).parent_path().string();
        char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(build.c_str()),
                        nullptr};
        if (posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A journey that failed ends its run as the user would, by Ctrl-C, which also takes the
    // run's temporary folder; a run that does not end then is killed, with every program of
    // its device root: the phone simulator runs in a session of its own, out of the group's
    // reach.
    ~RunCommand() {
        if (pid <= 0 || Ended(std::chrono::seconds(0)))
            return;
        Interrupt();
        if (!Ended(kEndGuard)) {
            kill(-pid, SIGKILL);
            Ended(kEndGuard);
        }
        for (int left : ProgramsOf(root))
            kill(left, SIGKILL);
    }

    bool Started() const { return pid > 0; }
    void Interrupt() const { kill(-pid, SIGINT); }
    // Waits up to `guard` for the command to end; its exit status then in Status().
    bool Ended(Clock::duration guard) {
        const auto deadline = Clock::now() + guard;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            if (pid < 0 || Clock::now() >= deadline)
                return pid < 0;
            std::this_thread::sleep_for(kLook);
        }
    }
    int Status() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

private:
    fs::path root;
    pid_t pid = -1;
    int status = 0;
};

// Each folder of a run under /tmp, gone when the test ends.
struct Folder : testkit::TempFolder {
    Folder() : testkit::TempFolder("kvrun") {}
};

// For a run whose end the test does not read: the programs whose exit the run command checks
// (the install and the settings it seeds, the simulator's control client, the boot) keep the
// leak check at exit; the programs it leaves running until Ctrl-C go without.
std::string RunWithoutLeakCheck(const Folder& folder) {
    return "ASAN_OPTIONS=" +
           testkit::AsanOptionsWithLeakCheckOnlyFor(
               {"crateinstall", "kvlayout", "kvcontacts", "phonesim-ctl", "kvboot"},
               folder.path.string());
}

TEST(RunCommandJourney, CtrlCEndsEveryProgramOfTheRunAndASecondRunOnTheRootStartsNothing) {
    Folder root, control, temporary, logs;
    ASSERT_FALSE(root.path.empty() || control.path.empty() || temporary.path.empty() ||
                 logs.path.empty());
    // The run's own temporary folder goes under TMPDIR: it must be gone when the run ends.
    const std::vector<std::string> variables{"KV_TEST_CONTROL=" + control.path.string(),
                                             "TMPDIR=" + temporary.path.string()};
    auto firstVariables = variables;
    firstVariables.push_back(RunWithoutLeakCheck(logs));
    RunCommand first(root.path, firstVariables, logs.path / "first.out");
    ASSERT_TRUE(first.Started());
    testkit::ProgramScreen screen((control.path / "screen.sock").string());
    // The run installs the package first, as `make run` does: slow on a sanitised build.
    ASSERT_TRUE(screen.WaitFor(L"Ready", kInstallAndStartGuardMs))
        << ReadFile(logs.path / "first.out") << screen.Describe();
    // The phone program's start ends with its tip, which may come after "Ready" and take the
    // front from what is tapped meanwhile: as a user who has read it, the action button closes
    // it.
    ASSERT_TRUE(screen.WaitFor(kTipBox)) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_RETURN) && screen.WaitUntilGone(kTipBox)) << screen.Describe();
    // A program started from the Start menu belongs to the run as well.
    ASSERT_TRUE(screen.Tap(L"Start") && screen.Tap(L"Programs") && screen.Tap(L"Tallyroot"))
        << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"Traffic - Past 12 hours")) << screen.Describe();

    const auto running = ProgramsOf(root.path).size();
    RunCommand second(root.path, variables, logs.path / "second.out");
    ASSERT_TRUE(second.Ended(kEndGuard));
    const std::string said = ReadFile(logs.path / "second.out");
    EXPECT_NE(second.Status(), 0);
    EXPECT_NE(said.find("already running"), std::string::npos) << said;
    EXPECT_NE(said.find(root.path.string()), std::string::npos) << said;
    EXPECT_EQ(ProgramsOf(root.path).size(), running);
    EXPECT_TRUE(screen.Find(L"Traffic - Past 12 hours")) << screen.Describe();

    first.Interrupt();
    ASSERT_TRUE(first.Ended(kEndGuard)) << ReadFile(logs.path / "first.out");
    const auto left = ProgramsOf(root.path);
    EXPECT_TRUE(left.empty()) << left.size() << " programs of the device root still run";
    for (int pid : left)
        kill(pid, SIGKILL);
    EXPECT_TRUE(fs::is_empty(temporary.path)) << fs::directory_iterator(temporary.path)->path();
}

// What the run told the user to type to ring the phone, the call's number left out.
std::string RingCommand(const std::string& said) {
    const std::string cue = "Ring the phone: ";
    const auto at = said.find(cue);
    if (at == std::string::npos)
        return {};
    const auto end = said.find(" call ", at);
    return end == std::string::npos ? std::string{}
                                    : said.substr(at + cue.size(), end - at - cue.size());
}

TEST(RunCommandJourney,
     TheSimManagerBesideThePhoneShowsInFrontAndTheConnectionsWindowComesForward) {
    Folder root, control, logs;
    ASSERT_FALSE(root.path.empty() || control.path.empty() || logs.path.empty());
    // The installed device, as `make run` finds it after its first run.
    std::string why;
    ASSERT_TRUE(testkit::CopyInstalledDevice(root.path, &why)) << why;
    RunCommand run(root.path,
                   {"KV_TEST_CONTROL=" + control.path.string(), "KV_RUN_CARDVALE=1",
                    RunWithoutLeakCheck(logs)},
                   logs.path / "run.out");
    ASSERT_TRUE(run.Started());
    testkit::ProgramScreen screen((control.path / "screen.sock").string());
    // In front, the SIM manager reads the books off the phone.
    ASSERT_TRUE(screen.WaitFor(L"Contacts", kInstallAndStartGuardMs))
        << ReadFile(logs.path / "run.out") << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"CloseBox")) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"File")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Exit")) << screen.Describe();
    EXPECT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Kestrune Mobile", L"Ready"}))
        << screen.Describe();

    // The Connections window the run started lies behind the phone; the connection icon's menu
    // closes on Escape and brings the window forward by "Connections...".
    ASSERT_TRUE(screen.TapControl(L"ConnectionIcon")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"Connections...")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_ESCAPE));
    EXPECT_TRUE(screen.WaitUntilGone(L"Connections...")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"ConnectionIcon")) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"Connections...")) << screen.Describe();
    EXPECT_TRUE(screen.WaitFor(L"Data connection")) << screen.Describe();

    // A call reaches the phone over the Connections window.
    const std::string ring = RingCommand(ReadFile(logs.path / "run.out"));
    ASSERT_FALSE(ring.empty()) << ReadFile(logs.path / "run.out");
    ASSERT_EQ(std::system((ring + " call +46701000001 >/dev/null").c_str()), 0) << ring;
    EXPECT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();

    run.Interrupt();
    EXPECT_TRUE(run.Ended(kEndGuard)) << ReadFile(logs.path / "run.out");
}

} // namespace

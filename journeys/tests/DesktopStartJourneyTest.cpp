// A start on a desktop (an X server of the test's own, Xvfb), as a user meets it: the one window
// titled "Kestrune GSM" shows, start after start, whichever program owns the screen, and no
// program writes anything to its error output on the way. The desktop has no session bus and
// its bus launcher never answers, as one whose child hangs before it runs: a program that
// went looking for a bus would never show its window.

#include "tools/testkit/LeakCheck.h"
#include "tools/testkit/Suite.h"
#include "tools/testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

constexpr auto kShowGuard = std::chrono::seconds(20); // what the user waits at most
constexpr auto kEndGuard = std::chrono::seconds(30);
constexpr auto kLook = std::chrono::milliseconds(100);
constexpr int kStartsInARow = 10;
constexpr const char* kWindowTitle = "Kestrune GSM";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each folder of a run under /tmp, gone when the test ends.
struct Folder : testkit::TempFolder {
    Folder() : testkit::TempFolder("kvdesk") {}
};

template <typename Condition> bool WaitUntil(Condition condition, Clock::duration guard) {
    const auto deadline = Clock::now() + guard;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLook);
    }
    return true;
}

pid_t SpawnWith(const std::vector<std::string>& arguments, const std::vector<std::string>& own,
                const fs::path& errors) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('=') + 1);
        // The desktop is the test's: no bus, no headless or test-control setting of the caller.
        bool dropped = name == "DBUS_SESSION_BUS_ADDRESS=" || name == "XDG_RUNTIME_DIR=" ||
                       name == "WAYLAND_DISPLAY=" || name == "KV_HEADLESS=" ||
                       name == "QT_QPA_PLATFORM=" || name == "KV_TEST_CONTROL=";
        for (const auto& mine : own)
            dropped = dropped || name == mine.substr(0, mine.find('=') + 1);
        if (!dropped)
            environment.push_back(text);
    }
    environment.insert(environment.end(), own.begin(), own.end());
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a program as Ctrl-C does, killing it when it does not end.
void End(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGINT);
    const bool ended = WaitUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, kEndGuard);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// An X server of the test's own, on the first free display number. It never resets: a server
// resets whenever its last client leaves (a program ended, xwininfo done), and a program
// connecting meanwhile is turned away.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int ends[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(ends) != 0)
            return;
        const std::string fd = std::to_string(ends[1]);
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                              "800x800x24",    "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                        environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        char number[16] = {};
        if (pid > 0 && read(ends[0], number, sizeof number - 1) > 0)
            name = ":" + std::string(number, std::strcspn(number, "\n"));
        close(ends[0]);
    }
    ~VirtualDisplay() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Whether a window of that title is mapped and viewable on the display.
    bool Shows(const char* title) const {
        const std::string command =
            "xwininfo -display " + name + " -name '" + title + "' 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        if (!out)
            return false;
        std::string said;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out))
            said += buffer;
        pclose(out);
        return said.find("IsViewable") != std::string::npos;
    }
    std::string name; // empty when no server started

private:
    pid_t pid = 0;
};

// A session bus launcher that does not answer while the test looks: it notes that it was
// started and then waits (two minutes, so that none outlives a test that was killed for long).
class StuckBusLauncher {
public:
    StuckBusLauncher() {
        if (folder.path.empty())
            return;
        const fs::path launcher = folder.path / "dbus-launch";
        std::ofstream(launcher) << "#!/bin/sh\necho $$ >> '" << StartedFile().string()
                                << "'\nexec sleep 120\n";
        fs::permissions(launcher, fs::perms::owner_all);
    }
    ~StuckBusLauncher() {
        std::istringstream pids(ReadFile(StartedFile()));
        for (int pid = 0; pids >> pid;)
            kill(pid, SIGKILL);
    }
    // PATH for a program of the desktop: the launcher is found first.
    std::string Path() const {
        const char* path = std::getenv("PATH");
        return "PATH=" + folder.path.string() + ":" + (path ? path : "/usr/bin:/bin");
    }
    bool Started() const { return fs::exists(StartedFile()); }

private:
    fs::path StartedFile() const { return folder.path / "started"; }
    Folder folder;
};

class DesktopStartJourney : public ::testing::Test {
protected:
    void SetUp() override {
        if (display.name.empty())
            GTEST_SKIP() << "no Xvfb on this machine (tools/install-deps.sh installs it)";
        if (std::system("command -v xwininfo >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no xwininfo on this machine (tools/install-deps.sh installs it)";
        ASSERT_FALSE(logs.path.empty());
    }

    // The error output is read once the window shows, before the program is ended: what it
    // writes at exit is read by no one, so it ends without the leak check.
    std::vector<std::string> DesktopOf(const fs::path& root) const {
        return {"DISPLAY=" + display.name, "KV_SHARED_SCREEN=1", "KV_DEVICE_ROOT=" + root.string(),
                launcher.Path(), "ASAN_OPTIONS=" + testkit::AsanOptionsWithoutLeakCheck()};
    }

    // Starts the program on the desktop; true once the one window shows. Its error output in
    // `errors`.
    bool StartShows(const std::vector<std::string>& arguments, const fs::path& root,
                    const fs::path& errors, pid_t* pid) {
        *pid = SpawnWith(arguments, DesktopOf(root), errors);
        return *pid > 0 && WaitUntil([&] { return display.Shows(kWindowTitle); }, kShowGuard);
    }

    bool WindowGone() {
        return WaitUntil([&] { return !display.Shows(kWindowTitle); }, kEndGuard);
    }

    VirtualDisplay display;
    StuckBusLauncher launcher;
    Folder logs;
};

// The smallest program of the screen, ten times on a fresh device root: its first thread opens
// a file through Qt before it draws, as the programs that read a settings file or an image at
// start do, and it owns the screen alone.
TEST_F(DesktopStartJourney, TenStartsInARowEachShowTheOneWindow) {
    const std::string program = std::string(KV_JOURNEY_BIN) + "/KvScreenProgram";
    for (int start = 1; start <= kStartsInARow; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Folder root;
        const fs::path errors = logs.path / ("start" + std::to_string(start) + ".err");
        pid_t pid = -1;
        const bool shown = StartShows({program, "file-first"}, root.path, errors, &pid);
        const std::string said = ReadFile(errors);
        End(pid);
        ASSERT_TRUE(shown) << "no window titled \"" << kWindowTitle << "\" within 20 s; "
                           << (launcher.Started() ? "the program waited for a session bus\n" : "")
                           << said;
        EXPECT_EQ(said, "");
        EXPECT_FALSE(launcher.Started()) << "the program looked for a session bus";
        ASSERT_TRUE(WindowGone()) << "the window stayed after its program ended";
    }
}

// Each program of the suite started on its own on the installed device owns the screen: its
// window shows and the start writes nothing to its error output (Qt's warnings included).
TEST_F(DesktopStartJourney, EachProgramShowsTheOneWindowAndWritesNoError) {
    Folder root;
    std::string why;
    ASSERT_TRUE(testkit::CopyInstalledDevice(root.path, &why)) << why;
    const std::vector<fs::path> programs{
        "Program Files/Quorvane/Kestrune GSM/kvgsm.exe",
        "Program Files/Quorvane/Cardvale/Cardvale.exe",
        "Program Files/Quorvane/Tallyroot/Tallyroot.exe",
        "Program Files/Quorvane/Tallyroot/Flowgauge.exe",
        "Windows/ctlpnl.exe",
        "Windows/kvdialup.exe",
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.string());
        const fs::path errors = logs.path / (program.stem().string() + ".err");
        pid_t pid = -1;
        const bool shown = StartShows({(root.path / program).string()}, root.path, errors, &pid);
        const std::string said = ReadFile(errors);
        End(pid);
        EXPECT_TRUE(shown) << "no window titled \"" << kWindowTitle << "\" within 20 s\n" << said;
        EXPECT_EQ(said, "");
        ASSERT_TRUE(WindowGone()) << "the window stayed after its program ended";
    }
    EXPECT_FALSE(launcher.Started()) << "a program looked for a session bus";
}

} // namespace

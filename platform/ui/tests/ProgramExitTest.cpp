// A program of the one screen ends cleanly: the threads that compose the screen must not go on
// using what the exit destroys, and the screen goes on to the next program at once.

#include "platform/testing/Environment.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto kGuard = std::chrono::seconds(120);
constexpr auto kLook = std::chrono::milliseconds(20);

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Within(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(kLook);
    }
    return false;
}

// The screen program in `mode`, headless on the one screen of the current device root, its
// errors into `errors`. The variables named in `left` ("NAME") are left out of its environment.
pid_t StartScreenProgram(const std::string& mode, const fs::path& errors,
                         std::vector<std::string> left = {}) {
    left.push_back("KV_TEST_CONTROL");
    auto variables = platform::testing::EnvironmentWith(
        {"KV_SHARED_SCREEN=1", "KV_HEADLESS=1", "KV_SCREENSHOT_DIR=composed"}, left);
    const auto envp = platform::testing::EnvironmentPointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string program = KV_SCREEN_PROGRAM;
    std::string argument = mode;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a program left running (SIGKILL: no exit of its own).
struct Running {
    pid_t pid = -1;
    ~Running() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

// The first program owns the screen; a meter of the second keeps changing what it shows. The
// first ends its run and draws while its process exits, waiting each time until the screen is
// composed again: the second has taken the screen over and composes, and the first, whose
// owner's thread would otherwise compose amid its exit, exits without a fault.
TEST(ProgramExitTest, TheOwnerEndingHandsTheScreenOnAndExitsWithoutAFault) {
    platform::testing::TempDeviceRoot root;
    const fs::path shot = root.path() / ".screenshots" / "screen.png";
    Running owner{StartScreenProgram("draw-while-exiting", root.path() / "owner.err")};
    ASSERT_GT(owner.pid, 0);
    ASSERT_TRUE(Within([&] { return fs::exists(shot); })) << ReadFile(root.path() / "owner.err");
    Running meter{StartScreenProgram("meter", root.path() / "meter.err")};
    ASSERT_GT(meter.pid, 0);
    const fs::path published = root.path() / ".screen" / (std::to_string(meter.pid) + ".screen");
    ASSERT_TRUE(Within([&] { return fs::exists(published); }));

    std::ofstream(root.path() / "end-now").put('\n');
    int status = 0;
    ASSERT_TRUE(Within([&] { return waitpid(owner.pid, &status, WNOHANG) == owner.pid; }))
        << "the owner did not end\n"
        << ReadFile(root.path() / "owner.err");
    owner.pid = -1;
    const std::string said = ReadFile(root.path() / "owner.err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (exit 3: the screen was not composed while it exited)\n"
        << said;
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
}

// The screen's owner starts composing as soon as the program shows its first window, on a
// thread of its own that reads the environment; a variable added after that (as Qt's start
// added those it needs, once the first text was measured) freed the list under it and the
// program died at start, now and then, with the screen left blank. Started without the
// variables Qt's start provides, the program's environment stays as it was when it ran.
TEST(ProgramExitTest, DrawingTheFirstTextAddsNothingToTheEnvironmentOnceTheProgramRuns) {
    platform::testing::TempDeviceRoot root;
    Running shown{StartScreenProgram("environment", root.path() / "shown.err",
                                     {"QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})};
    ASSERT_GT(shown.pid, 0);
    int status = 0;
    ASSERT_TRUE(Within([&] { return waitpid(shown.pid, &status, WNOHANG) == shown.pid; }))
        << "the program did not end\n"
        << ReadFile(root.path() / "shown.err");
    shown.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\n"
        << ReadFile(root.path() / "shown.err");
}

// Qt reads images through static objects of its own, which exit destroys while threads of the
// program may still draw. A thread that loads a bitmap once they are gone gets none, and the
// program exits without a fault (it wrote through Qt's freed reader table and died).
TEST(ProgramExitTest, ABitmapLoadedWhileTheProgramExitsEndsWithoutAFault) {
    platform::testing::TempDeviceRoot root;
    Running loading{StartScreenProgram("load-while-exiting", root.path() / "loading.err")};
    ASSERT_GT(loading.pid, 0);
    int status = 0;
    ASSERT_TRUE(Within([&] { return waitpid(loading.pid, &status, WNOHANG) == loading.pid; }))
        << "the program did not end\n"
        << ReadFile(root.path() / "loading.err");
    loading.pid = -1;
    const std::string said = ReadFile(root.path() / "loading.err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (exit 5: the bitmap did not load at the start)\n"
        << said;
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
}

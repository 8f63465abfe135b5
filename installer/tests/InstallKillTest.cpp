// The command-line installer killed at random moments while it updates an installed product,
// many times over, some of them while the copies take their targets' places: once the
// handheld's next boot has finished or undone the cut-off install, before it starts any
// program, the tree holds every file of the one release or of the other, never a mix, and
// nothing half-written (".kvnew", ".kvold") stays.

#include "installer/SetupPackage.h"

#include "installer/tests/PackageFixture.h"

#include "platform/base/Error.h"
#include "platform/base/InstallJournal.h"
#include "platform/base/Registry.h"
#include "platform/rapi/RemoteApi.h"
#include "platform/testing/TempDeviceRoot.h"
#include "tools/testkit/LeakCheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace installer;
using namespace installer::testing;

const fs::path kBin = KV_INSTALLER_BIN;
// Sixty kills in all, in three tests of their own so that none runs for minutes.
constexpr int kKillsEach = 20;
// A kill meant for the commit step waits until the install replaces its targets, then strikes
// within this many microseconds.
constexpr long kCommitWindowUs = 3000;
constexpr int kFiles = 8;
constexpr auto kWriteGuard = std::chrono::milliseconds(50);

using Tree = std::map<std::string, std::string>; // device-relative path -> contents

// Release `version` of a product of eight files, a few of them several chunks long, in two
// folders.
struct Release {
    InstallerFile file;
    Tree tree;

    explicit Release(int version) {
        PackageWriter writer = BasicPackage("Killed", version == 1 ? "1.0" : "2.0");
        std::vector<PackageItem> items;
        for (int index = 0; index < kFiles; ++index) {
            const std::string name = "part" + std::to_string(index) + ".dll";
            const std::string folder =
                index % 2 ? "\\Program Files\\Killed\\lib" : "\\Program Files\\Killed";
            std::string text = "release " + std::to_string(version) + " of " + name + "\n";
            if (index % 4 == 0)
                text += std::string(90000, static_cast<char>('a' + version)); // three chunks
            items.push_back({name, folder, 0, kKindCopy, 1, "", 0, Data(text)});
            tree[(index % 2 ? "Program Files/Killed/lib/" : "Program Files/Killed/") + name] = text;
        }
        writer.Items(items);
        file.Write(writer);
    }
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Tree ProductTree(const fs::path& root) {
    Tree tree;
    const fs::path folder = root / "Program Files" / "Killed";
    if (!fs::exists(folder))
        return tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            tree[fs::relative(entry.path(), root).string()] = ReadAll(entry.path());
    return tree;
}

// Each file with the release it comes from, for a failure's message.
std::string Describe(const Tree& tree) {
    std::string text;
    for (const auto& [path, contents] : tree)
        text += path + ": " + contents.substr(0, contents.find('\n')) + " (" +
                std::to_string(contents.size()) + " bytes)\n";
    return text;
}

// `environment` is the installer's ("NAME=value"); the link process it starts inherits it.
pid_t StartInstaller(const fs::path& package, const fs::path& root,
                     std::vector<std::string> environment) {
    const std::string program = (kBin / "crateinstall").string();
    const std::string packagePath = package.string();
    const std::string rootPath = root.string();
    std::vector<char*> argv = {
        const_cast<char*>(program.c_str()), const_cast<char*>(packagePath.c_str()),
        const_cast<char*>("--device-root"), const_cast<char*>(rootPath.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto envp = testkit::EnvironmentPointers(environment);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The installer's link process outlives it for the operation under way; this process adopts
// it (a subreaper) and waits until it is gone, so that the tree no longer changes.
bool ReapOrphans() {
    for (int round = 0; round < 1000; ++round) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD)
            return true;
        if (pid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The journal's state as the handheld's registry holds it now.
std::wstring JournalState() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, platform::kInstallJournalKey, 0, 0, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    std::vector<std::uint8_t> data;
    if (RegQueryValueEx(key, platform::kInstallJournalValue, nullptr, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueEx(key, platform::kInstallJournalValue, nullptr, &type, data.data(), &size);
    }
    RegCloseKey(key);
    return platform::DecodeInstallJournal(data).state;
}

// The writes to the device root's registry, as they happen: a write goes into the database's
// log file ("registry.db-wal") beside it.
class RegistryWrites {
public:
    explicit RegistryWrites(const fs::path& root) : watch(inotify_init1(IN_CLOEXEC)) {
        if (watch >= 0)
            inotify_add_watch(watch, root.c_str(), IN_MODIFY | IN_CREATE);
    }
    ~RegistryWrites() {
        if (watch >= 0)
            close(watch);
    }
    RegistryWrites(const RegistryWrites&) = delete;
    RegistryWrites& operator=(const RegistryWrites&) = delete;

    // Returns once something was written in the root folder, or after `guard` at the latest.
    void Wait(std::chrono::milliseconds guard) {
        pollfd ready{watch, POLLIN, 0};
        if (watch < 0 || poll(&ready, 1, static_cast<int>(guard.count())) <= 0)
            return;
        alignas(inotify_event) char events[4096];
        [[maybe_unused]] const auto got = read(watch, events, sizeof events);
    }

private:
    int watch;
};

// Files an install leaves only while it runs.
std::vector<std::string> LeftOver(const fs::path& root) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".kvnew") || name.ends_with(".kvold"))
            left.push_back(fs::relative(entry.path(), root).string());
    }
    return left;
}

// The handheld's boot, as `make run` does it; the programs it starts (the device manager) are
// ended again once it has. What the tree holds afterwards is the check: nothing reads how the
// boot ends, so it runs without the leak check at exit.
void Boot(const fs::path& root) {
    const std::string program = (kBin / "kvboot").string();
    const std::string report = (root / ".boot-report").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto environment = testkit::EnvironmentWithoutLeakCheck();
    const auto envp = testkit::EnvironmentPointers(environment);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    std::ifstream started(report);
    std::string word;
    pid_t programPid = 0;
    std::string target;
    while (started >> word >> programPid && std::getline(started, target))
        ::kill(programPid, SIGKILL);
    started.close();
    fs::remove(report);
}

class InstallKill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    void SetUp() override { platform::SetRemoteDeviceRoot(root.path()); }
    int KillUpdates(int kills, bool inCommitStep, unsigned seed);
    void TearDown() override { platform::SetRemoteDeviceRoot({}); }

    // Runs the installer to its end; its exit status.
    int InstallWhole(const Release& release) {
        const pid_t pid =
            StartInstaller(release.file.Path(), root.path(), testkit::CurrentEnvironment());
        int status = -1;
        waitpid(pid, &status, 0);
        ReapOrphans();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    platform::testing::TempDeviceRoot root;
};

} // namespace

// Updates killed one after the other, each followed by the boot when it left an install
// under way: every kill leaves one whole release. Struck at random moments of the update, or,
// with `inCommitStep`, once the copies are complete and take their targets' places. The
// number of kills that left the journal in that step.
int InstallKill::KillUpdates(int kills, bool inCommitStep, unsigned seed) {
    const Release first(1);
    const Release second(2);
    EXPECT_EQ(InstallWhole(first), 0);
    EXPECT_EQ(ProductTree(root.path()), first.tree);
    // How long a whole update takes here gives the range of the random moments.
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(InstallWhole(second), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - begun)
                           .count();
    EXPECT_EQ(ProductTree(root.path()), second.tree);

    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, whole);
    std::uniform_int_distribution<long> inCommit(0, kCommitWindowUs);
    int old = 0;
    int updated = 0;
    int insideCommit = 0;
    for (int kill = 0; kill < kills; ++kill) {
        const bool toFirst = ProductTree(root.path()) == second.tree;
        const Release& target = toFirst ? first : second;
        const Release& before = toFirst ? second : first;
        // Killed, the installer never reaches its leak check; the link process it leaves ends
        // unwatched, so it goes without.
        RegistryWrites writes(root.path());
        const pid_t pid =
            StartInstaller(target.file.Path(), root.path(), testkit::EnvironmentWithoutLeakCheck());
        if (pid <= 0) {
            ADD_FAILURE() << "the installer did not start";
            return insideCommit;
        }
        if (inCommitStep) {
            // Until the copies are complete and start taking their targets' places: the journal
            // is read again after each write to the registry (the guard only bounds a wait for
            // an installer that has ended).
            while (JournalState() != platform::kInstallReplacing &&
                   waitpid(pid, nullptr, WNOHANG) == 0)
                writes.Wait(kWriteGuard);
            std::this_thread::sleep_for(std::chrono::microseconds(inCommit(random)));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!ReapOrphans()) {
            ADD_FAILURE() << "kill " << kill << ": the installer's link did not end";
            return insideCommit;
        }
        // Killed between the journal saying the copies take their places and it saying idle.
        const std::wstring left = JournalState();
        insideCommit += left == platform::kInstallReplacing;
        // A kill that left the journal idle left nothing for the boot to do.
        if (left != platform::kInstallIdle) {
            Boot(root.path());
            if (!ReapOrphans()) {
                ADD_FAILURE() << "kill " << kill << ": a program the boot started did not end";
                return insideCommit;
            }
        }

        const Tree now = ProductTree(root.path());
        if (now != before.tree && now != target.tree) {
            ADD_FAILURE() << "kill " << kill
                          << ": a mix of the two releases or a file half-written\n"
                          << Describe(now);
            return insideCommit;
        }
        EXPECT_EQ(LeftOver(root.path()), std::vector<std::string>{}) << "kill " << kill;
        EXPECT_NE(JournalState(), platform::kInstallReplacing) << "kill " << kill;
        (now == target.tree ? updated : old)++;
    }
    std::printf("%d kills: %d inside the commit step; %d left the previous release, %d the new "
                "one\n",
                kills, insideCommit, old, updated);
    return insideCommit;
}

TEST_F(InstallKill, AnUpdateKilledAtRandomMomentsLeavesOneWholeRelease) {
    KillUpdates(kKillsEach, false, 43);
}

TEST_F(InstallKill, AnUpdateKilledAtOtherRandomMomentsLeavesOneWholeRelease) {
    KillUpdates(kKillsEach, false, 47);
}

TEST_F(InstallKill, AnUpdateKilledWhileItsCopiesTakeTheirPlacesLeavesOneWholeRelease) {
    EXPECT_GE(KillUpdates(kKillsEach, true, 49), 5)
        << "the commit step was not reached often enough to prove it";
}

// Named objects between real programs: the test program starts itself again with
// "--child <scenario>" as the second program of the same (or another) device root.

#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Exercises named mutexes, events, semaphores and memory blocks between separate processes. A test
// works on its side of an object while children of the same executable each run one scenario and
// answer with their exit code. A child gets a copy of this process's environment, so it shares the
// device root unless the test names another one. The two sides keep step through named events,
// which a test has to create before it starts a child that opens them, or through pipes when the
// child lives in a root of its own. Children are killed or told to end, then reaped, and what is
// left of their objects is checked.
extern char** environ;

namespace {

constexpr DWORD generous = 20000; // ms; only reached when the code under test is broken
constexpr const wchar_t* appMutex = L"Kestrune GSM";
// Size of the block on both sides: the child fills this many bytes and the test compares as many.
constexpr std::size_t blockSize = 8192;

// Runs one scenario and returns the process exit code: 0 for success, a small number for the step
// that failed, 99 for an unknown scenario. Handles are left open on purpose of the scenarios that
// end at once: the end of the process has to give them up, and tests check that the names are free
// afterwards.
int RunChild(const std::string& scenario) {
    if (scenario == "mutex-exists") {
        HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
        // CreateMutex gives a handle whether or not the name existed, so the last error alone
        // tells the two cases apart. It has to be read before another call can change it.
        return mutex && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
    }
    if (scenario == "mutex-new") {
        HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
        return mutex && GetLastError() == ERROR_SUCCESS ? 0 : 1;
    }
    if (scenario == "ping-pong") {
        HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, L"Ping");
        // Pong is opened and not created, so the test must have made it before this child starts;
        // otherwise the scenario ends with 2.
        HANDLE pong = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Pong");
        if (!ping || !pong)
            return 2;
        // Each side waits for the other's answer before it sets its event again. Both events reset
        // themselves on a successful wait, so a second set before the first was taken would be
        // lost.
        for (int round = 0; round < 50; ++round) {
            SetEvent(ping);
            if (WaitForSingleObject(pong, generous) != WAIT_OBJECT_0)
                return 3;
        }
        return 0;
    }
    if (scenario == "write-block") {
        HANDLE mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, L"Block");
        // Asks for 16 bytes under a name that already has a larger block: the existing object must
        // come back, with ERROR_ALREADY_EXISTS. This call has to stay the last one before the
        // check below reads the error.
        HANDLE again =
            CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, L"Block");
        if (!mapping || !again || GetLastError() != ERROR_ALREADY_EXISTS)
            return 2;
        // A length of 0 maps the whole object, so the view covers all the bytes written below
        // although the other handle asked for 16.
        auto* bytes = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        if (!bytes)
            return 3;
        // The pattern is i * 7 cut to one byte, so byte 36 is 252 and byte 37 is 259 - 256 = 3.
        // The test computes the same values to compare.
        for (std::size_t i = 0; i < blockSize; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7);
        HANDLE written = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Written");
        SetEvent(written);
        return 0;
    }
    if (scenario == "hold-mutex") {
        // TRUE asks for ownership at creation, which is granted only if this call makes the mutex.
        // A test therefore must not hold the name open when it starts this scenario.
        HANDLE mutex = CreateMutex(nullptr, TRUE, appMutex);
        HANDLE holding = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Holding");
        if (!mutex || !holding)
            return 2;
        // Set after the mutex is made and owned, so a test that sees this event may count on both.
        SetEvent(holding);
        pause(); // until killed, still holding the mutex
        return 0;
    }
    if (scenario == "hold-objects") {
        HANDLE mutex = CreateMutex(nullptr, TRUE, appMutex);
        HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           blockSize, L"Block");
        auto* bytes =
            mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
        if (!mutex || !bytes)
            return 2;
        std::memset(bytes, 'x', blockSize);
        // Tells StartHoldingObjects, which expects exactly these 5 bytes, that the mutex is made
        // and the block filled. A pipe is used because the test may not be attached to this
        // child's root, where a named event would be.
        if (write(STDOUT_FILENO, "ready", 5) != 5)
            return 3;
        char byte = 0;
        while (read(STDIN_FILENO, &byte, 1) > 0) {
        } // until killed, or told to end by the close of its input
        return 0;
    }
    if (scenario == "objects-exist") {
        HANDLE mutex = OpenMutex(MUTEX_ALL_ACCESS, FALSE, appMutex);
        HANDLE mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, L"Block");
        auto* bytes =
            mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) : nullptr;
        // The exit code names the first thing that is wrong: 2 no mutex, 3 no view of the block, 4
        // a block without the holder's content.
        return !mutex ? 2 : !bytes ? 3 : bytes[0] == 'x' ? 0 : 4;
    }
    return 99;
}

// `input` and `output`, when given, become the child's standard input and output.
pid_t Start(const std::string& scenario, const std::string& otherRoot = {}, int input = -1,
            int output = -1) {
    std::vector<std::string> environment;
    // Copies the environment, leaving out the present KV_DEVICE_ROOT when another root is given,
    // so the child does not find two entries for it. The 15 is the length of "KV_DEVICE_ROOT="
    // with its equals sign.
    for (char** entry = environ; *entry; ++entry)
        if (otherRoot.empty() || std::strncmp(*entry, "KV_DEVICE_ROOT=", 15) != 0)
            environment.emplace_back(*entry);
    if (!otherRoot.empty())
        environment.push_back("KV_DEVICE_ROOT=" + otherRoot);
    // Pointers are taken only once the list of strings is complete: a later push_back could move
    // the strings and leave these pointers dangling. The list ends with a null pointer, as exec
    // expects.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The link is resolved in the new process before it changes its image, so it still leads to
    // this same executable. The arguments are local strings because argv needs writable
    // characters.
    std::string self = "/proc/self/exe", flag = "--child", name = scenario;
    char* argv[] = {self.data(), flag.data(), name.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 does not carry the close-on-exec flag, so it stays open in the
    // child while the pipe ends opened with O_CLOEXEC go away.
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, and any failure becomes -1 here.
    return result == 0 ? pid : -1;
}

// Waits for the child's end and reaps it. An exit code comes back as it is, an end by signal as
// 128 plus its number, so SIGKILL (9) gives 137; -1 means the wait failed. There is no time limit,
// so the child must be ending or sure to end.
int Finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunInChild(const std::string& scenario, const std::string& otherRoot = {}) {
    const pid_t pid = Start(scenario, otherRoot);
    // The check matters: waitpid with -1 would wait for whichever child ends next. A failed start
    // gives -1, which no test takes for success.
    return pid > 0 ? Finish(pid) : -1;
}

class NamedObjectsTest : public ::testing::Test {
protected:
    // Made anew for each test, before its body runs, so names of one test are not met in the next.
    platform::testing::TempDeviceRoot root;
};

TEST_F(NamedObjectsTest, NamedMutexIsSeenFromASecondProgram) {
    EXPECT_EQ(RunInChild("mutex-new"), 0); // nothing left behind by the ended child
    HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(RunInChild("mutex-exists"), 0);
    // A second handle to the same mutex from within this program must report the existing name
    // too. Both handles have to be closed before the last child can find the name free.
    HANDLE same = CreateMutex(nullptr, FALSE, appMutex);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(same);
    CloseHandle(mutex);
    EXPECT_EQ(RunInChild("mutex-new"), 0);
}

TEST_F(NamedObjectsTest, TwoDeviceRootsNeverMeet) {
    // A second root made by hand: a TempDeviceRoot would move this program there too.
    std::string other = (std::filesystem::temp_directory_path() / "kv-other-XXXXXX").string();
    ASSERT_NE(mkdtemp(other.data()), nullptr);
    HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
    ASSERT_NE(mutex, nullptr);
    // The first child finds the name free in its own root while this program holds it here. The
    // second one, in the shared root, proves that the mutex was there to be found.
    EXPECT_EQ(RunInChild("mutex-new", other), 0);
    EXPECT_EQ(RunInChild("mutex-exists"), 0);
    std::error_code ignored;
    std::filesystem::remove_all(other, ignored);
    CloseHandle(mutex);
}

// A child that holds a mutex and a mapped memory block of `root` until it is killed, or until
// `release` is closed, when it ends as a program does.
struct Holder {
    pid_t pid = -1; // -1: it could not make them
    // Write end of the child's input pipe, owned by whoever has the Holder. Kill closes it; a test
    // that wants a normal end closes it itself and then calls Finish.
    int release = -1;
};

// Starts a holder and returns once its objects exist. If a step fails, the pipe ends are closed,
// the child is reaped and an empty Holder comes back.
Holder StartHoldingObjects(const std::string& root) {
    int ready[2];
    int input[2];
    // O_CLOEXEC keeps the spare pipe ends out of this and later children. A child that inherited
    // the write end of a holder's input would keep that holder from ever seeing the end of it.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return {};
    if (pipe2(input, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return {};
    }
    const pid_t child = Start("hold-objects", root, input[0], ready[1]);
    // The child's ends must be closed here before the read below. With ready[1] still open in this
    // program, a child that died without answering would leave the read waiting for ever.
    close(input[0]);
    close(ready[1]);
    char answer[8] = {};
    // Waits for the 5 bytes of "ready". A child that gave up closes its end by exiting, and the
    // read then returns 0.
    const bool holding = child > 0 && read(ready[0], answer, sizeof answer) == 5;
    close(ready[0]);
    if (!holding) {
        // Closed before Finish, so that a child still reading its input ends and the wait comes
        // back.
        close(input[1]);
        if (child > 0)
            Finish(child);
        return {};
    }
    return {child, input[1]};
}

// Kills a holder, as a crash or a user's kill ends a program.
void Kill(const Holder& holder) {
    // The signal goes first: closing the input earlier could let the holder end normally. Finish
    // then makes sure the process is gone before the caller looks at what it left.
    kill(holder.pid, SIGKILL);
    Finish(holder.pid);
    close(holder.release);
}

// The regular files a process has open or mapped, "(deleted)" ones by their former path.
std::set<std::string> FilesOf(const std::string& process) {
    std::set<std::string> files;
    // Keeps a path only if a regular file is there now, which drops directories, devices and names
    // such as "pipe:[123]". For instance "/tmp/a (deleted)" becomes "/tmp/a" and is kept only if
    // that path exists again or still.
    auto take = [&](std::string path) {
        constexpr std::string_view deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        struct stat status {};
        if (path.starts_with('/') && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files.insert(path);
    };
    std::ifstream maps("/proc/" + process + "/maps");
    for (std::string line; std::getline(maps, line);) {
        // In a line of maps the path begins at the first slash; anonymous memory has none and is
        // passed over.
        const auto path = line.find('/');
        if (path != std::string::npos)
            take(line.substr(path));
    }
    std::error_code error;
    // With the error code, a process that cannot be looked at gives an empty walk instead of an
    // exception, and a link that cannot be read gives an empty path, which take drops.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + process + "/fd", error))
        take(std::filesystem::read_symlink(entry.path(), error).string());
    return files;
}

TEST_F(NamedObjectsTest, NothingOfAKilledProgramsObjectsOutlivesItsDeviceRoot) {
    // A root of the child's alone: this program never attaches to it, so nobody detaches.
    std::string other = (std::filesystem::temp_directory_path() / "kv-killed-XXXXXX").string();
    ASSERT_NE(mkdtemp(other.data()), nullptr);
    const Holder child = StartHoldingObjects(other);
    ASSERT_GT(child.pid, 0) << "the child made no objects";
    // What the child keeps for its objects: whatever it has that this program has not.
    std::set<std::string> objects;
    // Both lists are read while the child is alive, as its /proc entries go away with it. Taking
    // out this program's files removes the executable and the libraries the two share.
    const auto mine = FilesOf("self");
    for (const auto& file : FilesOf(std::to_string(child.pid)))
        if (!mine.contains(file))
            objects.insert(file);
    Kill(child);
    // Without a file to look for, the loop at the end would pass having checked nothing.
    EXPECT_FALSE(objects.empty());

    std::error_code ignored;
    std::filesystem::remove_all(other, ignored);
    EXPECT_FALSE(std::filesystem::exists(other));
    for (const auto& file : objects)
        EXPECT_FALSE(std::filesystem::exists(file)) << file << " outlived its device root";
}

TEST_F(NamedObjectsTest, AProgramOfARemovedRootLeavesTheRootMadeAgainThereAlone) {
    std::string path = (std::filesystem::temp_directory_path() / "kv-again-XXXXXX").string();
    ASSERT_NE(mkdtemp(path.data()), nullptr);
    const Holder old = StartHoldingObjects(path);
    ASSERT_GT(old.pid, 0);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    // Returns true only if the directory was really made, so this also shows that the old one was
    // gone. The two holders now have the same path but different directories.
    ASSERT_TRUE(std::filesystem::create_directory(path));
    const Holder current = StartHoldingObjects(path);
    ASSERT_GT(current.pid, 0);
    // The program of the old root ends as programs do, the last one of its table.
    close(old.release);
    // The old holder reads the end of its input and returns 0, which runs its normal end and not a
    // kill. That is the moment at which it could remove something by path that belongs to the new
    // root.
    EXPECT_EQ(Finish(old.pid), 0);
    EXPECT_EQ(RunInChild("objects-exist", path), 0) << "the new root's objects were taken";
    Kill(current);
    std::filesystem::remove_all(path, ignored);
}

TEST_F(NamedObjectsTest, ATableLeftByAnotherBuildIsMadeAfresh) {
    // Whatever a table file of another layout holds (here every byte set), it is rebuilt.
    const std::size_t sizes[] = {0, 4096, 1 << 20};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        platform::testing::TempDeviceRoot own;
        std::filesystem::create_directories(own.path() / ".run");
        const std::string table = (own.path() / ".run" / "objects").string();
        if (size == 0) {
            // The size of today's table, of another layout: left by a program that was killed.
            const Holder child = StartHoldingObjects(own.path().string());
            ASSERT_GT(child.pid, 0);
            Kill(child);
            ASSERT_TRUE(std::filesystem::exists(table)) << "the table is somewhere else";
            // Read before the stream is opened, since opening truncates the file to nothing. The
            // stream is a temporary, so the bytes are written out and the file closed by the end
            // of its statement.
            const auto current = std::filesystem::file_size(table);
            std::ofstream(table, std::ios::binary) << std::string(current, '\xff');
        } else {
            std::ofstream(table, std::ios::binary) << std::string(size, '\xff');
        }
        HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        // The mutex must work and not merely exist: it is taken, released and then found by a
        // second program, which has to accept the rebuilt table as well.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
        EXPECT_EQ(RunInChild("mutex-exists"), 0);
        CloseHandle(mutex);
    }
}

TEST_F(NamedObjectsTest, EventsWakeWaitsInTheOtherProgram) {
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, L"Ping");
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, L"Pong");
    // This event stays unset throughout, so the wait below can be ended only by index 1, the named
    // one.
    HANDLE local = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const pid_t child = Start("ping-pong");
    ASSERT_GT(child, 0);
    // The named event waited together with an in-process one.
    HANDLE handles[] = {local, ping};
    // The number of rounds must match the child's 50: with fewer here, the child would wait in
    // vain for Pong and end with 3.
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(WaitForMultipleObjects(2, handles, FALSE, generous), WAIT_OBJECT_0 + 1);
        SetEvent(pong);
    }
    EXPECT_EQ(Finish(child), 0);
    for (HANDLE handle : {ping, pong, local})
        CloseHandle(handle);
}

TEST_F(NamedObjectsTest, SharedMemoryWrittenByOneProgramIsReadByTheOther) {
    HANDLE mapping =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, blockSize, L"Block");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE written = CreateEvent(nullptr, TRUE, FALSE, L"Written");
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(RunInChild("write-block"), 0);
    // The event needs a manual reset, so it is still set after the child that set it has ended. A
    // zero timeout is enough because RunInChild returns after that end.
    ASSERT_EQ(WaitForSingleObject(written, 0), WAIT_OBJECT_0);
    for (std::size_t i = 0; i < blockSize; ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7)) << i;
    EXPECT_TRUE(UnmapViewOfFile(bytes));
    // The view is gone after the first call, so the same address must now be refused.
    EXPECT_FALSE(UnmapViewOfFile(bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    CloseHandle(written);
    CloseHandle(mapping);
    // The child has ended, the view is unmapped and the last handle closed, so the name must be
    // gone with them.
    EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, FALSE, L"Block"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedObjectsTest, MutexOfAProgramThatDiedIsAbandonedAndBlocksNothing) {
    HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, L"Holding");
    // First crash: this program keeps a handle and waits; it gets the mutex, abandoned.
    pid_t child = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(holding, generous), WAIT_OBJECT_0);
    HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    kill(child, SIGKILL);
    // Abandoned still means that the waiter now owns the mutex, which is why ReleaseMutex
    // succeeds. The child is reaped only afterwards, so the wait must notice its death while it is
    // still a zombie.
    EXPECT_EQ(WaitForSingleObject(mutex, generous), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    Finish(child);
    CloseHandle(mutex);

    // Second crash: nobody else holds the name, so the next start creates it afresh.
    ResetEvent(holding);
    child = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(holding, generous), WAIT_OBJECT_0);
    kill(child, SIGKILL);
    Finish(child);
    EXPECT_EQ(RunInChild("mutex-new"), 0);
    CloseHandle(holding);
}

// The state letter of a thread of this program in /proc ('S': asleep in the kernel).
char ThreadState(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched for. In "12 (a b) S 1" the state is two places after it, 'S'. An unreadable or
    // short line gives '?', and the caller looks again.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST_F(NamedObjectsTest, AWaitUnderWayEndsTheMomentTheHolderDies) {
    HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, L"Holding");
    const pid_t child = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(holding, generous), WAIT_OBJECT_0);
    HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    // Killed once the wait below sleeps: only the holder's end can wake it, as nothing looks
    // again on a timer.
    const pid_t waiter = static_cast<pid_t>(gettid());
    std::thread killer([&] {
        while (ThreadState(waiter) != 'S')
            std::this_thread::yield();
        kill(child, SIGKILL);
    });
    EXPECT_EQ(WaitForSingleObject(mutex, generous), WAIT_ABANDONED_0);
    killer.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    Finish(child);
    CloseHandle(mutex);
    CloseHandle(holding);
}

TEST_F(NamedObjectsTest, EachOfTwoProgramsInARowHoldsTheMutexUntilItDies) {
    // The second holder usually gets the first one's place in the table: what this program
    // knows of the first (dead) holder must not be taken for the second.
    HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, L"Holding");
    HANDLE idle = CreateEvent(nullptr, FALSE, FALSE, L"Idle");
    for (int holder = 0; holder < 2; ++holder) {
        SCOPED_TRACE(holder);
        ResetEvent(holding);
        const pid_t child = Start("hold-mutex");
        ASSERT_EQ(WaitForSingleObject(holding, generous), WAIT_OBJECT_0);
        // Opened once the holder made it (a holder that finds the name does not own it), and
        // closed again, so that the next holder makes it afresh.
        HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
        HANDLE handles[] = {idle, mutex};
        // Looks more than once, so that an answer remembered from an earlier look is tested too,
        // on the second pass also one from the dead holder.
        for (int look = 0; look < 3; ++look)
            EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
        // Index 0 ends the wait although the mutex beside it is held. The event resets itself by
        // that wait, so the next one can end only through the mutex.
        SetEvent(idle);
        EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, generous), WAIT_OBJECT_0);
        kill(child, SIGKILL);
        // The mutex is at index 1, hence WAIT_ABANDONED_0 + 1.
        EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, generous), WAIT_ABANDONED_0 + 1);
        EXPECT_TRUE(ReleaseMutex(mutex));
        Finish(child);
        CloseHandle(mutex);
    }
    CloseHandle(holding);
    CloseHandle(idle);
}

TEST_F(NamedObjectsTest, AHolderStillRunsWhenWhatThisProgramWatchesItByIsClosedUnderIt) {
    HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, L"Holding");
    const pid_t child = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(holding, generous), WAIT_OBJECT_0);
    HANDLE mutex = CreateMutex(nullptr, FALSE, appMutex);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    // A stray close elsewhere in the program, and the number taken by a readable descriptor.
    int replaced = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().find("pidfd") ==
            std::string::npos)
            continue;
        const int number = std::stoi(entry.path().filename().string());
        // Its count of 1 makes it readable at once, just as a pidfd becomes readable when its
        // process ends. Under the old number it therefore looks like a holder that has died.
        const int readable = eventfd(1, EFD_CLOEXEC);
        ASSERT_GE(readable, 0);
        // dup2 closes the watched descriptor and takes over its number in one step.
        ASSERT_EQ(dup2(readable, number), number);
        close(readable);
        ++replaced;
    }
    // Shows that there was a descriptor to replace; otherwise the checks below would prove
    // nothing.
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT) << "a running holder taken for ended";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    kill(child, SIGKILL);
    EXPECT_EQ(WaitForSingleObject(mutex, generous), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    Finish(child);
    CloseHandle(mutex);
    CloseHandle(holding);
}

TEST_F(NamedObjectsTest, SettingANamedEventWakesEveryOneOfManyWaiters) {
    // Manual reset, so one SetEvent lets all waiters through and also one that reaches its wait
    // late.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, L"Start");
    HANDLE arrived = CreateSemaphore(nullptr, 0, 100, L"Arrived");
    constexpr int kWaiters = 40; // more than one thread's wakes are put off to its unlock
    std::vector<std::future<DWORD>> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.push_back(std::async(std::launch::async, [] {
            // Each waiter opens the names itself, so the wake has to reach waits made through many
            // different handles.
            HANDLE start = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Start");
            HANDLE here = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, L"Arrived");
            ReleaseSemaphore(here, 1, nullptr);
            const DWORD result = WaitForSingleObject(start, generous);
            CloseHandle(here);
            CloseHandle(start);
            return result;
        }));
    // Takes one count per waiter, so all of them have opened their handles and are at their wait,
    // or just before it, when the event is set.
    for (int i = 0; i < kWaiters; ++i)
        ASSERT_EQ(WaitForSingleObject(arrived, generous), WAIT_OBJECT_0);
    SetEvent(event);
    for (auto& waiter : waiters)
        EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    CloseHandle(arrived);
    CloseHandle(event);
}

TEST_F(NamedObjectsTest, AskingToOwnAMutexAnotherProgramHoldsAnswersAtOnce) {
    HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, L"Holding");
    const pid_t child = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(holding, generous), WAIT_OBJECT_0);
    // As a second single-instance program starts: it learns that the name exists and owns
    // nothing, rather than waiting until the first one ends.
    auto second = std::async(std::launch::async, [] {
        HANDLE mutex = CreateMutex(nullptr, TRUE, appMutex);
        const DWORD error = GetLastError();
        // Asked in the thread that created the handle: an owner could take its mutex again and
        // would get WAIT_OBJECT_0, so a timeout proves that it owns nothing.
        const DWORD owned = WaitForSingleObject(mutex, 0);
        CloseHandle(mutex);
        return std::make_pair(error, owned);
    });
    const bool answered =
        second.wait_for(std::chrono::milliseconds(generous)) == std::future_status::ready;
    kill(child, SIGKILL); // also ends a wait that did not answer
    Finish(child);
    // Comes after the kill for a reason: leaving the test here destroys the future, which blocks
    // until its thread ends, and that thread could be waiting for the holder.
    ASSERT_TRUE(answered) << "CreateMutex waited for the holder";
    const auto [error, owned] = second.get();
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(owned, static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(holding);
}

TEST_F(NamedObjectsTest, NameOfAnotherKindOrTooLongIsRefused) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, L"Thing");
    ASSERT_NE(event, nullptr);
    struct Case {
        const char* what;
        HANDLE handle;
    };
    const Case cases[] = {
        {"mutex", CreateMutex(nullptr, FALSE, L"Thing")},
        {"semaphore", CreateSemaphore(nullptr, 1, 1, L"Thing")},
        {"memory",
         CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, L"Thing")},
        {"open mutex", OpenMutex(MUTEX_ALL_ACCESS, FALSE, L"Thing")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.handle, nullptr) << c.what;
    // Clears the error, so that the value checked next comes from this refused call and not from
    // the cases above.
    SetLastError(0);
    EXPECT_EQ(CreateMutex(nullptr, FALSE, L"Thing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    const std::wstring longName(MAX_PATH + 1, L'x');
    EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, longName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Nothing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A block without a file behind it has no other source for its size, so a size of 0 is
    // refused.
    EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, L"Empty"),
              nullptr);
    CloseHandle(event);
}

TEST_F(NamedObjectsTest, NamedSemaphoreAndEventKeepTheirStateAcrossHandles) {
    HANDLE first = CreateSemaphore(nullptr, 1, 2, L"Slots");
    // The name exists, so the count 0 and maximum 9 given here are ignored: the semaphore keeps
    // its count of 1 and maximum of 2.
    HANDLE second = CreateSemaphore(nullptr, 0, 9, L"Slots");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
    // Brings the count from 0 to the maximum of 2. One more would make 3, so the release through
    // the second handle must fail; had its maximum of 9 counted, it would succeed.
    EXPECT_TRUE(ReleaseSemaphore(first, 2, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(second, 1, nullptr));
    HANDLE event = CreateEvent(nullptr, TRUE, TRUE, L"Flag");
    HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"Flag");
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
    for (HANDLE handle : {first, second, event, opened})
        CloseHandle(handle);
}

} // namespace

int main(int argc, char** argv) {
    // Decided before the test framework starts, so that a child runs its one scenario and no
    // tests. Start passes exactly these three arguments.
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

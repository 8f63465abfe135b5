// Linked into every test program. The test runner kills a hung test without a word; shortly
// before it would, every thread of the test prints its stack, so a rare hang can be read from
// the log of the run where it happened. The time is counted from the start of each case, as a
// program runs all its cases in one process.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <execinfo.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Below the runner's 300 s limit, with room for the report.
constexpr int kDefaultSeconds = 270;

void Say(const std::string& text) {
    [[maybe_unused]] auto written = write(STDERR_FILENO, text.data(), text.size());
}

void OnReport(int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    char header[64];
    const int length = std::snprintf(header, sizeof header, "---- thread %ld\n",
                                     static_cast<long>(syscall(SYS_gettid)));
    [[maybe_unused]] auto written = write(STDERR_FILENO, header, static_cast<size_t>(length));
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

std::vector<long> Threads() {
    std::vector<long> ids;
    if (DIR* folder = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.')
                ids.push_back(std::strtol(entry->d_name, nullptr, 10));
        }
        closedir(folder);
    }
    return ids;
}

std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    const std::string self = std::to_string(getpid());
    if (DIR* folder = opendir("/proc")) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            // pid (name) state ppid ...: the name may hold blanks, so read behind its ')'.
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            std::string parent;
            rest >> state >> parent;
            if (parent == self)
                children.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        }
        closedir(folder);
    }
    return children;
}

struct Deadline {
    std::mutex lock; // guards at
    std::condition_variable moved;
    std::chrono::steady_clock::time_point at;
};

Deadline& TheDeadline() {
    static auto* deadline = new Deadline; // never destroyed: the watcher outlives main
    return *deadline;
}

// Each case starts the count again.
class CaseStarts : public ::testing::EmptyTestEventListener {
public:
    explicit CaseStarts(int seconds) : seconds(seconds) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        auto& deadline = TheDeadline();
        {
            std::scoped_lock guard(deadline.lock);
            deadline.at = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        }
        deadline.moved.notify_all();
    }

private:
    int seconds;
};

void Watch(int seconds) {
    auto& deadline = TheDeadline();
    {
        std::unique_lock guard(deadline.lock);
        while (!deadline.moved.wait_until(
            guard, deadline.at, [&] { return std::chrono::steady_clock::now() >= deadline.at; })) {
        }
    }
    Say("\n==== The test still runs after " + std::to_string(seconds) +
        " s: the stacks of its threads follow.\n");
    const int signal = SIGRTMIN + 7;
    struct sigaction action {};
    action.sa_handler = OnReport;
    sigaction(signal, &action, nullptr);
    const long self = syscall(SYS_gettid);
    for (long id : Threads()) {
        if (id == self)
            continue;
        syscall(SYS_tgkill, getpid(), id, signal);
        // One at a time, so the stacks do not interleave.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Say("==== end of the stacks\n");
    // Programs the test started (a phone simulator, a host) would outlive it and hold its
    // output open.
    for (pid_t child : Children())
        kill(child, SIGKILL);
    _exit(124);
}

const bool g_started = [] {
    const char* value = std::getenv("KV_HANG_REPORT_SECONDS");
    const int seconds = value != nullptr ? std::atoi(value) : kDefaultSeconds;
    if (seconds > 0) {
        TheDeadline().at = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        ::testing::UnitTest::GetInstance()->listeners().Append(new CaseStarts(seconds));
        std::thread(Watch, seconds).detach();
    }
    return true;
}();

} // namespace

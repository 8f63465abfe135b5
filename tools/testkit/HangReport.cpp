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
#include <map>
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

// Every process the test started, and what they started in turn: read whole before any is
// ended, as an orphan is handed to another parent and could no longer be told apart.
std::vector<pid_t> Descendants() {
    std::multimap<pid_t, pid_t> children; // parent to child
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
            pid_t parent = 0;
            rest >> state >> parent;
            children.emplace(parent, static_cast<pid_t>(std::atol(entry->d_name)));
        }
        closedir(folder);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents{getpid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto range = children.equal_range(parent);
        for (auto child = range.first; child != range.second; ++child) {
            found.push_back(child->second);
            parents.push_back(child->second);
        }
    }
    return found;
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
    // Programs the test started (a phone simulator, a host, a run of the suite) would outlive
    // it and hold its output open. A process group a descendant leads goes whole: it holds the
    // programs a run started that were handed to another parent (a booted device's).
    const std::vector<pid_t> descendants = Descendants();
    for (pid_t descendant : descendants)
        if (getpgid(descendant) == descendant)
            kill(-descendant, SIGKILL);
    for (pid_t descendant : descendants)
        kill(descendant, SIGKILL);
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

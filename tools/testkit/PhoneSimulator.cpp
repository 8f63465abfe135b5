/*
 * Starts the phonesim program as a child process and gives tests a grip on it until it ends. The
 * constructor makes a temporary folder and builds the command line once; Launch forks, learns the
 * terminal's path from the child's first output line and links it into the folder, and PlugBackIn
 * runs Launch again with the same command line. Ctl talks to the child over its socket, while Log
 * and WaitForLog read the file it writes. Kill, Stop and the destructor go through End, which acts
 * only while pid is positive.
 */
#include "tools/testkit/PhoneSimulator.h"

#include "tools/testkit/LeakCheck.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testkit {

namespace {

std::string ReadLine(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    // Byte by byte, so that nothing after the newline is taken from the pipe: Launch calls this
    // twice for two lines. The guard restarts with every byte, and a closed pipe or a time-out
    // returns what came so far.
    while (poll(&p, 1, kGuardMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// True once `reply` ends with a whole last line that is "OK" or starts with "ERROR".
bool Complete(const std::string& reply) {
    if (reply.empty() || reply.back() != '\n')
        return false;
    const std::string body = reply.substr(0, reply.size() - 1);
    const size_t start = body.rfind('\n');
    const std::string last = start == std::string::npos ? body : body.substr(start + 1);
    // The whole last line counts: "x\nOK\n" is complete, "NOT OK\n" is not.
    return last == "OK" || last.rfind("ERROR", 0) == 0;
}

} // namespace

const std::string& BinFolder() {
    static const std::string folder = KV_TESTKIT_BIN_DIR;
    return folder;
}

std::string WriteFile(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is handed out.
    std::ofstream(path) << text;
    return path;
}

PhoneSimulator::PhoneSimulator(const std::string& profile,
                               const std::vector<std::string>& arguments)
    : PhoneSimulator(SimulatorOptions{profile, arguments}) {}

PhoneSimulator::PhoneSimulator(const SimulatorOptions& options) : leakCheck(options.leakCheck) {
    char pattern[] = "/tmp/kv-phonesim-XXXXXX";
    // Without a folder nothing is launched; Started() stays false and PlugBackIn refuses.
    if (!mkdtemp(pattern))
        return;
    folder = pattern;
    socketPath = folder + "/ctl.sock";
    arguments = {BinFolder() + "/phonesim", "--socket", socketPath};
    if (options.log) {
        arguments.push_back("--log");
        arguments.push_back(folder + "/log");
    }
    if (!options.profile.empty()) {
        arguments.push_back("--profile");
        arguments.push_back(options.profile);
    }
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    Launch();
}

void PhoneSimulator::Launch() {
    std::vector<char*> raw;
    for (auto& arg : arguments)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    auto environment = leakCheck ? CurrentEnvironment() : EnvironmentWithoutLeakCheck();
    const auto envp = EnvironmentPointers(environment);
    int out[2];
    // Close-on-exec: a simulator started at the same time from another thread must not keep
    // this one's pipe open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    // Taken before the fork: if the parent dies before the child's prctl, no death signal comes,
    // and only a changed getppid() reveals it.
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A test that crashes takes its simulator along: left running, it would hold the test
        // runner's output open until the runner's time limit.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execve(raw[0], raw.data(), envp.data());
        _exit(127);
    }
    // The parent's copy of the write end has to go, or ReadLine would sit out its guard instead of
    // seeing the pipe close when the child fails.
    close(out[1]);
    ptyPath.clear();
    portPath.clear();
    if (pid > 0) {
        // The simulator prints its terminal's path, then its control socket's.
        ptyPath = ReadLine(out[0]);
        ReadLine(out[0]);
        // symlink does not replace an existing link, so End removes the old one before a relaunch.
        if (!ptyPath.empty() && symlink(ptyPath.c_str(), (folder + "/port").c_str()) == 0)
            portPath = folder + "/port";
    }
    close(out[0]);
}

bool PhoneSimulator::PlugBackIn() {
    if (pid > 0 || folder.empty())
        return false;
    Launch();
    return Started() && !portPath.empty();
}

PhoneSimulator::~PhoneSimulator() {
    Stop();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string PhoneSimulator::Ctl(const std::string& command) const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return "ERROR no connection";
    }
    const std::string line = command + "\n";
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    std::string reply;
    char buffer[4096];
    while (!Complete(reply)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kGuardMs) <= 0)
            break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (reply == "OK\n")
        return "";
    // The payload may span lines: "a\nb\nOK\n" gives "a\nb".
    if (reply.ends_with("\nOK\n"))
        return reply.substr(0, reply.size() - 4);
    if (reply.empty())
        return "ERROR no reply";
    return reply.back() == '\n' ? reply.substr(0, reply.size() - 1) : reply;
}

std::string PhoneSimulator::Log() const {
    std::ifstream in(folder + "/log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool PhoneSimulator::WaitForLog(const std::string& text, int guardMs, std::size_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (Log().find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int PhoneSimulator::WaitExit(int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (pid > 0) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Reaped: the number may be given to another process, so it must not be signalled
            // again.
            pid = -1;
            // SIGKILL, signal 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void PhoneSimulator::Kill() {
    End(SIGKILL);
}

void PhoneSimulator::Stop() {
    End(SIGTERM);
}

void PhoneSimulator::End(int signal) {
    if (pid <= 0)
        return;
    // The link goes first, so no port can open the terminal through it while the simulator is
    // ending.
    if (!portPath.empty())
        unlink(portPath.c_str());
    kill(pid, signal);
    // A simulator that does not end on the signal must not hang the test.
    if (WaitExit(kGuardMs) == -1 && pid > 0) {
        // SIGKILL cannot be caught, so the wait without a limit ends.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

} // namespace testkit

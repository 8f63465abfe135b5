// How fast the simulator is ready and how long it takes over a command: the process from its
// start to the first "OK" on its terminal, a command through the pseudo-terminal, and the
// phone alone handling one command line.

#include "tools/phonesim/Phone.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGuardMs = 5000;

// Reads from fd until `needle` arrives; false on a time-out or a closed line.
bool ReadUntil(int fd, const std::string& needle, std::string& received) {
    char buffer[512];
    while (received.find(needle) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kGuardMs) <= 0)
            return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

class Simulator {
public:
    Simulator() {
        char pattern[] = "/tmp/phonesim-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string program = std::string(PHONESIM_BIN_DIR) + "/phonesim";
            const std::string socket = m_dir + "/ctl.sock";
            execl(program.c_str(), program.c_str(), "--socket", socket.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string paths;
        if (ReadUntil(out[0], "\n", paths)) {
            const std::string pty = paths.substr(0, paths.find('\n'));
            m_terminal = open(pty.c_str(), O_RDWR | O_NOCTTY);
        }
        close(out[0]);
    }
    ~Simulator() {
        if (m_terminal >= 0)
            close(m_terminal);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
    }
    // The command's answer up to its final "OK".
    bool Command(const std::string& line) {
        const std::string text = line + "\r";
        if (m_terminal < 0 || write(m_terminal, text.data(), text.size()) != ssize_t(text.size()))
            return false;
        std::string received;
        return ReadUntil(m_terminal, "OK\r\n", received);
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_terminal = -1;
};

// From fork to the first command answered: what a test pays per simulator.
void StartToFirstAnswer(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            Simulator sim;
            if (!sim.Command("AT")) {
                state.SkipWithError("the simulator did not answer");
                return;
            }
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
}
BENCHMARK(StartToFirstAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One command and its answer through the pseudo-terminal.
void CommandOverTheTerminal(benchmark::State& state) {
    Simulator sim;
    if (!sim.Command("ATE0")) {
        state.SkipWithError("the simulator did not answer");
        return;
    }
    for (auto _ : state) {
        if (!sim.Command("AT+CSQ")) {
            state.SkipWithError("no answer");
            return;
        }
    }
}
BENCHMARK(CommandOverTheTerminal)->Unit(benchmark::kMicrosecond);

// The phone alone: parse, execute and frame one command line.
void CommandHandling(benchmark::State& state) {
    phonesim::Phone phone(phonesim::Profile{}, phonesim::InitialState{});
    phone.Receive("ATE0\r");
    phone.TakeOutput();
    for (auto _ : state) {
        phone.Receive("AT+CREG?;+CSQ\r");
        benchmark::DoNotOptimize(phone.TakeOutput());
    }
}
BENCHMARK(CommandHandling)->Unit(benchmark::kMicrosecond);

} // namespace

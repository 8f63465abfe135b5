#pragma once

// Runs the real phonesim program through the test kit and talks to it as a serial client on
// its pseudo-terminal, and as a test driver on its control socket.

#include "tools/testkit/PhoneSimulator.h"
#include "tools/testkit/Terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace phonesim::testing {

// Generous guard against a hang; the tests never assert on time.
constexpr int kAnswerGuardMs = testkit::kGuardMs;

using testkit::Lines;
using testkit::WriteFile;

inline std::string MakeTempDir() {
    char pattern[] = "/tmp/phonesim-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

class Sim {
public:
    // Rings come on request, so exact answers stay exact; a test's own "--ring-interval"
    // comes later and wins. No profile unless the arguments name one.
    explicit Sim(std::vector<std::string> args = {}, bool openTerminal = true)
        : sim(Options(std::move(args))) {
        if (openTerminal && sim.Started())
            OpenTerminal();
    }

    bool Started() const { return sim.Started(); }
    const std::string& PtyPath() const { return sim.PtyPath(); }
    const std::string& Dir() const { return sim.Folder(); }
    const std::string& Socket() const { return sim.SocketPath(); }
    pid_t Pid() const { return sim.Pid(); }

    void OpenTerminal() { terminal.Open(sim.PtyPath()); }
    void CloseTerminal() { terminal.Close(); }

    void Write(const std::string& bytes) { terminal.Write(bytes); }
    std::string ReadUntil(const std::string& needle, int guardMs = kAnswerGuardMs) {
        return terminal.ReadUntil(needle, guardMs);
    }
    std::string ReadCode(const std::string& prefix, int extraLines = 0) {
        return terminal.ReadCode(prefix, extraLines);
    }
    std::string At(const std::string& line) { return terminal.At(line); }
    std::string ReadFinal(int guardMs = kAnswerGuardMs) { return terminal.ReadFinal(guardMs); }
    std::string Drain(int ms = 200) { return terminal.Drain(ms); }

    std::string Ctl(const std::string& command) { return sim.Ctl(command); }
    int WaitExit(int guardMs = kAnswerGuardMs) { return sim.WaitExit(guardMs); }
    std::string Log() const { return sim.Log(); }

private:
    static testkit::SimulatorOptions Options(std::vector<std::string> args) {
        testkit::SimulatorOptions options;
        options.profile.clear();
        options.arguments = {"--ring-interval", "0"};
        options.arguments.insert(options.arguments.end(), args.begin(), args.end());
        // These tests read the simulator's exit status.
        options.leakCheck = true;
        return options;
    }

    testkit::PhoneSimulator sim;
    testkit::Terminal terminal; // closed before the simulator ends
};

} // namespace phonesim::testing

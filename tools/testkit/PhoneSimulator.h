#pragma once

// The phone simulator as tests and benchmarks run it: a phonesim process with its files in a
// temporary folder, its pseudo-terminal, its control channel and its conversation log.
//
//   testkit::PhoneSimulator sim("t68");              // or {.profile = "", .arguments = {...}}
//   ASSERT_TRUE(sim.Started());
//   sim.Ctl("call +46701234567");                     // "" on success, "ERROR ..." on failure
//   ASSERT_TRUE(sim.WaitForLog("<- ATA"));
//
// testkit::Handheld (Handheld.h) adds a temporary device root with "COM1:" mapped to it, and
// testkit::Terminal (Terminal.h) talks AT to it as a serial client.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testkit {

// Guard against a hang only, room for a heavily loaded machine; nothing asserts on time.
constexpr int kGuardMs = 20000;

struct SimulatorOptions {
    std::string profile = "generic";    // "--profile"; empty leaves the simulator's default
    std::vector<std::string> arguments; // appended after the kit's own ("--state", file ...)
    bool log = true; // "--log" into the simulator's folder; off where a benchmark times it
    // The sanitiser's leak check at exit (tools/testkit/LeakCheck.h): only the simulator's own
    // tests read how it ends.
    bool leakCheck = false;
};

class PhoneSimulator {
public:
    explicit PhoneSimulator(const SimulatorOptions& options);
    explicit PhoneSimulator(const std::string& profile = "generic",
                            const std::vector<std::string>& arguments = {});
    ~PhoneSimulator();
    PhoneSimulator(const PhoneSimulator&) = delete;
    PhoneSimulator& operator=(const PhoneSimulator&) = delete;

    bool Started() const { return !ptyPath.empty(); }
    const std::string& PtyPath() const { return ptyPath; }
    // A link to the terminal that goes when the simulator ends, as an unplugged phone's device
    // does: a port mapped to it can never reach a later simulator that was given the same
    // terminal number.
    const std::string& PortPath() const { return portPath; }
    // The simulator's own temporary folder, removed with it; tests may put files there.
    const std::string& Folder() const { return folder; }
    const std::string& SocketPath() const { return socketPath; }
    pid_t Pid() const { return pid; }

    // One control command (see `phonesim-ctl ... help`): the reply without its final "OK", or
    // a text starting with "ERROR".
    std::string Ctl(const std::string& command) const;

    // The simulator's time-stamped conversation log ("<- " what it read, "-> " what it wrote).
    std::string Log() const;
    // Waits (up to the guard) until the log holds `text` at or after the offset `from` (a size
    // of Log() taken earlier: what the simulator heard since then).
    bool WaitForLog(const std::string& text, int guardMs = kGuardMs, std::size_t from = 0) const;

    // Kills the simulator at once: its end of the terminal closes, as when a phone's cable is
    // pulled.
    void Kill();
    // Asks the simulator to end and waits for it.
    void Stop();
    // After Kill or Stop: the simulator starts again, as the same phone plugged back in, with
    // the same control socket, its log carried on and PortPath() leading to its new terminal, so
    // a port mapped to the link reaches it again. False when it did not start.
    bool PlugBackIn();
    // The exit status once the simulator ends by itself (128 + signal when a signal ended it);
    // -1 when it does not end within the guard.
    int WaitExit(int guardMs = kGuardMs);

private:
    void Launch();
    void End(int signal);

    std::vector<std::string> arguments; // the command line, kept for PlugBackIn
    bool leakCheck = false;

    std::string folder;
    std::string socketPath;
    std::string ptyPath;
    std::string portPath;
    pid_t pid = -1;
};

// The folder of the build's programs (phonesim, kvgsm, the plug-ins).
const std::string& BinFolder();

// Writes `text` to `folder`/`name` and answers the path.
std::string WriteFile(const std::string& folder, const std::string& name, const std::string& text);

} // namespace testkit

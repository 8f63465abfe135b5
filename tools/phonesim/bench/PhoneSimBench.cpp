// How fast the simulator is ready and how long it takes over a command: the process from its
// start to the first "OK" on its terminal, a command through the pseudo-terminal, and the
// phone alone handling one command line.

#include "tools/phonesim/Phone.h"
#include "tools/testkit/PhoneSimulator.h"
#include "tools/testkit/Terminal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The simulator of the test kit as it starts by default: no profile, no log, the terminal open.
class Simulator {
public:
    Simulator() : sim(testkit::SimulatorOptions{.profile = "", .arguments = {}, .log = false}) {
        if (sim.Started())
            terminal.Open(sim.PtyPath());
    }
    // The command's answer up to its final "OK".
    bool Command(const std::string& line) {
        return terminal.IsOpen() && terminal.Write(line + "\r") && terminal.Expect("OK\r\n");
    }

private:
    testkit::PhoneSimulator sim;
    testkit::Terminal terminal;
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

// The multiplexer's costs, side by side in one run: one AT transaction through "MUX2:" against
// the same transaction on the simulator's terminal directly; data through "MUX1:" in a data
// call; the processor time the device manager and the port switch program use while a client
// waits on an idle line.

#include "common/MuxControl.h"
#include "tools/testkit/MuxRig.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/win/Comm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

testkit::MuxRig& Rig() {
    // Once for the whole run.
    static testkit::MuxRig rig;
    return rig;
}

HANDLE OpenPort(const wchar_t* name) {
    Rig();
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        HANDLE port =
            CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port != INVALID_HANDLE_VALUE)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return INVALID_HANDLE_VALUE;
}

bool ReadUntil(HANDLE port, const std::string& needle, std::string& seen) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (seen.find(needle) == std::string::npos) {
        DWORD got = 0;
        if (Clock::now() > end || !ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            return false;
        seen.append(buffer, got);
    }
    return true;
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// Times "AT" and its "OK" on an open port, the median in microseconds; closes the port.
void TimeAtTransactions(benchmark::State& state, HANDLE port) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 1000, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        DWORD written = 0;
        std::string seen;
        if (!WriteFile(port, "AT\r", 3, &written, nullptr) || !ReadUntil(port, "OK\r\n", seen)) {
            state.SkipWithError("no answer");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["median_us"] = Median(samples);
    CloseHandle(port);
}

void BM_AtOnTheTerminal(benchmark::State& state) {
    // The same transaction without the multiplexer: the terminal opened directly. The port
    // switch program does not hold it while no channel is open.
    Rig();
    HANDLE port =
        CreateFile(L"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        state.SkipWithError("COM1: did not open");
        return;
    }
    TimeAtTransactions(state, port);
}
BENCHMARK(BM_AtOnTheTerminal)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_AtThroughMux2(benchmark::State& state) {
    HANDLE port = OpenPort(L"MUX2:");
    if (port == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX2: did not open");
        return;
    }
    TimeAtTransactions(state, port);
}
BENCHMARK(BM_AtThroughMux2)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_DataThroughMux1(benchmark::State& state) {
    HANDLE port = OpenPort(L"MUX1:");
    if (port == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX1: did not open");
        return;
    }
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 1000, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    DWORD written = 0;
    std::string seen;
    WriteFile(port, "ATD*99#\r", 8, &written, nullptr);
    for (int i = 0; i < 100 && Rig().sim->Ctl("answer").rfind("ERROR", 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ReadUntil(port, "CONNECT", seen)) {
        state.SkipWithError("no CONNECT");
        return;
    }
    const std::string block(static_cast<std::size_t>(state.range(0)), 'd');
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string echo;
        if (!WriteFile(port, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
            !ReadUntil(port, block, echo)) {
            state.SkipWithError("no echo");
            break;
        }
        bytes += block.size() * 2; // sent and received
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    CloseHandle(port); // hangs up
}
BENCHMARK(BM_DataThroughMux1)->Arg(16384)->Iterations(50)->Unit(benchmark::kMillisecond);

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    double ticks = 0;
    for (int i = 1; in >> field && i <= 15; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_IdleWithWaitingClients(benchmark::State& state) {
    HANDLE command = OpenPort(L"MUX2:");
    if (command == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX2: did not open");
        return;
    }
    SetCommMask(command, EV_RXCHAR | mux::EV_PORT_SUSPENDED);
    std::thread waiter([command] {
        DWORD mask = 0;
        WaitCommEvent(command, &mask, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testkit::MuxRig& rig = Rig();
    double used = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(rig.deviceManager) + CpuSeconds(rig.portSwitch);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        used += CpuSeconds(rig.deviceManager) + CpuSeconds(rig.portSwitch) - before;
    }
    state.counters["cpu_ms_per_2s_idle"] = used * 1000 / static_cast<double>(state.iterations());
    SetCommMask(command, 0);
    waiter.join();
    CloseHandle(command);
}
BENCHMARK(BM_IdleWithWaitingClients)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The multiplexer's costs, side by side in one run: one AT transaction through "MUX2:" against
// the same transaction on the simulator's terminal directly, and the hops each read and write
// through "MUX2:" pays; data through "MUX1:" in a data call; the processor time the device
// manager and the port switch program use while a client waits on an idle line.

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

// Times "AT" and its "OK" on an open port and closes it. Each iteration is a batch of
// transactions timed one by one, and its time is their median, so that the Time column is a
// per-transaction median and a stall of the loaded machine does not move it. The counters show
// where the time goes: the write, the reads (how many an answer takes, and their median).
void TimeAtTransactions(benchmark::State& state, HANDLE port) {
    constexpr std::size_t kBatch = 9;
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 1000, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::vector<double> samples, writes, reads, readCounts;
    char buffer[4096];
    for (auto _ : state) {
        std::vector<double> batch;
        for (std::size_t i = 0; i < kBatch; ++i) {
            const auto start = Clock::now();
            DWORD written = 0;
            if (!WriteFile(port, "AT\r", 3, &written, nullptr)) {
                state.SkipWithError("write failed");
                break;
            }
            writes.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            std::string seen;
            int count = 0;
            const auto end = start + std::chrono::seconds(10);
            while (seen.find("OK\r\n") == std::string::npos && Clock::now() < end) {
                const auto before = Clock::now();
                DWORD got = 0;
                if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
                    break;
                reads.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - before).count());
                seen.append(buffer, got);
                ++count;
            }
            if (seen.find("OK\r\n") == std::string::npos) {
                state.SkipWithError("no answer");
                break;
            }
            readCounts.push_back(count);
            batch.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        if (batch.size() != kBatch)
            break;
        samples.insert(samples.end(), batch.begin(), batch.end());
        state.SetIterationTime(Median(batch) / 1e6);
    }
    state.counters["median_us"] = Median(samples);
    state.counters["write_us"] = Median(writes);
    state.counters["read_us"] = Median(reads);
    state.counters["reads"] = Median(readCounts);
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
BENCHMARK(BM_AtOnTheTerminal)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AtThroughMux2(benchmark::State& state) {
    HANDLE port = OpenPort(L"MUX2:");
    if (port == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX2: did not open");
        return;
    }
    TimeAtTransactions(state, port);
}
BENCHMARK(BM_AtThroughMux2)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Times a control request on "MUX3:", which touches no line; `state.range(0)` 1: one the port
// switch program answers (GET_PORTSTATE), the two hops of every read and write on "MUX2:" (to
// the device manager and on to the port switch program); 0: one the driver answers alone (a
// version request of the wrong size), the hop to the device manager only.
void BM_ControlRequestThroughMux3(benchmark::State& state) {
    HANDLE port = OpenPort(L"MUX3:");
    if (port == INVALID_HANDLE_VALUE) {
        state.SkipWithError("MUX3: did not open");
        return;
    }
    const bool toTheSwitch = state.range(0) == 1;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        DWORD index = mux::kPortCommand, returned = 0;
        std::uint8_t answer[64] = {};
        const BOOL ok = toTheSwitch ? DeviceIoControl(port, mux::GET_PORTSTATE, &index,
                                                      sizeof index, answer, 4, &returned, nullptr)
                                    : DeviceIoControl(port, mux::SERIAL_VERSION, nullptr, 0,
                                                      answer, 59, &returned, nullptr);
        const double took =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("no answer");
            break;
        }
        samples.push_back(took);
        state.SetIterationTime(took / 1e6);
    }
    state.counters["median_us"] = Median(samples);
    CloseHandle(port);
}
BENCHMARK(BM_ControlRequestThroughMux3)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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

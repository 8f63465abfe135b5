// Loading "kvnet.dat" of 1, 4, 16 and 64 MB: the time must grow with the file's size, no faster.
//
// Each load runs in a child process of its own. In one process the allocator keeps the memory
// of a small load for the next one but hands a large one's back to the system, so repeated
// loads in one process made the large files pay for fresh pages every time and the small ones
// never: a curve bent by the allocator, not by the loader.

#include "gsm/NetworkList.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A file of `bytes` in the device's root folder, countries first and then operators, as the
// shipped one has.
void MakeNetworkFile(const std::filesystem::path& file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::size_t written = 0;
    for (int country = 200; country < 800; ++country) {
        const std::string line =
            std::to_string(country) + ",\"Country " + std::to_string(country) + "\"\r\n";
        out << line;
        written += line.size();
    }
    out << "-----\r\n";
    for (long i = 0; written < bytes; ++i) {
        const std::string line = std::to_string(200 + i % 600) + "," + std::to_string(i % 1000) +
                                 ",\"Operator number " + std::to_string(i) + "\"\r\n";
        out << line;
        written += line.size();
    }
}

double LoadSeconds() {
    const auto start = std::chrono::steady_clock::now();
    CNetworkInfo info(CString(L"kvnet.dat"));
    benchmark::DoNotOptimize(info.GetOperatorCount());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds the last of `loads` loads took in a fresh child process; with `keepMemory` the
// child's allocator keeps what a load freed, so a later load finds its pages already there.
double LoadInChild(int loads, bool keepMemory) {
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (keepMemory) {
            ::mallopt(M_MMAP_THRESHOLD, INT_MAX);
            ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
        }
        double seconds = 0;
        for (int i = 0; i < loads; ++i)
            seconds = LoadSeconds();
        const bool sent = ::write(channel[1], &seconds, sizeof seconds) == sizeof seconds;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    double seconds = -1;
    if (child < 0 || ::read(channel[0], &seconds, sizeof seconds) != sizeof seconds)
        seconds = -1;
    ::close(channel[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return seconds;
}

void Run(benchmark::State& state, int loads, bool keepMemory) {
    platform::testing::TempDeviceRoot root;
    MakeNetworkFile(root.path() / "kvnet.dat", static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        const double seconds = LoadInChild(loads, keepMemory);
        if (seconds < 0) {
            state.SkipWithError("the loading child failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) << 20);
}

// What a program pays at its start: the first load, fresh pages included.
void BM_LoadNetworkFile(benchmark::State& state) {
    Run(state, 1, false);
}
BENCHMARK(BM_LoadNetworkFile)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The loader's own work: a second load into memory the first one left with the allocator.
void BM_ReloadNetworkFile(benchmark::State& state) {
    Run(state, 2, true);
}
BENCHMARK(BM_ReloadNetworkFile)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// The engine's own cost per AT transaction: "AT" answered "OK" through CGSMDevice (command
// lock, echo wait, the device thread's line assembly and queue), against the same exchange
// written and read directly on a simulator's terminal. The counters give the medians of each
// side, of the pairwise differences and of the pairwise ratios; the Time column is the mean of the
// pairwise differences (a pair where the bare side took longer counts as none), per transaction.

#include "gsm/GSMDevice.h"
#include "gsm/GSMPreferences.h"
#include "gsm/tests/PhoneSimFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// One "AT" and its "OK" on the bare terminal, in microseconds; negative on failure.
double RawRoundTrip(int fd) {
    const auto start = Clock::now();
    if (::write(fd, "AT\r", 3) != 3)
        return -1;
    std::string received;
    char buffer[256];
    while (received.find("OK\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, gsm::testing::kSimGuardMs) <= 0)
            return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return -1;
        received.append(buffer, static_cast<size_t>(n));
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Busy threads on every processor for the heavy-load run, so that each extra wake-up of the
// engine has to wait for a processor as it does on a loaded machine.
class Load {
public:
    explicit Load(bool heavy) {
        if (!heavy)
            return;
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            spinners.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~Load() {
        stop = true;
        for (std::thread& t : spinners)
            t.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
};

// Bare and engine samples alternate pair by pair, each on a simulator of its own, so that a
// change of load during the run falls on both sides of every pair. Arg 0: light load; 1: heavy.
void AtTransactionOverhead(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    gsm::testing::PhoneSim sim("generic");
    gsm::testing::PhoneSim bare("generic");
    if (!sim.Started() || !bare.Started() ||
        !platform::SetSerialPortDevice(L"COM1:", sim.PtyPath())) {
        state.SkipWithError("phone simulator did not start");
        return;
    }
    const int fd = open(bare.PtyPath().c_str(), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);

    GSMPreferences preferences;
    preferences.m_strComPort = L"COM1:";
    Ptr<CGSMDevice> device = CGSMDevice::createptr(&preferences);
    if (!device->init(static_cast<HWND>(nullptr), 0x401, 1, 5, 3, 7, 8, 11)) {
        state.SkipWithError("device did not open COM1:");
        close(fd);
        return;
    }
    // The first exchanges on both sides warm caches and wake the threads once.
    for (int i = 0; i < 10; ++i) {
        RawRoundTrip(fd);
        device->execute_set(CString(), 3000);
    }
    Load load(state.range(0) != 0);
    std::vector<double> raw;
    std::vector<double> engine;
    std::vector<double> differences;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double bareSample = RawRoundTrip(fd);
        const auto start = Clock::now();
        const bool ok = device->execute_set(CString(), 3000);
        const double elapsed =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!ok || bareSample < 0) {
            state.SkipWithError("no OK");
            break;
        }
        raw.push_back(bareSample);
        engine.push_back(elapsed);
        differences.push_back(elapsed - bareSample);
        ratios.push_back(elapsed / bareSample);
        // The Time column is what the name says: the engine's share of this one transaction.
        state.SetIterationTime(std::max(elapsed - bareSample, 0.0) / 1e6);
    }
    close(fd);
    state.counters["raw_median_us"] = Median(raw);
    state.counters["engine_median_us"] = Median(engine);
    state.counters["overhead_median_us"] = Median(differences);
    state.counters["ratio_median"] = Median(ratios);
}
BENCHMARK(AtTransactionOverhead)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

} // namespace

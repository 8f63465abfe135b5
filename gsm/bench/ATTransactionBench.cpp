// The engine's own cost per AT transaction: "AT" answered "OK" through CGSMDevice (command
// lock, echo wait, the device thread's line assembly and queue), less the same exchange
// written and read directly on the simulator's terminal. The counters give the medians.

#include "gsm/GSMDevice.h"
#include "gsm/GSMPreferences.h"
#include "gsm/tests/PhoneSimFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRawSamples = 300;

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

void AtTransactionOverhead(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    gsm::testing::PhoneSim sim("generic");
    if (!sim.Started() || !platform::SetSerialPortDevice(L"COM1:", sim.PtyPath())) {
        state.SkipWithError("phone simulator did not start");
        return;
    }

    std::vector<double> raw;
    {
        const int fd = open(sim.PtyPath().c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        tcgetattr(fd, &mode);
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
        for (int i = 0; i < kRawSamples; ++i) {
            const double sample = RawRoundTrip(fd);
            if (sample >= 0)
                raw.push_back(sample);
        }
        close(fd);
    }

    GSMPreferences preferences;
    preferences.m_strComPort = L"COM1:";
    Ptr<CGSMDevice> device = CGSMDevice::createptr(&preferences);
    if (!device->init(static_cast<HWND>(nullptr), 0x401, 1, 5, 3, 7, 8, 11)) {
        state.SkipWithError("device did not open COM1:");
        return;
    }
    std::vector<double> engine;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = device->execute_set(CString(), 3000);
        const double elapsed =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("no OK");
            break;
        }
        engine.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e6);
    }
    const double rawMedian = Median(raw);
    const double engineMedian = Median(engine);
    state.counters["raw_median_us"] = rawMedian;
    state.counters["engine_median_us"] = engineMedian;
    state.counters["overhead_median_us"] = engineMedian - rawMedian;
}
BENCHMARK(AtTransactionOverhead)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

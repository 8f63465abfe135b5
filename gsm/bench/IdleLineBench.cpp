// Processor time used by the device thread and the comm-event thread while the line is idle:
// both must sleep in the kernel (no polling loops). Reported as CPU microseconds per second of
// idle line, over a real pseudo-terminal with the phone simulator's role played by the bench.

#include "gsm/DeviceThread.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Comm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_IdleLineCpu(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios mode{};
    tcgetattr(master, &mode);
    cfmakeraw(&mode);
    tcsetattr(master, TCSANOW, &mode);
    platform::SetSerialPortDevice(L"COM1:", name);
    auto* device = new CDeviceThread(L"COM1:");
    if (!device->init() || !device->start()) {
        state.SkipWithError("the port does not open");
        device->exit();
        return;
    }
    // One exchange first, so that both threads have run and gone back to sleep.
    [[maybe_unused]] auto written = write(master, "\r\nOK\r\n", 6);
    CString line;
    device->readline(line, 5000);

    constexpr auto kIdle = std::chrono::milliseconds(500);
    double cpuPerSecond = 0;
    for (auto _ : state) {
        // The measuring thread sleeps through the window, so the process's processor time
        // over it is the engine's threads' (both ends read from one clock).
        const double before = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::this_thread::sleep_for(kIdle);
        const double used = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before;
        cpuPerSecond = used / std::chrono::duration<double>(kIdle).count();
        state.SetIterationTime(std::chrono::duration<double>(kIdle).count());
    }
    state.counters["cpu_us_per_idle_s"] = cpuPerSecond * 1e6;
    device->exit();
    close(master);
    close(slave);
}
BENCHMARK(BM_IdleLineCpu)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

/*
 * Measures what it costs to move messages through the window layer: a post handled on the same
 * thread, posts and sends between threads, sends to another program, and the CPU time of an idle
 * loop. Windows here share one class whose procedure answers kEcho with its wParam and ends its
 * thread's loop on kStop. Each benchmark sets up a temporary device root before it makes a window
 * or starts a thread or process. For the case between programs this executable starts itself
 * again, and the initializer at the end turns that second run into an echo program.
 */
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <future>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr UINT kEcho = WM_USER + 1;
constexpr UINT kStop = WM_USER + 2;

LRESULT EchoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kEcho)
        return static_cast<LRESULT>(wParam);
    if (message == kStop) {
        // Runs on the window's own thread, so the quit reaches the loop that owns the window;
        // GetMessage then returns 0 and the code after the loop destroys the window.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void RegisterEcho() {
    // The static makes registration happen once per process even when several threads ask
    // together; a second RegisterClass with this name would fail.
    static const bool registered = [] {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = EchoProc;
        windowClass.lpszClassName = L"BenchEcho";
        return RegisterClass(&windowClass) != 0;
    }();
    (void)registered;
}

HWND MakeEcho() {
    RegisterEcho();
    return CreateWindow(L"BenchEcho", L"Bench Echo", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                        nullptr);
}

// A thread with an echo window and a message loop.
struct EchoThread {
    EchoThread() {
        std::promise<HWND> made;
        thread = std::thread([&] {
            // Made on the new thread because a window belongs to its creator, and this thread runs
            // the loop that serves it.
            HWND hwnd = MakeEcho();
            made.set_value(hwnd);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0)
                DispatchMessage(&msg);
            DestroyWindow(hwnd);
        });
        // Blocks until the handle exists, so a caller can send as soon as construction ends.
        window = made.get_future().get();
    }
    ~EchoThread() {
        PostMessage(window, kStop, 0, 0);
        thread.join();
    }
    std::thread thread;
    HWND window = nullptr;
};

void PostToDispatchSameThread(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    HWND hwnd = MakeEcho();
    MSG msg;
    for (auto _ : state) {
        PostMessage(hwnd, kEcho, 1, 0);
        GetMessage(&msg, nullptr, 0, 0);
        benchmark::DoNotOptimize(DispatchMessage(&msg));
    }
    DestroyWindow(hwnd);
}
BENCHMARK(PostToDispatchSameThread);

// Post to another thread's queue, which answers with a post back: half a round trip each.
void PostToDispatchBetweenThreads(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    const DWORD me = GetCurrentThreadId();
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // our queue must exist before the echo starts
    std::promise<DWORD> started;
    std::thread other([&] {
        MSG msg;
        // Makes this thread's queue before its id is handed out; a post to a thread without a
        // queue would be lost.
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
        started.set_value(GetCurrentThreadId());
        while (GetMessage(&msg, nullptr, 0, 0) > 0)
            PostThreadMessage(me, kEcho, msg.wParam, 0);
    });
    const DWORD otherId = started.get_future().get();
    for (auto _ : state) {
        PostThreadMessage(otherId, kEcho, 1, 0);
        GetMessage(&msg, nullptr, 0, 0);
    }
    // This thread has no window to take kStop, so the quit message itself ends its loop.
    PostThreadMessage(otherId, WM_QUIT, 0, 0);
    other.join();
    // Two hops per iteration, inverted to time per hop: 1000 iterations in 0.02 s give 0.02 / 2000
    // = 10 microseconds.
    state.counters["one_way_us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time, since half the work happens on the other thread and this thread's CPU time would miss
// it.
BENCHMARK(PostToDispatchBetweenThreads)->UseRealTime();

void SendBetweenThreads(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    EchoThread echo;
    // Each send waits for the other thread's procedure to return, so an iteration is a full round
    // trip.
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(echo.window, kEcho, 1, 0));
}
BENCHMARK(SendBetweenThreads)->UseRealTime();

void SendBetweenPrograms(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    const pid_t child = fork();
    if (child == 0) {
        setenv("KV_BENCH_PEER", "1", 1);
        execl("/proc/self/exe", "peer", static_cast<char*>(nullptr));
        // Reached only when exec fails; leaves without running the exit handlers copied from the
        // parent.
        _exit(127);
    }
    HWND window = nullptr;
    // The peer needs time to start; its title differs from that of the windows MakeEcho creates.
    while (!(window = FindWindow(L"BenchEcho", L"Bench Peer")))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(window, kEcho, 1, 0));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
BENCHMARK(SendBetweenPrograms)->UseRealTime();

// A message loop with nothing to do must sleep in the kernel: the CPU time its thread uses
// while idle (with a window timer far in the future pending) is reported per second of wall
// time, and should stay at zero.
void IdleLoopCpu(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    std::promise<std::pair<HWND, pthread_t>> started;
    std::thread idle([&] {
        HWND hwnd = MakeEcho();
        SetTimer(hwnd, 1, 3600 * 1000, nullptr);
        started.set_value({hwnd, pthread_self()});
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
        DestroyWindow(hwnd);
    });
    const auto [window, thread] = started.get_future().get();
    clockid_t clock{};
    // This clock counts the idle thread alone, and stays usable because the thread is joined only
    // after the last reading.
    pthread_getcpuclockid(thread, &clock);
    auto cpuNanoseconds = [clock] {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
    };
    double idleCpu = 0;
    for (auto _ : state) {
        const double before = cpuNanoseconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        idleCpu += cpuNanoseconds() - before;
    }
    PostMessage(window, kStop, 0, 0);
    idle.join();
    // Nanoseconds become microseconds, divided by the seconds slept: 50,000 ns over 5 iterations
    // is 50 / (5 * 0.2) = 50. The 0.2 must match the 200 ms sleep.
    state.counters["idle_cpu_us_per_s"] =
        idleCpu / 1e3 / (static_cast<double>(state.iterations()) * 0.2);
}
BENCHMARK(IdleLoopCpu)->UseRealTime()->Iterations(5);

// Runs during static initialization: a normal run gets false at once, while a peer stays in its
// message loop and exits here without reaching the benchmarks.
const bool benchPeer = [] {
    if (!std::getenv("KV_BENCH_PEER"))
        return false;
    RegisterEcho();
    HWND hwnd = CreateWindow(L"BenchEcho", L"Bench Peer", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    DestroyWindow(hwnd);
    _exit(0);
}();

} // namespace

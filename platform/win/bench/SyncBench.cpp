#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set-to-wake latency: one thread sets an auto-reset event, the other wakes and answers on a
// second one, so each iteration is two wakes between threads.
void BM_EventPingPongBetweenThreads(benchmark::State& state) {
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    auto echo = platform::StartThread(
        [&] {
            while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop)
                SetEvent(pong);
            return 0u;
        },
        false);
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    SetEvent(ping);
    WaitForSingleObject(echo.handle, INFINITE);
    for (HANDLE handle : {echo.handle, ping, pong})
        CloseHandle(handle);
}
BENCHMARK(BM_EventPingPongBetweenThreads)->UseRealTime();

// The same through named events, which live in memory shared between programs.
void BM_NamedEventPingPongBetweenThreads(benchmark::State& state) {
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, L"BenchPing");
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, L"BenchPong");
    std::atomic<bool> stop{false};
    auto echo = platform::StartThread(
        [&] {
            while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop)
                SetEvent(pong);
            return 0u;
        },
        false);
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    SetEvent(ping);
    WaitForSingleObject(echo.handle, INFINITE);
    for (HANDLE handle : {echo.handle, ping, pong})
        CloseHandle(handle);
}
BENCHMARK(BM_NamedEventPingPongBetweenThreads)->UseRealTime();

// The same, the waiting side also watching a named mutex that another program holds (as the
// multiplexer driver watches the port switch program's): every look at the mutex asks whether
// its holder still runs.
void BM_NamedEventPingPongWatchingAnotherProgram(benchmark::State& state) {
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, L"BenchPing");
    HANDLE pong = CreateEvent(nullptr, FALSE, FALSE, L"BenchPong");
    HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, L"BenchHolding");
    const pid_t holder = fork();
    if (holder == 0) {
        HANDLE alive = CreateMutex(nullptr, TRUE, L"BenchAlive");
        SetEvent(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"BenchHolding"));
        if (alive != nullptr)
            pause(); // until killed, holding the mutex
        _exit(0);
    }
    if (holder < 0 || WaitForSingleObject(holding, 10000) != WAIT_OBJECT_0) {
        state.SkipWithError("no holder");
        return;
    }
    HANDLE alive = CreateMutex(nullptr, FALSE, L"BenchAlive");
    std::atomic<bool> stop{false};
    auto echo = platform::StartThread(
        [&] {
            while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop)
                SetEvent(pong);
            return 0u;
        },
        false);
    const HANDLE handles[] = {pong, alive};
    for (auto _ : state) {
        SetEvent(ping);
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
            state.SkipWithError("the holder ended");
            break;
        }
    }
    stop = true;
    SetEvent(ping);
    WaitForSingleObject(echo.handle, INFINITE);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    for (HANDLE handle : {echo.handle, ping, pong, holding, alive})
        CloseHandle(handle);
}
BENCHMARK(BM_NamedEventPingPongWatchingAnotherProgram)->UseRealTime();

void BM_UncontendedCriticalSection(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(BM_UncontendedCriticalSection);

} // namespace

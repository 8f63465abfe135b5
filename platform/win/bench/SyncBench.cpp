#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <benchmark/benchmark.h>

#include <atomic>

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

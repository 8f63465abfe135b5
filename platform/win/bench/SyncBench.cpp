#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A thread that answers each set of `ping` by setting `pong`, until it is destroyed.
class Echo {
public:
    Echo(HANDLE ping, HANDLE pong) : ping(ping) {
        thread = platform::StartThread(
            [this, pong] {
                while (WaitForSingleObject(this->ping, INFINITE) == WAIT_OBJECT_0 && !stop)
                    SetEvent(pong);
                return 0u;
            },
            false);
    }
    ~Echo() {
        stop = true;
        SetEvent(ping);
        WaitForSingleObject(thread.handle, INFINITE);
        CloseHandle(thread.handle);
    }
    Echo(const Echo&) = delete;
    Echo& operator=(const Echo&) = delete;

private:
    HANDLE ping;
    std::atomic<bool> stop{false};
    platform::StartedThread thread;
};

// Set-to-wake latency: one thread sets an auto-reset event, the other wakes and answers on a
// second one, so each iteration is two wakes between threads.
void PingPong(benchmark::State& state, HANDLE ping, HANDLE pong) {
    {
        Echo echo(ping, pong);
        for (auto _ : state) {
            SetEvent(ping);
            WaitForSingleObject(pong, INFINITE);
        }
    }
    CloseHandle(ping);
    CloseHandle(pong);
}

void BM_EventPingPongBetweenThreads(benchmark::State& state) {
    PingPong(state, CreateEvent(nullptr, FALSE, FALSE, nullptr),
             CreateEvent(nullptr, FALSE, FALSE, nullptr));
}
BENCHMARK(BM_EventPingPongBetweenThreads)->UseRealTime();

// The same through named events, which live in memory shared between programs.
void BM_NamedEventPingPongBetweenThreads(benchmark::State& state) {
    PingPong(state, CreateEvent(nullptr, FALSE, FALSE, L"BenchPing"),
             CreateEvent(nullptr, FALSE, FALSE, L"BenchPong"));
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
    {
        Echo echo(ping, pong);
        const HANDLE handles[] = {pong, alive};
        for (auto _ : state) {
            SetEvent(ping);
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
                state.SkipWithError("the holder ended");
                break;
            }
        }
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    for (HANDLE handle : {ping, pong, holding, alive})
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

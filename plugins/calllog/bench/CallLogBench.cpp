// The call log over logged calls in the object store of a temporary device root: the first
// screen of the four folders, one call logged and shown in its folders (every call read into
// them) and the four folders read whole, each over 1k to 100k calls so that growth shows; the
// export of "Calls" over 2,000.

#include "plugins/calllog/CallFolders.h"
#include "plugins/calllog/CallMessageStore.h"

#include "platform/base/Path.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int kCalls = 2000;

struct CallLog {
    // `readWhole`: every call read into the folders, as after the log's later pieces.
    explicit CallLog(int count = kCalls, bool readWhole = true) {
        std::filesystem::create_directories(platform::HandheldToLinuxPath(L"\\My Documents"));
        store = std::make_unique<CCallMessageStore>();
        {
            platform::store::ObjectStoreBatch batch;
            const CTime start = CTime::GetCurrentTime() - CTimeSpan(count * 60LL);
            for (int i = 0; i < count; ++i) {
                CCallItem call;
                call.m_wFlags = i % 3 == 0 ? kCallMissedFlags : kCallIncomingFlags;
                if (i % 7 == 0)
                    call.m_wFlags |= kCallWithNote;
                call.m_strNumber.Format(L"+46701%05d", i);
                call.m_strName.Format(L"Caller %d", i);
                call.m_strNote = i % 7 == 0 ? L"a note about the call" : L"";
                call.m_dwDuration = static_cast<DWORD>(i % 300);
                call.m_time = start + CTimeSpan(i * 60);
                store->AddCall(&call);
            }
            batch.Commit();
        }
        root.Connect(store.get());
        root.AddSubItemFolder(&calls);
        root.AddSubItemFolder(&notes);
        root.AddSubItemFolder(&missed);
        root.Refresh();
        if (readWhole)
            root.LoadEverything();
    }
    ~CallLog() { root.Connect(nullptr); }

    platform::testing::TempDeviceRoot deviceRoot{platform::testing::RootMedium::Disk};
    std::unique_ptr<CCallMessageStore> store;
    CCallRootItemFolder root;
    CCallsFolder calls;
    CCallsNoteFolder notes;
    CMissedCallsFolder missed;
};

// One incoming call logged per iteration, and deleted again outside the timing.
void LogCallsTimed(benchmark::State& state, CallLog& log) {
    for (auto _ : state) {
        CCallItem call;
        call.m_wFlags = kCallIncomingFlags;
        call.m_strNumber = L"+4670111";
        call.m_time = CTime::GetCurrentTime();
        const CString key = log.store->AddCall(&call);
        benchmark::DoNotOptimize(key);
        state.PauseTiming();
        log.store->DeleteCall(key);
        state.ResumeTiming();
    }
}

void BM_CallLoggedAndShown(benchmark::State& state) {
    CallLog log(static_cast<int>(state.range(0)));
    LogCallsTimed(state, log);
}
BENCHMARK(BM_CallLoggedAndShown)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The call log opened: the newest rows of every folder read, and the rows of a screen taken
// from the top folder and from "Calls". The older calls are read later, a piece at a time.
void BM_CallLogFirstScreen(benchmark::State& state) {
    constexpr int kScreenRows = 6;
    CallLog log(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        log.root.Refresh();
        for (int row = 0; row < kScreenRows; ++row) {
            benchmark::DoNotOptimize(log.root.GetItem(row));
            benchmark::DoNotOptimize(log.calls.GetItem(row));
        }
    }
}
BENCHMARK(BM_CallLogFirstScreen)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// One call logged in the store alone (AddCall), no folder following it.
void BM_AddCall(benchmark::State& state) {
    CallLog log(static_cast<int>(state.range(0)));
    log.root.Connect(nullptr);
    LogCallsTimed(state, log);
}
BENCHMARK(BM_AddCall)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The four folders read whole: what the later pieces cost together, and what Delete all or
// Export read first.
void BM_RefreshFourFolders(benchmark::State& state) {
    CallLog log(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        log.root.Refresh();
        log.root.LoadEverything();
        benchmark::DoNotOptimize(log.root.GetItemCount());
    }
}
BENCHMARK(BM_RefreshFourFolders)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

void BM_ExportCalls(benchmark::State& state) {
    CallLog log;
    for (auto _ : state)
        benchmark::DoNotOptimize(log.calls.ExportFolder());
}
BENCHMARK(BM_ExportCalls)->Unit(benchmark::kMillisecond);

} // namespace

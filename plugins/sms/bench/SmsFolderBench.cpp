// The SMS folders over 1,000, 10,000 and 50,000 stored messages (one device root on disk for
// each size, made once): the first screen of "Received SMS" as the folder opens it (its newest
// rows read and drawn), the whole folder read in the background, every message of it loaded in
// full (the old way of loading a folder: under 1.5 s), and a received message stored (the first
// after the store was opened, and one after that).

#include "plugins/sms/SmsDlg.h"
#include "plugins/sms/SmsFolders.h"
#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/tests/SmsTestSupport.h"

#include "platform/base/DeviceRoot.h"
#include "platform/gdi/DC.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// What the box shows of a folder at once: rows of 32 pixels in its list.
constexpr int kScreenRows = 9;
constexpr int kRowWidth = 240;
constexpr int kRowHeight = 32;

CString Text(const wchar_t* format, long long value) {
    CString text;
    text.Format(format, value);
    return text;
}

// A device root per size, filled once: four received messages in five, the others sent.
class Roots {
public:
    static Roots& Get() {
        static Roots roots;
        return roots;
    }
    // Makes the root of `messages` current, filling it the first time.
    void Use(long long messages) {
        const std::filesystem::path root = parent.path() / std::to_string(messages);
        const bool fresh = !std::filesystem::exists(root);
        platform::SetDeviceRoot(root);
        if (fresh)
            Fill(messages);
    }

private:
    static void Fill(long long messages) {
        CSmsMessageStore store;
        const CTime start = CTime(2020, 1, 1, 0, 0, 0);
        store.BeginBatch();
        for (long long i = 0; i < messages; ++i) {
            const bool received = i % 5 != 0;
            SmsStoreRequest request;
            std::unique_ptr<CSms> message;
            if (received)
                message = smstest::Received(Text(L"+4670%07lld", i % 300).GetString(),
                                            Text(L"Message number %lld", i).GetString());
            else
                message = smstest::Outgoing(Text(L"+4670%07lld", i % 300).GetString(),
                                            Text(L"Sent number %lld", i).GetString());
            request.message = message.get();
            request.folder = received ? kSmsFolderReceived : kSmsFolderSent;
            request.flags =
                received ? WORD(kSmsReceived | (i % 7 == 0 ? kSmsUnread : 0)) : WORD(kSmsSent);
            request.time = start + CTimeSpan(i * 60);
            request.storage = L"SM";
            store.AddMessage(request);
        }
        store.CommitBatch();
    }

    platform::testing::TempDeviceRoot parent{platform::testing::RootMedium::Disk};
};

// The store, the view the folders reach it through, and "Received SMS".
struct Box {
    Box() : view(&store) {
        received.SetView(&view);
        received.Init(kSmsFolderReceived, L"Received SMS", nullptr, 0, 0, nullptr);
        dc.CreateCompatibleDC(nullptr);
        surface.CreateCompatibleBitmap(&dc, kRowWidth, kRowHeight * kScreenRows);
        dc.SelectObject(&surface);
    }
    ~Box() { view.DetachStore(); }

    CSmsMessageStore store;
    CSmsDlg view;
    CSmsReceivedItemFolder received;
    CDC dc;
    CBitmap surface;
};

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
}

// The first screen of the folder: its newest rows read and drawn, as the box shows it.
void BM_FolderFirstScreen(benchmark::State& state) {
    Roots::Get().Use(state.range(0));
    Box box;
    for (auto _ : state) {
        box.received.SetItems(
            box.store.ListNewest(kSmsFolderReceived, CSmsDlg::kFirstRows, CSmsDlg::kFirstRecords),
            true);
        for (int row = 0; row < kScreenRows; ++row)
            box.received.DrawItem(&box.dc, row,
                                  CRect(0, row * kRowHeight, kRowWidth, (row + 1) * kRowHeight));
        benchmark::DoNotOptimize(box.received.GetItemCount());
        state.PauseTiming();
        box.received.SetItems({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FolderFirstScreen)->Apply(Sizes);

// The rest of the folder, read by the loading thread while the first screen shows.
void BM_FolderWholeInBackground(benchmark::State& state) {
    Roots::Get().Use(state.range(0));
    Box box;
    for (auto _ : state) {
        box.received.SetItems(box.store.ListNewest(kSmsFolderReceived), true);
        benchmark::DoNotOptimize(box.received.GetItemCount());
        state.PauseTiming();
        box.received.SetItems({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FolderWholeInBackground)->Apply(Sizes);

// Every message of the folder read in full, as the folders loaded before.
void BM_FolderLoad(benchmark::State& state) {
    Roots::Get().Use(state.range(0));
    Box box;
    for (auto _ : state) {
        std::vector<std::unique_ptr<CSmsItem>> items;
        box.store.BeginEnum(kSmsFolderReceived, true);
        while (CSmsItem* item = box.store.NextItem())
            items.emplace_back(item);
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_FolderLoad)->Apply(Sizes);

SmsStoreRequest ReceivedRequest(CSms* message) {
    SmsStoreRequest request;
    request.message = message;
    request.folder = kSmsFolderReceived;
    request.flags = kSmsReceived | kSmsUnread;
    request.time = CTime::GetCurrentTime();
    request.storage = L"SM";
    return request;
}

// A received message stored by a store just opened (the service's first after a start).
void BM_StoreFirstReceivedAfterOpen(benchmark::State& state) {
    Roots::Get().Use(state.range(0));
    long long sequence = 0;
    bool known = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto message =
            smstest::Received(L"+46709999999", Text(L"Fresh %lld", ++sequence).GetString());
        auto store = std::make_unique<CSmsMessageStore>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->AddMessageIfNew(ReceivedRequest(message.get()), known));
        state.PauseTiming();
        if (std::unique_ptr<CSmsItem> item{
                store->GetItem(store->ListNewest(kSmsFolderReceived, 1).front()->m_strKey)})
            store->DeleteItem(*item);
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreFirstReceivedAfterOpen)->Apply(Sizes);

// A received message stored by a store that has stored one before.
void BM_StoreReceived(benchmark::State& state) {
    Roots::Get().Use(state.range(0));
    CSmsMessageStore store;
    auto warm = smstest::Received(L"+46709999999", L"Warm");
    bool known = false;
    store.AddMessageIfNew(ReceivedRequest(warm.get()), known);
    long long sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto message =
            smstest::Received(L"+46709999999", Text(L"Next %lld", ++sequence).GetString());
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.AddMessageIfNew(ReceivedRequest(message.get()), known));
        state.PauseTiming();
        if (std::unique_ptr<CSmsItem> item{
                store.GetItem(store.ListNewest(kSmsFolderReceived, 1).front()->m_strKey)})
            store.DeleteItem(*item);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreReceived)->Apply(Sizes);

} // namespace

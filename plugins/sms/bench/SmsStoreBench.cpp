// The message store over 2,000 stored messages: a part added and joined to its message
// (target: under 1 ms), the text of a six-part message (under 50 us), and a folder read from
// the store as the folder loading does (all folders under 1.5 s).

#include "plugins/sms/SmsItem.h"
#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/tests/SmsTestSupport.h"

#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kStored = 2000;

struct Filled {
    platform::testing::TempDeviceRoot root{platform::testing::RootMedium::Disk};
    std::unique_ptr<CSmsMessageStore> store = std::make_unique<CSmsMessageStore>();

    Filled() {
        store->BeginBatch();
        for (int i = 0; i < kStored; ++i) {
            CString from;
            from.Format(L"+467011%05d", i);
            auto sms = smstest::Received(from, L"Meet me at the station at eight, bring the map");
            Add(sms.get(), kSmsFolderReceived, kSmsReceived);
        }
        store->CommitBatch();
    }
    int Add(CSms* message, WORD folder, WORD flags) {
        SmsStoreRequest request;
        request.message = message;
        request.folder = folder;
        request.flags = flags;
        request.time = CTime::GetCurrentTime();
        return store->AddMessage(request);
    }
};

Filled& Store() {
    static Filled filled;
    return filled;
}

void BM_AddMessageJoiningAPart(benchmark::State& state) {
    Filled& filled = Store();
    int reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reference = (reference + 1) & 0xFF;
        auto first = smstest::Received(L"+46709999999", L"first half ", reference, 2, 1);
        auto second = smstest::Received(L"+46709999999", L"second half", reference, 2, 2);
        filled.Add(first.get(), kSmsFolderReceived, kSmsReceived);
        state.ResumeTiming();
        benchmark::DoNotOptimize(filled.Add(second.get(), kSmsFolderReceived, kSmsReceived));
    }
}
BENCHMARK(BM_AddMessageJoiningAPart)->Unit(benchmark::kMicrosecond);

void BM_TextOfASixPartMessage(benchmark::State& state) {
    Filled& filled = Store();
    CString head;
    for (int part = 1; part <= 6; ++part) {
        auto sms = smstest::Received(L"+46708888888",
                                     L"A part of a long message that fills most of its space "
                                     L"with words and more words, to the end of the part.",
                                     77, 6, part);
        filled.Add(sms.get(), kSmsFolderReceived, kSmsReceived);
    }
    for (const CString& id : filled.store->ListHeads(kSmsFolderReceived)) {
        std::unique_ptr<CSmsItem> item(filled.store->GetItem(id));
        if (item && item->m_parts.size() == 6)
            head = id;
    }
    std::unique_ptr<CSmsItem> item(filled.store->GetItem(head));
    for (auto _ : state) {
        item->m_strText.Empty();
        benchmark::DoNotOptimize(item->GetText());
    }
}
BENCHMARK(BM_TextOfASixPartMessage)->Unit(benchmark::kMicrosecond);

void BM_FolderLoad(benchmark::State& state) {
    Filled& filled = Store();
    for (auto _ : state) {
        std::vector<std::unique_ptr<CSmsItem>> items;
        filled.store->BeginEnum(kSmsFolderReceived, true);
        while (CSmsItem* item = filled.store->NextItem())
            items.emplace_back(item);
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_FolderLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

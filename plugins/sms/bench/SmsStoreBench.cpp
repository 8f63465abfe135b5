// The message store over 2,000 stored messages: a part added and joined to its message
// (target: under 1 ms), the text of a six-part message (under 50 us) and the plug-in's own
// share of synchronising 20 messages the phone listed (under 20 ms beyond the phone's answers).
// A folder read whole is BM_FolderLoad, at three sizes (SmsFolderBench.cpp).

#include "plugins/sms/SmsItem.h"
#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/SmsSyncThread.h"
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

// What a synchronisation does with 20 messages the phone listed, without the AT exchanges:
// each is looked for by its PDU, stored as the service stores a received message, and the
// clean-up walks the folder's records against the listing. It runs first, over the 2,000
// stored messages and no more.
void BM_SynchroniseTwentyMessages(benchmark::State& state) {
    constexpr int kListed = 20;
    Filled& filled = Store();
    HANDLE abort = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    CSmsSync sync(abort);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CSmsIn>> messages;
        std::vector<SMSININFO> infos(kListed);
        std::vector<SMSININFO*> listed;
        for (int i = 0; i < kListed; ++i) {
            CString text;
            text.Format(L"Synchronised message %d of round %d", i, round);
            messages.push_back(smstest::Received(L"+46707777777", text));
            infos[static_cast<size_t>(i)].index = i + 1;
            infos[static_cast<size_t>(i)].message = messages.back().get();
            listed.push_back(&infos[static_cast<size_t>(i)]);
        }
        ++round;
        state.ResumeTiming();
        for (SMSININFO* info : listed) {
            SmsPartRecord known;
            if (sync.m_store.FindByPdu(info->message->m_pdu, known))
                continue;
            SmsStoreRequest request;
            request.message = info->message;
            request.folder = kSmsFolderReceived;
            request.flags = kSmsReceived | kSmsUnread;
            request.time = CTime::GetCurrentTime();
            request.phoneIndex = static_cast<WORD>(info->index);
            request.storage = L"SM";
            bool stored = false;
            benchmark::DoNotOptimize(filled.store->AddMessageIfNew(request, stored));
        }
        sync.CleanUpDB(listed);
    }
    CloseHandle(abort);
}
BENCHMARK(BM_SynchroniseTwentyMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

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

} // namespace

// Name from number as the address book and the call log ask it: TeleContacts::findnumber among
// 2,000 contacts (target: under 50 microseconds).

#include "framework/PIMContacts.h"
#include "platform/base/Error.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kContacts = 2000;

std::wstring MobileOf(int i) {
    return L"070 " + std::to_wstring(1000000 + i);
}

void BM_FindNumberAmongTwoThousandContacts(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    std::wstring text;
    for (int i = 0; i < kContacts; ++i)
        text += L"[contact]\nFirstName=First" + std::to_wstring(i) + L"\nLastName=Last" +
                std::to_wstring(i) + L"\nMobileTelephoneNumber=" + MobileOf(i) +
                L"\nHomeTelephoneNumber=08-" + std::to_wstring(500000 + i) + L"\n";
    if (platform::store::LoadContactsText(text) != ERROR_SUCCESS) {
        state.SkipWithError("seeding failed");
        return;
    }
    TeleContacts contacts{CString()};
    int next = 0;
    for (auto _ : state) {
        // Written as a caller would get it from the network: international form.
        const CString number = (L"+4670" + std::to_wstring(1000000 + next)).c_str();
        next = (next + 7) % kContacts;
        if (contacts.findnumber(number) < 0) {
            state.SkipWithError("not found");
            break;
        }
    }
}
BENCHMARK(BM_FindNumberAmongTwoThousandContacts)->Unit(benchmark::kMicrosecond);

void BM_FindUnknownNumberAmongTwoThousandContacts(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    std::wstring text;
    for (int i = 0; i < kContacts; ++i)
        text += L"[contact]\nFileAs=Contact" + std::to_wstring(i) + L"\nMobileTelephoneNumber=" +
                MobileOf(i) + L"\n";
    if (platform::store::LoadContactsText(text) != ERROR_SUCCESS) {
        state.SkipWithError("seeding failed");
        return;
    }
    TeleContacts contacts{CString()};
    const CString unknown = L"+4631999999";
    for (auto _ : state)
        benchmark::DoNotOptimize(contacts.findnumber(unknown));
}
BENCHMARK(BM_FindUnknownNumberAmongTwoThousandContacts)->Unit(benchmark::kMicrosecond);

} // namespace

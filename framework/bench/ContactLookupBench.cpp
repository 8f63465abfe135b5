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

// The national form with a space, unique for each i: contact 5 gets "070 1000005", which the
// lookups ask for as "+46701000005". A hit thus needs the two spellings to be matched, not just
// compared as text.
std::wstring MobileOf(int i) {
    return L"070 " + std::to_wstring(1000000 + i);
}

void BM_FindNumberAmongTwoThousandContacts(benchmark::State& state) {
    // Declared first so that it is destroyed last, after the contacts object that is used under
    // it.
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
    contacts.findnumber(L"+4670" + CString(std::to_wstring(1000000).c_str())); // builds the index
    int next = 0;
    for (auto _ : state) {
        // Written as a caller would get it from the network: international form.
        const CString number = (L"+4670" + std::to_wstring(1000000 + next)).c_str();
        // 7 and 2000 share no factor, so the walk visits all 2,000 contacts before it repeats:
        // after 1995 comes 2002 % 2000 = 2. Neighbouring lookups never ask for the same contact.
        next = (next + 7) % kContacts;
        // A miss would time the wrong path, so it ends the run as an error instead of giving a
        // figure.
        if (contacts.findnumber(number) < 0) {
            state.SkipWithError("not found");
            break;
        }
    }
}
BENCHMARK(BM_FindNumberAmongTwoThousandContacts)->Unit(benchmark::kMicrosecond);

// Times the miss. Each contact here has one number, against two in the benchmark above, so the two
// results differ in more than hit or miss.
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
    // Every seeded number starts with 070, that is +4670, so this one matches none of them.
    const CString unknown = L"+4631999999";
    contacts.findnumber(unknown); // builds the index
    for (auto _ : state)
        benchmark::DoNotOptimize(contacts.findnumber(unknown));
}
BENCHMARK(BM_FindUnknownNumberAmongTwoThousandContacts)->Unit(benchmark::kMicrosecond);

// Fills the store with count contacts of two numbers each and reports whether the load succeeded.
// The fixed bases keep the digit counts equal across the sizes used here: with 100,000 contacts
// the last home number is 08-599999.
bool SeedContacts(int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += L"[contact]\nFirstName=First" + std::to_wstring(i) + L"\nLastName=Last" +
                std::to_wstring(i) + L"\nMobileTelephoneNumber=" + MobileOf(i) +
                L"\nHomeTelephoneNumber=08-" + std::to_wstring(500000 + i) + L"\n";
    return platform::store::LoadContactsText(text) == ERROR_SUCCESS;
}

// The first lookup after one contact's number changed, among 200, 2,000 and 20,000 contacts: what
// the next incoming call pays after the user saved a contact.
void BM_FirstLookupAfterAContactChange(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    const int count = static_cast<int>(state.range(0));
    if (!SeedContacts(count)) {
        state.SkipWithError("seeding failed");
        return;
    }
    TeleContacts contacts{CString()};
    auto store = platform::store::ContactStore::Create();
    platform::store::ContactFolder folder;
    store->Logon();
    store->GetDefaultFolder(platform::store::kFolderContacts, folder);
    platform::store::Contact changed;
    // The edited contact is kept apart from the one sought: with 200 contacts, item 67 is changed
    // while number 1000100 is looked up. Changing the sought one would make the lookup below fail.
    folder.Item(count / 3 + 1, changed);
    const CString sought = (L"+4670" + std::to_wstring(1000000 + count / 2)).c_str();
    contacts.findnumber(sought); // builds the index
    int round = 0;
    for (auto _ : state) {
        // The edit and the save are kept off the clock, so just the lookup that follows them is
        // measured.
        state.PauseTiming();
        // The counter gives a new number each round, "073 0", then "073 1", so every save carries
        // a real change. The 073 prefix keeps it from matching the sought 070 number.
        changed.Set(platform::store::ContactProperty::MobileTelephoneNumber,
                    L"073 " + std::to_wstring(round++));
        if (changed.Save() != ERROR_SUCCESS) {
            state.SkipWithError("save failed");
            break;
        }
        state.ResumeTiming();
        if (contacts.findnumber(sought) < 0) {
            state.SkipWithError("not found");
            break;
        }
    }
}
BENCHMARK(BM_FirstLookupAfterAContactChange)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

// The first lookup of a program among 1k, 10k and 100k contacts: what a program pays for the
// first call or message it names.
void BM_FirstLookupOfAProgram(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    const int count = static_cast<int>(state.range(0));
    if (!SeedContacts(count)) {
        state.SkipWithError("seeding failed");
        return;
    }
    const CString sought = (L"+4670" + std::to_wstring(1000000 + count / 2)).c_str();
    for (auto _ : state) {
        // Created inside the loop so that its construction is timed too and nothing held in the
        // object carries over from the round before. The store is seeded once, outside the timing.
        TeleContacts contacts{CString()};
        benchmark::DoNotOptimize(contacts.findnumber(sought));
    }
}
// Reported in milliseconds, unlike the microseconds of the benchmarks above; convert before
// comparing them.
BENCHMARK(BM_FirstLookupOfAProgram)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

} // namespace

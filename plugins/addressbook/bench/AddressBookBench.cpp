// The address book's figures: the first list from a 2,000-contact cache, a re-read of 2,000
// contacts, a name lookup among them, a page of scrolling, the cache written at exit, and a
// 500-entry SIM cache loaded and sorted.

#include "plugins/addressbook/ContactRecord.h"
#include "plugins/addressbook/SimCacheFile.h"
#include "plugins/addressbook/SkinableContactList.h"

#include "framework/AppManager.h"

#include "platform/base/Error.h"
#include "platform/base/Path.h"
#include "platform/base/Registry.h"
#include "platform/controls/ScrollBar.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Times the contact list window and the cache-file functions on generated contacts. ContactsText
// fills the store and WriteCache fills the cache file, both numbering contacts from 100000. Stage
// sets up the device root and parent window that List needs, and WaitForRead lets a list's store
// read finish. A device root must exist before anything touches kCache, and a list must go before
// its Stage.
constexpr int kContacts = 2000;
const CString kCache = L"\\kv_new_adrbook.dat";

// Counting from 100000 keeps each number six digits long, so contact 0 gets the mobile number "+46
// 70 100000" and the home number "08-100000".
std::wstring ContactsText(int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        const std::wstring n = std::to_wstring(100000 + i);
        text += L"[contact]\nFirstName=First" + n + L"\nLastName=Last" + n +
                L"\nMobileTelephoneNumber=+46 70 " + n + L"\nHomeTelephoneNumber=08-" + n +
                L"\nEmail1Address=p" + n + L"@example.se\n";
    }
    return text;
}

// Contact 0 becomes "Last100000, First100000" with entries 1, 2 and 9 filled and the other slots
// left empty. The records belong to this function, so they are freed once the file is saved.
void WriteCache(int count) {
    std::vector<tagCONTACT*> records;
    for (int i = 0; i < count; ++i) {
        const CString n(std::to_wstring(100000 + i).c_str());
        CString entries[namestow::kEntryCount];
        entries[1] = L"+46 70 " + n;
        entries[2] = L"08-" + n;
        entries[9] = L"p" + n + L"@example.se";
        records.push_back(namestow::BuildContact(L"Last" + n + L", First" + n, entries, 1,
                                                 static_cast<DWORD>(i + 1), 0x206));
    }
    namestow::SaveContactCacheFile(kCache, records);
    for (tagCONTACT* record : records)
        namestow::FreeContact(record);
}

// Messages are pumped between checks so that the windows of this thread keep being served during
// the read. There is no time limit: the loop ends only when IsRefreshing turns false.
void WaitForRead() {
    while (CSkinableContactList::IsRefreshing()) {
        platform::ui::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A device root with the application key, a parent window and the contacts.
struct Stage {
    // The contacts go into the store before any list exists, so the first read of a list finds
    // them. With storeContacts at 0 the store stays empty and rows can come only from the cache.
    explicit Stage(int storeContacts) {
        setenv("KV_HEADLESS", "1", 1);
        CAppManager* context = CAppManager::GetAppManager();
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
        if (storeContacts > 0)
            platform::store::LoadContactsText(ContactsText(storeContacts));
        parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 26, 240, 194, nullptr,
                        nullptr);
    }
    ~Stage() { parent.DestroyWindow(); }

    std::unique_ptr<CSkinableContactList> List() {
        auto list = std::make_unique<CSkinableContactList>();
        list->Create(&parent, CRect(0, 0, 240, 194), 1402, WS_CHILD | WS_VISIBLE, 0x5000504D, 32,
                     kCache, 511, true, true);
        return list;
    }

    // Declared first, so the root is there before the constructor's body runs and is removed only
    // after the window is gone.
    platform::testing::TempDeviceRoot root;
    CWnd parent;
};

// Only creating the list and asking for its count is timed. The read of the empty store, the
// teardown and the new cache file fall in the pause. The file is written after the list is gone,
// so each round starts from the full 2,000 contacts.
void BM_FirstListFromCache(benchmark::State& state) {
    Stage stage(0);
    WriteCache(kContacts);
    for (auto _ : state) {
        auto list = stage.List();
        benchmark::DoNotOptimize(list->GetFlatList().GetItemCount());
        state.PauseTiming();
        WaitForRead();
        list.reset();
        WriteCache(kContacts);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstListFromCache)->Unit(benchmark::kMillisecond);

// The time covers creation and the whole store read, including the short sleeps in WaitForRead.
// Removing the cache file after each list is destroyed makes the next round depend on the store
// alone.
void BM_ReadStoreOf2000(benchmark::State& state) {
    Stage stage(kContacts);
    for (auto _ : state) {
        auto list = stage.List();
        WaitForRead();
        benchmark::DoNotOptimize(list->GetFlatList().GetItemCount());
        state.PauseTiming();
        list.reset();
        std::filesystem::remove(platform::HandheldToLinuxPath(kCache.GetString()));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadStoreOf2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NameFromNumberAmong2000(benchmark::State& state) {
    Stage stage(0);
    WriteCache(kContacts);
    auto list = stage.List();
    WaitForRead(); // the empty store replaces the cache: fill from the cache again
    WriteCache(kContacts);
    list.reset();
    WriteCache(kContacts);
    list = stage.List();
    CString name;
    int i = 0;
    for (auto _ : state) {
        // The lookup uses the national form, "070 100000", while the cache holds "+46 70 100000".
        // The remainder brings i = 2000 back to the first contact. The final wait comes after the
        // loop because the empty store's read would take the contacts away.
        const CString number(L"070 " +
                             CString(std::to_wstring(100000 + (i++ % kContacts)).c_str()));
        benchmark::DoNotOptimize(list->GetNameFromNumber(number, name));
    }
    WaitForRead();
}
BENCHMARK(BM_NameFromNumberAmong2000)->Unit(benchmark::kMicrosecond);

void BM_ScrollOnePage(benchmark::State& state) {
    Stage stage(0);
    WriteCache(kContacts);
    auto list = stage.List();
    CSkinableFlatContactList& flat = list->GetFlatList();
    int direction = SB_PAGEDOWN;
    for (auto _ : state) {
        // With 10 rows to a page, a top row of 1989 gives 1999, which reaches the last index of
        // 2,000 rows and turns the scrolling upwards. Between the two ends the direction is kept.
        if (flat.GetTopIndex() + flat.GetCountPerPage() >= flat.GetItemCount() - 1)
            direction = SB_PAGEUP;
        else if (flat.GetTopIndex() == 0)
            direction = SB_PAGEDOWN;
        flat.SendMessage(WM_VSCROLL, static_cast<WPARAM>(direction), 0);
        // Forces the repaint inside the timed loop, so the figure includes drawing.
        flat.UpdateWindow();
    }
    WaitForRead();
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

void BM_WriteCacheOf2000(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    std::vector<tagCONTACT*> records;
    WriteCache(kContacts);
    namestow::LoadContactCacheFile(kCache, records);
    for (auto _ : state)
        benchmark::DoNotOptimize(namestow::SaveContactCacheFile(kCache, records));
    for (tagCONTACT* record : records)
        namestow::FreeContact(record);
}
BENCHMARK(BM_WriteCacheOf2000)->Unit(benchmark::kMillisecond);

void BM_SimCacheOf500LoadedAndSorted(benchmark::State& state) {
    platform::testing::TempDeviceRoot root;
    CExtractorContactArray entries;
    // 7919 shares no factor with 500, so the names are 500 different ones in scrambled order: 0,
    // 419, 338 and so on. Odd i gives a SIM entry and even i a phone entry, half of each.
    for (int i = 0; i < 500; ++i)
        entries.Add(
            new CExtractorContact(CString((L"Name " + std::to_wstring((i * 7919) % 500)).c_str()),
                                  CString((L"+4670" + std::to_wstring(1000000 + i)).c_str()), i + 1,
                                  i % 2 ? MEMORYTYPE_SIM : MEMORYTYPE_PHONE));
    namestow::SaveSimCacheFile(L"\\sim.dat", entries);
    namestow::DeleteSimEntries(entries);
    for (auto _ : state) {
        // A new array is loaded every round because sorting an already sorted one would measure
        // something else. Freeing the entries is left out of the time.
        CExtractorContactArray loaded;
        namestow::LoadSimCacheFile(L"\\sim.dat", loaded);
        namestow::SortSimEntries(loaded, true, true);
        state.PauseTiming();
        namestow::DeleteSimEntries(loaded);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SimCacheOf500LoadedAndSorted)->Unit(benchmark::kMillisecond);

} // namespace

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/store/ContactStore.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace platform::store;

// The object store lives on the device root's disk, so figures are taken on a disk-backed
// root, not a tmpfs /tmp.
struct DiskDeviceRoot : platform::testing::TempDeviceRoot {
    DiskDeviceRoot() : TempDeviceRoot(platform::testing::RootMedium::Disk) {}
};

constexpr CEPROPID kKey = MAKELONG(CEVT_LPWSTR, 101);
constexpr CEPROPID kFolder = MAKELONG(CEVT_UI2, 102);
constexpr CEPROPID kBody = MAKELONG(CEVT_LPWSTR, 104);

std::wstring KeyOf(int i) {
    wchar_t text[32];
    std::swprintf(text, 32, L"20240101%09d", i);
    return text;
}

HANDLE MakeDatabase(const wchar_t* name, int records) {
    const SORTORDERSPEC sort{kKey, 0};
    CEOID oid = CeCreateDatabase(name, 3109, 1, &sort);
    HANDLE db = CeOpenDatabase(&oid, nullptr, kKey, 0, nullptr);
    ObjectStoreBatch batch;
    const std::wstring body(160, L'A');
    for (int i = 0; i < records; ++i) {
        const std::wstring key = KeyOf(i);
        CEPROPVAL values[3] = {};
        values[0].propid = kKey;
        values[0].val.lpwstr = const_cast<wchar_t*>(key.c_str());
        values[1].propid = kFolder;
        values[1].val.uiVal = 2;
        values[2].propid = kBody;
        values[2].val.lpwstr = const_cast<wchar_t*>(body.c_str());
        CeWriteRecordProps(db, 0, 3, values);
    }
    batch.Commit();
    return db;
}

// One record among 10,000: a seek on the sort property and a read of three properties.
void SeekAndReadAmongTenThousand(benchmark::State& state) {
    DiskDeviceRoot root;
    constexpr int kRecords = 10000;
    HANDLE db = MakeDatabase(L"Seek", kRecords);
    std::vector<std::wstring> keys;
    for (int i = 0; i < kRecords; i += 37)
        keys.push_back(KeyOf(i));
    CEPROPID wanted[] = {kKey, kFolder, kBody};
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        CEPROPVAL value{};
        value.propid = kKey;
        value.val.lpwstr = const_cast<wchar_t*>(keys[next].c_str());
        next = (next + 1) % keys.size();
        if (!CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&value),
                            nullptr)) {
            state.SkipWithError("seek failed");
            break;
        }
        WORD count = 3;
        benchmark::DoNotOptimize(
            CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, wanted, &buffer, &size));
    }
    LocalFree(buffer);
    CloseHandle(db);
}
BENCHMARK(SeekAndReadAmongTenThousand)->Unit(benchmark::kMicrosecond);

// 1,000 new records written in one batch.
void ThousandInsertsInOneBatch(benchmark::State& state) {
    DiskDeviceRoot root;
    int round = 0;
    for (auto _ : state) {
        const std::wstring name = L"Batch " + std::to_wstring(round++);
        HANDLE db = MakeDatabase(name.c_str(), 1000);
        CloseHandle(db);
    }
}
BENCHMARK(ThousandInsertsInOneBatch)->Unit(benchmark::kMillisecond);

// The first seek after one record's sort key was rewritten, at 1k, 10k and 100k records: the
// order must follow the write, not be rebuilt from every record.
void SeekAfterOneWrite(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    HANDLE db = MakeDatabase(L"Seek after write", records);
    CEOID first = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr); // warm
    const std::wstring sought = KeyOf(records / 2);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One record's key moves from the front to the end of the order and back.
        const std::wstring key = round++ % 2 ? KeyOf(0) : KeyOf(records + 1);
        CEPROPVAL value{};
        value.propid = kKey;
        value.val.lpwstr = const_cast<wchar_t*>(key.c_str());
        if (!CeWriteRecordProps(db, first, 1, &value)) {
            state.SkipWithError("write failed");
            break;
        }
        state.ResumeTiming();
        CEPROPVAL probe{};
        probe.propid = kKey;
        probe.val.lpwstr = const_cast<wchar_t*>(sought.c_str());
        if (!CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&probe),
                            nullptr)) {
            state.SkipWithError("seek failed");
            break;
        }
    }
    CloseHandle(db);
}
BENCHMARK(SeekAfterOneWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same seek with nothing written in between: what every seek should cost.
void SeekWithoutWrites(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    HANDLE db = MakeDatabase(L"Steady seek", records);
    CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr); // warm
    const std::wstring sought = KeyOf(records / 2);
    for (auto _ : state) {
        CEPROPVAL probe{};
        probe.propid = kKey;
        probe.val.lpwstr = const_cast<wchar_t*>(sought.c_str());
        benchmark::DoNotOptimize(CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL,
                                                reinterpret_cast<DWORD_PTR>(&probe), nullptr));
    }
    CloseHandle(db);
}
BENCHMARK(SeekWithoutWrites)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// New records in one batch of 1k, 10k and 100k; "per_record" is the cost of one of them, which
// must not grow with the batch.
void InsertsInOneBatch(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    int round = 0;
    for (auto _ : state) {
        const std::wstring name = L"Batch " + std::to_wstring(round++);
        HANDLE db = MakeDatabase(name.c_str(), records);
        CloseHandle(db);
    }
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * records,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InsertsInOneBatch)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(InsertsInOneBatch)
    ->Arg(100000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- Costs that must not grow with the data (1k, 10k and 100k records) ----------------------

// The first seek on a handle opened just before it, as every program's first look at a
// database and every operation that opens its own handle does.
void FirstSeekOnNewHandle(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    CloseHandle(MakeDatabase(L"First seek", records));
    std::size_t next = 0;
    for (auto _ : state) {
        CEOID oid = 0;
        HANDLE db = CeOpenDatabase(&oid, L"First seek", kKey, 0, nullptr);
        const std::wstring key = KeyOf(static_cast<int>(next++ * 7919 % records));
        CEPROPVAL probe{};
        probe.propid = kKey;
        probe.val.lpwstr = const_cast<wchar_t*>(key.c_str());
        if (!CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&probe),
                            nullptr)) {
            state.SkipWithError("seek failed");
            break;
        }
        CloseHandle(db);
    }
}
BENCHMARK(FirstSeekOnNewHandle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same as a program's first seek: the program's connection (and with it whatever the
// program kept of the store) is made afresh before each, outside the timing, by a look at
// another device root and back.
void FirstSeekOfAProgram(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    CloseHandle(MakeDatabase(L"First seek", records));
    const std::filesystem::path home = platform::DeviceRoot();
    platform::testing::TempDeviceRoot elsewhere;
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::SetDeviceRoot(elsewhere.path());
        CloseHandle(CeFindFirstDatabase(0));
        platform::SetDeviceRoot(home);
        CloseHandle(CeFindFirstDatabase(0));
        state.ResumeTiming();
        CEOID oid = 0;
        HANDLE db = CeOpenDatabase(&oid, L"First seek", kKey, 0, nullptr);
        const std::wstring key = KeyOf(static_cast<int>(next++ * 7919 % records));
        CEPROPVAL probe{};
        probe.propid = kKey;
        probe.val.lpwstr = const_cast<wchar_t*>(key.c_str());
        if (!CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&probe),
                            nullptr)) {
            state.SkipWithError("seek failed");
            break;
        }
        CloseHandle(db);
    }
}
// A fixed count: each iteration also opens the store afresh (outside the timing).
BENCHMARK(FirstSeekOfAProgram)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

// A program's first call on the store: its connection opened, which checks the file; the
// connection made afresh before each, outside the timing. Range 1 = 0: the file is as the store
// left it when it last checked it; 1: it was changed by something else since (its note of the
// last check removed), so the open reads it whole, as the first open after a boot does.
void OpenOfAProgram(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    const bool changed = state.range(1) != 0;
    CloseHandle(MakeDatabase(L"Open", records));
    const std::filesystem::path home = platform::DeviceRoot();
    platform::testing::TempDeviceRoot elsewhere;
    for (auto _ : state) {
        state.PauseTiming();
        platform::SetDeviceRoot(elsewhere.path());
        CloseHandle(CeFindFirstDatabase(0));
        platform::SetDeviceRoot(home);
        if (changed)
            std::filesystem::remove(home / ".run" / "objectstore.db.checked");
        state.ResumeTiming();
        const HANDLE found = CeFindFirstDatabase(0);
        if (found == INVALID_HANDLE_VALUE) {
            state.SkipWithError("the store did not open");
            break;
        }
        CloseHandle(found);
    }
}
BENCHMARK(OpenOfAProgram)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

// The "Enumeration" database opened in `order`, sought to its start and its first record read.
bool OpenAndReadFirst(CEPROPID order, LPBYTE& buffer, DWORD& size) {
    CEOID oid = 0;
    HANDLE db = CeOpenDatabase(&oid, L"Enumeration", order, CEDB_AUTOINCREMENT, nullptr);
    WORD count = 0;
    const bool read = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr) &&
                      CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size);
    CloseHandle(db);
    return read;
}

// An enumeration of a program opened and its first record read (its connection made afresh,
// outside the timing): creation order (range 1 = 0) or the sort order (1).
void EnumerationOfAProgramReadFirst(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    const CEPROPID order = state.range(1) ? kKey : 0;
    CloseHandle(MakeDatabase(L"Enumeration", records));
    const std::filesystem::path home = platform::DeviceRoot();
    platform::testing::TempDeviceRoot elsewhere;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::SetDeviceRoot(elsewhere.path());
        CloseHandle(CeFindFirstDatabase(0));
        platform::SetDeviceRoot(home);
        CloseHandle(CeFindFirstDatabase(0));
        state.ResumeTiming();
        if (!OpenAndReadFirst(order, buffer, size)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    LocalFree(buffer);
}
BENCHMARK(EnumerationOfAProgramReadFirst)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

// A new record written through a handle opened just before it (one transaction each).
void FirstInsertOnNewHandle(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    CloseHandle(MakeDatabase(L"First insert", records));
    const std::wstring body(160, L'B');
    int next = records;
    for (auto _ : state) {
        CEOID oid = 0;
        HANDLE db = CeOpenDatabase(&oid, L"First insert", kKey, 0, nullptr);
        const std::wstring key = KeyOf(next++);
        CEPROPVAL values[2] = {};
        values[0].propid = kKey;
        values[0].val.lpwstr = const_cast<wchar_t*>(key.c_str());
        values[1].propid = kBody;
        values[1].val.lpwstr = const_cast<wchar_t*>(body.c_str());
        if (!CeWriteRecordProps(db, 0, 2, values)) {
            state.SkipWithError("write failed");
            break;
        }
        CloseHandle(db);
    }
}
BENCHMARK(FirstInsertOnNewHandle)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// An enumeration opened and its first record read: a handle in creation order (range 1 = 0)
// or in the sort order (1), sought to its start.
void OpenEnumerationReadFirst(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    const CEPROPID order = state.range(1) ? kKey : 0;
    CloseHandle(MakeDatabase(L"Enumeration", records));
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    for (auto _ : state) {
        if (!OpenAndReadFirst(order, buffer, size)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    LocalFree(buffer);
}
BENCHMARK(OpenEnumerationReadFirst)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// `count` contacts, each with a mobile and a home number.
bool SeedContacts(int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        text += L"[contact]\nFirstName=First" + std::to_wstring(i) + L"\nLastName=Last" +
                std::to_wstring(i) + L"\nMobileTelephoneNumber=+46 70 " +
                std::to_wstring(1000000 + i) + L"\nHomeTelephoneNumber=08-" +
                std::to_wstring(500000 + i) + L"\n";
    }
    return LoadContactsText(text) == ERROR_SUCCESS;
}

// The first name-from-number of a program (a store logged on just before it) among 1k, 10k and
// 100k contacts.
void FirstLookupByNumberOfAProgram(benchmark::State& state) {
    DiskDeviceRoot root;
    const int count = static_cast<int>(state.range(0));
    if (!SeedContacts(count)) {
        state.SkipWithError("seeding failed");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        auto store = ContactStore::Create();
        store->Logon();
        CEOID oid = 0;
        int type = 0;
        const std::wstring number = L"+4670" + std::to_wstring(1000000 + next);
        next = (next + 7919) % count;
        if (store->FindByNumber(number, oid, type) != ERROR_SUCCESS) {
            state.SkipWithError("not found");
            break;
        }
    }
}
BENCHMARK(FirstLookupByNumberOfAProgram)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// One page of ten contacts read by position with the list's length, as the address book's
// list pages, at 1k, 10k and 100k contacts; the pages go on from the middle of the list.
void PageOfTenContactsByPosition(benchmark::State& state) {
    DiskDeviceRoot root;
    const long count = static_cast<long>(state.range(0));
    if (!SeedContacts(static_cast<int>(count))) {
        state.SkipWithError("seeding failed");
        return;
    }
    auto store = ContactStore::Create();
    store->Logon();
    ContactFolder folder;
    store->GetDefaultFolder(kFolderContacts, folder);
    long first = count / 2;
    for (auto _ : state) {
        long total = 0; // the list asks how long it is with every page
        folder.Count(total);
        benchmark::DoNotOptimize(total);
        for (long position = first; position < first + 10; ++position) {
            Contact contact;
            if (folder.Item(position, contact) != ERROR_SUCCESS) {
                state.SkipWithError("no contact there");
                return;
            }
        }
        first = first + 10 < count - 10 ? first + 10 : count / 2;
    }
}
BENCHMARK(PageOfTenContactsByPosition)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// A record's index in its order, asked with a seek to its id (as name-from-number asks for the
// contact it found), for records spread over the whole order, at 1k, 10k and 100k records
// (target: under 1 ms at 100k, a fifth of what name-from-number may take in all).
void IndexOfARecord(benchmark::State& state) {
    DiskDeviceRoot root;
    const int records = static_cast<int>(state.range(0));
    HANDLE db = MakeDatabase(L"Index of a record", records);
    std::vector<CEOID> oids;
    DWORD index = 0;
    for (CEOID oid = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr); oid;
         oid = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, nullptr))
        oids.push_back(oid);
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t at = next++ * 7919 % oids.size();
        if (!CeSeekDatabase(db, CEDB_SEEK_CEOID, oids[at], &index) || index != at) {
            state.SkipWithError("wrong index");
            break;
        }
    }
    CloseHandle(db);
}
BENCHMARK(IndexOfARecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One contact saved among 1k, 10k and 100k, a transaction of its own as the address book saves
// it: a new contact (range 1 = 0, removed again untimed) or one renamed so that it moves from
// the front of the list to its end and back (1).
void OneContactSaved(benchmark::State& state) {
    DiskDeviceRoot root;
    const int count = static_cast<int>(state.range(0));
    if (!SeedContacts(count)) {
        state.SkipWithError("seeding failed");
        return;
    }
    auto store = ContactStore::Create();
    store->Logon();
    ContactFolder folder;
    store->GetDefaultFolder(kFolderContacts, folder);
    Contact moved;
    folder.Item(count / 2, moved);
    int round = 0;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            Contact fresh;
            store->CreateItem(kItemContact, fresh);
            fresh.Set(ContactProperty::LastName, L"Last" + std::to_wstring(count / 2) + L"x");
            fresh.Set(ContactProperty::MobileTelephoneNumber,
                      L"+46 73 " + std::to_wstring(round++));
            if (fresh.Save() != ERROR_SUCCESS) {
                state.SkipWithError("save failed");
                break;
            }
            state.PauseTiming();
            fresh.Delete();
            state.ResumeTiming();
        } else {
            moved.Set(ContactProperty::FileAs, round++ % 2 ? L"Aaron" : L"Zed");
            if (moved.Save() != ERROR_SUCCESS) {
                state.SkipWithError("save failed");
                break;
            }
        }
    }
}
BENCHMARK(OneContactSaved)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A number looked up among 2,000 contacts, as name-from-number does for each call and message.
void ContactLookupByNumberAmongTwoThousand(benchmark::State& state) {
    DiskDeviceRoot root;
    constexpr int kContacts = 2000;
    std::wstring text;
    for (int i = 0; i < kContacts; ++i) {
        text += L"[contact]\nFirstName=First" + std::to_wstring(i) + L"\nLastName=Last" +
                std::to_wstring(i) + L"\nMobileTelephoneNumber=+46 70 " +
                std::to_wstring(1000000 + i) + L"\nHomeTelephoneNumber=08-" +
                std::to_wstring(500000 + i) + L"\n";
    }
    if (LoadContactsText(text) != ERROR_SUCCESS) {
        state.SkipWithError("seeding failed");
        return;
    }
    auto store = ContactStore::Create();
    store->Logon();
    CEOID oid = 0;
    int type = 0;
    store->FindByNumber(L"+46", oid, type); // builds the table once
    int next = 0;
    for (auto _ : state) {
        const std::wstring number = L"+4670" + std::to_wstring(1000000 + next);
        next = (next + 7) % kContacts;
        if (store->FindByNumber(number, oid, type) != ERROR_SUCCESS) {
            state.SkipWithError("not found");
            break;
        }
        benchmark::DoNotOptimize(oid);
    }
}
BENCHMARK(ContactLookupByNumberAmongTwoThousand)->Unit(benchmark::kMicrosecond);

} // namespace

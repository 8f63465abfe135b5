// A damaged object-store file is moved aside and replaced; the records that can still be read
// are carried into the fresh file, whole, and every sort order walks exactly those records.

#include "platform/store/ObjectStore.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/base/SqliteFile.h"
#include "platform/base/StoreNotice.h"
#include "platform/store/tests/OrderIndexes.h"
#include "platform/store/tests/PropValues.h"
#include "platform/testing/DamagedFile.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace object_store_recovery_test {

namespace {

using namespace platform::testing;

constexpr CEPROPID kName = MAKELONG(CEVT_LPWSTR, 101);
constexpr CEPROPID kNumber = MAKELONG(CEVT_I4, 102);
constexpr DWORD kType = 3109;
constexpr int kDatabases = 3;
constexpr int kRecordsEach = 500;
constexpr int kRecordCount = kDatabases * kRecordsEach;

std::wstring DatabaseName(int database) {
    return L"Recovery " + std::to_wstring(database);
}

LONG NumberOf(int database, int record) {
    return database * 100000 + record;
}

// A name whose length and text both tell the record, so a name read from another row or
// half-copied does not match; the sort by name is not the order of writing.
std::wstring NameOf(LONG number) {
    std::wstring name = std::to_wstring((number * 7919) % 1000) + L"#" + std::to_wstring(number);
    name.append(static_cast<std::size_t>(number % 60), static_cast<wchar_t>(L'a' + number % 26));
    return name;
}

HANDLE Open(int database, CEPROPID sort) {
    CEOID oid = 0;
    return CeOpenDatabase(&oid, DatabaseName(database).c_str(), sort, 0, nullptr);
}

// The bytes of a store holding every record of the test, its WAL folded in: the databases
// written one after the other, or in turn a record each, as a phone's messages, calls and
// contacts grow together.
std::string PopulatedFile(bool inTurn) {
    TempDeviceRoot source;
    std::vector<HANDLE> handles;
    for (int database = 0; database < kDatabases; ++database) {
        const SORTORDERSPEC sorts[] = {{kName, CEDB_SORT_CASEINSENSITIVE}, {kNumber, 0}};
        EXPECT_NE(CeCreateDatabase(DatabaseName(database).c_str(), kType, 2, sorts), 0u);
        handles.push_back(Open(database, kName));
    }
    const auto write = [&](int database, int record) {
        const LONG number = NumberOf(database, record);
        const std::wstring name = NameOf(number);
        const CEPROPVAL values[] = {Text(kName, name.c_str()), Number(kNumber, number)};
        EXPECT_NE(CeWriteRecordProps(handles[database], 0, 2, values), 0u);
    };
    for (int outer = 0; outer < (inTurn ? kRecordsEach : kDatabases); ++outer) {
        for (int inner = 0; inner < (inTurn ? kDatabases : kRecordsEach); ++inner)
            inTurn ? write(inner, outer) : write(outer, inner);
    }
    for (HANDLE db : handles)
        CloseHandle(db);
    {
        // Using another root closes this one's file, which folds its WAL into it.
        TempDeviceRoot elsewhere;
        CEOID oid = 0;
        CeOpenDatabase(&oid, L"Nothing", 0, 0, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(source.path() / "objectstore.db-wal"));
    return ReadFileBytes(source.path() / "objectstore.db");
}

const std::string& Populated() {
    static const std::string file = PopulatedFile(false);
    return file;
}

const std::string& PopulatedInTurn() {
    static const std::string file = PopulatedFile(true);
    return file;
}

struct Record {
    std::optional<LONG> number;
    std::optional<std::wstring> name;
};

std::optional<Record> ReadCurrent(HANDLE db) {
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = 2;
    CEPROPID ids[] = {kName, kNumber};
    if (!CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, ids, &buffer, &size)) {
        LocalFree(buffer);
        return std::nullopt;
    }
    const auto* values = reinterpret_cast<const CEPROPVAL*>(buffer);
    Record record;
    if (count > 0 && !(values[0].wFlags & CEDB_PROPNOTFOUND))
        record.name = std::wstring(values[0].val.lpwstr);
    if (count > 1 && !(values[1].wFlags & CEDB_PROPNOTFOUND))
        record.number = values[1].val.lVal;
    LocalFree(buffer);
    return record;
}

// The records of a database in the order of `sort`, walked from the start.
std::vector<Record> Walk(int database, CEPROPID sort) {
    std::vector<Record> walked;
    HANDLE db = Open(database, sort);
    if (db == INVALID_HANDLE_VALUE)
        return walked;
    DWORD index = 0;
    for (CEOID oid = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, &index); oid;
         oid = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, &index)) {
        if (const auto record = ReadCurrent(db))
            walked.push_back(*record);
        else
            walked.push_back(Record{-2, L"<unreadable>"});
    }
    CloseHandle(db);
    return walked;
}

std::wstring Folded(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

TEST(ObjectStoreRecovery, ReadableRecordsSurviveWholeAndEverySortOrderWalksThem) {
    const Damage cases[] = {
        {"200 bytes flipped in the middle", FlipMiddlePage, kRecordCount - 65, true},
        {"cut short", CutAtThreeFifths, kRecordCount * 53 / 100, true},
        {"header spoilt", SpoilHeader, kRecordCount, true},
    };
    ASSERT_GT(Populated().size(), 20 * kSqlitePageSize);
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        TempDeviceRoot root;
        const std::string damaged = damage.apply(Populated());
        WriteFileBytes(root.path() / "objectstore.db", damaged);

        ::testing::internal::CaptureStderr();
        CEOID probe = 0;
        const HANDLE first = CeOpenDatabase(&probe, DatabaseName(0).c_str(), 0, 0, nullptr);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << "the call goes on with what was carried";
        CloseHandle(first);
        EXPECT_NE(trace.find("moved aside"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("carried what could be read") != std::string::npos,
                  damage.somethingCarried)
            << trace;

        // A record may have lost a value where the damage cut through it; every value left is
        // the one written, and each order walks the records by what they still hold.
        int survivors = 0;
        for (int database = 0; database < kDatabases; ++database) {
            const std::vector<Record> byName = Walk(database, kName);
            const std::vector<Record> byNumber = Walk(database, kNumber);
            const std::vector<Record> byCreation = Walk(database, 0);
            ASSERT_EQ(byName.size(), byNumber.size());
            ASSERT_EQ(byName.size(), byCreation.size());
            for (const Record& record : byName) {
                ASSERT_TRUE(record.name || record.number) << "an empty record was carried";
                if (record.number) {
                    EXPECT_EQ(*record.number / 100000, database);
                }
                if (record.name && record.number) {
                    EXPECT_EQ(*record.name, NameOf(*record.number));
                    ++survivors;
                }
            }
            EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end(), [](auto& a, auto& b) {
                if (a.name.has_value() != b.name.has_value())
                    return a.name.has_value(); // unknown last
                return a.name && Folded(*a.name) < Folded(*b.name);
            }));
            EXPECT_TRUE(std::is_sorted(byNumber.begin(), byNumber.end(), [](auto& a, auto& b) {
                if (a.number.has_value() != b.number.has_value())
                    return a.number.has_value();
                return a.number && *a.number < *b.number;
            }));
            // Each record's index in each order is where the walk finds it.
            for (CEPROPID sort : {kName, kNumber, CEPROPID{0}}) {
                HANDLE db = Open(database, sort);
                EXPECT_EQ(IndexDisagreements(db), "") << "database " << database;
                CloseHandle(db);
            }
        }
        std::printf("%s: %d of %d kept whole\n", damage.what, survivors, kRecordCount);
        EXPECT_GE(survivors, damage.atLeast) << trace;
        EXPECT_EQ(CheckSqliteFile(root.path() / "objectstore.db"), "ok\n");

        // The store goes on: a new record takes its place in the carried order.
        HANDLE db = Open(0, kNumber);
        ASSERT_NE(db, INVALID_HANDLE_VALUE);
        const CEPROPVAL values[] = {Text(kName, L"written after"), Number(kNumber, -1)};
        EXPECT_NE(CeWriteRecordProps(db, 0, 2, values), 0u);
        CloseHandle(db);
        const std::vector<Record> after = Walk(0, kNumber);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front().number, -1);
        EXPECT_EQ(after.size(), Walk(0, kName).size());
    }
}

// `count` random bytes (always the same ones) at the middle of each of `pages` pages spread
// over the file.
std::string SpoilPages(std::string file, int pages, std::size_t count) {
    std::mt19937 random(38);
    const std::size_t total = file.size() / kSqlitePageSize;
    for (int i = 1; i <= pages; ++i) {
        const std::size_t page = total * static_cast<std::size_t>(i) / (pages + 1);
        const std::size_t at = page * kSqlitePageSize + (kSqlitePageSize - count) / 2;
        for (std::size_t b = 0; b < count; ++b)
            file[at + b] = static_cast<char>(random() & 0xFF);
    }
    return file;
}

// The records of each database read back whole (name and number, as written).
std::vector<int> KeptPerDatabase() {
    std::vector<int> kept;
    for (int database = 0; database < kDatabases; ++database) {
        int whole = 0;
        for (const Record& record : Walk(database, 0))
            whole += record.name && record.number && *record.name == NameOf(*record.number);
        kept.push_back(whole);
    }
    return kept;
}

// The kinds of damage a file meets, and what each keeps: SQLite's recovery reads every page
// that still holds rows, wherever the pages that lead to them went.
TEST(ObjectStoreRecovery, EachKindOfDamageKeepsWhatLiesOutsideIt) {
    struct Case {
        const char* what;
        std::string (*apply)(std::string);
        int atLeastEach; // whole records of each database
    };
    const Case cases[] = {
        {"cut to half its size", [](std::string f) { return f.substr(0, f.size() / 2); },
         kRecordsEach * 2 / 5},
        {"400 random bytes in one page", [](std::string f) { return SpoilPages(f, 1, 400); },
         kRecordsEach - 5},
        {"64 random bytes in each of 5 pages", [](std::string f) { return SpoilPages(f, 5, 64); },
         kRecordsEach - 5},
        {"first 100 bytes zeroed",
         [](std::string f) { return std::string(100, '\0') + f.substr(100); }, kRecordsEach},
    };
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.what);
        TempDeviceRoot root;
        WriteFileBytes(root.path() / "objectstore.db", damage.apply(PopulatedInTurn()));
        platform::TakeStoreNotices();
        ::testing::internal::CaptureStderr();
        const std::vector<int> kept = KeptPerDatabase();
        const std::string trace = ::testing::internal::GetCapturedStderr();
        // The user is told once: which store, how much was carried, where the old file went.
        const std::vector<platform::StoreNotice> notices = platform::TakeStoreNotices();
        ASSERT_EQ(notices.size(), 1u) << trace;
        EXPECT_EQ(notices[0].store, "object store");
        EXPECT_TRUE(notices[0].opened);
        EXPECT_GE(notices[0].carried, kept[0] + kept[1] + kept[2]);
        EXPECT_TRUE(std::filesystem::exists(notices[0].file)) << notices[0].file;
        EXPECT_EQ(platform::StoreNoticeCaption(notices[0]), L"Object store damaged");
        EXPECT_NE(platform::StoreNoticeText(notices[0]).find(L"objectstore.db.corrupt-"),
                  std::wstring::npos);
        for (int database = 0; database < kDatabases; ++database) {
            std::printf("%s: database %d: %d of %d kept whole\n", damage.what, database,
                        kept[database], kRecordsEach);
            EXPECT_GE(kept[database], damage.atLeastEach) << "database " << database << trace;
            EXPECT_LE(kept[database], kRecordsEach);
        }
        EXPECT_EQ(CheckSqliteFile(root.path() / "objectstore.db"), "ok\n");
    }
}

// A program's first open reads the file whole only when something other than the store's own
// connections changed it since it was last read whole; a file cut short or replaced by a spoilt
// copy since is still found damaged by the next open.
TEST(ObjectStoreRecovery, AnOpenReadsTheFileWholeOnlyWhenItChangedSinceItsLastCheck) {
    TempDeviceRoot root;
    const std::filesystem::path file = root.path() / "objectstore.db";
    WriteFileBytes(file, PopulatedInTurn());
    platform::TakeStoreNotices();
    // Another root used: this one's file is closed.
    const auto leave = [] {
        TempDeviceRoot elsewhere;
        CEOID none = 0;
        CeOpenDatabase(&none, L"Nothing", 0, 0, nullptr);
    };
    // The whole-file checks of an open of this root's store, closed again afterwards.
    const auto checksOfTheNextOpen = [&] {
        const int before = platform::detail::WholeFileChecks();
        const HANDLE db = Open(0, 0);
        EXPECT_NE(db, INVALID_HANDLE_VALUE);
        CloseHandle(db);
        const int checks = platform::detail::WholeFileChecks() - before;
        leave();
        return checks;
    };
    EXPECT_EQ(checksOfTheNextOpen(), 1) << "a file never checked";
    EXPECT_EQ(checksOfTheNextOpen(), 0) << "unchanged since";
    {
        // The store's own write, moved into the file as its last connection closes.
        const HANDLE db = Open(0, 0);
        const CEPROPVAL values[] = {Text(kName, L"written"), Number(kNumber, -1)};
        EXPECT_NE(CeWriteRecordProps(db, 0, 2, values), 0u);
        CloseHandle(db);
        leave();
    }
    EXPECT_EQ(checksOfTheNextOpen(), 0) << "changed by the store itself only";
    EXPECT_TRUE(platform::TakeStoreNotices().empty());

    const std::string whole = ReadFileBytes(file);
    std::filesystem::resize_file(file, whole.size() / 2);
    EXPECT_GE(checksOfTheNextOpen(), 1) << "cut short";
    EXPECT_EQ(platform::TakeStoreNotices().size(), 1u);
    EXPECT_EQ(checksOfTheNextOpen(), 0) << "the carried file, written by the store";

    const std::filesystem::path copy = root.path() / "copy.db";
    WriteFileBytes(copy, SpoilPages(ReadFileBytes(file), 5, 64));
    std::filesystem::rename(copy, file);
    ::testing::internal::CaptureStderr();
    EXPECT_GE(checksOfTheNextOpen(), 1) << "replaced by a spoilt copy";
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("moved aside"), std::string::npos) << trace;
    EXPECT_EQ(platform::TakeStoreNotices().size(), 1u);
}

// A folder where the file should be: the store cannot be opened at all. Every call fails with
// an error, and the user is told once, not silently left with a store that keeps nothing.
TEST(ObjectStoreRecovery, AStoreThatCannotBeOpenedFailsEveryCallAndIsToldOnce) {
    TempDeviceRoot root;
    std::filesystem::create_directory(root.path() / "objectstore.db");
    platform::TakeStoreNotices();
    ::testing::internal::CaptureStderr();
    const SORTORDERSPEC sorts[] = {{kName, 0}};
    EXPECT_EQ(CeCreateDatabase(DatabaseName(0).c_str(), kType, 1, sorts), 0u);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CEOID oid = 0;
    EXPECT_EQ(CeOpenDatabase(&oid, DatabaseName(0).c_str(), 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CeFindFirstDatabase(0), INVALID_HANDLE_VALUE);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    const std::vector<platform::StoreNotice> notices = platform::TakeStoreNotices();
    ASSERT_EQ(notices.size(), 1u) << trace;
    EXPECT_FALSE(notices[0].opened);
    EXPECT_EQ(notices[0].store, "object store");
    EXPECT_EQ(platform::StoreNoticeCaption(notices[0]), L"Object store unavailable");
    EXPECT_NE(platform::StoreNoticeText(notices[0]).find(L"cannot be opened"), std::wstring::npos);
    EXPECT_NE(trace.find("cannot be opened"), std::string::npos) << trace;
}

TEST(ObjectStoreRecovery, AFileWithNothingReadableGivesAnEmptyStore) {
    TempDeviceRoot root;
    WriteFileBytes(root.path() / "objectstore.db", SpoilSchema(Populated()));
    ::testing::internal::CaptureStderr();
    CEOID oid = 0;
    EXPECT_EQ(CeOpenDatabase(&oid, DatabaseName(0).c_str(), 0, 0, nullptr), INVALID_HANDLE_VALUE)
        << "nothing was carried";
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("nothing could be read"), std::string::npos) << trace;
    const SORTORDERSPEC sorts[] = {{kName, 0}};
    EXPECT_NE(CeCreateDatabase(DatabaseName(0).c_str(), kType, 1, sorts), 0u);
    EXPECT_EQ(CheckSqliteFile(root.path() / "objectstore.db"), "ok\n");
}

} // namespace

} // namespace object_store_recovery_test

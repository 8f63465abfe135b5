// A record's index in an order (what a seek answers in its index, and what a seek to an index
// finds) agrees with the order as a walk counts it: through inserts, changes and deletes in
// every order, in a file of an older build, and after a writer was killed mid-write.

#include "platform/store/ObjectStore.h"

#include "platform/base/Error.h"
#include "platform/store/tests/OrderIndexes.h"
#include "platform/store/tests/PropValues.h"
#include "platform/testing/StartSelf.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace record_index_test {

namespace {

using platform::testing::IndexDisagreements;
using platform::testing::Number;
using platform::testing::Removed;
using platform::testing::StartSelf;
using platform::testing::TempDeviceRoot;
using platform::testing::Text;
using platform::testing::WalkedIds;

// The value type is in the low word and the number in the high word. The packed value is also what
// rankblocks holds as propid, so BlocksOf results can be looked up by these constants.
constexpr CEPROPID kName = MAKELONG(CEVT_LPWSTR, 101);
constexpr CEPROPID kNumber = MAKELONG(CEVT_I4, 102);
constexpr CEPROPID kNote = MAKELONG(CEVT_LPWSTR, 103);
// Text ignoring case; numbers descending with records lacking one first; text descending;
// creation order.
const SORTORDERSPEC kSorts[] = {{kName, CEDB_SORT_CASEINSENSITIVE},
                                {kNumber, CEDB_SORT_DESCENDING | CEDB_SORT_UNKNOWNFIRST},
                                {kNote, CEDB_SORT_DESCENDING}};
// The 0 stands for creation order, the one order without a property. The sequence test opens its
// handles in this order and pairs handles[h] with kOrders[h], so kName must stay first for its
// writer.
constexpr CEPROPID kOrders[] = {kName, kNumber, kNote, 0};

// A zero oid makes the store look the database up by name. With flags 0 the handle does not
// advance on reads, so its position moves only by seeks. The caller closes the handle.
HANDLE Open(const std::wstring& database, CEPROPID sort) {
    CEOID oid = 0;
    return CeOpenDatabase(&oid, database.c_str(), sort, 0, nullptr);
}

// How the file cuts each order of a database into key blocks: per order, the blocks and the
// records they count.
struct Blocks {
    int blocks = 0;
    std::int64_t records = 0;
};

// Reads the file through a connection of its own, so it sees only what the store has committed. An
// order without blocks has no entry in the map, and callers that use at() then fail with an
// exception rather than compare against zero.
std::map<CEPROPID, Blocks> BlocksOf(const std::filesystem::path& root, CEOID database) {
    std::map<CEPROPID, Blocks> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((root / "objectstore.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        // If the statement cannot be prepared, query stays null; stepping a null statement returns
        // an error instead of a row, so the result is an empty map.
        sqlite3_prepare_v2(db,
                           "SELECT propid, count(*), sum(count) FROM rankblocks WHERE db = ?1 "
                           "GROUP BY propid",
                           -1, &query, nullptr);
        sqlite3_bind_int64(query, 1, database);
        while (sqlite3_step(query) == SQLITE_ROW)
            found[static_cast<CEPROPID>(sqlite3_column_int64(query, 0))] =
                Blocks{sqlite3_column_int(query, 1), sqlite3_column_int64(query, 2)};
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return found;
}

// Runs SQL on the store's file while this program has it closed.
void Tamper(const std::filesystem::path& root, const char* sql) {
    {
        // Another root's store closes this one's file.
        TempDeviceRoot elsewhere;
        CEOID oid = 0;
        // Whether this database exists does not matter: the call is there to make the store open a
        // file under the other root.
        CeOpenDatabase(&oid, L"Nothing", 0, 0, nullptr);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root / "objectstore.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs every statement in the string, so one case can both drop a table and set
    // the version. The error text is set only on failure, and freeing null does nothing.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
}

// Writes to one database through a handle, keeping the ids of its records in creation order.
struct Writer {
    // Borrowed: whoever opened the handle closes it.
    HANDLE db;
    // Positions here are what change, rename and remove take. Removing one record shifts all later
    // positions down by one.
    std::vector<CEOID> records;
    std::mt19937 random;

    // Oid 0 asks for a new record. The same text goes into name and note, so a new record has a
    // value in every sorted order until a later change removes one.
    void insert(const std::wstring& name, LONG number) {
        const CEPROPVAL values[] = {Text(kName, name.c_str()), Number(kNumber, number),
                                    Text(kNote, name.c_str())};
        const CEOID oid = CeWriteRecordProps(db, 0, 3, values);
        ASSERT_NE(oid, 0u);
        records.push_back(oid);
    }
    void change(std::size_t at, const CEPROPVAL& value) {
        ASSERT_TRUE(CeWriteRecordProps(db, records.at(at), 1, &value));
    }
    void rename(std::size_t at, const std::wstring& name) { change(at, Text(kName, name.c_str())); }
    // The id leaves the list only after the store has deleted the record, so a failed delete keeps
    // list and database in step.
    void remove(std::size_t at) {
        ASSERT_TRUE(CeDeleteRecord(db, records.at(at)));
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Needs at least one record, since the remainder by zero is undefined; scramble inserts when
    // the list is empty and so never gets here with none.
    std::size_t any() { return random() % records.size(); }
    // Only 400 numbers with two spellings each, so names often repeat, and N12 and n12 tie in the
    // order that ignores case.
    std::wstring randomName() {
        return (random() % 2 ? L"N" : L"n") + std::to_wstring(random() % 400);
    }
    // One random change: inserts (weight `inserts`), renames, changed or removed numbers and
    // names, and deletes (weight `deletes`), out of 100.
    void scramble(int inserts, int deletes) {
        // With scramble(55, 15), 0 to 54 inserts, 85 to 99 deletes, and 55 to 84 picks one of the
        // five changes below.
        const int what = static_cast<int>(random() % 100);
        if (what < inserts || records.empty())
            return insert(randomName(), static_cast<LONG>(random() % 60));
        if (what >= 100 - deletes)
            return remove(any());
        switch (random() % 5) {
        case 0:
            return rename(any(), randomName());
        case 4: {
            // Text keeps only the pointer, so the string needs a name that lives until the write
            // is done.
            const std::wstring note = randomName();
            return change(any(), Text(kNote, note.c_str()));
        }
        case 1:
            return change(any(), Number(kNumber, static_cast<LONG>(random() % 60)));
        case 2:
            // Losing its number moves a record to the front of the number order, which puts
            // records without one first. The record may already lack it, and the write must still
            // succeed.
            return change(any(), Removed(kNumber));
        default:
            return change(any(), Removed(kName));
        }
    }
};

// A sequence of writes in two parts: the first grows every order past one block, the second
// (when `merges`) shrinks it to fewer blocks than the first left.
struct Sequence {
    const char* what;
    std::function<void(Writer&)> grow;
    std::function<void(Writer&)> shrink;
    // False when the second part keeps the number of records, so fewer blocks cannot be expected.
    bool merges;
};

// Zero padding makes text order equal number order: k00009 sorts before k00010, while k9 would
// sort after k10.
std::wstring Padded(const wchar_t* prefix, std::size_t i) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%ls%05zu", prefix, i);
    return text;
}

// Each sequence gets a new database with all four orders open at once. Writes go through one
// handle, and after each part every order is checked against its own walk and the block rows in
// the file.
TEST(RecordIndex, AgreesWithTheWalkThroughWritesThatSplitAndMergeBlocks) {
    const Sequence sequences[] = {
        {"names written in ascending order, then most of the middle deleted",
         [](Writer& w) {
             for (std::size_t i = 0; i < 1600; ++i)
                 w.insert(Padded(L"k", i), static_cast<LONG>(i % 50));
         },
         [](Writer& w) {
             // Each removal pulls the next record into position 100, so this deletes records 100
             // to 1449 and leaves 250 at the two ends.
             for (int i = 0; i < 1350; ++i)
                 w.remove(100);
         },
         true},
        {"one name and one number for all (ties), then five of every six deleted",
         [](Writer& w) {
             // The names are equal when case is ignored and the numbers are all 7, so in those two
             // orders the values alone cannot place a record.
             for (int i = 0; i < 1300; ++i)
                 w.insert(i % 2 ? L"Same" : L"sAME", 7);
         },
         [](Writer& w) {
             // Going backwards keeps the positions still to be visited valid. Positions divisible
             // by 6 stay, which leaves 217 of 1300 records.
             for (std::size_t i = w.records.size(); i-- > 0;) {
                 if (i % 6)
                     w.remove(i);
             }
         },
         true},
        {"random writes, renames, removed values and deletes (seeded)",
         [](Writer& w) {
             // Inserts outnumber deletes by 40 in 100, so about 1400 records remain; the second
             // part loses about 60 in 100, some 1200 over its 2000 steps.
             for (int i = 0; i < 3500; ++i)
                 w.scramble(55, 15);
         },
         [](Writer& w) {
             for (int i = 0; i < 2000; ++i)
                 w.scramble(10, 70);
         },
         true},
        {"the first records by name renamed one by one to the end",
         [](Writer& w) {
             for (int i = 0; i < 1200; ++i)
                 w.insert(L"m" + std::to_wstring(w.random() % 10000), static_cast<LONG>(i));
         },
         [](Writer& w) {
             // A second handle does the seeking, so the writer's own handle keeps its position.
             HANDLE byName = Open(L"Index sequence", kName);
             for (std::size_t i = 0; i < 900; ++i) {
                 // The record just renamed now starts with z and sorts behind every m, so index 0
                 // is a different record each time. After 900 rounds, 300 original names are still
                 // in front.
                 const CEOID first = CeSeekDatabase(byName, CEDB_SEEK_BEGINNING, 0, nullptr);
                 const std::wstring name = Padded(L"z", i);
                 const CEPROPVAL value = Text(kName, name.c_str());
                 ASSERT_TRUE(CeWriteRecordProps(w.db, first, 1, &value));
             }
             CloseHandle(byName);
         },
         false},
        {"every record deleted, then as many written again",
         [](Writer& w) {
             for (int i = 0; i < 1600; ++i)
                 w.insert(w.randomName(), static_cast<LONG>(w.random() % 60));
         },
         [](Writer& w) {
             while (!w.records.empty())
                 w.remove(w.any());
             // 300 records after 1600 should need fewer blocks, which is what the merge check
             // compares.
             for (int i = 0; i < 300; ++i)
                 w.insert(w.randomName(), static_cast<LONG>(w.random() % 60));
         },
         true},
    };
    TempDeviceRoot root;
    unsigned seed = 1;
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        const CEOID database = CeCreateDatabase(L"Index sequence", 7, 3, kSorts);
        ASSERT_NE(database, 0u);
        std::vector<HANDLE> handles;
        for (CEPROPID order : kOrders)
            handles.push_back(Open(L"Index sequence", order));
        Writer writer{handles[0], {}, std::mt19937(seed++)};
        std::map<CEPROPID, Blocks> grown;
        for (const auto* part : {&sequence.grow, &sequence.shrink}) {
            (*part)(writer);
            // An ASSERT inside Writer leaves only the function it is in, so the test has to stop
            // itself here.
            ASSERT_FALSE(HasFatalFailure());
            const std::map<CEPROPID, Blocks> blocks = BlocksOf(root.path(), database);
            for (std::size_t h = 0; h < handles.size(); ++h) {
                EXPECT_EQ(IndexDisagreements(handles[h]), "") << "order " << h;
                EXPECT_EQ(blocks.at(kOrders[h]).records,
                          static_cast<std::int64_t>(writer.records.size()))
                    << "order " << h;
                if (part == &sequence.grow) {
                    // With three blocks or more, an order has a block that is neither first nor
                    // last, so seeks from both ends must count across whole blocks.
                    EXPECT_GE(blocks.at(kOrders[h]).blocks, 3) << "order " << h;
                } else if (sequence.merges) {
                    EXPECT_LT(blocks.at(kOrders[h]).blocks, grown.at(kOrders[h]).blocks)
                        << "order " << h;
                }
            }
            // Kept for the second part, which compares its block counts with those of the first.
            grown = blocks;
        }
        for (HANDLE h : handles)
            CloseHandle(h);
        // A deleted database leaves no blocks behind.
        ASSERT_TRUE(CeDeleteDatabase(database));
        EXPECT_TRUE(BlocksOf(root.path(), database).empty());
    }
}

// The file as an older build left it, or as an older build's writes leave blocks that no longer
// count the records: the next program to open it makes the blocks again.
TEST(RecordIndex, BlocksOfAnOlderBuildsFileAreMadeWhenOpened) {
    struct Case {
        const char* what;
        const char* sql;
    };
    // Each statement makes the blocks disagree with the records in another way: no table, a count
    // too high, a record total too high, or a block for a database that does not exist.
    const Case cases[] = {
        {"a file from before blocks were kept", "DROP TABLE rankblocks; PRAGMA user_version = 3"},
        {"a block counting records an older build deleted",
         "UPDATE rankblocks SET count = count + 5 WHERE propid = 0 AND grp = -1"},
        {"records written by an older build that kept no blocks",
         "UPDATE databases SET records = records + 1"},
        {"blocks of a database an older build deleted",
         "INSERT INTO rankblocks(db, propid, grp, key, record, count) VALUES(999999, 0, -1, 0, "
         "0, 12)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDeviceRoot root;
        const CEOID database = CeCreateDatabase(L"Older", 7, 3, kSorts);
        {
            Writer writer{Open(L"Older", kName), {}, std::mt19937(3)};
            // About 1100 records remain, and the fixed seed gives every case the same data.
            for (int i = 0; i < 1500; ++i)
                writer.scramble(80, 5);
            ASSERT_FALSE(HasFatalFailure());
            CloseHandle(writer.db);
        }
        Tamper(root.path(), c.sql);
        for (CEPROPID order : kOrders) {
            HANDLE db = Open(L"Older", order);
            // The walk gives the expected count, because the edited file's own totals may be
            // wrong.
            const std::size_t records = WalkedIds(db).size();
            EXPECT_EQ(IndexDisagreements(db), "") << "order " << order;
            EXPECT_EQ(BlocksOf(root.path(), database).at(order).records,
                      static_cast<std::int64_t>(records))
                << "order " << order;
            CloseHandle(db);
        }
        // Only the last case adds such a row; opening the store must have dropped it.
        EXPECT_TRUE(BlocksOf(root.path(), 999999).empty());
        CEOIDINFO info{};
        ASSERT_TRUE(CeOidGetInfo(database, &info));
        HANDLE db = Open(L"Older", 0);
        // The stored total must match too, which the case that raises databases.records by one
        // depends on.
        EXPECT_EQ(info.infDatabase.wNumRecords, WalkedIds(db).size());
        CloseHandle(db);
    }
}

// ---- A writer killed mid-write -------------------------------------------------------------

constexpr const wchar_t* kKilledDatabase = L"Killed writer";

// Random changes until killed: single writes, and batches of 40 that split and merge blocks.
int RunScrambler(unsigned seed) {
    HANDLE created = Open(kKilledDatabase, 0);
    // A walk in creation order refills the list, since this process did not write the records it
    // finds.
    Writer writer{Open(kKilledDatabase, kName), WalkedIds(created), std::mt19937(seed)};
    CloseHandle(created);
    // Returning any code ends the process normally, which the parent reports as a failure, as it
    // expects death by signal.
    if (writer.db == INVALID_HANDLE_VALUE)
        return 2;
    for (int round = 0;; ++round) {
        std::optional<platform::store::ObjectStoreBatch> batch;
        // Odd rounds make 40 changes in one batch, even rounds five single writes. The batch
        // object ends with its round.
        if (round % 2)
            batch.emplace();
        for (int i = 0; i < (batch ? 40 : 5); ++i) {
            writer.scramble(45, 40);
            if (::testing::Test::HasFailure())
                return 3;
        }
        if (batch && batch->Commit() != ERROR_SUCCESS)
            return 4;
    }
}

// Runs while the program starts, before main: a process started with the variable set becomes the
// writer and exits here without running a test.
const int workerExit = [] {
    if (const char* seed = std::getenv("KV_RANK_SCRAMBLER"))
        std::exit(RunScrambler(static_cast<unsigned>(std::atoi(seed))));
    return 0;
}();

// The five kills build on one another: each writer starts from the file the last one left, so
// damage from an earlier kill would still be there to find.
TEST(RecordIndex, AWriterKilledMidWriteLeavesBlocksThatCountTheRecords) {
    TempDeviceRoot root;
    const CEOID database = CeCreateDatabase(kKilledDatabase, 7, 3, kSorts);
    {
        Writer writer{Open(kKilledDatabase, kName), {}, std::mt19937(9)};
        for (int i = 0; i < 1400; ++i)
            writer.insert(writer.randomName(), static_cast<LONG>(writer.random() % 60));
        ASSERT_FALSE(HasFatalFailure());
        CloseHandle(writer.db);
    }
    std::mt19937 random(21);
    for (int kill = 0; kill < 5; ++kill) {
        // Read before the writer starts, so its first committed change shows as a different
        // version.
        const std::uint64_t before = platform::store::DatabaseVersion(database);
        const pid_t writer = StartSelf({"KV_RANK_SCRAMBLER=" + std::to_string(kill + 1)});
        ASSERT_GT(writer, 0);
        // Killed at a random moment once it writes, in a single write or inside a batch.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The deadline keeps a writer that never writes from hanging the test.
        while (platform::store::DatabaseVersion(database) == before &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
        ::kill(writer, SIGKILL);
        int status = 0;
        // Waiting until the process is gone ensures that nothing writes while the orders are
        // checked.
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        for (CEPROPID order : kOrders) {
            HANDLE db = Open(kKilledDatabase, order);
            const std::size_t records = WalkedIds(db).size();
            EXPECT_EQ(IndexDisagreements(db), "") << "order " << order << " after kill " << kill;
            EXPECT_EQ(BlocksOf(root.path(), database).at(order).records,
                      static_cast<std::int64_t>(records))
                << "order " << order << " after kill " << kill;
            CloseHandle(db);
        }
    }
}

} // namespace

} // namespace record_index_test

#pragma once

// What the sources of the object store share: the connection, the process's state under its
// one lock, the sort indexes and the property values. Used only inside the store.

#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/SqliteDamagedFile.h"
#include "platform/base/SqliteFile.h"
#include "platform/store/ObjectStore.h"
#include "platform/win/Message.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#ifndef ERROR_FILE_CORRUPT
#define ERROR_FILE_CORRUPT 1392L
#endif

namespace platform::store::internal {

constexpr auto kReadIdentityCheckInterval = std::chrono::milliseconds(100);
constexpr std::int64_t kLargestOid = 0xFFFFFFFF;

enum Sql {
    kRecordDatabase,
    kReadProps,
    kReadProp,
    kInsertObject,
    kSetProp,
    kDeleteProp,
    kDeleteRecord,
    kBumpVersion,
    kVersion,
    kDatabaseByName,
    kDatabaseById,
    kInsertDatabase,
    kDeleteDatabase,
    kRecordCount,
    kDatabasesOfType,
    kSortColumn,
    kCreationOrder,
    kLogChange,
    kTrimLog,
    kChangesSince,
    kRecordSortValue,
    kSetSortKey,
    kSortKeyOf,
    kCreationKeyOf,
    kSortFirst,
    kCreationFirst,
    kSortLast,
    kCreationLast,
    kSortAfter,
    kCreationAfter,
    kSortBefore,
    kCreationBefore,
    kSortCountBefore,
    kCreationCountBefore,
    kSortEqual,
    kSortBelow,
    kSortAbove,
    kDeleteNumber,
    kInsertNumber,
    kCountRecords,
    kRecordsWithNumber,
    kSortWalk,
    kCreationWalk,
    kSortKeysOfRecord,
    kSortCountFrom,
    kCreationCountFrom,
    kSortAtOffsetFrom,
    kCreationAtOffsetFrom,
    kRankBlockAt,
    kRankBlockBefore,
    kRankBlockAfter,
    kRankBlocksWalk,
    kRankBlocksWalkBack,
    kRankCountBefore,
    kRankAdjust,
    kRankSetCount,
    kRankInsert,
    kRankDelete,
    kRankDeleteDatabase,
    kWatchersOf,
    kAddWatcher,
    kRemoveWatcher,
    kBeginWrite,
    kBeginRead,
    kCommit,
    kRollback,
    kSavepoint,
    kRelease,
    kRollbackToSavepoint,
    kSqlCount
};

extern const std::array<const char*, kSqlCount> kSqlText;

LONG ErrorOf(int rc);
std::int64_t NowAsFileTime();
FILETIME FileTimeOf(std::uint64_t value);
std::uint64_t ValueOf(const FILETIME& time);

// One connection per process, used under storeLock.
class Connection : public platform::detail::SqliteConnection {
public:
    explicit Connection(std::filesystem::path file) : SqliteConnection(std::move(file), kSqlText) {}
    ~Connection() { close(); }

    // SQLite's result of opening and preparing the schema; a fresh file gets what can still be
    // read of `carryFrom`, a damaged store moved aside.
    int open(const std::filesystem::path* carryFrom = nullptr);

    // A counter in a small shared file that every program bumps after each commit, so a
    // reader can tell that nothing changed anywhere without a query (each query takes and drops
    // SQLite's shared-memory locks, which costs more than the lookup itself). Null when the file
    // cannot be had; readers then always ask the database.
    void openChangeCounter(const std::filesystem::path& root);
    bool hasChangeCounter() const { return changeCounter != nullptr; }
    std::uint64_t changeCount() const {
        return changeCounter ? std::atomic_ref<std::uint64_t>(*changeCounter).load() : 0;
    }
    void bumpChangeCount() {
        if (changeCounter)
            std::atomic_ref<std::uint64_t>(*changeCounter).fetch_add(1);
    }

    void close();

    std::filesystem::path root;
    std::chrono::steady_clock::time_point identityChecked;
    std::uint64_t generation = 0;

private:
    // Windows of programs that died without closing their handles, and of an earlier program
    // that had this process id, are never told anything again.
    int forgetDeadWatchers();

    std::uint64_t* changeCounter = nullptr;
};

using Query = platform::detail::SqliteQuery;

LONG Run(Connection& connection, Sql which);

// ---- Sort keys -------------------------------------------------------------------------------

struct SortOrder {
    CEPROPID propid = 0; // 0: creation order
    DWORD flags = 0;
};

// A record's value of the sort property as the order compares it.
struct SortKey {
    bool known = false;
    std::int64_t number = 0;
    std::wstring text; // folded when the order ignores case
    std::string bytes;
};

bool IsTextType(WORD type);
bool IsKnownType(WORD type);
SortKey KeyFromColumn(const Query& query, int column, const SortOrder& order);

// Where a record stands in an order, as the `sortkeys` table keeps it: its group (records with
// and without the sort property, in the order's choice of which come first), a key whose
// ascending SQLite order is the order's (numbers flipped, text and blobs recoded for a
// descending order) and the record's id for ties. SQLite's index on it keeps every order of
// every database up to date with each write, so no program reads a whole database to walk it.
struct OrderKey {
    std::int64_t group = 0;
    int kind = SQLITE_INTEGER; // SQLITE_INTEGER, SQLITE_TEXT or SQLITE_BLOB
    std::int64_t number = 0;
    std::string bytes;

    bool operator==(const OrderKey&) const = default;
};

OrderKey EncodeKey(const SortKey& key, const SortOrder& order);
// Binds a place as (group, key) at `index` and `index` + 1; reads one back from two columns.
void BindKey(Query& query, int index, const OrderKey& key);
OrderKey KeyOfRow(const Query& query, int column);
// The group records holding the sort property are in.
std::int64_t KnownGroup(const SortOrder& order);

// Writes the record's place in each of `sorts` (of database `database`) from its stored values,
// and counts it in the order's key blocks where it moved; a `fresh` record had no place yet.
LONG PlaceRecord(Connection& db, CEOID database, CEOID record,
                 const std::vector<SORTORDERSPEC>& sorts, bool fresh);
// Fills `sortkeys` afresh from every record of every database (an older file, a carried one).
LONG RebuildSortKeys(Connection& db);

// A database's sort orders and its record count, as `databases` keeps them.
struct DatabaseOrders {
    CEOID database = 0;
    std::vector<SORTORDERSPEC> sorts;
    std::int64_t records = 0;
};
LONG ListDatabases(Connection& db, std::vector<DatabaseOrders>& databases);

// ---- Ranks -----------------------------------------------------------------------------------

// Each order of each database (creation order as propid 0) is cut into blocks of consecutive
// places (`rankblocks`): each block holds the place it starts at and how many records it holds.
// Every write adjusts one block's count in its own transaction, splitting a block that grew past
// a bound and merging one that shrank, so a record's index is the sum of the counts of the
// blocks before its own and a count inside its block: a few hundred rows at 100,000 records
// rather than every record before it.

// A block splits in two once it holds more than this many records; fewer places than this are
// stepped over rather than found through the blocks.
constexpr std::int64_t kMostInBlock = 512;

// The place of a record in creation order.
OrderKey CreationKey();
// A record entered (`delta` 1) or left (-1) the order `propid` at place `at`.
LONG AdjustRank(Connection& db, CEOID database, CEPROPID propid, const OrderKey& at, CEOID record,
                int delta);
// Takes a record out of every order of its database, before it is deleted.
LONG ForgetRanks(Connection& db, CEOID database, CEOID record);
// How many records come before place `at` of `record` in the order; nothing when the blocks
// cannot tell (none yet, or found not to agree), and the caller counts.
std::optional<std::size_t> RankOf(Connection& db, CEOID database, CEPROPID propid,
                                  const OrderKey& at, CEOID record, LONG& error);
// Fills the blocks afresh from every order, and each database's record count with them.
LONG RebuildRanks(Connection& db);
// Whether the blocks of every order count as many records as its database holds: false after
// a write of a build that kept no blocks.
bool RanksAgree(Connection& db);

// Whether the store indexes the telephone numbers `propid` holds in the database named so (the
// contact store's numbers; ContactStore.cpp).
bool HoldsTelephoneNumber(std::wstring_view database, CEPROPID propid);
// Writes the index entry of the number `text` (null: none) of the record's property.
LONG IndexNumber(Connection& db, CEOID record, CEPROPID propid, const wchar_t* text);
// Fills `numbers` afresh from every contact.
LONG RebuildNumbers(Connection& db);

// A record found in a handle's order, and its place there.
struct Found {
    CEOID record = 0;
    OrderKey key;
};

// Steps a query answering (record, group, key) rows.
std::optional<Found> FirstRow(Query& query, LONG& error);

class DatabaseHandle;

// The record `offset` records from the first (or, `fromEnd`, the last) of the handle's order,
// found through the order's blocks; false when they cannot tell, and the caller walks.
bool AtRank(Connection& db, const DatabaseHandle& handle, bool fromEnd, std::int64_t offset,
            std::optional<Found>& found, LONG& error);

// Queries over a handle's order. Each answers the record found, nothing when there is none or
// `error` is set.
std::optional<Found> PlaceOf(Connection& db, const DatabaseHandle& handle, CEOID record,
                             LONG& error);
// The record `offset` records from the first (or, `fromEnd`, from the last).
std::optional<Found> FromEdge(Connection& db, const DatabaseHandle& handle, bool fromEnd,
                              std::int64_t offset, LONG& error);
// The record `offset` records after (or, `backward`, before) the place `from` of `record`.
std::optional<Found> Beside(Connection& db, const DatabaseHandle& handle, const OrderKey& from,
                            CEOID record, bool backward, std::int64_t offset, LONG& error);
// How many records come before the place `at` of `record`: from the order's blocks, or counted
// when they cannot tell.
std::size_t CountBefore(Connection& db, const DatabaseHandle& handle, const OrderKey& at,
                        CEOID record, LONG& error);
// The records holding a value: kSortEqual (the first equal to `sought`), kSortBelow (the last
// whose key comes before it), kSortAbove (the first whose key comes after it).
std::optional<Found> ByValue(Connection& db, const DatabaseHandle& handle, Sql which,
                             const OrderKey& sought, LONG& error);

// ---- Handles ---------------------------------------------------------------------------------

enum class Place { Start, Record, End };

class DatabaseHandle : public KernelObject {
public:
    ~DatabaseHandle() override;

    std::uint64_t generation = 0;
    CEOID database = 0;
    SortOrder order;
    DWORD flags = 0;
    std::int64_t watcher = 0; // row in `watchers`, 0 without a window
    Place place = Place::Start;
    CEOID current = 0;
    OrderKey currentKey;
    // When the place was last confirmed: the store's change counter (0: not confirmed) and, when
    // that cannot tell, the database's version. While neither moved, the current record stands
    // where the handle thinks, and `slot`, its index in the order, still holds, so stepping and
    // paging move from it without asking again or counting from an end.
    std::uint64_t seenChanges = 0;
    std::uint64_t seenVersion = 0;
    std::optional<std::size_t> slot;
};

class EnumHandle : public KernelObject {
public:
    std::vector<CEOID> databases;
    std::size_t next = 0;
};

struct Notification {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::int64_t watcher;
};

// ---- Process state ---------------------------------------------------------------------------

// One lock for the whole object store of the process: the connection, the caches, the open
// handles' positions. Recursive so that a batch's owner can go on calling. Lock order:
// storeLock, then DeviceRoot's and the handle table's own locks.
extern std::recursive_mutex storeLock;
extern std::unique_ptr<Connection> connection;  // guarded by storeLock
extern std::uint64_t connectionGeneration;      // guarded by storeLock
extern std::map<CEOID, int> openCounts;         // guarded by storeLock
extern std::vector<Notification> pendingNotes;  // guarded by storeLock
extern std::vector<std::int64_t> staleWatchers; // guarded by storeLock
extern int batchDepth;                          // guarded by storeLock
extern std::uint64_t batchGeneration;           // guarded by storeLock
// A damaged file moved aside whose rows the next fresh connection carries over.
extern std::optional<std::filesystem::path> pendingCarry; // guarded by storeLock

// Opens the store of the current device root. A file found damaged is moved aside and a fresh
// one opened in its place, holding what could still be read of it.
LONG OpenConnection(const std::filesystem::path& file);

enum class Access { Read, Write };

Connection* CurrentConnection(Access access, LONG& error);
void PostNotifications(std::vector<Notification>& notes);

// Runs `body` under the store lock; damage found meanwhile is reported as the result and the
// file moved aside. Notifications are posted once the lock is released (or the batch commits).
// Sets the last error from the result and answers it.
template <class Body> LONG WithStore(Access access, Body&& body) {
    std::vector<Notification> outgoing;
    LONG result = ERROR_SUCCESS;
    {
        std::scoped_lock guard(storeLock);
        LONG error = ERROR_SUCCESS;
        Connection* db = CurrentConnection(access, error);
        if (!db) {
            result = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
        } else {
            // One snapshot for all the queries of a read: also one lock round instead of one
            // per query.
            const bool readTransaction =
                access == Access::Read && batchDepth == 0 && Run(*db, kBeginRead) == ERROR_SUCCESS;
            result = body(*db);
            if (readTransaction && Run(*db, kCommit) != ERROR_SUCCESS)
                Run(*db, kRollback);
            if (db->damage) {
                const int damage = db->damage;
                const std::string message = db->damageMessage;
                const auto identity = db->identity;
                const std::filesystem::path file = db->file;
                connection.reset();
                pendingNotes.clear();
                pendingCarry =
                    detail::MoveDamagedFileAside(file, identity, "object store", damage, message);
                if (batchDepth == 0)
                    OpenConnection(file);
                result = ErrorOf(damage);
            }
        }
        if (batchDepth == 0)
            outgoing.swap(pendingNotes);
    }
    PostNotifications(outgoing);
    SetLastError(static_cast<DWORD>(result));
    return result;
}

// One write: a transaction of its own, or a savepoint inside the caller's batch, so a failed
// write leaves nothing behind either way.
class WriteScope {
public:
    explicit WriteScope(Connection& db) : db(db), nested(batchDepth > 0) {
        result = Run(db, nested ? kSavepoint : kBeginWrite);
        open = result == ERROR_SUCCESS;
        if (open)
            flushStaleWatchers();
    }
    ~WriteScope() {
        if (!open)
            return;
        if (nested) {
            Run(db, kRollbackToSavepoint);
            Run(db, kRelease);
        } else {
            Run(db, kRollback);
        }
        notes.clear();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    LONG begun() const { return result; }

    // Marks the database changed and queues `message` for every watcher but `own`.
    LONG changed(CEOID database, UINT message, CEOID record, std::int64_t own) {
        if (const LONG logged = logChange(database, record); logged != ERROR_SUCCESS)
            return logged;
        Query watchers(db, kWatchersOf);
        watchers.bind(1, database);
        int rc;
        while ((rc = watchers.step()) == SQLITE_ROW) {
            const std::int64_t id = watchers.integer(0);
            if (id == own)
                continue;
            const auto window =
                reinterpret_cast<HWND>(static_cast<std::uintptr_t>(watchers.integer(1)));
            notes.push_back(Notification{window, message, static_cast<WPARAM>(record),
                                         static_cast<LPARAM>(database), id});
        }
        return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    }

    LONG commit() {
        const LONG rc = Run(db, nested ? kRelease : kCommit);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!nested)
            db.bumpChangeCount();
        open = false;
        pendingNotes.insert(pendingNotes.end(), notes.begin(), notes.end());
        notes.clear();
        return ERROR_SUCCESS;
    }

private:
    // Moves the database's version on and names the record in the log under the new version.
    LONG logChange(CEOID database, CEOID record);

    void flushStaleWatchers() {
        for (std::int64_t id : staleWatchers) {
            Query remove(db, kRemoveWatcher);
            remove.bind(1, id).step();
        }
        staleWatchers.clear();
    }

    Connection& db;
    bool nested;
    LONG result;
    bool open;
    std::vector<Notification> notes;
};

// The version of a database, 0 when it is gone.
std::uint64_t VersionOf(Connection& db, CEOID database, LONG& error);
// Appends the ids of the records of `database` written or deleted after version `since` (each
// once) and sets `version` to the database's version; false when the log no longer reaches back
// that far or the database is gone.
bool ChangesSince(Connection& db, CEOID database, std::uint64_t since, std::uint64_t& version,
                  std::vector<CEOID>& records, LONG& error);

// ---- Property values -------------------------------------------------------------------------

// What the handheld counts for a string: UTF-16 bytes with the terminator.
std::size_t HandheldStringBytes(const wchar_t* text);
LONG CheckValue(const CEPROPVAL& value, std::size_t& bytes);
std::int64_t NumberOf(const CEPROPVAL& value);
SortKey KeyOfValue(const CEPROPVAL& value, const SortOrder& order);

struct StoredProp {
    CEPROPID propid;
    bool found;
    std::int64_t number = 0;
    std::wstring text;
    std::string bytes;
};

StoredProp PropFromColumn(CEPROPID propid, const Query& query, int column);
std::size_t BufferSize(const std::vector<StoredProp>& props);
void FillBuffer(const std::vector<StoredProp>& props, BYTE* buffer);

// Carries into `into` the records of a damaged store whose values the recovery read whole,
// page by page (`file` has its lostRows), with their object rows.
detail::CarriedTable CarryWholeRecords(Connection& into, const detail::DamagedFile& file);

} // namespace platform::store::internal

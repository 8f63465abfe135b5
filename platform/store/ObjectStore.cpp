#include "platform/store/ObjectStore.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/LocalMemory.h"
#include "platform/base/SqliteFile.h"
#include "platform/base/TextCodec.h"
#include "platform/win/Message.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#ifndef ERROR_FILE_CORRUPT
#define ERROR_FILE_CORRUPT 1392L
#endif

namespace platform::store {
namespace {

using detail::FileIdentity;
using detail::IdentityOf;

constexpr auto kReadIdentityCheckInterval = std::chrono::milliseconds(100);
constexpr std::int64_t kLargestOid = 0xFFFFFFFF;

// Databases and records share the object table, so their ids come from one AUTOINCREMENT
// sequence and are never reused: a walker or cache holding a deleted record's id must find
// nothing rather than a newer record. `version` changes with every write to a database's
// records; every program's caches compare it. `watchers` are the notification windows of the
// open handles of all programs.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS objects(
    oid INTEGER PRIMARY KEY AUTOINCREMENT,
    db INTEGER REFERENCES objects(oid) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS objects_db ON objects(db);
CREATE TABLE IF NOT EXISTS databases(
    oid INTEGER PRIMARY KEY REFERENCES objects(oid) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL UNIQUE,
    type INTEGER NOT NULL,
    flags INTEGER NOT NULL,
    sorts BLOB NOT NULL,
    version INTEGER NOT NULL DEFAULT 1,
    modified INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS props(
    record INTEGER NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,
    propid INTEGER NOT NULL,
    value,
    PRIMARY KEY(record, propid)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS watchers(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    db INTEGER NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,
    pid INTEGER NOT NULL,
    hwnd INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS watchers_db ON watchers(db);
PRAGMA user_version = 1;
)sql";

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

constexpr std::array<const char*, kSqlCount> kSqlText = {
    "SELECT db FROM objects WHERE oid = ?1",
    "SELECT propid, value FROM props WHERE record = ?1 ORDER BY propid",
    "SELECT value FROM props WHERE record = ?1 AND propid = ?2",
    "INSERT INTO objects(db) VALUES(?1)",
    "INSERT OR REPLACE INTO props(record, propid, value) VALUES(?1, ?2, ?3)",
    "DELETE FROM props WHERE record = ?1 AND propid = ?2",
    "DELETE FROM objects WHERE oid = ?1 AND db = ?2",
    "UPDATE databases SET version = version + 1, modified = ?2 WHERE oid = ?1",
    "SELECT version FROM databases WHERE oid = ?1",
    "SELECT oid FROM databases WHERE folded = ?1",
    "SELECT name, type, flags, sorts, modified FROM databases WHERE oid = ?1",
    "INSERT INTO databases(oid, name, folded, type, flags, sorts, modified) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "DELETE FROM objects WHERE oid = ?1 AND db IS NULL",
    "SELECT count(*) FROM objects WHERE db = ?1",
    "SELECT oid FROM databases WHERE ?1 = 0 OR type = ?1 ORDER BY oid",
    "SELECT o.oid, p.value FROM objects o LEFT JOIN props p ON p.record = o.oid AND "
    "p.propid = ?2 WHERE o.db = ?1",
    "SELECT oid FROM objects WHERE db = ?1 ORDER BY oid",
    "SELECT id, hwnd FROM watchers WHERE db = ?1",
    "INSERT INTO watchers(db, pid, hwnd) VALUES(?1, ?2, ?3)",
    "DELETE FROM watchers WHERE id = ?1",
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT objectstore_write",
    "RELEASE objectstore_write",
    "ROLLBACK TO objectstore_write",
};

LONG ErrorOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ERROR_FILE_CORRUPT;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::int64_t NowAsFileTime() {
    using namespace std::chrono;
    // FILETIME counts 100 ns from 1601; the Unix epoch is 11644473600 s later.
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 +
           kEpochDifference;
}

FILETIME FileTimeOf(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

std::uint64_t ValueOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// One connection per process, used under storeLock.
class Connection : public detail::SqliteConnection {
public:
    explicit Connection(std::filesystem::path file) : SqliteConnection(std::move(file), kSqlText) {}
    ~Connection() { close(); }

    int open() {
        int rc = openFile();
        if (rc != SQLITE_OK)
            return note(rc);
        if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
            return rc;
        if ((rc = exec(kSchema)) != SQLITE_OK || (rc = forgetDeadWatchers()) != SQLITE_OK) {
            exec("ROLLBACK");
            return rc;
        }
        return exec("COMMIT");
    }

    // A counter in a small shared file that every program bumps after each commit, so a
    // reader can tell that nothing changed anywhere without a query (each query takes and drops
    // SQLite's shared-memory locks, which costs more than the lookup itself). Null when the file
    // cannot be had; readers then always ask the database.
    void openChangeCounter(const std::filesystem::path& root) {
        std::error_code ignored;
        std::filesystem::create_directories(root / ".run", ignored);
        const std::filesystem::path path = root / ".run" / "objectstore-changes";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (::ftruncate(fd, sizeof(std::uint64_t)) == 0) {
            void* mapped =
                ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED)
                changeCounter = static_cast<std::uint64_t*>(mapped);
        }
        ::close(fd);
    }
    bool hasChangeCounter() const { return changeCounter != nullptr; }
    std::uint64_t changeCount() const {
        return changeCounter ? std::atomic_ref<std::uint64_t>(*changeCounter).load() : 0;
    }
    void bumpChangeCount() {
        if (changeCounter)
            std::atomic_ref<std::uint64_t>(*changeCounter).fetch_add(1);
    }

    void close() {
        if (changeCounter)
            ::munmap(changeCounter, sizeof(std::uint64_t));
        changeCounter = nullptr;
        SqliteConnection::close();
    }

    std::filesystem::path root;
    std::chrono::steady_clock::time_point identityChecked;
    std::uint64_t generation = 0;

private:
    // Windows of programs that died without closing their handles, and of an earlier program
    // that had this process id, are never told anything again.
    int forgetDeadWatchers() {
        sqlite3_stmt* list = nullptr;
        int rc =
            sqlite3_prepare_v2(handle(), "SELECT DISTINCT pid FROM watchers", -1, &list, nullptr);
        if (rc != SQLITE_OK)
            return note(rc);
        std::vector<std::int64_t> dead;
        while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
            const auto pid = static_cast<pid_t>(sqlite3_column_int64(list, 0));
            if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH))
                dead.push_back(pid);
        }
        sqlite3_finalize(list);
        if (rc != SQLITE_DONE)
            return note(rc);
        for (std::int64_t pid : dead) {
            const std::string sql = "DELETE FROM watchers WHERE pid = " + std::to_string(pid);
            if ((rc = exec(sql.c_str())) != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }

    std::uint64_t* changeCounter = nullptr;
};

using Query = detail::SqliteQuery;

LONG Run(Connection& connection, Sql which) {
    Query query(connection, which);
    const int rc = query.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc);
}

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

bool IsTextType(WORD type) {
    return type == CEVT_LPWSTR;
}

bool IsKnownType(WORD type) {
    switch (type) {
    case CEVT_I2:
    case CEVT_UI2:
    case CEVT_I4:
    case CEVT_UI4:
    case CEVT_BOOL:
    case CEVT_LPWSTR:
    case CEVT_FILETIME:
    case CEVT_BLOB:
        return true;
    default:
        return false;
    }
}

// Value order, ascending, ignoring the direction of the sort.
int CompareValues(const SortKey& a, const SortKey& b, WORD type) {
    if (IsTextType(type))
        return a.text.compare(b.text) < 0 ? -1 : (a.text == b.text ? 0 : 1);
    if (type == CEVT_BLOB) {
        const int c = a.bytes.compare(b.bytes);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (type == CEVT_FILETIME) {
        const auto x = static_cast<std::uint64_t>(a.number);
        const auto y = static_cast<std::uint64_t>(b.number);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

struct IndexEntry {
    SortKey key;
    CEOID oid;
};

// Whether `a` comes before `b` in `order`; ties go by creation (id).
bool Before(const IndexEntry& a, const IndexEntry& b, const SortOrder& order) {
    if (a.key.known != b.key.known) {
        const bool unknownFirst = order.flags & CEDB_SORT_UNKNOWNFIRST;
        return unknownFirst ? !a.key.known : a.key.known;
    }
    if (a.key.known) {
        int c = CompareValues(a.key, b.key, TypeFromPropID(order.propid));
        if (order.flags & CEDB_SORT_DESCENDING)
            c = -c;
        if (c != 0)
            return c < 0;
    }
    return a.oid < b.oid;
}

SortKey KeyFromColumn(const Query& query, int column, const SortOrder& order) {
    SortKey key;
    if (query.type(column) == SQLITE_NULL)
        return key;
    key.known = true;
    const WORD type = TypeFromPropID(order.propid);
    if (IsTextType(type)) {
        key.text = FromUtf8(query.text(column));
        if (order.flags & CEDB_SORT_CASEINSENSITIVE)
            key.text = detail::FoldCase(key.text);
    } else if (type == CEVT_BLOB) {
        key.bytes = std::string(query.bytes(column));
    } else {
        key.number = query.integer(column);
    }
    return key;
}

// The records of one database in one order, shared by the handles of this program that use
// that order; rebuilt when the database's version moves on.
struct SortIndex {
    SortOrder order;
    std::uint64_t version = 0;
    std::uint64_t seenChanges = 0; // the change counter when `version` was last confirmed
    std::vector<IndexEntry> entries;
    std::unordered_map<CEOID, std::size_t> positions;
    // The records that have the sort property form one run: [knownBegin, knownEnd).
    std::size_t knownBegin = 0;
    std::size_t knownEnd = 0;
};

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
    SortKey currentKey;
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
std::recursive_mutex storeLock;
std::unique_ptr<Connection> connection;                                   // guarded by storeLock
std::uint64_t connectionGeneration = 0;                                   // guarded by storeLock
std::map<std::pair<CEOID, CEPROPID>, std::shared_ptr<SortIndex>> indexes; // guarded by storeLock
std::map<CEOID, int> openCounts;                                          // guarded by storeLock
std::vector<Notification> pendingNotes;                                   // guarded by storeLock
std::vector<std::int64_t> staleWatchers;                                  // guarded by storeLock
int batchDepth = 0;                                                       // guarded by storeLock
std::uint64_t batchGeneration = 0;                                        // guarded by storeLock

LONG OpenConnection(const std::filesystem::path& file, LONG& damageReport) {
    connection.reset();
    indexes.clear();
    openCounts.clear();
    auto fresh = std::make_unique<Connection>(file);
    int rc = fresh->open();
    if (rc != SQLITE_OK && fresh->damage) {
        damageReport = ErrorOf(fresh->damage);
        const auto identity = fresh->identity;
        const int damage = fresh->damage;
        const std::string message = fresh->damageMessage;
        fresh.reset();
        detail::MoveDamagedFileAside(file, identity, "object store", damage, message);
        fresh = std::make_unique<Connection>(file);
        rc = fresh->open();
    }
    if (rc != SQLITE_OK)
        return ErrorOf(rc);
    fresh->generation = ++connectionGeneration;
    fresh->root = file.parent_path();
    fresh->openChangeCounter(fresh->root);
    fresh->identityChecked = std::chrono::steady_clock::now();
    connection = std::move(fresh);
    return ERROR_SUCCESS;
}

enum class Access { Read, Write };

Connection* CurrentConnection(Access access, LONG& error) {
    error = ERROR_SUCCESS;
    // Inside a batch the connection must stay the one the transaction is on.
    if (batchDepth > 0)
        return connection && connection->generation == batchGeneration ? connection.get() : nullptr;
    const std::filesystem::path root = DeviceRoot();
    if (connection && connection->root == root) {
        const auto now = std::chrono::steady_clock::now();
        if (access == Access::Read &&
            now - connection->identityChecked < kReadIdentityCheckInterval)
            return connection.get();
        if (IdentityOf(connection->file) == connection->identity) {
            connection->identityChecked = now;
            return connection.get();
        }
    }
    LONG damageReport = ERROR_SUCCESS;
    const LONG rc = OpenConnection(root / "objectstore.db", damageReport);
    if (rc != ERROR_SUCCESS) {
        error = rc;
        return nullptr;
    }
    if (damageReport != ERROR_SUCCESS) {
        error = damageReport;
        return nullptr;
    }
    return connection.get();
}

void PostNotifications(std::vector<Notification>& notes) {
    for (const Notification& note : notes) {
        if (!PostMessage(note.window, note.message, note.wParam, note.lParam) && note.watcher) {
            std::scoped_lock guard(storeLock);
            staleWatchers.push_back(note.watcher);
        }
    }
    notes.clear();
}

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
                indexes.clear();
                pendingNotes.clear();
                detail::MoveDamagedFileAside(file, identity, "object store", damage, message);
                if (batchDepth == 0) {
                    LONG ignored = ERROR_SUCCESS;
                    OpenConnection(file, ignored);
                }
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
        {
            Query bump(db, kBumpVersion);
            const int rc = bump.bind(1, database).bind(2, NowAsFileTime()).step();
            if (rc != SQLITE_DONE)
                return ErrorOf(rc);
        }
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

DatabaseHandle::~DatabaseHandle() {
    std::scoped_lock guard(storeLock);
    if (!connection || connection->generation != generation)
        return;
    auto count = openCounts.find(database);
    if (count != openCounts.end() && --count->second <= 0)
        openCounts.erase(count);
    if (watcher) {
        Query remove(*connection, kRemoveWatcher);
        remove.bind(1, watcher).step();
    }
}

// The version of a database, 0 when it is gone.
std::uint64_t VersionOf(Connection& db, CEOID database, LONG& error) {
    Query query(db, kVersion);
    const int rc = query.bind(1, database).step();
    error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    return rc == SQLITE_ROW ? static_cast<std::uint64_t>(query.integer(0)) : 0;
}

// The handle's order, rebuilt when the database changed since it was made.
std::shared_ptr<SortIndex> IndexFor(Connection& db, const DatabaseHandle& handle, LONG& error) {
    // Read before the version, so a change committed in between is seen next time.
    const std::uint64_t changes = db.changeCount();
    auto& cached = indexes[{handle.database, handle.order.propid}];
    // A batch's own writes are not counted until it commits.
    if (cached && db.hasChangeCounter() && batchDepth == 0 && cached->seenChanges == changes) {
        error = ERROR_SUCCESS;
        return cached;
    }
    const std::uint64_t version = VersionOf(db, handle.database, error);
    if (error != ERROR_SUCCESS)
        return nullptr;
    if (version == 0) {
        error = ERROR_INVALID_HANDLE; // the database was deleted by another program
        return nullptr;
    }
    auto& slot = indexes[{handle.database, handle.order.propid}];
    if (slot && slot->version == version) {
        slot->seenChanges = changes;
        return slot;
    }
    auto index = std::make_shared<SortIndex>();
    index->order = handle.order;
    index->version = version;
    index->seenChanges = changes;
    if (handle.order.propid == 0) {
        Query query(db, kCreationOrder);
        query.bind(1, handle.database);
        int rc;
        while ((rc = query.step()) == SQLITE_ROW)
            index->entries.push_back(IndexEntry{SortKey{}, static_cast<CEOID>(query.integer(0))});
        if (rc != SQLITE_DONE) {
            error = ErrorOf(rc);
            return nullptr;
        }
    } else {
        Query query(db, kSortColumn);
        query.bind(1, handle.database).bind(2, handle.order.propid);
        int rc;
        while ((rc = query.step()) == SQLITE_ROW)
            index->entries.push_back(IndexEntry{KeyFromColumn(query, 1, handle.order),
                                                static_cast<CEOID>(query.integer(0))});
        if (rc != SQLITE_DONE) {
            error = ErrorOf(rc);
            return nullptr;
        }
        const SortOrder order = handle.order;
        std::sort(index->entries.begin(), index->entries.end(),
                  [&order](const IndexEntry& a, const IndexEntry& b) { return Before(a, b, order); });
    }
    index->positions.reserve(index->entries.size());
    for (std::size_t i = 0; i < index->entries.size(); ++i)
        index->positions.emplace(index->entries[i].oid, i);
    const auto known = [](const IndexEntry& e) { return e.key.known; };
    const auto firstKnown = std::find_if(index->entries.begin(), index->entries.end(), known);
    const auto endKnown = std::find_if_not(firstKnown, index->entries.end(), known);
    index->knownBegin = static_cast<std::size_t>(firstKnown - index->entries.begin());
    index->knownEnd = static_cast<std::size_t>(endKnown - index->entries.begin());
    slot = index;
    return index;
}

// Where the handle stands in `index`: the slot of its record (exact), or the slot of the record
// that now follows the place its deleted record had (not exact).
struct Spot {
    std::size_t slot;
    bool exact;
};

Spot Locate(const DatabaseHandle& handle, const SortIndex& index) {
    switch (handle.place) {
    case Place::Start:
        return Spot{0, !index.entries.empty()};
    case Place::End:
        return Spot{index.entries.size(), false};
    case Place::Record:
        break;
    }
    const auto found = index.positions.find(handle.current);
    if (found != index.positions.end())
        return Spot{found->second, true};
    const IndexEntry probe{handle.currentKey, handle.current};
    const auto after = std::lower_bound(
        index.entries.begin(), index.entries.end(), probe,
        [&](const IndexEntry& a, const IndexEntry& b) { return Before(a, b, index.order); });
    return Spot{static_cast<std::size_t>(after - index.entries.begin()), false};
}

void MoveTo(DatabaseHandle& handle, const SortIndex& index, std::size_t slot) {
    if (slot >= index.entries.size()) {
        handle.place = Place::End;
        handle.current = 0;
        return;
    }
    handle.place = Place::Record;
    handle.current = index.entries[slot].oid;
    handle.currentKey = index.entries[slot].key;
}

// ---- Property values -------------------------------------------------------------------------

// What the handheld counts for a string: UTF-16 bytes with the terminator.
std::size_t HandheldStringBytes(const wchar_t* text) {
    std::size_t units = 1;
    for (; *text; ++text)
        units += *text > 0xFFFF ? 2 : 1;
    return units * 2;
}

LONG CheckValue(const CEPROPVAL& value, std::size_t& bytes) {
    const WORD type = TypeFromPropID(value.propid);
    if (!IsKnownType(type) || HIWORD(value.propid) == 0)
        return ERROR_INVALID_PARAMETER;
    bytes = 0;
    if (value.wFlags & CEDB_PROPDELETE)
        return ERROR_SUCCESS;
    if (type == CEVT_LPWSTR) {
        if (!value.val.lpwstr)
            return ERROR_INVALID_PARAMETER;
        bytes = HandheldStringBytes(value.val.lpwstr);
    } else if (type == CEVT_BLOB) {
        if (value.val.blob.dwCount && !value.val.blob.lpb)
            return ERROR_INVALID_PARAMETER;
        bytes = value.val.blob.dwCount;
    } else {
        bytes = 8;
    }
    return bytes > CEDB_MAXPROPDATASIZE ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

std::int64_t NumberOf(const CEPROPVAL& value) {
    switch (TypeFromPropID(value.propid)) {
    case CEVT_I2:
        return value.val.iVal;
    case CEVT_UI2:
        return value.val.uiVal;
    case CEVT_I4:
        return value.val.lVal;
    case CEVT_UI4:
        return value.val.ulVal;
    case CEVT_BOOL:
        return value.val.boolVal;
    case CEVT_FILETIME:
        return static_cast<std::int64_t>(ValueOf(value.val.filetime));
    default:
        return 0;
    }
}

SortKey KeyOfValue(const CEPROPVAL& value, const SortOrder& order) {
    SortKey key;
    key.known = true;
    const WORD type = TypeFromPropID(order.propid);
    if (type == CEVT_LPWSTR) {
        key.text = value.val.lpwstr ? value.val.lpwstr : L"";
        if (order.flags & CEDB_SORT_CASEINSENSITIVE)
            key.text = detail::FoldCase(key.text);
    } else if (type == CEVT_BLOB) {
        if (value.val.blob.lpb)
            key.bytes.assign(reinterpret_cast<const char*>(value.val.blob.lpb),
                             value.val.blob.dwCount);
    } else {
        key.number = NumberOf(value);
    }
    return key;
}

struct StoredProp {
    CEPROPID propid;
    bool found;
    std::int64_t number = 0;
    std::wstring text;
    std::string bytes;
};

StoredProp PropFromColumn(CEPROPID propid, const Query& query, int column) {
    StoredProp prop{propid, true, 0, {}, {}};
    const WORD type = TypeFromPropID(propid);
    if (type == CEVT_LPWSTR)
        prop.text = FromUtf8(query.text(column));
    else if (type == CEVT_BLOB)
        prop.bytes = std::string(query.bytes(column));
    else
        prop.number = query.integer(column);
    return prop;
}

constexpr std::size_t kDataAlignment = alignof(std::max_align_t);

std::size_t Aligned(std::size_t size) {
    return (size + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
}

std::size_t BufferSize(const std::vector<StoredProp>& props) {
    std::size_t size = Aligned(props.size() * sizeof(CEPROPVAL));
    for (const StoredProp& prop : props) {
        if (!prop.found)
            continue;
        const WORD type = TypeFromPropID(prop.propid);
        if (type == CEVT_LPWSTR)
            size += Aligned((prop.text.size() + 1) * sizeof(wchar_t));
        else if (type == CEVT_BLOB)
            size += Aligned(prop.bytes.size());
    }
    return size;
}

void FillBuffer(const std::vector<StoredProp>& props, BYTE* buffer) {
    auto* values = reinterpret_cast<CEPROPVAL*>(buffer);
    BYTE* data = buffer + Aligned(props.size() * sizeof(CEPROPVAL));
    for (std::size_t i = 0; i < props.size(); ++i) {
        const StoredProp& prop = props[i];
        CEPROPVAL& value = values[i];
        std::memset(&value, 0, sizeof value);
        value.propid = prop.propid;
        if (!prop.found) {
            value.wFlags = CEDB_PROPNOTFOUND;
            continue;
        }
        switch (TypeFromPropID(prop.propid)) {
        case CEVT_I2:
            value.val.iVal = static_cast<short>(prop.number);
            break;
        case CEVT_UI2:
            value.val.uiVal = static_cast<USHORT>(prop.number);
            break;
        case CEVT_I4:
            value.val.lVal = static_cast<LONG>(prop.number);
            break;
        case CEVT_UI4:
            value.val.ulVal = static_cast<ULONG>(prop.number);
            break;
        case CEVT_BOOL:
            value.val.boolVal = static_cast<BOOL>(prop.number);
            break;
        case CEVT_FILETIME:
            value.val.filetime = FileTimeOf(static_cast<std::uint64_t>(prop.number));
            break;
        case CEVT_LPWSTR: {
            auto* text = reinterpret_cast<wchar_t*>(data);
            std::memcpy(text, prop.text.c_str(), (prop.text.size() + 1) * sizeof(wchar_t));
            value.val.lpwstr = text;
            value.wLenData = static_cast<WORD>(
                std::min<std::size_t>(HandheldStringBytes(prop.text.c_str()), 0xFFFF));
            data += Aligned((prop.text.size() + 1) * sizeof(wchar_t));
            break;
        }
        case CEVT_BLOB:
            if (!prop.bytes.empty())
                std::memcpy(data, prop.bytes.data(), prop.bytes.size());
            value.val.blob.dwCount = static_cast<DWORD>(prop.bytes.size());
            value.val.blob.lpb = data;
            value.wLenData = static_cast<WORD>(std::min<std::size_t>(prop.bytes.size(), 0xFFFF));
            data += Aligned(prop.bytes.size());
            break;
        default:
            break;
        }
    }
}

// ---- Databases -------------------------------------------------------------------------------

std::string SortsBlob(const SORTORDERSPEC* specs, WORD count) {
    std::string blob;
    for (WORD i = 0; i < count; ++i) {
        const DWORD words[2] = {specs[i].propid, specs[i].dwFlags};
        blob.append(reinterpret_cast<const char*>(words), sizeof words);
    }
    return blob;
}

std::vector<SORTORDERSPEC> SortsOf(std::string_view blob) {
    std::vector<SORTORDERSPEC> specs(blob.size() / sizeof(SORTORDERSPEC));
    if (!specs.empty())
        std::memcpy(specs.data(), blob.data(), specs.size() * sizeof(SORTORDERSPEC));
    return specs;
}

LONG CheckName(LPCWSTR name) {
    if (!name || !*name)
        return ERROR_INVALID_PARAMETER;
    return std::wcslen(name) >= CEDB_MAXDBASENAMELEN ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

LONG FindDatabase(Connection& db, LPCWSTR name, CEOID& oid) {
    Query query(db, kDatabaseByName);
    const std::string folded = ToUtf8(detail::FoldCase(name));
    const int rc = query.bind(1, folded).step();
    if (rc == SQLITE_ROW) {
        oid = static_cast<CEOID>(query.integer(0));
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorOf(rc);
}

struct DatabaseRow {
    std::wstring name;
    DWORD type = 0;
    DWORD flags = 0;
    std::vector<SORTORDERSPEC> sorts;
    std::uint64_t modified = 0;
};

LONG ReadDatabase(Connection& db, CEOID oid, DatabaseRow& row) {
    Query query(db, kDatabaseById);
    const int rc = query.bind(1, oid).step();
    if (rc == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return ErrorOf(rc);
    row.name = FromUtf8(query.text(0));
    row.type = static_cast<DWORD>(query.integer(1));
    row.flags = static_cast<DWORD>(query.integer(2));
    row.sorts = SortsOf(query.bytes(3));
    row.modified = static_cast<std::uint64_t>(query.integer(4));
    return ERROR_SUCCESS;
}

LONG CreateDatabase(LPCWSTR name, DWORD type, WORD sortCount, const SORTORDERSPEC* sorts,
                    DWORD flags, CEOID& created) {
    created = 0;
    LONG rc = CheckName(name);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (sortCount > CEDB_MAXSORTORDER || (sortCount && !sorts))
        return ERROR_INVALID_PARAMETER;
    for (WORD i = 0; i < sortCount; ++i) {
        if (!IsKnownType(TypeFromPropID(sorts[i].propid)) || HIWORD(sorts[i].propid) == 0)
            return ERROR_INVALID_PARAMETER;
    }
    return WithStore(Access::Write, [&](Connection& db) -> LONG {
        WriteScope write(db);
        if (write.begun() != ERROR_SUCCESS)
            return write.begun();
        CEOID existing = 0;
        const LONG found = FindDatabase(db, name, existing);
        if (found == ERROR_SUCCESS)
            return ERROR_DUP_NAME;
        if (found != ERROR_FILE_NOT_FOUND)
            return found;
        {
            Query insert(db, kInsertObject);
            const int step = insert.step(); // db stays NULL: a database
            if (step != SQLITE_DONE)
                return ErrorOf(step);
        }
        const std::int64_t oid = db.lastInsertId();
        if (oid > kLargestOid)
            return ERROR_DATABASE_FULL;
        const std::string text = ToUtf8(name);
        const std::string folded = ToUtf8(detail::FoldCase(name));
        const std::string blob = SortsBlob(sorts, sortCount);
        Query insert(db, kInsertDatabase);
        insert.bind(1, oid).bind(2, text).bind(3, folded).bind(4, type).bind(5, flags);
        insert.bindBlob(6, blob.data(), blob.size()).bind(7, NowAsFileTime());
        const int step = insert.step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        const LONG committed = write.commit();
        if (committed == ERROR_SUCCESS)
            created = static_cast<CEOID>(oid);
        return committed;
    });
}

HANDLE OpenDatabase(PCEOID poid, LPCWSTR name, CEPROPID propid, DWORD flags, HWND window) {
    if (!poid || (*poid == 0 && CheckName(name) != ERROR_SUCCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE opened = INVALID_HANDLE_VALUE;
    WithStore(Access::Write, [&](Connection& db) -> LONG {
        CEOID oid = *poid;
        if (oid == 0) {
            const LONG rc = FindDatabase(db, name, oid);
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        DatabaseRow row;
        LONG rc = ReadDatabase(db, oid, row);
        if (rc != ERROR_SUCCESS)
            return rc;
        auto handle = std::make_shared<DatabaseHandle>();
        handle->generation = db.generation;
        handle->database = oid;
        handle->flags = flags;
        if (propid != 0) {
            const auto sort =
                std::find_if(row.sorts.begin(), row.sorts.end(),
                             [&](const SORTORDERSPEC& s) { return s.propid == propid; });
            if (sort == row.sorts.end())
                return ERROR_INVALID_PARAMETER;
            handle->order = SortOrder{sort->propid, sort->dwFlags};
        }
        if (window) {
            WriteScope write(db);
            if ((rc = write.begun()) != ERROR_SUCCESS)
                return rc;
            Query insert(db, kAddWatcher);
            const auto value = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(window));
            const int step = insert.bind(1, oid).bind(2, ::getpid()).bind(3, value).step();
            if (step != SQLITE_DONE)
                return ErrorOf(step);
            if ((rc = write.commit()) != ERROR_SUCCESS)
                return rc;
            handle->watcher = db.lastInsertId();
        }
        ++openCounts[oid];
        opened = RegisterHandle(handle);
        *poid = oid;
        return ERROR_SUCCESS;
    });
    return opened;
}

// The handle behind `h` if it belongs to the open connection; caller holds storeLock.
std::shared_ptr<DatabaseHandle> HandleOf(HANDLE h, const Connection& db, LONG& error) {
    auto handle = LookupHandleAs<DatabaseHandle>(h);
    if (!handle || handle->generation != db.generation) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return handle;
}

LONG ReadProps(Connection& db, CEOID record, WORD* count, const CEPROPID* wanted,
               std::vector<StoredProp>& props) {
    if (wanted) {
        for (WORD i = 0; i < *count; ++i) {
            Query query(db, kReadProp);
            const int rc = query.bind(1, record).bind(2, wanted[i]).step();
            if (rc == SQLITE_ROW)
                props.push_back(PropFromColumn(wanted[i], query, 0));
            else if (rc == SQLITE_DONE)
                props.push_back(StoredProp{wanted[i], false, 0, {}, {}});
            else
                return ErrorOf(rc);
        }
        return ERROR_SUCCESS;
    }
    Query query(db, kReadProps);
    query.bind(1, record);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        props.push_back(PropFromColumn(static_cast<CEPROPID>(query.integer(0)), query, 1));
    if (rc != SQLITE_DONE)
        return ErrorOf(rc);
    if (props.size() > 0xFFFF)
        return ERROR_INVALID_DATA;
    *count = static_cast<WORD>(props.size());
    return ERROR_SUCCESS;
}

} // namespace

// ---- Batch -----------------------------------------------------------------------------------

ObjectStoreBatch::ObjectStoreBatch() : begun(ERROR_GEN_FAILURE), open(false) {
    storeLock.lock();
    LONG error = ERROR_SUCCESS;
    if (batchDepth > 0) {
        begun = ERROR_INVALID_FUNCTION; // batches do not nest
        return;
    }
    Connection* db = CurrentConnection(Access::Write, error);
    if (!db) {
        begun = error;
        return;
    }
    begun = Run(*db, kBeginWrite);
    if (begun != ERROR_SUCCESS)
        return;
    open = true;
    batchDepth = 1;
    batchGeneration = db->generation;
}

ObjectStoreBatch::~ObjectStoreBatch() {
    if (open) {
        if (connection && connection->generation == batchGeneration)
            Run(*connection, kRollback);
        // Caches may hold what the undone writes made.
        indexes.clear();
        pendingNotes.clear();
        batchDepth = 0;
    }
    storeLock.unlock();
}

LONG ObjectStoreBatch::Commit() {
    if (!open)
        return begun != ERROR_SUCCESS ? begun : ERROR_INVALID_FUNCTION;
    open = false;
    batchDepth = 0;
    LONG rc = ERROR_GEN_FAILURE;
    if (connection && connection->generation == batchGeneration) {
        rc = Run(*connection, kCommit);
        if (rc == ERROR_SUCCESS)
            connection->bumpChangeCount();
        if (rc != ERROR_SUCCESS) {
            Run(*connection, kRollback);
            indexes.clear();
            pendingNotes.clear();
        }
    }
    std::vector<Notification> outgoing;
    outgoing.swap(pendingNotes);
    // Posting happens under the lock here (the batch holds it); PostMessage only queues.
    PostNotifications(outgoing);
    return rc;
}

std::uint64_t DatabaseVersion(CEOID database) {
    std::uint64_t version = 0;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        LONG error = ERROR_SUCCESS;
        version = VersionOf(db, database, error);
        return error;
    });
    return version;
}

} // namespace platform::store

using namespace platform::store;

CEOID CeCreateDatabase(LPCWSTR lpszName, DWORD dwDbaseType, WORD wNumSortOrder,
                       const SORTORDERSPEC* rgSortSpecs) {
    CEOID oid = 0;
    const LONG rc = CreateDatabase(lpszName, dwDbaseType, wNumSortOrder, rgSortSpecs, 0, oid);
    SetLastError(static_cast<DWORD>(rc));
    return oid;
}

CEOID CeCreateDatabaseEx(PCEGUID, const CEDBASEINFO* info) {
    if (!info || !(info->dwFlags & CEDB_VALIDNAME)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The name must be terminated inside its array.
    const WCHAR* end = std::find(info->szDbaseName, info->szDbaseName + CEDB_MAXDBASENAMELEN, 0);
    if (end == info->szDbaseName + CEDB_MAXDBASENAMELEN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD type = (info->dwFlags & CEDB_VALIDTYPE) ? info->dwDbaseType : 0;
    const WORD sorts = (info->dwFlags & CEDB_VALIDSORTSPEC) ? info->wNumSortOrder : 0;
    const DWORD flags = (info->dwFlags & CEDB_VALIDDBFLAGS) ? (info->dwFlags & CEDB_NOCOMPRESS) : 0;
    CEOID oid = 0;
    const LONG rc = CreateDatabase(info->szDbaseName, type, sorts, info->rgSortSpecs, flags, oid);
    SetLastError(static_cast<DWORD>(rc));
    return oid;
}

HANDLE CeOpenDatabase(PCEOID poid, LPCWSTR lpszName, CEPROPID propid, DWORD dwFlags,
                      HWND hwndNotify) {
    return OpenDatabase(poid, lpszName, propid, dwFlags, hwndNotify);
}

HANDLE CeOpenDatabaseEx(PCEGUID, PCEOID poid, LPCWSTR lpszName, CEPROPID propid, DWORD dwFlags,
                        const CENOTIFYREQUEST* pRequest) {
    if (pRequest && (pRequest->dwFlags & CEDB_EXNOTIFICATION)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return OpenDatabase(poid, lpszName, propid, dwFlags, pRequest ? pRequest->hwnd : nullptr);
}

CEOID CeSeekDatabase(HANDLE hDatabase, DWORD dwSeekType, DWORD_PTR dwValue, LPDWORD lpdwIndex) {
    CEOID answer = 0;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDatabase, db, rc);
        if (!handle)
            return rc;
        auto index = IndexFor(db, *handle, rc);
        if (!index)
            return rc;
        const std::vector<IndexEntry>& entries = index->entries;
        const std::size_t size = entries.size();
        std::optional<std::size_t> target;
        switch (dwSeekType) {
        case CEDB_SEEK_CEOID: {
            const auto found = index->positions.find(static_cast<CEOID>(dwValue));
            if (found == index->positions.end())
                return ERROR_NOT_FOUND;
            target = found->second;
            break;
        }
        case CEDB_SEEK_BEGINNING:
            if (static_cast<DWORD>(dwValue) >= size)
                return ERROR_NO_MORE_ITEMS;
            target = static_cast<DWORD>(dwValue);
            break;
        case CEDB_SEEK_END:
            if (static_cast<DWORD>(dwValue) >= size)
                return ERROR_NO_MORE_ITEMS;
            target = size - 1 - static_cast<DWORD>(dwValue);
            break;
        case CEDB_SEEK_CURRENT: {
            // The handheld passes the signed count in a DWORD.
            const auto step = static_cast<std::int64_t>(static_cast<LONG>(dwValue));
            const Spot spot = Locate(*handle, *index);
            if (step == 0 && !spot.exact)
                return ERROR_NO_DATA;
            const std::int64_t to =
                static_cast<std::int64_t>(spot.slot) + step - (!spot.exact && step > 0 ? 1 : 0);
            if (to < 0 || to >= static_cast<std::int64_t>(size))
                return ERROR_NO_MORE_ITEMS;
            target = static_cast<std::size_t>(to);
            break;
        }
        case CEDB_SEEK_VALUESMALLER:
        case CEDB_SEEK_VALUEFIRSTEQUAL:
        case CEDB_SEEK_VALUEGREATER:
        case CEDB_SEEK_VALUENEXTEQUAL: {
            const auto* value = reinterpret_cast<const CEPROPVAL*>(dwValue);
            if (!value || index->order.propid == 0 || value->propid != index->order.propid)
                return ERROR_INVALID_PARAMETER;
            if (TypeFromPropID(value->propid) == CEVT_LPWSTR && !value->val.lpwstr)
                return ERROR_INVALID_PARAMETER;
            const SortKey sought = KeyOfValue(*value, index->order);
            const WORD type = TypeFromPropID(index->order.propid);
            const int direction = (index->order.flags & CEDB_SORT_DESCENDING) ? -1 : 1;
            // Known values form one run; in it, direction * (value <=> sought) never falls.
            const auto firstKnown =
                entries.begin() + static_cast<std::ptrdiff_t>(index->knownBegin);
            const auto endKnown = entries.begin() + static_cast<std::ptrdiff_t>(index->knownEnd);
            auto order = [&](const IndexEntry& e) {
                return direction * CompareValues(e.key, sought, type);
            };
            const auto lower = std::partition_point(
                firstKnown, endKnown, [&](const IndexEntry& e) { return order(e) < 0; });
            const auto upper = std::partition_point(
                lower, endKnown, [&](const IndexEntry& e) { return order(e) <= 0; });
            auto slotOf = [&](auto it) { return static_cast<std::size_t>(it - entries.begin()); };
            const bool ascending = direction > 0;
            if (dwSeekType == CEDB_SEEK_VALUEFIRSTEQUAL) {
                if (lower != upper)
                    target = slotOf(lower);
            } else if (dwSeekType == CEDB_SEEK_VALUENEXTEQUAL) {
                const Spot spot = Locate(*handle, *index);
                const std::size_t next = spot.exact ? spot.slot + 1 : spot.slot;
                if (next < size && entries[next].key.known &&
                    CompareValues(entries[next].key, sought, type) == 0)
                    target = next;
            } else {
                const bool smaller = dwSeekType == CEDB_SEEK_VALUESMALLER;
                // Smaller values lie before `lower` going up, after `upper` going down.
                if (smaller == ascending) {
                    if (lower != firstKnown)
                        target = slotOf(lower) - 1;
                } else if (upper != endKnown) {
                    target = slotOf(upper);
                }
            }
            if (!target)
                return ERROR_NOT_FOUND;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
        }
        MoveTo(*handle, *index, *target);
        answer = handle->current;
        if (lpdwIndex)
            *lpdwIndex = static_cast<DWORD>(*target);
        return ERROR_SUCCESS;
    });
    return answer;
}

CEOID CeReadRecordPropsEx(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, const CEPROPID* rgPropID,
                          LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, HANDLE hHeap) {
    if (!lpcPropID || !lplpBuffer || !lpcbBuffer || hHeap || (rgPropID && *lpcPropID == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CEOID answer = 0;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDbase, db, rc);
        if (!handle)
            return rc;
        auto index = IndexFor(db, *handle, rc);
        if (!index)
            return rc;
        const Spot spot = Locate(*handle, *index);
        if (!spot.exact)
            return ERROR_NO_DATA;
        const CEOID record = index->entries[spot.slot].oid;
        std::vector<StoredProp> props;
        WORD count = *lpcPropID;
        if ((rc = ReadProps(db, record, &count, rgPropID, props)) != ERROR_SUCCESS)
            return rc;
        const std::size_t needed = BufferSize(props);
        if (needed > 0xFFFFFFFFu)
            return ERROR_INVALID_DATA;
        if (*lplpBuffer == nullptr || *lpcbBuffer < needed) {
            if (!(dwFlags & CEDB_ALLOWREALLOC)) {
                *lpcbBuffer = static_cast<DWORD>(needed);
                return ERROR_INSUFFICIENT_BUFFER;
            }
            HLOCAL grown = *lplpBuffer ? LocalReAlloc(*lplpBuffer, needed, LMEM_MOVEABLE)
                                       : LocalAlloc(LMEM_FIXED, needed);
            if (!grown)
                return ERROR_NOT_ENOUGH_MEMORY;
            *lplpBuffer = static_cast<LPBYTE>(grown);
            *lpcbBuffer = static_cast<DWORD>(needed);
        }
        FillBuffer(props, *lplpBuffer);
        *lpcPropID = count;
        answer = record;
        if (handle->flags & CEDB_AUTOINCREMENT)
            MoveTo(*handle, *index, spot.slot + 1);
        else
            MoveTo(*handle, *index, spot.slot);
        return ERROR_SUCCESS;
    });
    return answer;
}

CEOID CeReadRecordProps(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, const CEPROPID* rgPropID,
                        LPBYTE* lplpBuffer, LPDWORD lpcbBuffer) {
    return CeReadRecordPropsEx(hDbase, dwFlags, lpcPropID, rgPropID, lplpBuffer, lpcbBuffer,
                               nullptr);
}

CEOID CeWriteRecordProps(HANDLE hDbase, CEOID oidRecord, WORD cPropID, const CEPROPVAL* rgPropVal) {
    if (cPropID == 0 || !rgPropVal) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t total = 0;
    for (WORD i = 0; i < cPropID; ++i) {
        std::size_t bytes = 0;
        if (CheckValue(rgPropVal[i], bytes) != ERROR_SUCCESS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        total += bytes;
    }
    if (total > CEDB_MAXRECORDSIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CEOID answer = 0;
    WithStore(Access::Write, [&](Connection& db) -> LONG {
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDbase, db, rc);
        if (!handle)
            return rc;
        WriteScope write(db);
        if ((rc = write.begun()) != ERROR_SUCCESS)
            return rc;
        std::int64_t record = oidRecord;
        if (record == 0) {
            Query insert(db, kInsertObject);
            const int step = insert.bind(1, handle->database).step();
            if (step != SQLITE_DONE)
                return ErrorOf(step);
            record = db.lastInsertId();
            if (record > kLargestOid)
                return ERROR_DATABASE_FULL;
        } else {
            Query owner(db, kRecordDatabase);
            const int step = owner.bind(1, record).step();
            if (step == SQLITE_DONE || (step == SQLITE_ROW && owner.integer(0) != handle->database))
                return ERROR_NOT_FOUND;
            if (step != SQLITE_ROW)
                return ErrorOf(step);
        }
        for (WORD i = 0; i < cPropID; ++i) {
            const CEPROPVAL& value = rgPropVal[i];
            if (value.wFlags & CEDB_PROPDELETE) {
                Query remove(db, kDeleteProp);
                const int step = remove.bind(1, record).bind(2, value.propid).step();
                if (step != SQLITE_DONE)
                    return ErrorOf(step);
                continue;
            }
            Query set(db, kSetProp);
            set.bind(1, record).bind(2, value.propid);
            std::string text;
            switch (TypeFromPropID(value.propid)) {
            case CEVT_LPWSTR:
                text = platform::ToUtf8(value.val.lpwstr);
                set.bind(3, text);
                break;
            case CEVT_BLOB:
                set.bindBlob(3, value.val.blob.lpb, value.val.blob.dwCount);
                break;
            default:
                set.bind(3, NumberOf(value));
                break;
            }
            const int step = set.step();
            if (step != SQLITE_DONE)
                return ErrorOf(step);
        }
        rc = write.changed(handle->database, oidRecord ? DB_CEOID_CHANGED : DB_CEOID_CREATED,
                           static_cast<CEOID>(record), handle->watcher);
        if (rc != ERROR_SUCCESS)
            return rc;
        if ((rc = write.commit()) != ERROR_SUCCESS)
            return rc;
        answer = static_cast<CEOID>(record);
        return ERROR_SUCCESS;
    });
    return answer;
}

BOOL CeDeleteRecord(HANDLE hDatabase, CEOID oidRecord) {
    const LONG result = WithStore(Access::Write, [&](Connection& db) -> LONG {
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDatabase, db, rc);
        if (!handle)
            return rc;
        WriteScope write(db);
        if ((rc = write.begun()) != ERROR_SUCCESS)
            return rc;
        Query remove(db, kDeleteRecord);
        const int step = remove.bind(1, oidRecord).bind(2, handle->database).step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        if (db.changes() == 0)
            return ERROR_NOT_FOUND;
        rc = write.changed(handle->database, DB_CEOID_RECORD_DELETED, oidRecord, handle->watcher);
        return rc == ERROR_SUCCESS ? write.commit() : rc;
    });
    return result == ERROR_SUCCESS;
}

BOOL CeDeleteDatabase(CEOID oid) {
    const LONG result = WithStore(Access::Write, [&](Connection& db) -> LONG {
        if (openCounts.count(oid))
            return ERROR_SHARING_VIOLATION;
        WriteScope write(db);
        LONG rc = write.begun();
        if (rc != ERROR_SUCCESS)
            return rc;
        // Handles of other programs learn it from their window, if they have one.
        rc = write.changed(oid, DB_CEOID_DATABASE_DELETED, oid, 0);
        if (rc != ERROR_SUCCESS)
            return rc;
        Query remove(db, kDeleteDatabase);
        const int step = remove.bind(1, oid).step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        if (db.changes() == 0)
            return ERROR_FILE_NOT_FOUND;
        return write.commit();
    });
    return result == ERROR_SUCCESS;
}

HANDLE CeFindFirstDatabase(DWORD dwDbaseType) {
    HANDLE found = INVALID_HANDLE_VALUE;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        auto enumeration = std::make_shared<EnumHandle>();
        Query query(db, kDatabasesOfType);
        query.bind(1, dwDbaseType);
        int rc;
        while ((rc = query.step()) == SQLITE_ROW)
            enumeration->databases.push_back(static_cast<CEOID>(query.integer(0)));
        if (rc != SQLITE_DONE)
            return ErrorOf(rc);
        found = platform::RegisterHandle(enumeration);
        return ERROR_SUCCESS;
    });
    return found;
}

CEOID CeFindNextDatabase(HANDLE hEnum) {
    auto enumeration = platform::LookupHandleAs<EnumHandle>(hEnum);
    if (!enumeration) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::scoped_lock guard(storeLock);
    if (enumeration->next >= enumeration->databases.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    return enumeration->databases[enumeration->next++];
}

BOOL CeOidGetInfo(CEOID oid, CEOIDINFO* oidInfo) {
    if (!oidInfo || oid == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG result = WithStore(Access::Read, [&](Connection& db) -> LONG {
        Query owner(db, kRecordDatabase);
        const int step = owner.bind(1, oid).step();
        if (step == SQLITE_DONE)
            return ERROR_INVALID_PARAMETER;
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        std::memset(oidInfo, 0, sizeof *oidInfo);
        if (owner.type(0) != SQLITE_NULL) {
            oidInfo->wObjType = OBJTYPE_RECORD;
            oidInfo->infRecord.oidParent = static_cast<CEOID>(owner.integer(0));
            return ERROR_SUCCESS;
        }
        DatabaseRow row;
        const LONG rc = ReadDatabase(db, oid, row);
        if (rc != ERROR_SUCCESS)
            return rc;
        Query count(db, kRecordCount);
        const int counted = count.bind(1, oid).step();
        if (counted != SQLITE_ROW)
            return ErrorOf(counted);
        CEDBASEINFO& info = oidInfo->infDatabase;
        oidInfo->wObjType = OBJTYPE_DATABASE;
        info.dwFlags = CEDB_VALIDNAME | CEDB_VALIDTYPE | CEDB_VALIDSORTSPEC | CEDB_VALIDMODTIME |
                       CEDB_VALIDDBFLAGS | row.flags;
        const std::size_t length = std::min<std::size_t>(row.name.size(), CEDB_MAXDBASENAMELEN - 1);
        std::copy_n(row.name.begin(), length, info.szDbaseName);
        info.dwDbaseType = row.type;
        info.wNumRecords = static_cast<WORD>(std::min<std::int64_t>(count.integer(0), 0xFFFF));
        info.wNumSortOrder = static_cast<WORD>(row.sorts.size());
        info.ftLastModified = FileTimeOf(row.modified);
        std::copy(row.sorts.begin(), row.sorts.end(), info.rgSortSpecs);
        return ERROR_SUCCESS;
    });
    return result == ERROR_SUCCESS;
}

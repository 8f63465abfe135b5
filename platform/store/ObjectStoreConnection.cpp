#include "platform/store/ObjectStoreInternal.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/SqliteDamagedFile.h"
#include "platform/base/StoreNotice.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::store::internal {

using platform::detail::IdentityOf;

namespace {

// Databases and records share the object table, so their ids come from one AUTOINCREMENT
// sequence and are never reused: a walker or cache holding a deleted record's id must find
// nothing rather than a newer record. `version` changes with every write to a database's
// records; every program's caches compare it. `changelog` names the record each of the latest
// versions wrote, in the same transaction, so a sort index of any program follows the changes
// one record at a time instead of reading every record again. `watchers` are the notification
// windows of the open handles of all programs.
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
    modified INTEGER NOT NULL,
    records INTEGER NOT NULL DEFAULT 0);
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
CREATE TABLE IF NOT EXISTS changelog(
    db INTEGER NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    record INTEGER NOT NULL,
    PRIMARY KEY(db, version)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sortkeys(
    record INTEGER NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,
    propid INTEGER NOT NULL,
    db INTEGER NOT NULL,
    grp INTEGER NOT NULL,
    key NOT NULL,
    PRIMARY KEY(record, propid)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS sortkeys_order ON sortkeys(db, propid, grp, key, record);
CREATE TABLE IF NOT EXISTS numbers(
    digits TEXT NOT NULL,
    record INTEGER NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,
    propid INTEGER NOT NULL,
    PRIMARY KEY(digits, record, propid)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS numbers_record ON numbers(record, propid);
CREATE TABLE IF NOT EXISTS rankblocks(
    db INTEGER NOT NULL,
    propid INTEGER NOT NULL,
    grp INTEGER NOT NULL,
    key NOT NULL,
    record INTEGER NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY(db, propid, grp, key, record)) WITHOUT ROWID;
)sql";

// Files of version 1 kept no sort keys and files of version 2 no number index or record counts:
// all are filled once when such a file is opened. Files of version 3 kept no key blocks: they
// are filled once, and again whenever they are found not to agree with the records.
constexpr int kSchemaVersion = 4;
constexpr int kFirstCountingVersion = 3;

// What no longer fits together once a damaged file's unreadable rows are gone: a database
// whose object row was lost gets it back; records of a lost database, values of a lost record
// and windows watching a lost database go. The change log and the sort keys are not carried: every
// version moves on, so caches over a database read it afresh, and the keys are made again.
constexpr const char* kMendCarriedRows = R"sql(
DELETE FROM databases WHERE oid IN (SELECT oid FROM objects WHERE db IS NOT NULL);
INSERT OR IGNORE INTO objects(oid, db) SELECT oid, NULL FROM databases;
DELETE FROM objects WHERE db IS NULL AND oid NOT IN (SELECT oid FROM databases);
DELETE FROM objects WHERE db IS NOT NULL AND db NOT IN (SELECT oid FROM databases);
DELETE FROM props WHERE record NOT IN (SELECT oid FROM objects);
DELETE FROM watchers WHERE db NOT IN (SELECT oid FROM databases);
UPDATE databases SET version = version + 1;
)sql";

struct StoreCounts {
    std::int64_t databases = 0;
    std::int64_t records = 0;
    std::int64_t values = 0;
};

StoreCounts CountStore(Connection& db) {
    return {detail::CountOf(db, "SELECT count(*) FROM databases"),
            detail::CountOf(db, "SELECT count(*) FROM objects WHERE db IS NOT NULL"),
            detail::CountOf(db, "SELECT count(*) FROM props")};
}

// A record whose values all lay where the file could not be read is gone, not empty: a
// message without text, sender or time is nothing a user can keep.
// After SQLite's recovery, values may be missing from anywhere.
bool DropEmptiedRecords(Connection& db, const detail::CarriedTable& values, bool anywhere) {
    if (anywhere)
        return db.exec("DELETE FROM objects WHERE db IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                       "props WHERE record = objects.oid)") == SQLITE_OK;
    if (values.unreadable.empty())
        return true;
    std::string sql = "DELETE FROM objects WHERE db IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                      "props WHERE record = objects.oid) AND (";
    for (std::size_t i = 0; i < values.unreadable.size(); ++i) {
        const auto& [first, last] = values.unreadable[i];
        sql += (i ? " OR oid BETWEEN " : "oid BETWEEN ") + std::to_string(first) + " AND " +
               std::to_string(last);
    }
    sql += ")";
    return db.exec(sql.c_str()) == SQLITE_OK;
}

// Carries what can still be read of a damaged store into this fresh one, inside the
// transaction that made it, and traces what was kept and what was lost. A failed carry-over
// leaves the fresh file as it was.
void CarryOver(Connection& db, const std::filesystem::path& from) {
    // The values are read page by page, so that only records read whole are carried.
    detail::DamagedFile damaged(from, {"props"});
    std::vector<detail::CarriedTable> tables;
    StoreCounts read;
    StoreCounts filled;
    const auto freshIsEmpty = [&] {
        return detail::CountOf(db, "SELECT count(*) FROM objects") == 0;
    };
    const auto carry = [&] {
        tables.push_back(damaged.copyTable(db, "objects", "oid, db", "rowid"));
        tables.push_back(damaged.copyTable(
            db, "databases", "oid, name, folded, type, flags, sorts, version, modified", "rowid"));
        if (damaged.lostRows())
            tables.push_back(CarryWholeRecords(db, damaged));
        else
            tables.push_back(damaged.copyTable(db, "props", "record, propid, value", "record"));
        tables.push_back(damaged.copyTable(db, "watchers", "id, db, pid, hwnd", "rowid"));
        // The sort keys name each record's database too: a record whose object row was lost
        // gets it back from them.
        damaged.copyTable(db, "sortkeys", "record, propid, db, grp, key", "record");
        if (db.exec("INSERT OR IGNORE INTO objects(oid, db) SELECT record, min(db) FROM sortkeys "
                    "WHERE db IN (SELECT oid FROM databases) GROUP BY record") != SQLITE_OK ||
            db.exec("DELETE FROM sortkeys") != SQLITE_OK) // made afresh from the values
            return false;
        read = CountStore(db);
        const bool emptiedDropped = DropEmptiedRecords(db, tables[2], damaged.recovered());
        filled = CountStore(db);
        return emptiedDropped && db.exec(kMendCarriedRows) == SQLITE_OK &&
               damaged.keepSequence(db, "objects") && damaged.keepSequence(db, "watchers");
    };
    // Another program that wrote the fresh file first found the damage too, and tells of it.
    const bool ours = !damaged.readable() || freshIsEmpty();
    if (!detail::CarryRowsOver(db, "object store", damaged, freshIsEmpty, carry)) {
        if (ours)
            RaiseStoreNotice(StoreNotice{"object store", true, 0, from, {}});
        return;
    }
    const StoreCounts kept = CountStore(db);
    RaiseStoreNotice(StoreNotice{"object store", true, kept.records, from, {}});
    tables[0].carried = kept.databases + kept.records;
    tables[1].carried = kept.databases;
    tables[2].carried = kept.values;
    std::string dropped;
    if (read.records != filled.records)
        dropped += "; dropped " + std::to_string(read.records - filled.records) +
                   " records whose values were all unreadable";
    if (filled.records != kept.records || filled.values != kept.values)
        dropped += "; dropped " + std::to_string(filled.records - kept.records) +
                   " records whose database was lost and " +
                   std::to_string(filled.values - kept.values) + " values whose record was lost";
    std::fprintf(stderr, "%s\n",
                 detail::DescribeCarryOver("object store", from, tables, dropped).c_str());
}

} // namespace

const std::array<const char*, kSqlCount> kSqlText = {
    "SELECT db FROM objects WHERE oid = ?1",
    "SELECT propid, value FROM props WHERE record = ?1 ORDER BY propid",
    "SELECT value FROM props WHERE record = ?1 AND propid = ?2",
    "INSERT INTO objects(db) VALUES(?1)",
    "INSERT OR REPLACE INTO props(record, propid, value) VALUES(?1, ?2, ?3)",
    "DELETE FROM props WHERE record = ?1 AND propid = ?2",
    "DELETE FROM objects WHERE oid = ?1 AND db = ?2",
    "UPDATE databases SET version = version + 1, modified = ?2 WHERE oid = ?1 RETURNING version",
    "SELECT version FROM databases WHERE oid = ?1",
    "SELECT oid FROM databases WHERE folded = ?1",
    "SELECT name, type, flags, sorts, modified FROM databases WHERE oid = ?1",
    "INSERT INTO databases(oid, name, folded, type, flags, sorts, modified) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
    "DELETE FROM objects WHERE oid = ?1 AND db IS NULL",
    "SELECT records FROM databases WHERE oid = ?1",
    "SELECT oid FROM databases WHERE ?1 = 0 OR type = ?1 ORDER BY oid",
    "SELECT o.oid, p.value FROM objects o LEFT JOIN props p ON p.record = o.oid AND "
    "p.propid = ?2 WHERE o.db = ?1",
    "SELECT oid FROM objects WHERE db = ?1 ORDER BY oid",
    "INSERT OR REPLACE INTO changelog(db, version, record) VALUES(?1, ?2, ?3)",
    "DELETE FROM changelog WHERE db = ?1 AND version <= ?2",
    "SELECT version, record FROM changelog WHERE db = ?1 AND version > ?2 ORDER BY version",
    "SELECT p.value FROM objects o LEFT JOIN props p ON p.record = o.oid AND p.propid = ?2 "
    "WHERE o.oid = ?1 AND o.db = ?3",
    "INSERT OR REPLACE INTO sortkeys(record, propid, db, grp, key) VALUES(?1, ?2, ?3, ?4, ?5)",
    "SELECT grp, key FROM sortkeys WHERE record = ?1 AND propid = ?2 AND db = ?3",
    "SELECT 0, 0 FROM objects WHERE oid = ?1 AND db = ?3",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 "
    "ORDER BY grp, key, record LIMIT 1 OFFSET ?3",
    "SELECT oid, 0, 0 FROM objects WHERE db = ?1 ORDER BY oid LIMIT 1 OFFSET ?3",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 "
    "ORDER BY grp DESC, key DESC, record DESC LIMIT 1 OFFSET ?3",
    "SELECT oid, 0, 0 FROM objects WHERE db = ?1 ORDER BY oid DESC LIMIT 1 OFFSET ?3",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) > (?3, ?4, ?5) ORDER BY grp, key, record LIMIT 1 OFFSET ?6",
    "SELECT oid, 0, 0 FROM objects WHERE db = ?1 AND oid > ?5 ORDER BY oid LIMIT 1 OFFSET ?6",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) < (?3, ?4, ?5) ORDER BY grp DESC, key DESC, record DESC LIMIT 1 "
    "OFFSET ?6",
    "SELECT oid, 0, 0 FROM objects WHERE db = ?1 AND oid < ?5 ORDER BY oid DESC LIMIT 1 "
    "OFFSET ?6",
    "SELECT count(*) FROM sortkeys WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) < (?3, ?4, ?5)",
    "SELECT count(*) FROM objects WHERE db = ?1 AND oid < ?5",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 AND grp = ?3 AND "
    "key = ?4 ORDER BY record LIMIT 1",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 AND grp = ?3 AND "
    "key < ?4 ORDER BY key DESC, record DESC LIMIT 1",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 AND grp = ?3 AND "
    "key > ?4 ORDER BY key, record LIMIT 1",
    "DELETE FROM numbers WHERE record = ?1 AND propid = ?2",
    "INSERT OR IGNORE INTO numbers(digits, record, propid) VALUES(?1, ?2, ?3)",
    "UPDATE databases SET records = records + ?2 WHERE oid = ?1",
    "SELECT n.record, n.propid FROM numbers n JOIN objects o ON o.oid = n.record "
    "WHERE n.digits = ?1 AND o.db = ?2",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 "
    "ORDER BY grp, key, record",
    "SELECT oid, 0, 0 FROM objects WHERE db = ?1 ORDER BY oid",
    "SELECT propid, grp, key FROM sortkeys WHERE record = ?1",
    "SELECT count(*) FROM sortkeys WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) >= (?3, ?4, ?5) AND (grp, key, record) < (?6, ?7, ?8)",
    "SELECT count(*) FROM objects WHERE db = ?1 AND oid >= ?5 AND oid < ?8",
    "SELECT record, grp, key FROM sortkeys WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) >= (?3, ?4, ?5) ORDER BY grp, key, record LIMIT 1 OFFSET ?6",
    "SELECT oid, 0, 0 FROM objects WHERE db = ?1 AND oid >= ?5 ORDER BY oid LIMIT 1 OFFSET ?6",
    "SELECT grp, key, record, count FROM rankblocks WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) <= (?3, ?4, ?5) ORDER BY grp DESC, key DESC, record DESC LIMIT 1",
    "SELECT grp, key, record, count FROM rankblocks WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) < (?3, ?4, ?5) ORDER BY grp DESC, key DESC, record DESC LIMIT 1",
    "SELECT grp, key, record, count FROM rankblocks WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) > (?3, ?4, ?5) ORDER BY grp, key, record LIMIT 1",
    "SELECT grp, key, record, count FROM rankblocks WHERE db = ?1 AND propid = ?2 "
    "ORDER BY grp, key, record",
    "SELECT grp, key, record, count FROM rankblocks WHERE db = ?1 AND propid = ?2 "
    "ORDER BY grp DESC, key DESC, record DESC",
    "SELECT coalesce(sum(count), 0) FROM rankblocks WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) < (?3, ?4, ?5)",
    "UPDATE rankblocks SET count = count + ?6 WHERE db = ?1 AND propid = ?2 AND "
    "(grp, key, record) = (SELECT grp, key, record FROM rankblocks WHERE db = ?1 AND "
    "propid = ?2 AND (grp, key, record) <= (?3, ?4, ?5) ORDER BY grp DESC, key DESC, "
    "record DESC LIMIT 1) RETURNING grp, key, record, count",
    "UPDATE rankblocks SET count = ?6 WHERE db = ?1 AND propid = ?2 AND grp = ?3 AND "
    "key = ?4 AND record = ?5",
    "INSERT INTO rankblocks(db, propid, grp, key, record, count) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
    "DELETE FROM rankblocks WHERE db = ?1 AND propid = ?2 AND grp = ?3 AND key = ?4 AND "
    "record = ?5",
    "DELETE FROM rankblocks WHERE db = ?1",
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

int Connection::open(const std::filesystem::path* carryFrom) {
    int rc = openFile();
    if (rc != SQLITE_OK)
        return note(rc);
    if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
        return rc;
    if ((rc = exec(kSchema)) == SQLITE_OK && carryFrom)
        CarryOver(*this, *carryFrom);
    const std::int64_t version =
        rc == SQLITE_OK ? detail::CountOf(*this, "PRAGMA user_version") : 0;
    const bool rebuild = carryFrom || version < kFirstCountingVersion;
    if (rc == SQLITE_OK && rebuild) {
        // Files before version 3 counted no records; a carried file's counts are made again.
        if (detail::CountOf(*this, "SELECT count(*) FROM pragma_table_info('databases') WHERE "
                                   "name = 'records'") == 0)
            rc = exec("ALTER TABLE databases ADD COLUMN records INTEGER NOT NULL DEFAULT 0");
        if (rc == SQLITE_OK)
            rc = exec("UPDATE databases SET records = (SELECT count(*) FROM objects WHERE db = "
                      "databases.oid)");
        if (rc == SQLITE_OK &&
            (RebuildSortKeys(*this) != ERROR_SUCCESS || RebuildNumbers(*this) != ERROR_SUCCESS))
            rc = SQLITE_ERROR;
    }
    // A file of an older build, or one an older build wrote to since, has blocks that do not
    // count its records; checking costs a read of the blocks, not of the records.
    if (rc == SQLITE_OK && (rebuild || version < kSchemaVersion || !RanksAgree(*this)) &&
        RebuildRanks(*this) != ERROR_SUCCESS)
        rc = SQLITE_ERROR;
    if (rc == SQLITE_OK && version < kSchemaVersion) {
        const std::string stamp = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
        rc = exec(stamp.c_str());
    }
    if (rc != SQLITE_OK || (rc = forgetDeadWatchers()) != SQLITE_OK) {
        exec("ROLLBACK");
        return rc;
    }
    return exec("COMMIT");
}

void Connection::openChangeCounter(const std::filesystem::path& root) {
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

void Connection::close() {
    if (changeCounter)
        ::munmap(changeCounter, sizeof(std::uint64_t));
    changeCounter = nullptr;
    SqliteConnection::close();
}

int Connection::forgetDeadWatchers() {
    sqlite3_stmt* list = nullptr;
    int rc = sqlite3_prepare_v2(handle(), "SELECT DISTINCT pid FROM watchers", -1, &list, nullptr);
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

LONG Run(Connection& connection, Sql which) {
    Query query(connection, which);
    const int rc = query.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc);
}

// ---- Process state
// ---------------------------------------------------------------------------

// One lock for the whole object store of the process: the connection, the caches, the open
// handles' positions. Recursive so that a batch's owner can go on calling. Lock order:
// storeLock, then DeviceRoot's and the handle table's own locks.
std::recursive_mutex storeLock;
std::unique_ptr<Connection> connection;  // guarded by storeLock
std::uint64_t connectionGeneration = 0;  // guarded by storeLock
std::map<CEOID, int> openCounts;         // guarded by storeLock
std::vector<Notification> pendingNotes;  // guarded by storeLock
std::vector<std::int64_t> staleWatchers; // guarded by storeLock
int batchDepth = 0;                      // guarded by storeLock
std::uint64_t batchGeneration = 0;       // guarded by storeLock

std::optional<std::filesystem::path> pendingCarry; // guarded by storeLock

LONG OpenConnection(const std::filesystem::path& file) {
    connection.reset();
    openCounts.clear();
    // A file found damaged inside a batch is carried over once the batch is given up.
    std::optional<std::filesystem::path> carryFrom = std::exchange(pendingCarry, std::nullopt);
    if (carryFrom && carryFrom->parent_path() != file.parent_path())
        carryFrom.reset();
    auto fresh = std::make_unique<Connection>(file);
    int rc = fresh->open(carryFrom ? &*carryFrom : nullptr);
    if (rc != SQLITE_OK && fresh->damage) {
        const auto identity = fresh->identity;
        const int damage = fresh->damage;
        const std::string message = fresh->damageMessage;
        fresh.reset();
        carryFrom = detail::MoveDamagedFileAside(file, identity, "object store", damage, message);
        fresh = std::make_unique<Connection>(file);
        rc = fresh->open(carryFrom ? &*carryFrom : nullptr);
    }
    if (rc != SQLITE_OK) {
        // A store that is only busy opens on a later call; one that cannot be opened at all is
        // told of, or every write would fail unseen.
        if (ErrorOf(rc) != ERROR_BUSY) {
            const std::string reason = sqlite3_errstr(rc);
            if (RaiseStoreNotice(StoreNotice{"object store", false, 0, file, reason}))
                std::fprintf(stderr, "object store: %s cannot be opened (%s)\n", file.c_str(),
                             reason.c_str());
        }
        return ErrorOf(rc);
    }
    fresh->generation = ++connectionGeneration;
    fresh->root = file.parent_path();
    fresh->openChangeCounter(fresh->root);
    if (carryFrom)
        fresh->bumpChangeCount();
    fresh->identityChecked = std::chrono::steady_clock::now();
    connection = std::move(fresh);
    return ERROR_SUCCESS;
}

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
    const LONG rc = OpenConnection(root / "objectstore.db");
    if (rc != ERROR_SUCCESS) {
        error = rc;
        return nullptr;
    }
    // A file found damaged here was dealt with before the call read anything: the call goes on
    // with what was carried over, and the trace tells what was lost.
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

namespace {

// How many of a database's latest changes the log keeps, and how often it is trimmed: an index
// further behind reads the database whole, which costs about as much as that many changes.
constexpr std::int64_t kLoggedChanges = 4096;
constexpr std::int64_t kTrimEvery = 256;

} // namespace

LONG WriteScope::logChange(CEOID database, CEOID record) {
    std::int64_t version = 0;
    {
        Query bump(db, kBumpVersion);
        const int rc = bump.bind(1, database).bind(2, NowAsFileTime()).step();
        if (rc == SQLITE_DONE)
            return ERROR_SUCCESS; // no such database: the caller's own statement says so
        if (rc != SQLITE_ROW)
            return ErrorOf(rc);
        version = bump.integer(0);
    }
    Query log(db, kLogChange);
    int rc = log.bind(1, database).bind(2, version).bind(3, record).step();
    if (rc != SQLITE_DONE)
        return ErrorOf(rc);
    if (version % kTrimEvery == 0) {
        Query trim(db, kTrimLog);
        rc = trim.bind(1, database).bind(2, version - kLoggedChanges).step();
        if (rc != SQLITE_DONE)
            return ErrorOf(rc);
    }
    return ERROR_SUCCESS;
}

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

} // namespace platform::store::internal

namespace platform::store {

using namespace internal;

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

bool ChangedRecords(CEOID database, std::uint64_t since, std::uint64_t& version,
                    std::vector<CEOID>& records) {
    bool known = false;
    version = 0;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        LONG error = ERROR_SUCCESS;
        known = ChangesSince(db, database, since, version, records, error);
        return error;
    });
    return known;
}

} // namespace platform::store

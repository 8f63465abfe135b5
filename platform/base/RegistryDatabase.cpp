#include "platform/base/RegistryInternal.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/SqliteDamagedFile.h"
#include "platform/base/StoreNotice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform::registry {

using detail::FileIdentity;
using detail::IdentityOf;

namespace {

// Values are keyed by (key, folded name) so that a read of an open key is one index probe.
// Key ids are AUTOINCREMENT so that the id of a deleted key is never given to a new one: a handle
// still holding it must see ERROR_KEY_DELETED, not somebody else's key.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
    key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    folded TEXT NOT NULL,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, folded)) WITHOUT ROWID;
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES
    (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
    (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
    (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');
PRAGMA user_version = 1;
)sql";

// Keys that no longer hang from one of the roots (their parent was lost with a damaged file),
// with everything below them.
constexpr const char* kDropUnreachableKeys = R"sql(
DELETE FROM keys WHERE id NOT IN (
    WITH RECURSIVE reachable(id) AS (
        SELECT id FROM keys WHERE parent IS NULL AND id IN (1, 2, 3)
        UNION SELECT keys.id FROM keys JOIN reachable ON keys.parent = reachable.id)
    SELECT id FROM reachable);
DELETE FROM vals WHERE key NOT IN (SELECT id FROM keys);
)sql";

// Carries what can still be read of a damaged registry into this fresh one, inside the
// transaction that made it, and traces what was kept and what was lost. A failed carry-over
// leaves the fresh file as it was.
void CarryOver(Database& db, const std::filesystem::path& from) {
    using detail::CountOf;
    detail::DamagedFile damaged(from);
    std::vector<detail::CarriedTable> tables;
    std::int64_t keys = 0;
    std::int64_t values = 0;
    std::int64_t keysKept = 0;
    std::int64_t valuesKept = 0;
    const auto freshIsEmpty = [&] {
        return CountOf(db, "SELECT count(*) FROM keys") == 3 &&
               CountOf(db, "SELECT count(*) FROM vals") == 0;
    };
    const auto carry = [&] {
        tables.push_back(damaged.copyTable(db, "keys", "id, parent, name, folded", "rowid"));
        tables.push_back(damaged.copyTable(db, "vals", "key, folded, name, type, data", "key"));
        keys = CountOf(db, "SELECT count(*) FROM keys");
        values = CountOf(db, "SELECT count(*) FROM vals");
        const bool mended = db.exec(kDropUnreachableKeys) == SQLITE_OK;
        keysKept = CountOf(db, "SELECT count(*) FROM keys");
        valuesKept = CountOf(db, "SELECT count(*) FROM vals");
        return mended && damaged.keepSequence(db, "keys");
    };
    // Another program that wrote the fresh file first found the damage too, and tells of it.
    const bool ours = !damaged.readable() || freshIsEmpty();
    if (!detail::CarryRowsOver(db, "registry", damaged, freshIsEmpty, carry)) {
        if (ours)
            RaiseStoreNotice(StoreNotice{"registry", true, 0, from, {}, "settings"});
        return;
    }
    RaiseStoreNotice(
        StoreNotice{"registry", true, keysKept - 3 + valuesKept, from, {}, "settings"});
    // The roots are the fresh file's own, not carried ones.
    tables[0].carried = keysKept - 3;
    tables[0].refused = std::max<std::int64_t>(tables[0].refused - 3, 0);
    tables[1].carried = valuesKept;
    std::string dropped;
    if (keys != keysKept || values != valuesKept)
        dropped = "; dropped " + std::to_string(keys - keysKept) + " keys and " +
                  std::to_string(values - valuesKept) + " values whose key was lost";
    std::fprintf(stderr, "%s\n",
                 detail::DescribeCarryOver("registry", from, tables, dropped).c_str());
}

} // namespace

const std::array<const char*, kSqlCount> kSqlText = {
    "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)",
    "DELETE FROM keys WHERE id = ?1",
    "INSERT INTO vals(key, folded, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND folded = ?2",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1",
    "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
    "FROM vals WHERE key = ?1",
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT registry_call",
    "RELEASE registry_call",
    "ROLLBACK TO registry_call",
    // Both tables and the version the schema above sets last, in the transaction that makes them.
    "SELECT user_version FROM pragma_user_version WHERE (SELECT count(*) FROM sqlite_schema "
    "WHERE type = 'table' AND name IN ('keys', 'vals')) = 2",
};

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

LONG ErrorOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_CORRUPT:
        return ERROR_REGISTRY_CORRUPT;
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
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// Names compare as the handheld compares them, ignoring case.
std::string Folded(std::wstring_view name) {
    return ToUtf8(detail::FoldCase(name));
}

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the change count is shared between processes");

Database::Database(std::filesystem::path file) : SqliteConnection(std::move(file), kSqlText) {}

// Whether the file holds the registry's tables already, as every open but a file's first finds.
bool Database::schemaMade() {
    Query check(*this, kSchemaMade);
    return check.ready() && check.step() == SQLITE_ROW && check.integer(0) == kSchemaVersion;
}

int Database::open(const std::filesystem::path* carryFrom) {
    int rc = openFile();
    if (rc != SQLITE_OK)
        return rc;
    // Nothing to make: no write lock to wait for, nothing written, and the count that tells
    // the other processes to forget what they read stays as it is.
    if (!carryFrom && schemaMade()) {
        counter.open(counterFile());
        return SQLITE_OK;
    }
    if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
        return rc;
    // Also a fresh file in place of a damaged one: what other processes remember goes.
    counter.open(counterFile());
    const std::uint64_t begun = counter.writeBegins();
    if ((rc = exec(kSchema)) != SQLITE_OK) {
        exec("ROLLBACK");
        counter.writeEnds(begun);
        return rc;
    }
    if (carryFrom)
        CarryOver(*this, *carryFrom);
    rc = exec("COMMIT");
    counter.writeEnds(begun);
    return rc;
}

LONG RunSimple(Database& database, Sql which) {
    Query query(database, which);
    if (!query.ready())
        return ERROR_REGISTRY_IO_FAILED;
    const int rc = query.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc);
}

std::mutex registryLock;
std::unique_ptr<Database> database;
std::unordered_map<std::uintptr_t, OpenKey> openKeys;
thread_local WriteGroupState* writeGroup = nullptr;

LONG BeginWrite(Database& db, std::uint64_t& stamp) {
    LONG rc = RunSimple(db, kBeginWrite);
    if (rc != ERROR_SUCCESS)
        return rc;
    // A write the other programs are not told of would leave them reading the old value.
    if (!db.counter.mapped())
        db.counter.open(db.counterFile());
    if (!db.counter.mapped()) {
        RunSimple(db, kRollback);
        return ERROR_REGISTRY_IO_FAILED;
    }
    stamp = db.counter.writeBegins();
    return ERROR_SUCCESS;
}

LONG BeginWriteGroup(Database& db) {
    std::uint64_t stamp = 0;
    const LONG rc = BeginWrite(db, stamp);
    if (rc != ERROR_SUCCESS)
        return rc;
    writeGroup->db = &db;
    writeGroup->generation = db.generation;
    writeGroup->writeStamp = stamp;
    return ERROR_SUCCESS;
}

void NoteWriteGroupFailure(Database& db, LONG rc) {
    if (!InWriteGroup(db) || !sqlite3_get_autocommit(db.handle()))
        return;
    writeGroup->failed = rc != ERROR_SUCCESS ? rc : static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    db.counter.writeEnds(writeGroup->writeStamp);
    writeGroup->writeStamp = 0;
    writeGroup->db = nullptr;
}

namespace {

std::uint64_t databaseGeneration = 0; // guarded by registryLock
std::uintptr_t nextKeyHandle = 0;     // guarded by registryLock

// Key handles stay below the predefined keys and are never given out twice in a process, so a
// closed handle is refused instead of reaching another key.
constexpr std::uintptr_t kFirstKeyHandle = 0x10000;
constexpr std::uintptr_t kKeyHandleStep = 4;
constexpr std::uintptr_t kLastKeyHandle = 0x7FFFFFF0;

// How long a reader trusts that the file it has open is still the registry: another process
// that found the file damaged moves it aside, and a stat on every read would cost more than the
// read itself. Writes always check.
constexpr auto kReadIdentityCheckInterval = std::chrono::milliseconds(100);

} // namespace

std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                               const std::optional<FileIdentity>& identity, int rc,
                                               const std::string& message) {
    return detail::MoveDamagedFileAside(file, identity, "registry", rc, message);
}

// Opens the registry of the current device root. A file found damaged is moved aside and a
// fresh one opened in its place, holding what could still be read of it.
LONG OpenDatabase(const std::filesystem::path& file,
                  const std::optional<std::filesystem::path>& carryFrom) {
    database.reset();
    auto fresh = std::make_unique<Database>(file);
    int rc = fresh->open(carryFrom ? &*carryFrom : nullptr);
    if (rc != SQLITE_OK && fresh->damage) {
        const auto identity = fresh->identity;
        const int damage = fresh->damage;
        const std::string message = fresh->damageMessage;
        fresh.reset();
        const auto aside = MoveAside(file, identity, damage, message);
        fresh = std::make_unique<Database>(file);
        rc = fresh->open(aside ? &*aside : nullptr);
    }
    if (rc != SQLITE_OK) {
        // Told of unless only busy: every setting would otherwise be lost unseen.
        if (ErrorOf(rc) != ERROR_BUSY) {
            const std::string reason = sqlite3_errstr(rc);
            if (RaiseStoreNotice(StoreNotice{"registry", false, 0, file, reason, "settings"}))
                std::fprintf(stderr, "registry: %s cannot be opened (%s)\n", file.c_str(),
                             reason.c_str());
        }
        return ErrorOf(rc);
    }
    fresh->generation = ++databaseGeneration;
    database = std::move(fresh);
    return ERROR_SUCCESS;
}

Database* CurrentDatabase(Access access, LONG& error) {
    error = ERROR_SUCCESS;
    const std::filesystem::path root = DeviceRoot();
    if (database && database->root == root) {
        const auto now = std::chrono::steady_clock::now();
        if (access == Access::Read && now - database->identityChecked < kReadIdentityCheckInterval)
            return database.get();
        if (IdentityOf(database->file) == database->identity) {
            // Its count is gone with a wiped ".run": follow the new one, remembering nothing.
            if (!database->counter.stillShared()) {
                database->counter.open(database->counterFile());
                database->cache.clear();
            }
            database->identityChecked = now;
            return database.get();
        }
    }
    const LONG rc = OpenDatabase(root / "registry.db");
    if (rc != ERROR_SUCCESS) {
        error = rc;
        return nullptr;
    }
    database->root = root;
    database->identityChecked = std::chrono::steady_clock::now();
    // A file found damaged here was dealt with before the call read anything: the call goes on
    // with what was carried over (failing it would have its program fall back to defaults
    // while the settings are there), and the trace tells what was lost.
    return database.get();
}

// The key a handle stands for; caller holds registryLock.
LONG ResolveKey(const Database& db, HKEY key, KeyId& id) {
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (predefined.handle == key) {
            id = predefined.id;
            return ERROR_SUCCESS;
        }
    }
    const auto found = openKeys.find(reinterpret_cast<std::uintptr_t>(key));
    if (found == openKeys.end())
        return ERROR_INVALID_HANDLE;
    if (found->second.generation != db.generation)
        return ERROR_KEY_DELETED; // the database it was opened in is gone
    id = found->second.id;
    return ERROR_SUCCESS;
}

LONG KeyExists(Database& db, KeyId id) {
    Query query(db, kKeyExists);
    const int rc = query.bind(1, id).step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorOf(rc);
}

// "Software\\Quorvane\\Kestrune GSM" as its names; leading, trailing and doubled backslashes
// are tolerated.
LONG SplitPath(LPCWSTR path, std::vector<std::wstring_view>& names) {
    names.clear();
    if (!path)
        return ERROR_SUCCESS;
    const std::wstring_view text(path);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L'\\', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        if (end > start) {
            if (end - start > kMaxRegistryKeyNameLength)
                return ERROR_INVALID_PARAMETER;
            names.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Walks `names` down from `id`. ERROR_FILE_NOT_FOUND when one is missing.
LONG FindPath(Database& db, KeyId& id, const std::vector<std::wstring_view>& names) {
    const KeyId base = id;
    const std::uint64_t stamp = db.counter.readStamp();
    for (std::wstring_view name : names) {
        const std::string folded = Folded(name);
        if (const KeyId* known = db.cache.findChild(stamp, id, folded)) {
            id = *known;
            continue;
        }
        Query query(db, kLookupChild);
        const int rc = query.bind(1, id).bind(2, folded).step();
        if (rc == SQLITE_DONE) {
            const LONG exists = KeyExists(db, base);
            return exists == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : exists;
        }
        if (rc != SQLITE_ROW)
            return ErrorOf(rc);
        const KeyId child = query.integer(0);
        if (db.counter.unchangedSince(stamp))
            db.cache.rememberChild(stamp, id, folded, child);
        id = child;
    }
    if (names.empty())
        return KeyExists(db, id);
    return ERROR_SUCCESS;
}

// Walks and creates `names` below `id`; inside a write transaction.
LONG CreatePath(Database& db, KeyId& id, const std::vector<std::wstring_view>& names,
                bool& created) {
    created = false;
    LONG rc = KeyExists(db, id);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (std::wstring_view name : names) {
        const std::string folded = Folded(name);
        {
            Query lookup(db, kLookupChild);
            const int found = lookup.bind(1, id).bind(2, folded).step();
            if (found == SQLITE_ROW) {
                id = lookup.integer(0);
                created = false;
                continue;
            }
            if (found != SQLITE_DONE)
                return ErrorOf(found);
        }
        Query insert(db, kInsertKey);
        const std::string stored = ToUtf8(name);
        const int inserted = insert.bind(1, id).bind(2, stored).bind(3, folded).step();
        if (inserted != SQLITE_DONE)
            return ErrorOf(inserted);
        id = db.lastInsertId();
        created = true;
    }
    return ERROR_SUCCESS;
}

LONG CheckValueName(LPCWSTR name, std::wstring_view& view) {
    view = name ? std::wstring_view(name) : std::wstring_view();
    return view.size() > kMaxRegistryValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// What is stored for the caller's data: strings as UTF-16LE, the rest byte for byte.
std::string StoredData(DWORD type, const BYTE* data, DWORD size) {
    if (!data || size == 0)
        return {};
    if (!IsStringType(type))
        return std::string(reinterpret_cast<const char*>(data), size);
    std::wstring text(size / 2, L'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    return ToUtf16LeBytes(text);
}

// Copies stored data to the caller, who offers *size UTF-16 bytes (see Registry.h).
LONG Deliver(DWORD type, const std::string& stored, LPBYTE data, LPDWORD size) {
    if (!size)
        return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(stored.size());
    if (data) {
        if (needed > *size) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (IsStringType(type)) {
            const std::wstring text = FromUtf16LeBytes(stored.data(), stored.size());
            std::memcpy(data, text.data(), text.size() * sizeof(wchar_t));
            // Data stored without its terminator would leave callers reading past the text;
            // terminate it when the buffer has room.
            if (text.size() < *size / 2 && (text.empty() || text.back() != L'\0')) {
                const wchar_t terminator = L'\0';
                std::memcpy(data + text.size() * sizeof(wchar_t), &terminator, sizeof terminator);
            }
        } else if (needed) {
            std::memcpy(data, stored.data(), needed);
        }
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *count characters; on success *count is its length.
LONG DeliverName(const std::wstring& name, LPWSTR buffer, LPDWORD count) {
    const auto needed = static_cast<DWORD>(name.size() + 1);
    if (*count < needed) {
        *count = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.c_str(), needed * sizeof(wchar_t));
    *count = needed - 1;
    return ERROR_SUCCESS;
}

HKEY NewKeyHandle(KeyId id, std::uint64_t generation) {
    do {
        nextKeyHandle += kKeyHandleStep;
        if (nextKeyHandle < kFirstKeyHandle || nextKeyHandle > kLastKeyHandle)
            nextKeyHandle = kFirstKeyHandle;
    } while (openKeys.count(nextKeyHandle));
    openKeys[nextKeyHandle] = OpenKey{id, generation};
    return reinterpret_cast<HKEY>(nextKeyHandle);
}

LONG SetValue(Database& db, KeyId id, std::wstring_view name, DWORD type, const std::string& data) {
    const std::string folded = Folded(name);
    const std::string stored = ToUtf8(name);
    Query query(db, kSetValue);
    const int rc = query.bind(1, id)
                       .bind(2, folded)
                       .bind(3, stored)
                       .bind(4, static_cast<std::int64_t>(type))
                       .bindBlob(5, data.data(), data.size())
                       .step();
    if (rc == SQLITE_DONE)
        return ERROR_SUCCESS;
    if (rc == SQLITE_CONSTRAINT_FOREIGNKEY)
        return ERROR_KEY_DELETED;
    return ErrorOf(rc);
}

} // namespace platform::registry

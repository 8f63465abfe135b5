#include "platform/base/Registry.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/SqliteFile.h"
#include "platform/base/TextCodec.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <fstream>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>
#include <wctype.h>

namespace platform {
namespace {

using KeyId = std::int64_t;

constexpr int kSchemaVersion = 1;

constexpr KeyId kClassesRootId = 1;
constexpr KeyId kCurrentUserId = 2;
constexpr KeyId kLocalMachineId = 3;

struct PredefinedKey {
    HKEY handle;
    KeyId id;
    const wchar_t* name;
};

const std::array<PredefinedKey, 3>& PredefinedKeys() {
    static const std::array<PredefinedKey, 3> keys = {{
        {HKEY_CLASSES_ROOT, kClassesRootId, L"HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, kCurrentUserId, L"HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, kLocalMachineId, L"HKEY_LOCAL_MACHINE"},
    }};
    return keys;
}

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

enum Sql {
    kLookupValue,
    kKeyExists,
    kLookupChild,
    kInsertKey,
    kDeleteKey,
    kSetValue,
    kDeleteValue,
    kEnumValue,
    kEnumKey,
    kSubKeyInfo,
    kValueInfo,
    kBeginWrite,
    kBeginRead,
    kCommit,
    kRollback,
    kSqlCount
};

constexpr std::array<const char*, kSqlCount> kSqlText = {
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

using detail::FileIdentity;
using detail::IdentityOf;

// A count of the registry's changes shared by every process of the device root, so that a
// process may keep the values it read: a read through SQLite costs several file-lock system
// calls, a remembered value none. Writers change it under SQLite's write lock, which makes them
// one at a time: to an odd value before the write and to the next even value after it. A
// value read while the count was even and still the same afterwards is good until the count
// moves. A writer that dies in the middle leaves it odd, which only stops remembering until
// the next writer; the count only grows, so a value once seen never comes back.
class ChangeCounter {
public:
    ChangeCounter() = default;
    ~ChangeCounter() { close(); }
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    // Maps `file`, creating it; without it nothing is remembered and every read asks SQLite.
    void open(const std::filesystem::path& file) {
        close();
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        struct stat info {};
        // Only ever grown, so a second process starting at the same time changes nothing.
        if (fstat(fd, &info) == 0 &&
            (info.st_size >= kMappedSize || ftruncate(fd, kMappedSize) == 0)) {
            void* mapped = mmap(nullptr, kMappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                count = static_cast<std::atomic<std::uint64_t>*>(mapped);
                identity = detail::IdentityOf(file);
                path = file;
            }
        }
        ::close(fd);
    }

    // False when the file was removed or replaced under the process (a wiped device root):
    // its count no longer reaches the other processes.
    bool mapped() const { return count != nullptr; }

    bool stillShared() const { return !count || detail::IdentityOf(path) == identity; }

    // The count to stamp a read with, or 0 when the read must not be remembered.
    std::uint64_t readStamp() const {
        if (!count)
            return 0;
        const std::uint64_t now = count->load(std::memory_order_acquire);
        return now % 2 == 0 && now != 0 ? now : 0;
    }
    bool unchangedSince(std::uint64_t stamp) const {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return stamp != 0 && count->load(std::memory_order_acquire) == stamp;
    }

    // Called holding SQLite's write lock, before and after the write.
    std::uint64_t writeBegins() {
        if (!count)
            return 0;
        std::uint64_t now = count->load();
        while (!count->compare_exchange_weak(now, (now + 2) | 1)) {
        }
        return (now + 2) | 1;
    }
    void writeEnds(std::uint64_t begun) {
        if (!count || begun == 0)
            return;
        // Left alone when a later writer has moved it already.
        count->compare_exchange_strong(begun, begun + 1);
    }

private:
    static constexpr off_t kMappedSize = 4096;

    void close() {
        if (count)
            munmap(count, kMappedSize);
        count = nullptr;
    }

    std::atomic<std::uint64_t>* count = nullptr;
    std::filesystem::path path;
    std::optional<detail::FileIdentity> identity;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the change count is shared between processes");

// Values read since the change count last moved, by key and folded name.
class ValueCache {
public:
    struct Value {
        DWORD type;
        std::string data;
    };

    const Value* find(std::uint64_t stamp, std::int64_t key, const std::string& folded) const {
        if (stamp == 0 || stamp != this->stamp)
            return nullptr;
        const auto found = values.find(Key{key, folded});
        return found == values.end() ? nullptr : &found->second;
    }
    void remember(std::uint64_t stamp, std::int64_t key, const std::string& folded, DWORD type,
                  const std::string& data) {
        if (stamp != this->stamp || values.size() >= kMaxValues) {
            values.clear();
            this->stamp = stamp;
        }
        values.insert_or_assign(Key{key, folded}, Value{type, data});
    }
    void clear() {
        values.clear();
        stamp = 0;
    }

private:
    static constexpr std::size_t kMaxValues = 4096;
    struct Key {
        std::int64_t key;
        std::string folded;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::string>()(k.folded) ^ std::hash<std::int64_t>()(k.key) * 31;
        }
    };

    std::uint64_t stamp = 0;
    std::unordered_map<Key, Value, KeyHash> values;
};

// One connection per process, used under registryLock. WAL lets readers of other processes go
// on while one writes; each write is its own transaction.
class Database : public detail::SqliteConnection {
public:
    explicit Database(std::filesystem::path file) : SqliteConnection(std::move(file), kSqlText) {}

    // SQLite's result of opening and preparing the schema.
    int open() {
        int rc = openFile();
        if (rc != SQLITE_OK)
            return rc;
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
        rc = exec("COMMIT");
        counter.writeEnds(begun);
        return rc;
    }

    std::filesystem::path counterFile() const {
        return file.parent_path() / ".run" / "registry-changes";
    }

    std::filesystem::path root; // the device root it belongs to
    std::chrono::steady_clock::time_point identityChecked;
    std::uint64_t generation = 0;
    ChangeCounter counter;
    ValueCache cache;
};

// The registry keeps names as wide strings and data as bytes.
class Query : public detail::SqliteQuery {
public:
    using SqliteQuery::SqliteQuery;
    std::wstring text(int column) const { return FromUtf8(SqliteQuery::text(column)); }
    std::string blob(int column) const { return std::string(bytes(column)); }
};

LONG RunSimple(Database& database, Sql which) {
    Query query(database, which);
    if (!query.ready())
        return ERROR_REGISTRY_IO_FAILED;
    const int rc = query.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc);
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(Database& database, bool write) : database(database) {
        result = RunSimple(database, write ? kBeginWrite : kBeginRead);
        open = result == ERROR_SUCCESS;
        if (!open || !write)
            return;
        // A write the other programs are not told of would leave them reading the old value.
        if (!database.counter.mapped())
            database.counter.open(database.counterFile());
        if (!database.counter.mapped()) {
            RunSimple(database, kRollback);
            open = false;
            result = ERROR_REGISTRY_IO_FAILED;
            return;
        }
        writeStamp = database.counter.writeBegins();
    }
    ~Transaction() {
        if (open)
            RunSimple(database, kRollback);
        database.counter.writeEnds(writeStamp);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LONG begun() const { return result; }
    LONG commit() {
        const LONG rc = RunSimple(database, kCommit);
        if (rc == ERROR_SUCCESS)
            open = false;
        return rc;
    }

private:
    Database& database;
    LONG result;
    bool open;
    std::uint64_t writeStamp = 0; // the odd change count of a write in progress
};

struct OpenKey {
    KeyId id;
    std::uint64_t generation; // of the database the id belongs to
};

// Lock order: registryLock, then DeviceRoot's own lock (taken inside DeviceRoot()).
std::mutex registryLock;
std::unique_ptr<Database> database;                   // guarded by registryLock
std::uint64_t databaseGeneration = 0;                 // guarded by registryLock
std::unordered_map<std::uintptr_t, OpenKey> openKeys; // guarded by registryLock
std::uintptr_t nextKeyHandle = 0;                     // guarded by registryLock

// Key handles stay below the predefined keys and are never given out twice in a process, so a
// closed handle is refused instead of reaching another key.
constexpr std::uintptr_t kFirstKeyHandle = 0x10000;
constexpr std::uintptr_t kKeyHandleStep = 4;
constexpr std::uintptr_t kLastKeyHandle = 0x7FFFFFF0;

// A damaged database is kept for whoever wants to look at it; the registry goes on with a fresh
// one rather than failing every call from now on.
void MoveAside(const std::filesystem::path& file, const std::optional<FileIdentity>& identity,
               int rc, const std::string& message) {
    detail::MoveDamagedFileAside(file, identity, "registry", rc, message);
}

// Opens the registry of the current device root. Fills `damageReport` with the error to give
// the caller when the file found was damaged (a fresh one is then open all the same).
LONG OpenDatabase(const std::filesystem::path& file, LONG& damageReport) {
    database.reset();
    auto fresh = std::make_unique<Database>(file);
    int rc = fresh->open();
    if (rc != SQLITE_OK && fresh->damage) {
        damageReport = ErrorOf(fresh->damage);
        const auto identity = fresh->identity;
        const int damage = fresh->damage;
        const std::string message = fresh->damageMessage;
        fresh.reset();
        MoveAside(file, identity, damage, message);
        fresh = std::make_unique<Database>(file);
        rc = fresh->open();
    }
    if (rc != SQLITE_OK)
        return ErrorOf(rc);
    fresh->generation = ++databaseGeneration;
    database = std::move(fresh);
    return ERROR_SUCCESS;
}

// The open database of the current device root, reopened when the root changed or the file was
// replaced (moved aside by another process); null with `error` set when it cannot be opened.
// How long a reader trusts that the file it has open is still the registry: another process
// that found the file damaged moves it aside, and a stat on every read would cost more than the
// read itself. Writes always check.
constexpr auto kReadIdentityCheckInterval = std::chrono::milliseconds(100);

enum class Access { Read, Write };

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
    LONG damageReport = ERROR_SUCCESS;
    const LONG rc = OpenDatabase(root / "registry.db", damageReport);
    if (rc != ERROR_SUCCESS) {
        error = rc;
        return nullptr;
    }
    database->root = root;
    database->identityChecked = std::chrono::steady_clock::now();
    if (damageReport != ERROR_SUCCESS) {
        error = damageReport;
        return nullptr;
    }
    return database.get();
}

// Runs `body` against the registry under the process lock. Damage found while it ran is
// reported as its result and the file moved aside.
template <class Body> LONG WithRegistry(Access access, Body&& body) {
    std::scoped_lock guard(registryLock);
    LONG error = ERROR_SUCCESS;
    Database* db = CurrentDatabase(access, error);
    if (!db)
        return error;
    LONG result = body(*db);
    if (db->damage) {
        const int damage = db->damage;
        const std::string message = db->damageMessage;
        const auto identity = db->identity;
        const std::filesystem::path file = db->file;
        database.reset();
        MoveAside(file, identity, damage, message);
        LONG ignored = ERROR_SUCCESS;
        if (OpenDatabase(file, ignored) == ERROR_SUCCESS) {
            database->root = file.parent_path();
            database->identityChecked = std::chrono::steady_clock::now();
        }
        result = ErrorOf(damage);
    }
    return result;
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

// Steps the enumeration `which` to row `index` of the key behind `key` and hands the row to
// `read`: 259 past the last row, 1018 when the key itself is gone.
template <class Read>
LONG EnumerateRow(Database& db, HKEY key, Sql which, DWORD index, Read&& read) {
    KeyId id = 0;
    LONG rc = ResolveKey(db, key, id);
    if (rc != ERROR_SUCCESS)
        return rc;
    Query enumerate(db, which);
    const int step = enumerate.bind(1, id).bind(2, static_cast<std::int64_t>(index)).step();
    if (step == SQLITE_DONE) {
        rc = KeyExists(db, id);
        return rc == ERROR_SUCCESS ? static_cast<LONG>(ERROR_NO_MORE_ITEMS) : rc;
    }
    if (step != SQLITE_ROW)
        return ErrorOf(step);
    read(enumerate);
    return ERROR_SUCCESS;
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
    for (std::wstring_view name : names) {
        Query query(db, kLookupChild);
        const std::string folded = Folded(name);
        const int rc = query.bind(1, id).bind(2, folded).step();
        if (rc == SQLITE_DONE) {
            const LONG exists = KeyExists(db, base);
            return exists == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : exists;
        }
        if (rc != SQLITE_ROW)
            return ErrorOf(rc);
        id = query.integer(0);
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

} // namespace
} // namespace platform

using namespace platform;

LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        KeyId id = 0;
        std::vector<std::wstring_view> names;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc == ERROR_SUCCESS)
            rc = SplitPath(lpSubKey, names);
        if (rc == ERROR_SUCCESS)
            rc = FindPath(db, id, names);
        if (rc == ERROR_SUCCESS)
            *phkResult = NewKeyHandle(id, db.generation);
        return rc;
    });
}

LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM,
                    LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        std::vector<std::wstring_view> names;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc == ERROR_SUCCESS)
            rc = SplitPath(lpSubKey, names);
        if (rc != ERROR_SUCCESS)
            return rc;
        Transaction transaction(db, true);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        bool created = false;
        if ((rc = CreatePath(db, id, names, created)) != ERROR_SUCCESS)
            return rc;
        if ((rc = transaction.commit()) != ERROR_SUCCESS)
            return rc;
        *phkResult = NewKeyHandle(id, db.generation);
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY hKey) {
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (predefined.handle == hKey)
            return ERROR_SUCCESS;
    }
    std::scoped_lock guard(registryLock);
    return openKeys.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                                  : ERROR_INVALID_HANDLE;
}

LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey) {
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        std::vector<std::wstring_view> names;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc == ERROR_SUCCESS)
            rc = SplitPath(lpSubKey, names);
        if (rc != ERROR_SUCCESS)
            return rc;
        // An empty path would name the key itself, or a whole root: refused rather than wiping
        // a tree because a caller passed an empty name.
        if (names.empty())
            return static_cast<LONG>(ERROR_INVALID_PARAMETER);
        Transaction transaction(db, true);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        if ((rc = FindPath(db, id, names)) != ERROR_SUCCESS)
            return rc;
        Query remove(db, kDeleteKey);
        const int step = remove.bind(1, id).step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        return transaction.commit();
    });
}

LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName) {
    std::wstring_view name;
    if (CheckValueName(lpValueName, name) != ERROR_SUCCESS)
        return ERROR_INVALID_PARAMETER;
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        const std::string folded = Folded(name);
        Transaction transaction(db, true);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        {
            Query remove(db, kDeleteValue);
            const int step = remove.bind(1, id).bind(2, folded).step();
            if (step != SQLITE_DONE)
                return ErrorOf(step);
        }
        if (db.changes() > 0)
            return transaction.commit();
        rc = KeyExists(db, id);
        return rc == ERROR_SUCCESS ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : rc;
    });
}

LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData) {
    std::wstring_view name;
    if (CheckValueName(lpValueName, name) != ERROR_SUCCESS || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        const std::string folded = Folded(name);
        const std::uint64_t stamp = db.counter.readStamp();
        if (const ValueCache::Value* known = db.cache.find(stamp, id, folded)) {
            if (lpType)
                *lpType = known->type;
            return Deliver(known->type, known->data, lpData, lpcbData);
        }
        DWORD type = REG_NONE;
        std::string stored;
        {
            Query lookup(db, kLookupValue);
            const int step = lookup.bind(1, id).bind(2, folded).step();
            if (step == SQLITE_DONE) {
                rc = KeyExists(db, id);
                return rc == ERROR_SUCCESS ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : rc;
            }
            if (step != SQLITE_ROW)
                return ErrorOf(step);
            type = static_cast<DWORD>(lookup.integer(0));
            stored = lookup.blob(1);
        }
        if (db.counter.unchangedSince(stamp))
            db.cache.remember(stamp, id, folded, type, stored);
        if (lpType)
            *lpType = type;
        return Deliver(type, stored, lpData, lpcbData);
    });
}

LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                   DWORD cbData) {
    std::wstring_view name;
    if (CheckValueName(lpValueName, name) != ERROR_SUCCESS || (!lpData && cbData))
        return ERROR_INVALID_PARAMETER;
    const std::string stored = StoredData(dwType, lpData, cbData);
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        Transaction transaction(db, true);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        if ((rc = SetValue(db, id, name, dwType, stored)) != ERROR_SUCCESS)
            return rc;
        return transaction.commit();
    });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName, LPDWORD, LPWSTR lpClass,
                  LPDWORD lpcClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcName)
        return ERROR_INVALID_PARAMETER;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        std::wstring name;
        LONG rc =
            EnumerateRow(db, hKey, kEnumKey, dwIndex, [&](Query& row) { name = row.text(0); });
        if (rc != ERROR_SUCCESS)
            return rc;
        if ((rc = DeliverName(name, lpName, lpcName)) != ERROR_SUCCESS)
            return rc;
        // Keys carry no class and no write time here.
        if (lpcClass) {
            if (lpClass && *lpcClass > 0)
                lpClass[0] = L'\0';
            *lpcClass = 0;
        }
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME{0, 0};
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcValueName, LPDWORD,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        std::wstring name;
        DWORD type = REG_NONE;
        std::string stored;
        LONG rc = EnumerateRow(db, hKey, kEnumValue, dwIndex, [&](Query& row) {
            name = row.text(0);
            type = static_cast<DWORD>(row.integer(1));
            stored = row.blob(2);
        });
        if (rc != ERROR_SUCCESS)
            return rc;
        if ((rc = DeliverName(name, lpValueName, lpcValueName)) != ERROR_SUCCESS)
            return rc;
        if (lpType)
            *lpType = type;
        return Deliver(type, stored, lpData, lpcbData);
    });
}

LONG RegQueryInfoKey(HKEY hKey, LPWSTR lpClass, LPDWORD lpcClass, LPDWORD, LPDWORD lpcSubKeys,
                     LPDWORD lpcMaxSubKeyLen, LPDWORD lpcMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcMaxValueNameLen, LPDWORD lpcMaxValueLen,
                     LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        Transaction transaction(db, false);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        if ((rc = KeyExists(db, id)) != ERROR_SUCCESS)
            return rc;
        Query keys(db, kSubKeyInfo);
        int step = keys.bind(1, id).step();
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        Query values(db, kValueInfo);
        step = values.bind(1, id).step();
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        if (lpcSubKeys)
            *lpcSubKeys = static_cast<DWORD>(keys.integer(0));
        if (lpcMaxSubKeyLen)
            *lpcMaxSubKeyLen = static_cast<DWORD>(keys.integer(1));
        if (lpcValues)
            *lpcValues = static_cast<DWORD>(values.integer(0));
        if (lpcMaxValueNameLen)
            *lpcMaxValueNameLen = static_cast<DWORD>(values.integer(1));
        if (lpcMaxValueLen)
            *lpcMaxValueLen = static_cast<DWORD>(values.integer(2));
        if (lpcClass) {
            if (lpClass && *lpcClass > 0)
                lpClass[0] = L'\0';
            *lpcClass = 0;
        }
        if (lpcMaxClassLen)
            *lpcMaxClassLen = 0;
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME{0, 0};
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegFlushKey(HKEY hKey) {
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc == ERROR_SUCCESS)
            rc = KeyExists(db, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Commits are already safe from process death; a checkpoint also syncs them to disk.
        const int step = db.exec("PRAGMA wal_checkpoint(PASSIVE)");
        return step == SQLITE_OK ? static_cast<LONG>(ERROR_SUCCESS) : ErrorOf(step);
    });
}

namespace platform {
namespace {

struct TextValue {
    std::wstring name;
    DWORD type;
    std::string data; // as stored
};

struct TextKey {
    KeyId root;
    std::vector<std::wstring> names;
    std::vector<TextValue> values;
};

struct ParseFailure {
    std::wstring message;
};

void AppendUnit(std::u16string& out, char32_t c) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
    }
}

std::string BytesOf(const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

void SkipBlanks(std::wstring_view line, std::size_t& at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
}

// A quoted text starting at line[at] == '"'; `at` ends past the closing quote.
std::u16string ParseQuoted(std::wstring_view line, std::size_t& at) {
    std::u16string out;
    ++at;
    while (true) {
        if (at >= line.size())
            throw ParseFailure{L"missing closing quote"};
        const wchar_t c = line[at++];
        if (c == L'"')
            return out;
        if (c != L'\\') {
            AppendUnit(out, static_cast<char32_t>(c));
            continue;
        }
        if (at >= line.size())
            throw ParseFailure{L"backslash at the end of the line"};
        const wchar_t escaped = line[at++];
        switch (escaped) {
        case L'\\':
            out.push_back(u'\\');
            break;
        case L'"':
            out.push_back(u'"');
            break;
        case L'n':
            out.push_back(u'\n');
            break;
        case L'r':
            out.push_back(u'\r');
            break;
        case L't':
            out.push_back(u'\t');
            break;
        case L'0':
            out.push_back(u'\0');
            break;
        case L'x': {
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = at < line.size() ? HexDigit(line[at]) : -1;
                if (digit < 0)
                    throw ParseFailure{L"\\x needs four hexadecimal digits"};
                unit = static_cast<char16_t>(unit * 16 + digit);
                ++at;
            }
            out.push_back(unit);
            break;
        }
        default:
            throw ParseFailure{std::wstring(L"unknown escape \\") + escaped};
        }
    }
}

void ExpectEnd(std::wstring_view line, std::size_t at) {
    SkipBlanks(line, at);
    if (at != line.size())
        throw ParseFailure{L"unexpected text after the value"};
}

std::string ParseHexBytes(std::wstring_view data) {
    std::string bytes;
    std::size_t at = 0;
    SkipBlanks(data, at);
    if (at == data.size())
        return bytes;
    while (true) {
        SkipBlanks(data, at);
        const int high = at < data.size() ? HexDigit(data[at]) : -1;
        const int low = at + 1 < data.size() ? HexDigit(data[at + 1]) : -1;
        if (high < 0 || low < 0)
            throw ParseFailure{L"bytes must be two hexadecimal digits each, separated by commas"};
        bytes.push_back(static_cast<char>(high * 16 + low));
        at += 2;
        SkipBlanks(data, at);
        if (at == data.size())
            return bytes;
        if (data[at] != L',')
            throw ParseFailure{L"bytes must be two hexadecimal digits each, separated by commas"};
        ++at;
    }
}

std::u16string ParseText(std::wstring_view data) {
    if (!data.empty() && data[0] == L'"') {
        std::size_t at = 0;
        std::u16string text = ParseQuoted(data, at);
        ExpectEnd(data, at);
        return text;
    }
    std::u16string text;
    for (wchar_t c : data)
        AppendUnit(text, static_cast<char32_t>(c));
    return text;
}

TextValue ParseValue(std::wstring_view line) {
    TextValue value;
    std::size_t at = 0;
    if (line[0] == L'@') {
        at = 1;
    } else {
        const std::u16string name = ParseQuoted(line, at);
        value.name = FromUtf16(name);
        if (value.name.size() > kMaxRegistryValueNameLength)
            throw ParseFailure{L"value name too long"};
    }
    SkipBlanks(line, at);
    if (at >= line.size() || line[at] != L'=')
        throw ParseFailure{L"expected '=' after the value name"};
    ++at;
    SkipBlanks(line, at);
    const std::size_t colon = line.find(L':', at);
    if (colon == std::wstring_view::npos)
        throw ParseFailure{L"expected a type and ':' (sz, expand, multi, dword, hex, hex(N))"};
    const std::wstring_view tag = line.substr(at, colon - at);
    const std::wstring_view data = line.substr(colon + 1);
    if (tag == L"sz" || tag == L"expand") {
        std::u16string text = ParseText(data);
        text.push_back(u'\0');
        value.type = tag == L"sz" ? REG_SZ : REG_EXPAND_SZ;
        value.data = BytesOf(text);
    } else if (tag == L"multi") {
        std::u16string all;
        std::size_t pos = 0;
        SkipBlanks(data, pos);
        while (pos < data.size()) {
            if (data[pos] != L'"')
                throw ParseFailure{L"multi takes quoted texts separated by commas"};
            all += ParseQuoted(data, pos);
            all.push_back(u'\0');
            SkipBlanks(data, pos);
            if (pos == data.size())
                break;
            if (data[pos] != L',')
                throw ParseFailure{L"multi takes quoted texts separated by commas"};
            ++pos;
            SkipBlanks(data, pos);
            if (pos == data.size())
                throw ParseFailure{L"multi ends with a comma"};
        }
        all.push_back(u'\0');
        value.type = REG_MULTI_SZ;
        value.data = BytesOf(all);
    } else if (tag == L"dword") {
        std::size_t pos = 0;
        SkipBlanks(data, pos);
        std::uint64_t number = 0;
        std::size_t digits = 0;
        for (; pos < data.size() && HexDigit(data[pos]) >= 0; ++pos, ++digits)
            number = number * 16 + static_cast<std::uint64_t>(HexDigit(data[pos]));
        if (digits == 0 || digits > 8)
            throw ParseFailure{L"dword takes one to eight hexadecimal digits"};
        ExpectEnd(data, pos);
        const auto word = static_cast<std::uint32_t>(number);
        value.type = REG_DWORD;
        value.data.assign(reinterpret_cast<const char*>(&word), sizeof word);
    } else if (tag == L"hex") {
        value.type = REG_BINARY;
        value.data = ParseHexBytes(data);
    } else if (tag.size() > 5 && tag.substr(0, 4) == L"hex(" && tag.back() == L')') {
        std::uint64_t type = 0;
        const std::wstring_view digits = tag.substr(4, tag.size() - 5);
        if (digits.empty() || digits.size() > 8)
            throw ParseFailure{L"hex(N) takes a hexadecimal type number"};
        for (wchar_t c : digits) {
            if (HexDigit(c) < 0)
                throw ParseFailure{L"hex(N) takes a hexadecimal type number"};
            type = type * 16 + static_cast<std::uint64_t>(HexDigit(c));
        }
        value.type = static_cast<DWORD>(type);
        value.data = ParseHexBytes(data);
    } else {
        throw ParseFailure{L"unknown type '" + std::wstring(tag) + L"'"};
    }
    return value;
}

TextKey ParseKey(std::wstring_view line) {
    std::wstring_view inner = line.substr(1);
    while (!inner.empty() && IsBlank(inner.back()))
        inner.remove_suffix(1);
    if (inner.empty() || inner.back() != L']')
        throw ParseFailure{L"a key line must end with ']'"};
    inner.remove_suffix(1);
    const std::size_t slash = inner.find(L'\\');
    const std::wstring_view rootName = inner.substr(0, slash);
    TextKey key{0, {}, {}};
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (Folded(rootName) == Folded(predefined.name))
            key.root = predefined.id;
    }
    if (!key.root)
        throw ParseFailure{L"unknown root '" + std::wstring(rootName) + L"'"};
    if (slash != std::wstring_view::npos) {
        const std::wstring path(inner.substr(slash + 1));
        std::vector<std::wstring_view> names;
        if (SplitPath(path.c_str(), names) != ERROR_SUCCESS)
            throw ParseFailure{L"key name too long"};
        for (std::wstring_view name : names)
            key.names.emplace_back(name);
    }
    return key;
}

std::vector<TextKey> ParseRegistryText(const std::wstring& text, RegistryTextError& error) {
    std::vector<TextKey> keys;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        std::size_t at = 0;
        SkipBlanks(line, at);
        line.remove_prefix(at);
        if (line.empty() || line[0] == L';' || line[0] == L'#')
            continue;
        try {
            if (line[0] == L'[') {
                keys.push_back(ParseKey(line));
            } else if (line[0] == L'"' || line[0] == L'@') {
                if (keys.empty())
                    throw ParseFailure{L"a value before the first [key] line"};
                keys.back().values.push_back(ParseValue(line));
            } else {
                throw ParseFailure{L"expected [key], \"name\"=type:data, @=type:data or a comment"};
            }
        } catch (const ParseFailure& failure) {
            error.line = lineNumber;
            error.message = failure.message;
            return {};
        }
    }
    return keys;
}

std::wstring Quoted(std::u16string_view units) {
    std::wstring out = L"\"";
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        switch (unit) {
        case u'\\':
            out += L"\\\\";
            continue;
        case u'"':
            out += L"\\\"";
            continue;
        case u'\n':
            out += L"\\n";
            continue;
        case u'\r':
            out += L"\\r";
            continue;
        case u'\t':
            out += L"\\t";
            continue;
        case u'\0':
            out += L"\\0";
            continue;
        default:
            break;
        }
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool pairs =
            high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (pairs) {
            out.push_back(
                static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF)) {
            wchar_t code[8];
            std::swprintf(code, 8, L"\\x%04X", static_cast<unsigned>(unit));
            out += code;
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out + L"\"";
}

// Texts that read back the same without quotes are written without them.
std::wstring TextForm(std::u16string_view units) {
    bool literal =
        !units.empty() && units[0] != u'"' && !IsBlank(units.front()) && !IsBlank(units.back());
    for (std::size_t i = 0; literal && i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF))
            literal = false;
    }
    if (!literal)
        return Quoted(units);
    std::wstring out;
    for (char16_t unit : units)
        out.push_back(static_cast<wchar_t>(unit));
    return out;
}

std::u16string UnitsOf(const std::string& bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

std::wstring HexForm(const std::string& bytes) {
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        wchar_t pair[4];
        std::swprintf(pair, 4, L"%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        if (i)
            out.push_back(L',');
        out += pair;
    }
    return out;
}

// The data part of a value line; each form is checked by parsing it back, so the dump always
// reloads to the same bytes.
std::wstring DataForm(DWORD type, const std::string& data) {
    std::vector<std::wstring> candidates;
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0 && !data.empty()) {
        std::u16string units = UnitsOf(data);
        units.pop_back();
        candidates.push_back((type == REG_SZ ? L"sz:" : L"expand:") + TextForm(units));
    } else if (type == REG_MULTI_SZ && data.size() % 2 == 0 && !data.empty()) {
        std::u16string units = UnitsOf(data);
        units.pop_back();
        std::wstring list = L"multi:";
        std::size_t start = 0;
        while (start < units.size()) {
            std::size_t end = units.find(u'\0', start);
            if (end == std::u16string::npos)
                end = units.size();
            if (start)
                list += L",";
            list += Quoted(std::u16string_view(units).substr(start, end - start));
            start = end + 1;
        }
        candidates.push_back(list);
    } else if (type == REG_DWORD && data.size() == 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, data.data(), sizeof word);
        wchar_t text[16];
        std::swprintf(text, 16, L"dword:%08x", static_cast<unsigned>(word));
        candidates.push_back(text);
    } else if (type == REG_BINARY) {
        candidates.push_back(L"hex:" + HexForm(data));
    }
    for (const std::wstring& candidate : candidates) {
        try {
            const TextValue back = ParseValue(L"@=" + candidate);
            if (back.type == type && back.data == data)
                return candidate;
        } catch (const ParseFailure&) {
        }
    }
    wchar_t tag[24];
    std::swprintf(tag, 24, L"hex(%x):", static_cast<unsigned>(type));
    return tag + HexForm(data);
}

LONG DumpKey(Database& db, KeyId id, const std::wstring& path, std::wstring& text) {
    text += L"[" + path + L"]\n";
    for (std::int64_t index = 0;; ++index) {
        Query enumerate(db, kEnumValue);
        const int step = enumerate.bind(1, id).bind(2, index).step();
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        const std::wstring name = enumerate.text(0);
        text += name.empty() ? std::wstring(L"@") : Quoted(ToUtf16(name));
        text +=
            L"=" + DataForm(static_cast<DWORD>(enumerate.integer(1)), enumerate.blob(2)) + L"\n";
    }
    std::vector<std::wstring> children;
    for (std::int64_t index = 0;; ++index) {
        Query enumerate(db, kEnumKey);
        const int step = enumerate.bind(1, id).bind(2, index).step();
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        children.push_back(enumerate.text(0));
    }
    for (const std::wstring& child : children) {
        KeyId childId = id;
        const std::vector<std::wstring_view> names{child};
        LONG rc = FindPath(db, childId, names);
        if (rc == ERROR_SUCCESS) {
            text += L"\n";
            rc = DumpKey(db, childId, path + L"\\" + child, text);
        }
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

const PredefinedKey* PredefinedOf(HKEY key) {
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (predefined.handle == key)
            return &predefined;
    }
    return nullptr;
}

} // namespace

LONG LoadRegistryText(const std::wstring& text, RegistryTextError* error) {
    RegistryTextError local;
    RegistryTextError& report = error ? *error : local;
    report = RegistryTextError{};
    const std::vector<TextKey> keys = ParseRegistryText(text, report);
    if (report.line)
        return ERROR_INVALID_DATA;
    const LONG rc = WithRegistry(Access::Write, [&](Database& db) -> LONG {
        Transaction transaction(db, true);
        LONG result = transaction.begun();
        if (result != ERROR_SUCCESS)
            return result;
        for (const TextKey& key : keys) {
            KeyId id = key.root;
            const std::vector<std::wstring_view> names(key.names.begin(), key.names.end());
            bool created = false;
            if ((result = CreatePath(db, id, names, created)) != ERROR_SUCCESS)
                return result;
            for (const TextValue& value : key.values) {
                if ((result = SetValue(db, id, value.name, value.type, value.data)) !=
                    ERROR_SUCCESS)
                    return result;
            }
        }
        return transaction.commit();
    });
    if (rc != ERROR_SUCCESS && report.message.empty())
        report.message = L"the registry refused the text (error " + std::to_wstring(rc) + L")";
    return rc;
}

LONG LoadRegistryFile(const std::filesystem::path& file, RegistryTextError* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = RegistryTextError{0, L"cannot read " + FromUtf8(file.string())};
        return ERROR_FILE_NOT_FOUND;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string content = bytes.str();
    std::wstring text;
    if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
        static_cast<unsigned char>(content[1]) == 0xFE) {
        text = FromUtf16LeBytes(content.data() + 2, content.size() - 2);
    } else {
        if (content.rfind("\xEF\xBB\xBF", 0) == 0)
            content.erase(0, 3);
        text = FromUtf8(content);
    }
    return LoadRegistryText(text, error);
}

LONG DumpRegistryText(HKEY root, const std::wstring& path, std::wstring& text) {
    text.clear();
    const PredefinedKey* predefined = PredefinedOf(root);
    if (!predefined)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring_view> names;
    if (SplitPath(path.c_str(), names) != ERROR_SUCCESS)
        return ERROR_INVALID_PARAMETER;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        Transaction transaction(db, false);
        LONG rc = transaction.begun();
        KeyId id = predefined->id;
        if (rc == ERROR_SUCCESS)
            rc = FindPath(db, id, names);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::wstring fullPath = predefined->name;
        for (std::wstring_view name : names)
            fullPath += L"\\" + std::wstring(name);
        std::wstring dumped;
        rc = DumpKey(db, id, fullPath, dumped);
        if (rc == ERROR_SUCCESS)
            text = std::move(dumped);
        return rc;
    });
}

LONG DumpRegistryFile(HKEY root, const std::wstring& path, const std::filesystem::path& file) {
    std::wstring text;
    const LONG rc = DumpRegistryText(root, path, text);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string bytes = ToUtf8(text);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

} // namespace platform

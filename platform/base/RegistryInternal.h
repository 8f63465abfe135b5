#pragma once

// What the sources of the registry share: the process's one connection to "registry.db", the
// change count and value cache beside it, the open key handles, and the key walks. Used only
// inside the registry.

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/SqliteFile.h"
#include "platform/base/TextCodec.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::registry {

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

inline const std::array<PredefinedKey, 3>& PredefinedKeys() {
    static const std::array<PredefinedKey, 3> keys = {{
        {HKEY_CLASSES_ROOT, kClassesRootId, L"HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, kCurrentUserId, L"HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, kLocalMachineId, L"HKEY_LOCAL_MACHINE"},
    }};
    return keys;
}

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
    kSavepoint,
    kRelease,
    kRollbackToSavepoint,
    kSchemaMade,
    kSqlCount
};

extern const std::array<const char*, kSqlCount> kSqlText;

bool IsStringType(DWORD type);
LONG ErrorOf(int rc);
// Names compare as the handheld compares them, ignoring case.
std::string Folded(std::wstring_view name);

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

// Values and subkeys read since the change count last moved, by key and folded name: a key
// path is walked one name at a time, each a query, and the same paths are opened again and
// again.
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
        Restamp(stamp, values.size());
        values.insert_or_assign(Key{key, folded}, Value{type, data});
    }
    // The subkey `folded` of `key`, when it was found since the count last moved.
    const std::int64_t* findChild(std::uint64_t stamp, std::int64_t key,
                                  const std::string& folded) const {
        if (stamp == 0 || stamp != this->stamp)
            return nullptr;
        const auto found = children.find(Key{key, folded});
        return found == children.end() ? nullptr : &found->second;
    }
    void rememberChild(std::uint64_t stamp, std::int64_t key, const std::string& folded,
                       std::int64_t child) {
        Restamp(stamp, children.size());
        children.insert_or_assign(Key{key, folded}, child);
    }
    void clear() {
        values.clear();
        children.clear();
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

    // Both kinds go when the count has moved, or when either has grown too large.
    void Restamp(std::uint64_t now, std::size_t size) {
        if (now != stamp) {
            values.clear();
            children.clear();
            stamp = now;
        } else if (size >= kMaxValues) {
            values.clear();
            children.clear();
        }
    }

    std::uint64_t stamp = 0;
    std::unordered_map<Key, Value, KeyHash> values;
    std::unordered_map<Key, std::int64_t, KeyHash> children;
};

// One connection per process, used under registryLock. WAL lets readers of other processes go
// on while one writes; each write is its own transaction.
class Database : public detail::SqliteConnection {
public:
    explicit Database(std::filesystem::path file);

    // SQLite's result of opening and preparing the schema; a fresh file gets what can still be
    // read of `carryFrom`, a damaged registry moved aside.
    int open(const std::filesystem::path* carryFrom = nullptr);
    bool schemaMade();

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

LONG RunSimple(Database& database, Sql which);

// The write group open on this thread (platform::RegistryWriteGroup), if any. It holds
// registryLock for its whole life, so the registry's calls on its thread do not take it again.
struct WriteGroupState {
    int depth = 0;
    Database* db = nullptr; // where its transaction is open; null until its first write
    std::uint64_t generation = 0;
    std::uint64_t writeStamp = 0;
    LONG failed = ERROR_SUCCESS; // why its writes are gone, once they are
};
extern thread_local WriteGroupState* writeGroup;

// The group's transaction is on `db` (begun by its first write), so a call's own transaction
// is a savepoint inside it.
inline bool InWriteGroup(const Database& db) {
    return writeGroup && writeGroup->db == &db;
}
// Begins a write transaction and tells the other programs a write is under way (the odd change
// count it returns in `stamp`, for writeEnds).
LONG BeginWrite(Database& db, std::uint64_t& stamp);
// Begins the group's transaction on `db` for its first write.
LONG BeginWriteGroup(Database& db);
// After a call inside the group failed: SQLite undoes a whole transaction on some failures (a
// full disk, an I/O error), which takes the group's earlier writes with it.
void NoteWriteGroupFailure(Database& db, LONG rc);

// A transaction that rolls back unless committed. Inside a write group it is a savepoint of the
// group's transaction: the call still succeeds or fails by itself, and the group commits.
class Transaction {
public:
    Transaction(Database& database, bool write) : database(database) {
        if (writeGroup && writeGroup->failed != ERROR_SUCCESS && write) {
            result = writeGroup->failed;
            open = false;
            return;
        }
        if (writeGroup && write && !writeGroup->db) {
            result = BeginWriteGroup(database);
            if (result != ERROR_SUCCESS) {
                open = false;
                return;
            }
        }
        if (InWriteGroup(database)) {
            nested = true;
            result = RunSimple(database, kSavepoint);
            open = result == ERROR_SUCCESS;
            return;
        }
        result = write ? BeginWrite(database, writeStamp) : RunSimple(database, kBeginRead);
        open = result == ERROR_SUCCESS;
    }
    ~Transaction() {
        if (open && nested) {
            const LONG undone = RunSimple(database, kRollbackToSavepoint);
            if (undone == ERROR_SUCCESS)
                RunSimple(database, kRelease);
            NoteWriteGroupFailure(database, undone);
        } else if (open) {
            RunSimple(database, kRollback);
        }
        database.counter.writeEnds(writeStamp);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LONG begun() const { return result; }
    LONG commit() {
        const LONG rc = RunSimple(database, nested ? kRelease : kCommit);
        if (rc == ERROR_SUCCESS)
            open = false;
        return rc;
    }

private:
    Database& database;
    LONG result;
    bool open;
    bool nested = false;
    std::uint64_t writeStamp = 0; // the odd change count of a write in progress
};

struct OpenKey {
    KeyId id;
    std::uint64_t generation; // of the database the id belongs to
};

// Lock order: registryLock, then DeviceRoot's own lock (taken inside DeviceRoot()).
extern std::mutex registryLock;
extern std::unique_ptr<Database> database;                   // guarded by registryLock
extern std::unordered_map<std::uintptr_t, OpenKey> openKeys; // guarded by registryLock

// A damaged database is kept for whoever wants to look at it; the registry goes on with a fresh
// one rather than failing every call from now on. Where it was moved, unless another process
// had already moved it.
std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                               const std::optional<detail::FileIdentity>& identity,
                                               int rc, const std::string& message);
// Opens the registry of the current device root. A file found damaged is moved aside and a
// fresh one opened in its place, holding what could still be read of it, as it does of
// `carryFrom`.
LONG OpenDatabase(const std::filesystem::path& file,
                  const std::optional<std::filesystem::path>& carryFrom = std::nullopt);

enum class Access { Read, Write };

// The open database of the current device root, reopened when the root changed or the file was
// replaced (moved aside by another process); null with `error` set when it cannot be opened.
Database* CurrentDatabase(Access access, LONG& error);

// Runs `body` against the registry under the process lock. Damage found while it ran is
// reported as its result and the file moved aside.
template <class Body> LONG WithRegistry(Access access, Body&& body) {
    std::unique_lock guard(registryLock, std::defer_lock);
    if (!writeGroup)
        guard.lock();
    LONG error = ERROR_SUCCESS;
    Database* db = nullptr;
    if (writeGroup && writeGroup->db) {
        // The group's transaction is open on the database it began on: no reopening under it.
        if (!database || database.get() != writeGroup->db ||
            database->generation != writeGroup->generation)
            return writeGroup->failed != ERROR_SUCCESS ? writeGroup->failed
                                                       : ERROR_REGISTRY_IO_FAILED;
        db = database.get();
    } else {
        db = CurrentDatabase(access, error);
    }
    if (!db)
        return error;
    LONG result = body(*db);
    if (db->damage) {
        const int damage = db->damage;
        const std::string message = db->damageMessage;
        const auto identity = db->identity;
        const std::filesystem::path file = db->file;
        if (writeGroup && writeGroup->db == db) {
            // The group's writes went with the damaged file.
            writeGroup->failed = ErrorOf(damage);
            writeGroup->db = nullptr;
        }
        database.reset();
        const auto aside = MoveAside(file, identity, damage, message);
        if (OpenDatabase(file, aside) == ERROR_SUCCESS) {
            database->root = file.parent_path();
            database->identityChecked = std::chrono::steady_clock::now();
        }
        result = ErrorOf(damage);
    }
    return result;
}

// The key a handle stands for; caller holds registryLock.
LONG ResolveKey(const Database& db, HKEY key, KeyId& id);
LONG KeyExists(Database& db, KeyId id);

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
LONG SplitPath(LPCWSTR path, std::vector<std::wstring_view>& names);
// Walks `names` down from `id`. ERROR_FILE_NOT_FOUND when one is missing.
LONG FindPath(Database& db, KeyId& id, const std::vector<std::wstring_view>& names);
// Walks and creates `names` below `id`; inside a write transaction.
LONG CreatePath(Database& db, KeyId& id, const std::vector<std::wstring_view>& names,
                bool& created);
LONG CheckValueName(LPCWSTR name, std::wstring_view& view);
// What is stored for the caller's data: strings as UTF-16LE, the rest byte for byte.
std::string StoredData(DWORD type, const BYTE* data, DWORD size);
// Copies stored data to the caller, who offers *size UTF-16 bytes (see Registry.h).
LONG Deliver(DWORD type, const std::string& stored, LPBYTE data, LPDWORD size);
// Copies a name into a buffer of *count characters; on success *count is its length.
LONG DeliverName(const std::wstring& name, LPWSTR buffer, LPDWORD count);
HKEY NewKeyHandle(KeyId id, std::uint64_t generation);
LONG SetValue(Database& db, KeyId id, std::wstring_view name, DWORD type, const std::string& data);

} // namespace platform::registry

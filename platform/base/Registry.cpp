/*
 * Implements the handheld's registry calls on an SQLite database, plus write groups that let
 * several calls on one thread share a transaction. A typical call checks its pointers, then runs a
 * lambda through WithRegistry, which turns the handle into a key id, runs queries on that id and
 * passes the result to the caller's buffers. Calls that change keys or values do so inside a
 * Transaction and report success only after its commit. Handles live in openKeys, guarded by
 * registryLock. An open RegistryWriteGroup holds that lock until its outermost scope ends, and the
 * shared writeGroup pointer tells other code that this is so.
 */
#include "platform/base/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/RegistryInternal.h"

#include <cstring>

using namespace platform;
using namespace platform::registry;

namespace {

// The key `key` names and the names of `subKey`'s path below it.
LONG ResolveSubKey(const Database& db, HKEY key, LPCWSTR subKey, KeyId& id,
                   std::vector<std::wstring_view>& names) {
    // A bad handle is reported before a bad path. The names are views that own no text, so the
    // caller's string must stay alive and unchanged until the path has been walked.
    const LONG rc = ResolveKey(db, key, id);
    return rc == ERROR_SUCCESS ? SplitPath(subKey, names) : rc;
}

} // namespace

// Opens an existing key and creates nothing. The result is nulled before any work, so a caller
// never sees a stale handle after a failure. The options and access rights are ignored.
LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        KeyId id = 0;
        std::vector<std::wstring_view> names;
        LONG rc = ResolveSubKey(db, hKey, lpSubKey, id, names);
        if (rc == ERROR_SUCCESS)
            rc = FindPath(db, id, names);
        // FindPath has moved id from the starting key to the last name of the path, so the handle
        // stands for the key found.
        if (rc == ERROR_SUCCESS)
            *phkResult = NewKeyHandle(id, db.generation);
        return rc;
    });
}

// Opens the key at the path, creating it if needed, in one transaction. The reserved, class,
// options, access and security arguments are ignored.
LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM,
                    LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        std::vector<std::wstring_view> names;
        LONG rc = ResolveSubKey(db, hKey, lpSubKey, id, names);
        if (rc != ERROR_SUCCESS)
            return rc;
        Transaction transaction(db, true);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        bool created = false;
        if ((rc = CreatePath(db, id, names, created)) != ERROR_SUCCESS)
            return rc;
        // The handle and the disposition are filled in only after the commit, so a failed commit
        // leaves the caller with a null handle and an untouched disposition.
        if ((rc = transaction.commit()) != ERROR_SUCCESS)
            return rc;
        *phkResult = NewKeyHandle(id, db.generation);
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

// Forgets an open handle. Predefined keys are not in the table of closable handles: closing one
// succeeds and changes nothing, however often it is done. Closing an ordinary handle a second time
// gives ERROR_INVALID_HANDLE, because the first close erased its entry.
LONG RegCloseKey(HKEY hKey) {
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (predefined.handle == hKey)
            return ERROR_SUCCESS;
    }
    // The guard starts unlocked and releases only what it locked itself, so closing a key inside a
    // write group leaves the group's lock held.
    std::unique_lock guard(registryLock, std::defer_lock);
    if (!writeGroup) // a write group of this thread holds it already
        guard.lock();
    return openKeys.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                                  : ERROR_INVALID_HANDLE;
}

LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey) {
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        std::vector<std::wstring_view> names;
        LONG rc = ResolveSubKey(db, hKey, lpSubKey, id, names);
        if (rc != ERROR_SUCCESS)
            return rc;
        // An empty path would name the key itself, or a whole root: refused rather than wiping
        // a tree because a caller passed an empty name.
        if (names.empty())
            return static_cast<LONG>(ERROR_INVALID_PARAMETER);
        Transaction transaction(db, true);
        if ((rc = transaction.begun()) != ERROR_SUCCESS)
            return rc;
        // The look-up runs inside the write transaction, so the id it finds cannot go stale before
        // the delete uses it.
        if ((rc = FindPath(db, id, names)) != ERROR_SUCCESS)
            return rc;
        Query remove(db, kDeleteKey);
        const int step = remove.bind(1, id).step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        return transaction.commit();
    });
}

// Deletes one value of the key itself; there is no sub-key path here. The name is looked up in its
// folded form, as in RegQueryValueEx.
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
        // No row changed means nothing to commit. The key is then checked, to tell a missing value
        // (ERROR_FILE_NOT_FOUND) from a key that is itself gone (the error from KeyExists).
        if (db.changes() > 0)
            return transaction.commit();
        rc = KeyExists(db, id);
        return rc == ERROR_SUCCESS ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : rc;
    });
}

// Reads a value, from the cache when possible. A data buffer without a size pointer is refused,
// since its capacity would be unknown.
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
        // The stamp is taken before the database is read. If it were taken afterwards, a write
        // landing between the two could leave old data cached under a new stamp.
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
        // Data is cached only if no write has moved the counter since the stamp was taken.
        // Otherwise this call still returns what it read, but the next one goes to the database
        // again.
        if (db.counter.unchangedSince(stamp))
            db.cache.remember(stamp, id, folded, type, stored);
        // The type is written before Deliver runs, so the caller gets it even when Deliver returns
        // an error.
        if (lpType)
            *lpType = type;
        return Deliver(type, stored, lpData, lpcbData);
    });
}

// Null data is accepted only with a size of 0, which stores an empty value. The bytes are
// converted before WithRegistry is entered, so that work does not depend on the database.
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

// Returns the name of the sub-key at dwIndex. The name is copied out of the row inside the
// callback, and the class and time outputs stay untouched if delivering it fails.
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

// Works like RegEnumKeyEx, but for values. Outputs are filled in order: name, type, data. A name
// that cannot be delivered leaves type and data untouched, while a failure on the data comes after
// the name and type have been written.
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

// Reports counts and longest lengths for a key; each output pointer may be null.
LONG RegQueryInfoKey(HKEY hKey, LPWSTR lpClass, LPDWORD lpcClass, LPDWORD, LPDWORD lpcSubKeys,
                     LPDWORD lpcMaxSubKeyLen, LPDWORD lpcMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcMaxValueNameLen, LPDWORD lpcMaxValueLen,
                     LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // One read transaction spans the existence check and both queries, so the sub-key and
        // value figures describe the same moment even if another process writes in between.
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

// The key only has to exist: the checkpoint covers the whole database, not just this key's values.
LONG RegFlushKey(HKEY hKey) {
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        KeyId id = 0;
        LONG rc = ResolveKey(db, hKey, id);
        if (rc == ERROR_SUCCESS)
            rc = KeyExists(db, id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Commits are already safe from process death; a checkpoint also syncs them to disk.
        const int step = db.checkpoint();
        return step == SQLITE_OK ? static_cast<LONG>(ERROR_SUCCESS) : ErrorOf(step);
    });
}

// Runs an empty read, so that whatever WithRegistry does on entry happens now and not in the first
// real call. The result is dropped; a caller learns of a failure only from a later call.
void platform::OpenRegistryAhead() {
    WithRegistry(Access::Read, [](Database&) -> LONG { return ERROR_SUCCESS; });
}

namespace platform {

namespace {

// Each thread has its own state; writeGroup points to it only while a group is open.
thread_local registry::WriteGroupState groupState;

// Commits or undoes the group's transaction, if its first write began one.
LONG FinishWriteGroup(bool keep) {
    using namespace registry;
    // Without a database no write has begun, so there is nothing to commit or undo. An error
    // recorded by an inner group is still returned when the caller wanted to keep the writes.
    const LONG failed = writeGroup->failed;
    if (!writeGroup->db)
        return keep ? failed : ERROR_SUCCESS;
    return WithRegistry(Access::Write, [&](Database& db) -> LONG {
        LONG rc = ERROR_SUCCESS;
        if (keep)
            rc = failed != ERROR_SUCCESS ? failed : RunSimple(db, kCommit);
        // SQLite may keep the transaction open after a failed commit (busy, full disk).
        if (!sqlite3_get_autocommit(db.handle()))
            RunSimple(db, kRollback);
        // The write is declared over only after the commit or rollback, and the rollback's own
        // result is ignored so that rc keeps the first error.
        db.counter.writeEnds(writeGroup->writeStamp);
        writeGroup->writeStamp = 0;
        writeGroup->db = nullptr;
        return rc;
    });
}

} // namespace

// Only the outermost group takes the lock and resets the state; a nested one just adds to the
// depth. The lock and the state belong to the thread, so a group must be destroyed on the thread
// that made it, innermost first.
RegistryWriteGroup::RegistryWriteGroup() {
    using namespace registry;
    if (writeGroup) {
        ++writeGroup->depth;
        return;
    }
    registryLock.lock();
    groupState = WriteGroupState{};
    groupState.depth = 1;
    writeGroup = &groupState;
}

// Only at depth 1 does this reach the database; an inner group just reports the error recorded so
// far, and its writes still depend on the outermost commit. Calling it again returns the first
// result. End inner groups before committing the outer one, as the depth decides which case
// applies.
LONG RegistryWriteGroup::Commit() {
    using namespace registry;
    if (finished)
        return result;
    finished = true;
    result = writeGroup->depth > 1 ? writeGroup->failed : FinishWriteGroup(true);
    return result;
}

// For example, if an inner group at depth 2 ends without Commit, it records
// ERROR_OPERATION_ABORTED and the depth drops to 1. The outer Commit then rolls everything back
// and returns that error. An earlier error is not overwritten.
RegistryWriteGroup::~RegistryWriteGroup() {
    using namespace registry;
    // An inner group left without its commit takes the whole group's writes with it.
    if (!finished && writeGroup->depth > 1 && writeGroup->failed == ERROR_SUCCESS)
        writeGroup->failed = ERROR_OPERATION_ABORTED;
    if (--writeGroup->depth > 0)
        return;
    // The outermost group was never committed, so its writes are rolled back. This has to happen
    // before writeGroup is cleared and the lock released, because FinishWriteGroup uses both.
    if (!finished)
        FinishWriteGroup(false);
    writeGroup = nullptr;
    registryLock.unlock();
}

} // namespace platform

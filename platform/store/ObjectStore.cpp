/*
 * Serves the Windows CE object store database calls from SQLite: databases, their records and
 * properties, and handles that walk a database in a chosen order. The work of a call runs as a
 * lambda inside WithStore, and changes go through a WriteScope that has to reach commit. An open
 * handle keeps a place (start, record or end) with the record's sort key. Reads and seeks go
 * through Locate to find that place again, Step, AtIndex or another lookup to pick a record, and
 * MoveTo to store the new place. A record write or delete must also keep record counts, order
 * ranks and change notices in step with the rows.
 */
#include "platform/store/ObjectStore.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/LocalMemory.h"
#include "platform/base/SqliteFile.h"
#include "platform/base/TextCodec.h"
#include "platform/store/ObjectStoreInternal.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::store {
namespace {

using namespace internal;

// ---- Databases -------------------------------------------------------------------------------

std::string SortsBlob(const SORTORDERSPEC* specs, WORD count) {
    // Two DWORDs are packed for each spec, property id first and flags second, so two specs give
    // 16 bytes and none give an empty blob. SortsOf copies these bytes straight into
    // SORTORDERSPEC, so the field order here must match that struct.
    std::string blob;
    for (WORD i = 0; i < count; ++i) {
        const DWORD words[2] = {specs[i].propid, specs[i].dwFlags};
        blob.append(reinterpret_cast<const char*>(words), sizeof words);
    }
    return blob;
}

// Reverses SortsBlob. The division drops an incomplete trailing spec: 20 bytes give two 8-byte
// specs and the last 4 bytes are ignored.
std::vector<SORTORDERSPEC> SortsOf(std::string_view blob) {
    std::vector<SORTORDERSPEC> specs(blob.size() / sizeof(SORTORDERSPEC));
    // An empty vector or blob may have a null data pointer, which memcpy must not be given even
    // for zero bytes.
    if (!specs.empty())
        std::memcpy(specs.data(), blob.data(), specs.size() * sizeof(SORTORDERSPEC));
    return specs;
}

// The limit counts the terminator, so a name of exactly CEDB_MAXDBASENAMELEN characters is refused
// and one character less is accepted.
LONG CheckName(LPCWSTR name) {
    if (!name || !*name)
        return ERROR_INVALID_PARAMETER;
    return std::wcslen(name) >= CEDB_MAXDBASENAMELEN ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Names are matched in folded form, so two spellings that differ only in case reach the same
// database. `oid` is written only when a row is found. ERROR_FILE_NOT_FOUND means the query ran
// and matched nothing, which CreateDatabase needs to tell apart from a failed query.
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

// The column numbers below follow the select list of kDatabaseById, so the two must change
// together. `row` is left untouched unless the database is found.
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

// Checks the arguments before touching the store, then writes two rows under one number: an object
// row that supplies the oid, and the database row that uses it. Both belong to the same WriteScope
// and share its single commit. `created` stays 0 on every path except a successful commit.
LONG CreateDatabase(LPCWSTR name, DWORD type, WORD sortCount, const SORTORDERSPEC* sorts,
                    DWORD flags, CEOID& created) {
    created = 0;
    LONG rc = CheckName(name);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (sortCount > CEDB_MAXSORTORDER || (sortCount && !sorts))
        return ERROR_INVALID_PARAMETER;
    for (WORD i = 0; i < sortCount; ++i) {
        // A property id holds its type in the low word. An id with a zero high word is refused
        // even when its type is known, which also keeps out id 0, the value OpenDatabase reads as
        // "no sort order".
        if (!IsKnownType(TypeFromPropID(sorts[i].propid)) || HIWORD(sorts[i].propid) == 0)
            return ERROR_INVALID_PARAMETER;
    }
    return WithStore(Access::Write, [&](Connection& db) -> LONG {
        WriteScope write(db);
        if (write.begun() != ERROR_SUCCESS)
            return write.begun();
        // The lookup happens inside the write scope, so the test for a duplicate and the inserts
        // that rely on it belong together. Only ERROR_FILE_NOT_FOUND lets the creation go on; a
        // failed lookup is not taken for a free name.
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
        // Databases and records both draw their oids from the object table, so one number never
        // names two objects. The row id has 64 bits and is compared with the limit before it is
        // narrowed to a CEOID.
        const std::int64_t oid = db.lastInsertId();
        if (oid > kLargestOid)
            return ERROR_DATABASE_FULL;
        // The strings and the blob are bound without a copy, so they are named locals that outlive
        // insert.step().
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

// `poid` is both input and output. A nonzero *poid opens that database and the name is not looked
// at; with 0 the name is looked up and the oid found is written back. A nonzero `propid` must be
// one of the database's own sort orders, otherwise the open fails. INVALID_HANDLE_VALUE is
// returned on failure.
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
        // HandleOf compares this number with that of the connection, so a handle made on an
        // earlier connection is refused instead of being used on a different store.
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
        // A window to be notified gets a watcher row with the database, this process id and the
        // window value. It is committed before the handle is registered, so a failure here hands
        // out no handle. The row's id stays in the handle and is passed on with each record change
        // made through it.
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
        // Counted only after the last step that can return an error. CeDeleteDatabase refuses a
        // database that has an entry here, so a count added for a failed open would block
        // deletion.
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
    // Fails alike for an unknown handle, one of another kind and one from an earlier connection.
    if (!handle || handle->generation != db.generation) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return handle;
}

// Works in two ways. With a list it adds one entry for each requested id, in the order of the
// request, and leaves *count as it is. Without a list it adds whatever the record has and sets
// *count to the number found.
LONG ReadProps(Connection& db, CEOID record, WORD* count, const CEPROPID* wanted,
               std::vector<StoredProp>& props) {
    if (wanted) {
        for (WORD i = 0; i < *count; ++i) {
            Query query(db, kReadProp);
            const int rc = query.bind(1, record).bind(2, wanted[i]).step();
            // A property the record lacks still gets an entry, so the results stay aligned with
            // the ids asked for. Asking for three ids of which one is missing gives three entries,
            // not two.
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
    // The count goes back in a WORD. Without this test 65536 properties would be reported as 0.
    if (props.size() > 0xFFFF)
        return ERROR_INVALID_DATA;
    *count = static_cast<WORD>(props.size());
    return ERROR_SUCCESS;
}

} // namespace

} // namespace platform::store

using namespace platform::store;
using namespace platform::store::internal;

CEOID CeCreateDatabase(LPCWSTR lpszName, DWORD dwDbaseType, WORD wNumSortOrder,
                       const SORTORDERSPEC* rgSortSpecs) {
    CEOID oid = 0;
    const LONG rc = CreateDatabase(lpszName, dwDbaseType, wNumSortOrder, rgSortSpecs, 0, oid);
    // Set on success too, so the last error becomes ERROR_SUCCESS and no older value remains.
    SetLastError(static_cast<DWORD>(rc));
    return oid;
}

// The volume GUID is not used. The flags in `info` say which fields count: the name is required,
// the others fall back to 0 when their flag is missing, whatever the field holds.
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
    // Only the CEDB_NOCOMPRESS bit is stored. The CEDB_VALID bits describe this structure and are
    // built anew by CeOidGetInfo.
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

// The volume GUID is not used. A request for extended notification is refused outright instead of
// being opened with plain window messages; from any other request only the window is taken.
HANDLE CeOpenDatabaseEx(PCEGUID, PCEOID poid, LPCWSTR lpszName, CEPROPID propid, DWORD dwFlags,
                        const CENOTIFYREQUEST* pRequest) {
    if (pRequest && (pRequest->dwFlags & CEDB_EXNOTIFICATION)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return OpenDatabase(poid, lpszName, propid, dwFlags, pRequest ? pRequest->hwnd : nullptr);
}

namespace {

// Where the handle stands: its record, found again in the order (it may have moved there), or
// the place its deleted record had (not exact), or an end.
struct Spot {
    Place place;
    std::optional<Found> record; // exact: the record is there
    OrderKey key;                // Place::Record: where it is or was
    // Goes with `key` to Beside, which needs both to fix the place, as records may share a sort
    // value.
    CEOID oid = 0;
};

// Whether the database is as it was when the handle's place was last confirmed: nothing was
// committed anywhere since (the shared change counter, no query), or its version is the same.
bool Unchanged(Connection& db, const DatabaseHandle& handle, LONG& rc) {
    if (handle.place != Place::Record || handle.seenChanges == 0)
        return false;
    // The counter is used only outside a batch. Inside one the database's version is asked for
    // instead, and a seenVersion of 0 means none was noted, so the answer is no. A failing
    // VersionOf also gives no and leaves its error in `rc`.
    if (db.hasChangeCounter() && batchDepth == 0 && handle.seenChanges == db.changeCount())
        return true;
    return handle.seenVersion != 0 && VersionOf(db, handle.database, rc) == handle.seenVersion &&
           rc == ERROR_SUCCESS;
}

// Returns nothing only on an error, which is then in `rc`. A deleted record is not an error: the
// spot comes back without `record` but with the key and oid it had, so callers must test `record`
// before they read from it.
std::optional<Spot> Locate(Connection& db, const DatabaseHandle& handle, LONG& rc) {
    Spot spot{handle.place, std::nullopt, handle.currentKey, handle.current};
    if (handle.place != Place::Record)
        return spot;
    // When nothing has changed, the stored key and oid still hold and the search for the record is
    // saved.
    if (Unchanged(db, handle, rc)) {
        spot.record = Found{handle.current, handle.currentKey};
        return spot;
    }
    spot.record = PlaceOf(db, handle, handle.current, rc);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    // Steps must start from where the record is now. If its sort value went from "B" to "M", the
    // key becomes "M"; if the record was deleted, the old "B" stays and marks the gap.
    if (spot.record)
        spot.key = spot.record->key;
    return spot;
}

// The record `step` records from the spot (the first record when at the start), or nothing.
std::optional<Found> Step(Connection& db, const DatabaseHandle& handle, const Spot& spot,
                          std::int64_t step, LONG& rc) {
    // The start counts as standing on the first record and the end as lying one past the last. So
    // from the start step 0 gives the first record and step 1 the second, while from the end step
    // -1 gives the last and step -3 is asked for as 2 back from the last. Going before the start
    // or past the end gives nothing, with no error in `rc`.
    switch (spot.place) {
    case Place::Start:
        return step < 0 ? std::nullopt : FromEdge(db, handle, false, step, rc);
    case Place::End:
        return step >= 0 ? std::nullopt : FromEdge(db, handle, true, -step - 1, rc);
    case Place::Record:
        break;
    }
    // Empty when the record was deleted, since no record stands at the place itself.
    if (step == 0)
        return spot.record;
    // A deleted record's place lies between two records: the one after it is one step on.
    return step > 0 ? Beside(db, handle, spot.key, spot.oid, false, step - 1, rc)
                    : Beside(db, handle, spot.key, spot.oid, true, -step - 1, rc);
}

// The handle's index in its order when it is still known without counting.
std::optional<std::size_t> KnownSlot(Connection& db, const DatabaseHandle& handle, LONG& rc) {
    // A commit may have added or removed records ahead of this one, so an index from before a
    // change is dropped, not corrected. An error from the check is left in `rc`.
    if (!handle.slot || !Unchanged(db, handle, rc))
        return std::nullopt;
    return handle.slot;
}

// Puts the handle on `found` (at the end without one). `changes` is the change counter read
// before the call looked at the database, so a commit meanwhile is not taken for none.
void MoveTo(Connection& db, DatabaseHandle& handle, const std::optional<Found>& found,
            std::optional<std::size_t> slot, std::uint64_t changes) {
    // Cleared first, so that a handle sent to the end keeps no index or change marks from the
    // record it left.
    handle.slot.reset();
    handle.seenChanges = 0;
    handle.seenVersion = 0;
    if (!found) {
        handle.place = Place::End;
        handle.current = 0;
        return;
    }
    handle.place = Place::Record;
    handle.current = found->record;
    handle.currentKey = found->key;
    handle.slot = slot;
    handle.seenChanges = db.hasChangeCounter() ? changes : 0;
    // Unchanged does not rely on the counter while a batch is open, so the version is noted for it
    // here.
    if (!db.hasChangeCounter() || batchDepth > 0) {
        LONG ignored = ERROR_SUCCESS;
        handle.seenVersion = VersionOf(db, handle.database, ignored);
    }
}

// The record at index `target` of the order, stepping from where the handle stands when its
// index is known and that is nearer than the start.
std::optional<Found> AtIndex(Connection& db, const DatabaseHandle& handle, std::size_t target,
                             LONG& rc) {
    // With the handle known to be at index 118, target 120 is two steps away and is reached by
    // Step if that is below kMostInBlock. From index 100, target 3 is 97 steps away but only 3
    // from the start, so FromEdge is used. A target past the last record gives nothing.
    const std::optional<std::size_t> known = KnownSlot(db, handle, rc);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    if (known) {
        const auto distance = static_cast<std::int64_t>(target) - static_cast<std::int64_t>(*known);
        // Far from it, the order's blocks find the target sooner than steps.
        const auto steps = static_cast<std::size_t>(distance < 0 ? -distance : distance);
        if (steps < target && steps < static_cast<std::size_t>(kMostInBlock)) {
            const std::optional<Spot> spot = Locate(db, handle, rc);
            if (!spot)
                return std::nullopt;
            return Step(db, handle, *spot, distance, rc);
        }
    }
    return FromEdge(db, handle, false, static_cast<std::int64_t>(target), rc);
}

} // namespace

// Each seek type finds a target record and, where it can, the target's index without counting. The
// shared tail then fills in a missing index, moves the handle and returns the oid. MoveTo is
// reached only with a target in hand, so a seek that finds nothing skips it and returns 0.
CEOID CeSeekDatabase(HANDLE hDatabase, DWORD dwSeekType, DWORD_PTR dwValue, LPDWORD lpdwIndex) {
    CEOID answer = 0;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        const std::uint64_t changes = db.changeCount();
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDatabase, db, rc);
        if (!handle)
            return rc;
        std::optional<Found> target;
        std::optional<std::size_t> slot; // the target's index, when known without counting
        switch (dwSeekType) {
        // The index is not known this way; it is counted below if the caller asked for it.
        case CEDB_SEEK_CEOID:
            target = PlaceOf(db, *handle, static_cast<CEOID>(dwValue), rc);
            if (rc == ERROR_SUCCESS && !target)
                return ERROR_NOT_FOUND;
            break;
        // The value is itself the index from 0, so it serves as the slot once the record is found.
        case CEDB_SEEK_BEGINNING:
            slot = static_cast<DWORD>(dwValue);
            target = AtIndex(db, *handle, *slot, rc);
            break;
        // Counts back from the last record, so 0 is the last and 1 the one before it.
        case CEDB_SEEK_END:
            target = FromEdge(db, *handle, true, static_cast<DWORD>(dwValue), rc);
            break;
        case CEDB_SEEK_CURRENT: {
            // The handheld passes the signed count in a DWORD.
            const auto step = static_cast<std::int64_t>(static_cast<LONG>(dwValue));
            const std::optional<Spot> spot = Locate(db, *handle, rc);
            if (!spot)
                return rc;
            // Step 0 asks for the record the handle stands on. If that was deleted, or the handle
            // is at the end, the answer is ERROR_NO_DATA; running out of records on a real step
            // gives ERROR_NO_MORE_ITEMS.
            if (step == 0 && spot->place == Place::Record && !spot->record)
                return ERROR_NO_DATA;
            const std::optional<std::size_t> known = KnownSlot(db, *handle, rc);
            target = Step(db, *handle, *spot, step, rc);
            if (step == 0 && rc == ERROR_SUCCESS && !target)
                return ERROR_NO_DATA;
            // From the start the step is the index. From a record at known index 7, step -2 gives
            // 5. The sum holds only while the record still exists, as a deleted one no longer
            // takes up an index, and from the end the index is left to be counted.
            if (spot->place == Place::Start)
                slot = static_cast<std::size_t>(step);
            else if (known && spot->record)
                slot = static_cast<std::size_t>(static_cast<std::int64_t>(*known) + step);
            break;
        }
        case CEDB_SEEK_VALUESMALLER:
        case CEDB_SEEK_VALUEFIRSTEQUAL:
        case CEDB_SEEK_VALUEGREATER:
        case CEDB_SEEK_VALUENEXTEQUAL: {
            const auto* value = reinterpret_cast<const CEPROPVAL*>(dwValue);
            // A seek by value needs a handle opened with a sort order, and the value must be of
            // that same property; keys of different properties cannot be compared.
            if (!value || handle->order.propid == 0 || value->propid != handle->order.propid)
                return ERROR_INVALID_PARAMETER;
            if (TypeFromPropID(value->propid) == CEVT_LPWSTR && !value->val.lpwstr)
                return ERROR_INVALID_PARAMETER;
            // The sought value is encoded with the handle's own order, so it can be compared
            // directly with the keys of the records.
            const OrderKey sought = EncodeKey(KeyOfValue(*value, handle->order), handle->order);
            const bool ascending = !(handle->order.flags & CEDB_SORT_DESCENDING);
            if (dwSeekType == CEDB_SEEK_VALUEFIRSTEQUAL) {
                target = ByValue(db, *handle, kSortEqual, sought, rc);
            } else if (dwSeekType == CEDB_SEEK_VALUENEXTEQUAL) {
                const std::optional<Spot> spot = Locate(db, *handle, rc);
                if (!spot)
                    return rc;
                // The start stands on the first record, so the next one is the second.
                target = Step(db, *handle, *spot, 1, rc);
                // The next record counts only if its key matches in all four parts. With values 5,
                // 7, 7, 9 and the handle on the first 7, the step reaches the second 7 and
                // succeeds; from there it reaches 9 and the target is dropped.
                if (target &&
                    (target->key.group != sought.group || target->key.kind != sought.kind ||
                     target->key.number != sought.number || target->key.bytes != sought.bytes))
                    target.reset();
            } else {
                // The key's order is the order of the handle: smaller values lie before the
                // sought one going up, after it going down.
                const bool smaller = dwSeekType == CEDB_SEEK_VALUESMALLER;
                // In the descending order 9, 7, 5 a search for smaller than 7 has `smaller` true
                // and `ascending` false, so kSortAbove is asked for, the side where 5 lies. A
                // search for greater has both false and takes kSortBelow, the side of 9.
                target = ByValue(db, *handle, smaller == ascending ? kSortBelow : kSortAbove,
                                 sought, rc);
            }
            if (rc == ERROR_SUCCESS && !target)
                return ERROR_NOT_FOUND;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
        }
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!target)
            return ERROR_NO_MORE_ITEMS;
        // Counting costs extra work, so it is done only when the caller wants the index. Otherwise
        // the handle moves without a known slot.
        if (!slot && lpdwIndex) {
            slot = CountBefore(db, *handle, target->key, target->record, rc);
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        MoveTo(db, *handle, target, slot, changes);
        answer = handle->current;
        // `slot` has a value here, because the count above fills it whenever an index is wanted
        // and none was known.
        if (lpdwIndex)
            *lpdwIndex = static_cast<DWORD>(*slot);
        return ERROR_SUCCESS;
    });
    return answer;
}

// Reads the record at the handle into one buffer. A null `rgPropID` asks for all properties, and
// `lpcPropID` then returns how many there are. The buffer may be null or too small if
// CEDB_ALLOWREALLOC is set; it is then allocated or grown on the local heap and its new address
// and size are handed back for the caller to free.
CEOID CeReadRecordPropsEx(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, const CEPROPID* rgPropID,
                          LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, HANDLE hHeap) {
    // Only the default heap is supported, so a heap handle is refused. So is a property list with
    // a count of 0.
    if (!lpcPropID || !lplpBuffer || !lpcbBuffer || hHeap || (rgPropID && *lpcPropID == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CEOID answer = 0;
    WithStore(Access::Read, [&](Connection& db) -> LONG {
        const std::uint64_t changes = db.changeCount();
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDbase, db, rc);
        if (!handle)
            return rc;
        const std::optional<Spot> spot = Locate(db, *handle, rc);
        if (!spot)
            return rc;
        std::optional<Found> here;
        // A handle that has not been moved yet reads the first record, which has index 0.
        if (spot->place == Place::Start) {
            here = FromEdge(db, *handle, false, 0, rc);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else {
            here = spot->record;
        }
        // Reached at the end, in an empty database, or when the record was deleted since the
        // handle came to it.
        if (!here)
            return ERROR_NO_DATA;
        const std::optional<std::size_t> known = spot->place == Place::Start
                                                     ? std::optional<std::size_t>(0)
                                                     : KnownSlot(db, *handle, rc);
        const CEOID record = here->record;
        std::vector<StoredProp> props;
        WORD count = *lpcPropID;
        if ((rc = ReadProps(db, record, &count, rgPropID, props)) != ERROR_SUCCESS)
            return rc;
        const std::size_t needed = BufferSize(props);
        if (needed > 0xFFFFFFFFu)
            return ERROR_INVALID_DATA;
        // Without permission to allocate, the caller gets the size needed and the handle is not
        // moved. A second call with a larger buffer therefore reads the same record, even with
        // CEDB_AUTOINCREMENT.
        if (*lplpBuffer == nullptr || *lpcbBuffer < needed) {
            if (!(dwFlags & CEDB_ALLOWREALLOC)) {
                *lpcbBuffer = static_cast<DWORD>(needed);
                return ERROR_INSUFFICIENT_BUFFER;
            }
            // LMEM_MOVEABLE lets the block move when it cannot grow in place, so an existing
            // buffer must come from the local heap and its old address must not be used
            // afterwards. If growing fails, the old block remains valid and the caller's pointer
            // is unchanged.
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
        // With auto-increment the handle goes on to the next record, so repeated reads walk the
        // order: index 4 becomes 5. After the last record there is no next one and MoveTo puts the
        // handle at the end, where a further read gives ERROR_NO_DATA.
        if (handle->flags & CEDB_AUTOINCREMENT) {
            const std::optional<Found> next =
                Beside(db, *handle, here->key, here->record, false, 0, rc);
            if (rc != ERROR_SUCCESS)
                return rc;
            MoveTo(db, *handle, next, known ? std::optional(*known + 1) : std::nullopt, changes);
        } else {
            // The handle is set on the record just read, which also takes it from the start onto
            // the first record.
            MoveTo(db, *handle, here, known, changes);
        }
        return ERROR_SUCCESS;
    });
    return answer;
}

CEOID CeReadRecordProps(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, const CEPROPID* rgPropID,
                        LPBYTE* lplpBuffer, LPDWORD lpcbBuffer) {
    // The extended call accepts only a null heap.
    return CeReadRecordPropsEx(hDbase, dwFlags, lpcPropID, rgPropID, lplpBuffer, lpcbBuffer,
                               nullptr);
}

// With oid 0 a new record is created, otherwise properties of an existing one are set or deleted.
// The order inside the write scope matters: the record row first, then its properties, then its
// places in the sort orders, the telephone numbers and the change notice, and last the commit. The
// oid is returned only once the commit has succeeded.
CEOID CeWriteRecordProps(HANDLE hDbase, CEOID oidRecord, WORD cPropID, const CEPROPVAL* rgPropVal) {
    if (cPropID == 0 || !rgPropVal) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t total = 0;
    // All values are checked before the store is touched, so one bad value refuses the whole call.
    // The size limit applies to the sum of the values passed in.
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
        // Kept in 64 bits so that a new row id can be compared with kLargestOid before it is
        // narrowed.
        std::int64_t record = oidRecord;
        if (record == 0) {
            Query insert(db, kInsertObject);
            const int step = insert.bind(1, handle->database).step();
            if (step != SQLITE_DONE)
                return ErrorOf(step);
            record = db.lastInsertId();
            if (record > kLargestOid)
                return ERROR_DATABASE_FULL;
            // The record count is stored, not computed, so creation must add 1 here just as
            // CeDeleteRecord subtracts 1.
            Query counted(db, kCountRecords);
            if (const int rc = counted.bind(1, handle->database).bind(2, 1).step();
                rc != SQLITE_DONE)
                return ErrorOf(rc);
            // Order 0 is the order of creation, which each database has beside its sort orders. It
            // needs an entry only when a record is created, as later changes do not move it there.
            if ((rc = AdjustRank(db, handle->database, 0, CreationKey(), static_cast<CEOID>(record),
                                 1)) != ERROR_SUCCESS)
                return rc;
        } else {
            // The record must belong to the handle's database. The oid of a database fails as
            // well: its owner column is NULL, which SQLite reads as 0 and which no database has as
            // its oid.
            Query owner(db, kRecordDatabase);
            const int step = owner.bind(1, record).step();
            if (step == SQLITE_DONE || (step == SQLITE_ROW && owner.integer(0) != handle->database))
                return ERROR_NOT_FOUND;
            if (step != SQLITE_ROW)
                return ErrorOf(step);
        }
        for (WORD i = 0; i < cPropID; ++i) {
            const CEPROPVAL& value = rgPropVal[i];
            // Deleting a property the record does not have is no error, because only the success
            // of the statement is checked.
            if (value.wFlags & CEDB_PROPDELETE) {
                Query remove(db, kDeleteProp);
                const int step = remove.bind(1, record).bind(2, value.propid).step();
                if (step != SQLITE_DONE)
                    return ErrorOf(step);
                continue;
            }
            Query set(db, kSetProp);
            set.bind(1, record).bind(2, value.propid);
            // Declared outside the switch because the text is bound without a copy and has to live
            // until set.step() has run.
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
        DatabaseRow row;
        if ((rc = ReadDatabase(db, handle->database, row)) != ERROR_SUCCESS)
            return rc;
        // A new record gets its place in every order; a changed one where a sort value changed.
        std::vector<SORTORDERSPEC> moved;
        // If a database is sorted by two properties and the call sets only the second, only that
        // order is updated. Deleting a sort property counts as a change too, since only the
        // property id is compared.
        for (const SORTORDERSPEC& sort : row.sorts) {
            if (oidRecord == 0 ||
                std::any_of(rgPropVal, rgPropVal + cPropID,
                            [&](const CEPROPVAL& v) { return v.propid == sort.propid; }))
                moved.push_back(sort);
        }
        // PlaceRecord is given the record but not its values, so the properties must have been
        // written before this call.
        if ((rc = PlaceRecord(db, handle->database, static_cast<CEOID>(record), moved,
                              oidRecord == 0)) != ERROR_SUCCESS)
            return rc;
        for (WORD i = 0; i < cPropID; ++i) {
            const CEPROPVAL& value = rgPropVal[i];
            // Whether a property is a telephone number depends on the database name, which is why
            // `row` was read. A deleted property passes null in place of a number, so
            // RecordsWithNumber does not go on finding the old one.
            if (!HoldsTelephoneNumber(row.name, value.propid))
                continue;
            rc = IndexNumber(db, static_cast<CEOID>(record), value.propid,
                             value.wFlags & CEDB_PROPDELETE ? nullptr : value.val.lpwstr);
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        // The notice is recorded before the commit, so it belongs to the same write as the change
        // it reports.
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

// Removes a record together with its ranks and its share of the record count. Handles standing on
// it are not touched: when next used, Locate finds no record there and they go on from the gap it
// left.
BOOL CeDeleteRecord(HANDLE hDatabase, CEOID oidRecord) {
    const LONG result = WithStore(Access::Write, [&](Connection& db) -> LONG {
        LONG rc = ERROR_SUCCESS;
        auto handle = HandleOf(hDatabase, db, rc);
        if (!handle)
            return rc;
        WriteScope write(db);
        if ((rc = write.begun()) != ERROR_SUCCESS)
            return rc;
        {
            Query owner(db, kRecordDatabase);
            const int step = owner.bind(1, oidRecord).step();
            // A NULL owner marks a database, which this call must not delete; it is reported like
            // a record of another database or one that does not exist.
            if (step == SQLITE_DONE ||
                (step == SQLITE_ROW &&
                 (owner.type(0) == SQLITE_NULL || owner.integer(0) != handle->database)))
                return ERROR_NOT_FOUND;
            if (step != SQLITE_ROW)
                return ErrorOf(step);
        }
        // ForgetRanks is given only the oid, so it runs while the record is still stored.
        if ((rc = ForgetRanks(db, handle->database, oidRecord)) != ERROR_SUCCESS)
            return rc;
        Query remove(db, kDeleteRecord);
        const int step = remove.bind(1, oidRecord).bind(2, handle->database).step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        if (db.changes() == 0)
            return ERROR_NOT_FOUND;
        // Balances the 1 added when the record was created; CeOidGetInfo reports this kind of
        // total, so a missed step would leave it wrong for good.
        Query counted(db, kCountRecords);
        if (const int done = counted.bind(1, handle->database).bind(2, -1).step();
            done != SQLITE_DONE)
            return ErrorOf(done);
        rc = write.changed(handle->database, DB_CEOID_RECORD_DELETED, oidRecord, handle->watcher);
        return rc == ERROR_SUCCESS ? write.commit() : rc;
    });
    return result == ERROR_SUCCESS;
}

BOOL CeDeleteDatabase(CEOID oid) {
    const LONG result = WithStore(Access::Write, [&](Connection& db) -> LONG {
        // This tests whether an entry exists, not its number, so an entry must be erased when its
        // last handle closes. One left at 0 would still block the deletion.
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
        // The notice comes before the delete, while the database is still there. If the oid turns
        // out to name no database, the call returns before the commit.
        Query remove(db, kDeleteDatabase);
        const int step = remove.bind(1, oid).step();
        if (step != SQLITE_DONE)
            return ErrorOf(step);
        if (db.changes() == 0)
            return ERROR_FILE_NOT_FOUND;
        // The rank blocks are removed by a statement of their own, in the same write as the
        // database row.
        Query blocks(db, kRankDeleteDatabase);
        if (const int done = blocks.bind(1, oid).step(); done != SQLITE_DONE)
            return ErrorOf(done);
        return write.commit();
    });
    return result == ERROR_SUCCESS;
}

// Collects the oids in one go, so the enumeration is a snapshot: databases created later do not
// appear, and one deleted meanwhile is still returned. If none match, the handle is valid all the
// same and the first CeFindNextDatabase reports ERROR_NO_MORE_ITEMS.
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
    // Nothing is read from the database here, so the lock is taken directly instead of through
    // WithStore. It keeps two threads that share the handle from getting the same entry or
    // skipping one.
    std::scoped_lock guard(storeLock);
    if (enumeration->next >= enumeration->databases.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    return enumeration->databases[enumeration->next++];
}

// Looks the oid up in the object table first. An owner there means a record, of which only the
// parent is reported; a NULL owner means a database, whose details take two more queries.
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
        // Cleared only once the object is known to exist, so an unknown oid leaves the caller's
        // structure as it was.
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
        // Copies at most one character less than the array holds; the zero left by the memset then
        // ends the name.
        const std::size_t length = std::min<std::size_t>(row.name.size(), CEDB_MAXDBASENAMELEN - 1);
        std::copy_n(row.name.begin(), length, info.szDbaseName);
        info.dwDbaseType = row.type;
        // The field has 16 bits, so larger counts stop at 65535. A plain cast would turn 70000
        // records into 4464.
        info.wNumRecords = static_cast<WORD>(std::min<std::int64_t>(count.integer(0), 0xFFFF));
        info.wNumSortOrder = static_cast<WORD>(row.sorts.size());
        info.ftLastModified = FileTimeOf(row.modified);
        // Fits the array because CreateDatabase accepts no more than CEDB_MAXSORTORDER orders.
        std::copy(row.sorts.begin(), row.sorts.end(), info.rgSortSpecs);
        return ERROR_SUCCESS;
    });
    return result == ERROR_SUCCESS;
}

// Runs one query for each written form of a number and appends the record and property of each
// match. `found` is neither cleared nor freed of duplicates here, and after a failure it may hold
// the matches of the earlier forms, so callers should look at the result first.
bool platform::store::RecordsWithNumber(CEOID database, const std::vector<std::wstring>& forms,
                                        std::vector<std::pair<CEOID, CEPROPID>>& found) {
    const LONG result = WithStore(Access::Read, [&](Connection& db) -> LONG {
        for (const std::wstring& digits : forms) {
            if (digits.empty())
                continue;
            const std::string text = ToUtf8(digits); // bound without a copy
            Query query(db, kRecordsWithNumber);
            query.bind(1, text).bind(2, database);
            int rc;
            while ((rc = query.step()) == SQLITE_ROW)
                found.emplace_back(static_cast<CEOID>(query.integer(0)),
                                   static_cast<CEPROPID>(query.integer(1)));
            if (rc != SQLITE_DONE)
                return ErrorOf(rc);
        }
        return ERROR_SUCCESS;
    });
    return result == ERROR_SUCCESS;
}

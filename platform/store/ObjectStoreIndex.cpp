#include "platform/store/ObjectStoreInternal.h"

#include "platform/base/TextCodec.h"

#include <algorithm>

namespace platform::store::internal {

// ---- Sort keys -------------------------------------------------------------------------------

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

// The version of a database, 0 when it is gone.
std::uint64_t VersionOf(Connection& db, CEOID database, LONG& error) {
    Query query(db, kVersion);
    const int rc = query.bind(1, database).step();
    error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    return rc == SQLITE_ROW ? static_cast<std::uint64_t>(query.integer(0)) : 0;
}

std::optional<std::size_t> SortIndex::slotOf(CEOID oid) const {
    const auto found = keys.find(oid);
    if (found == keys.end())
        return std::nullopt;
    return entries.order_of_key(IndexEntry{found->second, oid});
}

std::size_t SortIndex::upperSlot(const IndexEntry& probe) const {
    const auto after = entries.upper_bound(probe);
    return after == entries.end() ? entries.size() : entries.order_of_key(*after);
}

void SortIndex::place(CEOID oid, SortKey key) {
    forget(oid);
    if (!key.known)
        ++unknown;
    entries.insert(IndexEntry{key, oid});
    keys.emplace(oid, std::move(key));
}

void SortIndex::forget(CEOID oid) {
    const auto found = keys.find(oid);
    if (found == keys.end())
        return;
    if (!found->second.known)
        --unknown;
    entries.erase(IndexEntry{found->second, oid});
    keys.erase(found);
}

std::size_t SortIndex::knownBegin() const {
    return order.flags & CEDB_SORT_UNKNOWNFIRST ? unknown : 0;
}

std::size_t SortIndex::knownEnd() const {
    return order.flags & CEDB_SORT_UNKNOWNFIRST ? entries.size() : entries.size() - unknown;
}

namespace {

// Reads every record of the database into an empty index.
LONG Fill(Connection& db, CEOID database, SortIndex& index) {
    const SortOrder& order = index.order;
    Query query(db, order.propid == 0 ? kCreationOrder : kSortColumn);
    query.bind(1, database);
    if (order.propid != 0)
        query.bind(2, order.propid);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        index.place(static_cast<CEOID>(query.integer(0)),
                    order.propid == 0 ? SortKey{} : KeyFromColumn(query, 1, order));
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
}

// Moves the records the log names to where they now belong, or out when they are gone.
LONG Follow(Connection& db, CEOID database, SortIndex& index, const std::vector<CEOID>& records) {
    for (CEOID record : records) {
        Query query(db, kRecordSortValue);
        const int rc = query.bind(1, record).bind(2, index.order.propid).bind(3, database).step();
        if (rc == SQLITE_DONE) {
            index.forget(record);
            continue;
        }
        if (rc != SQLITE_ROW)
            return ErrorOf(rc);
        index.place(record,
                    index.order.propid == 0 ? SortKey{} : KeyFromColumn(query, 0, index.order));
    }
    return ERROR_SUCCESS;
}

} // namespace

bool ChangesSince(Connection& db, CEOID database, std::uint64_t since, std::uint64_t& version,
                  std::vector<CEOID>& records, LONG& error) {
    version = VersionOf(db, database, error);
    if (error != ERROR_SUCCESS || version == 0 || since > version)
        return false;
    Query query(db, kChangesSince);
    query.bind(1, database).bind(2, static_cast<std::int64_t>(since));
    std::uint64_t expected = since + 1;
    const std::size_t first = records.size();
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        // A gap means the log was trimmed past `since` (or never held those versions).
        if (static_cast<std::uint64_t>(query.integer(0)) != expected++)
            return false;
        records.push_back(static_cast<CEOID>(query.integer(1)));
    }
    if (rc != SQLITE_DONE) {
        error = ErrorOf(rc);
        return false;
    }
    if (expected != version + 1)
        return false;
    std::sort(records.begin() + static_cast<std::ptrdiff_t>(first), records.end());
    records.erase(std::unique(records.begin() + static_cast<std::ptrdiff_t>(first), records.end()),
                  records.end());
    return true;
}

std::shared_ptr<SortIndex> IndexFor(Connection& db, const DatabaseHandle& handle, LONG& error) {
    // Read before the version, so a change committed in between is seen next time.
    const std::uint64_t changes = db.changeCount();
    auto& slot = indexes[{handle.database, handle.order.propid}];
    // A batch's own writes are not counted until it commits.
    if (slot && db.hasChangeCounter() && batchDepth == 0 && slot->seenChanges == changes) {
        error = ERROR_SUCCESS;
        return slot;
    }
    if (slot) {
        std::uint64_t version = 0;
        std::vector<CEOID> records;
        if (ChangesSince(db, handle.database, slot->version, version, records, error)) {
            if ((error = Follow(db, handle.database, *slot, records)) != ERROR_SUCCESS) {
                slot.reset();
                return nullptr;
            }
            slot->version = version;
            slot->seenChanges = changes;
            return slot;
        }
        if (error != ERROR_SUCCESS)
            return nullptr;
    }
    const std::uint64_t version = VersionOf(db, handle.database, error);
    if (error != ERROR_SUCCESS)
        return nullptr;
    if (version == 0) {
        error = ERROR_INVALID_HANDLE; // the database was deleted by another program
        return nullptr;
    }
    auto index = std::make_shared<SortIndex>(handle.order);
    if ((error = Fill(db, handle.database, *index)) != ERROR_SUCCESS)
        return nullptr;
    index->version = version;
    index->seenChanges = changes;
    slot = index;
    return index;
}

// Where the handle stands in `index`: the slot of its record (exact), or the slot of the record
// that now follows the place its deleted record had (not exact).

Spot Locate(const DatabaseHandle& handle, const SortIndex& index) {
    switch (handle.place) {
    case Place::Start:
        return Spot{0, index.size() != 0};
    case Place::End:
        return Spot{index.size(), false};
    case Place::Record:
        break;
    }
    if (const auto slot = index.slotOf(handle.current))
        return Spot{*slot, true};
    return Spot{index.lowerSlot(IndexEntry{handle.currentKey, handle.current}), false};
}

void MoveTo(DatabaseHandle& handle, const SortIndex& index, std::size_t slot) {
    if (slot >= index.size()) {
        handle.place = Place::End;
        handle.current = 0;
        return;
    }
    const IndexEntry& entry = index.at(slot);
    handle.place = Place::Record;
    handle.current = entry.oid;
    handle.currentKey = entry.key;
}

} // namespace platform::store::internal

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
        std::sort(
            index->entries.begin(), index->entries.end(),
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

} // namespace platform::store::internal

/*
 * Works out where a record stands in each sort order of its database, keeps that place as a row,
 * and answers position queries over those rows. On a write, a stored value becomes a SortKey, then
 * an OrderKey whose group and key SQLite can compare without knowing the order's flags;
 * PlaceRecord saves it and shifts the rank counts to match. On a read, the rank blocks are asked
 * first where records must be counted off, with a plain query as the fallback. Creation order is
 * property 0 and has statements of its own. The telephone number index and the change log reader
 * follow the same pattern. Nothing here takes the store lock or begins a transaction, so callers
 * supply both.
 */
#include "platform/store/ObjectStoreInternal.h"

#include "platform/base/TextCodec.h"
#include "platform/store/ContactStore.h"

#include <algorithm>
#include <cstring>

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

// Turns one result column into a comparable key. A NULL column gives an unknown key, which
// EncodeKey puts in the group for records without the property. The property id carries the value
// type, and whatever is neither text nor blob is read as an integer.
SortKey KeyFromColumn(const Query& query, int column, const SortOrder& order) {
    SortKey key;
    if (query.type(column) == SQLITE_NULL)
        return key;
    key.known = true;
    const WORD type = TypeFromPropID(order.propid);
    if (IsTextType(type)) {
        key.text = FromUtf8(query.text(column));
        // Folding happens before the key is stored, so a key sought in this order must be folded
        // too or it will not match.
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
    // A database that is gone is not an error: the answer is 0 with ERROR_SUCCESS, so callers tell
    // it from a failed query by `error`.
    error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    return rc == SQLITE_ROW ? static_cast<std::uint64_t>(query.integer(0)) : 0;
}

// Groups sort ascending. With CEDB_SORT_UNKNOWNFIRST known records get 1 and unknown ones 0;
// without it known records get 0 and unknown ones 1.
std::int64_t KnownGroup(const SortOrder& order) {
    return order.flags & CEDB_SORT_UNKNOWNFIRST ? 1 : 0;
}

namespace {

// Bytes whose ascending order is the descending order of the original: each byte is
// complemented behind a marker, and the end marker sorts after any of them, so a longer text
// comes before its own beginning.
std::string Descending(std::string_view bytes) {
    // For example "a" becomes 01 9E 02 and "ab" becomes 01 9E 01 9D 02. They first differ at the
    // third byte, where 01 sorts before 02, so "ab" comes first.
    std::string coded;
    coded.reserve(bytes.size() * 2 + 1);
    for (unsigned char c : bytes) {
        coded.push_back('\x01');
        coded.push_back(static_cast<char>(0xFF - c));
    }
    coded.push_back('\x02');
    return coded;
}

} // namespace

OrderKey EncodeKey(const SortKey& key, const SortOrder& order) {
    OrderKey coded;
    if (!key.known) {
        // Kind and number keep their defaults, so the unknown records of an order share one key
        // and only the record id separates them.
        coded.group = 1 - KnownGroup(order);
        return coded;
    }
    coded.group = KnownGroup(order);
    const bool descending = order.flags & CEDB_SORT_DESCENDING;
    const WORD type = TypeFromPropID(order.propid);
    if (IsTextType(type) || type == CEVT_BLOB) {
        std::string bytes = IsTextType(type) ? ToUtf8(key.text) : key.bytes;
        // UTF-8 in SQLite's byte order is the order of the characters.
        coded.kind = descending ? SQLITE_BLOB : IsTextType(type) ? SQLITE_TEXT : SQLITE_BLOB;
        // The complemented bytes are in general no valid UTF-8, which is why a descending text is
        // kept as a blob rather than as text.
        coded.bytes = descending ? Descending(bytes) : std::move(bytes);
        return coded;
    }
    std::int64_t number = key.number;
    // Time 0 becomes the smallest signed value and a time with only the top bit set becomes 0, so
    // later times still compare greater.
    if (type == CEVT_FILETIME) // unsigned: its order is the signed order of the flipped top bit
        number = static_cast<std::int64_t>(static_cast<std::uint64_t>(number) ^ (1ULL << 63));
    // The complement reverses the order without overflow, which negating the smallest value would
    // cause: 5 becomes -6 and 7 becomes -8, so 7 comes first.
    coded.number = descending ? ~number : number;
    return coded;
}

// Takes two parameter slots, so whatever is bound next starts at `index` + 2. The kind decides the
// SQLite type bound, and SQLite orders integers before text and text before blobs, so keys of one
// order must agree in kind to compare by value.
void BindKey(Query& query, int index, const OrderKey& key) {
    query.bind(index, key.group);
    if (key.kind == SQLITE_INTEGER)
        query.bind(index + 1, key.number);
    else if (key.kind == SQLITE_TEXT)
        query.bind(index + 1, key.bytes);
    else
        query.bindBlob(index + 1, key.bytes.data(), key.bytes.size());
}

OrderKey KeyOfRow(const Query& query, int column) {
    OrderKey key;
    key.group = query.integer(column);
    // The kind comes from the column's storage type, so a key written by BindKey reads back equal
    // to the one encoded. PlaceRecord relies on this to notice that nothing moved.
    key.kind = query.type(column + 1);
    if (key.kind == SQLITE_INTEGER)
        key.number = query.integer(column + 1);
    else if (key.kind == SQLITE_TEXT)
        key.bytes = std::string(query.text(column + 1));
    else
        key.bytes = std::string(query.bytes(column + 1));
    return key;
}

std::optional<Found> FirstRow(Query& query, LONG& error) {
    const int rc = query.step();
    // Running out of rows counts as success: an empty result with ERROR_SUCCESS means no such
    // record.
    error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    if (rc != SQLITE_ROW)
        return std::nullopt;
    return Found{static_cast<CEOID>(query.integer(0)), KeyOfRow(query, 1)};
}

namespace {

bool Creation(const DatabaseHandle& handle) {
    return handle.order.propid == 0;
}

// Reads a stored value of a record as its sort key.
LONG StoredKey(Connection& db, CEOID record, const SortOrder& order, SortKey& key) {
    Query query(db, kReadProp);
    const int rc = query.bind(1, record).bind(2, order.propid).step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return ErrorOf(rc);
    // A record without the property has no row and gets the same unknown key as a NULL value.
    key = rc == SQLITE_ROW ? KeyFromColumn(query, 0, order) : SortKey{};
    return ERROR_SUCCESS;
}

LONG WriteKey(Connection& db, CEOID database, CEOID record, const SortOrder& order,
              const OrderKey& coded) {
    Query set(db, kSetSortKey);
    set.bind(1, record).bind(2, order.propid).bind(3, database);
    BindKey(set, 4, coded);
    const int rc = set.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
}

} // namespace

// An error returns at once with earlier orders already updated, so the caller's transaction has to
// be rolled back to keep keys and rank counts in step.
LONG PlaceRecord(Connection& db, CEOID database, CEOID record,
                 const std::vector<SORTORDERSPEC>& sorts, bool fresh) {
    for (const SORTORDERSPEC& sort : sorts) {
        const SortOrder order{sort.propid, sort.dwFlags};
        SortKey key;
        LONG rc = StoredKey(db, record, order, key);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::optional<OrderKey> was;
        if (!fresh) {
            // The old place must be read before WriteKey replaces it, because the rank count has
            // to be taken from the block that held it.
            Query query(db, kSortKeyOf);
            const int step = query.bind(1, record).bind(2, order.propid).bind(3, database).step();
            if (step != SQLITE_ROW && step != SQLITE_DONE)
                return ErrorOf(step);
            if (step == SQLITE_ROW)
                was = KeyOfRow(query, 0);
        }
        const OrderKey coded = EncodeKey(key, order);
        // An empty `was` equals no key, so a fresh record, or one with no row yet, is always
        // written.
        if (was == coded)
            continue; // the write left this order's value as it was
        if ((rc = WriteKey(db, database, record, order, coded)) != ERROR_SUCCESS)
            return rc;
        // A record that had a place leaves it before it is counted at the new one; one without a
        // place is only added.
        if (was && (rc = AdjustRank(db, database, order.propid, *was, record, -1)) != ERROR_SUCCESS)
            return rc;
        if ((rc = AdjustRank(db, database, order.propid, coded, record, 1)) != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

LONG ListDatabases(Connection& db, std::vector<DatabaseOrders>& databases) {
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT oid, sorts, records FROM databases ORDER BY oid",
                           -1, &list, nullptr) != SQLITE_OK) {
        sqlite3_finalize(list);
        return ERROR_GEN_FAILURE;
    }
    int rc;
    while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
        DatabaseOrders orders;
        orders.database = static_cast<CEOID>(sqlite3_column_int64(list, 0));
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(list, 1));
        // The blob is a packed array of SORTORDERSPEC. SQLite answers null for an empty one, which
        // gives no sorts, and bytes short of a whole entry at the end are ignored.
        const std::size_t size = blob ? static_cast<std::size_t>(sqlite3_column_bytes(list, 1)) : 0;
        orders.sorts.resize(size / sizeof(SORTORDERSPEC));
        if (!orders.sorts.empty())
            std::memcpy(orders.sorts.data(), blob, orders.sorts.size() * sizeof(SORTORDERSPEC));
        orders.records = sqlite3_column_int64(list, 2);
        databases.push_back(std::move(orders));
    }
    sqlite3_finalize(list);
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
}

// Writes keys only and does not adjust the rank blocks as PlaceRecord does, so the blocks need
// RebuildRanks afterwards.
LONG RebuildSortKeys(Connection& db) {
    if (db.exec("DELETE FROM sortkeys") != SQLITE_OK)
        return ERROR_GEN_FAILURE;
    std::vector<DatabaseOrders> databases;
    if (const LONG listed = ListDatabases(db, databases); listed != ERROR_SUCCESS)
        return listed;
    for (const auto& [database, sorts, records] : databases) {
        for (const SORTORDERSPEC& stored : sorts) {
            const SortOrder order{stored.propid, stored.dwFlags};
            Query query(db, kSortColumn);
            query.bind(1, database).bind(2, order.propid);
            int rc;
            while ((rc = query.step()) == SQLITE_ROW) {
                const LONG written =
                    WriteKey(db, database, static_cast<CEOID>(query.integer(0)), order,
                             EncodeKey(KeyFromColumn(query, 1, order), order));
                if (written != ERROR_SUCCESS)
                    return written;
            }
            if (rc != SQLITE_DONE)
                return ErrorOf(rc);
        }
    }
    return ERROR_SUCCESS;
}

// The old entry goes first, so a changed number leaves no stale one behind. A null text, or one
// without dialable digits, ends with no entry at all.
LONG IndexNumber(Connection& db, CEOID record, CEPROPID propid, const wchar_t* text) {
    {
        Query remove(db, kDeleteNumber);
        const int rc = remove.bind(1, record).bind(2, propid).step();
        if (rc != SQLITE_DONE)
            return ErrorOf(rc);
    }
    const std::string digits = text ? ToUtf8(DialableDigits(text)) : std::string();
    if (digits.empty())
        return ERROR_SUCCESS;
    Query insert(db, kInsertNumber);
    const int rc = insert.bind(1, digits).bind(2, record).bind(3, propid).step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
}

LONG RebuildNumbers(Connection& db) {
    if (db.exec("DELETE FROM numbers") != SQLITE_OK)
        return ERROR_GEN_FAILURE;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(
            db.handle(),
            "SELECT d.name, p.record, p.propid, p.value FROM databases d JOIN objects "
            "o ON o.db = d.oid JOIN props p ON p.record = o.oid",
            -1, &list, nullptr) != SQLITE_OK) {
        sqlite3_finalize(list);
        return ERROR_GEN_FAILURE;
    }
    LONG result = ERROR_SUCCESS;
    int rc;
    while (result == ERROR_SUCCESS && (rc = sqlite3_step(list)) == SQLITE_ROW) {
        const auto text = [&](int column) {
            // SQLite answers a null pointer for a NULL column, which is read here as empty text.
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(list, column));
            return FromUtf8(bytes ? bytes : "");
        };
        const auto propid = static_cast<CEPROPID>(sqlite3_column_int64(list, 2));
        if (!HoldsTelephoneNumber(text(0), propid))
            continue;
        result = IndexNumber(db, static_cast<CEOID>(sqlite3_column_int64(list, 1)), propid,
                             text(3).c_str());
    }
    sqlite3_finalize(list);
    return result;
}

// An empty result with ERROR_SUCCESS means the record has no place in this order.
std::optional<Found> PlaceOf(Connection& db, const DatabaseHandle& handle, CEOID record,
                             LONG& error) {
    Query query(db, Creation(handle) ? kCreationKeyOf : kSortKeyOf);
    query.bind(1, record).bind(2, handle.order.propid).bind(3, handle.database);
    const int rc = query.step();
    error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    if (rc != SQLITE_ROW)
        return std::nullopt;
    return Found{record, KeyOfRow(query, 0)};
}

// `error` must come in as ERROR_SUCCESS: with offset 0 the blocks are not asked, and it is tested
// before anything here has set it.
std::optional<Found> FromEdge(Connection& db, const DatabaseHandle& handle, bool fromEnd,
                              std::int64_t offset, LONG& error) {
    // The edge itself needs no counting, so only a positive offset goes to the blocks. Their
    // answer is final when AtRank returns true, even if `found` is empty.
    if (std::optional<Found> found; offset > 0 && AtRank(db, handle, fromEnd, offset, found, error))
        return found;
    if (error != ERROR_SUCCESS)
        return std::nullopt;
    const bool creation = Creation(handle);
    Query query(db, fromEnd ? (creation ? kCreationLast : kSortLast)
                            : (creation ? kCreationFirst : kSortFirst));
    query.bind(1, handle.database).bind(2, handle.order.propid).bind(3, offset);
    return FirstRow(query, error);
}

std::optional<Found> Beside(Connection& db, const DatabaseHandle& handle, const OrderKey& from,
                            CEOID record, bool backward, std::int64_t offset, LONG& error) {
    const bool creation = Creation(handle);
    Query query(db, backward ? (creation ? kCreationBefore : kSortBefore)
                             : (creation ? kCreationAfter : kSortAfter));
    query.bind(1, handle.database).bind(2, handle.order.propid);
    // The place fills parameters 3 and 4; the record id in 5 separates records that share a key.
    BindKey(query, 3, from);
    query.bind(5, record).bind(6, offset);
    return FirstRow(query, error);
}

std::size_t CountBefore(Connection& db, const DatabaseHandle& handle, const OrderKey& at,
                        CEOID record, LONG& error) {
    if (const std::optional<std::size_t> ranked =
            RankOf(db, handle.database, handle.order.propid, at, record, error))
        return *ranked;
    // No rank without an error means the blocks cannot tell, and the query below counts instead. A
    // returned 0 is a real count only while `error` is ERROR_SUCCESS.
    if (error != ERROR_SUCCESS)
        return 0;
    Query query(db, Creation(handle) ? kCreationCountBefore : kSortCountBefore);
    query.bind(1, handle.database).bind(2, handle.order.propid);
    BindKey(query, 3, at);
    query.bind(5, record);
    const int rc = query.step();
    error = rc == SQLITE_ROW ? ERROR_SUCCESS : ErrorOf(rc);
    return rc == SQLITE_ROW ? static_cast<std::size_t>(query.integer(0)) : 0;
}

// `sought` must be encoded with the handle's own order, since it is compared with stored keys that
// already carry its direction, folding and group.
std::optional<Found> ByValue(Connection& db, const DatabaseHandle& handle, Sql which,
                             const OrderKey& sought, LONG& error) {
    Query query(db, which);
    query.bind(1, handle.database).bind(2, handle.order.propid);
    BindKey(query, 3, sought);
    return FirstRow(query, error);
}

bool ChangesSince(Connection& db, CEOID database, std::uint64_t since, std::uint64_t& version,
                  std::vector<CEOID>& records, LONG& error) {
    version = VersionOf(db, database, error);
    // A `since` ahead of the database's version cannot belong to this log, so the caller gets
    // false rather than an empty list of changes.
    if (error != ERROR_SUCCESS || version == 0 || since > version)
        return false;
    Query query(db, kChangesSince);
    query.bind(1, database).bind(2, static_cast<std::int64_t>(since));
    // Each version must appear once and in sequence. With `since` 4 and version 7 the rows must be
    // 5, 6 and 7, leaving `expected` at 8; a log starting at 6 fails on its first row.
    std::uint64_t expected = since + 1;
    // Entries the caller already had stay untouched; only the part added here is sorted and made
    // unique. When the answer is false, ids added so far remain in `records` and must not be taken
    // as complete.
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
    // Catches a log that ends short of the current version. When `since` equals the version there
    // are no rows, this test passes, and the answer is true with nothing added.
    if (expected != version + 1)
        return false;
    std::sort(records.begin() + static_cast<std::ptrdiff_t>(first), records.end());
    records.erase(std::unique(records.begin() + static_cast<std::ptrdiff_t>(first), records.end()),
                  records.end());
    return true;
}

} // namespace platform::store::internal

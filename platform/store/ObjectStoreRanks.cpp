#include "platform/store/ObjectStoreInternal.h"

#include <set>

namespace platform::store::internal {

namespace {

// A block is merged into its neighbour once it holds fewer than kFewestInBlock records; a
// rebuild fills blocks to kFilledBlock, leaving each room to grow. The cost of an index is one
// row per block before the record plus a count of at most kMostInBlock places.
constexpr std::int64_t kFewestInBlock = 64;
constexpr std::int64_t kFilledBlock = 384;

struct Block {
    OrderKey start;
    CEOID record = 0; // the start's record, for ties
    std::int64_t count = 0;
};

// The first block of an order starts below every place (groups are 0 and 1), so every place
// falls in some block.
Block FirstBlock() {
    Block block;
    block.start.group = -1;
    return block;
}

void BindPlace(Query& query, int index, const OrderKey& key, CEOID record) {
    BindKey(query, index, key);
    query.bind(index + 2, record);
}

std::optional<Block> ReadBlock(Query& query, LONG& error) {
    const int rc = query.step();
    error = rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    if (rc != SQLITE_ROW)
        return std::nullopt;
    return Block{KeyOfRow(query, 0), static_cast<CEOID>(query.integer(2)), query.integer(3)};
}

// kRankBlockAt: the block holding the place; kRankBlockBefore / kRankBlockAfter: the block
// before / after the one starting there.
std::optional<Block> BlockBeside(Connection& db, CEOID database, CEPROPID propid, Sql which,
                                 const OrderKey& at, CEOID record, LONG& error) {
    Query query(db, which);
    query.bind(1, database).bind(2, propid);
    BindPlace(query, 3, at, record);
    return ReadBlock(query, error);
}

LONG WriteBlock(Connection& db, CEOID database, CEPROPID propid, Sql which, const Block& block) {
    Query query(db, which);
    query.bind(1, database).bind(2, propid);
    BindPlace(query, 3, block.start, block.record);
    query.bind(6, block.count);
    const int rc = query.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
}

// SQLite's order of two places: group, then integers before text before blobs, each by value
// (text and blobs bytewise), then the record.
bool Before(const OrderKey& a, CEOID aRecord, const OrderKey& b, CEOID bRecord) {
    if (a.group != b.group)
        return a.group < b.group;
    if (a.kind != b.kind)
        return a.kind < b.kind; // SQLITE_INTEGER < SQLITE_TEXT < SQLITE_BLOB
    if (a.kind == SQLITE_INTEGER ? a.number != b.number : a.bytes != b.bytes)
        return a.kind == SQLITE_INTEGER ? a.number < b.number : a.bytes < b.bytes;
    return aRecord < bRecord;
}

// The place `offset` places on from the start of `block`.
std::optional<Found> PlaceInBlock(Connection& db, CEOID database, CEPROPID propid,
                                  const Block& block, std::int64_t offset, LONG& error) {
    Query query(db, propid == 0 ? kCreationAtOffsetFrom : kSortAtOffsetFrom);
    query.bind(1, database).bind(2, propid);
    BindPlace(query, 3, block.start, block.record);
    query.bind(6, offset);
    return FirstRow(query, error);
}

LONG Split(Connection& db, CEOID database, CEPROPID propid, Block block) {
    LONG error = ERROR_SUCCESS;
    const std::int64_t half = block.count / 2;
    const std::optional<Found> middle = PlaceInBlock(db, database, propid, block, half, error);
    if (error != ERROR_SUCCESS)
        return error;
    const std::optional<Block> next =
        BlockBeside(db, database, propid, kRankBlockAfter, block.start, block.record, error);
    if (error != ERROR_SUCCESS)
        return error;
    // A block holding fewer records than it counts is left whole; the next open's check of
    // the counts finds the order wrong and makes the blocks again.
    if (!middle || (next && !Before(middle->key, middle->record, next->start, next->record)))
        return ERROR_SUCCESS;
    const Block upper{middle->key, middle->record, block.count - half};
    block.count = half;
    const LONG rc = WriteBlock(db, database, propid, kRankSetCount, block);
    return rc == ERROR_SUCCESS ? WriteBlock(db, database, propid, kRankInsert, upper) : rc;
}

// Folds a block that shrank into the one before it (the first block takes in the one after it).
LONG Merge(Connection& db, CEOID database, CEPROPID propid, const Block& block) {
    LONG error = ERROR_SUCCESS;
    std::optional<Block> into =
        BlockBeside(db, database, propid, kRankBlockBefore, block.start, block.record, error);
    std::optional<Block> gone = block;
    if (!into && error == ERROR_SUCCESS) {
        into = block;
        gone = BlockBeside(db, database, propid, kRankBlockAfter, block.start, block.record, error);
    }
    if (error != ERROR_SUCCESS || !into || !gone)
        return error;
    into->count += gone->count;
    LONG rc = WriteBlock(db, database, propid, kRankDelete, *gone);
    if (rc == ERROR_SUCCESS)
        rc = WriteBlock(db, database, propid, kRankSetCount, *into);
    if (rc == ERROR_SUCCESS && into->count > kMostInBlock)
        rc = Split(db, database, propid, *into);
    return rc;
}

} // namespace

OrderKey CreationKey() {
    return OrderKey{};
}

LONG AdjustRank(Connection& db, CEOID database, CEPROPID propid, const OrderKey& at, CEOID record,
                int delta) {
    LONG error = ERROR_SUCCESS;
    std::optional<Block> block;
    {
        // Found and counted in one statement: this runs for every order on every write.
        Query adjust(db, kRankAdjust);
        adjust.bind(1, database).bind(2, propid);
        BindPlace(adjust, 3, at, record);
        adjust.bind(6, delta);
        block = ReadBlock(adjust, error);
    }
    if (error != ERROR_SUCCESS)
        return error;
    if (!block) {
        // The order's first record. A record leaving an order with no blocks leaves the counts
        // short, which the next open's check finds.
        if (delta < 0)
            return ERROR_SUCCESS;
        block = FirstBlock();
        block->count = delta;
        return WriteBlock(db, database, propid, kRankInsert, *block);
    }
    if (block->count > kMostInBlock)
        return Split(db, database, propid, *block);
    if (delta < 0 && block->count < kFewestInBlock)
        return Merge(db, database, propid, *block);
    return ERROR_SUCCESS;
}

LONG ForgetRanks(Connection& db, CEOID database, CEOID record) {
    std::vector<std::pair<CEPROPID, OrderKey>> places{{0, CreationKey()}};
    {
        Query query(db, kSortKeysOfRecord);
        query.bind(1, record);
        int rc;
        while ((rc = query.step()) == SQLITE_ROW)
            places.emplace_back(static_cast<CEPROPID>(query.integer(0)), KeyOfRow(query, 1));
        if (rc != SQLITE_DONE)
            return ErrorOf(rc);
    }
    for (const auto& [propid, key] : places) {
        if (const LONG rc = AdjustRank(db, database, propid, key, record, -1); rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

std::optional<std::size_t> RankOf(Connection& db, CEOID database, CEPROPID propid,
                                  const OrderKey& at, CEOID record, LONG& error) {
    const std::optional<Block> block =
        BlockBeside(db, database, propid, kRankBlockAt, at, record, error);
    if (!block)
        return std::nullopt;
    std::int64_t before = 0;
    {
        Query query(db, kRankCountBefore);
        query.bind(1, database).bind(2, propid);
        BindPlace(query, 3, block->start, block->record);
        const int rc = query.step();
        if (rc != SQLITE_ROW) {
            error = ErrorOf(rc);
            return std::nullopt;
        }
        before = query.integer(0);
    }
    Query query(db, propid == 0 ? kCreationCountFrom : kSortCountFrom);
    query.bind(1, database).bind(2, propid);
    BindPlace(query, 3, block->start, block->record);
    BindPlace(query, 6, at, record);
    const int rc = query.step();
    if (rc != SQLITE_ROW) {
        error = ErrorOf(rc);
        return std::nullopt;
    }
    const std::int64_t within = query.integer(0);
    // More places inside the block than it counts: the blocks do not agree with the order.
    if (within > block->count)
        return std::nullopt;
    return static_cast<std::size_t>(before + within);
}

bool AtRank(Connection& db, const DatabaseHandle& handle, bool fromEnd, std::int64_t offset,
            std::optional<Found>& found, LONG& error) {
    found.reset();
    error = ERROR_SUCCESS;
    if (offset < kMostInBlock)
        return false; // stepping over that few places costs less than reading the blocks
    const CEOID database = handle.database;
    const CEPROPID propid = handle.order.propid;
    std::optional<Block> chosen;
    std::optional<Block> after; // the block after the chosen one, when there is one
    std::int64_t inBlock = 0;
    {
        Query walk(db, fromEnd ? kRankBlocksWalkBack : kRankBlocksWalk);
        walk.bind(1, database).bind(2, propid);
        std::int64_t passed = 0;
        std::optional<Block> previous;
        for (;;) {
            std::optional<Block> block = ReadBlock(walk, error);
            if (error != ERROR_SUCCESS || !block)
                break;
            if (passed + block->count > offset) {
                const std::int64_t counted = offset - passed;
                inBlock = fromEnd ? block->count - 1 - counted : counted;
                chosen = std::move(block);
                after = fromEnd ? std::move(previous) : ReadBlock(walk, error);
                break;
            }
            passed += block->count;
            previous = std::move(block);
        }
    }
    // Past the blocks' end: the walk, which also knows whether the order is as short as that.
    if (error != ERROR_SUCCESS || !chosen)
        return error != ERROR_SUCCESS;
    found = PlaceInBlock(db, database, propid, *chosen, inBlock, error);
    if (error != ERROR_SUCCESS)
        return true;
    if (!found || (after && !Before(found->key, found->record, after->start, after->record))) {
        found.reset();
        return false;
    }
    return true;
}

LONG RebuildRanks(Connection& db) {
    if (db.exec("DELETE FROM rankblocks") != SQLITE_OK)
        return ERROR_GEN_FAILURE;
    std::vector<DatabaseOrders> databases;
    if (const LONG rc = ListDatabases(db, databases); rc != ERROR_SUCCESS)
        return rc;
    for (const DatabaseOrders& orders : databases) {
        std::set<CEPROPID> propids{0};
        for (const SORTORDERSPEC& sort : orders.sorts)
            propids.insert(sort.propid);
        for (CEPROPID propid : propids) {
            Query walk(db, propid == 0 ? kCreationWalk : kSortWalk);
            walk.bind(1, orders.database).bind(2, propid);
            Block block = FirstBlock();
            std::int64_t counted = 0;
            int rc;
            while ((rc = walk.step()) == SQLITE_ROW) {
                if (block.count == kFilledBlock) {
                    if (const LONG written =
                            WriteBlock(db, orders.database, propid, kRankInsert, block);
                        written != ERROR_SUCCESS)
                        return written;
                    block = Block{KeyOfRow(walk, 1), static_cast<CEOID>(walk.integer(0)), 0};
                }
                ++block.count;
                ++counted;
            }
            if (rc != SQLITE_DONE)
                return ErrorOf(rc);
            if (counted > 0) {
                if (const LONG written =
                        WriteBlock(db, orders.database, propid, kRankInsert, block);
                    written != ERROR_SUCCESS)
                    return written;
            }
            if (propid == 0 && counted != orders.records) {
                const std::string sql =
                    "UPDATE databases SET records = " + std::to_string(counted) +
                    " WHERE oid = " + std::to_string(orders.database);
                if (db.exec(sql.c_str()) != SQLITE_OK)
                    return ERROR_GEN_FAILURE;
            }
        }
    }
    return ERROR_SUCCESS;
}

bool RanksAgree(Connection& db) {
    std::map<std::pair<CEOID, CEPROPID>, std::int64_t> counted;
    {
        sqlite3_stmt* sums = nullptr;
        if (sqlite3_prepare_v2(db.handle(),
                               "SELECT db, propid, sum(count) FROM rankblocks GROUP BY db, propid",
                               -1, &sums, nullptr) != SQLITE_OK) {
            sqlite3_finalize(sums);
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(sums)) == SQLITE_ROW)
            counted[{static_cast<CEOID>(sqlite3_column_int64(sums, 0)),
                     static_cast<CEPROPID>(sqlite3_column_int64(sums, 1))}] =
                sqlite3_column_int64(sums, 2);
        sqlite3_finalize(sums);
        if (rc != SQLITE_DONE)
            return false;
    }
    std::vector<DatabaseOrders> databases;
    if (ListDatabases(db, databases) != ERROR_SUCCESS)
        return false;
    std::size_t matched = 0;
    for (const DatabaseOrders& orders : databases) {
        std::set<CEPROPID> propids{0};
        for (const SORTORDERSPEC& sort : orders.sorts)
            propids.insert(sort.propid);
        for (CEPROPID propid : propids) {
            const auto sum = counted.find({orders.database, propid});
            if ((sum == counted.end() ? 0 : sum->second) != orders.records)
                return false;
            matched += sum != counted.end();
        }
    }
    // Blocks of an order or a database that is gone.
    return matched == counted.size();
}

} // namespace platform::store::internal

#pragma once

// Reading what a damaged database file still holds, so that its owner can carry those rows into
// the fresh file that replaces it instead of starting from nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace platform::detail {

class SqliteConnection;

// What became of one table's rows.
struct CarriedTable {
    const char* table = "";
    std::int64_t carried = 0; // rows now in the fresh file
    std::int64_t refused = 0; // rows read but refused by the fresh file (broken or duplicate)
    // Ranges of keys (inclusive) whose rows could not be read.
    std::vector<std::pair<std::int64_t, std::int64_t>> unreadable;
};

// A damaged file kept aside, read through a scratch copy beside it so that the kept file stays
// exactly as it was found. SQLite's own recovery (the "sqlite3" program's ".recover") reads
// every page of the copy that still holds rows, whatever became of the pages that lead to it,
// into a fresh file the rows are then read from. Without that program, the copy is read
// directly: a copy whose header no longer names a database gets a mended one, and the rows of
// each table are read around its unreadable stretches.
class DamagedFile {
public:
    explicit DamagedFile(std::filesystem::path aside);
    ~DamagedFile();
    DamagedFile(const DamagedFile&) = delete;
    DamagedFile& operator=(const DamagedFile&) = delete;

    // Whether any table can be read; `problem` says why not.
    bool readable() const { return db != nullptr; }
    const std::string& problem() const { return why; }
    const std::filesystem::path& path() const { return aside; }
    // Whether SQLite's recovery read the file: rows may then be missing anywhere, not only in
    // the unreadable stretches copyTable reports.
    bool recovered() const { return salvaged; }

    // Copies the rows of `table` that can still be read into the same table of `into` (inside
    // its caller's transaction), in the order of `key`: the rowid, or the first column of the
    // primary key, an integer id that is never negative. `columns` lists what is copied. Where
    // the rows of a stretch of keys cannot be read, the copy goes on after it.
    CarriedTable copyTable(SqliteConnection& into, const char* table, const char* columns,
                           const char* key);

    // The largest id the file's AUTOINCREMENT sequence had given out for `table`, 0 when unknown.
    std::int64_t sequence(const char* table);
    // Raises `into`'s sequence for `table` to this file's, so that ids of rows deleted before the
    // damage stay unused.
    bool keepSequence(SqliteConnection& into, const char* table);

private:
    int openScratch();
    bool recover();
    bool mendHeader(std::uint32_t pageSize);
    void removeScratch();

    std::filesystem::path aside;
    std::filesystem::path scratch;
    std::filesystem::path salvage; // what the recovery read, as a database
    bool salvaged = false;
    sqlite3* db = nullptr;
    std::string why;
};

// The one number a query gives (a count), -1 when it fails.
std::int64_t CountOf(SqliteConnection& db, const char* sql);

// Carries what can still be read of `damaged` into the fresh file `into`, inside the transaction
// that made it: nothing when the damaged file cannot be read or `freshIsEmpty` finds that another
// program wrote the fresh file first (the old rows' ids could then name its rows). `carry` copies
// and mends the rows with foreign keys deferred; when it fails or leaves a foreign key broken, all
// it did is undone. Traces each refusal under `label`; whether the rows were carried.
bool CarryRowsOver(SqliteConnection& into, const char* label, DamagedFile& damaged,
                   const std::function<bool()>& freshIsEmpty, const std::function<bool()>& carry);

// One trace line for what a carry-over from `from` kept and lost, `extra` appended as it is.
std::string DescribeCarryOver(const char* label, const std::filesystem::path& from,
                              const std::vector<CarriedTable>& tables, const std::string& extra);

} // namespace platform::detail

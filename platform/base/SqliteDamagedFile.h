#pragma once

// Reading what a damaged database file still holds, so that its owner can carry those rows into
// the fresh file that replaces it instead of starting from nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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
//
// The tables named in `pageByPage` are hidden from the recovery, so that every row of theirs it
// reads lands in its "lost_and_found" table with the page it lay on: the owner can then tell a
// row group read whole from one cut where a page was lost (see lostRows).
class DamagedFile {
public:
    explicit DamagedFile(std::filesystem::path aside, std::vector<std::string> pageByPage = {});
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

    // The recovery's connection, when it read the file and the tables read page by page were
    // hidden from it, else null. Its "lost_and_found" table holds (rootpgno, pgno, nfield, id,
    // c0, c1, ...): every row of those tables and of pages no table leads to any more, with the
    // page it lay on and the top of the tree the page hangs from.
    sqlite3* lostRows() const { return salvaged && hidden ? db : nullptr; }
    // The first page of a table read page by page, 0 when unknown.
    std::int64_t rootPage(const std::string& table) const;
    // The pages each interior page of the file points to, in the order of its cells, its last
    // child last.
    const std::map<std::int64_t, std::vector<std::int64_t>>& pageChildren() const {
        return children;
    }
    // A page's kind, as its first byte tells it (kIndexLeafPage ...); none when the file ends
    // before the page does.
    std::optional<std::uint8_t> pageKind(std::int64_t page) const;
    static constexpr std::uint8_t kIndexInteriorPage = 0x02;
    static constexpr std::uint8_t kIndexLeafPage = 0x0A;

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
    bool copyAside(bool foldWal);
    void foldWal();
    bool hideTables();
    void readPageChildren(const std::filesystem::path& module);
    bool recover();
    bool mendHeader(std::uint32_t pageSize);
    void removeScratch();

    std::filesystem::path aside;
    std::filesystem::path scratch;
    std::filesystem::path salvage; // what the recovery read, as a database
    bool salvaged = false;
    std::vector<std::string> pageByPage;
    bool hidden = false;                       // the tables above were hidden from the recovery
    std::map<std::string, std::int64_t> roots; // of the hidden tables
    std::map<std::int64_t, std::vector<std::int64_t>> children; // of every interior page
    std::uint32_t pageSize = 0;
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

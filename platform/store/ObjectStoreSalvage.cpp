// The values of a damaged store, read page by page by SQLite's recovery: a record is carried
// over only when every one of its values was read, never a record with some values lost.

#include "platform/store/ObjectStoreInternal.h"

#include "platform/base/SqliteDamagedFile.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace platform::store::internal {
namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// The rows of the lost trees that are the value table's: most of their rows have its shape (a
// record id, a property id whose type the value has, no rowid), and not all are the digits of
// telephone numbers, which is what the number index's rows look like. A page holding a row of
// another shape was damaged where it lies: none of its rows are taken.
constexpr const char* kValueRows = R"sql(
CREATE TEMP TABLE shaped AS SELECT rowid AS cell, rootpgno, pgno, c0, c1, c2, coalesce(
  nfield = 3 AND id IS NULL AND typeof(c0) = 'integer' AND c0 > 0 AND
  typeof(c1) = 'integer' AND c1 >= 65536 AND c1 < 4294967296 AND
  CASE c1 & 65535
    WHEN 31 THEN typeof(c2) = 'text'
    WHEN 65 THEN typeof(c2) = 'blob'
    WHEN 2 THEN typeof(c2) = 'integer' WHEN 18 THEN typeof(c2) = 'integer'
    WHEN 3 THEN typeof(c2) = 'integer' WHEN 19 THEN typeof(c2) = 'integer'
    WHEN 11 THEN typeof(c2) = 'integer' WHEN 64 THEN typeof(c2) = 'integer'
    ELSE 0 END, 0) AS fits FROM lost_and_found;
CREATE TEMP TABLE value_trees AS SELECT rootpgno FROM shaped GROUP BY rootpgno
  HAVING avg(fits) >= 0.9 AND max(fits AND (typeof(c2) <> 'text' OR c2 GLOB '*[^0-9+]*')) = 1;
CREATE TEMP TABLE damaged_pages AS SELECT DISTINCT pgno FROM shaped
  WHERE NOT fits AND rootpgno IN value_trees;
CREATE TEMP TABLE value_rows AS SELECT cell, c0, c1, c2, pgno FROM shaped
  WHERE rootpgno IN value_trees AND pgno NOT IN damaged_pages;
)sql";

using Key = std::pair<std::int64_t, std::int64_t>; // record, property

// One step of the value tree read in key order: a value's key and the page it lay on, or a
// stretch that could not be read, or the end of the tree.
struct Step {
    enum Kind { Value, Gap, End } kind;
    Key key{};
    std::int64_t page = 0;
};

// Walks trees of the value table in key order, from what the recovery read of each page and
// the pointers of the interior pages: where a page cannot be read, or does not agree with its
// pointers, a gap.
class KeyOrder {
public:
    KeyOrder(const detail::DamagedFile& file, std::map<std::int64_t, std::vector<Key>> cells,
             std::set<std::int64_t> damaged)
        : file(file), cells(std::move(cells)), damaged(std::move(damaged)) {}

    bool visited(std::int64_t page) const { return seen.count(page) > 0; }

    // Pages of values no walk reached: pages above first, so that what hangs below them is
    // reached from them.
    void walkTheRest() {
        for (const bool leaves : {false, true}) {
            for (const auto& [page, keys] : cells) {
                const bool leaf = file.pageKind(page) == detail::DamagedFile::kIndexLeafPage;
                if (leaf == leaves && !visited(page))
                    walk(page, false);
            }
        }
    }

    // A whole tree (its ends are the ends of the table) or a part left without its parent.
    void walk(std::int64_t top, bool whole) {
        steps.push_back({whole ? Step::End : Step::Gap});
        walkPage(top);
        steps.push_back({whole ? Step::End : Step::Gap});
    }

    const std::vector<Step>& order() const { return steps; }

private:
    void gap() { steps.push_back({Step::Gap}); }

    // A key out of order came from a page that is not where its pointer says: it is a gap.
    void value(const Key& key, std::int64_t page) {
        if (last && key <= *last)
            gap();
        else
            steps.push_back({Step::Value, key, page});
        last = key;
    }

    void walkPage(std::int64_t page) {
        if (!seen.insert(page).second)
            return gap();
        const std::optional<std::uint8_t> kind = file.pageKind(page);
        const auto pointers = file.pageChildren().find(page);
        const bool interior = kind == detail::DamagedFile::kIndexInteriorPage &&
                              pointers != file.pageChildren().end();
        const auto read = cells.find(page);
        if (damaged.count(page) || read == cells.end()) {
            // What hangs below a page that cannot be read whole is still read, between gaps.
            gap();
            if (interior) {
                for (std::int64_t child : pointers->second) {
                    walkPage(child);
                    gap();
                }
            }
            return;
        }
        std::vector<Key> keys = read->second;
        std::sort(keys.begin(), keys.end());
        if (kind == detail::DamagedFile::kIndexLeafPage) {
            for (const Key& key : keys)
                value(key, page);
            return;
        }
        if (!interior || pointers->second.size() != keys.size() + 1)
            return gap();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            walkPage(pointers->second[i]);
            value(keys[i], page);
        }
        walkPage(pointers->second.back());
    }

    const detail::DamagedFile& file;
    const std::map<std::int64_t, std::vector<Key>> cells;
    const std::set<std::int64_t> damaged;
    std::set<std::int64_t> seen;
    std::optional<Key> last;
    std::vector<Step> steps;
};

// The records read whole, each with the pages its values lay on: in key order, a record's
// values with another record's value or an end of the table on either side and no gap among
// them.
std::map<std::int64_t, std::set<std::int64_t>> WholeRecords(const std::vector<Step>& order) {
    std::map<std::int64_t, std::set<std::int64_t>> whole;
    std::size_t at = 0;
    while (at < order.size()) {
        if (order[at].kind != Step::Value) {
            ++at;
            continue;
        }
        const std::int64_t record = order[at].key.first;
        std::size_t end = at;
        std::set<std::int64_t> pages;
        while (end < order.size() && order[end].kind == Step::Value &&
               order[end].key.first == record)
            pages.insert(order[end++].page);
        const bool closedBefore = at > 0 && order[at - 1].kind != Step::Gap;
        const bool closedAfter = end < order.size() && order[end].kind != Step::Gap;
        if (closedBefore && closedAfter)
            whole.emplace(record, std::move(pages));
        at = end;
    }
    return whole;
}

} // namespace

detail::CarriedTable CarryWholeRecords(Connection& into, const detail::DamagedFile& file) {
    sqlite3* lost = file.lostRows();
    detail::CarriedTable result;
    result.table = "props";
    // Object rows the recovery could not place: a record id and its database.
    const Statement objects =
        Prepare(lost, "SELECT id, c1 FROM lost_and_found WHERE nfield = 2 AND id IS NOT NULL AND "
                      "c0 IS NULL AND typeof(c1) = 'integer'");
    const Statement addObject =
        Prepare(into.handle(), "INSERT OR IGNORE INTO main.objects(oid, db) VALUES(?1, ?2)");
    while (objects && addObject && sqlite3_step(objects.get()) == SQLITE_ROW) {
        sqlite3_bind_value(addObject.get(), 1, sqlite3_column_value(objects.get(), 0));
        sqlite3_bind_value(addObject.get(), 2, sqlite3_column_value(objects.get(), 1));
        sqlite3_step(addObject.get());
        sqlite3_reset(addObject.get());
    }
    if (sqlite3_exec(lost, kValueRows, nullptr, nullptr, nullptr) != SQLITE_OK)
        return result;

    std::map<std::int64_t, std::vector<Key>> cells;
    std::set<std::int64_t> damaged;
    std::set<std::int64_t> tops;
    {
        const Statement keys = Prepare(lost, "SELECT c0, c1, pgno FROM value_rows ORDER BY cell");
        const Statement bad = Prepare(lost, "SELECT pgno FROM damaged_pages");
        const Statement roots = Prepare(lost, "SELECT rootpgno FROM value_trees");
        if (!keys || !bad || !roots)
            return result;
        // The recovery gives a page's rows in the order of its cells, which is the order of
        // their keys on a page whose cell list is sound.
        while (sqlite3_step(keys.get()) == SQLITE_ROW) {
            const std::int64_t page = sqlite3_column_int64(keys.get(), 2);
            const Key key{sqlite3_column_int64(keys.get(), 0), sqlite3_column_int64(keys.get(), 1)};
            std::vector<Key>& onPage = cells[page];
            if (!onPage.empty() && !(onPage.back() < key))
                damaged.insert(page);
            onPage.push_back(key);
        }
        while (sqlite3_step(bad.get()) == SQLITE_ROW)
            damaged.insert(sqlite3_column_int64(bad.get(), 0));
        while (sqlite3_step(roots.get()) == SQLITE_ROW)
            tops.insert(sqlite3_column_int64(roots.get(), 0));
    }
    KeyOrder order(file, std::move(cells), std::move(damaged));
    if (const std::int64_t root = file.rootPage("props"))
        order.walk(root, true);
    for (std::int64_t top : tops)
        if (!order.visited(top))
            order.walk(top, false);
    order.walkTheRest();
    const std::map<std::int64_t, std::set<std::int64_t>> whole = WholeRecords(order.order());

    const Statement values =
        Prepare(lost, "SELECT c0, c1, c2, pgno FROM value_rows ORDER BY c0, c1");
    const Statement write =
        Prepare(into.handle(),
                "INSERT OR IGNORE INTO main.props(record, propid, value) VALUES(?1, ?2, ?3)");
    if (!values || !write)
        return result;
    while (sqlite3_step(values.get()) == SQLITE_ROW) {
        const auto record = whole.find(sqlite3_column_int64(values.get(), 0));
        if (record == whole.end() || !record->second.count(sqlite3_column_int64(values.get(), 3))) {
            ++result.refused;
            continue;
        }
        for (int i = 0; i < 3; ++i)
            sqlite3_bind_value(write.get(), i + 1, sqlite3_column_value(values.get(), i));
        const int written = sqlite3_step(write.get());
        sqlite3_reset(write.get());
        if (written == SQLITE_DONE && sqlite3_changes(into.handle()) > 0)
            ++result.carried;
        else
            ++result.refused;
    }
    return result;
}

} // namespace platform::store::internal

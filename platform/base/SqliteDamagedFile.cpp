#include "platform/base/SqliteDamagedFile.h"

#include "platform/base/SqliteFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

extern char** environ;

namespace platform::detail {
namespace {

constexpr std::int64_t kLastKey = std::numeric_limits<std::int64_t>::max();

// The database header: its first 100 bytes, and the values a fresh file of ours has in it.
constexpr std::size_t kHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";
constexpr std::uint8_t kLegacyFormat = 1;
constexpr std::uint8_t kWalFormat = 2;
constexpr std::uint8_t kMaxPayloadFraction = 64;
constexpr std::uint8_t kMinPayloadFraction = 32;
constexpr std::uint8_t kLeafPayloadFraction = 32;
constexpr std::uint32_t kSchemaFormat = 4;
constexpr std::uint32_t kUtf8Encoding = 1;
// Page sizes to try when the header's own is lost: the default first.
constexpr std::array<std::uint32_t, 8> kPageSizes = {4096,  1024,  2048,  8192,
                                                     16384, 32768, 65536, 512};

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

void PutBigEndian(unsigned char* at, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        at[i] = static_cast<unsigned char>(value & 0xFF);
}

bool CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                      error);
}

enum class Probe { Row, End, Unreadable };

// Whether the rows from `start` on can be read: the first of them comes back whole.
Probe ProbeFrom(sqlite3_stmt* read, std::int64_t start) {
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, start);
    const int rc = sqlite3_step(read);
    return rc == SQLITE_ROW ? Probe::Row : rc == SQLITE_DONE ? Probe::End : Probe::Unreadable;
}

// The first key at or after `start` from which rows can be read again, none when the rest of
// the table is gone. Widening steps find readable ground past a damaged stretch of any length;
// halving then finds where it begins, so no readable stretch in between is skipped.
std::optional<std::int64_t> NextReadable(sqlite3_stmt* read, std::int64_t start) {
    Probe found = ProbeFrom(read, start);
    if (found != Probe::Unreadable)
        return found == Probe::Row ? std::optional(start) : std::nullopt;
    std::int64_t failed = start;
    std::int64_t candidate = start;
    for (std::int64_t step = 1;;) {
        candidate = step > kLastKey - start ? kLastKey : start + step;
        found = ProbeFrom(read, candidate);
        if (found != Probe::Unreadable || candidate == kLastKey)
            break;
        failed = candidate;
        step = step > kLastKey / 2 ? kLastKey : step * 2;
    }
    if (found == Probe::Unreadable)
        return std::nullopt;
    while (candidate - failed > 1) {
        const std::int64_t middle = failed + (candidate - failed) / 2;
        if (ProbeFrom(read, middle) == Probe::Unreadable)
            failed = middle;
        else
            candidate = middle;
    }
    if (ProbeFrom(read, candidate) != Probe::Row)
        return std::nullopt;
    return candidate;
}

// The page table SQLite's recovery needs, built beside this library.
std::filesystem::path PagesModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CountOf), &info) || !info.dli_fname)
        return {};
    std::filesystem::path module =
        std::filesystem::path(info.dli_fname).parent_path() / "libkvsqlitepages.so";
    std::error_code error;
    return std::filesystem::exists(module, error) ? module : std::filesystem::path();
}

// Runs SQLite's program on `file` with `command`, its output written to `output`; whether it
// ran to its end (it may still have reported errors on the way).
bool RunSqliteProgram(const std::filesystem::path& file, const std::string& load,
                      const char* command, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "sqlite3";
    std::string option = "-cmd";
    std::string path = file.string();
    std::string what = command;
    char* argv[] = {program.data(), option.data(), const_cast<char*>(load.c_str()),
                    path.data(),    what.data(),   nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status);
}

} // namespace

DamagedFile::DamagedFile(std::filesystem::path aside, std::vector<std::string> pageByPage)
    : aside(std::move(aside)), pageByPage(std::move(pageByPage)) {
    scratch = this->aside;
    scratch += ".reading";
    const int rc = openScratch();
    if (rc != SQLITE_OK) {
        if (why.empty())
            why = sqlite3_errstr(rc);
        removeScratch();
    }
}

DamagedFile::~DamagedFile() {
    removeScratch();
}

void DamagedFile::removeScratch() {
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
    std::error_code ignored;
    for (const std::filesystem::path& base : {scratch, salvage}) {
        if (base.empty())
            continue;
        for (const char* suffix : {"", "-wal", "-shm", "-journal", ".sql"}) {
            std::filesystem::path file = base;
            file += suffix;
            std::filesystem::remove(file, ignored);
        }
    }
}

bool DamagedFile::copyAside(bool foldWal) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(scratch) += "-wal", ignored);
    std::filesystem::remove(std::filesystem::path(scratch) += "-shm", ignored);
    if (!CopyFile(aside, scratch))
        return false;
    // A page the file ends inside lost what it held at its end: the copy ends before it.
    std::uint32_t size = 0;
    {
        std::ifstream header(scratch, std::ios::binary);
        unsigned char bytes[2] = {};
        header.seekg(16);
        if (header.read(reinterpret_cast<char*>(bytes), 2))
            size = bytes[0] == 0 && bytes[1] == 1 ? 65536u : (bytes[0] << 8 | bytes[1]);
    }
    const std::uintmax_t length = std::filesystem::file_size(scratch, ignored);
    if (size >= 512 && (size & (size - 1)) == 0 && !ignored && length % size)
        std::filesystem::resize_file(scratch, length - length % size, ignored);
    const std::filesystem::path wal = std::filesystem::path(aside) += "-wal";
    if (std::filesystem::exists(wal, ignored))
        CopyFile(wal, std::filesystem::path(scratch) += "-wal");
    if (foldWal)
        this->foldWal();
    return true;
}

void DamagedFile::foldWal() {
    // Pages still in the WAL go into the file, where the recovery reads them.
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(scratch.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(copy, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close_v2(copy);
}

bool DamagedFile::hideTables() {
    if (pageByPage.empty())
        return false;
    sqlite3* copy = nullptr;
    bool done =
        sqlite3_open_v2(scratch.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    std::string names;
    for (const std::string& name : pageByPage) {
        char* quoted = sqlite3_mprintf("%Q", name.c_str());
        names += (names.empty() ? "" : ",") + std::string(quoted ? quoted : "''");
        sqlite3_free(quoted);
    }
    const std::string where = "type = 'table' AND name IN (" + names + ")";
    if (done) {
        sqlite3_stmt* list = nullptr;
        sqlite3_prepare_v2(copy,
                           ("SELECT name, rootpage FROM sqlite_schema WHERE " + where).c_str(), -1,
                           &list, nullptr);
        while (list && sqlite3_step(list) == SQLITE_ROW)
            roots[reinterpret_cast<const char*>(sqlite3_column_text(list, 0))] =
                sqlite3_column_int64(list, 1);
        sqlite3_finalize(list);
    }
    const std::string sql = "PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE " +
                            where + "; PRAGMA writable_schema = OFF";
    done = done && sqlite3_exec(copy, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_changes(copy) > 0;
    // The recovery reads the pages as they lie in the file, not in the WAL.
    sqlite3_stmt* checkpoint = nullptr;
    done = done &&
           sqlite3_prepare_v2(copy, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint, nullptr) ==
               SQLITE_OK &&
           sqlite3_step(checkpoint) == SQLITE_ROW && sqlite3_column_int(checkpoint, 0) == 0;
    sqlite3_finalize(checkpoint);
    sqlite3_close_v2(copy);
    if (!done) {
        // Whatever was changed is undone: the copy is taken again.
        roots.clear();
        copyAside(true);
    }
    return done;
}

std::int64_t DamagedFile::rootPage(const std::string& table) const {
    const auto root = roots.find(table);
    return root == roots.end() ? 0 : root->second;
}

std::optional<std::uint8_t> DamagedFile::pageKind(std::int64_t page) const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(scratch, error);
    // A page the file ends inside is not read: what it held at its end is gone.
    if (page < 1 || pageSize == 0 || error || static_cast<std::uintmax_t>(page) * pageSize > size)
        return std::nullopt;
    std::ifstream file(scratch, std::ios::binary);
    // The first page starts with the file's header.
    file.seekg(static_cast<std::streamoff>((page - 1) * pageSize + (page == 1 ? kHeaderSize : 0)));
    char kind = 0;
    if (!file.read(&kind, 1))
        return std::nullopt;
    return static_cast<std::uint8_t>(kind);
}

bool DamagedFile::recover() {
    const std::filesystem::path module = PagesModule();
    if (module.empty())
        return false;
    foldWal();
    hidden = hideTables();
    {
        std::ifstream header(scratch, std::ios::binary);
        unsigned char size[2] = {};
        header.seekg(16);
        if (header.read(reinterpret_cast<char*>(size), 2))
            pageSize = size[0] == 0 && size[1] == 1 ? 65536u : (size[0] << 8 | size[1]);
    }

    salvage = aside;
    salvage += ".salvage";
    std::filesystem::path script = salvage;
    script += ".sql";
    std::filesystem::path loaded = module;
    loaded.replace_extension();
    if (!RunSqliteProgram(scratch, ".load " + loaded.string(), ".recover", script))
        return false;
    std::ifstream in(script, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (hidden && text.str().find("CREATE TABLE lost_and_found") == std::string::npos) {
        // The rows of the hidden tables were not given (a damaged page claims more values than
        // a table can have): the recovery reads them through their tables after all.
        in.close();
        hidden = false;
        roots.clear();
        if (!copyAside(true) ||
            !RunSqliteProgram(scratch, ".load " + loaded.string(), ".recover", script))
            return false;
        in.open(script, std::ios::binary);
        text.str({});
        text << in.rdbuf();
    }
    std::error_code ignored;
    std::filesystem::remove(salvage, ignored);
    if (sqlite3_open_v2(salvage.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        return false;
    }
    // A statement the recovery could not make whole (a row its table refuses) is left out; the
    // rest of the script still runs.
    const std::string sql = text.str();
    for (const char* next = sql.c_str(); next && *next;) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, next, -1, &statement, &tail);
        if (statement)
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
        sqlite3_finalize(statement);
        if (rc != SQLITE_OK && tail == next)
            break;
        next = tail;
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Rows whose table is unknown go to "lost_and_found": with nothing else, nothing was read.
    Statement tables = Prepare(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                                   "name NOT LIKE 'lost_and_found%'");
    if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW ||
        sqlite3_column_int64(tables.get(), 0) == 0) {
        tables.reset();
        sqlite3_close_v2(db);
        db = nullptr;
        return false;
    }
    salvaged = true;
    if (hidden)
        readPageChildren(loaded);
    return true;
}

int DamagedFile::openScratch() {
    if (!copyAside(false)) {
        why = "cannot copy it";
        return SQLITE_CANTOPEN;
    }
    if (recover())
        return SQLITE_OK;
    // The recovery may have hidden tables in the copy: what follows reads the file as found.
    if (hidden && !copyAside(false)) {
        why = "cannot copy it";
        return SQLITE_CANTOPEN;
    }
    hidden = false;

    auto readsSchema = [this]() {
        if (sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            why = db ? sqlite3_errmsg(db) : "cannot open it";
            sqlite3_close_v2(db);
            db = nullptr;
            return false;
        }
        sqlite3_extended_result_codes(db, 1);
        Statement schema = Prepare(db, "SELECT count(*) FROM sqlite_schema");
        if (schema && sqlite3_step(schema.get()) == SQLITE_ROW)
            return true;
        why = sqlite3_errmsg(db);
        schema.reset();
        sqlite3_close_v2(db);
        db = nullptr;
        return false;
    };
    if (readsSchema())
        return SQLITE_OK;
    // The header may be what is damaged: try it mended with each page size the file can have.
    const std::string original = why;
    for (std::uint32_t pageSize : kPageSizes) {
        if (mendHeader(pageSize) && readsSchema())
            return SQLITE_OK;
    }
    why = original;
    return SQLITE_NOTADB;
}

void DamagedFile::readPageChildren(const std::filesystem::path& module) {
    // Each interior page's pointers, in the order of its cells: what ties a divider to the
    // pages on either side of it.
    // A page by itself, so that one the table cannot read ends only its own query.
    std::filesystem::path list = salvage;
    list += ".pages";
    std::filesystem::path queries = salvage;
    queries += ".pages.sql";
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(scratch, error);
    {
        std::ofstream script(queries);
        for (std::uintmax_t page = 1; !error && pageSize && page <= size / pageSize; ++page)
            script << "SELECT pgno, child FROM sqlite_dbptr WHERE pgno = " << page << ";\n";
    }
    if (RunSqliteProgram(scratch, ".load " + module.string(), (".read " + queries.string()).c_str(),
                         list)) {
        std::ifstream in(list);
        std::int64_t page = 0;
        std::int64_t child = 0;
        char bar = 0;
        while (in >> page >> bar >> child)
            children[page].push_back(child);
        // The table gives a page's last child first.
        for (auto& [interior, pointers] : children)
            std::rotate(pointers.begin(), pointers.begin() + 1, pointers.end());
    }
    std::error_code ignored;
    std::filesystem::remove(list, ignored);
    std::filesystem::remove(queries, ignored);
}

bool DamagedFile::mendHeader(std::uint32_t pageSize) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(scratch, error);
    if (error || size < pageSize)
        return false;
    std::filesystem::path wal = scratch;
    wal += "-wal";
    std::filesystem::remove(std::filesystem::path(scratch) += "-shm", error);

    std::array<unsigned char, kHeaderSize> header{};
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    PutBigEndian(&header[16], pageSize == 65536 ? 1 : pageSize, 2);
    header[18] = header[19] = std::filesystem::exists(wal, error) ? kWalFormat : kLegacyFormat;
    header[21] = kMaxPayloadFraction;
    header[22] = kMinPayloadFraction;
    header[23] = kLeafPayloadFraction;
    PutBigEndian(&header[24], 1, 4); // change counter
    PutBigEndian(&header[28], static_cast<std::uint32_t>(size / pageSize), 4);
    PutBigEndian(&header[40], 1, 4); // schema cookie
    PutBigEndian(&header[44], kSchemaFormat, 4);
    PutBigEndian(&header[56], kUtf8Encoding, 4);
    PutBigEndian(&header[92], 1, 4); // the page count above is valid for change 1
    PutBigEndian(&header[96], SQLITE_VERSION_NUMBER, 4);
    std::fstream file(scratch, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), header.size());
    return static_cast<bool>(file);
}

CarriedTable DamagedFile::copyTable(SqliteConnection& into, const char* table, const char* columns,
                                    const char* key) {
    CarriedTable result;
    result.table = table;
    if (!db)
        return result;
    const std::string name = std::string("\"") + table + "\"";
    const Statement read =
        Prepare(db, std::string("SELECT ") + key + ", " + columns + " FROM " + name +
                        " NOT INDEXED WHERE " + key + " >= ?1 ORDER BY " + key);
    if (!read) {
        result.unreadable.emplace_back(0, kLastKey);
        return result;
    }
    const int count = sqlite3_column_count(read.get()) - 1;
    std::string placeholders;
    for (int i = 1; i <= count; ++i)
        placeholders += (i > 1 ? ",?" : "?") + std::to_string(i);
    const Statement write = Prepare(into.handle(), "INSERT OR IGNORE INTO main." + name + "(" +
                                                       columns + ") VALUES(" + placeholders + ")");
    if (!write) {
        result.unreadable.emplace_back(0, kLastKey);
        return result;
    }

    // Several rows share a key that is not the rowid: the rest of the rows of the key being
    // read when the damage showed are lost with the stretch.
    const bool uniqueKey = std::strcmp(key, "rowid") == 0;
    std::int64_t start = 0;
    for (;;) {
        sqlite3_reset(read.get());
        sqlite3_bind_int64(read.get(), 1, start);
        std::optional<std::int64_t> last;
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            const std::int64_t at = sqlite3_column_int64(read.get(), 0);
            last = std::max(last.value_or(at), at);
            for (int i = 1; i <= count; ++i)
                sqlite3_bind_value(write.get(), i, sqlite3_column_value(read.get(), i));
            const int written = sqlite3_step(write.get());
            sqlite3_reset(write.get());
            if (written == SQLITE_DONE && sqlite3_changes(into.handle()) > 0)
                ++result.carried;
            else
                ++result.refused;
        }
        if (rc == SQLITE_DONE)
            break;
        // The first key not known to be read whole; each round starts further on, so a damaged
        // file cannot keep the copy going round.
        const bool readSome = last && *last >= start;
        if (readSome && *last == kLastKey)
            break;
        const std::int64_t gap = readSome ? *last + 1 : start;
        const std::int64_t lostFrom = readSome && !uniqueKey ? *last : gap;
        const std::optional<std::int64_t> resume = NextReadable(read.get(), gap);
        if (!resume) {
            result.unreadable.emplace_back(lostFrom, kLastKey);
            break;
        }
        if (*resume > lostFrom)
            result.unreadable.emplace_back(lostFrom, *resume - 1);
        start = std::max(*resume, start + 1);
    }
    return result;
}

std::int64_t DamagedFile::sequence(const char* table) {
    if (!db)
        return 0;
    const Statement query = Prepare(db, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
    if (!query)
        return 0;
    sqlite3_bind_text(query.get(), 1, table, -1, SQLITE_STATIC);
    return sqlite3_step(query.get()) == SQLITE_ROW ? sqlite3_column_int64(query.get(), 0) : 0;
}

bool DamagedFile::keepSequence(SqliteConnection& into, const char* table) {
    const std::string name(table);
    const std::string sql = "INSERT INTO sqlite_sequence(name, seq) SELECT '" + name +
                            "', 0 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '" +
                            name + "'); UPDATE sqlite_sequence SET seq = max(seq, " +
                            std::to_string(sequence(table)) + ") WHERE name = '" + name + "'";
    return into.exec(sql.c_str()) == SQLITE_OK;
}

std::int64_t CountOf(SqliteConnection& db, const char* sql) {
    const Statement count = Prepare(db.handle(), sql);
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(count.get(), 0);
}

bool CarryRowsOver(SqliteConnection& into, const char* label, DamagedFile& damaged,
                   const std::function<bool()>& freshIsEmpty, const std::function<bool()>& carry) {
    const std::filesystem::path& from = damaged.path();
    if (!damaged.readable()) {
        std::fprintf(stderr, "%s: nothing could be read of %s (%s)\n", label, from.c_str(),
                     damaged.problem().c_str());
        return false;
    }
    if (!freshIsEmpty()) {
        std::fprintf(stderr, "%s: %s is already in use; %s is left as it is\n", label,
                     into.file.c_str(), from.c_str());
        return false;
    }
    if (into.exec("SAVEPOINT carry_over") != SQLITE_OK)
        return false;
    const bool carried = into.exec("PRAGMA defer_foreign_keys = ON") == SQLITE_OK && carry() &&
                         CountOf(into, "SELECT count(*) FROM pragma_foreign_key_check") == 0;
    if (!carried) {
        into.exec("ROLLBACK TO carry_over");
        into.exec("RELEASE carry_over");
        std::fprintf(stderr, "%s: what %s holds could not be carried over\n", label, from.c_str());
        return false;
    }
    into.exec("RELEASE carry_over");
    return true;
}

std::string DescribeCarryOver(const char* label, const std::filesystem::path& from,
                              const std::vector<CarriedTable>& tables, const std::string& extra) {
    std::string line = std::string(label) + ": carried what could be read of " + from.string();
    for (const CarriedTable& table : tables) {
        line += std::string("; ") + table.table + ": " + std::to_string(table.carried) + " rows";
        for (const auto& [first, last] : table.unreadable) {
            line += ", unreadable from key " + std::to_string(first);
            line += last == kLastKey ? std::string(" on") : " to " + std::to_string(last);
        }
        if (table.refused)
            line += ", " + std::to_string(table.refused) + " refused";
    }
    return line + extra;
}

} // namespace platform::detail

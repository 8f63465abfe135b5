#include "platform/base/SqliteFile.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <system_error>
#include <thread>
#include <wctype.h>

namespace platform::detail {
namespace {

// Every process of the device root waits this long for another one's write to finish.
constexpr int kBusyTimeoutMs = 10000;
// SQLite's own point of moving the WAL into the file, kept while the hook below does it.
constexpr int kCheckpointFrames = 1000;

std::atomic<int> wholeFileChecks{0};

// What changes whenever anything writes, truncates or replaces a file: device, inode, size,
// modification and status-change times.
std::string FingerprintOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::string();
    char text[160];
    std::snprintf(text, sizeof text, "%ju %ju %jd %jd.%09ld %jd.%09ld\n",
                  static_cast<std::uintmax_t>(info.st_dev),
                  static_cast<std::uintmax_t>(info.st_ino),
                  static_cast<std::intmax_t>(info.st_size),
                  static_cast<std::intmax_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                  static_cast<std::intmax_t>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
    return text;
}

// The note of a file's last whole check, in the device root's run folder (gone with it).
std::filesystem::path CheckNoteOf(const std::filesystem::path& file) {
    return file.parent_path() / ".run" / (file.filename().string() + ".checked");
}

std::string ReadNote(const std::filesystem::path& note) {
    std::FILE* in = std::fopen(note.c_str(), "rb");
    if (!in)
        return std::string();
    char text[200];
    const std::size_t size = std::fread(text, 1, sizeof text, in);
    std::fclose(in);
    return std::string(text, size);
}

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

locale_t FoldLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

bool IsSqliteDamage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<std::filesystem::path>
MoveDamagedFileAside(const std::filesystem::path& file, const std::optional<FileIdentity>& identity,
                     const char* label, int rc, const std::string& reason) {
    std::error_code ignored;
    if (identity && IdentityOf(file) != identity)
        return std::nullopt;
    std::filesystem::path aside;
    for (int attempt = 0;; ++attempt) {
        std::string suffix = ".corrupt-";
        suffix += TimeStamp();
        if (attempt) {
            suffix += '-';
            suffix += std::to_string(attempt);
        }
        aside = file;
        aside += suffix;
        if (!std::filesystem::exists(aside, ignored))
            break;
    }
    std::fprintf(stderr, "%s: %s is damaged (%s, %s); moved aside to %s, starting a fresh one\n",
                 label, file.c_str(), sqlite3_errstr(rc), reason.c_str(), aside.c_str());
    std::filesystem::rename(file, aside, ignored);
    if (ignored)
        return std::nullopt;
    std::filesystem::path wal = file;
    wal += "-wal";
    std::filesystem::path walAside = aside;
    walAside += "-wal";
    std::filesystem::rename(wal, walAside, ignored);
    std::filesystem::path shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, ignored);
    return aside;
}

namespace {

// Turning a file to WAL needs the file to itself, and SQLite asks no busy handler for it: while
// another program held the new file, the pragma failed "busy" at once, or left the file as it
// was, and programs starting together on a new device root lost their first settings. WAL stays
// with the file, so this waits only on a file's first opens.
int UseWal(sqlite3* db) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        bool wal = false;
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            wal = mode && sqlite3_stricmp(mode, "wal") == 0;
            rc = SQLITE_BUSY; // the file kept its mode: another connection holds it
        }
        sqlite3_finalize(statement);
        if (wal)
            return SQLITE_OK;
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED)
            return rc;
        if (Clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

SqliteConnection::SqliteConnection(std::filesystem::path file, std::span<const char* const> sqlText)
    : file(std::move(file)), sqlText(sqlText), statements(sqlText.size(), nullptr) {}

SqliteConnection::~SqliteConnection() {
    close();
}

int SqliteConnection::openFile() {
    int rc =
        sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    identity = IdentityOf(file);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // NORMAL in WAL mode does not sync on each commit: a committed write survives the death of
    // any process (it is in the WAL file), only a power loss can take the last ones. That is
    // what a file shared by programs needs, at a tenth of the cost of FULL.
    // Each write inside a long transaction is a savepoint, whose undo pages went to a temporary
    // file, about ten writes per record; in memory they cost nothing. A page cache of the
    // default 2 MB spills a large transaction's dirty pages into the WAL before it commits; the
    // cache only takes what a transaction uses.
    if ((rc = UseWal(db)) != SQLITE_OK)
        return note(rc);
    if ((rc = exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
                   "PRAGMA cache_size=-65536")) != SQLITE_OK)
        return rc;
    // The file's own connections move the WAL into it: each such write keeps the note of the
    // last whole check true.
    sqlite3_wal_hook(db, &SqliteConnection::walHook, this);
    if (checkedSinceLastChange())
        return schemaCheck();
    rc = quickCheck();
    if (rc == SQLITE_OK)
        noteChecked();
    return rc;
}

bool SqliteConnection::checkedSinceLastChange() const {
    const std::string now = FingerprintOf(file);
    return !now.empty() && ReadNote(CheckNoteOf(file)) == now;
}

void SqliteConnection::noteChecked() const {
    const std::string now = FingerprintOf(file);
    const std::filesystem::path note = CheckNoteOf(file);
    if (now.empty() || ReadNote(note) == now)
        return;
    std::error_code ignored;
    std::filesystem::create_directories(note.parent_path(), ignored);
    // Written aside and renamed, so a reader never sees half a note.
    std::filesystem::path written = note;
    written += "." + std::to_string(::getpid()) + ".new";
    std::FILE* out = std::fopen(written.c_str(), "wb");
    if (!out)
        return;
    const bool whole = std::fwrite(now.data(), 1, now.size(), out) == now.size();
    if (std::fclose(out) == 0 && whole)
        std::filesystem::rename(written, note, ignored);
    else
        std::filesystem::remove(written, ignored);
}

int SqliteConnection::walHook(void* self, sqlite3*, const char*, int frames) {
    // As SQLite's automatic checkpoint does it: one that cannot finish now is tried again
    // after a later commit.
    if (frames >= kCheckpointFrames)
        static_cast<SqliteConnection*>(self)->checkpoint();
    return SQLITE_OK;
}

int SqliteConnection::checkpoint() {
    const bool checked = checkedSinceLastChange();
    const int rc =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (checked)
        noteChecked();
    return note(rc);
}

void SqliteConnection::close() {
    // The last connection of the device root moves the WAL into the file as it closes.
    const bool checked = db && checkedSinceLastChange();
    for (sqlite3_stmt*& statement : statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
    if (checked)
        noteChecked();
}

sqlite3_stmt* SqliteConnection::statement(std::size_t which) {
    sqlite3_stmt*& slot = statements[which];
    if (!slot) {
        const int rc =
            sqlite3_prepare_v3(db, sqlText[which], -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        if (rc != SQLITE_OK) {
            note(rc);
            slot = nullptr;
        }
    }
    return slot;
}

int SqliteConnection::note(int rc) {
    if (IsSqliteDamage(rc) && !damage) {
        damage = rc;
        damageMessage = db ? sqlite3_errmsg(db) : "";
    }
    return rc;
}

int SqliteConnection::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && IsSqliteDamage(rc) && !damage) {
        damage = rc;
        damageMessage = message ? message : "";
    }
    sqlite3_free(message);
    return rc;
}

std::int64_t SqliteConnection::lastInsertId() const {
    return sqlite3_last_insert_rowid(db);
}

int SqliteConnection::changes() const {
    return sqlite3_changes(db);
}

int SqliteConnection::schemaCheck() {
    // Reads the header and the schema: a file cut short or spoilt there says so at once.
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &check, nullptr);
    if (rc != SQLITE_OK)
        return note(rc);
    rc = sqlite3_step(check);
    sqlite3_finalize(check);
    return rc == SQLITE_ROW ? SQLITE_OK : note(rc);
}

int SqliteConnection::quickCheck() {
    ++wholeFileChecks;
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK)
        return note(rc);
    bool healthy = true;
    while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
        const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        if (!line || std::strcmp(line, "ok") != 0) {
            healthy = false;
            if (!damage) {
                damage = SQLITE_CORRUPT;
                damageMessage = line ? line : "quick_check failed";
            }
        }
    }
    sqlite3_finalize(check);
    if (rc != SQLITE_DONE)
        return note(rc);
    return healthy ? SQLITE_OK : SQLITE_CORRUPT;
}

SqliteQuery::SqliteQuery(SqliteConnection& connection, std::size_t which)
    : connection(connection), stmt(connection.statement(which)) {}

SqliteQuery::~SqliteQuery() {
    if (stmt) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
}

SqliteQuery& SqliteQuery::bind(int index, std::int64_t value) {
    if (stmt)
        sqlite3_bind_int64(stmt, index, value);
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, const std::string& text) {
    if (stmt)
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    return *this;
}

SqliteQuery& SqliteQuery::bindBlob(int index, const void* data, std::size_t size) {
    if (stmt)
        sqlite3_bind_blob64(stmt, index, size ? data : "", size, SQLITE_STATIC);
    return *this;
}

int SqliteQuery::step() {
    if (!stmt)
        return SQLITE_ERROR;
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        connection.note(rc);
    return rc;
}

std::int64_t SqliteQuery::integer(int column) const {
    return sqlite3_column_int64(stmt, column);
}

int SqliteQuery::type(int column) const {
    return sqlite3_column_type(stmt, column);
}

std::string_view SqliteQuery::bytes(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

std::string_view SqliteQuery::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

int WholeFileChecks() {
    return wholeFileChecks.load();
}

std::wstring FoldCase(std::wstring_view text) {
    std::wstring upper(text);
    const locale_t locale = FoldLocale();
    for (wchar_t& c : upper) {
        if (c < 0x80)
            c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        else if (locale)
            c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    }
    return upper;
}

} // namespace platform::detail

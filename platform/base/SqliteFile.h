#pragma once

// What the device's SQLite files (registry, object store) share: telling damage from other
// failures, noticing that another program replaced the file, keeping a damaged file aside, and
// folding names the way the handheld compares them.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::detail {

// SQLite's result codes that mean the file itself is damaged (not busy, full or missing).
bool IsSqliteDamage(int rc);

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& file);

// Renames a damaged database and its WAL to "<file>.corrupt-<time>" and says so on stderr
// (`label` names the owner, `rc` and `reason` what SQLite found), so the caller can start a
// fresh file without losing the old one; the name it was moved to. Leaves the file alone when
// its identity is no longer `identity`: another program has already moved it and started a
// fresh one.
std::optional<std::filesystem::path>
MoveDamagedFileAside(const std::filesystem::path& file, const std::optional<FileIdentity>& identity,
                     const char* label, int rc, const std::string& reason);

// One process's connection to such a file, used under its owner's lock: the file in WAL mode,
// statements prepared once from the owner's table of SQL texts (indexed by its own enum), and
// the first damaging result seen, kept for the owner to act on once a call is done with it.
class SqliteConnection {
public:
    SqliteConnection(std::filesystem::path file, std::span<const char* const> sqlText);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens or creates the file, sets WAL, extended result codes and the busy time-out, and
    // checks it: whole (SQLite's quick_check, which reads every page) unless it is unchanged
    // since a process of the device root last checked it whole or wrote it itself, else only
    // its header and schema, so that a program's first open does not grow with the file.
    // SQLite's result; the schema is the owner's business.
    int openFile();
    void close();

    // A prepared statement, reset and unbound, or null (the failure noted).
    sqlite3_stmt* statement(std::size_t which);
    // Records a damaging result so that the owner can deal with it later; returns `rc`.
    int note(int rc);
    int exec(const char* sql);
    // Moves what the WAL holds into the file (PASSIVE), keeping the note of its last check.
    int checkpoint();

    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return db; }

    std::filesystem::path file;
    std::optional<FileIdentity> identity;
    int damage = 0;
    std::string damageMessage;

private:
    int quickCheck();
    int schemaCheck();
    // Whether the file is as the device root's note of its last whole check says it is; the
    // note follows every write of the file by one of its own connections.
    bool checkedSinceLastChange() const;
    void noteChecked() const;
    static int walHook(void* self, sqlite3* db, const char* name, int frames);

    sqlite3* db = nullptr;
    std::span<const char* const> sqlText;
    std::vector<sqlite3_stmt*> statements;
};

// Binds, steps and resets one of a connection's cached statements.
class SqliteQuery {
public:
    SqliteQuery(SqliteConnection& connection, std::size_t which);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    bool ready() const { return stmt != nullptr; }
    SqliteQuery& bind(int index, std::int64_t value);
    SqliteQuery& bind(int index, const std::string& text); // as UTF-8 text
    // Empty data is an empty blob, not NULL.
    SqliteQuery& bindBlob(int index, const void* data, std::size_t size);
    // SQLITE_ROW, SQLITE_DONE or an error (noted on the connection).
    int step();

    std::int64_t integer(int column) const;
    int type(int column) const;
    std::string_view bytes(int column) const; // the column as a blob
    std::string_view text(int column) const;  // UTF-8

private:
    SqliteConnection& connection;
    sqlite3_stmt* stmt;
};

// How many times this process read a file whole to check it (quick_check).
int WholeFileChecks();

// Upper case in a fixed locale, so every process folds names alike whatever its own locale.
std::wstring FoldCase(std::wstring_view text);

} // namespace platform::detail

#pragma once

// Damage done to a copy of an SQLite file, and SQLite's verdict on the file that replaced it:
// what the recovery tests of the registry and the object store share. Tests using it link SQLite.

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::testing {

inline constexpr std::size_t kSqlitePageSize = 4096; // what a fresh file of SQLite has

inline std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// SQLite's own verdict: b-trees, indexes and foreign keys agree ("ok\n" when they do).
inline std::string CheckSqliteFile(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string verdict;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const char* sql : {"PRAGMA integrity_check", "PRAGMA foreign_key_check"}) {
            sqlite3_stmt* check = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &check, nullptr);
            while (sqlite3_step(check) == SQLITE_ROW) {
                const auto* line = sqlite3_column_text(check, 0);
                verdict += line ? reinterpret_cast<const char*>(line) : "(foreign key)";
                verdict += '\n';
            }
            sqlite3_finalize(check);
        }
    }
    sqlite3_close(db);
    return verdict;
}

// One kind of damage: its name, how it is done, and what must survive it.
struct Damage {
    const char* what;
    std::string (*apply)(std::string file);
    int atLeast;           // rows that must survive
    bool somethingCarried; // whether the trace tells of a carry-over
};

inline std::string FlipMiddlePage(std::string file) {
    const std::size_t page = file.size() / kSqlitePageSize / 2;
    for (std::size_t i = 0; i < 200; ++i)
        file[page * kSqlitePageSize + i] = static_cast<char>(~file[page * kSqlitePageSize + i]);
    return file;
}

inline std::string CutAtThreeFifths(std::string file) {
    file.resize(file.size() * 3 / 5 + 1234);
    return file;
}

inline std::string SpoilHeader(std::string file) {
    std::memset(file.data(), 0x5A, 100);
    return file;
}

// The start of the first page after the header: the table of tables.
inline std::string SpoilSchema(std::string file) {
    for (std::size_t i = 100; i < 300; ++i)
        file[i] = static_cast<char>(~file[i]);
    return file;
}

} // namespace platform::testing

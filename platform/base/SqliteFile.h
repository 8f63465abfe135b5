#pragma once

// What the device's SQLite files (registry, object store) share: telling damage from other
// failures, noticing that another program replaced the file, keeping a damaged file aside, and
// folding names the way the handheld compares them.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// fresh file without losing the old one. Leaves the file alone when its identity is no longer
// `identity`: another program has already moved it and started a fresh one.
void MoveDamagedFileAside(const std::filesystem::path& file,
                          const std::optional<FileIdentity>& identity, const char* label, int rc,
                          const std::string& reason);

// Upper case in a fixed locale, so every process folds names alike whatever its own locale.
std::wstring FoldCase(std::wstring_view text);

} // namespace platform::detail

#pragma once

// Handheld paths ("\My Documents\kvdebug.txt") and where they live under the device root.
//
// Both '\' and '/' separate components; a path without a leading separator is taken from the
// root too, as the handheld has no current folder. "." and ".." are resolved on the text, and
// ".." at the root stays at the root. Each component is looked up among the entries that exist,
// ignoring case (an exact match wins when several names differ only in case); a component that
// does not exist keeps the case it was given. Containment is lexical: a symbolic link inside the
// root is followed as the system follows it, so whoever places one (the build lays program files
// out that way) decides where it leads; no handheld name climbs out through "..".

#include "platform/base/Types.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct ResolvedPath {
    std::filesystem::path linuxPath; // absolute, under DeviceRoot()
    bool trailingSeparator = false;  // the name ended in '\' or '/': it can only be a folder
    bool hasWildcards = false;       // '*' or '?' in the last component (only when allowed)
};

enum class Wildcards { Refuse, AllowInLastComponent };

// ERROR_SUCCESS and `resolved` filled, or ERROR_INVALID_PARAMETER (null), ERROR_INVALID_NAME
// (a character the handheld refuses in names: control characters and <>:"|, and *? unless
// allowed) or ERROR_FILENAME_EXCED_RANGE (the resolved name does not fit in MAX_PATH).
DWORD ResolveHandheldPath(const wchar_t* handheldPath, ResolvedPath& resolved,
                          Wildcards wildcards = Wildcards::Refuse);

// The Linux path for a handheld path, or an empty path with the last error set.
std::filesystem::path HandheldToLinuxPath(const wchar_t* handheldPath);

// "\My Documents\kvdebug.txt" for <root>/My Documents/kvdebug.txt, "\" for the root itself;
// empty for a path outside the root.
std::wstring ToHandheldPath(const std::filesystem::path& linuxPath);

// Case-insensitive comparison of names as the handheld's file system does it.
bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b);

// Wildcard match ignoring case: '*' any run of characters, '?' exactly one. A pattern ending in
// ".*" also matches the name without an extension, so "*.*" matches every name.
bool NameMatchesPattern(std::wstring_view pattern, std::wstring_view name);

} // namespace platform

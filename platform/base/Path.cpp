/*
 * Translates between handheld paths and Linux paths under the device root. ResolveHandheldPath
 * splits the text, removes dot parts, checks names and length, and only then walks the real
 * folders, trying each name as written before ignoring case. HandheldToLinuxPath wraps it and
 * reports failure through the last error. ToHandheldPath goes the other way by comparing path
 * text. Lookups and wildcard matching share one case folding, so they agree on which letters are
 * equal.
 */
#include "platform/base/Path.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/TextCodec.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <memory>
#include <vector>

namespace platform {
namespace {

// Linux allows longer names; the handheld's limit is what callers size their buffers by.
constexpr std::size_t linuxNameMax = 255;
constexpr wchar_t lastUnicodeCharacter = 0x10FFFF;

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A wchar_t holds a whole character on Linux, so a surrogate stands for no character and has no
// valid UTF-8 form.
bool isSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// The C locale folds ASCII only; names such as "Äpfel" must match "äpfel" as on the handheld.
locale_t foldingLocale() {
    // Made once and kept for the whole process. Should the system lack this locale the result is
    // null, and foldCase leaves characters beyond ASCII unchanged.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

wchar_t foldCase(wchar_t c) {
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    if (const locale_t locale = foldingLocale())
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    return c;
}

DWORD checkComponent(std::wstring_view part, bool wildcardsAllowed) {
    for (wchar_t c : part) {
        if (c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' ||
            isSurrogate(c) || static_cast<std::uint32_t>(c) > lastUnicodeCharacter)
            return ERROR_INVALID_NAME;
        if ((c == L'*' || c == L'?') && !wildcardsAllowed)
            return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

bool hasWildcard(std::wstring_view part) {
    return part.find_first_of(L"*?") != std::wstring_view::npos;
}

// The entry of `folder` whose name equals `name` ignoring case; empty when there is none.
// Several candidates (names differing only in case) resolve to the smallest, so a lookup is
// repeatable.
std::string findIgnoringCase(const std::filesystem::path& folder, std::wstring_view name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return {};
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        if (!NamesEqualIgnoringCase(FromUtf8(entryName), name))
            continue;
        if (best.empty() || entryName < best)
            best = entryName;
    }
    return best;
}

} // namespace

bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // Folding works one character at a time and never changes the length, so "ß" does not equal
    // "SS".
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

namespace {

bool matchWildcards(std::wstring_view pattern, std::wstring_view name) {
    // Greedy matching with one remembered star: linear in practice, no recursion to exhaust.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::wstring_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::wstring_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // For "*ab" and "aab", the first "a" matches, "b" fails against the second "a", the
            // star then takes the first "a", and "ab" matches the rest.
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match nothing at all, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool NameMatchesPattern(std::wstring_view pattern, std::wstring_view name) {
    if (matchWildcards(pattern, name))
        return true;
    // A pattern ending in ".*" also fits names without a dot: "*.*" is tried again as "*" and
    // matches "README", and "kv.*" matches "kv".
    return pattern.size() >= 2 && pattern.ends_with(L".*") &&
           name.find(L'.') == std::wstring_view::npos &&
           matchWildcards(pattern.substr(0, pattern.size() - 2), name);
}

// The caller's `resolved` is written only on success; after an error it holds what it held before.
DWORD ResolveHandheldPath(const wchar_t* handheldPath, ResolvedPath& resolved,
                          Wildcards wildcards) {
    if (!handheldPath)
        return ERROR_INVALID_PARAMETER;
    const std::wstring_view text(handheldPath);

    // Split and resolve "." and ".." first; every component is checked, even one that a later
    // ".." removes, so a bad name never slips through.
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    // Runs one step past the end, so the last part is closed like the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        const auto part = text.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            // Going up from the root stays at the root: "\..\a" gives "\a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        // True only when the part ends the text, so a wildcard followed by a separator, as in
        // "\a\*\", is refused.
        const bool last = i == text.size();
        const DWORD error =
            checkComponent(part, last && wildcards == Wildcards::AllowInLastComponent);
        if (error != ERROR_SUCCESS)
            return error;
        parts.push_back(part);
    }

    std::size_t handheldLength = parts.empty() ? 1 : 0; // "\" for the root
    for (const auto part : parts)
        handheldLength += 1 + part.size();
    // "\Windows\a.txt" counts 1 + 7 + 1 + 5 = 14. A length equal to MAX_PATH is refused because
    // the terminator needs a place as well.
    if (handheldLength >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;

    ResolvedPath result;
    result.trailingSeparator = !parts.empty() && isSeparator(text.back());
    result.hasWildcards = !parts.empty() && hasWildcard(parts.back());

    std::filesystem::path current = DeviceRoot();
    bool exists = true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string name = ToUtf8(parts[i]);
        // The limit counts UTF-8 bytes, not characters: 130 letters of two bytes each make 260 and
        // are refused.
        if (name.size() > linuxNameMax)
            return ERROR_FILENAME_EXCED_RANGE;
        // After the first part that does not exist, the rest is appended as written, with no
        // further lookups. A last part with wildcards is a pattern, not a name, and is not looked
        // up either.
        const bool lookUp = exists && !(i + 1 == parts.size() && result.hasWildcards);
        if (lookUp) {
            struct stat info {};
            auto exact = current / name;
            // lstat looks at the link itself, so a link whose target is gone still counts as
            // existing.
            if (lstat(exact.c_str(), &info) == 0) {
                current = std::move(exact);
                continue;
            }
            if (auto found = findIgnoringCase(current, parts[i]); !found.empty()) {
                current /= found;
                continue;
            }
            // A missing part is no error, so a path for a file yet to be created resolves too.
            exists = false;
        }
        current /= name;
    }
    result.linuxPath = std::move(current);
    resolved = std::move(result);
    return ERROR_SUCCESS;
}

std::filesystem::path HandheldToLinuxPath(const wchar_t* handheldPath) {
    ResolvedPath resolved;
    const DWORD error = ResolveHandheldPath(handheldPath, resolved);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return {};
    }
    return resolved.linuxPath;
}

std::wstring ToHandheldPath(const std::filesystem::path& linuxPath) {
    const auto normalise = [](std::filesystem::path path) {
        std::error_code ignored;
        path = std::filesystem::absolute(path, ignored).lexically_normal();
        // A trailing separator leaves an empty last part, which would keep "/r/a/" from comparing
        // equal to "/r/a".
        if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
            path = path.parent_path();
        return path;
    };
    if (linuxPath.empty())
        return {};
    const auto root = normalise(DeviceRoot());
    const auto path = normalise(linuxPath);
    const auto relative = path.lexically_relative(root);
    if (relative.empty())
        return {};
    if (relative == ".")
        return L"\\";
    std::wstring handheld;
    for (const auto& part : relative) {
        // With the root "/r", the path "/s/a" becomes "../s/a" and so lies outside the root.
        if (part == "..")
            return {};
        handheld += L'\\';
        handheld += FromUtf8(part.native());
    }
    return handheld;
}

} // namespace platform

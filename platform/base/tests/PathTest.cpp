/*
 * Checks the translation of handheld path names to Linux paths under a device root and back, and
 * the matching of file name patterns. The fixture fills a temporary root with a few files before
 * each test, so that lookups ignoring case have real directory entries to find.
 * ResolveHandheldPath answers with an error code and a ResolvedPath, while HandheldToLinuxPath
 * gives just the path, or an empty one with the last error set; the tests hold the two against
 * each other. Pattern matching works on text alone and needs no fixture.
 */
#include "platform/base/Path.h"
#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The test framework makes a new fixture object for each test, and its root member exists before
// SetUp runs, so no test sees files another one made.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeFile("My Documents/kvdebug.txt");
        fs::create_directories(root.path() / "Windows");
        // Two names that differ only in case need a case-sensitive file system; they make a lookup
        // that ignores case ambiguous.
        makeFile("Dup/abc");
        makeFile("Dup/ABC");
        makeFile("Dup/Mixed");
        makeFile(u8"\u00C4pfel"); // "Äpfel"
    }

    // Opening a stream does not create folders, so the parents are made first. The temporary
    // stream is closed at the end of its statement, leaving the file complete on return.
    void makeFile(const fs::path& relative) {
        const auto path = root.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // Works on the text alone, so it also serves for paths that do not exist. The root itself
    // comes out as ".".
    std::string relativeOf(const fs::path& path) {
        return path.lexically_relative(root.path()).generic_string();
    }

    platform::testing::TempDeviceRoot root;
};

TEST_F(PathTest, MapsHandheldNamesUnderTheRoot) {
    struct Case {
        const wchar_t* handheld;
        const char* expected; // relative to the root
    };
    // Parts that exist take their spelling from the disk, and missing ones keep the spelling asked
    // for. A ".." at the root stays there, so "\..\..\windows" becomes "Windows". For "\dup\Abc"
    // both "ABC" and "abc" would do, and "ABC" wins because 'A' (65) sorts before 'a' (97).
    const Case cases[] = {
        {L"\\My Documents\\kvdebug.txt", "My Documents/kvdebug.txt"},
        {L"\\my documents\\KVDEBUG.TXT", "My Documents/kvdebug.txt"},
        {L"/My Documents/kvdebug.txt", "My Documents/kvdebug.txt"},
        {L"\\MY DOCUMENTS/kvdebug.txt", "My Documents/kvdebug.txt"},
        {L"My Documents\\kvdebug.txt", "My Documents/kvdebug.txt"},
        {L"\\\\My Documents\\\\\\kvdebug.txt", "My Documents/kvdebug.txt"},
        {L"\\my documents\\New File.TXT", "My Documents/New File.TXT"},
        {L"\\Missing\\Sub\\Name.Txt", "Missing/Sub/Name.Txt"},
        {L"\\WINDOWS\\missing\\..\\Skins", "Windows/Skins"},
        {L"\\..\\..\\windows", "Windows"},
        {L"\\My Documents\\..\\..\\..\\Windows\\.\\x", "Windows/x"},
        {L"..", "."},
        {L"\\..", "."},
        {L"\\", "."},
        {L"", "."},
        {L"\\Dup\\abc", "Dup/abc"},
        {L"\\Dup\\ABC", "Dup/ABC"},
        {L"\\dup\\Abc", "Dup/ABC"}, // no exact match: the smallest name, every time
        {L"\\DUP\\mixed", "Dup/Mixed"},
        {L"\\\u00E4PFEL", "\u00C4pfel"}, // "äPFEL" finds "Äpfel"
    };
    for (const auto& c : cases) {
        platform::ResolvedPath resolved;
        // ASSERT, because the path is worth comparing only after a success.
        ASSERT_EQ(platform::ResolveHandheldPath(c.handheld, resolved), ERROR_SUCCESS)
            << platform::ToUtf8(c.handheld);
        EXPECT_EQ(relativeOf(resolved.linuxPath), c.expected) << platform::ToUtf8(c.handheld);
        EXPECT_EQ(platform::HandheldToLinuxPath(c.handheld), resolved.linuxPath);
    }
}

TEST_F(PathTest, RefusesNamesTheHandheldRefuses) {
    // 259 characters and the terminator fill MAX_PATH; a single name is at most 255.
    const std::wstring longest = L"\\" + std::wstring(200, L'b') + L"\\" + std::wstring(57, L'c');
    // 1 + 200 + 1 + 58 makes 260 characters, which leaves no room for the terminator in MAX_PATH.
    const std::wstring tooLong = longest + L"c";
    struct Case {
        std::wstring handheld;
        DWORD error;
    };
    // 0xD800 is half of a surrogate pair and no character by itself. The last name has 257
    // characters with its separator, well within MAX_PATH, but its single component of 256 is one
    // over the limit for a name.
    const Case cases[] = {
        {L"\\a<b", ERROR_INVALID_NAME},
        {L"\\a>b", ERROR_INVALID_NAME},
        {L"\\c:\\x", ERROR_INVALID_NAME},
        {L"\\a\"b", ERROR_INVALID_NAME},
        {L"\\a|b", ERROR_INVALID_NAME},
        {L"\\a*b", ERROR_INVALID_NAME},
        {L"\\a?b", ERROR_INVALID_NAME},
        {L"\\tab\there", ERROR_INVALID_NAME},
        {L"\\bad|name\\..\\ok", ERROR_INVALID_NAME}, // removed by "..", still refused
        {std::wstring(L"\\") + wchar_t(0xD800), ERROR_INVALID_NAME},
        {tooLong, ERROR_FILENAME_EXCED_RANGE},
        {L"\\dir" + longest, ERROR_FILENAME_EXCED_RANGE},
        {L"\\" + std::wstring(256, L'n'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        platform::ResolvedPath resolved;
        EXPECT_EQ(platform::ResolveHandheldPath(c.handheld.c_str(), resolved), c.error)
            << platform::ToUtf8(c.handheld.substr(0, 40));
        // Cleared first, so that the error read below must come from this call and not from the
        // one before.
        SetLastError(0);
        EXPECT_TRUE(platform::HandheldToLinuxPath(c.handheld.c_str()).empty());
        EXPECT_EQ(GetLastError(), c.error);
    }

    platform::ResolvedPath resolved;
    // Exactly at the limit is still accepted, which pins the boundary from both sides.
    EXPECT_EQ(platform::ResolveHandheldPath(longest.c_str(), resolved), ERROR_SUCCESS);
    // Null is an error, unlike the empty string, which stands for the root.
    EXPECT_EQ(platform::ResolveHandheldPath(nullptr, resolved), ERROR_INVALID_PARAMETER);
    // A long path that ".." brings back within the limit is fine.
    EXPECT_EQ(platform::ResolveHandheldPath((tooLong + L"\\..\\x").c_str(), resolved),
              ERROR_SUCCESS);
}

TEST_F(PathTest, WildcardsOnlyInTheLastComponentWhenAllowed) {
    using platform::Wildcards;
    platform::ResolvedPath resolved;
    ASSERT_EQ(platform::ResolveHandheldPath(L"\\windows\\*.SK?", resolved,
                                            Wildcards::AllowInLastComponent),
              ERROR_SUCCESS);
    EXPECT_EQ(relativeOf(resolved.linuxPath), "Windows/*.SK?");
    EXPECT_TRUE(resolved.hasWildcards);

    // A wildcard in a folder name is refused even in the mode that allows one at the end.
    EXPECT_EQ(
        platform::ResolveHandheldPath(L"\\win*\\x", resolved, Wildcards::AllowInLastComponent),
        ERROR_INVALID_NAME);
    // Without the third argument wildcards are refused everywhere, the last component included.
    EXPECT_EQ(platform::ResolveHandheldPath(L"\\Windows\\*", resolved), ERROR_INVALID_NAME);
}

TEST_F(PathTest, TrailingSeparatorIsReported) {
    platform::ResolvedPath resolved;
    ASSERT_EQ(platform::ResolveHandheldPath(L"\\My Documents\\", resolved), ERROR_SUCCESS);
    EXPECT_TRUE(resolved.trailingSeparator);
    // The same object is used again, so the flag left true by the call before has to be reset.
    ASSERT_EQ(platform::ResolveHandheldPath(L"\\My Documents", resolved), ERROR_SUCCESS);
    EXPECT_FALSE(resolved.trailingSeparator);
    // The lone separator is the root itself and does not count as trailing.
    ASSERT_EQ(platform::ResolveHandheldPath(L"\\", resolved), ERROR_SUCCESS);
    EXPECT_FALSE(resolved.trailingSeparator);
}

TEST_F(PathTest, DotDotIsResolvedOnTheTextNotThroughLinks) {
    // Lies beside the root, with a name derived from it.
    const auto outside = fs::path(root.path().string() + "-outside");
    fs::create_directories(outside / "deep");
    fs::create_directory_symlink(outside / "deep", root.path() / "link");
    platform::ResolvedPath resolved;
    // On the text, the first ".." cancels "link" and the second stays at the root, leaving
    // "secret". Followed through the link, the first would lead to the outside folder and the
    // second out of it again.
    ASSERT_EQ(platform::ResolveHandheldPath(L"\\link\\..\\..\\secret", resolved), ERROR_SUCCESS);
    EXPECT_EQ(relativeOf(resolved.linuxPath), "secret");
    // This folder is not inside the root, so the test removes it itself.
    fs::remove_all(outside);
}

TEST_F(PathTest, ReverseMapping) {
    const auto& r = root.path();
    struct Case {
        fs::path linux;
        const wchar_t* handheld;
    };
    // A path outside the root gives an empty string, which differs from "\" for the root itself.
    // The ".." parts are resolved before that is decided: "Windows/../x" stays inside,
    // "../elsewhere" does not.
    const Case cases[] = {
        {r / "My Documents" / "kvdebug.txt", L"\\My Documents\\kvdebug.txt"},
        {r, L"\\"},
        {r.string() + "/", L"\\"},
        {r / "Windows" / ".." / "x", L"\\x"},
        {r / ".." / "elsewhere", L""},
        {"/etc/passwd", L""},
        {"", L""},
        {r / u8"\u00C4pfel", L"\\\u00C4pfel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ToHandheldPath(c.linux), c.handheld) << c.linux;
}

TEST(NamePattern, MatchesLikeTheHandheld) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool matches;
    };
    // "*.*" also matches a name without a dot, and "foo.*" matches "foo" but not "food". In "*a*b"
    // the stars share out "xaab" as "x" and "a", while "xaabc" fails because nothing in the
    // pattern covers the final "c". The stars of "**?" may match nothing, but the "?" needs one
    // character.
    const Case cases[] = {
        {L"*.*", L"readme.txt", true},
        {L"*.*", L"noextension", true},
        {L"*", L"anything.at.all", true},
        {L"*.txt", L"A.TXT", true},
        {L"*.txt", L"a.txt.bak", false},
        {L"*.skn", L"skin.sk", false},
        {L"a?c", L"abc", true},
        {L"a?c", L"ac", false},
        {L"a?c", L"abbc", false},
        {L"*a*b", L"xaab", true},
        {L"*a*b", L"xaabc", false},
        {L"foo.*", L"foo", true},
        {L"foo.*", L"FOO.bar", true},
        {L"foo.*", L"food", false},
        {L"\u00C4*", L"\u00E4rger", true},
        {L"exact", L"EXACT", true},
        {L"exact", L"exactly", false},
        {L"**?", L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::NameMatchesPattern(c.pattern, c.name), c.matches)
            << platform::ToUtf8(c.pattern) << " " << platform::ToUtf8(c.name);
}

} // namespace

/*
 * Tests the text form of the registry in both directions: loading text or a file into keys and
 * values, and dumping a key tree back to text. Results are checked through the ordinary Reg*
 * calls, so the loader and the dumper are not only compared with each other. A fixture member
 * supplies the device root for each test. The tests cover the value forms, a full round trip that
 * includes awkward data, rejection of bad lines without partial changes, and a UTF-8 file that
 * starts with a byte order mark.
 */
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace registry_text_test {

namespace {

constexpr LONG kOk = ERROR_SUCCESS;

// A value as read back. For the string types the byte count depends on the width of wchar_t, while
// for other types it is the stored size.
struct Stored {
    DWORD type = 0;
    std::vector<BYTE> bytes; // as the caller's buffer receives them
};

// Asks for the size first, then for the data. The checks are EXPECT_EQ because the fatal ASSERT
// forms only compile in functions returning void, so a failure is recorded and the function still
// returns.
Stored Query(HKEY root, const wchar_t* path, const wchar_t* name) {
    Stored stored;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(root, path, 0, 0, &key), kOk);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &stored.type, nullptr, &size), kOk);
    // String data lands as wchar_t: room for twice the UTF-16 size.
    stored.bytes.resize(size * 2 + sizeof(wchar_t));
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &stored.type, stored.bytes.data(), &size), kOk);
    // The size is counted in UTF-16 bytes, but the buffer holds wchar_t. With a four-byte wchar_t,
    // "default?.sdf" and its terminator report 26, which is 13 units, so 52 bytes are kept. Other
    // types are cut to the reported size, which drops the spare room.
    if (stored.type == REG_SZ || stored.type == REG_EXPAND_SZ || stored.type == REG_MULTI_SZ)
        stored.bytes.resize(size / 2 * sizeof(wchar_t));
    else
        stored.bytes.resize(size);
    RegCloseKey(key);
    return stored;
}

// Takes the length from the byte count instead of stopping at a NUL, so terminators and the gaps
// inside a multi-string stay visible to the comparisons. It only makes sense for string types.
std::wstring WideOf(const Stored& stored) {
    return std::wstring(reinterpret_cast<const wchar_t*>(stored.bytes.data()),
                        stored.bytes.size() / sizeof(wchar_t));
}

// A raw literal, so each backslash below reaches the loader as written. Unquoted sz text keeps
// backslashes literally, while quoted text resolves escapes and can hold outer spaces. The
// indented header, the blanks around a hex byte and the header in another case are deliberate
// variations that must load.
const wchar_t* const kSeed = LR"(; factory configuration
# both comment marks work

[HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM]
"AppName"=sz:\Program Files\Kestrune GSM\kvgsm.exe
"ActiveSkin"=sz:default?.sdf
"Quoted"=sz:"two\nlines, a \"quote\", a tab\t and \\ one backslash"
"Spaced"=sz:"  padded  "
"Empty"=sz:
"Path"=expand:%windir%\system
@=sz:the default
"Volume"=dword:00000005
"Big"=dword:FFFFFFFF
"Profile"=hex:01,02, ff ,00
"Nothing"=hex:
"List"=multi:"Mobile","G","G","G"
"Raw"=hex(7):61,00,00,00,00,00
"Name with \"quotes\" and \\"=dword:1

  [HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM\Services]
"1"=sz:Dialmere.dll
[HKEY_CURRENT_USER\ControlPanel\Volume]
[hkey_local_machine\software\quorvane\KESTRUNE GSM\Trace]
"All"=dword:0000ffff
)";

class RegistryText : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test has its own root for the
    // whole of its body.
    platform::testing::TempDeviceRoot root;
};

TEST_F(RegistryText, SeedGivesEachFormItsType) {
    platform::RegistryTextError error;
    ASSERT_EQ(platform::LoadRegistryText(kSeed, &error), kOk)
        << error.line << ": " << ::testing::PrintToString(error.message);

    const wchar_t* product = L"Software\\Quorvane\\Kestrune GSM";
    struct TextCase {
        const wchar_t* name;
        DWORD type;
        std::wstring text; // with the terminators stored
    };
    // The empty name reads the default value, written as @ in the seed. Multi-strings need an
    // explicit length, because a plain pointer would stop at the first NUL: "Mobile" and three "G"
    // items with their NULs take 7 + 2 + 2 + 2, plus the closing NUL, giving 14. Raw type 7 turns
    // six bytes into three UTF-16 units.
    const std::vector<TextCase> texts = {
        {L"AppName", REG_SZ, std::wstring(L"\\Program Files\\Kestrune GSM\\kvgsm.exe") + L'\0'},
        {L"ActiveSkin", REG_SZ, std::wstring(L"default?.sdf") + L'\0'},
        {L"Quoted", REG_SZ,
         std::wstring(L"two\nlines, a \"quote\", a tab\t and \\ one backslash") + L'\0'},
        {L"Spaced", REG_SZ, std::wstring(L"  padded  ") + L'\0'},
        {L"Empty", REG_SZ, std::wstring(1, L'\0')},
        {L"Path", REG_EXPAND_SZ, std::wstring(L"%windir%\\system") + L'\0'},
        {L"", REG_SZ, std::wstring(L"the default") + L'\0'},
        {L"List", REG_MULTI_SZ, std::wstring(L"Mobile\0G\0G\0G\0\0", 14)},
        {L"Raw", REG_MULTI_SZ, std::wstring(L"a\0\0", 3)},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        const Stored stored = Query(HKEY_LOCAL_MACHINE, product, c.name);
        EXPECT_EQ(stored.type, c.type);
        EXPECT_EQ(WideOf(stored), c.text);
    }

    struct BytesCase {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    // A dword is stored low byte first, so 00000005 reads back as 5, 0, 0, 0. An empty hex list
    // still creates a value, with no bytes.
    const std::vector<BytesCase> bytes = {
        {L"Volume", REG_DWORD, {5, 0, 0, 0}},
        {L"Big", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {L"Profile", REG_BINARY, {0x01, 0x02, 0xff, 0x00}},
        {L"Nothing", REG_BINARY, {}},
        {L"Name with \"quotes\" and \\", REG_DWORD, {1, 0, 0, 0}},
    };
    for (const BytesCase& c : bytes) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        const Stored stored = Query(HKEY_LOCAL_MACHINE, product, c.name);
        EXPECT_EQ(stored.type, c.type);
        EXPECT_EQ(stored.bytes, c.bytes);
    }

    EXPECT_EQ(
        WideOf(Query(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Services", L"1")),
        std::wstring(L"Dialmere.dll") + L'\0');
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\Trace", L"All").bytes,
              (std::vector<BYTE>{0xff, 0xff, 0, 0}));
    // A header with no values under it must still create its key.
    HKEY empty = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"ControlPanel\\Volume", 0, 0, &empty), kOk);
    RegCloseKey(empty);

    // The header written in another case reached the same key, not a second one.
    HKEY quorvane = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane", 0, 0, &quorvane), kOk);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(quorvane, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(subKeys, 1u);
    RegCloseKey(quorvane);
}

TEST_F(RegistryText, DumpLoadsBackToTheSameRegistry) {
    ASSERT_EQ(platform::LoadRegistryText(kSeed), kOk);
    // Data the text forms cannot say directly: the dump must still give it back exactly.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Odd", 0, nullptr, 0, 0, nullptr, &key,
                             nullptr),
              kOk);
    // The 13 characters are stored as 26 bytes without a NUL. The sz form always adds one, so the
    // dump has to fall back to raw hex(1) here.
    const std::wstring bare = L"no terminator";
    ASSERT_EQ(RegSetValueEx(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare.c_str()),
                            static_cast<DWORD>(bare.size() * 2)),
              kOk);
    // Combines a surrogate pair, a non-ASCII letter, a control character and brackets like those
    // of a key header.
    const std::wstring exotic = L"\U0001F600 \u00e9\x01[x]";
    ASSERT_EQ(RegSetValueEx(key, L"Exotic", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(exotic.c_str()),
                            static_cast<DWORD>((exotic.size() + 1) * 2)),
              kOk);
    const DWORD word = 7;
    // Only two of the four bytes are passed, a length that the dword form cannot express.
    ASSERT_EQ(RegSetValueEx(key, L"Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), 2),
              kOk);
    ASSERT_EQ(RegSetValueEx(key, L"None", 0, REG_NONE, reinterpret_cast<const BYTE*>(&word), 4),
              kOk);
    // Six units with the implicit final NUL, hence 12 bytes: a, NUL, NUL, b, NUL, NUL. The empty
    // item in the middle would look like the end of the list to a reader that stops at a double
    // NUL.
    const wchar_t emptyItems[] = L"a\0\0b\0";
    ASSERT_EQ(
        RegSetValueEx(key, L"Gaps", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(emptyItems), 12),
        kOk);
    RegCloseKey(key);

    std::wstring first;
    ASSERT_EQ(platform::DumpRegistryText(HKEY_LOCAL_MACHINE, L"", first), kOk);
    EXPECT_NE(first.find(L"\"AppName\"=sz:\\Program Files\\Kestrune GSM\\kvgsm.exe\n"),
              std::wstring::npos)
        << "paths stay readable";
    EXPECT_NE(first.find(L"\"Bare\"=hex(1):"), std::wstring::npos);

    const auto file = root.path() / "dump.reg";
    ASSERT_EQ(platform::DumpRegistryFile(HKEY_LOCAL_MACHINE, L"", file), kOk);

    // The file lies under the fixture's root, which outlives this local one, so it can still be
    // read while the second root is in use.
    platform::testing::TempDeviceRoot other;
    platform::RegistryTextError error;
    ASSERT_EQ(platform::LoadRegistryFile(file, &error), kOk)
        << error.line << ": " << ::testing::PrintToString(error.message);
    std::wstring second;
    ASSERT_EQ(platform::DumpRegistryText(HKEY_LOCAL_MACHINE, L"", second), kOk);
    EXPECT_EQ(second, first);
    // Seven characters, one of them outside the BMP: nine UTF-16 units with the terminator.
    const Stored back = Query(HKEY_LOCAL_MACHINE, L"Software\\Odd", L"Exotic");
    // The reported 18 bytes make Query keep nine wchar_t, but the emoji fills one wchar_t instead
    // of two units. Only the first eight, seven characters and the terminator, are compared.
    EXPECT_EQ(WideOf(back).substr(0, exotic.size() + 1), exotic + L'\0');
    HKEY odd = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Odd", 0, 0, &odd), kOk);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(odd, L"Exotic", nullptr, nullptr, nullptr, &size), kOk);
    EXPECT_EQ(size, 18u);
    RegCloseKey(odd);

    std::wstring part;
    ASSERT_EQ(platform::DumpRegistryText(HKEY_LOCAL_MACHINE,
                                         L"\\software\\QUORVANE\\Kestrune GSM\\Services", part),
              kOk);
    // The header repeats the path as the caller spelled it, without the leading backslash, rather
    // than the case in which the keys were created.
    EXPECT_EQ(part, L"[HKEY_LOCAL_MACHINE\\software\\QUORVANE\\Kestrune GSM\\Services]\n"
                    L"\"1\"=sz:Dialmere.dll\n");
    EXPECT_EQ(platform::DumpRegistryText(HKEY_LOCAL_MACHINE, L"Software\\Missing", part),
              ERROR_FILE_NOT_FOUND);
}

// Loading is all or nothing: valid lines before the bad one must leave no trace either.
TEST_F(RegistryText, BadLineIsReportedAndNothingIsApplied) {
    struct Case {
        std::wstring badLine;
        const char* why;
    };
    const std::vector<Case> cases = {
        {L"[HKEY_LOCAL_MACHINE\\Software", "key without ]"},
        {L"[HKEY_NOWHERE\\Software]", "unknown root"},
        {L"\"V\"=text:abc", "unknown type"},
        {L"\"V\"=dword:123456789", "dword of nine digits"},
        {L"\"V\"=dword:12g", "dword with a bad digit"},
        {L"\"V\"=hex:01,2", "half a byte"},
        {L"\"V\"=hex:01,,02", "empty byte"},
        {L"\"V\"=hex(zz):01", "bad raw type"},
        {L"\"V=sz:abc", "name without closing quote"},
        {L"\"V\"sz:abc", "no ="},
        {L"\"V\"=sz:\"abc", "text without closing quote"},
        {L"\"V\"=sz:\"abc\" tail", "text after a quoted text"},
        {L"\"V\"=sz:\"a\\qb\"", "unknown escape"},
        {L"\"V\"=sz:\"a\\x12\"", "short \\x"},
        {L"\"V\"=multi:\"a\",", "list ending in a comma"},
        {L"\"V\"=multi:a,b", "unquoted list"},
        {L"\"V\"", "name alone"},
        {L"just words", "not a line of the form"},
        {L"[HKEY_LOCAL_MACHINE\\" + std::wstring(256, L'k') + L"]", "key name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The bad line is always the fourth, with good lines on both sides. Line numbers start at
        // 1, and a CRLF pair counts as one line end.
        const std::wstring text = L"; seed\r\n"
                                  L"[HKEY_LOCAL_MACHINE\\Software\\Applied]\r\n"
                                  L"\"Good\"=dword:1\r\n" +
                                  c.badLine + L"\r\n\"After\"=dword:2\r\n";
        platform::RegistryTextError error;
        EXPECT_EQ(platform::LoadRegistryText(text, &error), ERROR_INVALID_DATA);
        EXPECT_EQ(error.line, 4);
        EXPECT_FALSE(error.message.empty());
        // All cases share one registry, so a key left behind by one case would also fail the ones
        // after it.
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Applied", 0, 0, &key),
                  ERROR_FILE_NOT_FOUND);
    }

    platform::RegistryTextError error;
    // A value line needs a key header before it.
    EXPECT_EQ(platform::LoadRegistryText(L"\"Orphan\"=dword:1\n", &error), ERROR_INVALID_DATA);
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(platform::LoadRegistryFile(root.path() / "missing.reg", &error),
              ERROR_FILE_NOT_FOUND);
    std::wstring text;
    // A handle that is not a known root is refused as a bad parameter, unlike a missing path under
    // a valid root, which gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(platform::DumpRegistryText(reinterpret_cast<HKEY>(0x1234), L"", text),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryText, FileMayCarryAByteOrderMark) {
    const auto file = root.path() / "seed.reg";
    {
        std::ofstream out(file, std::ios::binary);
        // The first three bytes are the UTF-8 mark. If they were kept as text, the line would no
        // longer begin with a bracket. The later pair C3 BC is one character in UTF-8 and must
        // arrive as the single wchar_t U+00FC.
        out << "\xEF\xBB\xBF[HKEY_CURRENT_USER\\ControlPanel\\Owner]\n\"Name\"=sz:J\xC3\xBCrgen\n";
    }
    ASSERT_EQ(platform::LoadRegistryFile(file), kOk);
    EXPECT_EQ(WideOf(Query(HKEY_CURRENT_USER, L"ControlPanel\\Owner", L"Name")),
              std::wstring(L"J\u00fcrgen") + L'\0');
}

} // namespace

} // namespace registry_text_test

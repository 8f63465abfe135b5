/*
 * Checks how a translation table is read from bytes and then looked up by key, with one
 * tab-separated pair per line. The parsing tests hand their bytes straight to Parse, while the
 * tests of Open write real files below a temporary device root first. A key without an entry comes
 * back as itself, and the tests use that to see that a line was skipped, that a table was replaced
 * or that case matters.
 */
#include "framework/Translator.h"

#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::wstring, std::wstring>>;

// The two leading bytes are the UTF-16 little-endian byte order mark. AnsiFile writes none, so the
// mark is what tells the two encodings apart.
std::string Utf16File(const std::wstring& text) {
    return std::string("\xFF\xFE", 2) + platform::ToUtf16LeBytes(text);
}

std::string AnsiFile(const std::wstring& text) {
    return platform::ToAnsi(text);
}

class TranslatorTest : public ::testing::Test {
protected:
    // Writes `bytes` as the handheld file `name` and answers its handheld path.
    CString WriteFile(const wchar_t* name, const std::string& bytes) {
        // Binary mode keeps CR and LF bytes as given. The stream is a temporary, so the file is
        // flushed and closed before its path is returned.
        std::ofstream(root.path() / std::filesystem::path(name), std::ios::binary) << bytes;
        return CString(L"\\") + name;
    }

    platform::testing::TempDeviceRoot root;
};

TEST_F(TranslatorTest, ParsesLinesInBothEncodingsWithEveryLineEnd) {
    struct Case {
        const char* what;
        std::wstring text;
        Entries expected;
    } cases[] = {
        {"CR LF", L"Cancel\tStop\r\nOK\tFine\r\n", {{L"Cancel", L"Stop"}, {L"OK", L"Fine"}}},
        {"LF only", L"Cancel\tStop\nOK\tFine\n", {{L"Cancel", L"Stop"}, {L"OK", L"Fine"}}},
        {"CR only", L"Cancel\tStop\rOK\tFine\r", {{L"Cancel", L"Stop"}, {L"OK", L"Fine"}}},
        {"no final line end",
         L"Cancel\tStop\r\nOK\tFine",
         {{L"OK", L"Fine"}, {L"Cancel", L"Stop"}}},
        {"one-character text last", L"A\tB", {{L"A", L"B"}}},
        {"escapes", L"Two\tone\\ntwo\\rthree\\x\\\r\n", {{L"Two", L"one\ntwo\rthree\\x\\"}}},
        {"further tabs belong to the text", L"K\ta\tb\r\n", {{L"K", L"a\tb"}}},
        {"spaces kept", L" K \t v \r\n", {{L" K ", L" v "}}},
        {"skipped lines", L"\r\nnotab\r\n\tnokey\r\nnotext\t\r\n\r\nX\tY\r\n", {{L"X", L"Y"}}},
        {"later line wins", L"K\tfirst\r\nK\tsecond\r\n", {{L"K", L"second"}}},
        {"NUL ends a line", std::wstring(L"A\tB") + L'\0' + L"C\tD", {{L"A", L"B"}, {L"C", L"D"}}},
        {"empty file", L"", {}},
        {"accented", L"Menu\tMen\u00FC\r\n", {{L"Menu", L"Men\u00FC"}}},
    };
    for (const Case& c : cases) {
        for (bool wide : {true, false}) {
            // A new translator for each pass, so no entry of an earlier case or encoding can
            // satisfy a lookup.
            CTranslator translator;
            translator.Parse(wide ? Utf16File(c.text) : AnsiFile(c.text));
            for (const auto& [key, text] : c.expected)
                EXPECT_EQ(translator.Translate(key.c_str()), text.c_str())
                    << c.what << (wide ? " (UTF-16)" : " (8-bit)");
            // These two keys stand only in the skipped lines, one without a tab and one with
            // nothing after it. Getting the key back shows that neither line made an entry.
            EXPECT_EQ(translator.Translate(L"notab"), L"notab");
            EXPECT_EQ(translator.Translate(L"notext"), L"notext") << c.what;
        }
    }
}

// The odd-byte case is 2 bytes of mark, 6 bytes of text and 1 stray byte: the half character at
// the end must not change the text "B". In the 8-bit case byte 0x80 becomes U+20AC, as in Windows
// code page 1252.
TEST_F(TranslatorTest, DamagedFilesAreReadWithoutGoingPastTheirEnd) {
    struct Case {
        const char* what;
        std::string bytes;
        Entries expected;
    } cases[] = {
        {"mark only", std::string("\xFF\xFE", 2), {}},
        {"one byte", std::string("\xFF", 1), {}},
        {"odd byte after the text", Utf16File(L"A\tB") + "\x41", {{L"A", L"B"}}},
        {"8-bit with high bytes",
         std::string("K\t\xE9\xFF\x80", 5),
         {{L"K", L"\u00E9\u00FF\u20AC"}}},
        {"stray backslash at the end", AnsiFile(L"K\tv\\"), {{L"K", L"v\\"}}},
    };
    for (const Case& c : cases) {
        CTranslator translator;
        translator.Parse(c.bytes);
        // Cases with no expected entries pass when Parse simply returns.
        for (const auto& [key, text] : c.expected)
            EXPECT_EQ(translator.Translate(key.c_str()), text.c_str()) << c.what;
    }
}

TEST_F(TranslatorTest, KeysAreCaseSensitive) {
    CTranslator translator;
    translator.Parse(Utf16File(L"Cancel\tStop\r\n"));
    EXPECT_EQ(translator.Translate(L"Cancel"), L"Stop");
    EXPECT_EQ(translator.Translate(L"cancel"), L"cancel");
}

TEST_F(TranslatorTest, OpenReplacesTheTableAndAMissingFileKeepsIt) {
    CString first = WriteFile(L"first.lan", Utf16File(L"A\tone\r\nB\ttwo\r\n"));
    CString second = WriteFile(L"second.lan", AnsiFile(L"B\tzwei\r\n"));
    CTranslator translator(first);
    EXPECT_EQ(translator.Translate(L"A"), L"one");
    EXPECT_TRUE(translator.Open(second));
    // "A" stands only in the first file, so this fails if Open merges tables instead of replacing
    // them.
    EXPECT_EQ(translator.Translate(L"A"), L"A") << "the first table is gone";
    EXPECT_EQ(translator.Translate(L"B"), L"zwei");
    EXPECT_FALSE(translator.Open(L"\\missing.lan"));
    EXPECT_EQ(translator.Translate(L"B"), L"zwei");
    EXPECT_FALSE(translator.Open(L""));
}

TEST_F(TranslatorTest, ServiceTranslatorFallsBackToTheGlobalOne) {
    CString host = WriteFile(L"host.lan", Utf16File(L"Yes\tJa\r\nNo\tNein\r\n"));
    CString plugin = WriteFile(L"Phone.lan", Utf16File(L"No\tNee\r\n"));
    // No local variable has this name here: it is the global translator that the service falls
    // back to.
    ASSERT_TRUE(translator.Open(host));
    CServiceTranslator service;
    ASSERT_TRUE(service.Open(plugin));
    // Calling through the base pointer proves that the lookup is virtual. Without that, "Yes"
    // would come back untranslated, as the plug-in's own table lacks it.
    CTranslator* asBase = &service;
    EXPECT_EQ(asBase->Translate(L"No"), L"Nee");
    EXPECT_EQ(asBase->Translate(L"Yes"), L"Ja");
    EXPECT_EQ(asBase->Translate(L"Maybe"), L"Maybe");
    // The global translator outlives the test, so its entries are cleared for the tests that
    // follow.
    translator.Parse("");
}

} // namespace

/*
 * Pins down the edge cases of the free functions that split, trim, join, parse and search text.
 * Most tests run a table of inputs through one function or a related pair, and the input is
 * streamed into the failure message to identify the row. The splitting tests turn the filled
 * CStringArray into a standard vector so that whole results can be compared at once.
 */
#include "framework/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Fields(const CStringArray& array) {
    std::vector<std::wstring> fields;
    for (int i = 0; i < array.GetSize(); ++i)
        fields.emplace_back(array.GetAt(i).View());
    return fields;
}

TEST(StringHelpersTest, Split) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> fields;
    } cases[] = {
        {L"a,b", {L"a", L"b"}},  {L"a,,b", {L"a", L"", L"b"}},
        {L",a", {L"", L"a"}},    {L"a,", {L"a"}},
        {L"a,b,", {L"a", L"b"}}, {L",", {L""}},
        {L",,", {L"", L""}},     {L"", {}},
        {L"abc", {L"abc"}},      {L"\"a,b\",c", {L"\"a", L"b\"", L"c"}},
    };
    for (const Case& c : cases) {
        CStringArray fields;
        // An old entry is put in first, so the comparison fails unless split empties the array
        // before filling it.
        fields.Add(L"stale");
        // A separator ends a field rather than starting a new one, so a trailing one adds nothing:
        // "a,b," gives two fields, "," gives one empty field and "" gives none.
        split(c.text, L',', fields);
        EXPECT_EQ(Fields(fields), c.fields) << c.text;
    }
}

TEST(StringHelpersTest, SplitQuoted) {
    struct Case {
        const wchar_t* text;
        wchar_t separator;
        std::vector<std::wstring> fields;
    } cases[] = {
        {L"1,\"a,b\",2", L',', {L"1", L"\"a,b\"", L"2"}},
        {L"x;\"p;q\";y", L';', {L"x", L"\"p;q\"", L"y"}},
        {L"1,\"open,2,3", L',', {L"1", L"\"open,2,3"}},
        {L"\"\",", L',', {L"\"\""}},
        {L"", L',', {}},
    };
    for (const Case& c : cases) {
        CStringArray fields;
        fields.Add(L"stale");
        // Separators between quotes do not split, and the quotes stay in the field. An unclosed
        // quote takes in the rest of the text: 1,"open,2,3 gives two fields, not four.
        splitquoted(c.text, c.separator, fields, L'"');
        EXPECT_EQ(Fields(fields), c.fields) << c.text;
    }
}

TEST(StringHelpersTest, SplitLinesKeepsCarriageReturns) {
    CStringArray lines;
    splitlines(L"OK\r\n+CSQ: 1\r\n", lines);
    EXPECT_EQ(Fields(lines), (std::vector<std::wstring>{L"OK\r", L"+CSQ: 1\r"}));
}

TEST(StringHelpersTest, StripAndStripQuotes) {
    EXPECT_EQ(strip(L"  \t a b \r\n"), L"a b");
    EXPECT_EQ(strip(L""), L"");
    EXPECT_EQ(strip(L"   "), L"");
    struct Case {
        const wchar_t* text;
        const wchar_t* result;
    } cases[] = {
        {L"\"abc\"", L"abc"},
        {L"abc", L"abc"},
        {L"\"", L""},
        {L"x\"y", L""},
        {L"\"\"", L""},
        {L"a\"b\"c\"d", L"b\"c"},
        {L"+COPS: 0,0,\"Net\"", L"Net"},
        {L"", L""},
    };
    // The result lies between the first and the last quote, so a"b"c"d gives b"c. Text without a
    // quote comes back whole, while a single quote, as in x"y, gives an empty result.
    for (const Case& c : cases)
        EXPECT_EQ(stripquotes(c.text, L'"'), c.result) << c.text;
}

TEST(StringHelpersTest, Join) {
    CString text = L"unchanged";
    CStringArray parts;
    join(parts, text);
    // An empty array leaves the target as it was instead of clearing it, so callers cannot count
    // on an empty result.
    EXPECT_EQ(text, L"unchanged");
    parts.Add(L"one");
    join(parts, text);
    EXPECT_EQ(text, L"one");
    parts.Add(L"");
    parts.Add(L"three");
    join(parts, text);
    EXPECT_EQ(text, L"one\n\nthree");
}

TEST(StringHelpersTest, Numbers) {
    struct Case {
        const wchar_t* text;
        int decimal;
        int hex;
    } cases[] = {
        {L"0x1C", 0, 28},
        {L"12abc", 12, 0x12abc},
        {L"ff", 0, 255},
        {L"FF", 0, 255},
        {L"", 0, 0},
        {L"1F", 1, 31},
        {L"0x1F", 0, 31},
        {L"G1", 0, 1},
        {L"  -42", -42, 0x42},
        {L"+7", 7, 7},
        {L"123456789A", 123456789, static_cast<int>(0x3456789Au)},
        {L"99999999999", 2147483647, static_cast<int>(0x99999999u)},
        {L"-99999999999", -2147483647 - 1, static_cast<int>(0x99999999u)},
    };
    for (const Case& c : cases) {
        // Decimal parsing stops at the first character that does not fit, so "0x1C" gives 0, and
        // values out of range are clamped to the int limits.
        EXPECT_EQ(convert2int(c.text), c.decimal) << c.text;
        // Hex parsing skips characters that are not hex digits, so "G1" gives 1 and the sign of
        // "-42" is lost. Long input keeps its last eight digits: "123456789A" becomes 0x3456789A.
        EXPECT_EQ(hex2dec(c.text), c.hex) << c.text;
    }
}

TEST(StringHelpersTest, StrFindChr) {
    struct Case {
        const char* text;
        char ch;
        int length;
        int index;
    } cases[] = {
        {"abc", 'c', 2, -1},  {"abc", 'c', 3, 2},   {"abc", 'c', -1, 2},   {"abc", 'a', 0, -1},
        {"abc", 'x', -1, -1}, {"abc", '\0', -1, 3}, {"ab\0c", 'c', 4, -1}, {"", 'a', -1, -1},
    };
    for (const Case& c : cases) {
        const char character[2] = {c.ch, 0};
        // Length -1 searches up to the terminator, and a terminator also ends a longer search: 'c'
        // in "ab\0c" is not found with length 4. Searching for '\0' itself returns the
        // terminator's index, 3 for "abc".
        EXPECT_EQ(strfindchr(c.text, character, c.length), c.index)
            << c.text << " " << c.ch << " " << c.length;
    }
    EXPECT_EQ(strfindchr(nullptr, "a", -1), -1);
    EXPECT_EQ(strfindchr("a", nullptr, -1), -1);
}

} // namespace

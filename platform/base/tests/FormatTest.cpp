/*
 * Checks Format and FormatChecked against literal expected text. The shared table cases run each
 * directive through both entry points, so a difference between the va_list and checked paths shows
 * up beside the wrong output. Later tests leave the well-formed cases behind: unterminated
 * strings, malformed directives, oversized widths, and arguments that are absent or of the wrong
 * type. That last group uses FormatChecked alone, because reading a missing or mistyped argument
 * through a va_list is undefined.
 */
#include "platform/base/Format.h"
#include "platform/base/Types.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Format;
using platform::FormatChecked;

// Holds results, not inputs: both calls have already run when the table is built. The stored line
// therefore has to identify the failing row, since the assertion itself sits in a shared loop.
struct Case {
    int line;
    std::wstring expected;
    std::wstring viaVaList;
    std::wstring viaChecked;
};

// Every well-typed case must come out the same through the va_list and the checked path.
#define FORMAT_CASE(expected, ...)                                                                 \
    Case {                                                                                         \
        __LINE__, expected, Format(__VA_ARGS__), FormatChecked(__VA_ARGS__)                        \
    }

// Uses EXPECT rather than ASSERT so that one bad row does not hide the rows after it. The two
// messages tell which path went wrong.
void ExpectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.viaVaList, c.expected) << "va_list, line " << c.line;
        EXPECT_EQ(c.viaChecked, c.expected) << "checked, line " << c.line;
    }
}

// Pins the argument widths as well as the layout. Under %lu the value -5 must give 4294967291,
// which is 2^32 - 5, so the l prefix means 32 bits even where the compiler's long has 64. Under
// %hd the int 0xFFFF is cut to 16 bits and reads as -1. A negative * width means left alignment:
// width -5 with 9 gives "9    ".
TEST(Format, IntegersFollowTheHandheldsSizesAndFlags) {
    const long long big = 1234567890123LL;
    const DWORD dword = 0xDEADBEEF;
    const LONG negativeLong = -5;
    ExpectCases({
        FORMAT_CASE(L"42 -7 +3 ' 3'", L"%d %i %+d '% d'", 42, -7, 3, 3),
        FORMAT_CASE(L"4294967295", L"%u", UINT_MAX),
        FORMAT_CASE(L"ff FF 0xff 17 017", L"%x %X %#x %o %#o", 255, 255, 255, 15, 15),
        FORMAT_CASE(L"0000BEEF|DEADBEEF", L"%08X|%lX", 0xBEEFu, dword),
        FORMAT_CASE(L"-5 4294967291 fffffffb", L"%ld %lu %lx", negativeLong, negativeLong,
                    negativeLong),
        FORMAT_CASE(L"-1 65535 -1", L"%hd %hu %hhd", 0xFFFF, 0xFFFF, 0xFF),
        FORMAT_CASE(L"1234567890123 1234567890123 -1234567890123", L"%I64d %lld %I64d", big, big,
                    -big),
        FORMAT_CASE(L"18446744073709551615 FFFFFFFFFFFFFFFF", L"%I64u %I64X", ~0ULL, ~0ULL),
        FORMAT_CASE(L"[   42][42   ][00042][  -42][-0042]", L"[%5d][%-5d][%05d][%5d][%05d]", 42, 42,
                    42, -42, -42),
        FORMAT_CASE(L"[  007][7]", L"[%5.3d][%.0d]", 7, 7),
        FORMAT_CASE(L"[    9][9    ][  009]", L"[%*d][%*d][%*.*d]", 5, 9, -5, 9, 5, 3, 9),
        FORMAT_CASE(L"12345678", L"%Iu", static_cast<std::size_t>(12345678)),
    });
}

TEST(Format, FloatingPoint) {
    ExpectCases({
        FORMAT_CASE(L"3.141593 3.14 ' 3.14' 3.1", L"%f %.2f '%5.2f' %.1f", 3.14159265, 3.14159265,
                    3.14159265, 3.14159265),
        FORMAT_CASE(L"1.500000e+02 1.5E+02 150 1e+10", L"%e %.1E %g %g", 150.0, 150.0, 150.0, 1e10),
        FORMAT_CASE(L"+2.5|-2.5|002.5", L"%+.1f|%.1f|%05.1f", 2.5, -2.5, 2.5),
        FORMAT_CASE(L"[  1.25]", L"[%*.*f]", 6, 2, 1.25),
    });
}

TEST(Format, StringsAreWideUnderLowerCaseAndEightBitUnderUpperCase) {
    const wchar_t* nullWide = nullptr;
    const char* nullAnsi = nullptr;
    ExpectCases({
        FORMAT_CASE(L"wide: caf\u00e9", L"%s: %s", L"wide", L"caf\u00e9"),
        FORMAT_CASE(L"ansi: caf\u00e9 \u20ac", L"%S: %S", "ansi", "caf\xE9 \x80"),
        FORMAT_CASE(L"a b c d", L"%hs %ls %ws %hS", "a", L"b", L"c", "d"),
        FORMAT_CASE(L"[ab        ][        ab]", L"[%-10s][%10s]", L"ab", L"ab"),
        FORMAT_CASE(L"[abc][ab][  abc]", L"[%.3s][%.2S][%5.3s]", L"abcdef", "abcdef", L"abcdef"),
        FORMAT_CASE(L"[00ab]", L"[%04s]", L"ab"),
        FORMAT_CASE(L"(null) (null) [(nu]", L"%s %S [%.3s]", nullWide, nullAnsi, nullWide),
        FORMAT_CASE(L"x\u00e9 \u20ac [  y]", L"%c%C %c [%3c]", L'x', '\xE9', 0x20AC, L'y'),
        FORMAT_CASE(L"a b", L"%hc %lc", 'a', L'b'),
        FORMAT_CASE(L"100% done %", L"100%% done %%"),
    });
}

TEST(Format, PointersPrintAsUppercaseHexOfPointerWidth) {
    const void* pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xAB12));
    // Two hex digits per byte, less the four that AB12 supplies: with 8-byte pointers that is 16 -
    // 4 = 12 leading zeros.
    const std::wstring expected = std::wstring(sizeof(void*) * 2 - 4, L'0') + L"AB12";
    ExpectCases({FORMAT_CASE(expected, L"%p", pointer)});
}

TEST(Format, PrecisionBoundsHowFarAnUnterminatedStringIsRead) {
    // Exact-size heap buffers: the sanitizer reports any read past them.
    auto wide = std::make_unique<wchar_t[]>(3);
    // Copies the three letters without the literal's terminator, so the precision is the one thing
    // that ends the read.
    std::copy_n(L"xyz", 3, wide.get());
    auto ansi = std::make_unique<char[]>(3);
    std::copy_n("uvw", 3, ansi.get());
    EXPECT_EQ(Format(L"%.3s|%.3S", wide.get(), ansi.get()), L"xyz|uvw");
    EXPECT_EQ(FormatChecked(L"%.3s|%.3S", wide.get(), ansi.get()), L"xyz|uvw");
}

// Each row passes the same argument, 7. A row with a valid %d after the malformed part must still
// print 7 there, which shows that the bad directive took nothing from the argument list. Rows
// without a valid directive leave the 7 unused.
TEST(Format, MalformedConversionsAreCopiedWithoutConsumingArguments) {
    struct Literal {
        const wchar_t* format;
        const wchar_t* expected;
    };
    const Literal cases[] = {
        {L"50%", L"50%"},
        {L"%", L"%"},
        {L"%-", L"%-"},
        {L"%5", L"%5"},
        {L"%y %d", L"%y 7"},
        {L"%k%d", L"%k7"},
        {L"%n%d", L"%n7"}, // never writes through an
                           // argument
        {L"%5.2 %d", L"%5.2 7"},
        {L"%I6d", L"%I6d"},
    };
    // PrintToString renders the wide format readably in the failure message; a narrow stream has
    // no useful output for a wchar_t pointer.
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.format, 7), c.expected) << testing::PrintToString(c.format);
        EXPECT_EQ(FormatChecked(c.format, 7), c.expected) << testing::PrintToString(c.format);
    }
    // A null format is answered with empty text rather than dereferenced.
    EXPECT_EQ(Format(nullptr), L"");
}

// Covers a width taken from an argument and one written in the format. The size limit shows that
// neither is honoured in full, and the final '2' shows that the second directive still received
// its own argument after the first was capped.
TEST(Format, HugeWidthsAreCapped) {
    const std::wstring out = Format(L"%*d|%2000000000d", INT_MAX, 1, 2);
    EXPECT_LT(out.size(), 10000u);
    EXPECT_EQ(out.back(), L'2');
}

// In the row with 5 and L"x" both types are wrong. The %d stays as text instead of printing 5, so
// a mismatched directive still uses up its argument. Numbers convert between integer and floating
// point, 2.9 being truncated to 2, and surplus arguments are ignored.
TEST(Format, CheckedCallsNeverMisreadAMissingOrMistypedArgument) {
    struct Probe {
        std::wstring actual;
        const wchar_t* expected;
    };
    const Probe cases[] = {
        {FormatChecked(L"%d and %d", 1), L"1 and %d"},
        {FormatChecked(L"%s"), L"%s"},
        {FormatChecked(L"%s|%d", 5, L"x"), L"%s|%d"},
        {FormatChecked(L"[%*d]", L"w", 3), L"[%*d]"}, // bad width: directive kept, value unused
        {FormatChecked(L"%d", 2.9), L"2"},
        {FormatChecked(L"%f", 2), L"2.000000"},
        // The checked path knows the width of the text, so either case works.
        {FormatChecked(L"%s %S", "ansi", L"wide"), L"ansi wide"},
        {FormatChecked(L"%s", nullptr), L"(null)"},
        {FormatChecked(L"%d", 1, 2, 3), L"1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

} // namespace

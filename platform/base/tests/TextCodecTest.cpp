/*
 * Checks the conversions between wide text and UTF-16, UTF-8 and Windows-1252, first through the
 * platform functions and then through the Win32-style calls MultiByteToWideChar and
 * WideCharToMultiByte. The platform functions always return a text and put a replacement where the
 * input is malformed. The Win32-style calls work on caller buffers, return 0 on failure and leave
 * the reason in GetLastError, so the tests clear that code before a call that should fail. The
 * expectations rely on wchar_t being 32 bits wide, with one element for each code point.
 */
#include "platform/base/TextCodec.h"
#include "platform/base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using platform::FromAnsi;
using platform::FromUtf16;
using platform::FromUtf16LeBytes;
using platform::FromUtf8;
using platform::ToAnsi;
using platform::ToUtf16;
using platform::ToUtf16LeBytes;
using platform::ToUtf8;

// U+FFFD, the replacement character that decoding puts in place of malformed input.
constexpr wchar_t kFffd = 0xFFFD;

TEST(TextCodec, Utf16CombinesAndSplitsSurrogatePairs) {
    // U+1F600 is one wide character but two UTF-16 units. Less 0x10000 it is 0xF600; the upper ten
    // bits, 0x3D, give D83D and the lower ten, 0x200, give DE00.
    const std::wstring text = L"A\u00e9\u20ac" + std::wstring(1, static_cast<wchar_t>(0x1F600));
    const std::u16string utf16 = ToUtf16(text);
    EXPECT_EQ(utf16, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(FromUtf16(utf16), text);

    const std::string bytes = ToUtf16LeBytes(text);
    // Each unit is stored low byte first, so 20AC becomes AC 20. The length of 10 is spelled out
    // because the bytes contain NULs, which would cut the literal short.
    EXPECT_EQ(bytes, std::string("A\0\xe9\0\xac\x20\x3d\xd8\x00\xde", 10));
    EXPECT_EQ(FromUtf16LeBytes(bytes.data(), bytes.size()), text);
}

TEST(TextCodec, LoneSurrogatesAndInvalidCodePointsBecomeReplacementCharacters) {
    struct Case {
        std::u16string utf16;
        std::wstring expected;
    };
    // A high half without its partner is replaced alone and must not swallow the next unit. In the
    // fourth row the second D800 therefore still pairs with DC00 and gives U+10000. The last row
    // is the highest code point that a pair can express.
    const Case cases[] = {
        {{0xD800}, {kFffd}},             // high half at the end
        {{0xDC00, u'x'}, {kFffd, L'x'}}, // low half first
        {{0xD800, u'x'}, {kFffd, L'x'}}, // high half followed by no low half
        {{0xD800, 0xD800, 0xDC00}, {kFffd, static_cast<wchar_t>(0x10000)}},
        {{0xDBFF, 0xDFFF}, {static_cast<wchar_t>(0x10FFFF)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromUtf16(c.utf16), c.expected) << testing::PrintToString(c.utf16);

    // wchar_t is 32 bits here, so it can hold values no UTF form can carry.
    const std::wstring bad{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                           static_cast<wchar_t>(-1)};
    // Each bad value gives one replacement. The value -1 also catches a range check that looks
    // only at the upper limit, since wchar_t may be signed.
    EXPECT_EQ(ToUtf16(bad), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(ToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextCodec, Utf16LeBytesIgnoreAnOddTrailingByteAndANullPointer) {
    // Two whole units and half of a third; the half is dropped. A single byte therefore gives an
    // empty text.
    const char bytes[] = {'h', 0, 'i', 0, 'x'};
    EXPECT_EQ(FromUtf16LeBytes(bytes, sizeof bytes), L"hi");
    EXPECT_EQ(FromUtf16LeBytes(bytes, 1), L"");
    // The null pointer is checked before the size, so the claimed 8 bytes are not read.
    EXPECT_EQ(FromUtf16LeBytes(nullptr, 8), L"");
}

TEST(TextCodec, Utf8RoundTripsEveryPlane) {
    // The values sit on both sides of each change in encoded length: 7F is the last one-byte form,
    // 7FF the last of two bytes and FFFF the last of three. The final 0 shows that a NUL is
    // converted like the rest.
    const std::wstring text{L'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0};
    const std::string utf8 = ToUtf8(text);
    // The count is 1+1+2+2+3+3+4+4+1 = 21 and must be given, because the text ends in a NUL.
    EXPECT_EQ(utf8, std::string("a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
                                "\xF4\x8F\xBF\xBF\0",
                                21));
    EXPECT_EQ(FromUtf8(utf8), text);
}

TEST(TextCodec, InvalidUtf8BecomesOneReplacementPerBadSubpartAndNeverReadsPastTheEnd) {
    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    // The start of a valid sequence that breaks off counts as one bad part, so E2 82 and F0 9F 98
    // each give one replacement. When the second byte is not allowed after the first, as 80 after
    // E0, the bytes are replaced one by one. The character after a broken sequence is kept.
    const Case cases[] = {
        {"\x80", {kFffd}},                       // stray continuation byte
        {"a\xC3", {L'a', kFffd}},                // truncated at the end
        {"\xE2\x82z", {kFffd, L'z'}},            // truncated mid-text keeps the next char
        {"\xC0\xAF", {kFffd, kFffd}},            // overlong '/'
        {"\xE0\x80\xAF", {kFffd, kFffd, kFffd}}, // overlong three-byte form
        {"\xED\xA0\x80", {kFffd, kFffd, kFffd}}, // encoded surrogate
        {"\xF4\x90\x80\x80", {kFffd, kFffd, kFffd, kFffd}}, // beyond U+10FFFF
        {"\xF5\x80", {kFffd, kFffd}},
        {"\xFF", {kFffd}},
        {"\xF0\x9F\x98", {kFffd}}, // three of four bytes
    };
    for (const auto& c : cases) {
        // Copy into an exact-size heap buffer so the sanitizer sees any over-read.
        auto exact = std::make_unique<char[]>(c.bytes.size());
        // A std::string keeps a NUL behind its bytes, which would hide a read one past the end.
        // This array ends exactly with the input.
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        EXPECT_EQ(FromUtf8(std::string_view(exact.get(), c.bytes.size())), c.expected)
            << testing::PrintToString(c.bytes);
    }
}

TEST(TextCodec, AnsiIsWindows1252IncludingTheHighControlRange) {
    EXPECT_EQ(FromAnsi("\x80\x85\x8A\x99\x9F"), L"\u20ac\u2026\u0160\u2122\u0178");
    EXPECT_EQ(FromAnsi("\xA0\xE9\xFF"), L"\u00a0\u00e9\u00ff");
    // The undefined bytes keep their value so that they survive a round trip.
    EXPECT_EQ(FromAnsi("\x81\x8D\x8F\x90\x9D"), L"\u0081\u008d\u008f\u0090\u009d");

    // Covers each byte value except 0. The round trip holds only if no two bytes decode to the
    // same character.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);

    // U+0080 is a C1 control, not the euro sign; it has no byte in Windows-1252.
    EXPECT_EQ(ToAnsi(L"\u0080\u20ac\u0100\u4e2d"), "?\x80??");
}

TEST(TextCodec, MultiByteToWideCharSizesChecksBuffersAndCountsTheTerminator) {
    // Size query with -1 counts the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
    // With an explicit count only those two bytes are converted, so no terminator is added to the
    // result.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "h\xE9", 2, nullptr, 0), 2);

    // The buffer is filled with x so that the NUL compared below must have been written by the
    // call.
    wchar_t buffer[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, buffer, 3), 3);
    EXPECT_EQ(std::wstring(buffer, 3), std::wstring(L"h\u00e9\0", 3));

    EXPECT_EQ(MultiByteToWideChar(1252, 0, "\x80", 1, buffer, 3), 1);
    EXPECT_EQ(buffer[0], L'\u20ac');

    // Four letters and the terminator need 5 places and the buffer has 3. Clearing the error first
    // keeps an older code from satisfying the check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, buffer, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    SetLastError(0);
    // The flag turns a malformed byte into a failure. The same input without it succeeds and gets
    // a replacement.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buffer, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, buffer, 3), 2);
    EXPECT_EQ(buffer[1], kFffd);

    struct BadCall {
        UINT codePage;
        LPCSTR input;
        int inputCount;
        LPWSTR output;
        int outputCount;
    };
    // In order: null input, a count of zero, a negative count other than -1, a null output with a
    // size above zero, a negative output size and a code page that is not supported.
    const BadCall badCalls[] = {
        {CP_UTF8, nullptr, -1, buffer, 3}, {CP_UTF8, "a", 0, buffer, 3},
        {CP_UTF8, "a", -2, buffer, 3},     {CP_UTF8, "a", 1, nullptr, 3},
        {CP_UTF8, "a", 1, buffer, -1},     {932, "a", 1, buffer, 3},
    };
    for (const auto& c : badCalls) {
        SetLastError(0);
        EXPECT_EQ(
            MultiByteToWideChar(c.codePage, 0, c.input, c.inputCount, c.output, c.outputCount), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(TextCodec, WideCharToMultiByteReportsTheDefaultCharAndShortBuffers) {
    // The euro sign takes three bytes in UTF-8, and the terminator makes four.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac", -1, nullptr, 0, nullptr, nullptr), 4);

    char buffer[8] = {};
    // Starts as TRUE so that the call has to clear it when no character was replaced.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20aca", 2, buffer, 8, nullptr, &usedDefault), 2);
    // The literal is split because "\x80a" would be read as one longer hex escape.
    EXPECT_EQ(std::string(buffer, 2), "\x80"
                                      "a");
    EXPECT_FALSE(usedDefault);

    // The caller's "*" takes the place of the usual "?", and the flag reports that it was used.
    // The count of -1 adds the terminator to the result.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u4e2d", -1, buffer, 8, "*", &usedDefault), 2);
    EXPECT_EQ(std::string(buffer, 2), std::string("*\0", 2));
    EXPECT_TRUE(usedDefault);

    // The sign needs three bytes and only two are offered, so the call fails instead of returning
    // part of a character.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac", 1, buffer, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // UTF-8 has no default character; asking for one is a caller error.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, buffer, 8, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Half of a surrogate pair is no character. With the strict flag it fails the call instead of
    // being replaced.
    const wchar_t lone[] = {static_cast<wchar_t>(0xDC00), 0};
    SetLastError(0);
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, buffer, 8, nullptr, nullptr),
        0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, buffer, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace

/*
 * Converts text between wchar_t strings, with one 32-bit character per code point, and UTF-16,
 * UTF-8 or Windows-1252. Small encoders and decoders do the work, and the string functions and the
 * two Win32-style calls are built on them. What cannot be represented is replaced, by U+FFFD in
 * Unicode output and by a default byte in Windows-1252. The Win32-style calls add argument checks,
 * error codes and size queries; they convert everything into a temporary string first, so a buffer
 * that is too small is left untouched.
 */
#include "platform/base/TextCodec.h"

#include "platform/base/Error.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace platform {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char kAnsiDefaultChar = '?';

bool IsSurrogate(char32_t c) {
    return c >= kSurrogateFirst && c <= kSurrogateLast;
}

// A wchar_t that is no Unicode scalar value (a lone surrogate, or beyond U+10FFFF since
// wchar_t is 32 bits here) cannot be encoded faithfully anywhere.
char32_t ScalarOf(wchar_t w) {
    // Going through the unsigned type turns a negative wchar_t into a large value, which then
    // fails the upper bound.
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
    if (c > kMaxCodePoint || IsSurrogate(c))
        return kReplacementCharacter;
    return c;
}

// The same test as ScalarOf but without replacing, for the strict mode of WideCharToMultiByte,
// which has to report such a character.
bool IsScalar(wchar_t w) {
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
    return c <= kMaxCodePoint && !IsSurrogate(c);
}

// Expects a scalar value, which callers get from ScalarOf. U+1F600 minus 0x10000 is 0xF600; its
// upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
template <typename Out> void AppendUtf16(char32_t c, Out&& out) {
    if (c < 0x10000) {
        out(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out(static_cast<char16_t>(kSurrogateFirst + (c >> 10)));
    out(static_cast<char16_t>(kLowSurrogateFirst + (c & 0x3FF)));
}

// Reads UTF-16 units through `unitAt`, combining pairs; lone halves become U+FFFD.
template <typename UnitAt> std::wstring DecodeUtf16(std::size_t count, UnitAt&& unitAt) {
    std::wstring result;
    // Each unit yields at most one character, so this is enough for the whole result.
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = unitAt(i);
        // The check on i + 1 keeps a high half at the very end from reading past the input; it
        // falls through and is replaced.
        if (unit >= kSurrogateFirst && unit < kLowSurrogateFirst && i + 1 < count) {
            const char32_t next = unitAt(i + 1);
            if (next >= kLowSurrogateFirst && next <= kSurrogateLast) {
                // Reverses the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                result.push_back(static_cast<wchar_t>(0x10000 + ((unit - kSurrogateFirst) << 10) +
                                                      (next - kLowSurrogateFirst)));
                // Skips the low half just used. If the next unit was no low half, it is not
                // skipped and gets decoded on its own.
                ++i;
                continue;
            }
        }
        result.push_back(IsSurrogate(unit) ? kReplacementCharacter : static_cast<wchar_t>(unit));
    }
    return result;
}

// Expects a scalar value too; a larger one would not fit the four-byte form. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF). Each maximal invalid
// subpart becomes one U+FFFD, so a truncated sequence never swallows the character after it.
std::wstring DecodeUtf8(std::string_view bytes, bool* hadInvalid) {
    std::wstring result;
    result.reserve(bytes.size());
    bool invalid = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            result.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        int trailing = 0;
        // The range allowed for the next trailing byte. Some lead bytes narrow it for the first
        // trailing byte, which is where overlong forms, surrogates and values past the limit can
        // be told apart.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t value = 0;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            value = lead & 0x0F;
            // After 0xE0 a byte below 0xA0 would encode less than U+0800, and after 0xED a byte
            // above 0x9F would encode a surrogate.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            value = lead & 0x07;
            // After 0xF0 a byte below 0x90 would encode less than U+10000, and after 0xF4 a byte
            // above 0x8F would pass U+10FFFF.
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A stray trailing byte or an impossible lead is replaced alone, and decoding resumes
            // at the next byte.
            result.push_back(kReplacementCharacter);
            invalid = true;
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < trailing; ++k, ++next) {
            if (next >= bytes.size()) {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(bytes[next]);
            if (byte < low || byte > high) {
                complete = false;
                break;
            }
            // The narrowed range applies to the first trailing byte only; later ones may be
            // anything from 0x80 to 0xBF.
            low = 0x80;
            high = 0xBF;
            value = (value << 6) | (byte & 0x3F);
        }
        if (complete) {
            result.push_back(static_cast<wchar_t>(value));
        } else {
            result.push_back(kReplacementCharacter);
            invalid = true;
        }
        // On failure next stands at the byte that did not fit, which is read again as a possible
        // lead. E2 82 41 therefore gives one U+FFFD and then "A".
        i = next;
    }
    // Reported separately because the result alone cannot tell: the input may hold a correctly
    // encoded U+FFFD.
    if (hadInvalid)
        *hadInvalid = invalid;
    return result;
}

// Windows-1252 at 0x80..0x9F; the five holes keep the C1 control of the same value, as the
// handheld does, so that such bytes survive a round trip.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
constexpr unsigned kCp1252HighFirst = 0x80;

// Bytes outside the table's range keep their value as the code point, so every byte has a
// character and decoding cannot fail.
wchar_t AnsiToWide(unsigned char byte) {
    if (byte >= kCp1252HighFirst && byte < kCp1252HighFirst + kCp1252High.size())
        return static_cast<wchar_t>(kCp1252High[byte - kCp1252HighFirst]);
    return static_cast<wchar_t>(byte);
}

// Returns false when the character has no Windows-1252 byte.
bool WideToAnsi(wchar_t w, char& out) {
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
    // These ranges have the same value in both encodings. 0x80..0x9F must go through the table,
    // where just the five holes match themselves; U+0080, for one, has no byte.
    if (c < kCp1252HighFirst || (c >= 0xA0 && c <= 0xFF)) {
        out = static_cast<char>(c);
        return true;
    }
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == c) {
            out = static_cast<char>(kCp1252HighFirst + i);
            return true;
        }
    }
    return false;
}

// Writes one byte for each wchar_t, so the output length equals the input length whatever gets
// replaced.
std::string EncodeAnsi(std::wstring_view text, char defaultChar, bool* usedDefault) {
    std::string result;
    result.reserve(text.size());
    bool used = false;
    for (wchar_t w : text) {
        char byte = 0;
        if (!WideToAnsi(w, byte)) {
            byte = defaultChar;
            used = true;
        }
        result.push_back(byte);
    }
    if (usedDefault)
        *usedDefault = used;
    return result;
}

// All three identifiers select the same Windows-1252 table, the OEM code page included.
bool IsAnsiCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == KV_CP_WINDOWS_1252;
}

} // namespace

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf16(ScalarOf(w), [&](char16_t unit) { result.push_back(unit); });
    return result;
}

std::wstring FromUtf16(std::u16string_view text) {
    return DecodeUtf16(text.size(), [&](std::size_t i) { return char32_t{text[i]}; });
}

// Splits each unit by hand, low byte first, so the result does not depend on the machine's byte
// order. No byte order mark or terminator is added.
std::string ToUtf16LeBytes(std::wstring_view text) {
    std::string result;
    result.reserve(text.size() * 2);
    for (wchar_t w : text) {
        AppendUtf16(ScalarOf(w), [&](char16_t unit) {
            result.push_back(static_cast<char>(unit & 0xFF));
            result.push_back(static_cast<char>(unit >> 8));
        });
    }
    return result;
}

std::wstring FromUtf16LeBytes(const void* data, std::size_t byteCount) {
    if (!data)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Halving the count ignores an odd last byte: 5 bytes give 2 units. Reading single bytes means
    // data needs no alignment. A leading byte order mark is kept as a character.
    return DecodeUtf16(byteCount / 2, [&](std::size_t i) {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    });
}

std::string ToUtf8(std::wstring_view text) {
    std::string result;
    // Only a first guess, exact for ASCII; other characters take two to four bytes and make the
    // string grow.
    result.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf8(ScalarOf(w), result);
    return result;
}

// Invalid input is not reported here and shows only as U+FFFD in the result.
std::wstring FromUtf8(std::string_view bytes) {
    return DecodeUtf8(bytes, nullptr);
}

std::string ToAnsi(std::wstring_view text) {
    return EncodeAnsi(text, kAnsiDefaultChar, nullptr);
}

std::wstring FromAnsi(std::string_view bytes) {
    std::wstring result;
    result.reserve(bytes.size());
    for (char byte : bytes)
        result.push_back(AnsiToWide(static_cast<unsigned char>(byte)));
    return result;
}

} // namespace platform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount) {
    using namespace platform;
    // Empty input is refused, so a return of 0 can only mean failure.
    if (!multiByteStr || multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
        (wideCharCount > 0 && !wideCharStr) || (!IsAnsiCodePage(codePage) && codePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: NUL-terminated, and the terminator is converted too.
    const std::size_t length = multiByteCount == -1 ? std::strlen(multiByteStr) + 1
                                                    : static_cast<std::size_t>(multiByteCount);
    const std::string_view input(multiByteStr, length);

    std::wstring converted;
    if (codePage == CP_UTF8) {
        bool hadInvalid = false;
        converted = DecodeUtf8(input, &hadInvalid);
        // Without the flag, invalid sequences are accepted and stay in the result as U+FFFD.
        if (hadInvalid && (flags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        converted = FromAnsi(input);
    }

    // Counts wchar_t, so a four-byte UTF-8 character counts as 1. A terminator is included only if
    // the input contained one.
    const auto needed = static_cast<int>(converted.size());
    // A count of 0 asks for the required size, and nothing is written.
    if (wideCharCount == 0)
        return needed;
    if (needed > wideCharCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(wideCharStr, converted.data(), converted.size());
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount,
                        LPSTR multiByteStr, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
    using namespace platform;
    const bool utf8 = codePage == CP_UTF8;
    // The default character and its flag are refused for UTF-8, which can encode every scalar
    // value and so never needs them.
    if (!wideCharStr || wideCharCount == 0 || wideCharCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByteStr) || (!IsAnsiCodePage(codePage) && !utf8) ||
        (utf8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = wideCharCount == -1 ? std::wcslen(wideCharStr) + 1
                                                   : static_cast<std::size_t>(wideCharCount);
    const std::wstring_view input(wideCharStr, length);

    std::string converted;
    if (utf8) {
        // The check comes before the conversion because ToUtf8 would replace a bad character
        // without reporting it.
        if (flags & WC_ERR_INVALID_CHARS) {
            for (wchar_t w : input) {
                if (!IsScalar(w)) {
                    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                    return 0;
                }
            }
        }
        converted = ToUtf8(input);
    } else {
        bool used = false;
        converted = EncodeAnsi(input, defaultChar ? *defaultChar : kAnsiDefaultChar, &used);
        // Set before the size is looked at, so a size query or a buffer that is too small still
        // reports whether a character was replaced.
        if (usedDefaultChar)
            *usedDefaultChar = used ? TRUE : FALSE;
    }

    const auto needed = static_cast<int>(converted.size());
    if (multiByteCount == 0)
        return needed;
    if (needed > multiByteCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Copies exactly the converted bytes; with an explicit input count the caller has to add any
    // terminator itself.
    std::memcpy(multiByteStr, converted.data(), converted.size());
    return needed;
}

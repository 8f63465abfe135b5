/*
 * Converts between the byte strings that travel on the line and the UTF-32 text used inside, and
 * takes command arguments apart. Parsing is layered: a line is split into trimmed fields, then
 * each field is unquoted or read as a number. Charset conversion goes through one pair of
 * functions that choose by Charset and hand the work to the GSM tables or the hex routines. The
 * functions keep no state between calls. Parsers report bad input with nullopt, while the UTF-8
 * reader and the encoders put '?' in place of what they cannot represent.
 */
#include "tools/phonesim/Text.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace phonesim {

std::string Upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters wherever a ctype function is called here: with a signed
    // char, a byte such as 0xE5 would be passed as a negative number, which is undefined
    // behaviour.
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// The size test comes first so that a text shorter than the prefix is refused before substr. An
// empty prefix matches every text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A quote flips the state and stays in the field, so commas count only while the state is off:
// 1,"a,b", gives the fields 1, "a,b" and an empty one. Blanks are trimmed only outside the quotes.
// With an unclosed quote the rest of the text becomes a single field.
std::vector<std::string> SplitParams(std::string_view text) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last field has no comma after it and is pushed here, so the result has at least one
    // element, an empty field for empty text.
    fields.push_back(Trim(current));
    return fields;
}

bool IsQuoted(std::string_view field) {
    // The length test keeps a lone quote character from serving as both the opening and the
    // closing quote.
    return field.size() >= 2 && field.front() == '"' && field.back() == '"';
}

std::optional<std::string> Unquote(std::string_view field) {
    if (IsQuoted(field))
        return std::string(field.substr(1, field.size() - 2));
    // A field without any quote is returned as it is. One with a stray quote, such as "abc without
    // its end, is refused.
    if (field.find('"') != std::string_view::npos)
        return std::nullopt;
    return std::string(field);
}

std::optional<long> ParseInt(std::string_view field) {
    std::string text = Trim(field);
    // Nine digits at most keep the value at or below 999999999, which fits a 32-bit long, so the
    // loop below cannot overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : text) {
        // Only digits pass, so a sign is refused too: -1 gives nullopt.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size())
            break;
        std::string word;
        // A quote opens a quoted word only as the word's first character; later in a bare word it
        // is an ordinary character. The quoted form is also the way to pass an empty word.
        if (text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // Within quotes a backslash makes \r and \n control characters and lets any other
                // character stand for itself, including a quote or another backslash. A backslash
                // that ends the text is kept as it is.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    char next = text[++i];
                    word += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
                } else {
                    word += text[i];
                }
                ++i;
            }
            // Steps over the closing quote. If the quote was never closed, i ends one past the
            // size, which the "less than" tests of the loops tolerate.
            ++i;
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
                word += text[i++];
        }
        words.push_back(word);
    }
    return words;
}

std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Digits of either case are accepted, the high one first: 1b gives 1 * 16 + 11 = 27. An empty
// string is valid and gives an empty vector, so callers must tell that apart from nullopt.
std::optional<Bytes> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexValue(hex[i]);
        int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

std::u32string FromUtf8(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the number of continuation bytes. A continuation byte
        // in the lead position fits none of the patterns and gives -1.
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x06 ? 1
                    : (lead >> 4) == 0x0E ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
        // Testing extra first keeps -1 out of the index sum. The second test refuses a sequence
        // cut off by the end of the text, so the loop below stays in range.
        bool valid = extra >= 0 && i + extra < text.size();
        // The mask removes the length bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
        // more bytes. For E2 82 AC the lead leaves 2, then 0x82 after the second byte and 0x20AC
        // after the third.
        char32_t code = valid ? (extra == 0 ? lead : lead & (0x3F >> extra)) : 0;
        for (int k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += U'?';
            // Only one byte is skipped, so decoding picks up again at the next character: C3 41
            // becomes "?A" and the A is not lost.
            ++i;
            continue;
        }
        out += code;
        i += extra + 1;
    }
    return out;
}

// The ranges give one to four bytes, with six bits of the value in each byte after the first. For
// example 0xE5 becomes C3 A5.
std::string ToUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// This code's own slot in the default table holds a no-break space, which both directions have to
// treat specially.
constexpr std::uint8_t kGsmEscape = 0x1B;

// The default alphabet; 0x1B is the escape to the extension table.
constexpr std::array<char32_t, 128> kGsmDefault = {
    0x40,  0xA3, 0x24, 0xA5,  0xE8, 0xE9,  0xF9,  0xEC,  0xF2,  0xC7,  0x0A,  0xD8,  0xF8,
    0x0D,  0xC5, 0xE5, 0x394, 0x5F, 0x3A6, 0x393, 0x39B, 0x3A9, 0x3A0, 0x3A8, 0x3A3, 0x398,
    0x39E, 0xA0, 0xC6, 0xE6,  0xDF, 0xC9,  0x20,  0x21,  0x22,  0x23,  0xA4,  0x25,  0x26,
    0x27,  0x28, 0x29, 0x2A,  0x2B, 0x2C,  0x2D,  0x2E,  0x2F,  0x30,  0x31,  0x32,  0x33,
    0x34,  0x35, 0x36, 0x37,  0x38, 0x39,  0x3A,  0x3B,  0x3C,  0x3D,  0x3E,  0x3F,  0xA1,
    0x41,  0x42, 0x43, 0x44,  0x45, 0x46,  0x47,  0x48,  0x49,  0x4A,  0x4B,  0x4C,  0x4D,
    0x4E,  0x4F, 0x50, 0x51,  0x52, 0x53,  0x54,  0x55,  0x56,  0x57,  0x58,  0x59,  0x5A,
    0xC4,  0xD6, 0xD1, 0xDC,  0xA7, 0xBF,  0x61,  0x62,  0x63,  0x64,  0x65,  0x66,  0x67,
    0x68,  0x69, 0x6A, 0x6B,  0x6C, 0x6D,  0x6E,  0x6F,  0x70,  0x71,  0x72,  0x73,  0x74,
    0x75,  0x76, 0x77, 0x78,  0x79, 0x7A,  0xE4,  0xF6,  0xF1,  0xFC,  0xE0};

// The septet is the one that follows the escape, so a character found here takes two septets.
struct Extension {
    std::uint8_t septet;
    char32_t character;
};
constexpr std::array<Extension, 10> kGsmExtension = {{{0x0A, 0x0C},
                                                      {0x14, U'^'},
                                                      {0x28, U'{'},
                                                      {0x29, U'}'},
                                                      {0x2F, U'\\'},
                                                      {0x3C, U'['},
                                                      {0x3D, U'~'},
                                                      {0x3E, U']'},
                                                      {0x40, U'|'},
                                                      {0x65, 0x20AC}}};

} // namespace

// The default table is searched before the extension. The result can be longer than the text: the
// euro sign becomes 1B 65, so message lengths must be counted on the septets and not on the
// characters.
Bytes ToGsm(std::u32string_view text, bool* lossless) {
    Bytes out;
    if (lossless)
        *lossless = true;
    for (char32_t c : text) {
        bool found = false;
        for (size_t i = 0; i < kGsmDefault.size() && !found; ++i) {
            // Skipping the escape's slot keeps a no-break space from being written as a bare
            // escape, which would change the meaning of the next septet. It becomes '?' instead.
            if (kGsmDefault[i] == c && i != kGsmEscape) {
                out.push_back(static_cast<std::uint8_t>(i));
                found = true;
            }
        }
        for (const auto& ext : kGsmExtension) {
            if (!found && ext.character == c) {
                out.push_back(kGsmEscape);
                out.push_back(ext.septet);
                found = true;
            }
        }
        if (!found) {
            // The code of '?' is 0x3F in this alphabet as well. A question mark that was really in
            // the text is found in the table and leaves lossless true.
            out.push_back(0x3F);
            if (lossless)
                *lossless = false;
        }
    }
    return out;
}

std::u32string FromGsm(const Bytes& septets) {
    std::u32string out;
    for (size_t i = 0; i < septets.size(); ++i) {
        // The mask keeps the index within the 128 entries, whatever the byte holds.
        std::uint8_t s = septets[i] & 0x7F;
        // An escape with nothing after it falls to the other branch and shows as the no-break
        // space of its slot.
        if (s == kGsmEscape && i + 1 < septets.size()) {
            std::uint8_t next = septets[++i] & 0x7F;
            // The default character is the fallback for a code the extension table lacks: 1B 41
            // reads as A, while 1B 65 is replaced by the euro sign.
            char32_t c = kGsmDefault[next];
            for (const auto& ext : kGsmExtension) {
                if (ext.septet == next)
                    c = ext.character;
            }
            out += c;
        } else {
            out += kGsmDefault[s];
        }
    }
    return out;
}

bool FitsGsm(std::u32string_view text) {
    bool lossless = true;
    // Runs the real encoder and drops its output, so this answer cannot drift from what ToGsm
    // does. Empty text fits.
    ToGsm(text, &lossless);
    return lossless;
}

std::optional<Charset> CharsetFromName(std::string_view name) {
    // Names match in any case but must otherwise be exact, without quotes or blanks around them.
    std::string upper = Upper(name);
    if (upper == "GSM")
        return Charset::Gsm;
    if (upper == "IRA")
        return Charset::Ira;
    if (upper == "8859-1")
        return Charset::Latin1;
    if (upper == "UCS2")
        return Charset::Ucs2;
    return std::nullopt;
}

std::string CharsetName(Charset set) {
    switch (set) {
    case Charset::Gsm:
        return "GSM";
    case Charset::Ira:
        return "IRA";
    case Charset::Latin1:
        return "8859-1";
    case Charset::Ucs2:
        return "UCS2";
    }
    return "GSM";
}

// Loss is not reported here; for GSM a caller can ask FitsGsm beforehand.
std::string EncodeCharset(std::u32string_view text, Charset set) {
    std::string out;
    switch (set) {
    case Charset::Gsm:
        for (auto septet : ToGsm(text))
            out += static_cast<char>(septet);
        break;
    case Charset::Ira:
        for (char32_t c : text)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        break;
    case Charset::Latin1:
        // The first 256 Unicode code points are those of ISO 8859-1, so the value itself is the
        // byte.
        for (char32_t c : text)
            out += c < 0x100 ? static_cast<char>(c) : '?';
        break;
    case Charset::Ucs2: {
        Bytes units;
        for (char32_t c : text) {
            // Two bytes cannot hold a code point from 0x10000 up, so it is sent as 003F. Others go
            // high byte first: 0xE5 gives 00E5.
            char32_t unit = c < 0x10000 ? c : U'?';
            units.push_back(static_cast<std::uint8_t>(unit >> 8));
            units.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        }
        out = ToHex(units);
        break;
    }
    }
    return out;
}

std::optional<std::u32string> DecodeCharset(std::string_view text, Charset set) {
    std::u32string out;
    switch (set) {
    case Charset::Gsm: {
        Bytes septets;
        for (char c : text) {
            // Refusing the high bit here means that the mask in FromGsm never alters a byte that
            // comes this way.
            if (static_cast<unsigned char>(c) > 0x7F)
                return std::nullopt;
            septets.push_back(static_cast<std::uint8_t>(c));
        }
        return FromGsm(septets);
    }
    case Charset::Ira:
        for (char c : text) {
            if (static_cast<unsigned char>(c) > 0x7F)
                return std::nullopt;
            out += static_cast<char32_t>(c);
        }
        return out;
    case Charset::Latin1:
        for (char c : text)
            out += static_cast<char32_t>(static_cast<unsigned char>(c));
        return out;
    case Charset::Ucs2: {
        // One character is four hex digits. Empty text passes and decodes to empty text.
        if (text.size() % 4 != 0)
            return std::nullopt;
        auto bytes = FromHex(text);
        if (!bytes)
            return std::nullopt;
        for (size_t i = 0; i + 1 < bytes->size(); i += 2)
            out += static_cast<char32_t>(((*bytes)[i] << 8) | (*bytes)[i + 1]);
        return out;
    }
    }
    return std::nullopt;
}

} // namespace phonesim

/*
 * Converts the fields of an SMS PDU between text and the hexadecimal characters that carry them:
 * addresses, time stamps, single octets and user data in 7-bit, 8-bit and 16-bit form. Encoders
 * build their output through AppendOctet, PackSeptets or swapped digit pairs; decoders read it
 * back through HexDigit, DecimalDigit, OctetAt or the digit table. Most of those readers turn a
 * bad character into 0 without complaint, so a PDU should first pass IsHexText, as it does in
 * GetFirstOctet, or have the damaged flag of DecodeUserData7 looked at. Seven-bit text and
 * alphabetic sender names pass through m_characterSet in both directions, the one data member used
 * here.
 */
#include "gsm/PduCodec.h"

#include "framework/Trace.h"
#include "gsm/CharacterSet.h"
#include "gsm/GsmCoreTrace.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <type_traits>

namespace {

constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";
// Bits 4 to 6 of a type octet hold the type of number, so 0x91 gives 1 and 0xD0 gives 5, matching
// the two constants below, while 0x81 gives 0.
constexpr int kInternationalType = 0x91;
constexpr int kUnknownType = 0x81;
constexpr int kAlphanumericType = 0xD0;
constexpr int kTypeOfNumberInternational = 1;
constexpr int kTypeOfNumberAlphanumeric = 5;
// Lies outside the 0 to 3 that GetMessageType gives for a readable PDU, so callers can tell the
// two apart.
constexpr int kUnreadable = 255;
// More septets than the 140 octets of one user data can hold never occur in a readable PDU.
constexpr std::size_t kMaxSeptetsPerText = 256;

// One bit above the four of a digit value, so it can be gathered with OR over many digits and
// tested once.
constexpr unsigned char kNotHex = 0x10;

// Hexadecimal digits of either case (some phones write lower case); anything else carries the
// kNotHex mark and counts as 0. The decoders refuse a PDU with any such character (IsHexText,
// and DecodeUserData7 while it reads), so that 0 never reaches a field.
constexpr std::array<unsigned char, 128> kHexValues = [] {
    std::array<unsigned char, 128> values{};
    values.fill(kNotHex);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<unsigned char>(10 + i);
        values['a' + i] = static_cast<unsigned char>(10 + i);
    }
    return values;
}();

// The digit's value, with kNotHex set for any other character.
unsigned MarkedHexDigit(wchar_t ch) {
    // The unsigned cast keeps a negative wchar_t from passing the range test and indexing in front
    // of the table.
    return static_cast<std::make_unsigned_t<wchar_t>>(ch) < 128 ? kHexValues[ch] : kNotHex;
}

int HexDigit(wchar_t ch) {
    return static_cast<int>(MarkedHexDigit(ch) & 0x0F);
}

// Unlike HexDigit this reports a bad character, which lets DecodeTimeStamp refuse hexadecimal
// letters in a date.
int DecimalDigit(wchar_t ch) {
    return (ch >= L'0' && ch <= L'9') ? ch - L'0' : -1;
}

// Semi-octet values of a dialling number; -1 for characters a number cannot carry.
int SemiOctetOf(wchar_t ch) {
    if (ch >= L'0' && ch <= L'9')
        return ch - L'0';
    switch (ch) {
    case L'*':
        return 0xA;
    case L'#':
        return 0xB;
    default:
        return -1;
    }
}

// Value 15 is the filler behind an odd count of digits; it yields 0, which DecodeAddress leaves
// out of the number.
wchar_t CharOfSemiOctet(int value) {
    static constexpr wchar_t kChars[] = L"0123456789*#abc";
    return value < 15 ? kChars[value] : 0;
}

// Packs 7-bit codes into octets, lowest bits first, after fillBits zero bits. "hi" is 0x68 and
// 0x69: together 0x34E8 in 14 bits, written as "E834". The fill bits let text start on a septet
// boundary behind a header that does not end on one.
std::wstring PackSeptets(const std::string& septets, int fillBits) {
    // Written in place: every sent part's text passes through here.
    const std::size_t totalBits = static_cast<std::size_t>(fillBits) + 7 * septets.size();
    // Two digits for each started octet. The lambda below writes through a bare pointer with no
    // bounds check, so this size must stay equal to what the loop and the final put produce.
    std::wstring out((totalBits + 7) / 8 * 2, L'0');
    wchar_t* digits = out.data();
    auto put = [&digits](unsigned octet) {
        *digits++ = kHexDigits[(octet >> 4) & 0xF];
        *digits++ = kHexDigits[octet & 0xF];
    };
    unsigned accumulator = 0;
    int bits = fillBits;
    for (char septet : septets) {
        // At most 7 bits are left over from the round before, so the accumulator never holds more
        // than 14.
        accumulator |= (static_cast<unsigned>(septet) & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            put(accumulator & 0xFF);
            accumulator >>= 8;
            bits -= 8;
        }
    }
    // The last, partly filled octet; its unused high bits are 0.
    if (bits > 0)
        put(accumulator & 0xFF);
    return out;
}

} // namespace

// Never reads past the end: an index behind the text gives 0, and a lone last digit counts as the
// high one, so "5" reads as 0x50. Neither case is reported, so callers that care must check the
// length themselves.
int CPduCodec::OctetAt(std::wstring_view hex, std::size_t index) {
    const std::size_t at = index * 2;
    if (at >= hex.size())
        return 0;
    const int high = HexDigit(hex[at]) << 4;
    return at + 1 < hex.size() ? (high | HexDigit(hex[at + 1])) : high;
}

void CPduCodec::AppendOctet(std::wstring& out, unsigned value) {
    out.push_back(kHexDigits[(value >> 4) & 0xF]);
    out.push_back(kHexDigits[value & 0xF]);
}

// Builds the length octet, the type octet and the digits with each pair swapped. The length counts
// digits in an address field, but octets including the type for a service centre: "+12345" becomes
// "05912143F5" as an address and "04912143F5" as a service centre. A keptType of 0 means that no
// type was kept, and it plays no part for an empty number or a name.
CString CPduCodec::EncodeAddress(const CString& number, bool serviceCenter, BYTE keptType) {
    // An empty service centre is the length octet alone; an address field always carries its
    // type octet, or the receiver reads the next field as the type.
    if (number.IsEmpty())
        return CString(serviceCenter ? L"00" : L"0081");
    std::wstring_view digits = number.View();
    int type = kUnknownType;
    if (digits.front() == L'+') {
        digits.remove_prefix(1);
        type = kInternationalType;
    }
    std::wstring out;
    bool hasLetters = false;
    for (wchar_t ch : digits)
        if (std::iswalpha(static_cast<wint_t>(ch)))
            hasLetters = true;
    if (hasLetters && !serviceCenter) {
        // A sender name such as a service's: packed GSM text, its length in semi-octets.
        std::string septets;
        // Takes the whole number rather than digits, because a "+" in front of a name belongs to
        // its text.
        m_characterSet.TextToSeptets(number.View(), septets);
        // Eleven septets are 77 bits, which fit the ten octets of an address value.
        if (septets.size() > 11)
            septets.resize(11);
        const std::wstring packed = PackSeptets(septets, 0);
        // Rounds up to whole semi-octets: 7 septets are 49 bits, giving (49 + 3) / 4 = 13.
        // DecodeAddress relies on this count to find the number of characters again.
        const unsigned semiOctets = static_cast<unsigned>((septets.size() * 7 + 3) / 4);
        AppendOctet(out, semiOctets);
        AppendOctet(out, kAlphanumericType);
        out += packed;
        return CString(std::move(out));
    }
    // Only what a number can carry goes into the semi-octets; anything else would corrupt the
    // hexadecimal text.
    std::wstring values;
    for (wchar_t ch : digits) {
        const int value = SemiOctetOf(ch);
        if (value >= 0)
            values.push_back(kHexDigits[value]);
    }
    // Counted before the filler is added, since the length of an address field must not include
    // the "F".
    const std::size_t count = values.size();
    if (count % 2 != 0)
        values.push_back(L'F');
    const unsigned length =
        serviceCenter ? static_cast<unsigned>(values.size() / 2 + 1) : static_cast<unsigned>(count);
    // A received type (a national or network-specific number, another numbering plan) goes
    // back as it came, as long as it still says what the number says about the '+'.
    const bool keptInternational = ((keptType >> 4) & 7) == kTypeOfNumberInternational;
    // A kept 0xA1 (type 2) goes back with a number without "+", but not with one that has it,
    // which gets 0x91. The alphanumeric type is refused because the value written below is digits,
    // not packed text.
    if ((keptType & 0x80) != 0 && ((keptType >> 4) & 7) != kTypeOfNumberAlphanumeric &&
        keptInternational == (type == kInternationalType))
        type = keptType;
    AppendOctet(out, length);
    AppendOctet(out, static_cast<unsigned>(type));
    // The filler made the count even, so the pairs come out whole; "5F" is written as "F5".
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        out.push_back(values[i + 1]);
        out.push_back(values[i]);
    }
    return CString(std::move(out));
}

// A reference outside 0 to 255 is written as "00" instead of being cut to its low eight bits.
CString CPduCodec::EncodeOctet(short reference) {
    std::wstring out;
    AppendOctet(out, (reference < 0 || reference > 255) ? 0u : static_cast<unsigned>(reference));
    return CString(std::move(out));
}

CString CPduCodec::EncodeOctet(BYTE value) {
    std::wstring out;
    AppendOctet(out, value);
    return CString(std::move(out));
}

// Goes through unsigned char so that a negative value keeps its bit pattern: -1 becomes "FF".
CString CPduCodec::EncodeOctet(signed char value) {
    std::wstring out;
    AppendOctet(out, static_cast<unsigned>(static_cast<unsigned char>(value)));
    return CString(std::move(out));
}

// Writes year, month, day, hour, minute and second as two decimal digits with the units first, so
// 2024 becomes "42" and March "30". The zone is appended as it comes, without that swap, so the
// caller must pass it already in its transmitted form.
CString CPduCodec::EncodeTimeStamp(const CTime& time, BYTE zone) {
    const int fields[] = {time.GetYear() % 100, time.GetMonth(),  time.GetDay(),
                          time.GetHour(),       time.GetMinute(), time.GetSecond()};
    std::wstring out;
    out.reserve(14);
    for (int field : fields) {
        if (field < 0)
            field = 0;
        out.push_back(static_cast<wchar_t>(L'0' + field % 10));
        out.push_back(static_cast<wchar_t>(L'0' + (field / 10) % 10));
    }
    AppendOctet(out, zone);
    return CString(std::move(out));
}

// The septets result counts codes after the character set's conversion, which need not equal the
// number of characters, and leaves out the fill bits. A caller that writes a header in front has
// to add the header's share to the length itself.
CString CPduCodec::EncodeUserData7(const CString& text, int fillBits, int& septets) {
    std::string codes;
    m_characterSet.TextToSeptets(text.View(), codes);
    septets = static_cast<int>(codes.size());
    return CString(PackSeptets(codes, fillBits < 0 ? 0 : fillBits % 8));
}

CString CPduCodec::EncodeUserData8(const CString& text, int& octets) {
    const std::string bytes = platform::ToAnsi(text.View());
    std::wstring out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes)
        AppendOctet(out, static_cast<unsigned char>(byte));
    octets = static_cast<int>(bytes.size());
    return CString(std::move(out));
}

CString CPduCodec::EncodeUserData16(const CString& text, int& octets) {
    std::wstring out;
    out.reserve(static_cast<std::size_t>(text.GetLength()) * 4);
    int count = 0;
    auto appendUnit = [&](unsigned unit) {
        AppendOctet(out, unit >> 8);
        AppendOctet(out, unit & 0xFF);
        count += 2;
    };
    for (wchar_t ch : text.View()) {
        const auto value = static_cast<unsigned>(ch);
        // A character above 0xFFFF is split into a surrogate pair: 0x1F600 has the offset 0xF600,
        // which gives D83D and DE00 and counts as four octets. A value beyond 0x10FFFF is no
        // character and becomes the replacement character FFFD.
        if (value > 0xFFFF && value <= 0x10FFFF) {
            const unsigned offset = value - 0x10000;
            appendUnit(0xD800 + (offset >> 10));
            appendUnit(0xDC00 + (offset & 0x3FF));
        } else {
            appendUnit(value > 0xFFFF ? 0xFFFDu : value);
        }
    }
    octets = count;
    return CString(std::move(out));
}

CString CPduCodec::DecodeAddress(const CString& typeAndDigits, int addressLength) {
    return DecodeAddress(typeAndDigits.View(), addressLength);
}

// Expects the field from its type octet on, without the length octet, which comes as addressLength
// in semi-octets. A negative length means unknown, and then the digits present decide. A length
// larger than the text is cut to what is there.
CString CPduCodec::DecodeAddress(std::wstring_view typeAndDigits, int addressLength) {
    if (typeAndDigits.size() < 2)
        return CString();
    const int type = OctetAt(typeAndDigits, 0);
    const std::wstring_view digits = typeAndDigits.substr(2);
    const std::size_t octets = digits.size() / 2;
    const int typeOfNumber = (type >> 4) & 7;
    std::wstring out;
    if (typeOfNumber == kTypeOfNumberAlphanumeric) {
        // The length counts semi-octets, so a 7-character name does not gain an eighth septet.
        std::size_t septets = octets * 8 / 7;
        // A length of 13 gives 13 * 4 / 7 = 7 septets, where the seven octets alone would give 8.
        if (addressLength >= 0)
            septets =
                std::min<std::size_t>(septets, static_cast<std::size_t>(addressLength) * 4 / 7);
        std::string codes;
        codes.reserve(septets);
        for (std::size_t i = 0; i < septets; ++i) {
            const std::size_t bit = i * 7;
            unsigned value = static_cast<unsigned>(OctetAt(digits, bit / 8)) >> (bit % 8);
            // Seven bits starting at offset 0 or 1 lie within one octet; from offset 2 on, the
            // rest comes from the low bits of the next one.
            if (bit % 8 > 1 && bit / 8 + 1 < octets)
                value |= static_cast<unsigned>(OctetAt(digits, bit / 8 + 1)) << (8 - bit % 8);
            codes.push_back(static_cast<char>(value & 0x7F));
        }
        m_characterSet.SeptetsToText(reinterpret_cast<const unsigned char*>(codes.data()),
                                     codes.size(), out);
        return CString(std::move(out));
    }
    std::size_t semiOctets = octets * 2;
    if (addressLength >= 0)
        semiOctets = std::min<std::size_t>(semiOctets, static_cast<std::size_t>(addressLength));
    // One allocation for the whole number instead of one per growth step.
    out.reserve(semiOctets + 1);
    if (typeOfNumber == kTypeOfNumberInternational)
        out.push_back(L'+');
    for (std::size_t i = 0; i < semiOctets; ++i) {
        // Undoes the pair swap: even positions take the second character of the pair, odd ones the
        // first, so "2143F5" with length 5 reads 12345.
        const int value = HexDigit(digits[(i / 2) * 2 + ((i % 2 == 0) ? 1 : 0)]);
        const wchar_t ch = CharOfSemiOctet(value);
        if (ch != 0)
            out.push_back(ch);
    }
    return CString(std::move(out));
}

// Takes as many digits as it is given, not just two: "1F4" gives 500. An empty text gives 0.
int CPduCodec::HexToOctet(const CString& hex) {
    int value = 0;
    for (wchar_t ch : hex.View())
        value = (value << 4) | HexDigit(ch);
    return value;
}

CTime CPduCodec::DecodeTimeStamp(const CString& hex) {
    return DecodeTimeStamp(hex.View());
}

// Reads the first twelve digits and ignores the zone behind them, so the result is the sender's or
// centre's clock time as written. CTime(0) stands for a stamp that is too short, has a non-decimal
// digit, or has month or day 0.
CTime CPduCodec::DecodeTimeStamp(std::wstring_view hex) {
    int fields[6] = {};
    for (int i = 0; i < 6; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2;
        if (at + 1 >= hex.size())
            return CTime(0);
        const int low = DecimalDigit(hex[at]);
        const int high = DecimalDigit(hex[at + 1]);
        if (low < 0 || high < 0)
            return CTime(0);
        fields[i] = high * 10 + low;
    }
    if (fields[1] == 0 || fields[2] == 0)
        return CTime(0);
    return CTime(FullYear(fields[0]), fields[1], fields[2], fields[3], fields[4], fields[5], -1);
}

// The window runs from 1990 to 2089: 90 becomes 1990 and 89 becomes 2089.
int CPduCodec::FullYear(int twoDigits) {
    constexpr int kLastCenturyFrom = 90;
    return twoDigits >= kLastCenturyFrom ? 1900 + twoDigits : 2000 + twoDigits;
}

// An empty text passes, and an odd number of digits is not refused; only the characters are looked
// at.
bool CPduCodec::IsHexText(std::wstring_view text) {
    unsigned marks = 0;
    for (wchar_t ch : text)
        marks |= MarkedHexDigit(ch);
    return (marks & kNotHex) == 0;
}

CString CPduCodec::DecodeUserData7(const CString& hex, int septets, int fillBits) {
    return DecodeUserData7(hex.View(), septets, fillBits);
}

// Unpacks at most kMaxSeptetsPerText codes and turns them into text. Bad digits do not stop the
// decoding; they count as 0 and set damaged, if the caller asked for it. When hex is shorter than
// septets claims, the text ends with the last whole septet present, and damaged is not set for
// that.
CString CPduCodec::DecodeUserData7(std::wstring_view hex, int septets, int fillBits,
                                   bool* damaged) {
    if (damaged != nullptr)
        *damaged = false;
    if (septets <= 0) {
        if (damaged != nullptr)
            *damaged = !IsHexText(hex);
        return CString();
    }
    // Octets first, only as many as the septets need, on the stack: this runs for every
    // received message.
    const std::size_t skip = static_cast<std::size_t>(fillBits < 0 ? 0 : fillBits % 8);
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(septets), kMaxSeptetsPerText);
    // For 160 septets without fill bits this is (0 + 1120 + 7) / 8 = 140 octets. Bounding it by
    // wanted also keeps the writes inside the array below.
    const std::size_t octetCount = std::min(hex.size() / 2, (skip + wanted * 7 + 7) / 8);
    // Room for the largest octetCount plus the 0 set behind it.
    unsigned char octets[(7 + kMaxSeptetsPerText * 7 + 7) / 8 + 1];
    // Without a branch per digit: the marks and the characters' high bits are gathered and
    // looked at once at the end (the mark shifted into the high digit falls off the octet).
    unsigned marks = 0;
    std::uint32_t wide = 0;
    for (std::size_t i = 0; i < octetCount; ++i) {
        const auto highCode = static_cast<std::uint32_t>(hex[2 * i]);
        const auto lowCode = static_cast<std::uint32_t>(hex[2 * i + 1]);
        // The table index below keeps only seven bits, so a character such as 0x130 would pass for
        // "0"; its high bits are kept here to expose it.
        wide |= highCode | lowCode;
        const unsigned high = kHexValues[highCode & 0x7F];
        const unsigned low = kHexValues[lowCode & 0x7F];
        marks |= high | low;
        octets[i] = static_cast<unsigned char>((high << 4) | (low & 0x0F));
    }
    // Both loops below may read one octet past the last, so this 0 must be set before them.
    octets[octetCount] = 0;
    // The digits behind the needed octets are checked too, so damage anywhere in hex is reported.
    if (damaged != nullptr)
        *damaged = (marks & kNotHex) != 0 || wide > 0x7F || !IsHexText(hex.substr(octetCount * 2));
    const std::size_t availableBits = octetCount * 8;
    unsigned char codes[kMaxSeptetsPerText];
    std::size_t count = 0;
    std::size_t first = 0;
    // The shifts count on the first octet being the lowest byte of the 64-bit value, and the
    // groups on starting at a whole octet; otherwise the loop below does all the work.
    if (skip == 0 && std::endian::native == std::endian::little) {
        // Eight septets fill seven octets: one load and eight shifts for each group. The
        // eighth octet read is the next group's first, or the 0 behind the last octet.
        for (; first + 8 <= wanted && (first / 8) * 7 + 7 <= octetCount; first += 8) {
            std::uint64_t group = 0;
            std::memcpy(&group, octets + (first / 8) * 7, sizeof group);
            for (unsigned k = 0; k < 8; ++k)
                codes[count++] = static_cast<unsigned char>((group >> (7 * k)) & 0x7F);
        }
    }
    // Continues where the groups stopped, or does everything when there were fill bits. The
    // two-octet window covers a septet at whatever bit offset it starts.
    for (std::size_t i = first; i < wanted; ++i) {
        const std::size_t bit = skip + i * 7;
        if (bit + 7 > availableBits)
            break;
        const unsigned pair = octets[bit / 8] | (static_cast<unsigned>(octets[bit / 8 + 1]) << 8);
        codes[count++] = static_cast<unsigned char>((pair >> (bit % 8)) & 0x7F);
    }
    std::wstring text;
    m_characterSet.SeptetsToText(codes, count, text);
    // The suite's edit controls want CR LF; a bare line feed gets its carriage return.
    if (text.find(L'\n') == std::wstring::npos)
        return CString(std::move(text));
    std::wstring out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed already behind a carriage return is left alone, so CR LF does not become CR
        // CR LF.
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            out.push_back(L'\r');
        out.push_back(text[i]);
    }
    return CString(std::move(out));
}

CString CPduCodec::DecodeUserData8(const CString& hex) {
    return DecodeUserData8(hex.View());
}

CString CPduCodec::DecodeUserData8(std::wstring_view hex) {
    std::string bytes;
    const std::size_t octets = hex.size() / 2;
    bytes.reserve(octets);
    for (std::size_t i = 0; i < octets; ++i) {
        const int value = OctetAt(hex, i);
        // The text ends at the first zero octet, even when more follow.
        if (value == 0)
            break;
        bytes.push_back(static_cast<char>(value));
    }
    return CString(platform::FromAnsi(bytes));
}

CString CPduCodec::DecodeUserData16(const CString& hex) {
    return DecodeUserData16(hex.View());
}

CString CPduCodec::DecodeUserData16(std::wstring_view hex) {
    std::wstring out;
    // A trailing piece shorter than four digits is dropped.
    const std::size_t units = hex.size() / 4;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned unit =
            static_cast<unsigned>((OctetAt(hex, 2 * i) << 8) | OctetAt(hex, 2 * i + 1));
        if (unit == 0)
            break;
        // Joins a high surrogate with the low one behind it: D83D and DE00 give 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The loop then skips the second unit.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const unsigned next =
                static_cast<unsigned>((OctetAt(hex, 2 * i + 2) << 8) | OctetAt(hex, 2 * i + 3));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.push_back(
                    static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
                ++i;
                continue;
            }
        }
        // A lone surrogate stays as it is, so that parts split by another sender can be joined.
        out.push_back(static_cast<wchar_t>(unit));
    }
    return CString(std::move(out));
}

// Finds the octet behind the service centre field. A PDU starting with "07" has seven octets
// there, so the wanted one begins at character 2 + 14 = 16; with "00" it begins at character 2.
// The text is checked for bad characters first, since a length read from them would come out as 0.
// Failures are traced and give kUnreadable.
int CPduCodec::GetFirstOctet(const CString& pdu) {
    const std::wstring_view text = pdu.View();
    if (!IsHexText(text)) {
        GetGsmCoreTrace().Output(TRACE_ERROR, L"The SMS is not hexadecimal text.\n");
        return kUnreadable;
    }
    if (text.size() < 2) {
        GetGsmCoreTrace().Output(TRACE_ERROR,
                                 L"Failed to extract the Service Center Address in the SMS.\n");
        return kUnreadable;
    }
    const std::size_t serviceCenterLength = static_cast<std::size_t>(OctetAt(text, 0));
    const std::size_t field = serviceCenterLength == 0 ? 2 : 2 + 2 * serviceCenterLength;
    if (text.size() < field) {
        GetGsmCoreTrace().Output(
            TRACE_ERROR, L"Failed to extract the Service Center Address Length in the SMS.\n");
        return kUnreadable;
    }
    if (text.size() < field + 2) {
        GetGsmCoreTrace().Output(TRACE_ERROR, L"Failed to extract the First Octet in the SMS.\n");
        return kUnreadable;
    }
    return OctetAt(text.substr(field), 0);
}

int CPduCodec::GetMessageType(const CString& pdu) {
    const int firstOctet = GetFirstOctet(pdu);
    // The message type is in the low two bits; the failure value is passed on before masking,
    // which would turn it into 3.
    return firstOctet == kUnreadable ? kUnreadable : (firstOctet & 3);
}

// Adds up what each character costs, so the length of a 7-bit text is known without encoding it.
int CPduCodec::SeptetLength(std::wstring_view text) {
    int count = 0;
    for (wchar_t ch : text)
        count += m_characterSet.SeptetCount(ch);
    return count;
}

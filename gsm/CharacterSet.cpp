/*
 * Converts text between UTF-16 and the GSM default alphabet, a modified form of it, and code page
 * 437. The row tables are flattened into kTables, and kFastTables is computed from those, both as
 * constants. CCharacterSet holds the loops over whole texts: they take characters below 0x100 and
 * received septets from the tables a set supplies, and ask Convert and ConvertExtension for the
 * rest. SeptetCount, SeptetCounts and TextToSeptets have to agree on which characters take two
 * septets, as must the tables and the two conversion methods.
 */
#include "gsm/CharacterSet.h"

#include <array>
#include <cstddef>

namespace {

// `code` is the value in the character set and `ch` the UTF-16 character. Where a code or
// character occurs in more than one row, the earlier row wins.
struct CodePair {
    unsigned short code;
    unsigned short ch;
};

// The default alphabet's codes whose character is not the ASCII one of the same value.
constexpr CodePair kDefaultRows[] = {
    {0x00, 0x0040}, {0x01, 0x00A3}, {0x02, 0x0024}, {0x03, 0x00A5}, {0x04, 0x00E8}, {0x05, 0x00E9},
    {0x06, 0x00F9}, {0x07, 0x00EC}, {0x08, 0x00F2}, {0x09, 0x00C7}, {0x0A, 0x000A}, {0x0B, 0x00D8},
    {0x0C, 0x00F8}, {0x0D, 0x000D}, {0x0E, 0x00C5}, {0x0F, 0x00E5}, {0x10, 0x0394}, {0x11, 0x005F},
    {0x12, 0x03A6}, {0x13, 0x0393}, {0x14, 0x039B}, {0x15, 0x03A9}, {0x16, 0x03A0}, {0x17, 0x03A8},
    {0x18, 0x03A3}, {0x19, 0x0398}, {0x1A, 0x039E}, {0x1B, 0x001B}, {0x1C, 0x00C6}, {0x1D, 0x00E6},
    {0x1E, 0x00DF}, {0x1F, 0x00C9}, {0x24, 0x00A4}, {0x40, 0x00A1}, {0x5B, 0x00C4}, {0x5C, 0x00D6},
    {0x5D, 0x00D1}, {0x5E, 0x00DC}, {0x5F, 0x00A7}, {0x60, 0x00BF}, {0x7B, 0x00E4}, {0x7C, 0x00F6},
    {0x7D, 0x00F1}, {0x7E, 0x00FC}, {0x7F, 0x00E0},
};

// The extension table reached through the escape code.
constexpr CodePair kExtensionRows[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

// Rows of the modified set ahead of the default rows: its phones keep '@' and the euro sign here.
constexpr CodePair kModifiedLeadRows[] = {{0x10, 0x0040}, {0x12, 0x20AC}};

// Used only from UTF-16: characters the modified set's phones lack, sent as a near letter.
constexpr CodePair kModifiedSubstitutionRows[] = {
    {0x28, 0x005B}, {0x20, 0x005C}, {0x29, 0x005D}, {0x20, 0x0060}, {0x28, 0x007B}, {0x20, 0x007C},
    {0x29, 0x007D}, {0x20, 0x007E}, {0x20, 0x00A9}, {0x20, 0x00AB}, {0x20, 0x00AE}, {0x20, 0x00B1},
    {0x20, 0x00B2}, {0x20, 0x00B3}, {0x20, 0x00B5}, {0x20, 0x00BB}, {0x41, 0x00C0}, {0x41, 0x00C1},
    {0x41, 0x00C2}, {0x41, 0x00C3}, {0x45, 0x00C8}, {0x45, 0x00CA}, {0x45, 0x00CB}, {0x49, 0x00CC},
    {0x49, 0x00CD}, {0x49, 0x00CE}, {0x49, 0x00CF}, {0x44, 0x00D0}, {0x4F, 0x00D2}, {0x4F, 0x00D3},
    {0x4F, 0x00D4}, {0x4F, 0x00D5}, {0x55, 0x00D9}, {0x55, 0x00DA}, {0x55, 0x00DB}, {0x61, 0x00E1},
    {0x61, 0x00E2}, {0x61, 0x00E3}, {0x65, 0x00EA}, {0x65, 0x00EB}, {0x69, 0x00ED}, {0x69, 0x00EE},
    {0x69, 0x00EF}, {0x20, 0x00F0}, {0x6F, 0x006F}, {0x6F, 0x00F2}, {0x6F, 0x00F3}, {0x6F, 0x00F4},
    {0x6F, 0x00F5}, {0x75, 0x00FA}, {0x79, 0x00FD}, {0x70, 0x00FE},
};

// Values without a row pass through Convert unchanged, so plain letters and digits are not listed.
constexpr CodePair kCodePage437Rows[] = {
    {0x0D, 0x00A4}, {0x80, 0x00C7}, {0x81, 0x00FC}, {0x82, 0x00E9}, {0x84, 0x00E4}, {0x85, 0x00E0},
    {0x86, 0x00E5}, {0x87, 0x00E7}, {0x88, 0x00EA}, {0x89, 0x00EB}, {0x8A, 0x00E8}, {0x8B, 0x00EF},
    {0x8C, 0x00EE}, {0x90, 0x00C9}, {0x8D, 0x00CC}, {0x8E, 0x00C4}, {0x8F, 0x00C5}, {0x91, 0x00E6},
    {0x92, 0x00C6}, {0x94, 0x00F6}, {0x95, 0x00F2}, {0x96, 0x00FB}, {0x98, 0x00FF}, {0x99, 0x00D6},
    {0x9A, 0x00DC}, {0x9B, 0x00A2}, {0x9C, 0x00A3}, {0x9D, 0x00A5}, {0x9F, 0x0083}, {0xA0, 0x00E1},
    {0xA2, 0x00F3}, {0xA3, 0x00FA}, {0xA4, 0x00F1}, {0xA5, 0x00D1}, {0xA6, 0x00AA}, {0xA7, 0x00BA},
    {0xA8, 0x00BF}, {0xAA, 0x00AC}, {0xAB, 0x00BD}, {0xAC, 0x00BC}, {0xAD, 0x00A1}, {0xAE, 0x00AB},
    {0xAF, 0x00BB}, {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xF1, 0x00B1}, {0xF6, 0x00F7}, {0xF8, 0x00B0},
    {0xFA, 0x00B7}, {0xFD, 0x00B2},
};

// Marks a free slot and a failed search. It works because no row uses 0xFFFF as a code or a
// character.
constexpr unsigned short kUnset = 0xFFFF;
// Sent in place of a character that a GSM set cannot express.
constexpr unsigned short kSpace = 0x20;

// The first-match searches of a table, flattened into direct lookups once. Every conversion
// of a PDU goes through them, so a linear search per character would dominate decoding.
template <std::size_t N> struct LookupTable {
    std::array<unsigned short, N> entries;
    constexpr LookupTable() { entries.fill(kUnset); }
    // The first value for a key stays, so the order of the calls sets the priority. Keys beyond
    // the table are ignored: the euro sign, 0x20AC, does not enter a 256-entry table and has to be
    // found another way.
    constexpr void AddFirst(unsigned short key, unsigned short value) {
        if (key < N && entries[key] == kUnset)
            entries[key] = value;
    }
    // A key outside the table and a key without a row give the same answer, kUnset, so callers
    // need no range check of their own.
    constexpr unsigned short Find(unsigned short key) const {
        return key < N ? entries[key] : kUnset;
    }
};

// Characters of the tables above 0xFF (Greek capitals, the euro sign) are few; they are
// searched in row order.
template <std::size_t R>
unsigned short FindCode(const CodePair (&rows)[R], unsigned short ch, bool skipCode08 = false) {
    // skipCode08 passes over the same row that the modified set's reverse table leaves out, so
    // that both searches follow one rule.
    for (const CodePair& row : rows)
        if (row.ch == ch && !(skipCode08 && row.code == 0x08))
            return row.code;
    return kUnset;
}

template <std::size_t R> unsigned short FindChar(const CodePair (&rows)[R], unsigned short code) {
    for (const CodePair& row : rows)
        if (row.code == code)
            return row.ch;
    return kUnset;
}

// Tables indexed by a GSM code need 128 entries, as a code has seven bits. Those indexed by a
// character cover 0x00 to 0xFF; code page 437 uses eight bits and needs 256 both ways.
struct DefaultTables {
    LookupTable<128> toUnicode;
    LookupTable<256> fromUnicode;
    LookupTable<128> extensionToUnicode;
    LookupTable<256> extensionFromUnicode;
    LookupTable<128> modifiedToUnicode;
    LookupTable<256> modifiedFromUnicode;
    LookupTable<256> cp437ToUnicode;
    LookupTable<256> cp437FromUnicode;

    constexpr DefaultTables() {
        for (const CodePair& row : kDefaultRows) {
            toUnicode.AddFirst(row.code, row.ch);
            fromUnicode.AddFirst(row.ch, row.code);
        }
        for (const CodePair& row : kExtensionRows) {
            extensionToUnicode.AddFirst(row.code, row.ch);
            extensionFromUnicode.AddFirst(row.ch, row.code);
        }
        // These rows must go in before the default ones. Code 0x10 then reads as '@' instead of
        // the Greek delta, and '@' is sent as 0x10 instead of 0x00.
        for (const CodePair& row : kModifiedLeadRows) {
            modifiedToUnicode.AddFirst(row.code, row.ch);
            modifiedFromUnicode.AddFirst(row.ch, row.code);
        }
        for (const CodePair& row : kDefaultRows) {
            modifiedToUnicode.AddFirst(row.code, row.ch);
            // Without its default row, 0xF2 (o with grave) falls to the substitution rows and is
            // sent as 0x6F, a plain 'o'. A received 0x08 still reads as the accented letter.
            if (row.code != 0x08)
                modifiedFromUnicode.AddFirst(row.ch, row.code);
        }
        // Added last, so that a near letter is used only where no exact code was entered: 0xC0 (A
        // with grave) becomes 0x41. The rows stay out of modifiedToUnicode because they are no
        // codes of the set.
        for (const CodePair& row : kModifiedSubstitutionRows)
            modifiedFromUnicode.AddFirst(row.ch, row.code);
        for (const CodePair& row : kCodePage437Rows) {
            cp437ToUnicode.AddFirst(row.code, row.ch);
            cp437FromUnicode.AddFirst(row.ch, row.code);
        }
    }
};

// Has to stand ahead of the functions and of kFastTables, whose constructor reads it during
// constant evaluation.
constexpr DefaultTables kTables;

// The gaps are the ASCII characters whose own value means something else in the default alphabet.
// A backquote (0x60) sent unchanged would arrive as an inverted question mark, so it is kept out
// and becomes a space.
constexpr bool PassesUnchangedInDefault(unsigned short ch) {
    return (ch >= 0x20 && ch <= 0x23) || (ch >= 0x25 && ch <= 0x3F) || (ch >= 0x41 && ch <= 0x5A) ||
           (ch >= 0x61 && ch <= 0x7A);
}

// The conversions of the two GSM sets for characters below 0x100, shared by Convert and the
// tables below so that both give the same answers.
constexpr unsigned short DefaultFromLatin1(unsigned short ch) {
    // The table comes first because it holds the characters that move: '$' (0x24) gives 0x02. 'A'
    // has no row and passes as 0x41.
    const unsigned short found = kTables.fromUnicode.Find(ch);
    if (found != kUnset)
        return found;
    return PassesUnchangedInDefault(ch) ? ch : kSpace;
}

constexpr unsigned short ModifiedFromLatin1(unsigned short ch) {
    const unsigned short found = kTables.modifiedFromUnicode.Find(ch);
    if (found != kUnset)
        return found;
    // A value above 0x7F does not fit a septet, so one without a row, such as the degree sign
    // 0xB0, becomes a space.
    return ch <= 0x7F ? ch : kSpace;
}

// A code as TextToSeptets sends it: a bare escape would swallow the next character.
constexpr unsigned short SendableCode(unsigned short code) {
    return code == CCharacterSet::kEscape || code > 0x7F ? kSpace : code;
}

// The septet tables are indexed by a received code and give the character. The user data tables
// are indexed by a character and give the seven-bit code, with the kEscaped flag added when an
// escape must go ahead of it.
struct FastTables {
    std::array<unsigned short, 128> defaultSeptets{};
    std::array<unsigned short, 128> modifiedSeptets{};
    std::array<unsigned short, 256> defaultUserData{};
    std::array<unsigned short, 256> modifiedUserData{};

    constexpr FastTables() {
        for (unsigned short code = 0; code < 128; ++code) {
            const unsigned short plain = kTables.toUnicode.Find(code);
            // A code without a row stands for the ASCII character of the same value, as 0x41 does
            // for 'A'.
            defaultSeptets[code] = plain != kUnset ? plain : code;
            const unsigned short modified = kTables.modifiedToUnicode.Find(code);
            modifiedSeptets[code] = modified != kUnset ? modified : code;
        }
        for (unsigned short ch = 0; ch < 256; ++ch) {
            // The extension is tried first, since DefaultFromLatin1 knows nothing of it and would
            // answer with a space. '[' (0x5B) has extension code 0x3C and is stored as that code
            // with the kEscaped flag.
            const unsigned short extension = kTables.extensionFromUnicode.Find(ch);
            defaultUserData[ch] =
                extension != kUnset
                    ? static_cast<unsigned short>(CCharacterSet::kEscaped | (extension & 0x7F))
                    : SendableCode(DefaultFromLatin1(ch));
            // The modified set's phones take no extension table.
            modifiedUserData[ch] = SendableCode(ModifiedFromLatin1(ch));
        }
    }
};

constexpr FastTables kFastTables;

} // namespace

// Converts unit by unit, so the result is as long as the input and no escapes are written or read.
// With the default set '[' therefore turns into a space here, while TextToSeptets sends it as an
// escape pair.
CString CCharacterSet::StringConvertHelper(const CString& text, bool toUnicode) {
    CString result;
    const int length = text.GetLength();
    LPWSTR buffer = result.GetBufferSetLength(length);
    for (int i = 0; i < length; ++i)
        buffer[i] =
            static_cast<wchar_t>(Convert(static_cast<unsigned short>(text.GetAt(i)), toUnicode));
    // The length is given explicitly because the converted text may hold zeros: '@' has code 0x00
    // in the default alphabet.
    result.ReleaseBuffer(length);
    return result;
}

// The answer of a set without an extension table, in both directions. Each character then takes
// one septet unless the set's user data table says otherwise.
unsigned short CCharacterSet::ConvertExtension(unsigned short, bool) {
    return kNoExtension;
}

int CCharacterSet::SeptetCount(wchar_t ch) {
    // One septet, because TextToSeptets writes a single space for such a character.
    if (ch > 0xFFFF)
        return 1;
    if (ch < 0x100) {
        if (const unsigned short* table = UserDataTable())
            return (table[ch] & kEscaped) != 0 ? 2 : 1;
    }
    // Reached by characters from 0x100 up, and by all others when the set has no table. The euro
    // sign counts two septets in the default set but one in the modified set, which has no
    // extension when sending.
    return ConvertExtension(static_cast<unsigned short>(ch), false) != kNoExtension ? 2 : 1;
}

// `counts` must have room for one number per element of `text`. The table is fetched once for the
// whole text, not anew for each character as in SeptetCount.
void CCharacterSet::SeptetCounts(std::wstring_view text, int* counts) {
    const unsigned short* table = UserDataTable();
    for (wchar_t ch : text) {
        if (table != nullptr && ch >= 0 && ch < 0x100)
            *counts++ = (table[ch] & kEscaped) != 0 ? 2 : 1;
        else
            *counts++ = SeptetCount(ch);
    }
}

// Appends to `septets`, one septet per byte and not packed. In the default set "a[" adds 0x61, the
// escape and 0x3C.
void CCharacterSet::TextToSeptets(std::wstring_view text, std::string& septets) {
    // Counts one septet per character; the string still grows when escapes are added.
    septets.reserve(septets.size() + text.size());
    const unsigned short* table = UserDataTable();
    for (wchar_t ch : text) {
        // wchar_t is signed on some platforms, so the lower bound keeps a negative value from
        // being used as an index.
        if (table != nullptr && ch >= 0 && ch < 0x100) {
            const unsigned short entry = table[ch];
            if ((entry & kEscaped) != 0)
                septets.push_back(static_cast<char>(kEscape));
            septets.push_back(static_cast<char>(entry & 0x7F));
            continue;
        }
        if (ch > 0xFFFF) {
            // Outside the 16-bit range no GSM code exists.
            septets.push_back(static_cast<char>(kSpace));
            continue;
        }
        const auto unit = static_cast<unsigned short>(ch);
        // Asked before Convert, which would lose the character: the default set's Convert makes a
        // space of the euro sign, while the extension gives 0x65.
        const unsigned short extension = ConvertExtension(unit, false);
        if (extension != kNoExtension) {
            septets.push_back(static_cast<char>(kEscape));
            septets.push_back(static_cast<char>(extension & 0x7F));
            continue;
        }
        unsigned short code = Convert(unit, false);
        // A bare escape would swallow the next character on the receiving side.
        if (code == kEscape || code > 0x7F)
            code = kSpace;
        septets.push_back(static_cast<char>(code));
    }
}

// The reverse of TextToSeptets: takes one septet per byte, ignores the top bit and appends to
// `text`.
void CCharacterSet::SeptetsToText(const unsigned char* septets, std::size_t count,
                                  std::wstring& text) {
    // At most one character per septet: written in place, cut to size at the end.
    const std::size_t start = text.size();
    text.resize(start + count);
    wchar_t* out = text.data() + start;
    std::size_t written = 0;
    const unsigned short* table = SeptetTable();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned short code = septets[i] & 0x7F;
        // Tested ahead of the table lookup, as the escape yields no character of its own.
        if (code == kEscape) {
            // An escape as the last septet has nothing to extend.
            if (i + 1 >= count)
                break;
            const unsigned short next = septets[++i] & 0x7F;
            // An escape and 0x3C give '['. An escape and 0x41, which has no extension, give 'A',
            // and a second escape reads as a space. Either way two septets become one character.
            const unsigned short extended = ConvertExtension(next, true);
            if (extended != kNoExtension) {
                out[written++] = static_cast<wchar_t>(extended);
                continue;
            }
            // A code the table does not hold reads as its default character.
            out[written++] = static_cast<wchar_t>(Convert(next == kEscape ? kSpace : next, true));
            continue;
        }
        out[written++] = static_cast<wchar_t>(table != nullptr ? table[code] : Convert(code, true));
    }
    // Escapes make fewer characters than septets, so the unused tail is cut off.
    text.resize(start + written);
}

unsigned short CCharacterSetDefault::Convert(unsigned short ch, bool toUnicode) {
    if (toUnicode) {
        // A code without a row is returned as it is, one above 0x7F included.
        const unsigned short found = kTables.toUnicode.Find(ch);
        return found != kUnset ? found : ch;
    }
    if (ch <= 0xFF)
        return DefaultFromLatin1(ch);
    // The lookup table ends at 0xFF, so the rows are searched directly: Greek omega, 0x03A9, gives
    // 0x15. A Cyrillic letter is not found and becomes a space.
    const unsigned short found = FindCode(kDefaultRows, ch);
    return found != kUnset ? found : kSpace;
}

// The table is a constant of the program, so the pointer stays valid and is never null.
const unsigned short* CCharacterSetDefault::SeptetTable() const {
    return kFastTables.defaultSeptets.data();
}

const unsigned short* CCharacterSetDefault::UserDataTable() const {
    return kFastTables.defaultUserData.data();
}

unsigned short CCharacterSetDefault::ConvertExtension(unsigned short ch, bool toUnicode) {
    // A miss comes back as kUnset while the callers compare with kNoExtension, so the two
    // constants must have the same value.
    if (toUnicode)
        return kTables.extensionToUnicode.Find(ch);
    // The euro sign's row does not fit the 256-entry reverse table, so its code from
    // kExtensionRows is repeated here. The two have to be changed together.
    if (ch == 0x20AC)
        return 0x65;
    return kTables.extensionFromUnicode.Find(ch);
}

unsigned short CCharacterSetDefaultModified::Convert(unsigned short ch, bool toUnicode) {
    if (toUnicode) {
        const unsigned short found = kTables.modifiedToUnicode.Find(ch);
        return found != kUnset ? found : ch;
    }
    if (ch <= 0xFF)
        return ModifiedFromLatin1(ch);
    // Searches in the order in which the tables were filled, so characters on both sides of 0x100
    // follow the same priority. The euro sign is found in the first step and gives 0x12.
    unsigned short found = FindCode(kModifiedLeadRows, ch);
    if (found == kUnset)
        found = FindCode(kDefaultRows, ch, true);
    if (found == kUnset)
        found = FindCode(kModifiedSubstitutionRows, ch);
    return found != kUnset ? found : kSpace;
}

const unsigned short* CCharacterSetDefaultModified::SeptetTable() const {
    return kFastTables.modifiedSeptets.data();
}

// No entry carries the kEscaped flag, so in this set a character below 0x100 is one septet.
const unsigned short* CCharacterSetDefaultModified::UserDataTable() const {
    return kFastTables.modifiedUserData.data();
}

// Received escapes are read as the network sends them; from UTF-16 this set keeps its own
// substitutions, as its phones do not take the extension table.
unsigned short CCharacterSetDefaultModified::ConvertExtension(unsigned short ch, bool toUnicode) {
    // The two directions differ on purpose: a received escape and 0x65 read as the euro sign,
    // while a euro sign to be sent goes through Convert as the single code 0x12.
    return toUnicode ? kTables.extensionToUnicode.Find(ch) : kNoExtension;
}

unsigned short CCharacterSetPCCP437::Convert(unsigned short ch, bool toUnicode) {
    // One row serves both directions: 0x81 reads as 0xFC (u with diaeresis), and 0xFC is written
    // as 0x81.
    const unsigned short found =
        toUnicode ? kTables.cp437ToUnicode.Find(ch) : kTables.cp437FromUnicode.Find(ch);
    // Unlike the GSM sets, this one does not fall back to a space: a value without a row, even one
    // above 0xFF, is returned unchanged.
    return found != kUnset ? found : ch;
}

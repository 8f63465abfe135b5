/*
 * Implements the in-memory form of EMS header elements: it copies them, packs and unpacks the text
 * format octet, tests picture pixels and turns melody text into notes. New items hand the base
 * class their identifier and a size in octets, and the SetData methods recompute that size from
 * the data they store. A melody is filled in two steps: the raw octets go into m_melody first,
 * then ParseMelody reads them into the header texts and, through a line parser, into m_notes.
 */
#include "gsm/EmsItem.h"

namespace {

constexpr WORD kTwoOctetElementSize = 5; // identifier, length and three data octets
// The position octet counts as overhead here, so a picture or melody of 128 data octets has a size
// of 131.
constexpr WORD kPositionedOverhead = 3;  // identifier, length and position octets
constexpr BYTE kAlignmentBits = 0x03;
constexpr BYTE kLargeBit = 0x04;
constexpr BYTE kSmallBit = 0x08;
constexpr BYTE kBoldBit = 0x10;
constexpr BYTE kItalicBit = 0x20;
constexpr BYTE kUnderlinedBit = 0x40;
constexpr BYTE kStruckThroughBit = 0x80;

} // namespace

CEmsConcatenatedShortMessage::CEmsConcatenatedShortMessage(WORD reference, WORD total,
                                                           WORD sequence)
    : CEmsItemUnknown(kIdentifier, kTwoOctetElementSize), m_reference(reference), m_total(total),
      m_sequence(sequence) {}

CEmsFormatText::CEmsFormatText() : CEmsItemUnknown(kIdentifier, kTwoOctetElementSize) {}

CEmsFormatText::CEmsFormatText(WORD pos, WORD length, int fontSize, bool bold, bool italic,
                               bool underlined, bool struckThrough)
    : CEmsItemUnknown(kIdentifier, kTwoOctetElementSize), m_fontSize(fontSize), m_bold(bold),
      m_italic(italic), m_underlined(underlined), m_struckThrough(struckThrough) {
    // Both fields belong to the base, whose constructor takes only identifier and size, so they
    // are set in the body. The alignment stays at its default, ALIGN_LANGUAGE.
    m_pos = pos;
    m_length = length;
}

// Puts the alignment into the low two bits and ORs the size and style bits in. Bold text of normal
// size with the default alignment gives 0x03 | 0x10 = 0x13.
BYTE CEmsFormatText::GetFormatOctet() const {
    BYTE format = 0;
    // An alignment outside 1 to 3 leaves the low bits at 0, which is ALIGN_LEFT, so a stray value
    // cannot spill into the size and style bits.
    if (m_alignment >= ALIGN_CENTER && m_alignment <= ALIGN_LANGUAGE)
        format = static_cast<BYTE>(m_alignment);
    if (m_fontSize == SIZE_LARGE)
        format |= kLargeBit;
    else if (m_fontSize == SIZE_SMALL)
        format |= kSmallBit;
    if (m_bold)
        format |= kBoldBit;
    if (m_italic)
        format |= kItalicBit;
    if (m_underlined)
        format |= kUnderlinedBit;
    if (m_struckThrough)
        format |= kStruckThroughBit;
    return format;
}

void CEmsFormatText::SetFormatOctet(BYTE format) {
    m_alignment = format & kAlignmentBits;
    // With both size bits set the small one wins: 0x0C reads as SIZE_SMALL, and GetFormatOctet
    // then gives 0x08.
    m_fontSize = (format & kSmallBit)   ? SIZE_SMALL
                 : (format & kLargeBit) ? SIZE_LARGE
                                        : SIZE_NORMAL;
    m_bold = (format & kBoldBit) != 0;
    m_italic = (format & kItalicBit) != 0;
    m_underlined = (format & kUnderlinedBit) != 0;
    m_struckThrough = (format & kStruckThroughBit) != 0;
}

CEmsLargePicture::CEmsLargePicture()
    : CEmsItemUnknown(kIdentifier, kPixelOctets + kPositionedOverhead) {
    m_pixels.SetSize(kPixelOctets);
}

CEmsLargePicture::CEmsLargePicture(const CEmsLargePicture& other) : CEmsItemUnknown(other) {
    m_pixels.Copy(other.m_pixels);
}

CEmsLargePicture& CEmsLargePicture::operator=(const CEmsLargePicture& other) {
    CEmsItemUnknown::operator=(other);
    m_pixels.Copy(other.m_pixels);
    return *this;
}

bool CEmsLargePicture::IsPixel(int n) const {
    if (n < 0 || n >= GetNumberOfPixels())
        return false;
    // Pixel 35, which is row 1 and column 3, lies in octet 35 / 8 = 4 under the mask 0x80 >> 3 =
    // 0x10.
    return (m_pixels.GetAt(n / 8) & (0x80 >> (n % 8))) != 0;
}

CEmsMelody::CEmsMelody() : CEmsItemUnknown(kIdentifier, kMelodyOctets + kPositionedOverhead) {
    m_melody.SetSize(kMelodyOctets);
}

CEmsMelody::CEmsMelody(const CEmsMelody& other)
    : CEmsItemUnknown(other), m_begin(other.m_begin), m_version(other.m_version),
      m_format(other.m_format) {
    m_melody.Copy(other.m_melody);
    m_notes.Copy(other.m_notes);
}

CEmsMelody& CEmsMelody::operator=(const CEmsMelody& other) {
    CEmsItemUnknown::operator=(other);
    m_melody.Copy(other.m_melody);
    m_notes.Copy(other.m_notes);
    m_begin = other.m_begin;
    m_version = other.m_version;
    m_format = other.m_format;
    return *this;
}

namespace {

// Appends the notes of one MELODY value to the caller's list. A note is held in m_pending until
// the next note, accidental, octave mark or the end of the text, because its duration and rest
// stand behind it. "#c3r2" becomes octave 3, note 1, accidental 2, duration 3, rest 2.
class MelodyLineParser {
public:
    explicit MelodyLineParser(CArray<NOTE_STRUCT>& notes) : m_notes(notes) {}

    void Parse(const std::string& melody) {
        for (std::size_t i = 0; i < melody.size(); ++i) {
            const char ch = melody[i];
            if (ch >= 'a' && ch <= 'g') {
                Flush();
                static constexpr int kNoteOf[] = {6, 7, 1, 2, 3, 4, 5}; // a b c d e f g
                m_pending = NOTE_STRUCT{m_octave, kNoteOf[ch - 'a'], m_nextAccidental, 0, 0};
                m_hasPending = true;
                // An accidental applies to one note only, while the octave holds until the next
                // '*'.
                m_nextAccidental = 0;
            } else if (ch == '#' || ch == '&') {
                Flush();
                m_nextAccidental = ch == '#' ? 2 : 1;
            } else if (ch == '*') {
                Flush();
                int value = 0;
                if (ReadNumber(melody, i, value))
                    m_octave = value;
            } else if (ch >= '1' && ch <= '5') {
                // A digit with no open note, such as one directly behind an accidental, is
                // dropped.
                if (m_hasPending)
                    m_pending.duration = static_cast<WORD>(ch - '0');
            } else if (ch == 'r') {
                int value = 0;
                // ReadNumber must run first: it consumes the digits even when no note is open, and
                // the loop would otherwise take them for durations.
                if (ReadNumber(melody, i, value) && m_hasPending)
                    m_pending.rest = static_cast<WORD>(value);
            }
        }
        // Nothing follows to close the last note, so it would be lost without this call.
        Flush();
    }

private:
    // Reads the digits behind position i and leaves i on the last of them.
    static bool ReadNumber(const std::string& text, std::size_t& i, int& value) {
        bool any = false;
        value = 0;
        while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            // From here on further digits are consumed but no longer counted, which keeps the int
            // from overflowing: "123456" gives 12345.
            if (value < 10000)
                value = value * 10 + (text[i + 1] - '0');
            ++i;
            any = true;
        }
        return any;
    }

    void Flush() {
        if (m_hasPending)
            m_notes.Add(m_pending);
        m_hasPending = false;
    }

    CArray<NOTE_STRUCT>& m_notes;
    NOTE_STRUCT m_pending;
    bool m_hasPending = false;
    int m_octave = 3;
    int m_nextAccidental = 0;
};

} // namespace

// The text ends at the first zero octet or at the end of the array. Keys must match exactly, case
// included, and lines with other keys are ignored. m_notes is not emptied first, so a second call
// on the same item appends its notes again.
void CEmsMelody::ParseMelody() {
    std::string text;
    for (int i = 0; i < m_melody.GetSize() && m_melody.GetAt(i) != 0; ++i)
        text.push_back(static_cast<char>(m_melody.GetAt(i)));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Advanced before the line is examined, since the continue below would otherwise repeat
        // the same line forever. Behind the last line it becomes size + 1, which ends the loop.
        start = end + 1;
        // Lines may end in CR LF; a CR left in place would become part of the stored header text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        if (key == "BEGIN")
            m_begin = CString(value.c_str());
        else if (key == "VERSION")
            m_version = CString(value.c_str());
        else if (key == "FORMAT")
            m_format = CString(value.c_str());
        else if (key == "MELODY")
            MelodyLineParser(m_notes).Parse(value);
    }
}

CEmsBinary::CEmsBinary() : CEmsItemUnknown(kIdentifier, kPositionedOverhead) {}

CEmsBinary::CEmsBinary(const CEmsBinary& other) : CEmsItemUnknown(other), m_count(other.m_count) {
    m_data.Copy(other.m_data);
}

CEmsBinary& CEmsBinary::operator=(const CEmsBinary& other) {
    CEmsItemUnknown::operator=(other);
    m_data.Copy(other.m_data);
    m_count = other.m_count;
    return *this;
}

// Keeps m_count and m_size in step with the payload, which a direct write to m_data does not. Null
// data or a negative count stores an empty payload with m_size 3; ten octets give 13.
void CEmsBinary::SetData(const BYTE* data, int count) {
    if (data == nullptr || count < 0)
        count = 0;
    m_data.SetSize(count);
    for (int i = 0; i < count; ++i)
        m_data.SetAt(i, data[i]);
    m_count = static_cast<WORD>(count);
    m_size = static_cast<WORD>(count + kPositionedOverhead);
}

// The size of 4 is identifier, length and one octet for each port.
CEmsAddressingScheme8Bit::CEmsAddressingScheme8Bit(BYTE destinationPort, BYTE originatorPort)
    : CEmsItemUnknown(kIdentifier, 4), m_destinationPort(destinationPort),
      m_originatorPort(originatorPort) {}

CEmsUnknownElement::CEmsUnknownElement(WORD identifier) : CEmsItemUnknown(identifier, 2) {}

CEmsUnknownElement::CEmsUnknownElement(const CEmsUnknownElement& other) : CEmsItemUnknown(other) {
    m_data.Copy(other.m_data);
}

CEmsUnknownElement& CEmsUnknownElement::operator=(const CEmsUnknownElement& other) {
    CEmsItemUnknown::operator=(other);
    m_data.Copy(other.m_data);
    return *this;
}

// No position octet is split off from the data, so only identifier and length are added: five
// octets give a size of 7.
void CEmsUnknownElement::SetData(const BYTE* data, int count) {
    if (data == nullptr || count < 0)
        count = 0;
    m_data.SetSize(count);
    for (int i = 0; i < count; ++i)
        m_data.SetAt(i, data[i]);
    m_size = static_cast<WORD>(count + 2);
}

#pragma once

// EMS information elements held in memory: the items of a message's user-data header.

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

class CEmsItemUnknown {
public:
    CEmsItemUnknown() = default;
    CEmsItemUnknown(WORD identifier, WORD size) : m_identifier(identifier), m_size(size) {}
    CEmsItemUnknown(const CEmsItemUnknown&) = default;
    CEmsItemUnknown& operator=(const CEmsItemUnknown&) = default;
    virtual ~CEmsItemUnknown() = default;

    virtual WORD GetSize() const { return m_size; }
    virtual WORD GetIdentifier() const { return m_identifier; }
    virtual WORD GetPos() const { return m_pos; }
    virtual WORD GetLength() const { return m_length; }
    virtual CEmsItemUnknown* Clone() const = 0;

    // Character position in the message text and count of characters covered.
    WORD m_pos = 0;
    WORD m_length = 0;
    WORD m_identifier = 0;
    // Octets of the whole element in a header, identifier and length octets included.
    WORD m_size = 0;
};

class CEmsConcatenatedShortMessage : public CEmsItemUnknown {
public:
    static constexpr WORD kIdentifier = 0x00;
    CEmsConcatenatedShortMessage(WORD reference = 0, WORD total = 0, WORD sequence = 0);
    CEmsItemUnknown* Clone() const override { return new CEmsConcatenatedShortMessage(*this); }

    WORD m_reference;
    WORD m_total;
    WORD m_sequence;
};

class CEmsFormatText : public CEmsItemUnknown {
public:
    static constexpr WORD kIdentifier = 0x0A;
    enum { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_LANGUAGE = 3 };
    enum { SIZE_NORMAL = 0, SIZE_LARGE = 1, SIZE_SMALL = 2 };

    CEmsFormatText();
    CEmsFormatText(WORD pos, WORD length, int fontSize, bool bold, bool italic, bool underlined,
                   bool struckThrough);
    CEmsItemUnknown* Clone() const override { return new CEmsFormatText(*this); }

    // The format octet of the element, and back.
    BYTE GetFormatOctet() const;
    void SetFormatOctet(BYTE format);

    int m_alignment = ALIGN_LANGUAGE;
    int m_fontSize = SIZE_NORMAL;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underlined = false;
    bool m_struckThrough = false;
};

class CEmsLargePicture : public CEmsItemUnknown {
public:
    static constexpr WORD kIdentifier = 0x10;
    static constexpr int kPixelOctets = 128;
    CEmsLargePicture();
    CEmsLargePicture(const CEmsLargePicture& other);
    CEmsLargePicture& operator=(const CEmsLargePicture& other);
    CEmsItemUnknown* Clone() const override { return new CEmsLargePicture(*this); }

    int GetNumberOfPixels() const { return m_pixels.GetSize() * 8; }
    int GetNumberOfRows() const { return m_pixels.GetSize() / 4; }
    int GetNumberOfCols() const { return m_pixels.GetSize() / 4; }
    // Pixel n counts from the most significant bit of the first octet; false outside.
    bool IsPixel(int n) const;
    bool IsPixel(int row, int col) const { return IsPixel(row * 32 + col); }

    CByteArray m_pixels;
};

struct NOTE_STRUCT {
    int octave = 0;
    int note = 0;       // c 1, d 2, e 3, f 4, g 5, a 6, b 7
    int accidental = 0; // 0 none, 1 flat, 2 sharp
    WORD duration = 0;  // 1-5
    WORD rest = 0;      // the value behind an "r"
};

class CEmsMelody : public CEmsItemUnknown {
public:
    static constexpr WORD kIdentifier = 0x0C;
    static constexpr int kMelodyOctets = 128;
    CEmsMelody();
    CEmsMelody(const CEmsMelody& other);
    CEmsMelody& operator=(const CEmsMelody& other);
    CEmsItemUnknown* Clone() const override { return new CEmsMelody(*this); }

    int GetNumberOfNotes() const { return m_notes.GetSize(); }
    NOTE_STRUCT GetNote(int index) const { return m_notes.GetAt(index); }

    // Reads the melody octets as iMelody lines into the header texts and the note list.
    void ParseMelody();

    CByteArray m_melody;
    CArray<NOTE_STRUCT> m_notes;
    CString m_begin;
    CString m_version;
    CString m_format;
};

class CEmsBinary : public CEmsItemUnknown {
public:
    static constexpr WORD kIdentifier = 0x1A;
    CEmsBinary();
    CEmsBinary(const CEmsBinary& other);
    CEmsBinary& operator=(const CEmsBinary& other);
    CEmsItemUnknown* Clone() const override { return new CEmsBinary(*this); }

    void SetData(const BYTE* data, int count);

    CByteArray m_data;
    WORD m_count = 0;
};

class CEmsAddressingScheme8Bit : public CEmsItemUnknown {
public:
    static constexpr WORD kIdentifier = 0x04;
    CEmsAddressingScheme8Bit(BYTE destinationPort = 0, BYTE originatorPort = 0);
    CEmsItemUnknown* Clone() const override { return new CEmsAddressingScheme8Bit(*this); }

    BYTE m_destinationPort;
    BYTE m_originatorPort;
};

// An element no handler knows, kept as read so that it is neither lost nor changed.
class CEmsUnknownElement : public CEmsItemUnknown {
public:
    explicit CEmsUnknownElement(WORD identifier = 0);
    CEmsUnknownElement(const CEmsUnknownElement& other);
    CEmsUnknownElement& operator=(const CEmsUnknownElement& other);
    CEmsItemUnknown* Clone() const override { return new CEmsUnknownElement(*this); }

    void SetData(const BYTE* data, int count);

    CByteArray m_data;
};

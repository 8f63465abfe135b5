/*
 * Checks the conversion between message header elements in hex text and item objects, in both
 * directions, through the handlers that CEmsItemManager returns by identifier. ExtractPdu takes
 * text that starts at the length octet and gives a new item, held in a unique_ptr here, while
 * CreatePdu returns text with the identifier octet in front. A round trip therefore drops two hex
 * digits with Mid(2) before reading back. One test goes further and carries an element through
 * whole messages, from CSmsIn to CSmsOut.
 */
#include "gsm/EmsItem.h"
#include "CStringPrinter.h"
#include "gsm/EmsItemManager.h"
#include "gsm/Sms.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class EmsItemTest : public ::testing::Test {
protected:
    // A new manager knows no handlers, so GetHandler would return null in the tests if this had
    // not run first.
    void SetUp() override { manager.RegisterEmsHandlers(); }
    CEmsItemManager manager;
};

TEST_F(EmsItemTest, ConcatenationReadsAndWritesBack) {
    CEmsItemHandler* handler = manager.GetHandler(0);
    ASSERT_NE(handler, nullptr);
    // The identifier is left out: 03 is the length, then 0x12 = 18 is the reference, 03 the total
    // and 01 the sequence.
    std::unique_ptr<CEmsItemUnknown> item(handler->ExtractPdu(L"03120301"));
    auto* concatenated = dynamic_cast<CEmsConcatenatedShortMessage*>(item.get());
    ASSERT_NE(concatenated, nullptr);
    EXPECT_EQ(concatenated->m_reference, 18);
    EXPECT_EQ(concatenated->m_total, 3);
    EXPECT_EQ(concatenated->m_sequence, 1);
    EXPECT_EQ(handler->CreatePdu(item.get()), CString(L"0003120301"));
    // Two data octets are too few.
    EXPECT_EQ(handler->ExtractPdu(L"021203"), nullptr);
    // A length octet promising more than the text holds.
    EXPECT_EQ(handler->ExtractPdu(L"09120301"), nullptr);
}

TEST_F(EmsItemTest, FormatOctets) {
    struct Case {
        // The low two bits hold the alignment and the next two the font size; 0x10 is bold, 0x20
        // italic, 0x40 underlined and 0x80 struck through. For example, 0xA2 = 0x80 + 0x20 + 2 is
        // struck through, italic, alignment 2.
        BYTE octet;
        int alignment, size;
        bool bold, italic, underlined, struck;
    };
    const Case cases[] = {
        {0x13, 3, 0, true, false, false, false}, {0x11, 1, 0, true, false, false, false},
        {0x44, 0, 1, false, false, true, false}, {0x08, 0, 2, false, false, false, false},
        {0xA2, 2, 0, false, true, false, true},
    };
    CEmsItemHandler* handler = manager.GetHandler(0x0A);
    for (const Case& c : cases) {
        CString element;
        // Length 3, then position 5, text length 7 and the format octet under test.
        element.Format(L"030507%02X", c.octet);
        std::unique_ptr<CEmsItemUnknown> item(handler->ExtractPdu(element));
        auto* format = dynamic_cast<CEmsFormatText*>(item.get());
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->m_pos, 5);
        EXPECT_EQ(format->m_length, 7);
        EXPECT_EQ(format->m_alignment, c.alignment);
        EXPECT_EQ(format->m_fontSize, c.size);
        EXPECT_EQ(format->m_bold, c.bold);
        EXPECT_EQ(format->m_italic, c.italic);
        EXPECT_EQ(format->m_underlined, c.underlined);
        EXPECT_EQ(format->m_struckThrough, c.struck);
        CString expected;
        expected.Format(L"0A030507%02X", c.octet);
        // The item is written back from its separate fields, so this catches a bit that was read
        // into the wrong field or lost.
        EXPECT_EQ(handler->CreatePdu(format), expected);
    }
    CEmsFormatText underlined(0, 4, 1, false, false, true, false);
    // Alignment is set apart from the constructor arguments. With 0 here, the octet is 0x40 for
    // underlined plus font size 1 shifted by two bits, giving 0x44.
    underlined.m_alignment = 0;
    EXPECT_EQ(handler->CreatePdu(&underlined), CString(L"0A03000444"));
}

// Old fault: every picture went out as one fixed image instead of its own pixels.
TEST_F(EmsItemTest, LargePictureCarriesItsOwnPixels) {
    CEmsLargePicture picture;
    picture.m_pos = 4;
    for (int i = 0; i < 128; ++i)
        picture.m_pixels.SetAt(i, static_cast<BYTE>(i * 3));
    CEmsItemHandler* handler = manager.GetHandler(0x10);
    const CString element = handler->CreatePdu(&picture);
    // 131 octets at two hex digits each: identifier, length, position and 128 pixel octets. The
    // length octet 0x81 = 129 counts the position and the pixels, but not the identifier or
    // itself.
    ASSERT_EQ(element.GetLength(), 2 * 131);
    EXPECT_EQ(element.Left(6), CString(L"108104"));
    std::unique_ptr<CEmsItemUnknown> back(handler->ExtractPdu(element.Mid(2)));
    auto* read = dynamic_cast<CEmsLargePicture*>(back.get());
    ASSERT_NE(read, nullptr);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(read->m_pixels.GetAt(i), static_cast<BYTE>(i * 3));
    // 128 octets of eight pixels make 1024; in 32 rows that is 32 pixels, or four octets, per row.
    EXPECT_EQ(read->GetNumberOfPixels(), 1024);
    EXPECT_EQ(read->GetNumberOfRows(), 32);

    CEmsLargePicture dots;
    dots.m_pixels.SetAt(0, 0x80);
    // Octet 4 starts the second row, so its top bit is pixel 32, which IsPixel(1, 0) addresses as
    // row 1, column 0. The top bit of an octet is its leftmost pixel.
    dots.m_pixels.SetAt(4, 0x80);
    EXPECT_TRUE(dots.IsPixel(0));
    EXPECT_FALSE(dots.IsPixel(1));
    EXPECT_TRUE(dots.IsPixel(1, 0));
    // Indexes outside 0 to 1023 read as unset pixels instead of reaching past the array.
    EXPECT_FALSE(dots.IsPixel(5000));
    EXPECT_FALSE(dots.IsPixel(-1));
}

// Gives two uppercase hex digits per character. The cast to unsigned char keeps a negative char
// from being widened into more digits.
CString HexOf(const char* text) {
    CString hex;
    for (const char* p = text; *p != 0; ++p)
        hex.AppendFormat(L"%02X", static_cast<unsigned char>(*p));
    return hex;
}

TEST_F(EmsItemTest, MelodyLinesAndNotes) {
    const char* melody =
        "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:*4c2d2#e2\r\nEND:IMELODY\r\n";
    const CString data = HexOf(melody);
    CString element;
    // The length counts the position octet 00 as well as the text, hence the + 1: 76 characters
    // give 77, or 4D.
    element.Format(L"%02X00", data.GetLength() / 2 + 1);
    element += data;
    std::unique_ptr<CEmsItemUnknown> item(manager.GetHandler(0x0C)->ExtractPdu(element));
    auto* read = dynamic_cast<CEmsMelody*>(item.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_begin, CString(L"IMELODY"));
    EXPECT_EQ(read->m_version, CString(L"1.2"));
    EXPECT_EQ(read->m_format, CString(L"CLASS1.0"));
    ASSERT_EQ(read->GetNumberOfNotes(), 3);
    const int notes[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        // "*4" sets the octave for the notes that follow it, and "#" comes before its note, so
        // only the third note has an accidental.
        const NOTE_STRUCT note = read->GetNote(i);
        EXPECT_EQ(note.note, notes[i]);
        EXPECT_EQ(note.duration, 2);
        EXPECT_EQ(note.octave, 4);
        EXPECT_EQ(note.accidental, i == 2 ? 2 : 0);
    }
    // The size doesn't follow the 76 octets of text: it is the full 128 melody octets plus
    // identifier, length and position.
    EXPECT_EQ(read->GetSize(), 131);
    // Longer elements than the 128 melody octets are cut, not written past the array.
    const CString longElement = L"FA00" + CString(L'4', 2 * 249);
    // FA = 250 matches the position plus 249 data octets, so the element is well formed and only
    // its size is tested.
    std::unique_ptr<CEmsItemUnknown> cut(manager.GetHandler(0x0C)->ExtractPdu(longElement));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(dynamic_cast<CEmsMelody*>(cut.get())->m_melody.GetSize(), 128);
}

TEST_F(EmsItemTest, BinaryAndPortsRoundTrip) {
    CEmsBinary binary;
    const BYTE data[] = {0xDE, 0xAD, 0xBE, 0xEF};
    binary.SetData(data, 4);
    binary.m_pos = 2;
    // The size counts identifier, length, position and four data octets; m_count, checked below,
    // counts the data alone.
    EXPECT_EQ(binary.GetSize(), 7);
    const CString element = manager.GetHandler(0x1A)->CreatePdu(&binary);
    EXPECT_EQ(element, CString(L"1A0502DEADBEEF"));
    std::unique_ptr<CEmsItemUnknown> back(manager.GetHandler(0x1A)->ExtractPdu(element.Mid(2)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<CEmsBinary*>(back.get())->m_count, 4);

    // The handler is created directly because the manager has none registered for identifier 4.
    // This element has no position octet: both octets after the length are ports.
    CEmsAddressingScheme8BitHandler ports;
    std::unique_ptr<CEmsItemUnknown> item(ports.ExtractPdu(L"02F5F6"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ports.CreatePdu(item.get()), CString(L"0402F5F6"));
}

// Elements no handler knows are kept and written back unchanged.
TEST_F(EmsItemTest, UnknownElementsAreKept) {
    // Header: an 8-bit port element (no handler is registered for it) and a concatenation.
    const CString pdu = L"0044038121F3000020806291731408"
                        L"0D"
                        L"09"
                        L"0402F5F6"
                        L"0003070201"
                        L"1004";
    CSmsIn in;
    // The header length 09 covers both elements, four and five octets. With its length octet the
    // header takes 10 octets, or 12 septets once rounded up, so the 0D = 13 septets leave one for
    // the text "A".
    ASSERT_TRUE(in.Extract(pdu, &manager));
    ASSERT_EQ(in.m_items.GetSize(), 2);
    EXPECT_EQ(in.m_items[0]->GetIdentifier(), 4);
    ASSERT_NE(in.GetConcatinatedItem(), nullptr);
    EXPECT_EQ(in.GetConcatinatedItem()->m_reference, 7);
    EXPECT_EQ(in.m_text, CString(L"A"));

    CSmsOut out;
    out.m_address = L"1";
    out.m_text = in.m_text;
    // A clone, so that the two messages don't hold the same item object.
    out.m_items.Add(in.m_items[0]->Clone());
    const CString built = out.Create(&manager);
    // The first 04 is the header length, which shows that the unknown element is the whole header;
    // its own 0402F5F6 follows unchanged.
    EXPECT_NE(built.Find(L"040402F5F6"), -1) << built.GetString();
}

TEST_F(EmsItemTest, ManagerReplacesAndOwnsHandlers) {
    CEmsItemManager own;
    EXPECT_EQ(own.GetHandler(0), nullptr);
    own.RegisterHandler(new CEmsConcatenatedShortMessageHandler());
    auto* second = new CEmsConcatenatedShortMessageHandler();
    // Same identifier as the handler before it, so the lookup must now give this one. The test
    // deletes neither handler.
    own.RegisterHandler(second);
    EXPECT_EQ(own.GetHandler(0), second);
    EXPECT_EQ(own.GetHandler(4), nullptr);
}

} // namespace

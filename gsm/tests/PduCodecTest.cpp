#include "gsm/PduCodec.h"

#include "CStringPrinter.h"
#include "gsm/CharacterSet.h"

#include <gtest/gtest.h>

namespace {

class PduCodecTest : public ::testing::Test {
protected:
    CCharacterSetDefault characterSet;
    CPduCodec codec{characterSet};
};

TEST_F(PduCodecTest, EncodesAddresses) {
    struct Case {
        const wchar_t* number;
        bool serviceCenter;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"+12345678901", false, L"0B912143658709F1"},
        {L"+12345678901", true, L"07912143658709F1"},
        {L"", false, L"0081"},
        {L"", true, L"00"},
        {L"1234", false, L"04812143"},
        {L"12345", false, L"05812143F5"},
        // What a number cannot carry stays out of the hexadecimal text.
        {L"+49 (170) 12-34", false, L"099194711032F4"},
        {L"*100#", false, L"05811A00FB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec.EncodeAddress(c.number, c.serviceCenter), CString(c.expected)) << c.number;
}

TEST_F(PduCodecTest, DecodesAddressesByTypeOfNumber) {
    struct Case {
        const wchar_t* typeAndDigits;
        int length;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"912143F5", 5, L"+12345"},
        {L"812143F5", 5, L"12345"},
        {L"912143F5", -1, L"+12345"},
        // International with another numbering plan is still international, not a name.
        {L"902143F5", 5, L"+12345"},
        {L"802143F5", 5, L"12345"},
        {L"A12143", 4, L"1234"},
        // Alphanumeric: the length counts semi-octets, so seven letters stay seven.
        {L"811AB0", 4, L"*10#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec.DecodeAddress(CString(c.typeAndDigits), c.length), CString(c.expected))
            << c.typeAndDigits;
    // Alphanumeric: the length counts semi-octets, so seven letters stay seven (no '@' from
    // the spare bits of the last octet).
    for (const wchar_t* name : {L"ABCDEFG", L"ABCDEFGH", L"Design@Home", L"A"}) {
        const CString field = codec.EncodeAddress(name, false);
        EXPECT_EQ(field.Mid(2, 2), CString(L"D0"));
        EXPECT_EQ(codec.DecodeAddress(field.Mid(2), CPduCodec::HexToOctet(field.Left(2))),
                  CString(name));
    }
    EXPECT_EQ(codec.EncodeAddress(L"ABCDEFG", false).Left(2), CString(L"0D"));
}

TEST_F(PduCodecTest, TimeStampsAsSwappedSemiOctets) {
    EXPECT_EQ(codec.EncodeTimeStamp(CTime(2024, 5, 6, 7, 8, 9)), CString(L"42506070809000"));
    const CTime decoded = CPduCodec::DecodeTimeStamp(CString(L"42506070809040"));
    EXPECT_EQ(decoded, CTime(2024, 5, 6, 7, 8, 9));
    // Month or day 0, short input and non-digits are unusable.
    EXPECT_EQ(CPduCodec::DecodeTimeStamp(CString(L"42006070809000")).GetTime(), 0);
    EXPECT_EQ(CPduCodec::DecodeTimeStamp(CString(L"425060")).GetTime(), 0);
    EXPECT_EQ(CPduCodec::DecodeTimeStamp(CString(L"4250F070809000")).GetTime(), 0);
}

TEST_F(PduCodecTest, PacksSeptetsBehindFillBits) {
    struct Case {
        int characters;
        int fillBits;
        int octets;
    };
    const Case cases[] = {{8, 0, 7}, {8, 1, 8}, {160, 0, 140}, {1, 6, 2}, {0, 0, 0}, {7, 0, 7}};
    for (const Case& c : cases) {
        int septets = -1;
        const CString packed =
            codec.EncodeUserData7(CString(L'a', c.characters), c.fillBits, septets);
        EXPECT_EQ(packed.GetLength(), 2 * c.octets) << c.characters << "/" << c.fillBits;
        EXPECT_EQ(septets, c.characters);
        EXPECT_EQ(codec.DecodeUserData7(packed, septets, c.fillBits), CString(L'a', c.characters));
    }
    int septets = 0;
    EXPECT_EQ(codec.EncodeUserData7(L"hi", 0, septets), CString(L"E834"));
    // Extension characters count two septets each.
    codec.EncodeUserData7(L"a\u20AC", 0, septets);
    EXPECT_EQ(septets, 3);
}

TEST_F(PduCodecTest, LineFeedsGainCarriageReturnsWithoutBound) {
    int septets = 0;
    const CString packed = codec.EncodeUserData7(L"A\nB\r\nC", 0, septets);
    EXPECT_EQ(codec.DecodeUserData7(packed, septets, 0), CString(L"A\r\nB\r\nC"));
    // 160 line feeds decode to 320 characters; no fixed buffer limits them.
    const CString feeds = codec.EncodeUserData7(CString(L'\n', 160), 0, septets);
    EXPECT_EQ(codec.DecodeUserData7(feeds, 160, 0).GetLength(), 320);
}

TEST_F(PduCodecTest, EightAndSixteenBitUserData) {
    int octets = 0;
    EXPECT_EQ(codec.EncodeUserData8(L"A\u00E9", octets), CString(L"41E9"));
    EXPECT_EQ(octets, 2);
    EXPECT_EQ(CPduCodec::DecodeUserData8(CString(L"41E90042")), CString(L"A\u00E9"));
    EXPECT_EQ(codec.EncodeUserData16(L"A\u20AC", octets), CString(L"004120AC"));
    EXPECT_EQ(octets, 4);
    // Outside the 16-bit range a character goes as a surrogate pair and comes back whole.
    const CString pair = codec.EncodeUserData16(L"\U0001F600", octets);
    EXPECT_EQ(pair, CString(L"D83DDE00"));
    EXPECT_EQ(octets, 4);
    EXPECT_EQ(CPduCodec::DecodeUserData16(pair), CString(L"\U0001F600"));
    EXPECT_EQ(CPduCodec::DecodeUserData16(CString(L"0041000000420")), CString(L"A"));
}

TEST_F(PduCodecTest, FirstOctetBehindTheServiceCenter) {
    struct Case {
        const wchar_t* pdu;
        int firstOctet;
    };
    const Case cases[] = {
        {L"0011000791", 0x11},
        {L"07911326040000F0040B91", 0x04},
        {L"08914477889900112201", 0x01},
        {L"0", 255},
        {L"07911326", 255},
        {L"00", 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPduCodec::GetFirstOctet(c.pdu), c.firstOctet) << c.pdu;
    EXPECT_EQ(CPduCodec::GetMessageType(L"0011000791"), 1);
    EXPECT_EQ(CPduCodec::GetMessageType(L""), 255);
}

// Old fault: lower-case digits, which some phones send, counted as 0.
TEST_F(PduCodecTest, HexDigitsOfEitherCaseCount) {
    EXPECT_EQ(CPduCodec::HexToOctet(L"FF"), 255);
    EXPECT_EQ(CPduCodec::HexToOctet(L"ff"), 255);
    EXPECT_TRUE(CPduCodec::IsHexText(L"07911a2b"));
    EXPECT_FALSE(CPduCodec::IsHexText(L"0791G0"));
    EXPECT_FALSE(CPduCodec::IsHexText(L"07 91"));
    EXPECT_EQ(CPduCodec::HexToOctet(L"1A"), 26);
    EXPECT_EQ(CPduCodec::HexToOctet(L""), 0);
}

TEST_F(PduCodecTest, MessageReferenceOutsideAnOctetWritesZero) {
    EXPECT_EQ(codec.EncodeOctet(static_cast<short>(300)), CString(L"00"));
    EXPECT_EQ(codec.EncodeOctet(static_cast<short>(-1)), CString(L"00"));
    EXPECT_EQ(codec.EncodeOctet(static_cast<short>(200)), CString(L"C8"));
    EXPECT_EQ(codec.EncodeOctet(static_cast<signed char>(-1)), CString(L"FF"));
}

} // namespace

// The text comes back whole whatever its length and fill: the decoder takes eight septets at a
// time where it can and the rest one by one, and a character that is no hex digit anywhere in
// the user data is reported.
TEST_F(PduCodecTest, SevenBitTextOfEveryLengthAndFillComesBack) {
    for (int fill = 0; fill < 7; ++fill) {
        for (int length = 1; length <= 40; ++length) {
            CString text;
            for (int i = 0; i < length; ++i)
                text += static_cast<wchar_t>(L'a' + (i * 7 + fill) % 26);
            int septets = 0;
            const CString hex = codec.EncodeUserData7(text, fill, septets);
            bool damaged = true;
            EXPECT_EQ(codec.DecodeUserData7(hex.View(), septets, fill, &damaged), text)
                << "fill " << fill << ", length " << length;
            EXPECT_FALSE(damaged);
            std::wstring broken(hex.View());
            broken[broken.size() / 2] = L'x';
            codec.DecodeUserData7(broken, septets, fill, &damaged);
            EXPECT_TRUE(damaged) << "fill " << fill << ", length " << length;
        }
    }
}

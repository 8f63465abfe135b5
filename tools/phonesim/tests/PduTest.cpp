// The simulator's own octet-level code.

#include "tools/phonesim/Pdu.h"

#include <gtest/gtest.h>

using namespace phonesim;

namespace {

// Each case is packed, compared with its known octets, then unpacked and turned back to text, so
// an error that cancels itself out in the round trip still shows.
TEST(Pdu, SeptetPackingAndTheDefaultAlphabet) {
    struct Case {
        const char* text;
        const char* packed;
    };
    // Seven septets fill 49 bits and eight fill 56, so "1234567" and "12345678" both pack into
    // seven octets. The last octet of the first holds one bit of "7" (00), that of the second the
    // whole of "8" (0x38 shifted by one, 70). UnpackSeptets therefore needs the septet count from
    // the caller: the octets alone cannot tell padding from a final "@", which is septet 0.
    for (const auto& c : {Case{"hello", "E8329BFD06"}, Case{"hellohello", "E8329BFD4697D9EC37"},
                          Case{"1234567", "31D98C56B3DD00"}, Case{"12345678", "31D98C56B3DD70"}}) {
        Bytes septets = ToGsm(FromUtf8(c.text));
        EXPECT_EQ(ToHex(PackSeptets(septets)), c.packed) << c.text;
        EXPECT_EQ(ToUtf8(FromGsm(UnpackSeptets(PackSeptets(septets), septets.size()))), c.text);
    }
    bool lossless = true;
    // "€" and "[" lie in the extension table and take two septets each, 1B65 and 1B3C, while "@"
    // is 00: a zero is a character here and must not end the text.
    EXPECT_EQ(ToHex(ToGsm(FromUtf8("€[@"), &lossless)), "1B651B3C00");
    EXPECT_TRUE(lossless);
    ToGsm(FromUtf8("П"), &lossless);
    EXPECT_FALSE(lossless);
    EXPECT_EQ(ToUtf8(*DecodeCharset("00C5004E", Charset::Ucs2)), "ÅN");
    // UCS2 needs four hex digits a character, so three are refused; IRA has seven bits, so C5 is
    // refused too.
    EXPECT_FALSE(DecodeCharset("00C", Charset::Ucs2));
    EXPECT_FALSE(DecodeCharset("\xC5", Charset::Ira));
}

TEST(Pdu, AddressesBothWays) {
    struct Case {
        const char* number;
        const char* encoded;
    };
    // The first octet counts digits, not octets: 0B is 11 digits in six octets, with F filling the
    // odd half. Digits are swapped in pairs, 91 marks an international number and 81 any other,
    // and "*" and "#" travel as A and B.
    for (const auto& c : {Case{"+46700000001", "0B916407000000F1"}, Case{"5551234", "0781551532F4"},
                          Case{"*100#", "05811A00FB"}}) {
        Address a = MakeAddress(c.number);
        EXPECT_EQ(ToHex(EncodeAddress(a)), c.encoded);
        size_t pos = 0;
        Address back;
        ASSERT_TRUE(DecodeAddress(*FromHex(c.encoded), pos, back));
        EXPECT_EQ(back.number, c.number);
    }
    size_t pos = 0;
    Address a;
    EXPECT_FALSE(DecodeAddress(*FromHex("0B9164"), pos, a)) << "cut short";
    EXPECT_FALSE(DecodeAddress(*FromHex("FF91"), pos, a)) << "absurd length";
    EXPECT_EQ(ToHex(EncodeSca(Address{})), "00");
}

TEST(Pdu, SubmitBecomesDeliverAndBadSubmitsAreRefused) {
    // The length 0A promises ten septets, 70 bits or nine octets, but twelve follow. In the good
    // one below, 0B gives 77 bits, and exactly ten octets follow.
    auto submit = ParseSubmit(*FromHex("71000B916407000000F10000AA0A050003010201E8329BFD06"
                                       "00"));
    EXPECT_FALSE(submit) << "user data longer than its length says";
    submit = ParseSubmit(*FromHex("71000B916407000000F10000AA0B050003010201D0A0F904"));
    ASSERT_TRUE(submit);
    Deliver d = DeliverFromSubmit(*submit, MakeAddress("+4670"), 0);
    EXPECT_EQ(d.firstOctet, kFoMoreMessages | kFoUserDataHeader) << "header flag kept";
    EXPECT_EQ(d.userData, submit->userData);
    auto again = ParseDeliver(EncodeDeliver(d));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->originator.number, "+4670");
    // In turn: nothing at all, a header that stops early (twice), type bits that do not say
    // SUBMIT, an end before the validity period and the length, and an address length of FF.
    for (const char* bad :
         {"", "01", "0100", "00000B916407000000F10000AA00", "11000B916407000000F10000", "1100FF"})
        EXPECT_FALSE(ParseSubmit(*FromHex(bad))) << bad;
}

TEST(Pdu, StatusReportRoundTrip) {
    StatusReport r;
    r.reference = 42;
    r.recipient = MakeAddress("+4670");
    r.timestamp = EncodeTimestamp(86400);
    r.discharge = r.timestamp;
    r.status = 0x46;
    auto back = ParseStatusReport(EncodeStatusReport(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reference, 42);
    EXPECT_EQ(back->status, 0x46);
    EXPECT_EQ(back->recipient.number, "+4670");
    // Twenty characters is the form "yy/MM/dd,hh:mm:ss+zz", with the zone in quarter hours.
    EXPECT_EQ(FormatTimestamp(back->timestamp).size(), 20u);
    EXPECT_FALSE(ParseStatusReport(*FromHex("0600")));
}

} // namespace

// The message model and codec: hand-checked PDUs, the error lines of damaged PDUs, and the
// faults of the old codec, each with the case that showed it.

#include "gsm/Sms.h"
#include "CStringPrinter.h"
#include "framework/Trace.h"
#include "gsm/CharacterSet.h"
#include "gsm/EmsItemManager.h"
#include "gsm/GsmCoreTrace.h"
#include "gsm/PduCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Collects the error lines of the "GsmCore" part.
class LineSink : public CTraceSink {
public:
    // The sink does not look at which part wrote a line; SetUp makes that choice by setting the
    // GsmCore part to TRACE_ERROR alone.
    void Write(CPartTrace*, const CString&, const CString& message) override {
        lines.push_back(message);
    }
    // Critical lines are dropped, so LastLine never returns one.
    void WriteCritical(CPartTrace*, const CString&) override {}
    std::vector<CString> lines;
};

class SmsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Extract and Create turn header elements into items and back through this manager, so its
        // handlers are registered before a test uses it.
        manager.RegisterEmsHandlers();
        sink = new LineSink();
        // GoogleTest builds a new fixture for each test, so every test starts with an empty sink
        // and LastLine cannot return a line left by an earlier test.
        GetTraceManager()->SetSink(sink);
        GetGsmCoreTrace().SetCurrentTypes(TRACE_ERROR);
    }
    // With no line written this gives an empty string, so a missing error line shows up as a
    // failed comparison and not as a read from an empty vector.
    CString LastLine() { return sink->lines.empty() ? CString() : sink->lines.back(); }

    platform::testing::TempDeviceRoot root;
    CEmsItemManager manager;
    LineSink* sink = nullptr;
};

// Field by field: 07 91 1326040000F0 is the service centre (7 octets, international, digits
// swapped in pairs), 04 the first octet, 0B 91 1346610089F6 the 11-digit sender, 00 00 the
// protocol identifier and data coding, then seven octets of time stamp, the length 0C and the
// packed text.
const wchar_t* kDeliver =
    L"07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";

TEST_F(SmsTest, DecodesADeliver) {
    CSmsIn sms;
    ASSERT_TRUE(sms.Extract(kDeliver, &manager));
    EXPECT_EQ(sms.m_serviceCenter, CString(L"+31624000000"));
    EXPECT_EQ(sms.m_address, CString(L"+31641600986"));
    // The length 0C counts septets, not octets: 12 characters of 7 bits are 84 bits, which fill
    // the last 11 octets of the PDU.
    EXPECT_EQ(sms.m_text, CString(L"How are you?"));
    EXPECT_EQ(sms.m_firstOctet, 0x04);
    EXPECT_TRUE(sms.m_moreMessages);
    // Each time stamp octet has its digits swapped: 20 80 62 91 73 14 reads 02-08-26 19:37:41. The
    // seventh octet is the time zone and does not shift the expected time.
    EXPECT_EQ(sms.m_timeStamp, CTime(2002, 8, 26, 19, 37, 41));
    EXPECT_TRUE(CSmsIn::IsValidType(kDeliver));
    // The message type is the low two bits of the first octet: 0x04 & 3 is 0, a deliver.
    EXPECT_EQ(CSmsHelper::GetMessageType(kDeliver), 0);
}

TEST_F(SmsTest, BuildsADefaultSubmit) {
    CSmsOut sms;
    sms.m_address = L"+4912345";
    sms.m_text = L"hi";
    // The parts are 00 (no service centre), 11, reference 00, address 07 91 942143F5, identifier
    // 00, coding 00, validity FF, length 02 and the text. "hi" is 0x68 and 0x69: the low bit of
    // the second septet moves into the top of the first octet, giving E8, and the other six bits
    // give 34.
    EXPECT_EQ(sms.Create(&manager), CString(L"0011000791942143F50000FF02E834"));
    EXPECT_EQ(sms.m_firstOctet, 0x11);
    // The length leaves out the service centre field: the PDU has 15 octets, and its single
    // leading 00 is not counted.
    EXPECT_EQ(sms.m_tpduLength, 14);

    CSmsOut back;
    ASSERT_TRUE(back.Extract(sms.m_pdu, &manager));
    EXPECT_EQ(back.m_address, CString(L"+4912345"));
    EXPECT_EQ(back.m_text, CString(L"hi"));
    EXPECT_EQ(back.m_validityRelative, 255);
}

TEST_F(SmsTest, SubmitFlagsAndValidityFormatsRoundTrip) {
    struct Case {
        bool reject, statusReport, replyPath;
        int validityFormat;
        BYTE firstOctet;
    };
    // The first octet is a sum of flags: 0x01 submit, 0x04 reject duplicates, 0x20 status report,
    // 0x80 reply path, and for the validity format 0x08 enhanced, 0x10 relative or 0x18 absolute.
    // The last row is 0x01 + 0x04 + 0x10 + 0x20 + 0x80 = 0xB5.
    const Case cases[] = {
        {false, false, false, CSmsOut::VALIDITY_NONE, 0x01},
        {true, false, false, CSmsOut::VALIDITY_RELATIVE, 0x15},
        {false, true, false, CSmsOut::VALIDITY_ABSOLUTE, 0x39},
        {false, false, true, CSmsOut::VALIDITY_ENHANCED, 0x89},
        {true, true, true, CSmsOut::VALIDITY_RELATIVE, 0xB5},
    };
    for (const Case& c : cases) {
        CSmsOut sms;
        sms.m_address = L"0170123";
        sms.m_text = L"Validity";
        sms.m_rejectDuplicates = c.reject;
        sms.m_statusReportRequest = c.statusReport;
        sms.m_replyPath = c.replyPath;
        sms.m_validityFormat = c.validityFormat;
        // Both validity values are set in every case, and m_validityFormat decides which one
        // Create writes. The checks further down therefore read back only the value that belongs
        // to the format.
        sms.m_validityRelative = 167;
        sms.m_validityAbsolute = CTime(2025, 1, 2, 3, 4, 5);
        sms.m_messageReference = 0x1A;
        sms.Create(&manager);
        EXPECT_EQ(sms.m_firstOctet, c.firstOctet);

        CSmsOut back;
        ASSERT_TRUE(back.Extract(sms.m_pdu, &manager)) << sms.m_pdu.GetString();
        EXPECT_EQ(back.m_rejectDuplicates, c.reject);
        EXPECT_EQ(back.m_statusReportRequest, c.statusReport);
        EXPECT_EQ(back.m_replyPath, c.replyPath);
        EXPECT_EQ(back.m_validityFormat, c.validityFormat);
        EXPECT_EQ(back.m_messageReference, 26);
        // The enhanced format is seven octets; read as one, the text came out shifted.
        EXPECT_EQ(back.m_text, CString(L"Validity"));
        if (c.validityFormat == CSmsOut::VALIDITY_RELATIVE ||
            c.validityFormat == CSmsOut::VALIDITY_ENHANCED) {
            EXPECT_EQ(back.m_validityRelative, 167);
        }
        if (c.validityFormat == CSmsOut::VALIDITY_ABSOLUTE) {
            EXPECT_EQ(back.m_validityAbsolute, CTime(2025, 1, 2, 3, 4, 5));
        }
    }
}

TEST_F(SmsTest, HeaderSeptetsAndFillBits) {
    // Concatenation (5 octets) and an empty kept element (2): 7 octets plus the length octet
    // take 10 septets; the concatenation element alone takes 7 with 1 fill bit.
    CSmsOut eight;
    // The variables are named after the header size in octets with its length octet: 1 + 5 + 2 = 8
    // here, and 1 + 5 = 6 for the second message.
    eight.m_address = L"1";
    eight.m_text = L"abc";
    eight.m_items.Add(new CEmsConcatenatedShortMessage(1, 2, 1));
    eight.m_items.Add(new CEmsUnknownElement(0x70));
    const CString pdu = eight.Create(&manager);
    // Ten header septets and three of text are 91 bits, which take 12 octets or 24 hex digits. The
    // user data length is the octet just before them, hence the offset of 2 * 12 + 2 from the end.
    EXPECT_EQ(pdu.Mid(pdu.GetLength() - 2 * 12 - 2, 2), CString(L"0D")); // UDL = 10 + 3
    EXPECT_TRUE(eight.m_userDataHeader);

    CSmsOut six;
    six.m_address = L"1";
    six.m_text = L"abc";
    six.m_items.Add(new CEmsConcatenatedShortMessage(1, 2, 1));
    six.Create(&manager);
    // The text starts after the fill bit. Had Create and Extract disagreed about it, "abc" would
    // come back shifted by one bit.
    CSmsOut back;
    ASSERT_TRUE(back.Extract(six.m_pdu, &manager));
    EXPECT_EQ(back.m_text, CString(L"abc"));
    ASSERT_NE(back.GetConcatinatedItem(), nullptr);
    EXPECT_EQ(back.GetConcatinatedItem()->m_total, 2);
}

// Old fault: with items but no item manager the header indicator was set and no header written.
TEST_F(SmsTest, NoHeaderIndicatorWithoutAHeader) {
    CSmsOut sms;
    sms.m_address = L"123";
    sms.m_text = L"Plain text";
    sms.m_items.Add(new CEmsFormatText(0, 5, 0, true, false, false, false));
    sms.Create(nullptr);
    // 0x40 is the bit that announces a user data header. If it were set with no header behind it,
    // a reader would take the first text octets for the header.
    EXPECT_EQ(sms.m_firstOctet & 0x40, 0);
    EXPECT_FALSE(sms.m_userDataHeader);
    CSmsOut back;
    ASSERT_TRUE(back.Extract(sms.m_pdu, &manager));
    EXPECT_EQ(back.m_text, CString(L"Plain text"));

    // The same message is built again, this time with a manager: the items must have survived the
    // first Create, and the flags must be worked out anew each time.
    sms.Create(&manager);
    EXPECT_EQ(sms.m_firstOctet & 0x40, 0x40);
}

// Old fault: text that merely began with 05 00 03 was taken for a concatenation header.
TEST_F(SmsTest, TextLikeAHeaderStaysText) {
    const CString pdu = L"00"
                        L"04"
                        L"0381214300"
                        L"08"
                        L"20806291731408"
                        L"08"
                        L"0500031203010041";
    // The text is four 16-bit characters, 0500 0312 0301 0041. Read as a header, its first six
    // octets would name part 1 of 3 with reference 0x12. Only the 0x40 bit of the first octet,
    // clear in 04, tells the two apart.
    CSmsIn sms;
    ASSERT_TRUE(sms.Extract(pdu, &manager));
    EXPECT_EQ(sms.m_firstOctet & 0x40, 0);
    EXPECT_EQ(sms.GetConcatinatedItem(), nullptr);
    EXPECT_EQ(sms.m_text, CString(L"\u0500\u0312\u0301A"));
}

// Old fault: message-waiting groups decoded by bit 3, and group 0xE0 as 7-bit.
TEST_F(SmsTest, DataCodingGroups) {
    struct Case {
        BYTE dcs;
        CSms::ALPHABET alphabet;
    };
    // Below 0x80 bits 2 and 3 choose the alphabet, and the reserved value 0x0C falls back to
    // 7-bit. In 0xC0 to 0xDF the low bits describe the waiting indication, so 0xC8 stays 7-bit
    // although bit 3 is set. 0xE0 to 0xEF is 16-bit, and in 0xF0 to 0xFF bit 2 alone chooses
    // between 7-bit and 8-bit.
    const Case cases[] = {
        {0x00, CSms::ALPHABET_7BIT},  {0x04, CSms::ALPHABET_8BIT},  {0x08, CSms::ALPHABET_16BIT},
        {0x0C, CSms::ALPHABET_7BIT},  {0x18, CSms::ALPHABET_16BIT}, {0x48, CSms::ALPHABET_16BIT},
        {0x90, CSms::ALPHABET_7BIT},  {0xC8, CSms::ALPHABET_7BIT},  {0xD8, CSms::ALPHABET_7BIT},
        {0xE0, CSms::ALPHABET_16BIT}, {0xE8, CSms::ALPHABET_16BIT}, {0xF0, CSms::ALPHABET_7BIT},
        {0xF4, CSms::ALPHABET_8BIT},  {0xF6, CSms::ALPHABET_8BIT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSms::GetAlphabet(c.dcs), c.alphabet) << int(c.dcs);

    // A voice-mail indication (0xD8) with 7-bit text.
    CSmsIn sms;
    sms.m_address = L"+4912";
    sms.m_dataCoding = 0xD8;
    sms.m_text = L"Voicemail";
    sms.m_timeStamp = CTime(2024, 1, 1, 0, 0, 0);
    CSmsIn back;
    // Create on a CSmsIn builds a deliver PDU, so a received message can be tested as a round trip
    // without a hand-written PDU.
    ASSERT_TRUE(back.Extract(sms.Create(&manager), &manager));
    EXPECT_EQ(back.m_text, CString(L"Voicemail"));
}

// Old fault: an address was alphanumeric when it had no bit outside 0xD0, and a 7-letter name
// gained an '@'.
TEST_F(SmsTest, OriginatingAddressesByTypeOfNumber) {
    struct Case {
        const wchar_t* field; // length, type, digits
        const wchar_t* address;
    };
    // The length counts digits, not octets: 05 with 2143F5 is five digits and a filler F. The type
    // decides the "+": 0x90 and 0x91 are international, 0x80 is not.
    const Case cases[] = {
        {L"0480 2143", L"1234"}, {L"0490 2143", L"+1234"},           {L"0591 2143F5", L"+12345"},
        {L"00 81", L""},         {L"0DD0 C1E1B19C4603", L"AaCDEFG"},
    };
    CCharacterSetDefault set;
    CPduCodec codec(set);
    for (const Case& c : cases) {
        CString field = c.field;
        field.Remove(L' ');
        // The digits in this row are only a marker: the field under test is the one EncodeAddress
        // builds. Seven letters are 49 bits and need 7 octets, which have room for an eighth
        // septet. Its zero bits would read as '@', so the length 0D (13 half octets) has to end
        // the name after seven letters.
        if (field == CString(L"0DD0C1E1B19C4603"))
            field = codec.EncodeAddress(L"AaCDEFG", false);
        // The rest of the PDU is fixed: no service centre, first octet 04, identifier and coding
        // 00, a time stamp and the single septet 41, "A". An address read with the wrong size
        // would shift all of these, which is why the text is checked too.
        const CString pdu = CString(L"0004") + field + L"0000" + L"20806291731408" + L"0141";
        CSmsIn sms;
        ASSERT_TRUE(sms.Extract(pdu, &manager)) << pdu.GetString();
        EXPECT_EQ(sms.m_address, CString(c.address));
        EXPECT_EQ(sms.m_text, CString(L"A"));
    }
}

// Old faults: reference and status as signed octets; the parameter indicator ignored.
TEST_F(SmsTest, StatusReports) {
    const CString head = L"0006"
                         L"C8"
                         L"0B911346610089F6"
                         L"20806291731408"
                         L"20806291832408";
    struct Case {
        CString tail;
        WORD status;
        BYTE dataCoding;
        CString text;
        signed char protocolIdentifier;
    };
    // The tail starts with the status. An indicator octet may follow, whose bits 0, 1 and 2
    // announce the protocol identifier, the data coding and the user data, in that order. With 07
    // all three are there: 3F, 08, then 04 octets for "AB".
    const Case cases[] = {
        {L"80", 0x80, 0, L"", 0},
        {L"00"
         L"00"
         L"FFFFFF",
         0, 0, L"", 0}, // indicator 0: nothing more is read
        {L"00"
         L"04"
         L"0141",
         0, 0, L"A", 0}, // user data only
        {L"46"
         L"07"
         L"3F"
         L"08"
         L"0400410042",
         0x46, 8, L"AB", 0x3F},
        {L"00"
         L"04"
         L"05",
         0, 0, L"", 0}, // damaged optional text: report stays
    };
    for (const Case& c : cases) {
        CSmsStatusReport report;
        ASSERT_TRUE(report.Extract(head + c.tail, &manager)) << c.tail.GetString();
        // C8 is 200, a value a signed octet would turn into -56. Status 0x80 in the first row
        // tests the same for m_status.
        EXPECT_EQ(report.m_messageReference, 200);
        EXPECT_EQ(report.m_status, c.status);
        EXPECT_EQ(report.m_address, CString(L"+31641600986"));
        EXPECT_EQ(report.m_dischargeTime, CTime(2002, 8, 26, 19, 38, 42));
        EXPECT_EQ(report.m_dataCoding, c.dataCoding);
        EXPECT_EQ(report.m_text, c.text);
        EXPECT_EQ(report.m_protocolIdentifier, c.protocolIdentifier);
    }
    EXPECT_TRUE(CSmsStatusReport::IsValidType(head + L"00"));
}

// Every prefix of valid PDUs is refused with the error line of the field that ran out, and
// damaged lengths never read outside the text.
TEST_F(SmsTest, DamagedPdusAreRefusedWithTheFieldsErrorLine) {
    struct Case {
        CString pdu;
        const wchar_t* error;
    };
    // The expected line tells two cases apart: a field that is absent altogether gives the plain
    // line, while an address whose length octet promises more than follows gives the "Length"
    // line. 0791132604 promises 7 octets and has 4. In the row with A1 (161 septets) there is data
    // enough, so it is the limit of 160 that refuses it.
    const Case cases[] = {
        {L"0", L"Failed to extract the Service Center Address in received SMS.\n"},
        {L"0791132604", L"Failed to extract the Service Center Address Length in received SMS.\n"},
        {L"00", L"Failed to extract the First Octet in received SMS.\n"},
        {L"0004", L"Failed to extract the Originating Address in received SMS.\n"},
        {L"00040B9113", L"Failed to extract the Originating Address Length in received SMS.\n"},
        {L"0004038121F3", L"Failed to extract the Protocol Identifier in received SMS.\n"},
        {L"0004038121F300", L"Failed to extract the Data Coding Scheme in received SMS.\n"},
        {L"0004038121F3000020",
         L"Failed to extract the Service Center Time Stamp in received SMS.\n"},
        {L"0004038121F3000020806291731408", L"Failed to extract the User Data in received SMS.\n"},
        // The length promises more than is there.
        {L"0004038121F3000020806291731408"
         L"0A4141",
         L"Failed to extract the User Data in received SMS.\n"},
        // More than 160 septets.
        {L"0004038121F3000020806291731408"
         L"A1" +
             CString(L'4', 2 * 142),
         L"Failed to extract the User Data in received SMS.\n"},
        // Header longer than the user data.
        {L"0044038121F3000020806291731408"
         L"03"
         L"0A0000",
         L"Failed to extract the User Data in received SMS.\n"},
        // An element running past its header.
        {L"0044038121F3000020806291731408"
         L"0A"
         L"050009030102414141",
         L"Failed to extract the User Data in received SMS.\n"},
        // A header taking more septets than the length names.
        {L"0044038121F3000020806291731408"
         L"02"
         L"0100",
         L"Failed to extract the User Data in received SMS.\n"},
    };
    for (const Case& c : cases) {
        // A new message for each row, so nothing a failed Extract left behind can reach the next
        // one.
        CSmsIn sms;
        EXPECT_FALSE(sms.Extract(c.pdu, &manager)) << c.pdu.GetString();
        EXPECT_EQ(LastLine(), CString(c.error)) << c.pdu.GetString();
    }
    // Every cut of full messages fails cleanly (the sanitizers watch the reads).
    CSmsOut out;
    // This message carries a service centre, a header and the seven-octet validity, so the cuts
    // also fall inside fields that a short submit does not have.
    out.m_address = L"+4912345";
    out.m_serviceCenter = L"+4917";
    out.m_text = L"Cut me anywhere";
    out.m_validityFormat = CSmsOut::VALIDITY_ABSOLUTE;
    out.m_items.Add(new CEmsFormatText(0, 3, 1, true, false, false, false));
    const CString submit = out.Create(&manager);
    // Odd lengths are tried as well and end in the middle of an octet. The longest cut lacks
    // exactly the last octet.
    for (int length = 0; length < submit.GetLength() - 1; ++length) {
        CSmsOut cut;
        EXPECT_FALSE(cut.Extract(submit.Left(length), &manager)) << length;
    }
    for (int length = 0; length < CString(kDeliver).GetLength() - 1; ++length) {
        CSmsIn cut;
        EXPECT_FALSE(cut.Extract(CString(kDeliver).Left(length), &manager)) << length;
    }
}

TEST_F(SmsTest, SubmitErrorLinesNameTheField) {
    struct Case {
        const wchar_t* pdu;
        const wchar_t* error;
    };
    // Each PDU ends inside or just before the field its line names. In the last row the first
    // octet 09 asks for the enhanced validity of seven octets and only one follows; a validity
    // period that runs out is reported with the time stamp line.
    const Case cases[] = {
        {L"0011", L"Failed to extract the Message Reference in the SMS.\n"},
        {L"001100", L"Failed to extract the Destination Address in the SMS.\n"},
        {L"0011000591", L"Failed to extract the Destination Address Length in the SMS.\n"},
        {L"00090003812143000000", L"Failed to extract the Service Center Time Stamp in the SMS.\n"},
    };
    for (const Case& c : cases) {
        CSmsOut sms;
        EXPECT_FALSE(sms.Extract(c.pdu, &manager));
        EXPECT_EQ(LastLine(), CString(c.error));
    }
}

// Old faults: 8-bit data stopped at the first zero octet and went through a code page, so a
// binary message (a WAP push) was cut; compressed text was unpacked as 7-bit garbage; the
// protocol identifier, the time-zone octet and a national address type were lost on the way
// back. Each received PDU below comes back octet for octet.
TEST_F(SmsTest, ReceivedMessagesComeBackAsTheyCame) {
    struct Case {
        const char* what;
        const wchar_t* pdu;
        bool displayable;
        // The raw octets without the header, expected only where the data cannot be shown as text.
        // The first row has 12 octets of user data: 7 belong to the port header and the other 5
        // are listed.
        std::vector<BYTE> userData;
        const wchar_t* address;
        int protocol;
        // The zone is kept as the octet stands in the PDU, digits not swapped, so that Create can
        // write the same octet back.
        BYTE zone;
        // The PDU has two digits for the year: 21 reads as 12 and gives 2012, while 99 gives 1999.
        int year;
    };
    const Case cases[] = {
        {"8-bit data with zero octets behind a port header",
         L"0040"
         L"0B916407214365F7"
         L"0004"
         L"21101121000000"
         L"0C0605040B8423F000010200FF",
         false, // data, no text: a text would stop at the first zero octet
         {0x00, 0x01, 0x02, 0x00, 0xFF},
         L"+46701234567",
         0,
         0x00,
         2012},
        {"compressed text",
         L"0004"
         L"0B916407214365F7"
         L"0020"
         L"21101121000000"
         L"050102030405",
         false,
         {0x01, 0x02, 0x03, 0x04, 0x05},
         L"+46701234567",
         0,
         0x00,
         2012},
        {"replace-type identifier, a zone and a national number",
         L"0004"
         L"0AA17010325476"
         L"4100"
         L"2110112100008A"
         L"02C834",
         true,
         {},
         L"0701234567",
         0x41,
         0x8A,
         2012},
        {"a time stamp of 1999",
         L"0004"
         L"0B916407214365F7"
         L"0000"
         L"99101121000040"
         L"02C834",
         true,
         {},
         L"+46701234567",
         0,
         0x40,
         1999},
    };
    for (const Case& c : cases) {
        CSmsIn in;
        // No item manager is passed here or to Create below, so the port header of the first row
        // has to come back without one.
        ASSERT_TRUE(in.Extract(c.pdu, nullptr)) << c.what;
        EXPECT_EQ(in.IsDisplayable(), c.displayable) << c.what;
        EXPECT_EQ(in.m_userData, c.userData) << c.what;
        if (!c.displayable) {
            EXPECT_TRUE(in.m_text.IsEmpty()) << c.what;
        }
        EXPECT_EQ(in.m_address, CString(c.address)) << c.what;
        EXPECT_EQ(in.m_protocolIdentifier, static_cast<signed char>(c.protocol)) << c.what;
        EXPECT_EQ(in.m_timeZone, c.zone) << c.what;
        EXPECT_EQ(in.m_timeStamp.GetYear(), c.year) << c.what;
        // The PDU is built from a copy, so the copy constructor must also carry the raw data, the
        // zone, the identifier and the address type. A member left out there shows up as a
        // differing PDU.
        CSmsIn copy(in);
        EXPECT_EQ(copy.Create(nullptr), CString(c.pdu)) << c.what;
    }
}

// Old fault: a character that is no hex digit counted as 0, so a damaged PDU was accepted.
TEST_F(SmsTest, APduWithANonHexCharacterIsRefused) {
    CSmsIn in;
    // The G is the very last digit of the time stamp, in the zone octet, so the check has to cover
    // the whole field and not just the date.
    EXPECT_FALSE(in.Extract(L"0004"
                            L"0B916407214365F7"
                            L"0000"
                            L"9910112100004G"
                            L"02C834",
                            nullptr));
    CSmsStatusReport report;
    // Here the bad digit is in the status, the last octet of the report.
    EXPECT_FALSE(report.Extract(L"0006"
                                L"0C"
                                L"0B916407214365F7"
                                L"99101121000040"
                                L"99101121000040"
                                L"0X",
                                nullptr));
    // 255 stands for a type that cannot be read; the real types are the two-bit values 0 to 3.
    EXPECT_EQ(CSmsHelper::GetMessageType(L"00X4"), 255);
    // Lower-case hex digits are valid and must not be refused along with the others.
    CSmsIn lower;
    ASSERT_TRUE(lower.Extract(L"0004"
                              L"0b916407214365f7"
                              L"0000"
                              L"99101121000040"
                              L"02c834",
                              nullptr));
    EXPECT_EQ(lower.m_text, CString(L"Hi"));
}

TEST_F(SmsTest, TextModeMessages) {
    CSmsText four;
    ASSERT_TRUE(
        four.Extract(L"\"+4917012345\",\"Anna\",\"24/05/06\",\"07:08:09+08\"\r\nHi\nthere"));
    EXPECT_EQ(four.m_address, CString(L"+4917012345"));
    EXPECT_EQ(four.m_timeStamp, CTime(2024, 5, 6, 7, 8, 9));
    // The first line break ends the header line. In the text behind it a bare line feed becomes a
    // carriage return and line feed.
    EXPECT_EQ(four.m_text, CString(L"Hi\r\nthere"));

    // The long header form has eleven fields, of which the sixth is the first octet, the eighth
    // the data coding and the ninth the service centre. The empty second field still counts, or
    // the later ones would move up by one.
    CSmsText eleven;
    ASSERT_TRUE(eleven.Extract(
        L"\"+4917012345\",,\"24/05/06\",\"07:08:09+08\",145,4,0,8,\"+4917100000\",145,5\r\nx"));
    EXPECT_EQ(eleven.m_firstOctet, 4);
    EXPECT_EQ(eleven.m_dataCoding, 8);
    EXPECT_EQ(eleven.m_serviceCenter, CString(L"+4917100000"));
    // A text-mode message can be turned into a CSmsIn, so code that handles received messages need
    // not know which mode the phone used.
    CSmsIn in(eleven);
    EXPECT_EQ(in.m_address, CString(L"+4917012345"));
    EXPECT_EQ(in.m_text, CString(L"x"));

    // A date no form reads loses neither the sender nor the text.
    CSmsText five;
    EXPECT_TRUE(five.Extract(L"a,b,c,d,e\r\nx"));
    EXPECT_EQ(five.m_address, CString(L"a"));
    EXPECT_EQ(five.m_text, CString(L"x"));
    EXPECT_EQ(LastLine(),
              CString(L"Unreadable time stamp in received SMS, the time of arrival is kept.\n"));

    CSmsText noSender;
    // An empty header line leaves no sender, and unlike an unreadable date this refuses the
    // message.
    EXPECT_FALSE(noSender.Extract(L"\r\nx"));
    EXPECT_EQ(LastLine(), CString(L"Failed to read received SMS.\n"));
}

// A character set that counts its living objects, so a test can see both a set deleted too often
// and one never deleted. The counter is held by reference and must outlive every set.
class CountingSet : public CCharacterSetDefault {
public:
    explicit CountingSet(int& alive) : m_alive(alive) { ++m_alive; }
    ~CountingSet() override { --m_alive; }
    // The clone goes through the counting constructor with the same counter, so copies made by a
    // message are counted too.
    CCharacterSet* Clone() const override { return new CountingSet(m_alive); }
    int& m_alive;
};

// Old fault: a copy shared the original's set and both deleted it.
TEST_F(SmsTest, CharacterSetsAreOwnedOnceEach) {
    int alive = 0;
    {
        CSmsIn sms;
        sms.SetCharacterSet(new CountingSet(alive));
        // The message owns its set: putting in a second one deletes the first, and the count stays
        // at 1.
        sms.SetCharacterSet(new CountingSet(alive));
        EXPECT_EQ(alive, 1);
        CSmsIn copy(sms);
        EXPECT_EQ(alive, 2);
        EXPECT_NE(copy.m_characterSet, sms.m_characterSet);
        CSmsIn assigned;
        assigned = sms;
        // The set that `assigned` started with is not a CountingSet, so its replacement changes
        // nothing in the count; the clone of the set in `sms` brings it to 3.
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
}

TEST_F(SmsTest, ResetRestoresSubmitDefaults) {
    CSmsOut sms;
    sms.m_text = L"x";
    sms.m_items.Add(new CEmsConcatenatedShortMessage(1, 2, 1));
    // A point in time switches the format to absolute, which gives Reset below something to undo.
    sms.SetValidityPeriod(CTime(2030, 1, 1, 0, 0, 0));
    EXPECT_EQ(sms.m_validityFormat, CSmsOut::VALIDITY_ABSOLUTE);
    sms.Reset();
    EXPECT_EQ(sms.m_items.GetSize(), 0);
    EXPECT_EQ(sms.m_validityFormat, CSmsOut::VALIDITY_RELATIVE);
    EXPECT_EQ(sms.m_validityRelative, 255);
    sms.SetValidityPeriod(VALID_1DAY);
    // Relative values from 144 to 167 mean 12 hours plus half an hour for each step above 143: 12
    // h + 24 * 30 min is one day.
    EXPECT_EQ(sms.m_validityRelative, 167);
}

} // namespace

// Answers in the forms real phones give them, fed through the pseudo-terminal to the device
// and the session as the simulator answers a command word for word ("reply"): each must be
// read right, and a stray, damaged or final-error line must neither end a listing early nor
// be read as something else.

#include "gsm/AtReply.h"
#include "gsm/CallForwarding.h"
#include "gsm/NetworkList.h"
#include "gsm/NumberExtractor.h"
#include "gsm/Sms.h"
#include "gsm/tests/GSMDeviceFixture.h"
#include "gsm/tests/SessionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using gsm::testing::GSMDeviceFixture;
using gsm::testing::LoggedOnFixture;
using gsm::testing::PhoneSim;

namespace {

// Makes the simulator answer `command` (as the phone receives it) with `lines`, the final
// result included.
void Record(const PhoneSim& sim, const std::string& command,
            const std::vector<std::string>& lines) {
    // The lines travel as one quoted argument, joined by a backslash and an r. Quotes and
    // backslashes inside a line are escaped, and a raw line feed is written as backslash n so that
    // it stays part of its line. The lines +CSQ:15,99 and OK become "+CSQ:15,99\rOK", with no
    // separator behind the last one.
    std::string quoted = "\"";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            quoted += "\\r";
        for (char c : lines[i]) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            if (c == '\n')
                quoted += "\\n";
            else
                quoted += c;
        }
    }
    quoted += "\"";
    // A failed assertion here returns from this helper alone. The calling test goes on, so its
    // later failures may only follow from this one.
    ASSERT_EQ(sim.Ctl("reply " + command + " " + quoted), "");
}

// "Hi" from +46701234567, 1999-01-11 12:00:00, zone octet 0x40.
constexpr const char* kPdu = "0004"
                             "0B916407214365F7"
                             "0000"
                             "99101121000040"
                             "02C834";
// The same digits as kPdu with small letters, so both must read to the same message.
constexpr const char* kLowerCasePdu = "0004"
                                      "0b916407214365f7"
                                      "0000"
                                      "99101121000040"
                                      "02c834";
// Differs from kPdu in one character, a G for the last digit of the time stamp. It is still 44
// characters long, so only a look at the digits themselves can tell that it is bad.
constexpr const char* kNotHexPdu = "0004"
                                   "0B916407214365F7"
                                   "0000"
                                   "9910112100004G"
                                   "02C834";

// The array holds plain pointers, so the contacts have to be deleted one by one; RemoveAll then
// drops the pointers, which no longer point to anything.
void Free(CExtractorContactArray& contacts) {
    for (int i = 0; i < contacts.GetSize(); ++i)
        delete contacts[i];
    contacts.RemoveAll();
}

} // namespace

class ReplyFormsDeviceTest : public GSMDeviceFixture {};

TEST_F(ReplyFormsDeviceTest, OperatorGroupsWithAndWithoutTheAccessTechnology) {
    // Groups one and two carry a fifth field behind the numeric name and group three does not. The
    // two lists behind the empty field are also in brackets but name no operator, so the count
    // must be 3 and not 5.
    Record(Sim(), "AT+COPS=?",
           {"+COPS: (2,\"Op A\",\"OpA\",\"24001\",2),(1,\"Op B\",\"B\",\"24002\",0),"
            "(3,\"Op C\",\"C\",\"24099\"),,(0,1,3,4),(0-2)",
            "OK"});
    CNetworkList list(device);
    ASSERT_TRUE(list.Search());
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetLongname(0), CString(L"Op A"));
    EXPECT_EQ(list.GetShortname(1), CString(L"B"));
    EXPECT_EQ(list.GetNumericname(2), CString(L"24099"));
    // The status is the first value of a group, here the 3 in front of "Op C".
    EXPECT_EQ(list.GetStatus(2), 3);
}

TEST_F(ReplyFormsDeviceTest, PhoneBookSizeInTheLongerFormAndEntriesOfEveryShape) {
    // The first three values are the index range, the longest number and the longest name: 150, 32
    // and 16. The five values behind them must not disturb these.
    Record(Sim(), "AT+CPBR=?", {"+CPBR: (1-150),32,16,255,0,5,40,20", "OK"});
    // The reply is tied to the exact command, so these entries arrive only if GetAll asks for 1 to
    // 150, the range taken from the size answer above.
    Record(Sim(), "AT+CPBR=1,150",
           {"+CPBR: 1,\"+46701234567\",145,\"Alice\"",
            // An empty field behind the index.
            "+CPBR: 2,,\"0701234567\",129,\"Bob\"",
            // A raw line feed inside the quoted name.
            "+CPBR: 3,\"123\",129,\"Ann\nLee\"",
            // A name cut by a line end: refused, and its rest is no entry.
            "+CPBR: 4,\"555\",129,\"Cu", "t\"", "+CPBR: 5,\"556\",129,\"Eve\"", "OK"});
    CSIMExtractor sim(MEMORYTYPE_SIM);
    sim.DisableErrorMessages();
    sim.SetDevice(device);
    ASSERT_TRUE(sim.Init());
    ASSERT_TRUE(sim.InitSize());
    EXPECT_EQ(sim.GetMemorySize(), 150);
    EXPECT_EQ(sim.GetMaxNumberSize(), 32);
    EXPECT_EQ(sim.GetMaxNameSize(), 16);

    CExtractorContactArray contacts;
    ASSERT_TRUE(sim.GetAll(contacts));
    // Five entries were sent and four come back: index 4 is dropped because its name has no
    // closing quote on its line. The loose rest must neither become a contact nor stop the reading
    // before index 5.
    ASSERT_EQ(contacts.GetSize(), 4);
    struct Expected {
        int index;
        const wchar_t* number;
        const wchar_t* name;
    };
    const Expected expected[] = {{1, L"+46701234567", L"Alice"},
                                 {2, L"0701234567", L"Bob"},
                                 {3, L"123", L"Ann\nLee"},
                                 {5, L"556", L"Eve"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(contacts[i]->m_nIndex, expected[i].index);
        EXPECT_EQ(contacts[i]->m_strNumber, CString(expected[i].number));
        EXPECT_EQ(contacts[i]->m_strName, CString(expected[i].name));
    }
    Free(contacts);
}

TEST_F(ReplyFormsDeviceTest, ForwardingNumbersKeepTheirPlusAndStrayLinesAreSkipped) {
    // The first number has a plus although its type is 129, the second has none but is of type
    // 145, which marks an international number. Both must come out with exactly one plus.
    Record(
        Sim(), "AT+CCFC=0,2",
        {"+CCFC: 1,1,\"+420800123456\",129", "+CSSU: 2", "+CCFC: 1,4,\"46701234567\",145", "OK"});
    CCallForwarding forwarding(device);
    ASSERT_TRUE(forwarding.Query(CCallForwarding::UNCONDITIONAL, -1));
    // Three lines stand before the OK, but the +CSSU notice between the two answers is no result.
    ASSERT_EQ(forwarding.GetQueryResultCount(), 2);
    QUERY_STRUCT voice{};
    // The second argument picks the result by its class, the second value of the +CCFC line, and
    // not by its position: 4 finds the second line.
    ASSERT_TRUE(forwarding.GetQueryResult(&voice, 1));
    EXPECT_EQ(CString(voice.szNumber), CString(L"+420800123456"));
    EXPECT_FALSE(voice.bNotActive);
    QUERY_STRUCT fax{};
    ASSERT_TRUE(forwarding.GetQueryResult(&fax, 4));
    EXPECT_EQ(CString(fax.szNumber), CString(L"+46701234567"));
}

TEST_F(ReplyFormsDeviceTest, AValueWithoutBlankAfterTheColonKeepsItsFirstCharacter) {
    // A reader that took a blank after the colon for granted would lose the 1 and report a signal
    // of 5.
    Record(Sim(), "AT+CSQ", {"+CSQ:15,99", "OK"});
    EXPECT_EQ(device->querysignalquality(), 15);
    // The general question returns all that stands behind the colon, so the same rule is checked
    // apart from the number parsing.
    EXPECT_EQ(device->execute_question(L"+CSQ", L"", 3000, false, true), CString(L"15,99"));
}

TEST_F(ReplyFormsDeviceTest, TextModeMessageWithoutAlphaFieldOverSeveralLines) {
    // Text mode has to be chosen before the read, since the answer below has a text header and
    // plain lines instead of a PDU.
    preferences->m_dwSMSMode = 1;
    Record(Sim(), "AT+CMGR=3",
           {"+CMGR: \"REC READ\",\"+46700000001\",\"06/11/20,12:00:00+04\"", "First line",
            "Second line", "OK"});
    const CString read = device->readsmsfromsim(3);
    // What the session hands the text-mode reader: the header behind the status, and the body.
    const int comma = read.Find(L',');
    // The status "REC READ" contains no comma, so the first comma in the answer is the one that
    // ends it.
    ASSERT_GT(comma, 0);
    CSmsText sms;
    ASSERT_TRUE(sms.Extract(read.Mid(comma + 1)));
    EXPECT_EQ(sms.m_address, CString(L"+46700000001"));
    // The +04 behind the time is a zone and does not shift the clock: 12:00:00 is expected as
    // written.
    EXPECT_EQ(sms.m_timeStamp, CTime(2006, 11, 20, 12, 0, 0));
    // The body came as two separate lines and is joined again with a carriage return and line
    // feed, without one at the end.
    EXPECT_EQ(sms.m_text, CString(L"First line\r\nSecond line"));
}

TEST_F(ReplyFormsDeviceTest, TextModeDatesOfEveryFormAndOneThatCannotBeRead) {
    preferences->m_dwSMSMode = 1;
    struct Case {
        const char* what;
        const char* header;
        CTime time; // zero: none read, the time of arrival stands
    };
    // The headers vary in two ways at once, the form of the date and whether an empty alpha field
    // stands before it. The reader cannot rely on the date being at a fixed position.
    const Case cases[] = {
        {"the standard form", "\"REC READ\",\"+46700000001\",,\"09/08/18,19:11:45+08\"",
         CTime(2009, 8, 18, 19, 11, 45)},
        {"a four-digit year and a one-digit month",
         "\"REC READ\",\"+46700000001\",,\"2009/8/18,19:11:45\"", CTime(2009, 8, 18, 19, 11, 45)},
        {"that form without the alpha field",
         "\"REC UNREAD\",\"+46700000001\",\"2009/12/1,7:05:09\"", CTime(2009, 12, 1, 7, 5, 9)},
        {"a date no form reads", "\"REC UNREAD\",\"+46700000001\",,\"18.8.2009 19:11\"", CTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record(Sim(), "AT+CMGR=3", {std::string("+CMGR: ") + c.header, "Meet at 8", "OK"});
        const CString read = device->readsmsfromsim(3);
        const int comma = read.Find(L',');
        ASSERT_GT(comma, 0);
        CSmsText sms;
        ASSERT_TRUE(sms.Extract(read.Mid(comma + 1)));
        EXPECT_EQ(sms.m_address, CString(L"+46700000001"));
        EXPECT_EQ(sms.m_text, CString(L"Meet at 8"));
        // A zero time marks the case whose date cannot be read. The year 2009 stands in that text,
        // so a date read by halves would fall below 2024, while the clock of the machine running
        // the test gives a later year.
        if (c.time.GetTime() != 0)
            EXPECT_EQ(sms.m_timeStamp, c.time);
        else
            EXPECT_GE(sms.m_timeStamp.GetYear(), 2024) << "the time of arrival";
    }
}

TEST_F(ReplyFormsDeviceTest, AFinalErrorEndsAListingAtOnce) {
    // No OK follows the error, so a reader that waits only for the OK it was given would not stop
    // here.
    Record(Sim(), "AT+CMGL=4", {"+CMS ERROR: 321"});
    CStringArray lines;
    // Waiting on for the 60 s a line may take would hang the test past its guard.
    EXPECT_FALSE(device->execute_generic(lines, L"+CMGL=4", 60000, L"OK"));
    EXPECT_EQ(device->execute_genericNew(lines, L"+CMGL=4", 60000, L"OK"), 0);
    // Both calls used the same array, yet the error line is in it once and not twice.
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_EQ(lines[0], CString(L"+CMS ERROR: 321"));
}

class ReplyFormsSessionTest : public LoggedOnFixture {};

TEST_F(ReplyFormsSessionTest, StoredMessageHeadersOfEveryForm) {
    struct Case {
        const char* what;
        int index;
        std::vector<std::string> answer;
        GET_SMS_RESULT result;
        int status;
    };
    // Result 2 goes with a message that was read, 1 with a PDU that was refused. The status must
    // be found by the shape of the header: "6,1,,21" gives 1 and not the index 6, and a header
    // with no status, be it "21" or ",,21", counts as 1 and not as 0.
    const Case cases[] = {
        {"the standard form", 4, {"+CMGR: 0,,21", kPdu, "OK"}, 2, 0},
        {"the alpha field left out", 5, {"+CMGR: 1,21", kPdu, "OK"}, 2, 1},
        {"the index first", 6, {"+CMGR: 6,1,,21", kPdu, "OK"}, 2, 1},
        {"the length alone", 7, {"+CMGR: 21", kPdu, "OK"}, 2, 1},
        {"a PDU in lower case", 8, {"+CMGR: 0,,21", kLowerCasePdu, "OK"}, 2, 0},
        {"a PDU with a character that is no hex digit",
         9,
         {"+CMGR: 0,,21", kNotHexPdu, "OK"},
         1,
         0},
        {"a PDU with a closing quote behind it",
         10,
         {"+CMGR: 0,,21", std::string(kPdu) + "\"", "OK"},
         2,
         0},
        {"a PDU with blanks behind it", 11, {"+CMGR: 0,,21", std::string(kPdu) + "  ", "OK"}, 2, 0},
        {"a quote behind a PDU that is no hex inside",
         12,
         {"+CMGR: 0,,21", std::string(kNotHexPdu) + "\"", "OK"},
         1,
         0},
        {"an empty status", 13, {"+CMGR: ,,21", kPdu, "OK"}, 2, 1},
    };
    for (const Case& c : cases) {
        // Each case has an index of its own, so an answer recorded for one case cannot serve
        // another.
        Record(Sim(), "AT+CMGR=" + std::to_string(c.index), c.answer);
        SMSININFO* read = nullptr;
        EXPECT_EQ(session->GetReceivedSMS(c.index, &read), c.result) << c.what;
        // With no message there is nothing more to compare; the result was checked above.
        if (read == nullptr)
            continue;
        EXPECT_EQ(read->status, c.status) << c.what;
        EXPECT_EQ(read->message->m_text, CString(L"Hi")) << c.what;
        EXPECT_EQ(read->message->m_address, CString(L"+46701234567")) << c.what;
        // The message is held by a more general type, and the time stamp is reached through
        // CSmsIn.
        auto* in = dynamic_cast<CSmsIn*>(read->message);
        ASSERT_NE(in, nullptr);
        // The PDU gives the year as two digits: 99 must become 1999, not 2099.
        EXPECT_EQ(in->m_timeStamp.GetYear(), 1999) << c.what;
        // The caller owns both objects. The message goes first, because its pointer is read from
        // the record.
        delete read->message;
        delete read;
    }
}

// 8-bit user data is data: kept whole, zero octets included, and not shown as a text that
// stops at the first of them.
TEST_F(ReplyFormsSessionTest, EightBitDataIsKeptWholeAndIsNoText) {
    Record(Sim(), "AT+CMGR=14",
           {"+CMGR: 0,,25",
            "0040"
            "0B916407214365F7"
            "0004"
            "21101121000000"
            "0C0605040B8423F000010200FF",
            "OK"});
    SMSININFO* read = nullptr;
    ASSERT_EQ(session->GetReceivedSMS(14, &read), 2);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->message->IsDisplayable());
    EXPECT_TRUE(read->message->m_text.IsEmpty());
    // These five octets are the tail of the last string in the answer; what stands before them
    // there is not part of the data. The zeros at the start and in the middle would cut it short
    // if it were handled as a terminated string.
    EXPECT_EQ(read->message->m_userData, (std::vector<BYTE>{0x00, 0x01, 0x02, 0x00, 0xFF}));
    delete read->message;
    delete read;
}

TEST_F(ReplyFormsSessionTest, AListingPassesOverStrayAndDamagedLines) {
    // The preference is parsed like a phone's answer, and the string read out of it is what the
    // listing takes as the current store.
    const CString store = session->GetPrefMessageStorage();
    CString current;
    ASSERT_TRUE(CAtReply(store).String(current));
    // The PDU behind the "x" header is good in itself, so it must be dropped together with its
    // header. Taken alone, or added to a neighbour, it would spoil the count of 2 or the entries
    // at index 1 and 3.
    Record(Sim(), "AT+CMGL=4",
           {"+CMGL: 1,0,,21", kPdu, "+CSSU: 2", "+CMGL: x,1,,21", kPdu, "+CMGL: 3,1,,21",
            kLowerCasePdu, "OK"});
    CArray<SMSININFO*, SMSININFO*> listed;
    ASSERT_TRUE(session->ListReceivedSMSMessages(SMS_ALL, current, listed));
    ASSERT_EQ(listed.GetSize(), 2);
    EXPECT_EQ(listed[0]->index, 1);
    EXPECT_EQ(listed[1]->index, 3);
    EXPECT_EQ(listed[1]->status, 1);
    for (int i = 0; i < listed.GetSize(); ++i) {
        delete listed[i]->message;
        delete listed[i];
    }
}

TEST_F(ReplyFormsSessionTest, IdentificationAndOperatorAnswersAreReadClean) {
    // The answers differ in form: blanks on both sides, the command's name in front, a leading
    // blank. Only the outer blanks and the name may go; the blank inside the model stays.
    Record(Sim(), "AT+CGMI", {"  Kestrune  ", "OK"});
    Record(Sim(), "AT+CGMM", {"+CGMM: KV-100 GSM ", "OK"});
    Record(Sim(), "AT+CGSN", {" 351234567890123", "OK"});
    EXPECT_EQ(session->GetManufacturer(), CString(L"Kestrune"));
    EXPECT_EQ(session->GetModel(), CString(L"KV-100 GSM"));
    EXPECT_EQ(session->GetImei(), CString(L"351234567890123"));
    // The current operator with the access technology behind it.
    Record(Sim(), "AT+COPS?", {"+COPS: 0,0,\"Op A\",2", "OK"});
    // The name is the third field, and the 2 behind it must not end up in it.
    EXPECT_EQ(session->UpdateNetworkName(CString()), CString(L"Op A"));
}

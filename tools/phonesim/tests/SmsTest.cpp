// Short messages in PDU and text mode: the loop to the phone's own number, status reports,
// storages, listing, reading and deleting.

#include "tools/phonesim/tests/SimHarness.h"

namespace sms_test {

using phonesim::testing::Lines;
using phonesim::testing::Sim;
using phonesim::testing::WriteFile;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// SUBMIT to the simulator's own number +46700000001, status report requested, text "hello".
const std::string kSubmitToSelf = "0031000B916407000000F10000AA05E8329BFD06";
// The length given to +CMGS leaves out the service centre: the string above is 20 octets, and its
// first, 00, is an empty centre address.
const int kSubmitOctets = 19;

// Runs both steps of a PDU send: the command must bring the prompt before the body goes out, ended
// by Ctrl-Z. If the phone refuses the command, its answer is returned behind "no prompt: ", so a
// test for an error code works whichever step failed.
std::string SendPdu(Sim& sim, const std::string& pdu, int octets) {
    std::string prompt = sim.At("AT+CMGS=" + std::to_string(octets));
    if (!Has(prompt, "\r\n> "))
        return "no prompt: " + prompt;
    sim.Write(pdu + "\x1a");
    return sim.ReadFinal();
}

// With +CNMI=2,1,0,1,0 the message is stored and announced by +CMTI, while the status report goes
// straight to the terminal as +CDS.
TEST(Sms, PduToOwnNumberComesBackWithAStatusReport) {
    Sim sim;
    sim.At("ATE0;+CMGF=0;+CNMI=2,1,0,1,0");
    std::string sent = SendPdu(sim, kSubmitToSelf, kSubmitOctets);
    EXPECT_TRUE(Has(sent, "\r\n+CMGS: 0\r\n\r\nOK\r\n")) << sent;
    EXPECT_EQ(sim.ReadUntil("\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    // One extra line is asked for because the report's PDU follows its header.
    std::string report = sim.ReadCode("+CDS: ", 1);
    auto reportLines = Lines(report);
    ASSERT_EQ(reportLines.size(), 2u) << report;
    // 25 octets without the service centre: first octet 1, reference 1, recipient 8 (length, type,
    // six of digits), two time stamps of 7 each, status 1.
    EXPECT_EQ(reportLines[0], "+CDS: 25");
    // SMSC, then STATUS-REPORT: first octet, reference 0, recipient, two stamps, status 0.
    EXPECT_EQ(reportLines[1].substr(0, 22), "07916407000090F906000B");
    EXPECT_TRUE(reportLines[1].ends_with("00"));

    auto read = Lines(sim.At("AT+CMGR=1"));
    ASSERT_EQ(read.size(), 3u);
    // Status 0 is received unread. The 24 octets are first octet 1, sender 8, protocol and coding
    // 2, time stamp 7, length 1 and text 5, again without the service centre.
    EXPECT_EQ(read[0], "+CMGR: 0,,24");
    // DELIVER from the own number, same PID and DCS, stamped, same user data.
    EXPECT_EQ(read[1].substr(0, 38), "07916407000090F9040B916407000000F10000");
    EXPECT_TRUE(read[1].ends_with("05E8329BFD06"));
    EXPECT_TRUE(Has(sim.At("AT+CMGR=1"), "+CMGR: 1,,24")) << "read once, now read";

    std::string second = SendPdu(sim, kSubmitToSelf, kSubmitOctets);
    EXPECT_TRUE(Has(second, "+CMGS: 1")) << "references count up";
}

TEST(Sms, TextModeLoopAndHeaders) {
    Sim sim;
    // +CSDH=1 adds the detail fields to the header, which are checked below.
    sim.At("ATE0;+CMGF=1;+CSDH=1;+CSCS=\"GSM\";+CNMI=2,1,0,0,0");
    EXPECT_TRUE(Has(sim.At("AT+CMGS=\"+46700000001\""), "\r\n> "));
    sim.Write("Hi there\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMGS: 0"));
    EXPECT_EQ(sim.ReadUntil("\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    auto read = Lines(sim.At("AT+CMGR=1"));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read[0].starts_with("+CMGR: \"REC UNREAD\",\"+46700000001\",,\""));
    // Behind the time stamp: number type 145, first octet 4, protocol 0, coding 0, the service
    // centre with its type, and the length, 8 characters for "Hi there".
    EXPECT_TRUE(read[0].ends_with(",145,4,0,0,\"+46700000099\",145,8")) << read[0];
    EXPECT_EQ(read[1], "Hi there");

    // The second value 2 routes a new message straight to the terminal as +CMT, with its text,
    // instead of storing it and announcing its place.
    sim.At("AT+CSDH=0;+CNMI=2,2,0,0,0");
    EXPECT_TRUE(Has(sim.At("AT+CMGS=\"+46700000001\""), "\r\n> "));
    // A carriage return does not send the text: it starts a new line, which arrives as a plain
    // line feed within the message. Only Ctrl-Z sends.
    sim.Write("line one\rline two\x1a");
    std::string sent = sim.ReadFinal();
    EXPECT_TRUE(Has(sent, "\r\n> ")) << "a new prompt for the second line";
    std::string direct = sim.ReadUntil("line two\r\n");
    EXPECT_TRUE(Has(direct, "\r\n+CMT: \"+46700000001\",,\"")) << direct;
    EXPECT_TRUE(Has(direct, "\r\nline one\nline two\r\n"));
}

TEST(Sms, IncomingMessagesFromTheControlChannel) {
    Sim sim;
    sim.At("ATE0;+CMGF=1;+CNMI=2,1,0,0,0");
    EXPECT_EQ(sim.Ctl("sms text +4670555 \"Привет\""), "");
    EXPECT_EQ(sim.ReadUntil("\"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    // The character set is chosen after the message has arrived, so the conversion happens on
    // reading. It covers the sender's number as well as the text, four hex digits a character.
    sim.At("AT+CSCS=\"UCS2\"");
    auto read = Lines(sim.At("AT+CMGR=1"));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1], "041F04400438043204350442");
    EXPECT_TRUE(Has(read[0], "\"002B0034003600370030003500350035\"")) << "number in UCS2 too";
    sim.At("AT+CSCS=\"IRA\";+CMGF=0;+CNMI=2,2,0,0,0");
    // A DELIVER with its service centre, as a network would hand it over.
    EXPECT_EQ(sim.Ctl("sms pdu 07916407000000F9040B916407000000F1000052112100000000"
                      "05C8329BFD06"),
              "");
    auto direct = Lines(sim.ReadUntil("FD06\r\n"));
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(direct[0], "+CMT: ,24");
    // 00 is an empty service centre and 11 has the type bits of a SUBMIT, which only a phone
    // sends. The control channel answers such input with a text starting "ERROR", and good input
    // with nothing.
    EXPECT_EQ(sim.Ctl("sms pdu 0011").rfind("ERROR", 0), 0u) << "a SUBMIT is no delivery";

    // A module that writes an empty line between the header and the body.
    Sim blank({"--profile", "falcom"});
    // The same message as above, but the raw text is compared, so that the empty line between
    // header and body is seen.
    blank.At("ATE0;+CMGF=0;+CNMI=2,2,0,0,0");
    EXPECT_EQ(blank.Ctl("sms pdu 07916407000000F9040B916407000000F1000052112100000000"
                        "05C8329BFD06"),
              "");
    EXPECT_TRUE(Has(blank.ReadUntil("FD06\r\n"), "\r\n+CMT: ,24\r\n\r\n07916407"));
    EXPECT_EQ(sim.Ctl("sms pdu zz").rfind("ERROR", 0), 0u);
}

TEST(Sms, WriteSendFromStorageListAndDelete) {
    Sim sim;
    sim.At("ATE0;+CMGF=1;+CNMI=1,1,0,0,0");
    EXPECT_TRUE(Has(sim.At("AT+CMGW=\"+4670999\""), "\r\n> "));
    sim.Write("draft\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMGW: 1"));
    EXPECT_TRUE(Has(sim.At("AT+CMGW"), "\r\n> "));
    // Escape leaves the prompt with a plain OK and stores nothing, so +CPMS below still counts one
    // message of 20.
    sim.Write("cancelled\x1b");
    EXPECT_TRUE(Has(sim.ReadFinal(), "OK"));
    EXPECT_TRUE(Has(sim.At("AT+CPMS?"), "+CPMS: \"SM\",1,20,\"SM\",1,20,\"SM\",1,20"));
    EXPECT_TRUE(Has(sim.At("AT+CMSS=1"), "+CMSS: 0"));
    // The stored draft goes to the phone's own number in place of the one saved with it, so it
    // comes back as a received message in place 2.
    EXPECT_TRUE(Has(sim.At("AT+CMSS=1,\"+46700000001\""), "+CMSS: 1"));
    // Waits until the looped message is stored; a listing made earlier could miss it.
    sim.ReadUntil("\"SM\",2\r\n");
    auto all = Lines(sim.At("AT+CMGL=\"ALL\""));
    ASSERT_EQ(all.size(), 5u);
    // Sending from storage turned the draft's status into sent, but its place and saved number
    // remain.
    EXPECT_EQ(all[0], "+CMGL: 1,\"STO SENT\",\"+4670999\",,");
    EXPECT_EQ(all[1], "draft");
    EXPECT_TRUE(all[2].starts_with("+CMGL: 2,\"REC UNREAD\",\"+46700000001\",,\""));
    EXPECT_EQ(all[3], "draft");
    // One line, the OK, is left: the listing of all messages counted as reading them.
    EXPECT_EQ(Lines(sim.At("AT+CMGL=\"REC UNREAD\"")).size(), 1u) << "listing marked it read";
    sim.At("AT+CMGF=0");
    auto pduList = Lines(sim.At("AT+CMGL=4"));
    ASSERT_EQ(pduList.size(), 5u);
    // In PDU mode the status is a number: 3 is stored and sent, 1 is received and read.
    EXPECT_TRUE(pduList[0].starts_with("+CMGL: 1,3,,"));
    EXPECT_TRUE(pduList[2].starts_with("+CMGL: 2,1,,"));
    EXPECT_EQ(sim.At("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CMGR=1"), "+CMS ERROR: 321"));
    // Flag 4 deletes everything whatever the index says; place 1 is already empty here and still
    // gives OK.
    EXPECT_EQ(sim.At("AT+CMGD=1,4"), "\r\nOK\r\n");
    EXPECT_TRUE(Has(sim.At("AT+CPMS?"), "\"SM\",0,20"));
    EXPECT_TRUE(Has(sim.At("AT+CMGD=99"), "+CMS ERROR: 321"));
}

// The fourth +CNMI value is 2 here, so reports are kept in their own storage "SR" and announced by
// +CDSI.
TEST(Sms, StoredStatusReportsAndStorages) {
    Sim sim;
    sim.At("ATE0;+CMGF=0;+CNMI=2,1,0,2,0");
    SendPdu(sim, kSubmitToSelf, kSubmitOctets);
    std::string urcs = sim.ReadUntil("+CDSI: \"SR\",1\r\n");
    EXPECT_TRUE(Has(urcs, "+CMTI: \"SM\",1"));
    EXPECT_TRUE(Has(urcs, "+CDSI: \"SR\",1"));
    // Makes a further report for reference 0 with status 70; it takes the next place in "SR" and
    // leaves the first report alone.
    EXPECT_EQ(sim.Ctl("report 0 70"), "");
    EXPECT_EQ(sim.ReadUntil("\"SR\",2\r\n"), "\r\n+CDSI: \"SR\",2\r\n");
    // Naming one storage changes only the one for reading and deleting, so the first pair shows
    // "SR" with 2 of 10 and the other two stay at "SM".
    EXPECT_TRUE(Has(sim.At("AT+CPMS=\"SR\""), "+CPMS: 2,10,1,20,1,20"));
    sim.At("AT+CMGF=1");
    auto report = Lines(sim.At("AT+CMGR=2"));
    // A report has no text: its fields all stand in the header, so only that line and the OK come
    // back.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_TRUE(report[0].starts_with("+CMGR: \"REC UNREAD\",6,0,\"+46700000001\",145,\""));
    EXPECT_TRUE(report[0].ends_with("\",70")) << report[0];
    // "SR" can be read but not chosen for writing or sending.
    EXPECT_TRUE(Has(sim.At("AT+CPMS=\"SM\",\"SR\""), "+CMS ERROR: 302"));
    EXPECT_TRUE(Has(sim.At("AT+CPMS=\"XX\""), "+CMS ERROR: 302"));
    EXPECT_TRUE(Has(sim.At("AT+CPMS=\"MT\",\"MT\",\"MT\""), "+CPMS: 1,50,1,50,1,50"));
}

TEST(Sms, BadInputAndMissingNetworkGiveTheStandardErrors) {
    std::string dir = phonesim::testing::MakeTempDir();
    // One place in each storage lets a second message find the memory full.
    std::string profile = WriteFile(dir, "tiny.profile", "sms_storage = SM:1 ME:1 SR:1\n");
    Sim sim({"--profile", profile});
    sim.At("ATE0;+CMGF=0");
    // A length that is zero or no number is refused at once, before any prompt.
    EXPECT_TRUE(Has(sim.At("AT+CMGS=0"), "+CMS ERROR: 304"));
    EXPECT_TRUE(Has(sim.At("AT+CMGS=abc"), "+CMS ERROR: 304"));
    // The PDU is good, but the command promised one octet more than the 19 it holds.
    EXPECT_TRUE(Has(SendPdu(sim, kSubmitToSelf, kSubmitOctets + 1), "+CMS ERROR: 304"))
        << "length does not match";
    EXPECT_TRUE(Has(SendPdu(sim, "00GG", 1), "+CMS ERROR: 304"));
    EXPECT_TRUE(Has(SendPdu(sim, "0031000B916407000000F10000AA05E832", 17), "+CMS ERROR: 304"))
        << "user data cut short";
    // Here the length is right, two octets, but 04 has the type bits of a DELIVER.
    EXPECT_TRUE(Has(SendPdu(sim, "000400", 2), "+CMS ERROR: 304")) << "not a SUBMIT";
    sim.At("AT+CMGF=1");
    EXPECT_TRUE(Has(sim.At("AT+CMGW"), "> "));
    sim.Write("one\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMGW: 1"));
    EXPECT_TRUE(Has(sim.At("AT+CMGW"), "> "));
    sim.Write("two\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMS ERROR: 322")) << "memory full";
    EXPECT_TRUE(Has(sim.At("AT+CMGS=\"+46700000001\""), "> "));
    // One message holds 160 characters of the default alphabet; 200 are refused, not split.
    sim.Write(std::string(200, 'x') + "\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMS ERROR: 305")) << "too long for one message";
    sim.Ctl("reg 0");
    // Without a network the prompt still comes; the error follows only when the text is sent. The
    // plain AT afterwards shows that the phone has left the prompt.
    EXPECT_TRUE(Has(sim.At("AT+CMGS=\"+46700000001\""), "> "));
    sim.Write("x\x1a");
    EXPECT_TRUE(Has(sim.ReadFinal(), "+CMS ERROR: 331"));
    EXPECT_EQ(sim.At("AT"), "\r\nOK\r\n");
}

TEST(Sms, SettingsReadBack) {
    Sim sim;
    sim.At("ATE0");
    struct Case {
        const char* command;
        const char* expected;
    };
    // The cases share one simulator and run in order, so the default service centre must be read
    // before the next case replaces it. Most pair a setting with its query in one line, so the
    // answer shows what was really kept.
    for (const auto& c : std::vector<Case>{
             {"AT+CSCA?", "+CSCA: \"+46700000099\",145"},
             {"AT+CSCA=\"0123\",129;+CSCA?", "+CSCA: \"0123\",129"},
             {"AT+CSMP=49,170,0,8;+CSMP?", "+CSMP: 49,170,0,8"},
             {"AT+CSCS=?", "+CSCS: (\"GSM\",\"IRA\",\"8859-1\",\"UCS2\")"},
             {"AT+CSCS=\"8859-1\";+CSCS?", "+CSCS: \"8859-1\""},
             {"AT+CNMI=1,1,0,1,0;+CNMI?", "+CNMI: 1,1,0,1,0"},
             {"AT+CNMI=?", "+CNMI: (0-3),(0-3),(0,2),(0-2),(0,1)"},
             {"AT+CMGF?", "+CMGF: 0"},
             {"AT+CMGF=2", "+CMS ERROR: 303"},
             {"AT+CPMS=?", "+CPMS: (\"ME\",\"SM\",\"SR\",\"MT\"),(\"ME\",\"SM\",\"MT\")"},
         }) {
        EXPECT_TRUE(Has(sim.At(c.command), c.expected)) << c.command;
    }
}

// Mode 0 holds indications back: the message is stored, yet nothing reaches the terminal. Changing
// to mode 2 first gives its exact OK and then the kept indication, so the two do not mix.
TEST(Sms, BufferedIndicationsArriveWhenTheTerminalAsksForThem) {
    Sim sim;
    sim.At("ATE0;+CMGF=1;+CNMI=0,1,0,0,0");
    sim.Ctl("sms text +4670555 first");
    EXPECT_EQ(sim.Drain(), "");
    EXPECT_EQ(sim.At("AT+CNMI=2,1,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(sim.ReadUntil("\"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
}

} // namespace

} // namespace sms_test

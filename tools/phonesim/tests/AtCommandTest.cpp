// The line discipline and the common commands, through the pseudo-terminal as a serial client.

#include "tools/phonesim/tests/SimHarness.h"

using phonesim::testing::Lines;
using phonesim::testing::Sim;

namespace {

struct Case {
    const char* command;
    const char* expected; // must appear in the answer
};

// The cases run in order on the one phone, so settings carry over from row to row. EXPECT lets the
// remaining rows run after a mismatch, and the message names the command.
void RunTable(Sim& sim, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::string answer = sim.At(c.command);
        EXPECT_NE(answer.find(c.expected), std::string::npos)
            << "command " << c.command << " gave " << answer;
    }
}

TEST(AtCommand, GenericPhoneAnswersTheCommonCommands) {
    Sim sim;
    ASSERT_TRUE(sim.Started());
    // The first row shows the framing: the echo AT with its CR, then CR LF, OK, CR LF. Row order
    // matters further down: ATS0? reads 002 after ATS0=2 and 000 after AT&F has reset it. The CMEE
    // rows send the same bad index three times and get a numeric error, a worded one and the plain
    // ERROR.
    RunTable(sim, {
                      {"AT", "AT\r\r\nOK\r\n"},
                      {"AT+CGMI", "\r\nKestrune\r\n\r\nOK\r\n"},
                      {"AT+CGMM", "\r\nKV-100 GSM\r\n"},
                      {"AT+CGMR", "\r\n1.00\r\n"},
                      {"AT+CGSN", "\r\n351234567890123\r\n"},
                      {"AT+CIMI", "\r\n240011234567890\r\n"},
                      {"AT+CPIN?", "+CPIN: READY\r\n\r\nOK"},
                      {"AT+CSQ", "+CSQ: 20,99\r\n\r\nOK"},
                      {"AT+CSQ=?", "+CSQ: (0-31,99),(0-7,99)"},
                      {"AT+CREG?", "+CREG: 0,1\r\n"},
                      {"AT+CREG=2;+CREG?", "+CREG: 2,1,\"00C3\",\"1A2B\""},
                      {"AT+CGREG=1;+CGREG?", "+CGREG: 1,1"},
                      {"AT+CREG=3", "\r\nERROR\r\n"},
                      {"AT+CPAS", "+CPAS: 0\r\n"},
                      {"AT+CFUN?", "+CFUN: 1"},
                      {"AT+CIND=?", "(\"signal\",(0-5))"},
                      {"AT+CIND?", "+CIND: 5,4,1,0,0,0,0,0"},
                      {"AT+COPS?", "+COPS: 0,0,\"Kestrune Mobile\""},
                      {"AT+COPS=3,2;+COPS?", "+COPS: 0,2,\"24001\""},
                      {"AT+COPS=?",
                       "+COPS: (2,\"Kestrune Mobile\",\"Kestrune\",\"24001\"),(1,\"Northwave\","
                       "\"NWave\",\"24002\"),(3,\"Barred Net\",\"Barred\",\"240030\"),,(0,1,2,3,"
                       "4),(0,1,2)"},
                      {"AT+CLIP=1;+CLIP?", "+CLIP: 1,1"},
                      {"AT+CNUM", "+CNUM: ,\"+46700000001\",145"},
                      {"AT+NOSUCH", "\r\nERROR\r\n"},
                      {"ATI", "Kestrune\r\n\r\nKV-100 GSM"},
                      {"ATS0=2", "OK"},
                      {"ATS0?", "\r\n002\r\n"},
                      {"AT&F", "OK"},
                      {"ATS0?", "\r\n000\r\n"},
                      {"ATS0=0X4", "OK"},
                      {"ATV1E1", "OK"},
                      {"AT+CMEE=1;+CPBR=0", "+CME ERROR: 21"},
                      {"AT+CMEE=2;+CPBR=0", "+CME ERROR: invalid index"},
                      {"AT+CMEE=0;+CPBR=0", "\r\nERROR\r\n"},
                  });
}

TEST(AtCommand, VendorProfilesAnswerAsTheirDevices) {
    struct ProfileCase {
        const char* profile;
        std::vector<Case> cases;
    };
    // Some rows expect a refusal, so a profile is also tested for what its device lacks: t68
    // accepts AT*ECAM=1 while eds must answer ERROR, and nokia6310 refuses AT+CPAS, which the
    // generic phone answers.
    std::vector<ProfileCase> profiles{
        {"t68",
         {{"AT+CGMM", "\r\nT68\r\n"},
          {"AT+CGMI", "ERICSSON"},
          {"AT*ECAM=1", "OK"},
          {"AT*ECAM?", "*ECAM: 1"},
          {"AT+CHUP", "OK"},
          {"AT+CKPD=\"E\",0,0", "OK"}}},
        {"nokia6310",
         {{"AT+CGMM", "\r\nNokia 6310i\r\n"},
          {"AT+CPAS", "\r\nERROR\r\n"},
          {"AT+CIND?", "+CIND: 0,1,0\r\n"},
          {"AT+CIND=?", "(\"call_setup\",(0-3))"}}},
        {"mc35",
         {{"AT+CGMM", "MC35"},
          {"AT^SNFS=3", "OK"},
          {"AT^SGCONF=1400", "OK"},
          {"AT+CPBS=\"ME\"", "ERROR"},
          {"AT+CLVL=?", "+CLVL: (0-4)"}}},
        {"falcom",
         {{"AT+CGMM", "TRUXEN FALCOM A2"}, {"AT+WCDM=0,1", "OK"}, {"AT+VGR?", "+VGR: 3"}}},
        {"eds", {{"AT+CGMM", "EDS-2200"}, {"AT%CPI=1", "OK"}, {"AT*ECAM=1", "ERROR"}}},
        {"mo190", {{"AT+CGMM", "MO190 GPRS"}, {"AT+VIP=2", "OK"}, {"AT+CIND?", "+CIND: 0,1,0"}}},
        {"wirelesspack",
         {{"AT+CGMM", "\r\nGPRS Card\r\n\r\nWireless Pack\r\n\r\nRev 2\r\n"},
          {"AT_OCSCI=1", "OK"}}},
        {"multiband", {{"AT+CGMM", "\r\n MULTIBAND  900E  1800\r\n"}, {"AT+SPEAKER=1", "OK"}}},
        {"firstfone", {{"AT+CGMM", "GSM-900 FirstFone"}, {"AT+VSMV?", "+VSMV: 3,12"}}},
    };
    for (const auto& p : profiles) {
        // Puts the profile's name into each failure below, as the rows alone do not tell it.
        SCOPED_TRACE(p.profile);
        Sim sim({"--profile", p.profile});
        ASSERT_TRUE(sim.Started());
        RunTable(sim, p.cases);
    }
    // Vendor commands are not heard on the generic phone.
    Sim generic;
    // Each of these is accepted under one of the profiles above, which shows that the refusal
    // comes from the profile and not from a misspelt command.
    for (const char* vendor : {"AT*ECAM=1", "AT%CPI=1", "AT_OCSCI=1", "AT+WCDM=0,1"})
        EXPECT_NE(generic.At(vendor).find("ERROR"), std::string::npos) << vendor;
}

TEST(AtCommand, EchoVerboseAndQuietModes) {
    Sim sim;
    // The line that turns echo off is itself still echoed; the next one is the first without it.
    EXPECT_EQ(sim.At("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(sim.At("AT"), "\r\nOK\r\n");
    sim.Write("ATV0\r");
    // With V0 a result is a digit and CR, 0 for OK and 4 for ERROR. Information text keeps its
    // closing CR LF but loses the one in front.
    EXPECT_EQ(sim.ReadUntil("0\r"), "0\r");
    sim.Write("AT+CSQ\r");
    EXPECT_EQ(sim.ReadUntil("\r\n0\r"), "+CSQ: 20,99\r\n0\r");
    sim.Write("AT+NOSUCH\r");
    EXPECT_EQ(sim.ReadUntil("4\r"), "4\r");
    // Q1 already applies to the line that sets it, so not even this command's own OK may appear.
    sim.Write("ATV1Q1\r");
    EXPECT_EQ(sim.Drain(), "");
    // The reverse case: Q0 takes effect in time for the OK, while E1 comes too late for the echo
    // of its own line and shows only on the next.
    EXPECT_EQ(sim.At("ATQ0E1"), "\r\nOK\r\n");
    EXPECT_EQ(sim.At("AT"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(sim.At("ATE0Z"), "ATE0Z\r\r\nOK\r\n") << "ATZ restores echo on";
}

TEST(AtCommand, LineFramingJoinedCommandsAndRepeat) {
    Sim sim;
    sim.At("ATE0");
    // CR LF from the terminal, lower case, noise before "AT" and backspace editing.
    sim.Write("at+csq\r\n");
    EXPECT_EQ(sim.ReadFinal(), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    // The backspace removes the X, leaving AT+CSQ.
    sim.Write("xx\nAT+CSQX\b\r");
    EXPECT_EQ(sim.ReadFinal(), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    // Joined commands each give their information text but share one final OK.
    EXPECT_EQ(Lines(sim.At("AT+CGMI;+CGMM;+CSQ")),
              (std::vector<std::string>{"Kestrune", "KV-100 GSM", "+CSQ: 20,99", "OK"}));
    // The first failing command ends the line; the rest does not run.
    EXPECT_EQ(Lines(sim.At("AT+CGMI;+NOSUCH;+CGMM")),
              (std::vector<std::string>{"Kestrune", "ERROR"}));
    sim.At("AT+CGSN");
    // A/ runs the previous line again as soon as the slash arrives, without a CR. The AT+CGSN
    // before it is therefore part of the test.
    sim.Write("A/");
    EXPECT_EQ(sim.ReadFinal(), "\r\n351234567890123\r\n\r\nOK\r\n");
}

TEST(AtCommand, MalformedLinesGetErrorsAndNeverStopThePhone) {
    Sim sim;
    sim.At("ATE0");
    // The lines fail for different reasons: a missing name or value, an unclosed quote, a reversed
    // index range (5,1), an unknown character set, numbers outside the accepted range, and tones
    // with no call in progress. ERROR is searched for as a substring, so the exact form of the
    // error is left open.
    const char* bad[] = {"AT+",         "AT+CPIN=\"1234",
                         "AT+CREG=abc", "ATS=1",
                         "AT+CPBR=5,1", "AT+CMGR=",
                         "AT&",         "AT+CSQ?",
                         "AT+COPS=9",   "AT+CSCS=\"KLINGON\"",
                         "ATE7",        "AT+CPBW=1,\"+1x\"",
                         "AT+CNMI=9",   "AT+VTS=1",
                         "AT+CHLD=9",   "AT+CCFC=9,2"};
    for (const char* line : bad) {
        std::string answer = sim.At(line);
        EXPECT_TRUE(answer.find("ERROR") != std::string::npos) << line << " gave " << answer;
    }
    std::string longLine = "AT+CPBF=\"" + std::string(5000, 'x') + "\"";
    EXPECT_NE(sim.At(longLine).find("ERROR"), std::string::npos);
    // The length counts the two letters and four bytes that are not printable ASCII.
    std::string binary("AT\x01\x02\xff\xfe", 6);
    EXPECT_NE(sim.At(binary).find("ERROR"), std::string::npos);
    // The comparison is exact, so leftovers of the bad lines in front of this answer would fail it
    // as well.
    EXPECT_EQ(sim.At("AT"), "\r\nOK\r\n") << "still answering";
}

TEST(AtCommand, OperatorSelection) {
    Sim sim;
    sim.At("ATE0");
    // Choosing by number does not change how the operator is read back: the next answer has format
    // 0 and the long name. Only AT+COPS=3 is shown to change the format, in the table of common
    // commands.
    EXPECT_NE(sim.At("AT+COPS=1,2,\"24002\"").find("OK"), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS?").find("+COPS: 1,0,\"Northwave\""), std::string::npos);
    // Status 5 is registered while roaming; at home it is 1.
    EXPECT_NE(sim.At("AT+CREG?").find("+CREG: 0,5"), std::string::npos) << "away from home";
    EXPECT_NE(sim.At("AT+COPS=1,2,\"240030\"").find("ERROR"), std::string::npos)
        << "forbidden network, six digits";
    EXPECT_NE(sim.At("AT+COPS=1,2,\"99999\"").find("ERROR"), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS=0").find("OK"), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS?").find("+COPS: 0,0,\"Kestrune Mobile\""), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS=2").find("OK"), std::string::npos);
    // Matching up to the CR LF makes sure that no format or operator follows the mode once the
    // phone is deregistered.
    EXPECT_NE(sim.At("AT+COPS?").find("+COPS: 2\r\n"), std::string::npos);
    // Ctl gives an empty string for a command that succeeds with nothing to report, and text
    // starting with ERROR for a refused one. The quotes keep the two-word name a single argument.
    EXPECT_EQ(sim.Ctl("operator add 1 \"Six Digit\" Six 310260"), "");
    EXPECT_NE(sim.At("AT+COPS=?").find("(1,\"Six Digit\",\"Six\",\"310260\")"), std::string::npos);

    // A network that accepts the choice and then registers the phone elsewhere.
    EXPECT_EQ(sim.Ctl("operator divert 99999").rfind("ERROR", 0), 0u) << "not a listed operator";
    EXPECT_EQ(sim.Ctl("operator divert 24001"), "");
    // The choice is answered with OK although the phone ends up on 24001, so a client learns the
    // real network only by asking again.
    EXPECT_NE(sim.At("AT+COPS=1,2,\"24002\"").find("OK"), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS?").find("+COPS: 1,0,\"Kestrune Mobile\""), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS=1,2,\"240030\"").find("ERROR"), std::string::npos)
        << "a forbidden choice is still refused";
    EXPECT_EQ(sim.Ctl("operator divert off"), "");
    EXPECT_NE(sim.At("AT+COPS=1,2,\"24002\"").find("OK"), std::string::npos);
    EXPECT_NE(sim.At("AT+COPS?").find("+COPS: 1,0,\"Northwave\""), std::string::npos);
}

TEST(AtCommand, RegistrationAndSignalFromTheControlChannel) {
    Sim sim;
    sim.At("ATE0");
    // Both reports are switched on first, since the exact reads below wait for unsolicited lines.
    // Mode 2 adds area and cell to the status, mode 1 gives the status alone.
    sim.At("AT+CREG=2;+CGREG=1");
    EXPECT_EQ(sim.Ctl("reg 2"), "");
    // While the phone is searching there is no cell, so even mode 2 reports only the status.
    EXPECT_EQ(sim.ReadUntil("\r\n+CREG: 2\r\n"), "\r\n+CREG: 2\r\n");
    EXPECT_EQ(sim.Ctl("reg 1"), "");
    EXPECT_EQ(sim.ReadUntil("\"1A2B\"\r\n"), "\r\n+CREG: 1,\"00C3\",\"1A2B\"\r\n");
    EXPECT_EQ(sim.Ctl("greg 0"), "");
    EXPECT_EQ(sim.ReadUntil("\r\n+CGREG: 0\r\n"), "\r\n+CGREG: 0\r\n");
    EXPECT_EQ(sim.Ctl("signal 7 3"), "");
    EXPECT_NE(sim.At("AT+CSQ").find("+CSQ: 7,3"), std::string::npos);
    // Strength is 0 to 31 or 99, so 40 is refused.
    EXPECT_EQ(sim.Ctl("signal 40").rfind("ERROR", 0), 0u);
    EXPECT_EQ(sim.Ctl("bogus").rfind("ERROR", 0), 0u);
    EXPECT_EQ(sim.Ctl("").rfind("ERROR", 0), 0u);
}

TEST(AtCommand, FunctionalityOffLeavesTheNetwork) {
    Sim sim;
    sim.At("ATE0");
    EXPECT_NE(sim.At("AT+CFUN=0").find("OK"), std::string::npos);
    EXPECT_NE(sim.At("AT+CREG?").find("+CREG: 0,0"), std::string::npos);
    // Without a network the dial command ends in NO CARRIER rather than ERROR: the command was
    // understood, but the call could not be made.
    EXPECT_NE(sim.At("ATD123;").find("NO CARRIER"), std::string::npos);
    EXPECT_NE(sim.At("AT+CFUN=1").find("OK"), std::string::npos);
    // Registration comes back with full functionality, without a new AT+COPS.
    EXPECT_NE(sim.At("AT+CREG?").find("+CREG: 0,1"), std::string::npos);
    EXPECT_NE(sim.At("AT+CFUN=7").find("ERROR"), std::string::npos);
}

} // namespace

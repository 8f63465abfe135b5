/*
 * Runs the device's AT commands against the phone simulator and checks each outcome from several
 * sides: the value returned to the caller, the call state kept by the device, and the text that
 * reached the phone, read from Sim().Log(). Sim().Ctl() plays the phone's and the network's part:
 * it rings, answers, hangs up, injects reports and faults, and tells what was sent. An accepted
 * order gives an empty string, a "get" order gives data. The order of steps matters, since
 * settings such as +CMEE or +CMGF stay in force on the phone and decide how later commands are
 * answered.
 */
#include "gsm/tests/GSMDeviceFixture.h"

#include "gsm/Sms.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using gsm::testing::GSMDeviceFixture;
using gsm::testing::kCodeState;
using gsm::testing::Posted;

// Takes the fixture with its default profile and preferences; tests that need others derive a
// class of their own.
class ATTransactionTest : public GSMDeviceFixture {};

TEST_F(ATTransactionTest, SetQuestionGenericGetAndSendAnswers) {
    EXPECT_TRUE(device->execute_set(L"+CMEE=0", 3000));
    EXPECT_FALSE(device->execute_set(L"+CFUN=99", 3000)) << "ERROR";
    // execute_set accepts only a bare final result. +CGMI is answered with a line of text before
    // its OK, so it fails here, although execute_generic below succeeds with the same command.
    EXPECT_FALSE(device->execute_set(L"+CGMI", 3000)) << "a line before OK";

    // An empty expected value stands for two outcomes, an ERROR and an answer that lacks the
    // command's prefix, because execute_question returns an empty string for both.
    struct Question {
        const wchar_t* cmd;
        const wchar_t* args;
        bool noOk;
        const wchar_t* expected;
    };
    const Question questions[] = {
        {L"+CSQ", L"", false, L"20,99"},
        {L"+CPAS", L"", false, L"0"},
        {L"+CSQ", L"", true, L"20,99"},
        {L"+CGSN", L"", false, L""}, // no prefix in the answer
        {L"+CFUN", L"=?", false, L"(0,1,4),(0-1)"},
        {L"+CFUN", L"=99", false, L""}, // ERROR
        {L"+CSQ", L"=1", false, L""},
    };
    for (const Question& q : questions) {
        EXPECT_EQ(device->execute_question(q.cmd, q.args, 3000, q.noOk, true), CString(q.expected))
            << platform::ToUtf8(q.cmd) << platform::ToUtf8(q.args);
        // A refusal counts as a response too, so an empty result does not by itself mean that the
        // phone is silent.
        EXPECT_TRUE(device->haveresponse());
    }

    CStringArray lines;
    EXPECT_TRUE(device->execute_generic(lines, L"+CGMI", 3000, L"OK"));
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_EQ(lines[0], CString(L"Kestrune"));
    EXPECT_FALSE(device->execute_generic(lines, L"+CFUN=99", 3000, L"OK"));
    // The list still held the line of the successful call; a failed execute_generic must not leave
    // it there for the caller to take as an answer.
    EXPECT_EQ(lines.GetSize(), 0);
    CString line;
    EXPECT_TRUE(device->execute_generic(line, L"+CGMM", 3000));
    EXPECT_EQ(line, CString(L"KV-100 GSM"));

    // The result is a code and not a line count: 1 when the expected OK came, 0 when the phone
    // reported an error, and -1 when the line is gone, as the vanished port test shows.
    EXPECT_EQ(device->execute_genericNew(lines, L"+CGMR", 3000, L"OK"), 1);
    // Must come before the failing +CFUN=99: the test began with +CMEE=0, under which the phone
    // says plain "ERROR". With 1 it gives "+CME ERROR:" and a code, and execute_genericNew keeps
    // that line for the caller.
    EXPECT_EQ(device->execute_genericNew(lines, L"+CMEE=1", 3000, L"OK"), 1);
    EXPECT_EQ(device->execute_genericNew(lines, L"+CFUN=99", 3000, L"OK"), 0);
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_EQ(lines[0].Left(11), CString(L"+CME ERROR:"));

    CString reply;
    EXPECT_TRUE(device->execute_get(reply, L"AT+CGSN\r\n", 3000));
    EXPECT_EQ(reply, CString(L"351234567890123"));
    // A timeout of 0 still reports success but brings no answer; the reply is emptied, so the
    // number from the call before cannot be mistaken for a new one.
    EXPECT_TRUE(device->execute_get(reply, L"AT+CGSN\r\n", 0));
    EXPECT_TRUE(reply.IsEmpty());
    // execute_send puts "AT" in front itself, while execute_get above takes the complete text with
    // its line end.
    EXPECT_TRUE(device->execute_send(L"+CSQ"));
    EXPECT_EQ(device->getlastread(), CString(L"AT+CSQ")) << "the echo";
}

TEST_F(ATTransactionTest, SignalAndStateQueries) {
    EXPECT_EQ(device->querysignalquality(), 20);
    ASSERT_EQ(Sim().Ctl("signal 99"), "");
    // In +CSQ the value 99 means that the strength is not known, so the query gives -1. It does
    // not overwrite the stored 20, which retrievesignalquality() goes on returning.
    EXPECT_EQ(device->querysignalquality(), -1);
    EXPECT_EQ(device->retrievesignalquality(), 20) << "the last valid value stays";

    EXPECT_TRUE(device->querystate());
    EXPECT_EQ(device->GetState(), STATE_IDLE);
}

TEST_F(ATTransactionTest, VoiceCallSetUpAnswerAndHangUp) {
    ASSERT_TRUE(device->execute_call(L"+46701234567", CALLTYPE_VOICE, false));
    EXPECT_EQ(device->GetState(), STATE_SETUP);
    EXPECT_EQ(device->GetCallDirection(), DIRECTION_OUTGOING);
    ASSERT_TRUE(WaitForState(STATE_SETUP));
    EXPECT_NE(Sim().Ctl("get calls").find("out"), std::string::npos);

    // While the call is set up other commands are refused without touching the line (a
    // character sent now would abort the dial).
    EXPECT_FALSE(device->execute_set(L"+CMEE=1", 3000));
    EXPECT_EQ(device->execute_question(L"+CSQ", L"", 3000, false, true), CString());
    CStringArray lines;
    EXPECT_FALSE(device->execute_generic(lines, L"+CGMI", 3000, L"OK"));
    // A false or empty result could also come from the phone; only the log proves that the refused
    // commands were never written.
    EXPECT_EQ(Sim().Log().find("CMEE=1"), std::string::npos);
    EXPECT_EQ(Sim().Log().find("AT+CSQ"), std::string::npos);

    // The far side answers: the dial's "OK" comes, and the call list shows the call active.
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(QueryTakenDial());
    ASSERT_TRUE(WaitForState(STATE_CONNECTED));
    EXPECT_EQ(device->GetState(), STATE_CONNECTED);

    EXPECT_TRUE(device->execute_hangup());
    EXPECT_EQ(device->GetState(), STATE_IDLE);
    // This side ended the call, so the flag stays 0; the next test lets the far side hang up and
    // expects 1.
    EXPECT_EQ(device->GetRemoteEnded(), 0);
    ASSERT_TRUE(WaitForState(STATE_IDLE));
    EXPECT_EQ(Sim().Ctl("get calls"), "");
}

TEST_F(ATTransactionTest, FarSideEndingTheCallIsRemoteEnded) {
    ASSERT_EQ(Sim().Ctl("call +46701112233"), "");
    ASSERT_TRUE(WaitForState(STATE_SETUP));
    EXPECT_TRUE(device->execute_set(L"A", 5000)) << "the answer command";
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(WaitForState(STATE_IDLE)) << "NO CARRIER";
    EXPECT_EQ(device->GetRemoteEnded(), 1);
}

TEST_F(ATTransactionTest, DialWithoutEchoSucceedsOnceWritten) {
    ASSERT_EQ(Sim().Ctl("fault noecho on"), "");
    EXPECT_TRUE(device->execute_call(L"0701234567", CALLTYPE_VOICE, true));
    EXPECT_EQ(device->GetState(), STATE_SETUP);
    // The dial works with an echo timeout of its own. If that stayed in place, later commands
    // would wait for their echo by the wrong limit.
    EXPECT_EQ(device->GetEchoTimeout(), CGSMDevice::kDefaultEchoTimeout) << "restored";
}

// Dials by pressing the phone's keys with AT+CKPD instead of ATD. The key time and the sleep are
// set low here, which keeps the test short.
class KeystrokeCallTest : public GSMDeviceFixture {
protected:
    std::string Profile() const override { return "t68"; }
    void ConfigurePreferences(GSMPreferences& p) override {
        p.m_dwKeystrokeTime = 1;
        p.m_dwKeystrokeSleep = 10;
    }
};

TEST_F(KeystrokeCallTest, NumbersAreDialledByKeyPresses) {
    EXPECT_TRUE(device->execute_keystroke_call(L"+4670123"));
    const std::string log = Sim().Log();
    EXPECT_NE(log.find("AT+CLCK=\"CS\",0"), std::string::npos);
    EXPECT_NE(log.find("AT+CKPD=\"E\",0,0"), std::string::npos);
    EXPECT_NE(log.find("AT+CKPD=\"0\",1,0"), std::string::npos) << "a long press gives '+'";
    // Pause 7 less 4 for an 8-digit number.
    EXPECT_NE(log.find("AT+CKPD=\"4670123S\",0,3"), std::string::npos) << log;

    // Without a '+' no long press is needed, so E, the digits and S go out in a single command.
    // The number is two characters longer than "+4670123", and the pause drops from 3 to 1.
    EXPECT_TRUE(device->execute_keystroke_call(L"0701234567"));
    EXPECT_NE(Sim().Log().find("AT+CKPD=\"E0701234567S\",0,1"), std::string::npos);
    EXPECT_FALSE(device->execute_keystroke_call(L""));

    // The device reads the type from these shared preferences when it hangs up, so the change
    // takes effect without creating a new device.
    preferences->m_dwDeviceType = 4;
    EXPECT_TRUE(device->execute_hangup());
    EXPECT_NE(Sim().Log().find("AT+CHUP"), std::string::npos) << "types 4, 5 and 10";
}

TEST_F(ATTransactionTest, SmsSendInPduModeAndReadBack) {
    ASSERT_TRUE(device->execute_set(L"+CMGF=0", 3000));
    CSmsOut sms;
    sms.m_address = L"+46709876543";
    sms.m_text = L"hello";
    // Create() also fills m_tpduLength, so it has to run before execute_sms is given that length.
    const CString pdu = sms.Create(nullptr);
    const int reference = device->execute_sms(pdu, sms.m_tpduLength);
    EXPECT_GE(reference, 0);
    EXPECT_NE(Sim().Log().find("AT+CMGS="), std::string::npos);

    // This overload takes a number and a text and answers true or false; the one above takes a
    // finished PDU with its length and returns the message reference, or -1 on failure.
    EXPECT_TRUE(device->execute_sms(CString(L"+46709876543"), CString(L"second")));
    EXPECT_FALSE(Sim().Ctl("get sent").empty());
    EXPECT_FALSE(device->execute_sms(CString(), CString(L"nobody")));

    // A stored message reads back as its header and PDU.
    ASSERT_TRUE(device->execute_set(L"+CPMS=\"SM\"", 3000) ||
                device->execute_question(L"+CPMS", L"=\"SM\"", 3000, false, true).GetLength() > 0);
    ASSERT_EQ(Sim().Ctl("sms text +46701112233 stored"), "");
    Posted ignored;
    // The result is left unchecked: the wait only takes away the new-message notice, if one is
    // posted, before the storage is read.
    WaitForPost(gsm::testing::kCodeSms, ignored, 1000);
    const CString read = device->readsmsfromsim(1);
    const int split = read.Find(L"\r\n");
    ASSERT_GT(split, 0) << platform::ToUtf8(read.View());
    CSmsIn in;
    EXPECT_TRUE(in.Extract(read.Mid(split + 2), nullptr));
    EXPECT_EQ(in.m_text, CString(L"stored"));
    EXPECT_TRUE(device->readsmsfromsim(99).IsEmpty());
}

TEST_F(ATTransactionTest, SmsErrorBeforeThePromptSendsNoBody) {
    ASSERT_TRUE(device->execute_set(L"+CMGF=0", 3000));
    // A length the phone refuses: "+CMS ERROR" comes where the prompt should.
    EXPECT_EQ(device->execute_sms(CString(L"0011000B916407281553F80000AA0568656C6C6F"), 0), -1);
    EXPECT_EQ(device->getlastread().Left(11), CString(L"+CMS ERROR:"));
    EXPECT_EQ(Sim().Log().find("0011000B91"), std::string::npos) << "the body never went";
    // An empty command sends a bare "AT". A phone still waiting at the message prompt would take
    // it as message text and give no OK.
    EXPECT_TRUE(device->execute_set(L"", 3000)) << "the phone is in command state";
}

// The PDU has 20 octets, but the announced length leaves out the service centre part, here the
// single leading 00. The true length is therefore 19, and announcing 20 gets past the prompt and
// fails only once the body has been sent.
TEST_F(ATTransactionTest, SmsErrorAfterTheBodyEndsTheTransactionWithItsCode) {
    ASSERT_TRUE(device->execute_set(L"+CMGF=0", 3000));
    // The body is one octet shorter than announced.
    EXPECT_EQ(device->execute_sms(CString(L"0011000B916407281553F80000AA0568656C6C6F"), 20), -1);
    EXPECT_EQ(device->getlastread().Left(11), CString(L"+CMS ERROR:"));
    EXPECT_TRUE(device->execute_set(L"", 3000));
}

class TextModeSmsTest : public GSMDeviceFixture {
protected:
    // Sets only the device's side; the test switches the phone with +CMGF=1, and the two must
    // agree.
    void ConfigurePreferences(GSMPreferences& p) override { p.m_dwSMSMode = 1; }
};

TEST_F(TextModeSmsTest, AtSignTravelsAndCtrlZCharactersAreRefused) {
    ASSERT_TRUE(device->execute_set(L"+CMGF=1", 3000));
    ASSERT_TRUE(device->execute_set(L"+CSCS=\"GSM\"", 3000));
    // In the GSM alphabet '@' has code 0, which would end the text early if the message were
    // handled as a zero-terminated string.
    ASSERT_TRUE(device->execute_sms(CString(L"+46709876543"), CString(L"mail me@home")));
    CSmsOut sent;
    // The simulator gives the sent message without a service centre part, which Extract expects
    // first; "00" supplies an empty one.
    ASSERT_TRUE(sent.Extract(CString(L"00") + CString(Sim().Ctl("get sent").c_str()), nullptr));
    EXPECT_EQ(sent.m_text, CString(L"mail me@home")) << "the '@' did not cut the text";

    // Greek capital Xi is the GSM code of Ctrl-Z: it would end the message early.
    const std::string before = Sim().Ctl("get sent");
    EXPECT_FALSE(device->execute_sms(CString(L"+46709876543"), CString(L"\u039Eerxes")));
    EXPECT_EQ(Sim().Ctl("get sent"), before) << "nothing was sent";
    EXPECT_TRUE(device->execute_set(L"", 3000));

    // PDU-mode sends are refused in text mode.
    EXPECT_EQ(device->execute_sms(CString(L"00"), 1), -1);
}

} // namespace

namespace {

TEST_F(ATTransactionTest, VanishedPortEndsCommandsInsteadOfHanging) {
    // Proves that the line works before the simulator is killed, so the failures below come from
    // the loss of the port.
    ASSERT_TRUE(device->execute_set(L"", 3000));
    Sim().Kill();
    // Neither the echo wait nor the answer wait outlives the line.
    EXPECT_FALSE(device->execute_set(L"+CSQ", 60000));
    EXPECT_EQ(device->execute_question(L"+CSQ", L"", 60000, false, true), CString());
    CStringArray lines;
    // -1 tells a lost line from a phone that answered with an error, which gives 0.
    EXPECT_EQ(device->execute_genericNew(lines, L"+CGMI", 60000, L"OK"), -1);
}

TEST_F(ATTransactionTest, DataModeEndForgetsCallAndRegistration) {
    ASSERT_EQ(Sim().Ctl("call +46701112233"), "");
    ASSERT_TRUE(WaitForState(STATE_SETUP));
    ASSERT_EQ(Sim().Ctl("urc \"+CREG: 1\""), "");
    ASSERT_TRUE(device->execute_question(L"+CSQ", L"", 3000, false, false).GetLength() > 0);

    device->datastatechange(false);
    EXPECT_EQ(device->GetState(), STATE_IDLE);
    EXPECT_EQ(device->GetCallDirection(), DIRECTION_INCOMING);
    EXPECT_TRUE(device->haveresponse());
    NETWORKSTATE network = NETWORKSTATE_UNKNOWN;
    device->retrievenetworkstate(network);
    EXPECT_EQ(network, NETWORKSTATE_UNKNOWN);
    Posted data;
    // The end of data mode is also posted to the notify window, with the value 0 for false.
    ASSERT_TRUE(WaitForPost(gsm::testing::kCodeData, data));
    EXPECT_EQ(data.value, 0);
}

} // namespace

namespace {

// Even threads ask +CSQ and odd ones +CPAS, 15 times each. The expected answers differ, so a
// thread that picks up a line meant for another sees a mismatch and counts it.
TEST_F(ATTransactionTest, TransactionsFromManyThreadsNeverInterleave) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while threads are starting; the counter is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                const bool ok = t % 2 == 0
                                    ? device->execute_question(L"+CSQ", L"", 3000, false, true) ==
                                          CString(L"20,99")
                                    : device->execute_question(L"+CPAS", L"", 3000, false, true) ==
                                          CString(L"0");
                if (!ok)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

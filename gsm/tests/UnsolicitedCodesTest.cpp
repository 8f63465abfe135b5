#include "gsm/tests/GSMDeviceFixture.h"

#include "gsm/Sms.h"

#include <memory>
#include <string>

namespace {

using gsm::testing::GSMDeviceFixture;
using gsm::testing::kCodeCallState;
using gsm::testing::kCodeNumber;
using gsm::testing::kCodeReport;
using gsm::testing::kCodeSms;
using gsm::testing::Posted;

// A control-channel word holding blanks and quotes.
std::string Quoted(const std::string& line) {
    std::string word = "\"";
    for (char c : line) {
        if (c == '"' || c == '\\')
            word += '\\';
        word += c;
    }
    return word + "\"";
}

class UnsolicitedCodesTest : public GSMDeviceFixture {
protected:
    // Sends an unsolicited line and waits until the device has handled it, by a transaction
    // behind it on the same line.
    void Urc(const std::string& line) {
        ASSERT_EQ(Sim().Ctl("urc " + Quoted(line)), "");
        // Asked even during an outgoing set-up, where other commands are refused.
        ASSERT_FALSE(device->execute_question(L"+CSQ", L"", 3000, false, false).IsEmpty());
    }
    NETWORKSTATE Network(bool& changed) {
        NETWORKSTATE state = NETWORKSTATE_UNKNOWN;
        changed = device->retrievenetworkstate(state);
        return state;
    }
};

TEST_F(UnsolicitedCodesTest, IncomingCallRingsAndReportsTheNumber) {
    ASSERT_TRUE(device->execute_set(L"+CLIP=1", 3000));
    ASSERT_EQ(Sim().Ctl("call 0701234567"), "");
    ASSERT_TRUE(WaitForState(STATE_SETUP));
    Posted number;
    ASSERT_TRUE(WaitForPost(kCodeNumber, number));
    EXPECT_EQ(number.value, 0);
    EXPECT_EQ(device->GetCallDirection(), DIRECTION_INCOMING);
    EXPECT_EQ(device->GetCalltype(), CALLTYPE_VOICE);
    EXPECT_EQ(device->GetCallerNumber(), CString(L"0701234567"));
    EXPECT_TRUE(device->IsNumberKnown());
}

TEST_F(UnsolicitedCodesTest, WholeLineCodesDriveTheCallState) {
    struct Step {
        const char* line;
        STATE expected;
        int remoteEnded; // -1: not checked
    };
    // Sequences of lines and the state each leaves.
    const Step steps[] = {
        {"NO CARRIER", STATE_IDLE, -1}, // idle: queued, not a state change
        {"+CRING: VOICE", STATE_SETUP, -1},
        {"+CLIP: \"46701234567\",145", STATE_SETUP, -1},
        {"+CLIP: \"999\",129", STATE_SETUP, -1}, // the same ringing call: ignored
        {"NO CARRIER", STATE_IDLE, 1},
        {"+CLIP: \"0701\",129", STATE_SETUP, -1}, // a +CLIP while idle rings by itself
        {"BUSY", STATE_BUSY, -1},
        {"DELAYED", STATE_IDLE, 1},
        {"+CRING: FAX", STATE_SETUP, -1},
        {"NO ANSWER", STATE_IDLE, 1}, // a dial nobody picks up ends the call too
        {"+CRING: FAX", STATE_SETUP, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        Urc(step.line);
        EXPECT_EQ(device->GetState(), step.expected);
        if (step.remoteEnded >= 0) {
            EXPECT_EQ(device->GetRemoteEnded(), step.remoteEnded);
        }
    }
    EXPECT_EQ(device->GetCalltype(), CALLTYPE_DATA);
    EXPECT_EQ(device->GetCallerNumber(), CString(L"0701"));
}

TEST_F(UnsolicitedCodesTest, RingIsAlsoQueuedForAWaitingCommand) {
    // Inside an answer, so the command is already waiting when it comes: a RING sent on its
    // own could arrive before the command empties the queue.
    ASSERT_EQ(Sim().Ctl("fault urc-mid RING"), "");
    CStringArray lines;
    EXPECT_TRUE(device->execute_generic(lines, L"+CSQ", 3000, L"RING"));
    EXPECT_EQ(device->GetState(), STATE_SETUP);
    EXPECT_EQ(device->GetCallDirection(), DIRECTION_INCOMING);
}

TEST_F(UnsolicitedCodesTest, StoredMessagesAndReportsArePostedWithTheirIndex) {
    Urc("+CMTI: \"SM\",3");
    Posted sms;
    ASSERT_TRUE(WaitForPost(kCodeSms, sms));
    EXPECT_EQ(TakeText(sms), CString(L"#\"SM\"#3"));

    Urc("+CDSI: \"SR\",12");
    Posted report;
    ASSERT_TRUE(WaitForPost(kCodeReport, report));
    EXPECT_EQ(TakeText(report), CString(L"#\"SR\"#12"));

    Urc("+CMTI: \"SM\"");
    EXPECT_FALSE(WaitForPost(kCodeSms, sms, 200)) << "a damaged report posts nothing";
}

TEST_F(UnsolicitedCodesTest, DirectlyDeliveredMessageCarriesItsPdu) {
    ASSERT_TRUE(device->execute_set(L"+CMGF=0", 3000));
    ASSERT_TRUE(device->execute_set(L"+CNMI=2,2,0,0,0", 3000));
    ASSERT_EQ(Sim().Ctl("sms text +46701112233 direct"), "");
    Posted sms;
    ASSERT_TRUE(WaitForPost(kCodeSms, sms));
    const CString text = TakeText(sms);
    const int split = text.Find(L"\r\n");
    ASSERT_GT(split, 0) << platform::ToUtf8(text.View());
    CSmsIn in;
    EXPECT_TRUE(in.Extract(text.Mid(split + 2), nullptr));
    EXPECT_EQ(in.m_text, CString(L"direct"));
}

TEST_F(UnsolicitedCodesTest, RegistrationCodesInEveryForm) {
    struct Case {
        const char* line;
        int expected;
        bool changed;
    };
    const Case cases[] = {
        {"+CREG: 1", 1, true},
        {"+CREG: 1", 1, false}, // the same code once only
        {"+CREG: 5", 5, true},
        {"+CREG: 5", 5, true},                   // roaming: every time
        {"+CREG: 2,\"00C3\",\"1A2B\"", 2, true}, // the state, not the location
        {"+CREG: 0,1", 1, true},                 // the answer form
        {"+CREG: 2,5,\"00C3\",\"1A2B\"", 5, true},
        {"+CREG: 1,\"00C3\",\"1A2B\",2", 1, true}, // with the access technology
        {"+CREG:", 1, false},                      // no state: the cached one stays
        {"+CREG: x", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Urc(c.line);
        bool changed = false;
        EXPECT_EQ(Network(changed), c.expected);
        EXPECT_EQ(changed, c.changed);
    }

    const Case gprs[] = {
        {"+CGREG: 1", 1, true},
        {"+CGREG: 0,2", 2, true},
        {"+CGREG: 5,\"00C3\",\"1A2B\"", 5, true},
        {"+CGREG: 2,1,\"00C3\",\"1A2B\"", 1, true},
        {"+CGREG: 1,2,3,4,5", 1, false},
    };
    for (const Case& c : gprs) {
        SCOPED_TRACE(c.line);
        Urc(c.line);
        GPRSNETWORKSTATE state = GPRSNETWORKSTATE_UNKNOWN;
        EXPECT_EQ(device->retrievegprsnetworkstate(state), c.changed);
        EXPECT_EQ(state, c.expected);
    }
}

TEST_F(UnsolicitedCodesTest, CodesArrivingMidTransactionAreNotTakenForTheAnswer) {
    ASSERT_EQ(Sim().Ctl("fault urc-mid " + Quoted("+CREG: 5")), "");
    EXPECT_EQ(device->execute_question(L"+CSQ", L"", 3000, false, true), CString(L"20,99"));
    bool changed = false;
    EXPECT_EQ(Network(changed), 5);
    EXPECT_TRUE(changed);

    ASSERT_EQ(Sim().Ctl("fault urc-mid RING"), "");
    device->execute_set(L"+CMEE=1", 3000); // RING is queued as well and may be its answer
    EXPECT_EQ(device->GetState(), STATE_SETUP);
}

TEST_F(UnsolicitedCodesTest, RegistrationInsideThePromptWindowKeepsItsState) {
    ASSERT_TRUE(device->execute_set(L"+CMGF=0", 3000));
    Urc("+CREG: 1");
    bool changed = false;
    Network(changed);
    // The phone reports registration while the SMS prompt is open.
    ASSERT_EQ(Sim().Ctl("fault urc-prompt " + Quoted("+CREG: 5")), "");
    EXPECT_TRUE(device->execute_sms(CString(L"+46709876543"), CString(L"in the window")));
    EXPECT_EQ(Network(changed), 5) << "not cut into \"+CREG:\" and read as 0";
    EXPECT_TRUE(changed);
    ASSERT_EQ(Sim().Ctl("fault urc-prompt " + Quoted("+CREG: 1")), "");
    EXPECT_TRUE(device->execute_sms(CString(L"+46709876543"), CString(L"again")));
    EXPECT_EQ(Network(changed), 1);
}

TEST_F(UnsolicitedCodesTest, VendorCallProgressRecordsArePosted) {
    // A phone of the *ECAV family, whose "OK" during set-up is not the remote answer.
    preferences->m_dwDeviceType = 4;
    Urc("*ECAV: 1,1,1,,,\"0701234567\",129");
    EXPECT_EQ(device->GetState(), STATE_SETUP);
    EXPECT_EQ(device->GetCallDirection(), DIRECTION_OUTGOING);
    EXPECT_EQ(device->GetDialledNumber(), CString(L"0701234567"));
    Posted record;
    ASSERT_TRUE(WaitForPost(kCodeCallState, record));
    std::unique_ptr<CALLSTATE> state(reinterpret_cast<CALLSTATE*>(record.value));
    EXPECT_EQ(state->callId, 1);
    EXPECT_EQ(state->callState, 1u);
    EXPECT_STREQ(state->number, L"0701234567");

    Urc("*ECAV: 1,3,1");
    EXPECT_EQ(device->GetState(), STATE_CONNECTED);
    Urc("*ECAV: 1,0,1");
    EXPECT_EQ(device->GetState(), STATE_IDLE);
    EXPECT_EQ(device->GetRemoteEnded(), 1);

    Urc("%CPI: 2,6,0,1");
    EXPECT_EQ(device->GetState(), STATE_CONNECTED) << "the record sets the state without event";
    DrainPosts();
}

TEST_F(UnsolicitedCodesTest, EchoLossMarksTheDeviceLost) {
    EXPECT_TRUE(device->querystate());
    device->SetLostThreshold(1);
    ASSERT_EQ(Sim().Ctl("fault noecho on"), "");
    EXPECT_FALSE(device->querystate());
    EXPECT_NE(device->GetState(), STATE_LOST) << "one unanswered query is tolerated";
    EXPECT_FALSE(device->querystate());
    EXPECT_EQ(device->GetState(), STATE_LOST);
    ASSERT_TRUE(WaitForState(STATE_LOST));

    ASSERT_EQ(Sim().Ctl("fault noecho off"), "");
    EXPECT_FALSE(device->execute_set(L"", 3000)) << "refused while lost";
    EXPECT_FALSE(device->execute_hangup()) << "even the hang-up";
}

} // namespace

// Phones as they come, identified automatically (device type 0): a maker the dialect table
// does not know, a phone that says OK to a voice dial at once, one whose +CPAS always answers
// 0, and the routing of new messages, each through a logged-on session on the simulator.

#include "gsm/tests/SessionFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace phone_kinds_test {

using gsm::testing::LoggedOnFixture;
using gsm::testing::PumpUntil;
using gsm::testing::SessionFixture;

namespace {

size_t Count(const std::string& text, const std::string& part, size_t from = 0) {
    size_t count = 0;
    for (size_t at = text.find(part, from); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string ProfileName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

class PhoneKindTest : public LoggedOnFixture, public ::testing::WithParamInterface<std::string> {
protected:
    DWORD ForcedDeviceType() const override { return 0; }
    std::string Profile() const override { return GetParam(); }
};

// Neither maker is named in the table: both phones log on with the generic dialect.
TEST_P(PhoneKindTest, AnUnknownMakerLogsOnWithTheGenericDialect) {
    EXPECT_TRUE(session->IsOnline());
    EXPECT_EQ(preferences->m_dwDeviceType, 0u);
    EXPECT_NE(Sim().Log().find("<- AT+CGMI"), std::string::npos) << "the maker was asked";
}

TEST_P(PhoneKindTest, ADialNobodyAnswersNeverConnectsAndEndsWithTheNoAnswerResult) {
    ASSERT_EQ(Sim().Ctl("noanswer after 2500"), "");
    EXPECT_TRUE(session->Call(L"", L"+46709999999"));
    ASSERT_TRUE(WaitFor("Hangup(1,1)"));
    EXPECT_FALSE(recorder->Has("Answer(1)"));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
}

TEST_P(PhoneKindTest, ADialAnsweredLaterConnectsOnlyThen) {
    EXPECT_TRUE(session->Call(L"", L"+46709999999"));
    ASSERT_TRUE(Sim().WaitForLog("dialling +46709999999"));
    ASSERT_EQ(Sim().Ctl("alert"), "");
    // The phone that took the dial at once is asked its call list: it shows the far end
    // alerting, which is no answer.
    if (GetParam() == "dialok") {
        ASSERT_TRUE(Sim().WaitForLog("-> +CLCC: 1,0,3"));
    }
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(recorder->Has("Answer(1)"));
    EXPECT_FALSE(session->IsConnected());
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(WaitFor("Answer(1)"));
    EXPECT_TRUE(session->IsConnected());
    EXPECT_TRUE(session->Hangup());
}

INSTANTIATE_TEST_SUITE_P(Phones, PhoneKindTest, ::testing::Values("dialok", "cpaszero"),
                         ProfileName);

class AlwaysIdlePhoneTest : public PhoneKindTest {};

// Waits until the phone was polled `polls` more times; the call must outlive them all.
bool PolledAgain(gsm::testing::PhoneSim& sim, int polls) {
    const size_t since = sim.Log().size();
    return PumpUntil([&] { return Count(sim.Log(), "<- AT+CPAS", since) >= size_t(polls); },
                     polls * 3000 + 20000);
}

// "+CPAS: 0" while the call rings is no end of it: the call stays incoming over several polls
// until the caller gives up, which this phone tells only by ending the rings; that is seen
// at the next poll (old fault: some eight seconds later).
TEST_P(AlwaysIdlePhoneTest, AnIncomingCallStaysIncomingUntilTheCallerGivesUp) {
    ASSERT_EQ(Sim().Ctl("ring every 2000"), "");
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    ASSERT_TRUE(PolledAgain(Sim(), 2));
    EXPECT_TRUE(session->IsReceivingCall());
    EXPECT_FALSE(recorder->Has("Hangup(1,3)"));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    const size_t gone = Sim().Log().size();
    ASSERT_TRUE(WaitFor("Hangup(1,3)"));
    EXPECT_LE(Count(Sim().Log(), "<- AT+CPAS", gone), 1u) << "seen at the first poll after";
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
}

// Old fault: the first "+CPAS: 0" after the answer ended an answered call the phone still
// held; the call list now says it is up, until someone hangs up.
TEST_P(AlwaysIdlePhoneTest, AnsweredCallsStayUpUntilSomeoneHangsUp) {
    // Outgoing, ended by the far end.
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    ASSERT_TRUE(Sim().WaitForLog("dialling +46701234567"));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(WaitFor("Answer(1)"));
    ASSERT_TRUE(PolledAgain(Sim(), 3));
    EXPECT_TRUE(session->IsConnected());
    EXPECT_FALSE(recorder->Has("Hangup(0,0)"));
    EXPECT_EQ(Sim().Log().find("<- ATH"), std::string::npos) << "nobody hung up";
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(WaitFor("Hangup(0,0)"));

    // Incoming, answered here and ended here.
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    EXPECT_TRUE(session->Answer());
    // The answer waits its turn behind the polls: they count from when the phone took it.
    ASSERT_TRUE(Sim().WaitForLog("<- ATA"));
    ASSERT_TRUE(PolledAgain(Sim(), 3));
    EXPECT_TRUE(session->IsConnected());
    EXPECT_FALSE(recorder->Has("Hangup(0,0)"));
    EXPECT_NE(Sim().Ctl("get calls"), "") << "the phone still holds the call";
    EXPECT_TRUE(session->Hangup());
    EXPECT_TRUE(WaitFor("Hangup(0,0)"));
    EXPECT_TRUE(PumpUntil([&] { return Sim().Ctl("get calls").empty(); }, 20000))
        << "the phone was told to hang up";
}

INSTANTIATE_TEST_SUITE_P(Phones, AlwaysIdlePhoneTest, ::testing::Values("cpaszero"), ProfileName);

// A phone that takes the dial at once tells the answer only through its call list, so the
// engine learns of it at the next poll. Old fault: tones typed in that window were refused
// without a word.
class EarlyDialOkPhoneTest : public PhoneKindTest {};

TEST_P(EarlyDialOkPhoneTest, TonesTypedBeforeTheAnswerIsSeenGoOutInOrder) {
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    ASSERT_TRUE(Sim().WaitForLog("dialling +46701234567"));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    session->SendDtmf(L"12");
    session->SendDtmf(L"3#");
    ASSERT_TRUE(WaitFor("Answer(1)"));
    session->SendDtmf(L"4");
    ASSERT_TRUE(PumpUntil([&] { return Sim().Ctl("get tones") == "123#4"; }))
        << Sim().Ctl("get tones");
    EXPECT_TRUE(session->Hangup());
    ASSERT_TRUE(PolledAgain(Sim(), 1)); // the phone's notices of the hang-up are handled

    // Tones for a call that is never answered are not sent, then or with the next call.
    recorder->Clear();
    EXPECT_TRUE(session->Call(L"", L"+46709999999"));
    ASSERT_TRUE(Sim().WaitForLog("dialling +46709999999"));
    session->SendDtmf(L"9");
    ASSERT_EQ(Sim().Ctl("busy"), "");
    ASSERT_TRUE(WaitFor("Hangup(0,2)"));
    ASSERT_TRUE(PolledAgain(Sim(), 1));
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    ASSERT_TRUE(PumpUntil([&] { return Count(Sim().Log(), "dialling +46701234567") == 2; }));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(WaitFor("Answer(1)")) << ::testing::PrintToString(recorder->Events());
    session->SendDtmf(L"5");
    ASSERT_TRUE(PumpUntil([&] { return Sim().Ctl("get tones") == "123#45"; }))
        << Sim().Ctl("get tones");
    EXPECT_TRUE(session->Hangup());
}

INSTANTIATE_TEST_SUITE_P(Phones, EarlyDialOkPhoneTest, ::testing::Values("dialok"), ProfileName);

// New messages of a phone that can store them: routed to its store ("+CMTI"), read, handed
// on, and deleted there only once a service stored them.
class MessageRoutingTest : public PhoneKindTest {};

TEST_P(MessageRoutingTest, AMessageLeavesThePhoneOnlyOnceStored) {
    EXPECT_NE(Sim().Log().find("<- AT+CNMI=1,1,0,0,0"), std::string::npos);
    recorder->storesMessages = false;
    ASSERT_EQ(Sim().Ctl("sms text +4670555 first"), "");
    ASSERT_TRUE(WaitFor("SmsReceive(+4670555)"));
    recorder->storesMessages = true;
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl("sms text +4670666 second"), "");
    ASSERT_TRUE(WaitFor("SmsReceive(+4670666)"));
    ASSERT_TRUE(PumpUntil([&] { return Sim().Log().find("<- AT+CMGD=2") != std::string::npos; }));
    const std::string kept = Sim().Ctl("get sms SM");
    EXPECT_EQ(Count(kept, "\n"), 0u) << kept;
    EXPECT_EQ(kept.rfind("1 ", 0), 0u) << "the unstored message stays on the phone: " << kept;
}

INSTANTIATE_TEST_SUITE_P(Phones, MessageRoutingTest, ::testing::Values("generic"), ProfileName);

// A phone that will not store new messages delivers them directly; in phase 2+ each waits
// for the acknowledgement, which comes only once the message was stored.
class DirectDeliveryTest : public SessionFixture {
protected:
    DWORD ForcedDeviceType() const override { return 0; }
};

TEST_F(DirectDeliveryTest, AcknowledgedOnlyOnceStored) {
    ASSERT_EQ(Sim().Ctl("reply AT+CNMI=1,1,0,0,0 ERROR"), "");
    CGSMOnSession* session = LoggedOn();
    ASSERT_NE(session, nullptr);
    const std::string logon = Sim().Log();
    EXPECT_NE(logon.find("<- AT+CSMS=1"), std::string::npos);
    EXPECT_NE(logon.find("<- AT+CNMI=1,2,0,0,0"), std::string::npos);

    ASSERT_EQ(Sim().Ctl("sms text +4670555 kept"), "");
    ASSERT_TRUE(WaitFor("SmsReceive(+4670555)"));
    ASSERT_TRUE(Sim().WaitForLog("<- AT+CNMA\n"));

    recorder->storesMessages = false;
    ASSERT_EQ(Sim().Ctl("sms text +4670666 refused"), "");
    ASSERT_TRUE(WaitFor("SmsReceive(+4670666)"));
    ASSERT_TRUE(Sim().WaitForLog("<- AT+CNMA=2"));
    EXPECT_EQ(Count(Sim().Log(), "<- AT+CNMA\n"), 1u) << "no positive acknowledgement for it";
}

} // namespace

} // namespace phone_kinds_test

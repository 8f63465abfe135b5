// The session's call and SMS operations end to end against the simulator, checked by the events
// a plug-in receives.

#include "gsm/GSMSession.h"
#include "gsm/Sms.h"
#include "gsm/tests/SessionFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using gsm::testing::Narrow;
using gsm::testing::PumpUntil;
using gsm::testing::SessionFixture;

namespace {

constexpr const wchar_t* kOwnNumber = L"+46700000001";

// A PDU the simulator takes as an SMS-DELIVER but whose user-data header runs past its user
// data: the engine cannot decode it.
constexpr const char* kUndecodablePdu = "0044"
                                        "0B916407214365F7"
                                        "0004"
                                        "21012012000000"
                                        "05"
                                        "0500030102";

size_t CountOf(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

} // namespace

class SessionOpsTest : public SessionFixture {
protected:
    // Runs `job` on a worker thread (as the SMS plug-in's outbox thread) while this thread
    // handles the session's messages.
    template <typename Job> void OnWorker(Job job) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            job();
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60000));
        worker.join();
    }
};

TEST_F(SessionOpsTest, CallIsRefusedOffTheNetwork) {
    CGSMOnSession* session = MakeOnSession();
    recorder->Clear();
    EXPECT_FALSE(session->Call(L"Alice", L"+46701234567"));
    EXPECT_FALSE(session->Answer());
    EXPECT_FALSE(session->Hangup());
    EXPECT_TRUE(recorder->Events().empty());
    EXPECT_EQ(Sim().Log().find("ATD"), std::string::npos);
}

TEST_F(SessionOpsTest, OutgoingCallAnsweredAndHungUp) {
    CGSMOnSession* session = LoggedOn();
    recorder->Clear();
    ASSERT_TRUE(session->Call(L"", L"+46 70 123 45 67"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46701234567;"));
    EXPECT_TRUE(session->IsPlacingCall());
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(WaitFor("Answer(1)"));

    // Only tone characters reach the phone.
    session->SendDtmf(L"1\"2#");
    EXPECT_EQ(Sim().Ctl("get tones"), "12#");

    ASSERT_TRUE(session->Hangup());
    EXPECT_TRUE(Sim().WaitForLog("ATH"));
    EXPECT_EQ(recorder->Only({"ResolveNumber", "Call", "Answer", "Hangup"}),
              (std::vector<std::string>{"ResolveNumber(+46 70 123 45 67)",
                                        "Call(0,+46 70 123 45 67,)", "Answer(1)", "Hangup(0,0)"}));
    EXPECT_TRUE(session->IsDisconnected());
}

TEST_F(SessionOpsTest, VolumeOfAPhoneWithoutAVolumeCommandIsNotSaved) {
    CGSMOnSession* session = LoggedOn();
    preferences->m_dwDeviceType = 0; // none of the known phones
    preferences->m_nVolume = 40;
    EXPECT_FALSE(session->SetVolume(70));
    EXPECT_EQ(preferences->m_nVolume, 40);
    EXPECT_TRUE(session->SetVolume(-1));

    preferences->m_dwDeviceType = 1; // "+CLVL", levels 1 to 10
    int minimum = 0;
    int maximum = 0;
    session->GetVolumeRange(minimum, maximum);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 10);
    // This phone takes levels 0 to 5 only: the refused level is not saved either.
    EXPECT_FALSE(session->SetVolume(70));
    EXPECT_TRUE(Sim().WaitForLog("AT+CLVL=7\n"));
    EXPECT_EQ(preferences->m_nVolume, 40);

    preferences->m_dwDeviceType = 19; // "+CLVL", levels 0 to 4
    ASSERT_TRUE(session->SetVolume(70));
    EXPECT_TRUE(Sim().WaitForLog("AT+CLVL=3\n"));
    EXPECT_EQ(preferences->m_nVolume, 70);
    EXPECT_EQ(session->GetVolume(), 75); // level 3 of 0..4
}

TEST_F(SessionOpsTest, NumberPrefixRules) {
    CGSMOnSession* session = MakeOnSession();
    preferences->m_strPrefix = L"1010";
    struct Case {
        const wchar_t* number;
        const wchar_t* dialled;
    };
    const Case cases[] = {
        {L"0701234567", L"10100701234567"},     // a national number gets the prefix
        {L"10100701234567", L"10100701234567"}, // already there, followed by 0
        {L"+46701234567", L"+46701234567"},     // international stays
        {L"i0701234567", L"0701234567"},        // dialled exactly as written
        {L"e123", L"1010123"},                  // each "e" is the prefix
        {L"   ", L"   "},                       // blanks only come back unchanged
        {L" 112 ", L"112"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session->TranslateNumber(c.number), c.dialled) << Narrow(CString(c.number));
    EXPECT_EQ(session->StripNumber(L"+44 (0)20 7946-0000"), L"+442079460000");
    EXPECT_EQ(session->StripNumber(L"(0)20 7946"), L"0207946");
}

TEST_F(SessionOpsTest, SmsToOwnNumberComesBackWithItsStatusReport) {
    CGSMOnSession* session = LoggedOn();
    // Stored-message notices and direct status reports.
    ASSERT_TRUE(session->GetDevicePtr()->execute_set(L"+CNMI=1,1,0,1,0", 3000));
    recorder->Clear();

    CSmsOut message;
    message.m_address = kOwnNumber;
    message.m_text = L"Hello me";
    message.m_statusReportRequest = true;
    const CString pdu = message.Create(&session->GetEmsItemManager());
    bool sent = false;
    OnWorker([&] { sent = session->SendSMS(pdu, message.m_tpduLength); });
    ASSERT_TRUE(sent);
    ASSERT_TRUE(
        PumpUntil([&] { return CountOf(recorder->Events(), "SmsReceive(+46700000001)") == 2; }));
    EXPECT_EQ(recorder->Only({"SmsSent", "SmsReceive"}),
              (std::vector<std::string>{"SmsSent(0)", "SmsReceive(+46700000001)",
                                        "SmsReceive(+46700000001)"}));
    // The message was handed on, so it is gone from the phone.
    EXPECT_TRUE(PumpUntil([&] { return Sim().Ctl("get sms SM").empty(); }));
}

TEST_F(SessionOpsTest, MessageThatFailsToDecodeStaysOnThePhone) {
    CGSMOnSession* session = LoggedOn();
    ASSERT_TRUE(session->GetDevicePtr()->execute_set(L"+CNMI=1,1,0,1,0", 3000));
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl(std::string("sms pdu ") + kUndecodablePdu), "");
    ASSERT_EQ(Sim().Ctl("sms text +46701234567 Later"), "");
    // Notices are handled in order: once the second arrived, the first was dealt with.
    ASSERT_TRUE(WaitFor("SmsReceive(+46701234567)"));
    EXPECT_EQ(recorder->Only({"SmsReceive"}),
              (std::vector<std::string>{"SmsReceive(+46701234567)"}));
    PumpUntil([] { return false; }, 200);
    const std::string stored = Sim().Ctl("get sms SM");
    EXPECT_NE(stored.find("1 "), std::string::npos) << stored;
    EXPECT_EQ(stored.find('\n'), std::string::npos) << stored; // only the undecodable one
}

// A message no service could store (a damaged database, a full disk) used to be deleted from
// the phone all the same, and was lost.
TEST_F(SessionOpsTest, MessageNoServiceStoredStaysOnThePhone) {
    CGSMOnSession* session = LoggedOn();
    ASSERT_TRUE(session->GetDevicePtr()->execute_set(L"+CNMI=1,1,0,1,0", 3000));
    recorder->storesMessages = false;
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl("sms text +46701234567 Keep"), "");
    ASSERT_TRUE(WaitFor("SmsReceive(+46701234567)"));
    recorder->storesMessages = true;
    ASSERT_EQ(Sim().Ctl("sms text +46701234567 Take"), "");
    // Notices are handled in order: once the second went, the first was dealt with.
    ASSERT_TRUE(PumpUntil([&] {
        const std::string stored = Sim().Ctl("get sms SM");
        return !stored.empty() && stored.find('\n') == std::string::npos;
    }));
    EXPECT_EQ(CountOf(recorder->Events(), "SmsReceive(+46701234567)"), 2);
}

TEST_F(SessionOpsTest, TextModeMessageIsReadHandedOnAndThenDeleted) {
    preferences->m_dwSMSMode = 1;
    CGSMOnSession* session = LoggedOn();
    ASSERT_TRUE(session->GetDevicePtr()->execute_set(L"+CNMI=1,1,0,0,0", 3000));
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl("sms text +46701234567 Plain"), "");
    ASSERT_TRUE(WaitFor("SmsReceive(+46701234567)"));
    const std::string log = Sim().Log();
    EXPECT_NE(log.find("AT+CMGF=1"), std::string::npos);
    EXPECT_NE(log.find("AT+CMGR="), std::string::npos);
    EXPECT_TRUE(PumpUntil([&] { return Sim().Ctl("get sms SM").empty(); }));
}

TEST_F(SessionOpsTest, ListReadAndDeleteStoredMessages) {
    CGSMOnSession* session = LoggedOn();
    ASSERT_TRUE(session->GetDevicePtr()->execute_set(L"+CNMI=0,0,0,0,0", 3000));
    ASSERT_EQ(Sim().Ctl("sms text +46701234567 One"), "");
    ASSERT_EQ(Sim().Ctl("sms text +46701234567 Two"), "");

    CArray<SMSININFO*, SMSININFO*> listed;
    // A filter that is no received-message filter is refused without a command.
    EXPECT_FALSE(
        session->ListReceivedSMSMessages(static_cast<SMS_MESSAGE_STATUS>(2), L"SM", listed));
    EXPECT_EQ(Sim().Log().find("AT+CMGL"), std::string::npos);

    // Listing another store switches to it and back.
    const CString before = session->GetPrefMessageStorage();
    ASSERT_TRUE(session->ListReceivedSMSMessages(SMS_ALL, L"ME", listed));
    EXPECT_EQ(listed.GetSize(), 0);
    EXPECT_EQ(session->GetPrefMessageStorage(), before);

    ASSERT_TRUE(session->ListReceivedSMSMessages(SMS_ALL, L"SM", listed));
    ASSERT_EQ(listed.GetSize(), 2);
    EXPECT_EQ(listed[0]->message->m_text, L"One");
    EXPECT_EQ(listed[1]->status, 0);
    for (int i = 0; i < listed.GetSize(); ++i) {
        delete listed[i]->message;
        delete listed[i];
    }

    SMSININFO* read = nullptr;
    ASSERT_EQ(session->GetReceivedSMS(2, &read), 2);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->message->m_text, L"Two");
    delete read->message;
    delete read;

    ASSERT_TRUE(session->DeleteSMS(L"SM", 1));
    EXPECT_EQ(session->GetReceivedSMS(1, &read), 0); // an empty slot
    EXPECT_EQ(read, nullptr);
    // A store name that would end its quoted argument is not sent.
    EXPECT_TRUE(session->SetPrefMessageStorage(L"SM\",\"ME").IsEmpty());
}

TEST_F(SessionOpsTest, RefusedSmsIsReportedAsFailed) {
    CGSMOnSession* session = LoggedOn();
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl("reg 0"), "");
    bool sent = true;
    OnWorker([&] { sent = session->SendSMS(L"+46701234567", L"Nobody hears"); });
    EXPECT_FALSE(sent);
    EXPECT_EQ(recorder->Only({"ResolveNumber", "SmsSent"}),
              (std::vector<std::string>{"ResolveNumber(+46701234567)", "SmsSent(1)"}));
}

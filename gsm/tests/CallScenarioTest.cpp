// Calls against the simulator through a logged-on session: the events a plug-in receives, in
// their order, for incoming and outgoing calls ended by either side, busy, no answer and the
// phone vanishing mid-call.

#include "gsm/tests/SessionFixture.h"

#include <atomic>
#include <thread>

using gsm::testing::LoggedOnFixture;
using gsm::testing::PumpUntil;

namespace {

const std::vector<std::string> kCallEvents{"Call",   "Number",       "Answer",
                                           "Hangup", "DeviceStatus", "CallState"};

class CallScenarioTest : public LoggedOnFixture {
protected:
    void SetUp() override {
        LoggedOnFixture::SetUp();
        if (HasFatalFailure())
            return;
        recorder->Clear();
    }

    std::vector<std::string> CallEvents() const { return recorder->Only(kCallEvents); }
};

TEST_F(CallScenarioTest, IncomingCallAnsweredAndHungUpLocally) {
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    EXPECT_TRUE(session->IsReceivingCall());
    EXPECT_TRUE(session->Answer());
    EXPECT_TRUE(session->IsConnected());
    EXPECT_TRUE(session->Hangup());
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(CallEvents(), (std::vector<std::string>{"Call(1,,)", "Number(+46701234567,Alice)",
                                                      "Answer(0)", "Hangup(0,0)"}));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
}

TEST_F(CallScenarioTest, IncomingCallAnsweredAndEndedByTheFarSide) {
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    EXPECT_TRUE(session->Answer());
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(WaitFor("Hangup(0,0)"));
    EXPECT_EQ(CallEvents(), (std::vector<std::string>{"Call(1,,)", "Number(+46701234567,Alice)",
                                                      "Answer(0)", "Hangup(0,0)"}));
}

TEST_F(CallScenarioTest, IncomingCallEndedByTheCallerIsMissed) {
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(WaitFor("Hangup(1,3)"));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
}

TEST_F(CallScenarioTest, OutgoingCallAnsweredByTheFarSideThenHungUp) {
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46701234567"));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(WaitFor("Answer(1)"));
    EXPECT_TRUE(session->Hangup());
    EXPECT_EQ(CallEvents(),
              (std::vector<std::string>{"Call(0,+46701234567,Alice)", "Answer(1)", "Hangup(0,0)"}));
}

TEST_F(CallScenarioTest, OutgoingCallBusyThenHungUpByTheTimer) {
    preferences->m_dwAutoHangupTime = 1;
    EXPECT_TRUE(session->Call(L"Bob", L"+46709999999"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46709999999"));
    ASSERT_EQ(Sim().Ctl("busy"), "");
    ASSERT_TRUE(WaitFor("Hangup(0,2)"));
    EXPECT_EQ(CallEvents(), (std::vector<std::string>{"Call(0,+46709999999,Bob)", "Hangup(0,2)"}));
    // One hang-up command follows once the timer has run out.
    EXPECT_TRUE(PumpUntil([&] {
        const std::string log = Sim().Log();
        return log.find("<- ATH", log.find("BUSY")) != std::string::npos;
    }));
}

TEST_F(CallScenarioTest, OutgoingCallNotAnsweredEndsAsRejectedByTheFarSide) {
    EXPECT_TRUE(session->Call(L"", L"+46709999999"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46709999999"));
    ASSERT_EQ(Sim().Ctl("noanswer"), "");
    ASSERT_TRUE(WaitFor("Hangup(1,1)"));
    EXPECT_EQ(CallEvents(), (std::vector<std::string>{"Call(0,+46709999999,)", "Hangup(1,1)"}));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
    // The line is free again: the next call is dialled, not refused as during a call set-up.
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46701234567"));
}

// Old fault: the hang-up's OK, read while the dial was still in set-up, was taken for the
// phone accepting the dial; its late notice raised a second, empty call (a second call-log
// row). The notices the phone caused are all handled before the events are compared.
TEST_F(CallScenarioTest, OutgoingCallNotYetAnsweredIsAbortedByTheCaller) {
    EXPECT_TRUE(session->Call(L"", L"+46709999999"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46709999999"));
    EXPECT_TRUE(session->Hangup());
    const size_t hungUp = Sim().Log().size();
    ASSERT_TRUE(
        PumpUntil([&] { return Sim().Log().find("<- AT+CPAS", hungUp) != std::string::npos; }));
    EXPECT_EQ(CallEvents(), (std::vector<std::string>{"Call(0,+46709999999,)", "Hangup(0,4)"}));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
}

TEST_F(CallScenarioTest, PhoneVanishingMidCallEndsTheCallAndReportsTheDeviceLost) {
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    EXPECT_TRUE(session->Answer());
    Sim().Kill();
    ASSERT_TRUE(PumpUntil([&] { return recorder->Has("DeviceStatus(1,0)"); }, 30000));
    EXPECT_EQ(CallEvents(),
              (std::vector<std::string>{"Call(1,,)", "Number(+46701234567,Alice)", "Answer(0)",
                                        "Hangup(0,5)", "DeviceStatus(1,0)"}));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_LOST);
    EXPECT_FALSE(session->IsOnline());
}

// Old fault: "A" was not sent but true was answered, as if a call had been taken.
TEST_F(CallScenarioTest, AnswerWithNothingRingingFails) {
    EXPECT_FALSE(session->Answer());
    EXPECT_EQ(Sim().Log().find("<- ATA"), std::string::npos);
    EXPECT_EQ(CallEvents(), std::vector<std::string>{});
}

// Old fault: during an outgoing set-up the state poll was taken as refused, never as failed,
// so a phone that vanished before the far side answered was never noticed, and the session
// stayed on line "placing a call" even after Hangup.
class VanishingPhoneTest : public CallScenarioTest {
protected:
    // The simulator is killed at the moment the test brought the call to; the loss must be
    // reported as it is mid-call, and stay so after a hang-up.
    void ExpectLossNoticed(const std::vector<std::string>& expected) {
        Sim().Kill();
        ASSERT_TRUE(PumpUntil([&] { return recorder->Has("DeviceStatus(1,0)"); }, 30000));
        EXPECT_EQ(CallEvents(), expected);
        EXPECT_EQ(session->getstatus(), SESSIONSTATUS_LOST);
        EXPECT_FALSE(session->IsOnline());
        session->Hangup();
        EXPECT_EQ(session->getstatus(), SESSIONSTATUS_LOST);
        EXPECT_FALSE(session->IsOnline());
    }
};

TEST_F(VanishingPhoneTest, WhileDialling) {
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    ASSERT_TRUE(Sim().WaitForLog("ATD+46701234567"));
    ExpectLossNoticed({"Call(0,+46701234567,Alice)", "Hangup(0,5)", "DeviceStatus(1,0)"});
}

TEST_F(VanishingPhoneTest, WhileTheFarSideRings) {
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    ASSERT_TRUE(Sim().WaitForLog("ATD+46701234567"));
    ASSERT_EQ(Sim().Ctl("alert"), "");
    ExpectLossNoticed({"Call(0,+46701234567,Alice)", "Hangup(0,5)", "DeviceStatus(1,0)"});
}

TEST_F(VanishingPhoneTest, WhileConnected) {
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    ASSERT_TRUE(Sim().WaitForLog("ATD+46701234567"));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_TRUE(WaitFor("Answer(1)"));
    ExpectLossNoticed(
        {"Call(0,+46701234567,Alice)", "Answer(1)", "Hangup(0,5)", "DeviceStatus(1,0)"});
}

TEST_F(VanishingPhoneTest, WhileSendingAMessage) {
    // The phone stops answering once the message is on its way.
    ASSERT_EQ(Sim().Ctl("fault silence on"), "");
    std::atomic<bool> sent{true};
    std::atomic<bool> done{false};
    std::thread outbox([&] {
        sent = session->SendSMS(L"+46701234567", L"Going, going");
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return Sim().Log().find("<- AT+CMGS") != std::string::npos; }));
    Sim().Kill();
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60000));
    outbox.join();
    EXPECT_FALSE(sent);
    EXPECT_TRUE(PumpUntil([&] { return recorder->Has("DeviceStatus(1,0)"); }, 30000));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_LOST);
}

// A ring the port switch reported while a data call held the port: the caller who gave up
// meanwhile is taken from the phone's missed calls at the next logon and logged as missed,
// with the number; nothing is reported without such a ring.
TEST_F(CallScenarioTest, ACallerWhoRangDuringADataCallIsReportedMissed) {
    ASSERT_EQ(Sim().Ctl("call +46701112222"), "");
    ASSERT_TRUE(WaitFor("Number(+46701112222,)"));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(WaitFor("Hangup(1,3)"));
    recorder->Clear();
    EXPECT_TRUE(LogonOn(session));
    ASSERT_TRUE(WaitFor("DeviceInit"));
    EXPECT_EQ(CallEvents(), std::vector<std::string>{"DeviceStatus(2,0)"});

    session->NoteRingWhileAway();
    recorder->Clear();
    EXPECT_TRUE(LogonOn(session));
    ASSERT_TRUE(WaitFor("Hangup(1,3)"));
    EXPECT_EQ(CallEvents(), (std::vector<std::string>{"DeviceStatus(2,0)", "Call(1,,)",
                                                      "Number(+46701112222,)", "Hangup(1,3)"}));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
}

class WaitingCallTest : public CallScenarioTest {
    // A phone that reports each call's progress.
    std::string Profile() const override { return "t68"; }
    DWORD ForcedDeviceType() const override { return 0; }
};

TEST_F(WaitingCallTest, WaitingCallIsTakenWithHoldAndAccept) {
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    ASSERT_TRUE(WaitFor("Number(+46701234567,Alice)"));
    EXPECT_TRUE(session->Answer());
    recorder->Clear();
    ASSERT_EQ(Sim().Ctl("call +46708888888"), "");
    ASSERT_TRUE(PumpUntil([&] { return session->GetCurrentCallId() > 1; }));
    EXPECT_TRUE(session->IsReceivingCall());
    EXPECT_TRUE(session->Answer());
    EXPECT_TRUE(Sim().WaitForLog("AT+CHLD=2"));
    EXPECT_TRUE(recorder->Has("Answer(0)"));
    auto states = recorder->Only({"CallState(2"});
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), "CallState(2,5,+46708888888)");
}

} // namespace

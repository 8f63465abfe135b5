// Logon against the simulator: PIN, PUK, a blocked SIM, a cancelled request and the abort
// flag, each checked by the events a plug-in receives.

#include "gsm/NumberExtractor.h"
#include "gsm/tests/SessionFixture.h"

using gsm::testing::PumpUntil;
using gsm::testing::SessionFixture;

namespace {

class LogonTest : public SessionFixture {};

TEST_F(LogonTest, ReadySimLogsOnAndFirstPollRaisesDeviceInitOnce) {
    CGSMOnSession* session = LoggedOn();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
    EXPECT_TRUE(WaitFor("NetworkStatus(1,1,Kestrune Mobile)"));
    EXPECT_TRUE(WaitFor("SignalQuality(20)"));
    auto events = recorder->Only({"DeviceStatus", "DeviceInit", "Security"});
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "DeviceStatus(2,0)");
    EXPECT_EQ(std::count(events.begin(), events.end(), "DeviceInit"), 1);
    // The monitor sets it just after it raised the event, on its own thread.
    EXPECT_EQ(WaitForSingleObject(session->GetDeviceInitSyncHandle(), gsm::testing::kSimGuardMs),
              WAIT_OBJECT_0);
    EXPECT_NE(Sim().Log().find("AT+CNMI=1,1,0,0,0"), std::string::npos);
    EXPECT_EQ(session->GetManufacturer(), CString(L"Kestrune"));
    EXPECT_EQ(session->GetModel(), CString(L"KV-100 GSM"));
    EXPECT_EQ(session->GetRevision(), CString(L"1.00"));
    EXPECT_EQ(session->GetImei(), CString(L"351234567890123"));
}

// Old fault: after a data call the phone logs on again and its icons showed no signal, but an
// unchanged reading was never reported again, so they kept showing none.
TEST_F(LogonTest, ALogonAgainReportsTheSignalAgain) {
    CGSMOnSession* session = LoggedOn();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(WaitFor("SignalQuality(20)"));
    recorder->Clear();
    EXPECT_TRUE(LogonOn(session));
    EXPECT_TRUE(WaitFor("DeviceInit"));
    EXPECT_TRUE(WaitFor("SignalQuality(20)"));
}

TEST_F(LogonTest, LogoffRaisesNetworkOfflineAndDisconnect) {
    CGSMOnSession* session = LoggedOn();
    recorder->Clear();
    session->Logoff();
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_LOST);
    EXPECT_EQ(recorder->Events(),
              (std::vector<std::string>{"NetworkStatus(0,7,)", "DeviceDisconnect"}));
    EXPECT_TRUE(session->GetDevicePtr().isnull());
}

TEST_F(LogonTest, LogoffForgetsTheSelectedMessageStoreAndPhoneBook) {
    CGSMOnSession* session = LoggedOn();
    ASSERT_NE(session, nullptr);
    {
        CSIMExtractor sim(MEMORYTYPE_SIM);
        sim.DisableErrorMessages();
        sim.SetDevice(session->GetDevicePtr());
        ASSERT_TRUE(sim.Init());
        ASSERT_TRUE(sim.InitSize());
    }
    EXPECT_EQ(preferences->m_strDeviceText, CString(L"SM"));
    preferences->m_strPrefMessageStorage = L"ME";
    session->Logoff();
    // The next phone logged on may have other memories selected.
    EXPECT_EQ(preferences->m_strDeviceText, CString(L"Unknown"));
    EXPECT_EQ(preferences->m_strPrefMessageStorage, CString(L"Unknown"));
}

class PinLogonTest : public SessionFixture {
    std::string SimState() const override { return "sim = SIM PIN\npin = 1234\n"; }
};

TEST_F(PinLogonTest, WrongPinIsAskedAgainThenTheRightOneLogsOn) {
    recorder->AnswerSecurity([](COnSecurity& e) { e.m_strPIN = L"0000"; });
    recorder->AnswerSecurity([](COnSecurity& e) { e.m_strPIN = L"1234"; });
    CGSMOnSession* session = MakeOnSession();
    EXPECT_TRUE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security", "DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "Security(0)", "Security(0)"}));
    EXPECT_NE(Sim().Log().find("AT+CPIN=\"1234\""), std::string::npos);
    EXPECT_TRUE(WaitFor("DeviceInit"));
}

TEST_F(PinLogonTest, CancelledPinRequestEndsTheLogonWithFailure) {
    // No answer: the user closed the PIN dialog. The request is not repeated for ever.
    CGSMOnSession* session = MakeOnSession();
    EXPECT_FALSE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security", "DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "Security(0)", "DeviceStatus(3,0)"}));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_LOST);
}

TEST_F(PinLogonTest, AbortDuringThePinRequestEndsWithoutFailureEvent) {
    CGSMOnSession* session = MakeOnSession();
    recorder->AnswerSecurity([session](COnSecurity&) { session->AbortLogon(); });
    EXPECT_FALSE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security", "DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "Security(0)"}));
    // The abort exit cleared the flag: the next logon runs.
    recorder->AnswerSecurity([](COnSecurity& e) { e.m_strPIN = L"1234"; });
    EXPECT_TRUE(LogonOn(session));
}

TEST_F(PinLogonTest, QuoteInPinCannotEndTheArgument) {
    recorder->AnswerSecurity([](COnSecurity& e) { e.m_strPIN = L"12\"34"; });
    CGSMOnSession* session = MakeOnSession();
    EXPECT_FALSE(LogonOn(session));
    const std::string log = Sim().Log();
    EXPECT_NE(log.find("AT+CPIN=\"12\\2234\""), std::string::npos);
    EXPECT_EQ(log.find("AT+CPIN=\"12\"34\""), std::string::npos);
}

TEST_F(PinLogonTest, ThreeWrongPinsLeadToThePukRequest) {
    for (int i = 0; i < 3; ++i)
        recorder->AnswerSecurity([](COnSecurity& e) { e.m_strPIN = L"9999"; });
    // The PUK request is cancelled.
    CGSMOnSession* session = MakeOnSession();
    EXPECT_FALSE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security", "DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "Security(0)", "Security(0)",
                                        "Security(0)", "Security(1)", "DeviceStatus(3,0)"}));
}

class PukLogonTest : public SessionFixture {
    std::string SimState() const override { return "sim = SIM PUK\npuk = 12345678\n"; }
};

TEST_F(PukLogonTest, PukAndNewPinLogOn) {
    recorder->AnswerSecurity([](COnSecurity& e) {
        e.m_strPUK = L"12345678";
        e.m_strPIN = L"4321";
    });
    CGSMOnSession* session = MakeOnSession();
    EXPECT_TRUE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security"}), (std::vector<std::string>{"Security(1)"}));
    EXPECT_NE(Sim().Log().find("AT+CPIN=\"12345678\",\"4321\""), std::string::npos);
}

class BlockedLogonTest : public SessionFixture {
    std::string SimState() const override { return "sim = BLOCKED\n"; }
};

TEST_F(BlockedLogonTest, BlockedSimEndsTheLogonWithFailure) {
    // The simulator refuses "+CPIN?" for a blocked SIM, as 27.007 phones do.
    CGSMOnSession* session = MakeOnSession();
    EXPECT_FALSE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security", "DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "DeviceStatus(3,0)"}));
    EXPECT_TRUE(session->GetDevicePtr().isnull()) << "a failed logon releases the device";
}

class BlockedReportLogonTest : public SessionFixture {
    std::string Profile() const override { return KV_GSM_TEST_DATA "/blockedreport.profile"; }
    std::string SimState() const override { return "sim = BLOCKED\n"; }
};

TEST_F(BlockedReportLogonTest, BlockedAnswerIsReportedOnceAndEndsTheLogon) {
    CGSMOnSession* session = MakeOnSession();
    EXPECT_FALSE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"Security", "DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "Security(2)", "DeviceStatus(3,0)"}));
    // Asked once: a SIM that keeps answering BLOCKED does not hold the logon thread.
    const std::string log = Sim().Log();
    const size_t first = log.find("+CPIN: BLOCKED");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("+CPIN: BLOCKED", first + 1), std::string::npos);
}

class EmptyPortLogonTest : public SessionFixture {};

TEST_F(EmptyPortLogonTest, NoPortOpensNothingAndThePinStepFails) {
    preferences->m_strComPort.Empty();
    CGSMOnSession* session = MakeOnSession();
    EXPECT_FALSE(LogonOn(session));
    EXPECT_EQ(recorder->Only({"DeviceStatus"}),
              (std::vector<std::string>{"DeviceStatus(2,0)", "DeviceStatus(3,0)"}));
}

TEST_F(LogonTest, LogoffOnTheUserInterfaceThreadWhileTheFirstPollSendsDeviceInit) {
    // Logon needs nothing from this thread with a ready SIM, so it runs while this thread
    // handles no messages; the first poll then waits on this thread to deliver COnDeviceInit.
    CGSMOnSession* session = MakeOnSession();
    bool result = false;
    std::thread logon([&] { result = session->Logon(nullptr); });
    logon.join();
    ASSERT_TRUE(result);
    for (int i = 0; i < 1000 && !(GetQueueStatus(QS_SENDMESSAGE) & (QS_SENDMESSAGE << 16)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(GetQueueStatus(QS_SENDMESSAGE) & (QS_SENDMESSAGE << 16));
    // Stopping the monitor here must not wait for ever on the monitor's send.
    session->Logoff();
    EXPECT_TRUE(recorder->Has("DeviceInit"));
    EXPECT_EQ(session->GetMonitor(), nullptr);
}

// A module that writes no final result behind its "+CPIN:" answer, identified automatically:
// the PIN question is answered by its line alone, with a locked SIM as with a ready one.
class NoOkPinLogonTest : public SessionFixture, public ::testing::WithParamInterface<std::string> {
protected:
    std::string Profile() const override { return "multiband"; }
    DWORD ForcedDeviceType() const override { return 0; }
    std::string SimState() const override { return GetParam(); }
};

TEST_P(NoOkPinLogonTest, LogsOn) {
    const bool locked = !GetParam().empty();
    if (locked)
        recorder->AnswerSecurity([](COnSecurity& e) { e.m_strPIN = L"1234"; });
    CGSMOnSession* session = MakeOnSession();
    EXPECT_TRUE(LogonOn(session));
    EXPECT_EQ(preferences->m_dwDeviceType, static_cast<DWORD>(DEVICETYPE_MULTIBAND));
    EXPECT_EQ(recorder->Only({"Security"}),
              locked ? std::vector<std::string>{"Security(0)"} : std::vector<std::string>{});
    if (locked) {
        EXPECT_NE(Sim().Log().find("-> +CPIN: SIM PIN"), std::string::npos);
        EXPECT_NE(Sim().Log().find("AT+CPIN=\"1234\""), std::string::npos);
    }
    EXPECT_TRUE(WaitFor("DeviceInit"));
    EXPECT_TRUE(PumpUntil([&] { return session->IsOnline(); }));
}

INSTANTIATE_TEST_SUITE_P(Sims, NoOkPinLogonTest,
                         ::testing::Values(std::string(),
                                           std::string("sim = SIM PIN\npin = 1234\n")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? "Ready" : "PinLocked";
                         });

} // namespace

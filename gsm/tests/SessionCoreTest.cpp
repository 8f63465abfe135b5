// The registry, the switcher's timers and codes, the GSM events' delivery and the call state
// machine's edges, without a phone.

#include "gsm/tests/SessionFixture.h"

#include "gsm/ThreadSwitcher.h"

using gsm::testing::PumpUntil;
using gsm::testing::RecordingService;

namespace {

// Stands in for a session with a phone: the test sets the outcome of a dial through dialOk, and
// timers that fire are only noted by id, so that no polling or other timer work starts.
class ProbeSession : public CGSMSession {
public:
    bool MakeCall(CString) override { return dialOk; }
    void TimerEventHandler(int id) override { timers.push_back(id); }
    bool dialOk = false;
    std::vector<int> timers;
};

// The sessions below are not given the service manager, yet their events reach the recorder, so
// the manager has to live for the whole test. The recorder is handed to it, and the pointer kept
// here only serves to look at the events.
class SessionCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = new RecordingService;
        services.AddService(recorder, nullptr);
    }
    CServiceManager services;
    RecordingService* recorder = nullptr;
};

TEST_F(SessionCoreTest, RegistryHoldsOneSessionUnderIndexZero) {
    auto registry = std::make_unique<CSessionManager>();
    EXPECT_EQ(CSessionManager::GetManager(), registry.get());
    EXPECT_EQ(registry->GetSession(0), nullptr);
    // This one must come from new because the registry deletes what it holds at its end. The
    // second session lives on the stack, so the refusal with -1 also keeps it from being deleted
    // there.
    auto* first = new ProbeSession;
    ProbeSession second;
    EXPECT_EQ(registry->AddSession(first), 0);
    EXPECT_EQ(first->GetSessionId(), 0);
    EXPECT_EQ(registry->AddSession(&second), -1);
    EXPECT_EQ(second.GetSessionId(), -1);
    EXPECT_EQ(registry->GetSession(1), nullptr);
    EXPECT_EQ(registry->GetSessionCount(), 1);
    // Removing gives the session back undeleted and frees index 0, which is why the same object
    // can be added again.
    EXPECT_EQ(registry->RemoveSession(0), first);
    EXPECT_EQ(registry->RemoveSession(0), nullptr);
    EXPECT_EQ(registry->AddSession(first), 0);
    registry.reset(); // deletes the registered session (ASan checks)
    EXPECT_EQ(CSessionManager::GetManager(), nullptr);
}

TEST_F(SessionCoreTest, SwitcherIsHiddenAndItsTimersFireOnce) {
    ProbeSession session;
    HWND switcher = session.GetThreadSwitcher()->GetSafeHwnd();
    ASSERT_NE(switcher, nullptr);
    EXPECT_EQ(FindWindow(nullptr, L"ThreadSwitcherHidden"), switcher);
    EXPECT_FALSE(IsWindowVisible(switcher));
    session.StartSwitchTimer(10, 1);
    ASSERT_TRUE(PumpUntil([&] { return !session.timers.empty(); }));
    // Keeps handling messages for 50 ms: a timer of 1 ms that repeated would have added more
    // entries by then.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(session.timers, std::vector<int>{10});
    // A WM_TIMER of a timer no longer running does not reach the session.
    PostMessage(switcher, WM_TIMER, 10, 0);
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(session.timers.size(), 1u);
}

TEST_F(SessionCoreTest, PostedAndSentEventsAreDeliveredOnTheSwitcherThread) {
    ProbeSession session;
    std::thread worker([&] {
        // A posted event outlives this call and so comes from new; the sent one may live on the
        // stack.
        session.NotifyEvent(new COnDeviceStatus(4, 3), true);
        COnDeviceStatus sent(2, 0);
        session.NotifyEvent(&sent, false); // returns once delivered
    });
    // Messages must be pumped before the join. The worker is held in the sending call until this
    // thread delivers the event, so joining first would leave both waiting for each other. The
    // sent event may overtake the posted one, hence the separate waits.
    ASSERT_TRUE(PumpUntil([&] { return recorder->Has("DeviceStatus(2,0)"); }));
    worker.join();
    // The posted event is freed by the receiver (ASan checks) and reaches the services too.
    EXPECT_TRUE(PumpUntil([&] { return recorder->Has("DeviceStatus(4,3)"); }));
    EXPECT_EQ(recorder->Events().size(), 2u);
}

TEST_F(SessionCoreTest, CallStateNumberIsReadWithinItsBuffer) {
    ProbeSession session;
    auto* record = new CALLSTATE;
    record->callId = 2;
    record->callState = 5;
    // With the whole buffer filled, only the known length can stop the reading; a search for the
    // terminator would run past the end.
    std::fill(std::begin(record->number), std::end(record->number), L'7'); // no terminator
    session.SwitchThread(CGSMSession::kCodeCallProgress, reinterpret_cast<DWORD_PTR>(record));
    ASSERT_TRUE(PumpUntil([&] { return !recorder->Only({"CallState"}).empty(); }));
    EXPECT_EQ(recorder->Only({"CallState"}).front(),
              "CallState(2,5," + std::string(CALLSTATE::kNumberLength, '7') + ")");
    EXPECT_TRUE(session.IsReceivingCall());
    EXPECT_EQ(session.GetCurrentCallId(), 2);
}

TEST_F(SessionCoreTest, HangupReasonsByStatusAndSide) {
    // The first number of the event tells the side, 0 for here and 1 for the far end. The second
    // depends on side and direction together: giving up an own call is 4, refusing an incoming one
    // is 1.
    struct Case {
        bool incoming;
        bool local;
        std::string event;
    } cases[] = {{false, true, "Hangup(0,4)"},
                 {false, false, "Hangup(1,1)"},
                 {true, true, "Hangup(0,1)"},
                 {true, false, "Hangup(1,3)"}};
    for (const Case& c : cases) {
        ProbeSession session;
        // Must be set before the call, since a refused dial would leave no outgoing call to end.
        session.dialOk = true;
        session.SetSessionId(0);
        // The qualified name runs the base version directly, past any override, as with the Call
        // below.
        session.CSessionBase::Logon();
        session.SetNetworkStatus(true);
        if (c.incoming)
            session.Calling(false, CString());
        else
            session.CSessionBase::Call(L"", L"123");
        // Drops the events of logging on and calling, so that the comparison can demand exactly
        // one event.
        recorder->Clear();
        session.OnReject(c.local);
        EXPECT_EQ(recorder->Events(), std::vector<std::string>{c.event}) << c.event;
        EXPECT_EQ(session.getstatus(), SESSIONSTATUS_IDLE);
        recorder->Clear();
        session.OnReject(c.local); // idle: no event
        EXPECT_TRUE(recorder->Events().empty());
    }
}

TEST_F(SessionCoreTest, BaseCallWhileOfflineStoresTheNameAndSendsNothing) {
    ProbeSession session;
    session.CSessionBase::Logon();
    recorder->Clear();
    // The name is kept even though the call is refused; no network status was set after the logon.
    EXPECT_FALSE(session.CSessionBase::Call(L"Bob", L"123"));
    EXPECT_EQ(session.GetCurrentName(), CString(L"Bob"));
    EXPECT_TRUE(recorder->Events().empty());
}

TEST_F(SessionCoreTest, GsmEventsReachOnlyGsmServices) {
    class Plain : public CBaseService {};
    Plain plain;
    COnSecurity security(SECURITY_PIN);
    EXPECT_EQ(security.Priority(&plain), 0);
    EXPECT_EQ(security.Priority(nullptr), 0);
    // Naming a service that is no GSM service must simply do nothing; the recorder gets its event
    // from Notify on the next line.
    security.NotifyService(&plain);
    security.Notify();
    EXPECT_FALSE(security.HasPIN());
    EXPECT_EQ(COnSmsReceive().m_nIndex, -1);
    EXPECT_TRUE(recorder->Has("Security(0)"));
}

// A quote becomes \22 and a backslash \5C, their hex codes. The backslash needs it too, or a typed
// \22 would turn into a quote. Line ends are dropped, because a carriage return would end the
// command.
TEST_F(SessionCoreTest, QuotedArgumentsCannotEndEarly) {
    struct Case {
        const wchar_t* text;
        const wchar_t* quoted;
    } cases[] = {{L"1234", L"\"1234\""},
                 {L"", L"\"\""},
                 {L"a\"b", L"\"a\\22b\""},
                 {L"a\\b", L"\"a\\5Cb\""},
                 {L"x\r\ny", L"\"xy\""}};
    for (const Case& c : cases)
        EXPECT_EQ(CGSMSession::QuoteArgument(c.text), CString(c.quoted));
}

} // namespace

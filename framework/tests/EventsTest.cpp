/*
 * Checks that each event class reaches its own pair of service methods and carries its fields. An
 * event is delivered in two steps: Priority asks the service's Prio method, and NotifyService runs
 * the handler. PairProbe records both steps, so the first test can drive sixteen event classes
 * through one table. The last test goes through Notify and a real CServiceManager instead, and
 * shows that a handler answers the sender by writing into the event.
 */
#include "framework/Events.h"

#include "framework/BaseService.h"
#include "framework/ServiceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Answers a different priority for each event's pair and records which handler ran, so a pair
// wired to the wrong slot shows at once.
class PairProbe : public CBaseService {
public:
    // Name of the last handler that ran; wrong wiring would leave another event's name here.
    std::string handled;
    // Counts the Prio calls, to show that NotifyService does not ask again.
    int asked = 0;

// For Call this writes OnCallPrio, which counts and returns the answer, and OnCall, which stores
// the text Call. With override, a pair whose name or event type does not match the base class
// fails to compile.
#define KV_PROBE_PAIR(name, answer)                                                                \
    PRIO On##name##Prio(COn##name&) override {                                                     \
        ++asked;                                                                                   \
        return answer;                                                                             \
    }                                                                                              \
    void On##name(COn##name&) override {                                                           \
        handled = #name;                                                                           \
    }

    // The answers run from 101 to 116 without a repeat, so a priority from the wrong pair cannot
    // pass for the right one. The case table of the next test has to use the same numbers.
    KV_PROBE_PAIR(Call, 101)
    KV_PROBE_PAIR(Number, 102)
    KV_PROBE_PAIR(Answer, 103)
    KV_PROBE_PAIR(Hangup, 104)
    KV_PROBE_PAIR(NetworkStatus, 105)
    KV_PROBE_PAIR(DeviceStatus, 106)
    KV_PROBE_PAIR(SignalQuality, 107)
    KV_PROBE_PAIR(SettingsOpen, 108)
    KV_PROBE_PAIR(SettingsChange, 109)
    KV_PROBE_PAIR(ResolveNumber, 110)
    KV_PROBE_PAIR(DeviceInit, 111)
    KV_PROBE_PAIR(DeviceDisconnect, 112)
    KV_PROBE_PAIR(Framework, 113)
    KV_PROBE_PAIR(UiIconClick, 114)
    KV_PROBE_PAIR(SkinReload, 115)
    KV_PROBE_PAIR(KeyboardEvent, 116)
#undef KV_PROBE_PAIR
};

TEST(EventsTest, EachEventAsksAndCallsItsOwnPair) {
    struct Case {
        // A factory instead of an event, because the rows build different classes and the loop
        // needs them behind the common base.
        std::function<std::unique_ptr<CBaseEvent>()> make;
        const char* className;
        PRIO priority;
        const char* handler;
    };
    const Case cases[] = {
        {[] { return std::make_unique<COnCall>(0, COriginEvent::REMOTE, 0); }, "COnCall", 101,
         "Call"},
        {[] { return std::make_unique<COnNumber>(0, 0, L"+4912", L"Ann"); }, "COnNumber", 102,
         "Number"},
        {[] { return std::make_unique<COnAnswer>(0, COriginEvent::LOCAL, 0); }, "COnAnswer", 103,
         "Answer"},
        {[] { return std::make_unique<COnHangup>(0, COriginEvent::LOCAL, 0, COnHangup::BUSY); },
         "COnHangup", 104, "Hangup"},
        {[] { return std::make_unique<COnNetworkStatus>(true, 1, L"Net"); }, "COnNetworkStatus",
         105, "NetworkStatus"},
        {[] { return std::make_unique<COnDeviceStatus>(2, 3); }, "COnDeviceStatus", 106,
         "DeviceStatus"},
        {[] { return std::make_unique<COnSignalQuality>(20); }, "COnSignalQuality", 107,
         "SignalQuality"},
        {[] { return std::make_unique<COnSettingsOpen>(); }, "COnSettingsOpen", 108,
         "SettingsOpen"},
        {[] { return std::make_unique<COnSettingsChange>(); }, "COnSettingsChange", 109,
         "SettingsChange"},
        {[] { return std::make_unique<COnResolveNumber>(L"0171"); }, "COnResolveNumber", 110,
         "ResolveNumber"},
        {[] { return std::make_unique<COnDeviceInit>(); }, "COnDeviceInit", 111, "DeviceInit"},
        {[] { return std::make_unique<COnDeviceDisconnect>(); }, "COnDeviceDisconnect", 112,
         "DeviceDisconnect"},
        {[] { return std::make_unique<COnFramework>(); }, "COnFramework", 113, "Framework"},
        {[] { return std::make_unique<COnUiIconClick>(18028u, false); }, "COnUiIconClick", 114,
         "UiIconClick"},
        {[] { return std::make_unique<COnSkinReload>(); }, "COnSkinReload", 115, "SkinReload"},
        {[] { return std::make_unique<COnKeyboardEvent>(0x100u, 65, 1); }, "COnKeyboardEvent", 116,
         "KeyboardEvent"},
    };
    for (const Case& c : cases) {
        // A new probe for each row, so handled starts empty and asked starts at 0.
        PairProbe probe;
        std::unique_ptr<CBaseEvent> event = c.make();
        EXPECT_STREQ(event->GetRuntimeClass()->m_lpszClassName, c.className);
        EXPECT_EQ(event->Priority(&probe), c.priority) << c.className;
        event->NotifyService(&probe);
        EXPECT_EQ(probe.handled, c.handler) << c.className;
        // Still 1 after NotifyService, which runs the handler without asking for the priority
        // again.
        EXPECT_EQ(probe.asked, 1) << c.className;
        EXPECT_FALSE(event->IsConsumed());
        EXPECT_EQ(event->GetUserdata(), 0ul);

        // Every event is dynamically creatable by its class record.
        std::unique_ptr<CObject> created(CRuntimeClass::FromName(c.className)->CreateObject());
        ASSERT_NE(created, nullptr) << c.className;
        // The object was created from its class name without arguments, so only its kind is
        // checked, not its fields.
        EXPECT_TRUE(created->IsKindOf(RUNTIME_CLASS(CBaseEvent)));
    }
}

TEST(EventsTest, ServiceDefaultsAnswerZeroAndDoNothing) {
    CBaseService plain;
    COnHangup hangup(1, COriginEvent::REMOTE, 0, COnHangup::MISSED);
    EXPECT_EQ(hangup.Priority(&plain), 0);
    hangup.NotifyService(&plain);
    // Null is accepted as a service and gives the same priority, 0, as one without overrides.
    EXPECT_EQ(hangup.Priority(nullptr), 0);
    hangup.NotifyService(nullptr);
}

TEST(EventsTest, CallEventsCarryTheirFields) {
    COnCall bare(2, COriginEvent::LOCAL, 1);
    EXPECT_TRUE(bare.m_strName.IsEmpty());
    EXPECT_TRUE(bare.m_strNumber.IsEmpty());
    // The short constructor was given neither number nor name, so the event reports that no number
    // came with it.
    EXPECT_FALSE(bare.IsNumberIncluded());
    EXPECT_TRUE(bare.IsLocal());
    EXPECT_EQ(bare.m_nLine, 2);
    EXPECT_EQ(bare.GetCalltype(), 1);

    COnCall full(0, COriginEvent::REMOTE, 0, L"+491701234", L"Ann");
    EXPECT_TRUE(full.IsNumberIncluded());
    EXPECT_TRUE(full.IsRemote());
    EXPECT_EQ(full.m_strNumber, L"+491701234");
    EXPECT_EQ(full.m_strName, L"Ann");
    EXPECT_TRUE(full.m_strText.IsEmpty());

    COnNumber number(0, 1, L"0171", L"");
    EXPECT_TRUE(number.IsRemote());
    EXPECT_FALSE(number.IsLocal());
}

TEST(EventsTest, HangupReasonAnswersOnlyItsOwnTest) {
    // Walks the reasons as numbers, so it relies on them being consecutive from HANGEDUP to
    // NOTAVAILABLE.
    for (int reason = COnHangup::HANGEDUP; reason <= COnHangup::NOTAVAILABLE; ++reason) {
        COnHangup event(0, COriginEvent::REMOTE, 0, static_cast<COnHangup::REASON>(reason));
        // The order has to match the reason values, counted from 0: BUSY is 2, so for it only
        // answers[2], from IsBusy, may be true. A reason added in between needs its test at the
        // same place.
        const bool answers[] = {event.IsHangedUp(),    event.IsRejected(), event.IsBusy(),
                                event.IsMissed(),      event.IsAborted(),  event.IsConnectionLost(),
                                event.IsNotAvailable()};
        for (int test = 0; test < 7; ++test)
            EXPECT_EQ(answers[test], test == reason) << "reason " << reason << " test " << test;
    }
}

TEST(EventsTest, PlainEventFields) {
    EXPECT_EQ(COnFramework().GetAction(), COnFramework::STARTED);
    EXPECT_EQ(COnFramework(COnFramework::EXITING).GetAction(), 1);

    COnNetworkStatus network(true, 5, L"Operator");
    EXPECT_TRUE(network.IsOnline());
    EXPECT_EQ(network.GetState(), 5);
    EXPECT_EQ(network.GetNetworkName(), L"Operator");

    COnDeviceStatus device(4, 9);
    EXPECT_EQ(device.GetState(), 4);
    EXPECT_EQ(device.GetReason(), 9);

    COnUiIconClick click(17129u, true);
    EXPECT_EQ(click.GetResourceID(), 17129u);
    EXPECT_TRUE(click.IsTriggeredByUser());

    COnKeyboardEvent key(0x101u, 13, -1);
    EXPECT_EQ(key.GetMessage(), 0x101u);
    EXPECT_EQ(key.GetCharcode(), 13);
    EXPECT_EQ(key.GetKeydata(), -1);

    // The consumed flag and the user data are kept apart from the event's own value: setting both
    // leaves the quality at 31.
    COnSignalQuality quality(31);
    quality.Consume(true);
    quality.SetUserdata(0xDEADBEEFul);
    EXPECT_TRUE(quality.IsConsumed());
    EXPECT_EQ(quality.GetUserdata(), 0xDEADBEEFul);
    EXPECT_EQ(quality.GetQuality(), 31);
}

// Fills in the name for one number and leaves other events as they came. The handler gets the
// event by reference, so its write lands in the sender's object.
class Resolver : public CBaseService {
public:
    PRIO OnResolveNumberPrio(COnResolveNumber&) override { return 2; }
    void OnResolveNumber(COnResolveNumber& event) override {
        if (event.m_strNumber == L"0171")
            event.m_strName = L"Ann";
    }
};

TEST(EventsTest, SenderReadsBackWhatHandlersWrote) {
    // Has to run before the manager below is built, since Notify looks up the current manager by
    // itself.
    COnResolveNumber lonely(L"0171");
    lonely.Notify(); // no service manager: nothing happens
    EXPECT_TRUE(lonely.m_strName.IsEmpty());

    CServiceManager manager;
    COnResolveNumber unknown(L"0172");
    unknown.Notify();
    EXPECT_TRUE(unknown.m_strName.IsEmpty()) << "nobody answers: the name stays empty";

    manager.AddService(new Resolver, nullptr);
    COnResolveNumber known(L"0171");
    // The handler has run by the time Notify returns, so the sender can read the name on the next
    // line.
    known.Notify();
    EXPECT_EQ(known.m_strName, L"Ann");
    manager.Exit();
}

} // namespace

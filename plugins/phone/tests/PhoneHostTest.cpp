// The phone plug-in in the host against the phone simulator: logging on by itself, the network
// and signal on the strip, calls answered and ended from the strip and the hardware keys, the
// last call dialled again, and the profiles replacing the session.

#include "PhoneHostFixture.h"

#include "plugins/phone/DeviceInitThread.h"
#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"

#include "gsm/GSMDevice.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "gsm/ThreadSwitcher.h"

#include "platform/ui/Input.h"
#include "platform/win/Sync.h"

#include "platform/sound/Sound.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace phonetest;

namespace {

class PhoneLogonTest : public PhoneHostTest {};

TEST_F(PhoneLogonTest, LogsOnShowsTheNetworkAndFollowsTheSignal) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn()) << platform::ToUtf8(Line1()) << " / " << platform::ToUtf8(Line2());
    EXPECT_EQ(IconIndex(dialmere::ID_PH_NETWORK), 0);
    EXPECT_GE(IconIndex(dialmere::ID_PH_OTHERLINK), 1);
    EXPECT_EQ(IconIndex(dialmere::ID_PH_NONETWORK), -1);

    struct Case {
        int rssi;
        int image;
    };
    // 99 (not known) never reaches the phone: the engine drops it.
    for (const Case c : {Case{20, 5}, Case{0, 1}, Case{5, 2}, Case{31, 7}}) {
        ASSERT_EQ(Sim().Ctl("signal " + std::to_string(c.rssi)), "");
        EXPECT_TRUE(PumpUntil([&] { return Dlg()->GetSignalImage().GetImage() == c.image; }))
            << "rssi " << c.rssi << " shows " << Dlg()->GetSignalImage().GetImage();
    }

    ASSERT_EQ(Sim().Ctl("reg 0"), "");
    EXPECT_TRUE(Shows(L"No Network", L"Not ready"));
    EXPECT_TRUE(PumpUntil([&] { return IconIndex(dialmere::ID_PH_NONETWORK) == 0; }));
    EXPECT_EQ(IconIndex(dialmere::ID_PH_NETWORK), -1);
}

class PhoneCallTest : public PhoneHostTest {};

TEST_F(PhoneCallTest, IncomingCallsAnsweredAndEndedFromTheStripAndTheKeys) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());

    // Answered with the strip's call button, ended by the far side.
    ASSERT_EQ(Sim().Ctl("call +4670111222"), "");
    ASSERT_TRUE(Shows(L"Incoming Call", L"+4670111222"));
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATA"));
    EXPECT_TRUE(Shows(L"Connected", L""));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    EXPECT_TRUE(PumpUntil([&] { return Line1() == L"Length" && Line2().size() == 5; }))
        << platform::ToUtf8(Line2());

    // Answered with the talk key, ended with the end key.
    ASSERT_EQ(Sim().Ctl("call +4670333444"), "");
    ASSERT_TRUE(Shows(L"Incoming Call", L"+4670333444"));
    PressKey(VK_TTALK);
    ASSERT_TRUE(PumpUntil([&] { return Line1() == L"Connected"; }));
    const size_t hangups = Sim().Log().find("ATH");
    PressKey(VK_TEND);
    ASSERT_TRUE(PumpUntil([&] {
        const std::string log = Sim().Log();
        return log.find("ATH", hangups == std::string::npos ? 0 : hangups + 3) != std::string::npos;
    }));
    EXPECT_TRUE(PumpUntil([&] { return Line1() == L"Length"; }));

    // A number handed over as the keypad does, dialled with the call button and ended by the
    // far side; then the call button with no number shows it, and a second press dials it.
    Phone()->GetDisplayHelper()->setaddress(L"", L"+4670555666");
    TapStripControl(CPhoneDlg::kCallButtonId);
    ASSERT_TRUE(Sim().WaitForLog("ATD+4670555666"));
    EXPECT_TRUE(PumpUntil([&] { return Line2() == L"Calling..."; }));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    // The dial's OK may come before the far end answers: the phone's call list tells.
    ASSERT_TRUE(PumpUntil([&] { return Line1() == L"Connected"; }));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    ASSERT_TRUE(PumpUntil([&] { return Line1() == L"Length"; }));
    ASSERT_TRUE(PumpUntil([&] { return Line1() != L"Length"; }, 10000));
    TapStripControl(CPhoneDlg::kCallButtonId);
    EXPECT_TRUE(PumpUntil([&] { return Line2() == L"Last call"; }));
    const size_t firstDial = Sim().Log().find("ATD+4670555666");
    TapStripControl(CPhoneDlg::kCallButtonId);
    EXPECT_TRUE(PumpUntil(
        [&] { return Sim().Log().find("ATD+4670555666", firstDial + 1) != std::string::npos; }));
}

} // namespace

namespace {

class PhoneProfileTest : public PhoneHostTest {
protected:
    // Quick retries, so a logon that fails comes round again within the test.
    std::wstring ExtraSeed() const override {
        return Registry(L"\\Phone", L"\"TimeBetweenCloseOpenPort\"=dword:000000c8\n");
    }
};

TEST_F(PhoneProfileTest, PassiveReplacesTheSessionAndBackAgain) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    CSessionBase* online = CSessionManager::GetManager()->GetSession(0);
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(online->isnclass(L"CGSMOnSession"));

    // Normal to Meeting keeps the session.
    Dlg()->SelectProfile(CPhoneDlg::kFirstProfileItem + 1);
    EXPECT_EQ(CSessionManager::GetManager()->GetSession(0), online);

    Dlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
    CSessionBase* passive = CSessionManager::GetManager()->GetSession(0);
    ASSERT_NE(passive, nullptr);
    EXPECT_TRUE(passive->isnclass(L"CGSMOffSession"));
    EXPECT_TRUE(Shows(L"Passive Profile", L""));
    EXPECT_EQ(Phone()->GetPhonePreferences()->GetCurrentProfile(), 5);

    Dlg()->SelectProfile(CPhoneDlg::kFirstProfileItem);
    CSessionBase* again = CSessionManager::GetManager()->GetSession(0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isnclass(L"CGSMOnSession"));
    EXPECT_TRUE(LoggedOn());
}

TEST_F(PhoneProfileTest, ProfileChangeAndExitWhileTheLogonRetries) {
    // The phone stops answering: every logon fails and is retried.
    ASSERT_EQ(Sim().Ctl("fault silence on"), "");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] { return Sim().Log().find("ATV1E1") != std::string::npos; }));
    // Replaced while the thread is inside or between logons: the thread ends first.
    Dlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
    EXPECT_TRUE(Shows(L"Passive Profile", L""));
    Dlg()->SelectProfile(CPhoneDlg::kFirstProfileItem);
    ASSERT_TRUE(PumpUntil([&] { return Dlg()->GetDeviceInitThread().IsRunning(); }));
    // The host exits (TearDown) while the new thread retries.
}

// What the device posted and the window had not handled yet is delivered as the session goes.
// A data call's end and a lost connection each start a logon: it ran on the session being
// deleted, whose destructor stopped the monitor under the logon's hands.
TEST_F(PhoneProfileTest, AnEventDeliveredAsTheSessionGoesStartsNoLogonOnIt) {
    struct Case {
        const char* name;
        int code;
        int value;
    };
    const Case cases[] = {
        {"data call ended", CGSMSession::kCodeDataState, 0},
        {"connection lost", CGSMSession::kCodeCallState, STATE_LOST},
    };
    ASSERT_TRUE(Start());
    for (const Case& c : cases) {
        ASSERT_TRUE(LoggedOn()) << c.name;
        CThreadSwitcher* switcher = Dlg()->GetSession()->GetThreadSwitcher();
        ASSERT_NE(switcher, nullptr);
        ASSERT_TRUE(PostMessage(switcher->GetSafeHwnd(), CThreadSwitcher::kSessionEventMessage,
                                static_cast<WPARAM>(c.code), static_cast<LPARAM>(c.value)));
        Dlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
        EXPECT_FALSE(Dlg()->GetDeviceInitThread().IsRunning()) << c.name;
        EXPECT_TRUE(Shows(L"Passive Profile", L"")) << c.name;
        Dlg()->SelectProfile(CPhoneDlg::kFirstProfileItem);
    }
    EXPECT_TRUE(LoggedOn());
}

} // namespace

namespace {

TEST_F(PhoneProfileTest, FrameworkActionsShowThePhoneIconAndTheNavigationBarSignal) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    CServiceManager* services = CServiceManager::GetServiceManager();
    const auto raise = [&](int action) {
        COnFramework event(action);
        services->Notify(event);
    };
    raise(2);
    EXPECT_GE(IconIndex(dialmere::ID_PH_PHONE), 0);
    raise(3);
    EXPECT_EQ(IconIndex(dialmere::ID_PH_PHONE), -1);

    ASSERT_EQ(Sim().Ctl("signal 20"), "");
    ASSERT_TRUE(PumpUntil([&] { return Dlg()->GetSignalImage().GetImage() == 5; }));
    raise(7);
    EXPECT_NE(Dlg()->GetNavbarIcon().GetBitmap(), nullptr);
    raise(6);
    EXPECT_EQ(Dlg()->GetNavbarIcon().GetBitmap(), nullptr);

    Phone()->GetPhonePreferences()->m_nSignalIcon = 0;
    raise(7);
    EXPECT_EQ(Dlg()->GetNavbarIcon().GetBitmap(), nullptr) << "SignalIcon 0 keeps it off";
}

} // namespace

namespace {

class PhonePortChangeTest : public PhoneProfileTest {};

// The control panel's device page posts 3025 to the phone's window when the port changes: the
// phone logs off and on again, identifying the device afresh unless the registry forces it.
TEST_F(PhonePortChangeTest, APortChangeLogsOnAgainWithTheForcedDeviceType) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    const DWORD forced = gsmpref->m_dwDeviceType;
    ASSERT_NE(forced, 0u);
    // As the device page sends it (no wait), and with a wait, which runs on the window's timer.
    for (const WPARAM waitMs : {WPARAM{0}, WPARAM{300}}) {
        const size_t mark = Sim().Log().size();
        ASSERT_TRUE(app->m_pMainWnd->PostMessage(CPhoneService::kPortChangedMessage, waitMs, 0));
        // The logon runs to its end: the network's name is asked for last.
        EXPECT_TRUE(PumpUntil([&] {
            const std::string log = Sim().Log();
            const size_t again = log.find("<- ATV1E1", mark);
            return again != std::string::npos &&
                   log.find("<- AT+COPS?", again) != std::string::npos;
        })) << "wait "
            << waitMs;
        EXPECT_EQ(gsmpref->m_dwDeviceType, forced) << "wait " << waitMs;
        EXPECT_TRUE(LoggedOn()) << "wait " << waitMs << ": " << platform::ToUtf8(Line1()) << " / "
                                << platform::ToUtf8(Line2());
    }
}

// Every logoff stops the logon thread, and the stop wakes it with the start event. A start
// request left behind would make the next run log on twice: the second logon, on a phone
// already logged on, left the strip at "Initializing" (the port change above, now and then).
TEST_F(PhonePortChangeTest, AStoppedLogonThreadLeavesNoStartRequestForItsNextRun) {
    ASSERT_TRUE(Start());
    HANDLE start = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    {
        CDeviceInitThread thread;
        thread.SetStartEvent(start);
        ASSERT_TRUE(thread.Begin(static_cast<CWnd*>(nullptr), WM_DEVICEINITPROGRESS));
        thread.Kill();
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(WaitForSingleObject(start, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    CloseHandle(start);
}

} // namespace

namespace {

// The logon thread raises "initialising" itself; the strip's icons and texts change on the
// window's thread, and the raising thread waits for that.
TEST_F(PhoneLogonTest, InitialisingRaisedOnAnotherThreadChangesTheStripOnItsOwnThread) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    const DWORD uiThread = GetCurrentThreadId();
    ASSERT_EQ(GetWindowThreadProcessId(Dlg()->m_hWnd, nullptr), uiThread);
    Display()->RemoveIcon(Phone(), dialmere::ID_PH_OTHERLINK);
    std::atomic<bool> done{false};
    std::thread logon([&] {
        COnDeviceStatus initialising(2, 0);
        CServiceManager::GetServiceManager()->Notify(initialising);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    logon.join();
    const int icon = IconIndex(dialmere::ID_PH_OTHERLINK);
    ASSERT_GE(icon, 0);
    EXPECT_TRUE(Display()->IsFlashing(icon));
    EXPECT_TRUE(Shows(L"Initializing", L"Not ready"));
}

} // namespace

namespace {

class PhoneTextsTest : public PhoneHostTest {
protected:
    void Raise(CBaseEvent& event) { CServiceManager::GetServiceManager()->Notify(event); }
};

// Each way a call ends, as the engine reports it, and the sound that goes with it.
TEST_F(PhoneTextsTest, EachHangUpReasonHasItsText) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    std::mutex lock;
    std::vector<std::wstring> sounds;
    platform::sound::SetPlaybackObserver([&](const platform::sound::PlaybackRecord& record) {
        std::scoped_lock guard(lock);
        sounds.push_back(record.file);
    });
    struct Case {
        COriginEvent::ORIGIN origin;
        COnHangup::REASON reason;
        std::wstring line1; // empty: the strip goes back to the network
        bool sound;
    };
    const Case cases[] = {
        {COriginEvent::LOCAL, COnHangup::BUSY, L"Busy", false},
        {COriginEvent::LOCAL, COnHangup::HANGEDUP, L"Length", true},
        {COriginEvent::LOCAL, COnHangup::ABORTED, L"Aborted", false},
        {COriginEvent::REMOTE, COnHangup::ABORTED, L"", false},
        {COriginEvent::LOCAL, COnHangup::REJECTED, L"Rejected", false},
        {COriginEvent::REMOTE, COnHangup::REJECTED, L"Rejected", true},
        {COriginEvent::LOCAL, COnHangup::CONNECTIONLOST, L"Connection lost", false},
        {COriginEvent::REMOTE, COnHangup::MISSED, L"", false},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.origin) + "/" + std::to_string(c.reason);
        // A call's own text first, as the call shows it.
        Phone()->GetDisplayHelper()->setmessage(L"Connected", L"");
        {
            std::scoped_lock guard(lock);
            sounds.clear();
        }
        COnHangup hangup(0, c.origin, 0, c.reason);
        Raise(hangup);
        if (c.line1.empty())
            EXPECT_TRUE(LoggedOn()) << what;
        else
            EXPECT_TRUE(ShowsFirstLine(c.line1)) << what;
        if (c.sound) {
            EXPECT_TRUE(PumpUntil([&] {
                std::scoped_lock guard(lock);
                return !sounds.empty();
            })) << what;
            std::scoped_lock guard(lock);
            EXPECT_NE(sounds.front().find(L"notify.wav"), std::wstring::npos) << what;
        }
        Phone()->GetDisplayHelper()->clearmessage();
    }
    platform::sound::SetPlaybackObserver(nullptr);
    std::scoped_lock guard(lock);
    EXPECT_TRUE(sounds.empty()) << "the last case plays nothing";
}

TEST_F(PhoneTextsTest, EachNetworkStateHasItsTextAndAMissingNameComesWithTheNextHangUp) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    struct Case {
        bool online;
        int state;
        const wchar_t* name;
        const wchar_t* line1;
        const wchar_t* line2;
    };
    const Case cases[] = {
        {false, 0, L"", L"No Network", L"Not ready"},
        {true, 1, L"Home Net", L"Home Net", L"Ready"},
        {false, 2, L"", L"Searching Net", L"Not ready"},
        {false, 3, L"", L"Network denied", L"Not ready"},
        {false, 4, L"", L"Unknown Net state", L"Not ready"},
        {true, 5, L"Roaming Net", L"Roaming Net", L"Ready"},
        {false, 7, L"", L"Offline", L"Not ready"},
    };
    for (const Case& c : cases) {
        COnNetworkStatus network(c.online, c.state, c.name);
        Raise(network);
        EXPECT_TRUE(Shows(c.line1, c.line2)) << "state " << c.state;
        EXPECT_EQ(IconIndex(c.online ? dialmere::ID_PH_NETWORK : dialmere::ID_PH_NONETWORK), 0)
            << "state " << c.state;
    }
    // Registered without a name: the strip says "Ready" and asks the phone after the next call.
    COnNetworkStatus unnamed(true, 1, L"");
    Raise(unnamed);
    EXPECT_TRUE(Shows(L"", L"Ready"));
    COnHangup hangup(0, COriginEvent::REMOTE, 0, COnHangup::MISSED);
    Raise(hangup);
    EXPECT_TRUE(LoggedOn());
}

TEST_F(PhoneTextsTest, AnIncomingFaxIsNamedOnTheStrip) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    ASSERT_EQ(Sim().Ctl("call +4670999888 fax"), "");
    EXPECT_TRUE(Shows(L"Incoming Fax", L"+4670999888"));
    ASSERT_EQ(Sim().Ctl("hangup"), "");
    EXPECT_TRUE(LoggedOn());
}

// These phones cannot keep their port closed between operations.
TEST_F(PhoneTextsTest, PassiveIsRefusedForThePhonesThatCannotWorkWithIt) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn());
    CSessionBase* session = CSessionManager::GetManager()->GetSession(0);
    const DWORD own = gsmpref->m_dwDeviceType;
    for (const DWORD type : {15u, 18u, 19u, 21u}) {
        gsmpref->m_dwDeviceType = type;
        boxes.clear();
        Dlg()->SelectProfile(CPhoneDlg::kPassiveProfileItem);
        ASSERT_EQ(boxes.size(), 1u) << type;
        EXPECT_NE(boxes[0].text.find(L"does not work with the Passive profile"), std::wstring::npos)
            << type;
        EXPECT_EQ(CSessionManager::GetManager()->GetSession(0), session) << type;
        EXPECT_EQ(Dlg()->GetSelectedProfileItem(), CPhoneDlg::kFirstProfileItem) << type;
    }
    gsmpref->m_dwDeviceType = own;
}

} // namespace

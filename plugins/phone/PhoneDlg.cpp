/*
 * Turns button commands, timer ticks and posted messages into calls on the current GSM session,
 * and shows the results through the PhoneDisplay model and the skinned controls. The logon thread
 * (m_deviceInit) and the divert query (m_startup) both work with m_pSession, so both are ended
 * before that session is deleted. Those threads report back by window messages, whose handlers run
 * on this window's thread. A profile choice passes the checks in SelectProfile, is stored and
 * announced by ChangeProfile, and reaches SetSession only when Passive is entered or left. A logon
 * starts in StartDeviceInit, which hands over the session and the window before it signals
 * m_hStartEvent.
 */
#include "plugins/phone/PhoneDlg.h"

#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneService.h"
#include "plugins/phone/PhoneTrace.h"

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "framework/System.h"
#include "framework/Trace.h"
#include "gsm/GSMOffSession.h"
#include "gsm/GSMOnSession.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/SessionManager.h"
#include "gsm/ThreadSwitcher.h"
#include "outside/facadel/KVMessageHandler.h"
#include "outside/facadel/MainFrameBase.h"
#include "outside/facadel/UIManager.h"

#include "platform/base/Process.h"
#include "platform/controls/ScrollBar.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Sync.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

using dialmere::PhoneTrace;
using dialmere::Tr;

namespace {

constexpr const wchar_t* kNoCaption = L"    ";
constexpr int kVolumeButtonStep = 10;
constexpr int kVolumeActionStep = 20;
// Upper end of the slider range; VolumeStep clamps to it, while VolumeSliderStep refuses a step
// beyond it.
constexpr int kMaxVolume = 100;
constexpr DWORD kStartupThreadEndMs = 10000;
constexpr int kNotReadyMs = 3000;
// The exit code of a skin without a volume slider.
constexpr int kInvalidSkinExitCode = -1;

// Device types that cannot keep the port closed between operations.
bool RefusesPassive(DWORD deviceType) {
    switch (deviceType) {
    case DEVICETYPE_WIRELESS_PACK:
    case DEVICETYPE_EDS:
    case DEVICETYPE_MC35:
    case DEVICETYPE_ENABLER_G:
        return true;
    default:
        return false;
    }
}

// Indexed by profile number, in the order of the list items: index 1, Meeting, becomes item 1301,
// and index 5, Passive, becomes 1305, which has to stay equal to kPassiveProfileItem. The loop in
// OnInitialUpdate runs up to PhonePreferences::kPassiveProfile, so each index up to that one needs
// a name here.
const wchar_t* const kProfileNames[] = {L"Normal",  L"Meeting", L"Car",
                                        L"Outdoor", L"Home",    L"Passive"};

// Null when there is no main window or it is of another class, so callers test the result.
CMainFrameBase* MainFrame() {
    return DYNAMIC_DOWNCAST(CMainFrameBase, AfxGetMainWnd());
}

// Null without a service manager. The cast is unchecked and relies on the L"PhonePreferences"
// entry being of that class.
PhonePreferences* PhonePrefs() {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    return static_cast<PhonePreferences*>(
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"PhonePreferences"));
}

// Tests the class by name at run time before the cast. Null means no session or one of another
// kind, and callers then skip the GSM operation.
CGSMSession* GsmSessionOf(CSessionBase* session) {
    return session != nullptr && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

// An empty device name and the literal "None" both count as no device; StartWhenConfigured then
// starts no logon.
bool IsDeviceConfigured() {
    return gsmpref != nullptr && !gsmpref->m_strTapiDevice.IsEmpty() &&
           gsmpref->m_strTapiDevice != L"None";
}

} // namespace

IMPLEMENT_DYNAMIC(CPhoneDlg, CFormView)

BEGIN_MESSAGE_MAP(CPhoneDlg, CFormView)
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_MESSAGE(CPhoneDlg::kVolumeMessage, &CPhoneDlg::OnVolumeMessage)
ON_MESSAGE(WM_STARTUP_DONE, &CPhoneDlg::OnStartupDone)
ON_MESSAGE(WM_DEVICEINITPROGRESS, &CPhoneDlg::OnDeviceInitProgress)
ON_MESSAGE(WM_DEVICEINITBASEMESSAGE, &CPhoneDlg::OnDeviceInitBaseMessage)
ON_MESSAGE(CPhoneDlg::kSwitchToPassiveMessage, &CPhoneDlg::OnSwitchToPassive)
ON_MESSAGE(CPhoneDlg::kBringToFrontMessage, &CPhoneDlg::OnBringToFront)
ON_MESSAGE(CPhoneDlg::kRingMessage, &CPhoneDlg::OnRingMessage)
ON_MESSAGE(CPhoneDlg::kDeviceStatusMessage, &CPhoneDlg::OnDeviceStatusMessage)
END_MESSAGE_MAP()

CPhoneDlg::CPhoneDlg(CPhoneService* service) : CFormView(dialmere::IDD_PHONE), m_pService(service) {
    // A manual-reset event, unsignalled at first: once StartDeviceInit sets it, it stays set until
    // it is explicitly reset, so a signal given before the thread begins to wait is not lost.
    m_hStartEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_deviceInit.SetStartEvent(m_hStartEvent);
}

CPhoneDlg::~CPhoneDlg() {
    // Normally done in OnDestroy; a window never created still owns its session and threads.
    KillDeviceInit();
    StopStartupThread();
    DeleteSession();
    // Destroyed after the session, so the display still exists while DeleteSession delivers the
    // last session events.
    m_display.reset();
    // Closed only after KillDeviceInit, because the logon thread was given this handle.
    if (m_hStartEvent != nullptr) {
        CloseHandle(m_hStartEvent);
        m_hStartEvent = nullptr;
    }
    PhoneTrace().Output(TRACE_INFO, L"Done in CPhoneDlg dtor\n");
}

void CPhoneDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    dialmere::UsePhoneResources();
    // Only the addresses of the two statics are taken here; their windows are created further
    // down. The model has to exist before the icon row and the helper are given a pointer to it.
    m_display = std::make_unique<PhoneDisplay>(this, &m_line1, &m_line2, kDisplayTimerId);
    m_navbar.Init(this, 0, 0, 3, 5, true, 0);

    m_skinWindow.Create(this, kSection, kSkinWindowId);
    m_callButton.Create(&m_skinWindow, kSection, kCallButtonId);
    m_hangupButton.Create(&m_skinWindow, kSection, kHangupButtonId);
    m_switchButton.Create(&m_skinWindow, kSection, kSwitchButtonId);
    m_line1.Create(&m_skinWindow, kSection, kLine1Id);
    m_line2.Create(&m_skinWindow, kSection, kLine2Id);
    m_signal.Create(&m_skinWindow, kSection, kSignalImageId);
    m_volumeDown.Create(&m_skinWindow, kSection, kVolumeDownId);
    m_volumeUp.Create(&m_skinWindow, kSection, kVolumeUpId);
    // The slider is the one control whose failed creation ends the program; a profile list or icon
    // row that cannot be created is just left without its setup.
    if (!m_slider.Create(&m_skinWindow, kSection, kSliderId)) {
        MessageBox(Tr(L"Invalid skinfile. Program cannot continue."), Tr(L"Error"), 0);
        std::exit(kInvalidSkinExitCode);
    }

    PhonePreferences* preferences = PhonePrefs();
    m_nCurrentProfile = preferences != nullptr ? preferences->GetCurrentProfile() : 0;
    if (m_profiles.Create(&m_skinWindow, kSection, kProfileListId)) {
        m_profiles.SetDropLabel(Tr(L"Profile"));
        for (int profile = 0; profile <= PhonePreferences::kPassiveProfile; ++profile)
            m_profiles.Append(kFirstProfileItem + profile, Tr(kProfileNames[profile]));
        m_profiles.Select(kFirstProfileItem + m_nCurrentProfile);
    }

    if (m_iconRow.Create(&m_skinWindow)) {
        m_iconRow.SetDisplay(m_display.get());
        m_iconRow.ReadSkin();
    }
    m_helper.SetDisplay(m_display.get());
    m_helper.SetSignalImage(&m_signal);
    m_signal.SetImage(1);

    // No session exists yet, so nothing is torn down. Passing false creates the session for the
    // stored profile but leaves the logon to a later StartWhenConfigured or StartDeviceInit.
    SetSession(false);
    DisableVolume(true);
    // The rectangle stays empty when the skin window does not exist, which gives the view a scroll
    // size of 0 by 0.
    CRect skin(0, 0, 0, 0);
    if (m_skinWindow.m_hWnd != nullptr)
        m_skinWindow.GetWindowRect(&skin);
    SetScrollSizes(MM_TEXT, CSize(skin.Width(), skin.Height()));
}

void CPhoneDlg::OnDestroy() {
    KillDeviceInit();
    StopStartupThread();
    DeleteSession();
    // The icon row and the helper hold plain pointers to the display, so both are cleared before
    // it is destroyed. Handlers that run later find m_display null and skip their display work.
    m_iconRow.SetDisplay(nullptr);
    m_helper.SetDisplay(nullptr);
    m_display.reset();
    RemoveNavbarBitmap();
    CFormView::OnDestroy();
}

void CPhoneDlg::DeliverPendingSessionEvents() {
    CThreadSwitcher* switcher = m_pSession != nullptr ? m_pSession->GetThreadSwitcher() : nullptr;
    if (switcher == nullptr || switcher->m_hWnd == nullptr)
        return;
    // An aborted logon posts its outcome with a heap payload; delivered now, it is not lost
    // with the session's window.
    MSG message;
    // The message filter takes out session events for this one window and leaves everything else
    // queued. The loop also picks up further session events posted by the handlers it dispatches.
    while (PeekMessage(&message, switcher->m_hWnd, CThreadSwitcher::kSessionEventMessage,
                       CThreadSwitcher::kSessionEventMessage, PM_REMOVE))
        DispatchMessage(&message);
}

void CPhoneDlg::DeleteSession() {
    if (m_pSession == nullptr)
        return;
    DeliverPendingSessionEvents();
    // What was just delivered may have started the logon or the divert query again on this
    // session (a data call's end, a lost connection, the network back): neither may outlive it.
    KillDeviceInit();
    StopStartupThread();
    // Slot 0 is cleared only if it still holds this session, so another session registered there
    // is not removed by mistake. It happens before the delete, so the manager is not left with a
    // dangling pointer.
    CSessionManager* manager = CSessionManager::GetManager();
    if (manager != nullptr && manager->GetSession(0) == m_pSession)
        manager->RemoveSession(0);
    delete m_pSession;
    // Null makes a second call return at once, as happens when the destructor runs after
    // OnDestroy.
    m_pSession = nullptr;
}

BOOL CPhoneDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    switch (id) {
    case kCallButtonId:
        CallOrAnswer();
        return TRUE;
    case kHangupButtonId:
        Hangup();
        return TRUE;
    case kSwitchButtonId:
        if (CUIManager::m_uimanager != nullptr)
            CUIManager::m_uimanager->SwitchView(L"CKVService");
        return TRUE;
    case kSkinWindowId:
    case kLine1Id:
    case kLine2Id:
        // A tap on the background or on either text line is reported as slot 1 of the icon row.
        if (m_display)
            m_display->NotifyService(1);
        return TRUE;
    case kVolumeDownId:
        VolumeStep(-kVolumeButtonStep);
        return TRUE;
    case kVolumeUpId:
        VolumeStep(kVolumeButtonStep);
        return TRUE;
    default:
        break;
    }
    // The whole range from 1300 to 1350 is consumed here. An id such as 1320 counts as handled,
    // although SelectProfile ignores it.
    if (id >= kFirstProfileItem && id <= kLastProfileCommand) {
        SelectProfile(id);
        return TRUE;
    }
    return CFormView::OnCommand(wParam, lParam);
}

void CPhoneDlg::OnTimer(UINT_PTR id) {
    if (id == kDisplayTimerId) {
        if (m_display)
            m_display->OnTimer();
        return;
    }
    if (id == kPortChangeTimerId) {
        // Window timers repeat until killed, so this makes the timer fire once. Killing it before
        // the call also means that a timer the service sets again under this id during the call
        // survives.
        KillTimer(kPortChangeTimerId);
        if (m_pService != nullptr)
            m_pService->FinishPortChange();
        return;
    }
    if (id == kPortHolderTimerId) {
        // This timer keeps repeating for as long as RecheckPortHolder returns true; a false
        // result, or having no service, ends it.
        if (m_pService == nullptr || !m_pService->RecheckPortHolder())
            KillTimer(kPortHolderTimerId);
        return;
    }
    CFormView::OnTimer(id);
}

void CPhoneDlg::OnHScroll(UINT code, UINT, CScrollBar*) {
    // Only the end of a scroll counts, so a drag sends the session one final volume and not one
    // for each movement.
    if (code != SB_ENDSCROLL)
        return;
    PhoneTrace().Output(TRACE_INFO, L"********** setting volume to %d ********** \n",
                        m_slider.GetPos());
    SetVolume(m_slider.GetPos());
}

LRESULT CPhoneDlg::OnVolumeMessage(WPARAM wParam, LPARAM) {
    if (wParam == 1 || wParam == 4)
        SetVolume(m_slider.GetPos());
    return 0;
}

void CPhoneDlg::SetVolume(int volume) {
    if (CGSMSession* session = GsmSessionOf(m_pSession))
        session->SetVolume(volume);
}

// Locks the volume controls and rests the slider at 100 or 0. This changes only what is shown: no
// volume goes to the session and gsmpref keeps its value.
void CPhoneDlg::DisableVolume(bool atTop) {
    if (m_slider.m_hWnd == nullptr)
        return;
    m_slider.SetRange(0, kMaxVolume);
    m_slider.SetPos(atTop ? kMaxVolume : 0);
    m_slider.EnableWindow(FALSE);
    if (m_volumeDown.m_hWnd)
        m_volumeDown.EnableWindow(FALSE);
    if (m_volumeUp.m_hWnd)
        m_volumeUp.EnableWindow(FALSE);
}

// A negative volume, also used here when gsmpref is missing, means there is no volume to control,
// so the controls are locked. Zero is a valid volume and enables them.
void CPhoneDlg::VolumeOnDeviceInit() {
    const int volume = gsmpref != nullptr ? gsmpref->m_nVolume : -1;
    PhoneTrace().Output(TRACE_INFO, L"Got volume %d\n", volume);
    if (volume < 0) {
        DisableVolume(true);
    } else if (m_slider.m_hWnd != nullptr) {
        m_slider.SetRange(0, kMaxVolume);
        m_slider.SetPos(volume);
        m_slider.EnableWindow(TRUE);
        if (m_volumeDown.m_hWnd)
            m_volumeDown.EnableWindow(TRUE);
        if (m_volumeUp.m_hWnd)
            m_volumeUp.EnableWindow(TRUE);
    }
    // Done on both paths: it hides the on-screen keyboard for this window.
    CSystem::SipPreference(m_hWnd, SIP_FORCEDOWN);
}

// Steps from the stored preference, not from the slider position, and clamps the result: 95 plus
// 10 gives 100, and 5 minus 10 gives 0. m_nVolumeMessageId is 0 until the first message, as real
// ids start at 1; once that message has expired, UpdateMessage returns false and a new one is
// added.
void CPhoneDlg::VolumeStep(int delta) {
    if (gsmpref == nullptr || m_display == nullptr)
        return;
    const int volume = std::clamp(gsmpref->m_nVolume + delta, 0, kMaxVolume);
    CGSMSession* session = GsmSessionOf(m_pSession);
    if (session == nullptr || !session->SetVolume(volume))
        return;
    // Stored and shown only after the session has accepted the volume, so a refused step leaves
    // the preference and the slider as they were.
    gsmpref->m_nVolume = volume;
    if (m_slider.m_hWnd != nullptr)
        m_slider.SetPos(volume);
    // One mark for each full ten: 100 gives ten marks, 95 gives nine, and anything below 10 gives
    // none.
    CString bars;
    for (int i = 0; i < volume / 10; ++i)
        bars += Tr(L"#");
    // One volume message, re-armed by each press, not one per press.
    if (m_nVolumeMessageId == 0 ||
        !m_display->UpdateMessage(m_nVolumeMessageId, Tr(L"Volume"), bars, kVolumeMessageMs, true))
        m_nVolumeMessageId = m_display->AddMessage(Tr(L"Volume"), bars, kVolumeMessageMs);
}

// Steps from the slider position, and drops a step that would leave the range instead of clamping
// it: at 90, a step of 20 would give 110, so nothing changes. Unlike VolumeStep, it shows no
// message.
void CPhoneDlg::VolumeSliderStep(int delta) {
    if (m_slider.m_hWnd == nullptr)
        return;
    const int volume = m_slider.GetPos() + delta;
    if (volume < 0 || volume > kMaxVolume)
        return;
    m_slider.SetPos(volume);
    SetVolume(volume);
}

// One button with three uses, tried in order: answer a ringing call, dial the entered number, or,
// with no number entered, bring back the last address.
void CPhoneDlg::CallOrAnswer() {
    if (m_pSession == nullptr)
        return;
    if (m_pSession->getstatus() == SESSIONSTATUS_RECEIVING) {
        m_pSession->Answer();
        return;
    }
    const CString number = m_helper.getnumber();
    if (!number.IsEmpty() && number != L"i") {
        // Dialling permits one later recall, and the address is recorded before the call so that
        // there is something to recall.
        m_bMayRecall = true;
        m_helper.updatelastaddress();
        if (CGSMSession* session = GsmSessionOf(m_pSession)) {
            // Without a logged-on phone nothing is dialled: say so, and keep the number.
            if (m_pSession->getstatus() == SESSIONSTATUS_LOST && m_display)
                m_display->AddMessage(Tr(L"Not ready"), session->TranslateNumber(number),
                                      kNotReadyMs);
            else
                session->Call(m_helper.getname(), number);
        }
        if (m_pSession->isnclass(L"CGSMOffSession"))
            m_helper.resetaddress();
        return;
    }
    // The permission is used up only when an address was really brought back; if
    // setaddressfromlast fails, the next press may try again.
    if (m_bMayRecall && m_helper.setaddressfromlast())
        m_bMayRecall = false;
}

// Clears the current message and the entered address even when there is no call. Setting
// m_bMayRecall lets the next press of the call button bring the last address back.
void CPhoneDlg::Hangup() {
    if (m_display)
        m_display->RemoveCurrentMessage();
    m_helper.resetaddress();
    m_bMayRecall = true;
    if (m_pSession != nullptr && m_pSession->isnclass(L"CGSMOnSession"))
        m_pSession->Hangup();
}

// A single key for both directions: it acts as the call button while ringing or idle, and as
// hang-up while placing or connected. Any other status is ignored, so with a lost connection this
// key does not show the "Not ready" message that the call button can give.
void CPhoneDlg::AnswerOrHangup() {
    if (m_pSession == nullptr)
        return;
    switch (m_pSession->getstatus()) {
    case SESSIONSTATUS_RECEIVING:
    case SESSIONSTATUS_IDLE:
        CallOrAnswer();
        break;
    case SESSIONSTATUS_PLACING:
    case SESSIONSTATUS_CONNECTED:
        Hangup();
        break;
    default:
        break;
    }
}

void CPhoneDlg::StartWhenConfigured() {
    if (IsDeviceConfigured())
        StartDeviceInit(true);
}

void CPhoneDlg::StartDeviceInit(bool fullLogon) {
    PhoneTrace().Output(TRACE_INFO, L"StartDeviceInit\n");
    // The session and window are handed over before the thread can begin, and the event is set
    // last, after SetFullLogon, so a thread woken by it finds the values of this request.
    m_deviceInit.SetSession(GsmSessionOf(m_pSession));
    m_deviceInit.SetDisplayWindow(m_hWnd);
    // A thread that is already running is kept and only signalled again; otherwise it gets the
    // event handle and is begun.
    if (!m_deviceInit.IsRunning()) {
        m_deviceInit.SetStartEvent(m_hStartEvent);
        m_deviceInit.Begin(this, WM_DEVICEINITPROGRESS, THREAD_PRIORITY_BELOW_NORMAL);
    }
    m_deviceInit.SetFullLogon(fullLogon);
    PhoneTrace().Output(TRACE_INFO, L"SetEvent\n");
    SetEvent(m_hStartEvent);
}

void CPhoneDlg::KillDeviceInit() {
    // A PIN prompt of the logon being stopped answers nothing any more; the logon's wait for it
    // ends with the abort, even when this runs inside the prompt's own loop.
    if (m_pService != nullptr)
        m_pService->CancelSecurityPrompt();
    m_deviceInit.Kill();
}

void CPhoneDlg::Disconnect() {
    // A logon under way uses the session's device and monitor, which the log-off takes down:
    // it ends first (a lost connection or the phone's close came during a logon again).
    KillDeviceInit();
    if (m_pSession != nullptr)
        m_pSession->Logoff();
    PhoneTrace().Output(TRACE_INFO, L"Logoff() done\n");
    DisableVolume(true);
    // These icons describe the connection that has just ended, such as the divert icon that
    // OnStartupDone adds. Each is removed by owner and id, so icons of other services stay.
    if (m_display) {
        for (UINT id : {dialmere::ID_PH_DIVERT, dialmere::ID_PH_BLUETOOTH, dialmere::ID_PH_IRDA,
                        dialmere::ID_PH_OTHERLINK, dialmere::ID_PH_GPRS})
            m_display->RemoveIcon(m_pService, id);
    }
}

// Chooses the session class from m_nCurrentProfile, so a caller changing the profile must set that
// field first, as ChangeProfile does.
void CPhoneDlg::SetSession(bool start) {
    if (m_pSession != nullptr) {
        // The logon thread and the divert query use the session: both end before it goes.
        KillDeviceInit();
        StopStartupThread();
        // The log-off needs a live session, so it comes before DeleteSession, which then delivers
        // the events still pending.
        Disconnect();
        DeleteSession();
    }
    CMainFrameBase* frame = MainFrame();
    CSessionManager* manager = CSessionManager::GetManager();
    if (m_nCurrentProfile == PhonePreferences::kPassiveProfile) {
        if (frame != nullptr)
            frame->SetKeepAliveState(KEEPALIVE_BUSY);
        m_pSession = new CGSMOffSession(true);
        if (manager != nullptr)
            manager->AddSession(m_pSession);
        // Sent after the new session is stored and registered, so a receiver that looks up the
        // current session does not meet the deleted one.
        COnDeviceStatus passive(4, 4);
        if (CServiceManager::ServiceManagerExists())
            CServiceManager::GetServiceManager()->Notify(passive);
    } else {
        if (frame != nullptr) {
            frame->SetKeepAliveState(KEEPALIVE_IDLE);
            frame->StartKeepAlive(KEEPALIVE_IDLE);
        }
        m_pSession = new CGSMOnSession(true);
        if (manager != nullptr)
            manager->AddSession(m_pSession);
        // Only this branch can start a logon, and StartWhenConfigured still does nothing without a
        // configured device; the off-line session ignores start.
        if (start)
            StartWhenConfigured();
    }
}

// Checks a chosen list item before ChangeProfile acts on it. The item must be at least
// kFirstProfileItem, which the range test in OnCommand ensures. Choosing the profile already in
// force does nothing, so preferences are not saved again and the session is not replaced.
void CPhoneDlg::SelectProfile(UINT item) {
    if (item == kFirstProfileItem + static_cast<UINT>(m_nCurrentProfile))
        return;
    // Items past Passive name no profile.
    if (item > kPassiveProfileItem)
        return;
    if (gsmpref != nullptr && RefusesPassive(gsmpref->m_dwDeviceType) &&
        item == kPassiveProfileItem) {
        CString text;
        text.Format(Tr(L"This GSM device does not work with the Passive profile. %s will "
                       L"automatically switch back to the previous profile."),
                    CAppManager::GetAppManager()->m_strAppName.GetString());
        NMessageBox(text, 0, kNoCaption);
        // The list may already show the refused choice, so it is set back to the profile still in
        // force.
        if (m_profiles.m_hWnd != nullptr) {
            m_profiles.Select(kFirstProfileItem + m_nCurrentProfile);
            m_profiles.Invalidate();
        }
        return;
    }
    // A change to or from Passive replaces the session, and a call cannot outlive its session:
    // the call stays, and so does the profile.
    const bool passiveChange =
        item == kPassiveProfileItem || m_nCurrentProfile == PhonePreferences::kPassiveProfile;
    // Only a change involving Passive is held back. Going from Normal (1300) to Meeting (1301)
    // during a call is allowed, because the session stays the same.
    if (passiveChange && m_pSession != nullptr &&
        (m_pSession->IsConnecting() || m_pSession->IsConnected())) {
        NMessageBox(Tr(L"End the call before you change to or from the Passive profile."), 0,
                    kNoCaption);
        if (m_profiles.m_hWnd != nullptr) {
            m_profiles.Select(kFirstProfileItem + m_nCurrentProfile);
            m_profiles.Invalidate();
        }
        return;
    }
    ChangeProfile(static_cast<int>(item - kFirstProfileItem));
}

// Applies a profile without asking. The field is set first, because SetSession reads it, and the
// session is replaced last, after the preference has been saved and announced.
void CPhoneDlg::ChangeProfile(int profile) {
    const int previous = m_nCurrentProfile;
    m_nCurrentProfile = profile;
    if (m_profiles.m_hWnd != nullptr)
        m_profiles.Select(kFirstProfileItem + profile);
    COnSettingsChange change;
    // Taken before the new profile is written below, so that the notification carries the earlier
    // settings.
    if (CServiceManager::ServiceManagerExists())
        change.m_prevSettings = *CServiceManager::GetServiceManager()->GetApplicationPreferences();
    if (PhonePreferences* preferences = PhonePrefs()) {
        preferences->m_nCurrentProfile = profile;
        preferences->save();
    }
    if (CServiceManager::ServiceManagerExists())
        CServiceManager::GetServiceManager()->Notify(change);
    // Normal to Car keeps the session and its logon; Normal to Passive, or Passive to Home,
    // replaces the session, and true then lets an on-line one log on.
    if (profile == PhonePreferences::kPassiveProfile ||
        previous == PhonePreferences::kPassiveProfile)
        SetSession(true);
}

LRESULT CPhoneDlg::OnSwitchToPassive(WPARAM, LPARAM) {
    // A request that arrives when Passive is already in force shows no message and leaves the
    // session alone.
    if (m_nCurrentProfile == PhonePreferences::kPassiveProfile)
        return 0;
    CString text;
    text.Format(Tr(L"This GSM phone only works with the Passive profile. %s will automatically "
                   L"switch to Passive profile now."),
                CAppManager::GetAppManager()->m_strAppName.GetString());
    NMessageBox(text, 0, kNoCaption);
    // Goes straight to ChangeProfile, past the checks of SelectProfile, so a call in progress does
    // not hold this switch back.
    ChangeProfile(PhonePreferences::kPassiveProfile);
    return 0;
}

LRESULT CPhoneDlg::OnDeviceInitProgress(WPARAM wParam, LPARAM) {
    // The request of a run stopped since (its session logged off or replaced) is not acted on.
    if (wParam == kProgressFullLogon && m_deviceInit.IsRunning()) {
        // Disconnect ends the run that sent this request. The wait flag is set between that and
        // StartDeviceInit, so it is in place before the next logon is signalled.
        Disconnect();
        m_deviceInit.SetWaitBeforeLogon(true);
        StartDeviceInit(true);
    }
    return 0;
}

LRESULT CPhoneDlg::OnDeviceInitBaseMessage(WPARAM, LPARAM lParam) {
    // Takes ownership of the text at once, so it is freed even when the display is already gone.
    // The sender must allocate it with new and must not use or delete it after posting.
    std::unique_ptr<CBaseMessageText> text(reinterpret_cast<CBaseMessageText*>(lParam));
    if (text && m_display)
        m_display->SetBaseMessage(text->line1, text->line2);
    return 0;
}

void CPhoneDlg::StartStartupThread() {
    // One query at a time: a thread already waiting for the device answers for this
    // registration too.
    if (m_startup)
        return;
    CGSMSession* session = GsmSessionOf(m_pSession);
    if (session == nullptr)
        return;
    m_startup = std::make_unique<CStartupThread>(m_hWnd, session->GetDeviceInitSyncHandle());
    // A non-null m_startup means that a query is under way, so it is cleared on failure; otherwise
    // the test at the top would block later queries.
    if (!m_startup->CreateThread()) {
        m_startup.reset();
        return;
    }
    m_startup->SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    m_startup->PostThreadMessage(WM_STARTUP_QUERY, 0, 0);
}

void CPhoneDlg::StopStartupThread() {
    if (!m_startup)
        return;
    m_startup->Stop();
    // The wait is limited to kStartupThreadEndMs, 10 seconds. The thread object is released only
    // afterwards, because the wait uses its handle.
    WaitHandlingSentMessages(m_startup->m_hThread, kStartupThreadEndMs);
    m_startup.reset();
}

LRESULT CPhoneDlg::OnStartupDone(WPARAM, LPARAM) {
    // The message may have been posted by a query that was stopped before it arrived; there is
    // then no result left to read.
    if (!m_startup)
        return 0;
    // The result is read before StopStartupThread destroys the object that holds it.
    if (m_startup->IsDivertActive() && m_display)
        m_display->AddIcon(m_pService, dialmere::ID_PH_DIVERT, PhoneDisplay::kPhoneSection, -1,
                           false);
    m_startup->PostThreadMessage(WM_STARTUP_END, 0, 0);
    StopStartupThread();
    return 0;
}

LRESULT CPhoneDlg::OnBringToFront(WPARAM, LPARAM) {
    if (CWnd* main = AfxGetMainWnd())
        main->SetForegroundWindow();
    return 0;
}

LRESULT CPhoneDlg::OnRingMessage(WPARAM, LPARAM) {
    MessageBeep(0);
    // The session cannot hear this ring itself; a caller who gives up before the data call
    // ends is then logged as missed.
    if (CGSMSession* session = GsmSessionOf(m_pSession))
        session->NoteRingWhileAway();
    return 0;
}

LRESULT CPhoneDlg::OnDeviceStatusMessage(WPARAM wParam, LPARAM lParam) {
    COnDeviceStatus event(static_cast<int>(wParam), static_cast<int>(lParam));
    if (m_pService != nullptr)
        m_pService->OnDeviceStatus(event);
    return 0;
}

void CPhoneDlg::ReadSkin() {
    // Controls without a window are skipped, since creation of the profile list, for one, may fail
    // without ending the program. The icon row is reloaded separately through its own ReadSkin.
    for (CSkinObject* control : std::initializer_list<CSkinObject*>{
             &m_skinWindow, &m_callButton, &m_hangupButton, &m_switchButton, &m_line1, &m_line2,
             &m_signal, &m_volumeDown, &m_volumeUp, &m_slider, &m_profiles}) {
        if (control->m_hWnd != nullptr)
            control->ReloadSkin();
    }
    m_iconRow.ReadSkin();
}

void CPhoneDlg::RemoveNavbarBitmap() {
    if (m_navbar.m_hWnd == nullptr)
        return;
    // The bitmap handed back is deleted here, as a GDI object stays allocated until someone does
    // so; null means there was none to delete.
    if (HBITMAP old = m_navbar.RemoveBitmap())
        DeleteObject(old);
}

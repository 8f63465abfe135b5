/*
 * Connects the GSM session to what the user sees and hears: it receives call, network, signal and
 * device events and turns them into display texts, icons, ringing and prompts. The service creates
 * the phone dialog, and most handlers pass through it to reach the display, the icons and the
 * logon thread, so they test for a missing dialog first. Events from the session update a few
 * flags, such as m_bPortTaken and the two pending flags, which later events read to decide what
 * may be drawn or must be fetched again. When the port changes, the connection is closed, an
 * optional wait passes, and the logon starts again. The preferences loaded in the constructor
 * decide about ringing and icon placement.
 */
#include "plugins/phone/PhoneService.h"

#include "plugins/phone/DisplayHelper.h"
#include "plugins/phone/PhoneDisplay.h"
#include "plugins/phone/PhoneDlg.h"
#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/PinDlg.h"
#include "plugins/phone/SettingsPages.h"
#include "plugins/phone/TipsDlg.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/SerialDeviceSupport.h"
#include "framework/ServiceManager.h"
#include "framework/System.h"
#include "framework/Trace.h"
#include "framework/Translator.h"
#include "framework/WavPlay.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"
#include "outside/facadel/KVMessageHandler.h"
#include "outside/facadel/MainFrameBase.h"
#include "outside/facadel/SettingsView.h"
#include "outside/facadel/UIManager.h"

#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"

#include <algorithm>
#include <cwchar>
#include <utility>

using dialmere::PhoneTrace;
using dialmere::Tr;
using namespace dialmere;

namespace {

constexpr const wchar_t* kClassName = L"CPhoneService";
constexpr const wchar_t* kEmptyCaption = L"    ";
constexpr PRIO kMiddlePass = 2;
// The shell knows an icon by its window and this number together, so adding and removing must use
// the same one.
constexpr UINT kTaskbarIconId = 222;
constexpr UINT kTaskbarCallbackMessage = 0x4DE;
constexpr int kTaskbarIconSize = 16;
constexpr int kNavbarIconY = 5;
constexpr int kTempMessageMs = 5000;
constexpr int kOfflineCallMs = 7000;
// How often and how long the strip asks again for the name of a port's holder.
constexpr UINT kPortHolderCheckMs = 500;
// At 500 ms apart, 20 checks give the holder of the port about ten seconds to name itself.
constexpr int kPortHolderChecks = 20;
constexpr int kIncreasingRingSteps = 5;
// HKCU "ControlPanel\Volume" "Mute": the bit that lets programs make sounds.
constexpr DWORD kProgramSoundsBit = 2;
// GPRS registration states that mean attached: home and roaming.
bool GprsAttached(int state) {
    return state == 1 || state == 5;
}

bool ClassNameIs(const wchar_t* name, const wchar_t* expected) {
    return name != nullptr && std::wcscmp(name, expected) == 0;
}

// Returns null when there is no session manager, so callers can test one pointer instead of two.
CSessionBase* Session0() {
    CSessionManager* manager = CSessionManager::GetManager();
    return manager != nullptr ? manager->GetSession(0) : nullptr;
}

// The class name is checked before the cast, because session 0 is handed out as a base class
// pointer. A session of another kind is treated like no session.
CGSMSession* GsmSession0() {
    CSessionBase* session = Session0();
    return session != nullptr && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

// The process-wide debug switch of ToggleDebug.
bool debugOn = false;

} // namespace

// The dialog comes first because it is also the service's view. The preferences are created,
// published through gsmpref and the service manager, and then loaded, so whoever fetches them by
// name gets the same objects that are filled here.
CPhoneService::CPhoneService() {
    m_pDlg = new CPhoneDlg(this);
    m_pView = m_pDlg;
    PhoneTranslator().Open(AppPath() + L"\\Phone.lan");
    m_sessionManager = std::make_unique<CSessionManager>();

    m_pPhonePreferences = new PhonePreferences;
    m_pGsmPreferences = new GSMPreferences;
    gsmpref = m_pGsmPreferences;
    if (CServiceManager::ServiceManagerExists()) {
        CServiceManager* manager = CServiceManager::GetServiceManager();
        manager->RegisterPreference(m_pPhonePreferences);
        manager->RegisterPreference(m_pGsmPreferences);
    }
    m_pGsmPreferences->load();
    m_pPhonePreferences->load();

    CRegistry volume;
    DWORD mute = 0;
    // Acts only when the value exists and its program-sounds bit is clear. A stored 1 becomes 1 |
    // 2 = 3, which leaves the other bits as they were; then the user is told and the sound
    // settings page is opened. If the value can't be read, nothing is written or shown.
    if (volume.OpenKey(HKEY_CURRENT_USER, L"ControlPanel\\Volume", KEY_ALL_ACCESS) == 0 &&
        volume.GetNumValue(L"Mute", &mute) == 0 && (mute & kProgramSoundsBit) == 0) {
        volume.SetNumValue(L"Mute", mute | kProgramSoundsBit);
        NMessageBox(Tr(L"Please review your sound settings. Make sure that the checkbox next to "
                       L"\"Programs\" is checked. When finished, click \"ok\"."),
                    0, Tr(L"Review your settings"));
        SHELLEXECUTEINFO execute{};
        execute.cbSize = sizeof(execute);
        execute.lpVerb = L"open";
        execute.lpFile = L"ctlpnl";
        execute.lpParameters = L"cplmain.cpl,9";
        execute.nShow = SW_SHOW;
        ShellExecuteEx(&execute);
    }
    volume.CloseKey();

    // From here on the port-changed message reaches OnMessage of this object.
    if (CServiceManager::ServiceManagerExists())
        CServiceManager::GetServiceManager()->GetWMBindings()->Bind(kPortChangedMessage, this);

    m_strBuildInfo.Format(L"%s %s %s", __DATE__, __TIME__, L"r");
    wchar_t path[200] = {};
    if (GetModuleFileName(PhoneModule(), path, 200) > 0)
        m_strFilename = path;
    else
        m_strFilename = L"<filename>";
}

// The taskbar icon goes first, because removing it needs the dialog's window handle. The ring
// thread is told to exit before its object is deleted.
CPhoneService::~CPhoneService() {
    RemoveTaskbarIcon();
    if (m_pRingThread != nullptr) {
        m_pRingThread->exit();
        delete m_pRingThread;
        m_pRingThread = nullptr;
    }
    // The view deletes itself when its window goes; a view never created is deleted here.
    if (m_pDlg != nullptr) {
        if (m_pDlg->m_hWnd != nullptr)
            m_pDlg->DestroyWindow();
        else
            delete m_pDlg;
    }
    m_pDlg = nullptr;
    m_pView = nullptr;
    // Cleared only if it still points to this service's preferences, so that another owner's
    // pointer is left in place.
    if (gsmpref == m_pGsmPreferences)
        gsmpref = nullptr;
}

const wchar_t* CPhoneService::getnclassname() const {
    return kClassName;
}
const wchar_t* CPhoneService::getnclass() const {
    return kClassName;
}
bool CPhoneService::isnclass(const wchar_t* name) const {
    return ClassNameIs(name, kClassName);
}
bool CPhoneService::isnclassderivedfrom(const wchar_t* name) const {
    return ClassNameIs(name, kClassName) || CGsmBaseService::isnclassderivedfrom(name);
}

CView* CPhoneService::GetView() {
    return m_pDlg;
}

// All the priority methods from here to OnDeviceInitPrio and OnDeviceDisconnectPrio give the same
// answer, so this service handles its events in one and the same pass.
PRIO CPhoneService::OnCallPrio(COnCall&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnNumberPrio(COnNumber&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnAnswerPrio(COnAnswer&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnHangupPrio(COnHangup&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnNetworkStatusPrio(COnNetworkStatus&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnGPRSNetworkStatusPrio(COnGPRSNetworkStatus&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnDeviceStatusPrio(COnDeviceStatus&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnSignalQualityPrio(COnSignalQuality&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnSettingsOpenPrio(COnSettingsOpen&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnSettingsChangePrio(COnSettingsChange&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnSecurityPrio(COnSecurity&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnSkinReloadPrio(COnSkinReload&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnFrameworkPrio(COnFramework&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnDeviceInitPrio(COnDeviceInit&) {
    return kMiddlePass;
}
PRIO CPhoneService::OnDeviceDisconnectPrio(COnDeviceDisconnect&) {
    return kMiddlePass;
}

// Null once the dialog is gone. The icon and text methods below test for this and then do nothing,
// so event handlers can call them without a check of their own.
PhoneDisplay* CPhoneService::GetDisplay() {
    return m_pDlg != nullptr ? m_pDlg->GetDisplay() : nullptr;
}

CDisplayHelper* CPhoneService::GetDisplayHelper() {
    return m_pDlg != nullptr ? &m_pDlg->GetDisplayHelper() : nullptr;
}

void CPhoneService::ShowIcon(CBaseService* owner, UINT id, CString section, int position,
                             bool flashing) {
    if (PhoneDisplay* display = GetDisplay())
        display->AddIcon(owner, id, section, position, flashing);
}

void CPhoneService::HideIcon(CBaseService* owner, UINT id) {
    if (PhoneDisplay* display = GetDisplay())
        display->RemoveIcon(owner, id);
}

void CPhoneService::FlashingIcon(CBaseService* owner, UINT id, bool flashing) {
    if (PhoneDisplay* display = GetDisplay())
        display->FlashingIcon(owner, id, flashing);
}

// First marks the icon row and both text lines as needing a repaint, then makes the row paint at
// once. The text lines are repainted when their paint messages come up.
void CPhoneService::UpdateDisplay() {
    if (m_pDlg == nullptr || m_pDlg->m_hWnd == nullptr)
        return;
    CIconRow& row = m_pDlg->GetIconRow();
    if (row.m_hWnd != nullptr)
        row.Invalidate();
    for (UINT id : {CPhoneDlg::kLine1Id, CPhoneDlg::kLine2Id})
        if (CWnd* line = m_pDlg->GetDlgItem(id))
            line->Invalidate();
    if (row.m_hWnd != nullptr)
        row.UpdateWindow();
}

// The ring thread is created when the framework has started. Before that this call has no effect,
// and the same is true of StopRing().
void CPhoneService::SetTempRingTone(const CString& file) {
    if (m_pRingThread != nullptr)
        m_pRingThread->setfilename(file);
}

void CPhoneService::StopRing() {
    if (m_pRingThread != nullptr)
        m_pRingThread->stop();
}

// Asks for the exact class, unlike GsmSession0(), which also accepts derived ones. A GSM session
// of another class therefore counts as not online here, and many handlers choose their texts by
// this answer.
bool CPhoneService::IsOnlineSession() {
    CSessionBase* session = Session0();
    return session != nullptr && session->isnclass(L"CGSMOnSession");
}

// Shows who holds the port on the two base lines. True means there is no need to ask again: either
// the holder's name was shown, or the port is not one of the two handled here. With onlyNamed set,
// a missing name changes nothing on the display; without it a general text such as "Data
// connection" is shown, and false is returned.
bool CPhoneService::ShowPortHolder(bool onlyNamed) {
    short port = 0;
    CString owner;
    if (CGSMSession* session = GsmSession0()) {
        Ptr<CGSMDevice> device = session->GetDevicePtr();
        if (!device.isnull()) {
            port = device->GetActivePort();
            owner = device->GetPortOwnerName(static_cast<DWORD>(port));
        }
    }
    // Without a GSM session or a device the port is still 0, so this also ends the call when there
    // is nobody to ask.
    if (port != 1 && port != 4)
        return true;
    if (owner.IsEmpty() && onlyNamed)
        return false;
    CString usedBy;
    usedBy.Format(Tr(L"Used by %s"), owner.GetString());
    if (port == 1)
        SetBase(owner.IsEmpty() ? Tr(L"Data connection") : usedBy, Tr(L"Not ready"));
    else
        SetBase(owner.IsEmpty() ? Tr(L"Extra connection") : usedBy, Tr(L"Not ready"));
    return !owner.IsEmpty();
}

// True asks for another check. The counter rises only while the port is taken; with the limit of
// 20, the 21st call gives up. ShowPortHolder is told to show named holders only, so the general
// text already on the display is not written again every half second.
bool CPhoneService::RecheckPortHolder() {
    // A program names itself on its port only after opening it, which is what took the line,
    // so the line may be found taken before the name is there.
    if (!m_bPortTaken || ++m_nPortHolderChecks > kPortHolderChecks)
        return false;
    return !ShowPortHolder(true);
}

void CPhoneService::SetBase(const CString& l1, const CString& l2) {
    if (PhoneDisplay* display = GetDisplay())
        display->SetBaseMessage(l1, l2);
}

// Does nothing while the session has a device, so a second call can't disturb a working
// connection. Otherwise what is left of an earlier attempt is taken down before the logon is
// started.
void CPhoneService::InitPhone() {
    CGSMSession* session = GsmSession0();
    if (m_pDlg == nullptr || (session != nullptr && session->IsDevice()))
        return;
    m_pDlg->Disconnect();
    m_pDlg->StartWhenConfigured();
}

// Ends whichever stage has been reached: a session with a device is disconnected, while a logon
// still under way is stopped.
void CPhoneService::ClosePhone() {
    if (m_pDlg == nullptr)
        return;
    CGSMSession* session = GsmSession0();
    if (session != nullptr && session->IsDevice())
        m_pDlg->Disconnect();
    else
        m_pDlg->KillDeviceInit();
}

// The phone's resources are selected before the dialog object is made, since its template is among
// them. A tip number of 0 means that no tip is shown.
void CPhoneService::ShowTipsDialog() {
    UsePhoneResources();
    CTipsDlg dialog(AfxGetMainWnd());
    if (dialog.ReadTipNo() == 0)
        return;
    dialog.m_strTip = Tr(L"Screen toggle\n\nYou can assign this function to a hardware button to "
                         L"conserve power.\nSet this in View|Options... (Button Settings).");
    dialog.DoModal();
}

// Closes an open PIN or PUK prompt as if the user had cancelled it. DoModal in OnSecurity then
// returns, and the event goes back with empty codes.
void CPhoneService::CancelSecurityPrompt() {
    if (m_pSecurityPrompt != nullptr && m_pSecurityPrompt->m_hWnd != nullptr)
        m_pSecurityPrompt->EndDialog(IDCANCEL);
}

CString CPhoneService::pref_hangupname() {
    return AppPath() + L"\\Sound\\Messagetone\\notify.wav";
}

// Turns the reported quality into a level from 0 to 7. A quality of 15 falls between 13 and 18 and
// gives 4; 31 gives 7. Negative values and those above 39, for example 99, give 0. A quality of
// exactly 0 gives 1, which SetNavbarIcon takes as a request to remove its bitmap.
short CPhoneService::SignalBars(int quality) {
    if (quality < 0)
        return 0;
    if (quality == 0)
        return 1;
    if (quality <= 6)
        return 2;
    if (quality <= 12)
        return 3;
    if (quality <= 18)
        return 4;
    if (quality <= 24)
        return 5;
    if (quality <= 30)
        return 6;
    if (quality <= 39)
        return 7;
    return 0;
}

// Zero means that no bitmap belongs to this level; that is the answer for 1 and for anything
// outside 0 to 7. Level 5 with GPRS gives 211 + 3 * 2 + 1 = 218. The ids have to agree with the
// pictures registered in PhoneResources.cpp.
UINT CPhoneService::NavbarBitmapId(short bars, bool gprs) {
    if (bars < 0 || bars > 7 || bars == 1)
        return 0;
    if (bars == 0)
        return gprs ? 223 : 224;
    // 2 -> 211/212, 3 -> 213/214 ... 7 -> 221/222.
    return static_cast<UINT>(211 + (bars - 2) * 2 + (gprs ? 1 : 0));
}

// With a virtual port the name of the real port behind it is examined, or the port itself if the
// name is empty; otherwise the TAPI device name. The name is put in lower case first, so the
// search words must be lower case too. Without GSM preferences, or with no match, the answer is
// the general type.
CPhoneService::DEVICETYPE CPhoneService::GetDeviceType() {
    CString name;
    if (gsmpref != nullptr && gsmpref->m_bVirtualPort) {
        CSerialDeviceSupport support;
        CString port;
        support.getrealport(name, port);
        if (name.IsEmpty())
            name = port;
    } else if (gsmpref != nullptr) {
        name = gsmpref->m_strTapiDevice;
    }
    name.MakeLower();
    if (name.Find(L"bluetooth") >= 0)
        return DEVICETYPE_BLUETOOTH;
    if (name.Find(L"irda") >= 0)
        return DEVICETYPE_IRDA;
    return DEVICETYPE_OTHER;
}

namespace {
// Adding, flashing and removing the device icon each work out the id afresh from the current
// preferences. They mean the same icon only as long as the device settings have not changed in
// between.
UINT DeviceIconId(CPhoneService::DEVICETYPE type) {
    switch (type) {
    case CPhoneService::DEVICETYPE_BLUETOOTH:
        return ID_PH_BLUETOOTH;
    case CPhoneService::DEVICETYPE_IRDA:
        return ID_PH_IRDA;
    default:
        return ID_PH_OTHERLINK;
    }
}
} // namespace

void CPhoneService::AddDeviceIcon(bool flashing) {
    ShowIcon(this, DeviceIconId(GetDeviceType()), PhoneDisplay::kPhoneSection, -1, flashing);
}

void CPhoneService::FlashingDeviceIcon(bool flashing) {
    FlashingIcon(this, DeviceIconId(GetDeviceType()), flashing);
}

void CPhoneService::RemoveDeviceIcon() {
    HideIcon(this, DeviceIconId(GetDeviceType()));
}

// Updates both places that show the signal: the picture in the phone window and the navigation
// bar. If the window has no image for the level, image 0 is used instead.
void CPhoneService::SetSignalQualityIcons(short bars) {
    if (m_pDlg != nullptr && m_pDlg->GetSignalImage().m_hWnd != nullptr &&
        !m_pDlg->GetSignalImage().SetImage(bars))
        m_pDlg->GetSignalImage().SetImage(0);
    bool gprs = false;
    // The GPRS state is asked from the device because the signal event doesn't carry it. If it
    // can't be had, the bitmap without GPRS is chosen.
    if (CGSMSession* session = GsmSession0()) {
        Ptr<CGSMDevice> device = session->GetDevicePtr();
        GPRSNETWORKSTATE state{};
        if (!device.isnull() && device->retrievegprsnetworkstate(state))
            gprs = GprsAttached(state);
    }
    SetNavbarIcon(bars, gprs);
}

// Takes the GPRS state from its argument and asks the device only for the signal. With no device
// the level stays at 1, so SetNavbarIcon removes the bitmap instead of drawing a made-up signal.
void CPhoneService::SetGprsStatusIcons(bool attached) {
    if (attached) {
        PhoneTrace().Output(TRACE_INFO, L"AddIcon(this, ID_PH_GPRS, _T(Phone))\n");
        ShowIcon(this, ID_PH_GPRS, PhoneDisplay::kPhoneSection, -1, false);
    } else {
        HideIcon(this, ID_PH_GPRS);
    }
    short bars = 1;
    if (CGSMSession* session = GsmSession0()) {
        Ptr<CGSMDevice> device = session->GetDevicePtr();
        if (!device.isnull())
            bars = SignalBars(device->retrievesignalquality());
    }
    SetNavbarIcon(bars, attached);
}

// All drawing on the navigation bar goes through here, so the conditions are tested in one place:
// the port is not taken, the icon is switched on and the dialog exists. Level 1 removes the
// bitmap, and a level without a bitmap leaves the old one standing.
void CPhoneService::SetNavbarIcon(short bars, bool gprs) {
    if (m_bPortTaken || !m_bNavbarIcon || m_pDlg == nullptr)
        return;
    if (bars == 1) {
        m_pDlg->RemoveNavbarBitmap();
        return;
    }
    const UINT id = NavbarBitmapId(bars, gprs);
    if (id == 0)
        return;
    HBITMAP bitmap = LoadPhoneBitmap(id);
    CNavbarIcon& icon = m_pDlg->GetNavbarIcon();
    // The bitmap has already been loaded, so without a window to take it over it is deleted here
    // to avoid a leak.
    if (icon.m_hWnd == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        return;
    }
    // The icon window hands back the bitmap it showed before, which nobody else then owns, so it
    // is deleted.
    if (HBITMAP previous = icon.SetBitmap(bitmap))
        DeleteObject(previous);
}

// Switches the navigation-bar icon on again and draws it from the device's present state.
// Framework action 6 switches it off and action 7 leads here. A signal icon setting of 0 keeps it
// off, and without a device the level stays at 1, which removes the bitmap.
void CPhoneService::RefreshNavbarIcon() {
    if (!IsOnlineSession() || m_pPhonePreferences == nullptr ||
        m_pPhonePreferences->m_nSignalIcon == 0)
        return;
    m_bNavbarIcon = true;
    short bars = 1;
    bool gprs = false;
    CGSMSession* session = GsmSession0();
    if (session != nullptr && session->IsDevice()) {
        Ptr<CGSMDevice> device = session->GetDevicePtr();
        if (!device.isnull()) {
            bars = SignalBars(device->retrievesignalquality());
            GPRSNETWORKSTATE state{};
            gprs = device->retrievegprsnetworkstate(state) && GprsAttached(state);
        }
    }
    SetNavbarIcon(bars, gprs);
}

// A setting of 1 chooses the left position; every other value chooses the right one. It runs at
// startup and after each settings change, so new positions take effect without a restart.
void CPhoneService::MoveNavbarIcon() {
    if (m_pDlg == nullptr || m_pPhonePreferences == nullptr ||
        m_pDlg->GetNavbarIcon().m_hWnd == nullptr)
        return;
    const int x = m_pPhonePreferences->m_nSignalIcon == 1
                      ? m_pPhonePreferences->m_nLeftNetIconXPos
                      : m_pPhonePreferences->m_nRightNetIconXPos;
    m_pDlg->GetNavbarIcon().Move(x, kNavbarIconY);
}

// Replaces any icon already there, so it can be called again whenever the registration changes.
// The icon handle is kept in a member because RemoveTaskbarIcon has to destroy it later.
void CPhoneService::AddTaskbarIcon(bool registered) {
    RemoveTaskbarIcon();
    if (m_pDlg == nullptr || m_pDlg->m_hWnd == nullptr)
        return;
    NOTIFYICONDATA data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_pDlg->m_hWnd;
    data.uID = kTaskbarIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = kTaskbarCallbackMessage;
    m_hTaskbarIcon =
        LoadPhoneIcon(registered ? IDI_PHONE_REGISTERED : IDI_PHONE_UNREGISTERED, kTaskbarIconSize);
    data.hIcon = m_hTaskbarIcon;
    m_bTaskbarIcon = Shell_NotifyIcon(NIM_ADD, &data) != FALSE;
    // If the shell refused the icon, the handle is destroyed right here: RemoveTaskbarIcon returns
    // early when no icon is marked as added and would never free it.
    if (!m_bTaskbarIcon && m_hTaskbarIcon != nullptr) {
        DestroyIcon(m_hTaskbarIcon);
        m_hTaskbarIcon = nullptr;
    }
}

void CPhoneService::RemoveTaskbarIcon() {
    if (!m_bTaskbarIcon || m_pDlg == nullptr || m_pDlg->m_hWnd == nullptr)
        return;
    NOTIFYICONDATA data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_pDlg->m_hWnd;
    data.uID = kTaskbarIconId;
    // The shell is told to drop the icon before its handle is destroyed.
    Shell_NotifyIcon(NIM_DELETE, &data);
    m_bTaskbarIcon = false;
    if (m_hTaskbarIcon != nullptr)
        DestroyIcon(m_hTaskbarIcon);
    m_hTaskbarIcon = nullptr;
}

void CPhoneService::OnFramework(COnFramework& event) {
    switch (event.GetAction()) {
    // The ring thread is made once and kept until the service is destroyed. The tips dialog comes
    // last because it is modal, and whatever followed it would wait until the user closed it.
    case COnFramework::STARTED:
        AddTaskbarIcon(false);
        if (m_pDlg != nullptr)
            m_pDlg->StartWhenConfigured();
        if (m_pRingThread == nullptr)
            m_pRingThread = new WavPlayThreadEx;
        if (gsmpref != nullptr && !gsmpref->m_strComPort.IsEmpty() && IsOnlineSession())
            SetBase(Tr(L"Initializing"), Tr(L"Not ready"));
        if (CDisplayHelper* helper = GetDisplayHelper())
            helper->welcomemsg();
        MoveNavbarIcon();
        ShowTipsDialog();
        break;
    case COnFramework::EXITING:
        ClosePhone();
        break;
    case 2:
        ShowIcon(this, ID_PH_PHONE, PhoneDisplay::kPhoneSection, -1, false);
        break;
    case 3:
        HideIcon(this, ID_PH_PHONE);
        break;
    // Actions 6 and 7 work as a pair: the first removes the navigation-bar bitmap and blocks new
    // ones through m_bNavbarIcon, the second lifts the block and redraws.
    case 6:
        if (IsOnlineSession()) {
            m_bNavbarIcon = false;
            if (m_pDlg != nullptr)
                m_pDlg->RemoveNavbarBitmap();
        }
        break;
    case 7:
        RefreshNavbarIcon();
        break;
    default:
        break;
    }
}

// A local event is a call made from here, and its address is shown; other events are incoming and
// may start the ring. In both cases the on-screen keyboard is put away first and the main window
// is brought to the front at the end.
void CPhoneService::OnCall(COnCall& event) {
    CSystem::SipPreference(m_pDlg != nullptr ? m_pDlg->m_hWnd : nullptr, SIP_FORCEDOWN);
    CDisplayHelper* helper = GetDisplayHelper();
    PhoneDisplay* display = GetDisplay();
    if (event.IsLocal()) {
        if (helper != nullptr) {
            const bool online = IsOnlineSession();
            // With an online session the address gets a time of 0; otherwise it gets 7000 ms, and
            // the helper's address is reset afterwards.
            helper->setcalladdress(event.m_strName, event.m_strText, online ? 0 : kOfflineCallMs);
            helper->updatelastaddress();
            if (!online)
                helper->resetaddress();
        }
    } else {
        // The caller's name is preferred, then the number if the event has one. With neither, the
        // second line stays empty.
        CString line = event.m_strName;
        if (line.IsEmpty())
            line = event.IsNumberIncluded() ? event.m_strNumber : CString();
        if (event.GetCalltype() == 0) {
            if (helper != nullptr)
                helper->setmessage(Tr(L"Incoming Call"), line);
            else if (display != nullptr)
                display->AddMessage(Tr(L"Incoming Call"), line, 0);
            const int profile =
                m_pPhonePreferences != nullptr ? m_pPhonePreferences->GetCurrentProfile() : 0;
            const int level =
                m_pPhonePreferences != nullptr ? m_pPhonePreferences->GetRingVolume(profile) : 0;
            // Without preferences the level is 0, so this block can use them without another test.
            // A level of 0, as in the default Meeting profile, shows the call but starts no ring.
            if (level != 0 && m_pRingThread != nullptr) {
                // The five levels are spread over a 16-bit range: level 3 gives 39321 and level 5
                // gives 65535. The volume and the increasing steps are set before the ring is
                // started with them.
                m_pRingThread->setvolume(level * PhonePreferences::kRingVolumeStep);
                m_pRingThread->setincreasesteps(m_pPhonePreferences->GetIncreasingRing(profile) == 1
                                                    ? kIncreasingRingSteps
                                                    : 0);
                m_pRingThread->start(m_pPhonePreferences->m_strRingTone,
                                     m_pPhonePreferences->m_nRingToneDelay);
            }
        } else if (event.GetCalltype() == 1) {
            if (helper != nullptr)
                helper->setmessage(Tr(L"Incoming Fax"), line);
        }
    }
    if (CWnd* main = AfxGetMainWnd())
        main->SetForegroundWindow();
}

// Writes the call text again with the name or number carried by this event. It leaves the ring
// alone, which OnCall has charge of.
void CPhoneService::OnNumber(COnNumber& event) {
    CDisplayHelper* helper = GetDisplayHelper();
    if (helper == nullptr)
        return;
    const CString line = event.m_strName.IsEmpty() ? event.m_strNumber : event.m_strName;
    if (event.GetCalltype() == 0)
        helper->setmessage(Tr(L"Incoming Call"), line);
    else if (event.GetCalltype() == 1)
        helper->setmessage(Tr(L"Incoming Fax"), line);
}

void CPhoneService::OnAnswer(COnAnswer&) {
    if (CDisplayHelper* helper = GetDisplayHelper())
        helper->setmessage(Tr(L"Connected"), CString());
    StopRing();
}

// The ring is stopped before anything else, even if there is no display helper. After the text for
// the reason has been shown, two updates that were left open are tried again.
void CPhoneService::OnHangup(COnHangup& event) {
    StopRing();
    CDisplayHelper* helper = GetDisplayHelper();
    if (helper != nullptr) {
        switch (event.GetReason()) {
        case COnHangup::BUSY:
            helper->settempandreset(kTempMessageMs, Tr(L"Busy"));
            break;
        // Shows the length of the call for five seconds and plays the hang-up sound. Without a
        // session the length is left empty.
        case COnHangup::HANGEDUP: {
            CString length;
            if (CSessionBase* session = Session0())
                length = session->GetSessionTime().Format(L"%M:%S");
            helper->setfulltempandreset(kTempMessageMs, Tr(L"Length"), length);
            WavFilePlay(pref_hangupname()).play();
            break;
        }
        // Only a call broken off on this side gets a message. If the other side broke it off, the
        // display is just cleared.
        case COnHangup::ABORTED:
            if (event.IsLocal())
                helper->settempandreset(kTempMessageMs, Tr(L"Aborted"));
            else
                helper->clearmessage();
            break;
        case COnHangup::REJECTED:
            helper->settempandreset(kTempMessageMs, Tr(L"Rejected"));
            if (event.IsRemote())
                WavFilePlay(pref_hangupname()).play();
            break;
        case COnHangup::CONNECTIONLOST:
            helper->settempandreset(kTempMessageMs, Tr(L"Connection lost"));
            break;
        default:
            helper->clearmessage();
            break;
        }
    }
    // OnNetworkStatus sets this flag when it has no network name to show. The name is asked for
    // again here, and if it is still empty the flag stays set for the next hang-up.
    if (m_bNetworkNamePending) {
        if (CGSMSession* session = GsmSession0()) {
            const CString name = session->UpdateNetworkName(CString());
            if (!name.IsEmpty()) {
                SetBase(name, Tr(L"Ready"));
                m_bNetworkNamePending = false;
            }
        }
    }
    // The flag is cleared only when the session accepts the update, so a failed attempt is
    // repeated after the next call. A GPRS status event clears it too.
    if (m_bGprsRefreshPending) {
        if (CGSMSession* session = GsmSession0(); session != nullptr && session->UpdateGPRSState())
            m_bGprsRefreshPending = false;
    }
}

void CPhoneService::OnSignalQuality(COnSignalQuality& event) {
    SetSignalQualityIcons(SignalBars(event.GetQuality()));
}

// Renews the taskbar and network icons first and then chooses the base text by the state number.
// The pending flag is cleared at the start, so a name left open by an earlier status doesn't carry
// over; the cases below set it again where needed.
void CPhoneService::OnNetworkStatus(COnNetworkStatus& event) {
    const bool online = event.IsOnline();
    AddTaskbarIcon(online);
    m_bNetworkNamePending = false;
    if (online) {
        HideIcon(this, ID_PH_NONETWORK);
        ShowIcon(this, ID_PH_NETWORK, PhoneDisplay::kPhoneSection, 0, false);
        if (CGSMSession* session = GsmSession0()) {
            Ptr<CGSMDevice> device = session->GetDevicePtr();
            if (!device.isnull() && m_pDlg != nullptr)
                device->RegNotify(true, 2, m_pDlg->m_hWnd);
        }
        if (m_pDlg != nullptr)
            m_pDlg->StartStartupThread();
    } else {
        HideIcon(this, ID_PH_NETWORK);
        ShowIcon(this, ID_PH_NONETWORK, PhoneDisplay::kPhoneSection, 0, false);
    }
    const CString name = event.GetNetworkName();
    switch (event.GetState()) {
    case 0:
        SetBase(Tr(L"No Network"), Tr(L"Not ready"));
        break;
    case 1:
    case 5:
        SetBase(name, Tr(L"Ready"));
        // The phone is ready although its network has no name yet, so the name is fetched later,
        // in OnHangup.
        if (name.IsEmpty())
            m_bNetworkNamePending = true;
        break;
    case 2:
        SetBase(Tr(L"Searching Net"), Tr(L"Not ready"));
        break;
    case 3:
        SetBase(Tr(L"Network denied"), Tr(L"Not ready"));
        break;
    case 4:
        SetBase(Tr(L"Unknown Net state"), Tr(L"Not ready"));
        break;
    // While online, this state leaves the present text alone and only asks for the name later.
    // When not online, "Offline" is shown and level 1 takes the bitmap off the navigation bar.
    case 7:
        if (online) {
            m_bNetworkNamePending = true;
        } else {
            SetBase(Tr(L"Offline"), Tr(L"Not ready"));
            SetSignalQualityIcons(1);
        }
        break;
    default:
        break;
    }
    // Kept so that OnDeviceStatus can show it again when a taken port becomes free. An empty name
    // replaces the old one as well.
    m_strLastNetworkName = name;
}

void CPhoneService::OnGPRSNetworkStatus(COnGPRSNetworkStatus& event) {
    m_bGprsRefreshPending = false;
    SetGprsStatusIcons(event.IsOnline());
}

void CPhoneService::OnDeviceStatus(COnDeviceStatus& event) {
    // The logon thread raises "initialising" itself: the icon row and texts it changes are read
    // by this window's paint and blink timer, so the change is made on the window's thread,
    // which the logon waits for (a logoff there handles sent messages while it waits).
    if (m_pDlg != nullptr && m_pDlg->m_hWnd != nullptr &&
        GetWindowThreadProcessId(m_pDlg->m_hWnd, nullptr) != GetCurrentThreadId()) {
        m_pDlg->SendMessage(CPhoneDlg::kDeviceStatusMessage, static_cast<WPARAM>(event.GetState()),
                            static_cast<LPARAM>(event.GetReason()));
        return;
    }
    // Any change of the device's status ends the ring, whatever the state.
    StopRing();
    PhoneDisplay* display = GetDisplay();
    const int state = event.GetState();
    const int reason = event.GetReason();
    // Shared by both variants of state 1. Level 1 removes the navigation-bar bitmap as well as
    // setting the window's signal picture.
    const auto offline = [&] {
        SetBase(Tr(L"Offline"), Tr(L"Not ready"));
        if (display != nullptr)
            display->RemoveAllMessages();
        SetSignalQualityIcons(1);
    };
    switch (state) {
    // Only reason 2 is acted on here: the device initialisation is started again, and the display
    // goes back to what it showed before the port was taken.
    case 0:
        if (reason != 2)
            break;
        if (m_pDlg != nullptr)
            m_pDlg->StartDeviceInit(false);
        // Must be cleared before RefreshNavbarIcon, because SetNavbarIcon draws nothing while the
        // port counts as taken.
        m_bPortTaken = false;
        if (m_bNavbarIcon && m_pPhonePreferences != nullptr &&
            m_pPhonePreferences->m_nSignalIcon != 0 && IsOnlineSession())
            RefreshNavbarIcon();
        if (!m_strLastNetworkName.IsEmpty())
            SetBase(m_strLastNetworkName, Tr(L"Ready"));
        else
            SetBase(Tr(L"Initializing"), Tr(L"Not ready"));
        break;
    case 1:
        // Comes before ShowPortHolder, whose text is meant to replace "Offline". If that method
        // writes nothing, "Offline" remains.
        offline();
        if (reason == 1) {
            const bool named = ShowPortHolder(false);
            AddTaskbarIcon(false);
            m_bPortTaken = true;
            m_nPortHolderChecks = 0;
            // When the holder has not given its name yet, a timer is started to ask again. The
            // counter was set to 0 just before, so each taking of the port gets its full number of
            // checks.
            if (!named && m_pDlg != nullptr && m_pDlg->m_hWnd != nullptr)
                m_pDlg->SetTimer(CPhoneDlg::kPortHolderTimerId, kPortHolderCheckMs, nullptr);
            if (IsOnlineSession() && m_pDlg != nullptr)
                m_pDlg->RemoveNavbarBitmap();
        } else {
            PhoneTrace().Output(TRACE_INFO, L"OnDeviceStatus: CONNECTIONLOST\n");
            if (m_pDlg != nullptr) {
                m_pDlg->Disconnect();
                // The wait is requested before the logon is started again, so that the new attempt
                // begins with it. Without an online session no new attempt is started here.
                m_pDlg->GetDeviceInitThread().SetWaitBeforeLogon(true);
                if (IsOnlineSession())
                    m_pDlg->StartDeviceInit(true);
            }
        }
        break;
    case 2:
        if (IsOnlineSession()) {
            SetBase(Tr(L"Initializing"), Tr(L"Not ready"));
        } else if (display != nullptr) {
            // Without an online session the current message, such as the address being called, is
            // kept by moving its first filled line to the top and putting "Initializing" under it.
            // The old message is removed first so that the two don't stack up.
            CString l1, l2;
            display->GetCurrentMessage(l1, l2);
            display->RemoveCurrentMessage();
            display->AddMessage(l1.IsEmpty() ? l2 : l1, Tr(L"Initializing"), 0);
        }
        // The icon flashes while the device is being initialised. OnDeviceInit stops the flashing,
        // and state 3 removes the icon.
        AddDeviceIcon(true);
        break;
    case 3:
        RemoveDeviceIcon();
        if (IsOnlineSession())
            SetBase(Tr(L"Offline"), Tr(L"Not ready"));
        else if (display != nullptr)
            display->RemoveCurrentMessage();
        break;
    case 4: {
        auto* frame = DYNAMIC_DOWNCAST(CMainFrameBase, AfxGetMainWnd());
        // Reasons 3 and 4 belong together: the first starts the keep-alive and lets the device
        // icon stand still, the second stops the keep-alive and removes the icon. For any other
        // reason only the display changes.
        if (reason == 3) {
            FlashingDeviceIcon(false);
            if (frame != nullptr)
                frame->StartKeepAlive(KEEPALIVE_BUSY);
        } else if (reason == 4) {
            RemoveDeviceIcon();
            if (frame != nullptr)
                frame->StopKeepAlive(KEEPALIVE_BUSY);
        }
        if (display != nullptr)
            display->RemoveAllMessages();
        SetBase(Tr(L"Passive Profile"), CString());
        if (m_pDlg != nullptr && m_pDlg->GetSignalImage().m_hWnd != nullptr)
            m_pDlg->GetSignalImage().SetImage(1);
        break;
    }
    default:
        PhoneTrace().Output(TRACE_ERROR, L"Got an unknown device status (%d)\n", state);
        break;
    }
}

// Ends the flashing that OnDeviceStatus began with state 2; the icon itself stays.
void CPhoneService::OnDeviceInit(COnDeviceInit&) {
    if (m_pDlg != nullptr)
        m_pDlg->VolumeOnDeviceInit();
    FlashingDeviceIcon(false);
}

void CPhoneService::OnDeviceDisconnect(COnDeviceDisconnect&) {
    if (m_pDlg != nullptr)
        m_pDlg->KillDeviceInit();
}

void CPhoneService::OnSkinReload(COnSkinReload&) {
    if (m_pDlg != nullptr)
        m_pDlg->ReadSkin();
    if (PhoneDisplay* display = GetDisplay())
        display->ReloadSkin();
}

// Creates fresh settings pages each time the settings are opened. The phone's resources are
// selected first, because the templates of the pages are among them.
void CPhoneService::OnSettingsOpen(COnSettingsOpen&) {
    UsePhoneResources();
    if (CUIManager* manager = CUIManager::m_uimanager) {
        manager->RegisterSettingsForm(Tr(L"GSM"), new CSettingsGSM);
        manager->RegisterSettingsForm(Tr(L"Call Divert"), new CSettingsForward);
        manager->RegisterSettingsForm(Tr(L"Security"), new CSettingsSecurity);
        manager->RegisterSettingsForm(Tr(L"System Info"), new CSettingsInfo);
        manager->RegisterSettingsForm(Tr(L"Skin"), new CSettingsSkin);
        manager->RegisterSettingsForm(Tr(L"Ring Tone"), new CSettingsRingTone);
        manager->RegisterSettingsForm(Tr(L"Profile"), new CSettingsProfile);
        manager->RegisterSettingsForm(Tr(L"Button"), new CSettingsHardwareButtons);
        manager->RegisterSettingsForm(Tr(L"Network"), new CSettingsNetwork);
        manager->RegisterSettingsForm(Tr(L"Toolbar"), new CSettingsToolbar);
    }
    if (!CServiceManager::ServiceManagerExists())
        return;
    CUserActions* actions = CServiceManager::GetServiceManager()->GetUserActions();
    // The numbers are the ones OnUserAction switches on, so a new action needs an entry in both
    // places. They are ids and not positions, which is why their order here doesn't matter.
    actions->SetAction(Tr(L"Screen toggle"), 1, this);
    actions->SetAction(Tr(L"Answer/Hang up"), 6, this);
    actions->SetAction(Tr(L"Call/Answer"), 2, this);
    actions->SetAction(Tr(L"Hang up/Reject"), 3, this);
    actions->SetAction(Tr(L"Increase volume"), 4, this);
    actions->SetAction(Tr(L"Decrease volume"), 5, this);
    // Offered only with a trace level other than 0, since ToggleDebug switches on exactly that
    // level and would otherwise have nothing to show.
    if (m_pPhonePreferences != nullptr && m_pPhonePreferences->m_nTraceLevel != 0)
        actions->SetAction(L"Debug output", 100, this);
}

void CPhoneService::OnUserAction(int actionId) {
    if (m_pDlg == nullptr)
        return;
    switch (actionId) {
    case 1: {
        // The state starts as "on", so if the query leaves it unchanged, the action switches the
        // screen off.
        CSystem::_VIDEO_POWER_STATE state = CSystem::VideoPowerOn;
        CSystem::GetDisplayMode(&state, m_pDlg);
        CSystem::SetDisplayMode(state == CSystem::VideoPowerOn ? CSystem::VideoPowerOff
                                                               : CSystem::VideoPowerOn,
                                m_pDlg);
        break;
    }
    case 2:
        m_pDlg->CallOrAnswer();
        break;
    case 3:
        m_pDlg->Hangup();
        break;
    case 4:
        m_pDlg->VolumeSliderStep(20);
        break;
    case 5:
        m_pDlg->VolumeSliderStep(-20);
        break;
    case 6:
        m_pDlg->AnswerOrHangup();
        break;
    case 100:
        ToggleDebug();
        break;
    default:
        break;
    }
}

// Reconnects only if the TAPI device or the device has changed; other changes leave the connection
// running. The logon and the connection are ended before gsmpref is reset and loaded, so that they
// don't run on while the settings change beneath them.
void CPhoneService::OnSettingsChange(COnSettingsChange& event) {
    auto* changed =
        static_cast<GSMPreferences*>(event.m_prevSettings.GetPreference(L"GSMPreferences"));
    if (changed != nullptr && gsmpref != nullptr &&
        (changed->m_strTapiDevice != gsmpref->m_strTapiDevice ||
         changed->m_strDevice != gsmpref->m_strDevice)) {
        if (m_pDlg != nullptr) {
            m_pDlg->KillDeviceInit();
            m_pDlg->Disconnect();
        }
        gsmpref->reset();
        gsmpref->load();
        if (m_pDlg != nullptr)
            m_pDlg->StartWhenConfigured();
    }
    MoveNavbarIcon();
    if (CUIManager::m_uimanager != nullptr)
        CUIManager::m_uimanager->FillToolbar(true);
}

// Shows the prompt that the SIM card asks for and puts the answer into the event. The dialogs are
// modal, so the caller gets its event back once the user has answered, or CancelSecurityPrompt has
// closed the dialog.
void CPhoneService::OnSecurity(COnSecurity& event) {
    UsePhoneResources();
    CWnd* parent = AfxGetMainWnd();
    switch (event.GetRequest()) {
    case SECURITY_PIN:
    case SECURITY_CHANGEPIN: {
        CPinDlg dialog(Tr(event.GetRequest() == SECURITY_PIN ? L"PIN:" : L"Current PIN:"), parent);
        // The dialog lives on the stack, so the member may point to it only while DoModal runs.
        // The earlier value is kept and put back, because a second prompt can open inside the
        // first; CancelSecurityPrompt reaches the innermost one.
        CDialog* outer = std::exchange(m_pSecurityPrompt, &dialog);
        const INT_PTR answer = dialog.DoModal();
        m_pSecurityPrompt = outer;
        // Cancelling leaves an empty PIN, so a value already in the event isn't taken for an
        // answer.
        event.m_strPIN = answer == IDOK ? dialog.m_strPIN : CString();
        break;
    }
    case SECURITY_PUK: {
        CPukDlg dialog(parent);
        CDialog* outer = std::exchange(m_pSecurityPrompt, &dialog);
        const INT_PTR answer = dialog.DoModal();
        m_pSecurityPrompt = outer;
        if (answer == IDOK) {
            event.m_strPUK = dialog.m_strPUK;
            event.m_strPIN = dialog.m_strNewPIN;
        } else {
            event.m_strPUK.Empty();
            event.m_strPIN.Empty();
        }
        break;
    }
    case SECURITY_BLOCKED:
        NMessageBox(Tr(L"SIM card is blocked."), MB_ICONHAND, kEmptyCaption);
        break;
    }
}

// Handles a changed port by closing the phone and then, at once or after a wait, starting it
// again. wParam holds the wait in milliseconds.
void CPhoneService::OnMessage(int message, UINT wParam, LPARAM lParam) {
    if (message != kPortChangedMessage)
        return;
    PhoneTrace().Output(TRACE_INFO, L"CPhoneService::OnMessage(%d,%d,%d)\n", message,
                        static_cast<int>(wParam), static_cast<int>(lParam));
    ClosePhone();
    // The wait runs on the phone window's timer, bounded, so the window keeps answering.
    const UINT wait = std::min<UINT>(wParam, kMaxPortChangeWaitMs);
    // A wait of 0 carries straight on. So does a missing window, since there would be no timer to
    // continue the work later.
    if (wait != 0 && m_pDlg != nullptr && m_pDlg->m_hWnd != nullptr) {
        m_pDlg->SetTimer(CPhoneDlg::kPortChangeTimerId, wait, nullptr);
        return;
    }
    FinishPortChange();
}

// Second half of the port change, after ClosePhone has run. The device type is forgotten before
// InitPhone starts the logon that would use it, and an open GSM settings page is then told so that
// it can follow the change.
void CPhoneService::FinishPortChange() {
    // The next logon identifies the device again, unless the registry forces its type.
    if (gsmpref != nullptr)
        gsmpref->ForgetDeviceType();
    InitPhone();
    if (CUIManager::m_uimanager != nullptr)
        if (CSettingsView* page = CUIManager::m_uimanager->GetSettingView(L"CSettingsGSM"))
            page->OnMessage(kPortChangedMessage, 0, 0);
}

// Sets all parts of the trace to the level from the preferences, or to 0 when switching off. The
// text is written both before and after the change, so that it gets out on whichever side of the
// switch output is enabled.
void CPhoneService::ToggleDebug() {
    debugOn = !debugOn;
    CString text;
    text.Format(L"Turning trace %s.", debugOn ? L"on" : L"off");
    PhoneTrace().Output(TRACE_INFO, L"%s\n", text.GetString());
    const int types =
        debugOn && m_pPhonePreferences != nullptr ? m_pPhonePreferences->m_nTraceLevel : 0;
    CTraceManager* traces = GetTraceManager();
    for (int i = 0; traces != nullptr && i < traces->GetPartCount(); ++i)
        traces->GetPart(i)->SetCurrentTypes(types);
    PhoneTrace().Output(TRACE_INFO, L"%s\n", text.GetString());
    if (!debugOn)
        NMessageBox(text, 0, kEmptyCaption);
}

// The entry point through which the service is made. C linkage keeps the exported name plain, so
// it can be looked up as "CreateService"; the caller receives the new object.
extern "C" CBaseService* CreateService() {
    return new CPhoneService;
}

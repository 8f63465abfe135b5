// The GSM page: the phone's physical port (shown, chosen in the port control panel applet),
// the initial baud rate, the dialling prefix, whether the SIM phone book is read, and where the
// signal indicator stands. Also the helpers every page of the plug-in shares.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhonePreferences.h"
#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/FileMisc.h"
#include "framework/SerialDeviceSupport.h"
#include "framework/ServiceManager.h"
#include "framework/StringHelpers.h"
#include "framework/System.h"
#include "framework/Trace.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"
#include "gsm/SessionManager.h"

#include "framework/AppManager.h"
#include "platform/base/Process.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resource.h"

#include <cwchar>

using dialmere::Tr;

namespace dialmere {

// The class name is checked before the static_cast, so a first session of another kind gives null
// instead of a wrong pointer. No manager or no session gives null too.
CGSMSession* SettingsSession() {
    CSessionManager* manager = CSessionManager::GetManager();
    CSessionBase* session = manager != nullptr ? manager->GetSession(0) : nullptr;
    return session != nullptr && session->isnclassderivedfrom(L"CGSMSession")
               ? static_cast<CGSMSession*>(session)
               : nullptr;
}

// Narrower than SettingsSession: a GSM session that isn't a device also gives null. The call
// divert page tests this before it queries or changes the phone.
CGSMSession* SettingsDeviceSession() {
    CGSMSession* session = SettingsSession();
    return session != nullptr && session->IsDevice() ? session : nullptr;
}

// Null when no service manager exists, so callers must test the result before they use it.
ModulePreferences* SettingsPreference(const wchar_t* className) {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    return CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
        className);
}

// The dynamic_cast gives null both for a missing preference and for one of another type, so one
// test covers both.
PhonePreferences* SettingsPhonePreferences() {
    return dynamic_cast<PhonePreferences*>(SettingsPreference(L"PhonePreferences"));
}

GSMPreferences* SettingsGsmPreferences() {
    return dynamic_cast<GSMPreferences*>(SettingsPreference(L"GSMPreferences"));
}

// An id that the page doesn't have is passed over without a message.
void SetText(CWnd* page, UINT id, const wchar_t* text) {
    if (CWnd* control = page->GetDlgItem(static_cast<int>(id)))
        control->SetWindowText(Tr(text));
}

// Returns the message box's answer, or 0 without showing anything when there is no application
// manager.
int PageMessage(const wchar_t* text) {
    return CAppManager::GetAppManager() != nullptr
               ? CAppManager::GetAppManager()->MessageBoxW(Tr(text), MB_OK, L"    ")
               : 0;
}

// The old bitmaps are deleted first because each wrapper holds one handle and Attach needs it
// empty. LoadPhoneBitmap leaves ownership to the caller, and Attach passes it on to the button.
void LoadPlayBitmaps(CBitmapButton& button, bool playing) {
    button.m_bitmap.DeleteObject();
    button.m_bitmapSel.DeleteObject();
    button.m_bitmap.Attach(LoadPhoneBitmap(playing ? IDB_STOP_UP : IDB_PLAY_UP));
    button.m_bitmapSel.Attach(LoadPhoneBitmap(playing ? IDB_STOP_DOWN : IDB_PLAY_DOWN));
}

namespace {
// Both functions are empty until SetReadSimAccess is called, and calling an empty std::function
// throws. The GSM page therefore tests get and set before each use.
ReadSimAccess readSimAccess;
} // namespace

void SetReadSimAccess(const ReadSimAccess& access) {
    readSimAccess = access;
}

const ReadSimAccess& GetReadSimAccess() {
    return readSimAccess;
}

} // namespace dialmere

using namespace dialmere;

// Gives a page its class name and its name tests. The derived test tries the page's own name first
// and then asks CSettingsView, so CSettingsGSM answers to its own name and to whatever the base
// accepts. A null name never matches the page's own.
#define DIALMERE_SETTINGS_NAMES_IMPL(cls)                                                          \
    const wchar_t* cls::getnclassname() const {                                                    \
        return L## #cls;                                                                           \
    }                                                                                              \
    const wchar_t* cls::getnclass() const {                                                        \
        return L## #cls;                                                                           \
    }                                                                                              \
    bool cls::isnclass(const wchar_t* name) const {                                                \
        return name != nullptr && std::wcscmp(name, L## #cls) == 0;                                \
    }                                                                                              \
    bool cls::isnclassderivedfrom(const wchar_t* name) const {                                     \
        return isnclass(name) || CSettingsView::isnclassderivedfrom(name);                         \
    }

// Each class listed must declare these four functions and have CSettingsView as a base, because
// the macro calls the base version by name.
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsGSM)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsForward)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsSecurity)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsInfo)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsNetwork)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsProfile)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsRingTone)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsSkin)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsHardwareButtons)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsToolbar)
DIALMERE_SETTINGS_NAMES_IMPL(CSettingsGeneral)

namespace {

constexpr UINT kPortTextId = 0xFFFF;
// Used both to create the link and in the message map; a different id in either place would keep
// clicks from reaching OnLink.
constexpr UINT kLinkId = 2001;
const wchar_t* const kBaudRates[] = {L"9600", L"14400", L"19200", L"38400", L"57600", L"115200"};

} // namespace

IMPLEMENT_DYNCREATE(CSettingsGSM, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsGSM, CSettingsView)
ON_EN_SETFOCUS(1115, &CSettingsGSM::OnPrefixFocus)
ON_NOTIFY(CHTMLCtrl::kLinkNotification, kLinkId, &CSettingsGSM::OnLink)
END_MESSAGE_MAP()

CSettingsGSM::CSettingsGSM() : CSettingsView(IDD_SETTINGS_GSM) {}

// DDX_Radio stores the position within the group that starts at 1229: 0 for "Don't show", 1 for
// left and 2 for right. That position is also what the preference holds.
void CSettingsGSM::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1009, m_device);
    DDX_Control(pDX, 1010, m_baud);
    DDX_Control(pDX, 1220, m_readSim);
    DDX_Text(pDX, 1115, m_strPrefix);
    DDX_Radio(pDX, 1229, m_nSignal);
}

// Asks for the port afresh on each call and falls back to a fixed text when none is found. Before
// the text control exists only m_strPort changes, so DisplaySettings creates the control first.
void CSettingsGSM::ShowPort() {
    CSerialDeviceSupport support;
    CString friendlyName;
    CString port;
    m_strPort = support.getrealport(friendlyName, port) ? port : CString(L"unknown port");
    if (m_port.m_hWnd)
        m_port.SetWindowText(m_strPort);
}

bool CSettingsGSM::DisplaySettings() {
    SetText(this, 1164, L"GSM device:");
    SetText(this, 1165, L"Prefix:");
    SetText(this, 1221, L"Read SIM phone book");
    SetText(this, 1166, L"Initial baud rate:");
    SetText(this, 1223, L"Signal indicator:");
    SetText(this, 1229, L"Don't show");
    SetText(this, 1230, L"Left (safe)");
    SetText(this, 1231, L"Right (normal)");
    UpdateData(FALSE); // binds the controls

    // The device list stays hidden; a text in its place shows the port. A second display
    // reuses the controls it made the first time.
    CWnd* combo = GetDlgItem(1009);
    // A null window handle means this is the first display. The rectangle is turned into client
    // coordinates because a child window is placed relative to its parent. A list from 100 to 120
    // is moved to 105 to 125 and then shrunk to 107 to 123.
    if (combo != nullptr && m_port.m_hWnd == nullptr) {
        CRect rect;
        combo->GetWindowRect(&rect);
        ScreenToClient(&rect);
        combo->ModifyStyle(0, WS_DISABLED);
        combo->ShowWindow(SW_HIDE);
        rect.OffsetRect(0, 5);
        rect.DeflateRect(0, 2);
        m_port.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT, rect, this, kPortTextId);
    }
    ShowPort();

    CWnd* placeholder = GetDlgItem(1228);
    // The link takes the place of control 1228 in the same way, a little smaller on each side, and
    // is also created just once.
    if (placeholder != nullptr && m_link.m_hWnd == nullptr) {
        CRect rect;
        placeholder->GetWindowRect(&rect);
        ScreenToClient(&rect);
        rect.DeflateRect(5, 8);
        m_link.Create(WS_CHILD | WS_VISIBLE, rect, this, kLinkId);
    }
    if (m_link.m_hWnd != nullptr) {
        CString html;
        // The translated text goes in as a plain pointer, because a variable argument list can't
        // take a CString as an object portably.
        html.Format(L"<html><body><p>%s<a href=\"devicename\">Tandrel GSM</a>.</p></body></html>",
                    Tr(L"Change device in ").GetString());
        m_link.ShowText(html);
    }

    GSMPreferences* gsm = SettingsGsmPreferences();
    m_baud.ResetContent();
    for (const wchar_t* rate : kBaudRates)
        m_baud.AddString(rate);
    // The rate is compared as text with the list entries. Without GSM preferences the page shows
    // 9600.
    CString speed;
    speed.Format(L"%d", gsm != nullptr ? static_cast<int>(gsm->m_dwSpeed) : 9600);
    int selected = -1;
    for (int i = 0; i < m_baud.GetCount(); ++i) {
        CString item;
        m_baud.GetLBText(i, item);
        if (item == speed)
            selected = i;
    }
    // A stored rate that isn't in the list is put in where it belongs by size. For 28800 the first
    // larger entry is 38400 at index 3, so it goes in there; a rate above 115200 finds no larger
    // one and is added by AddString. Setting selected ends the loop, so it is inserted once.
    if (selected < 0) {
        const int value = convert2int(speed);
        for (int i = 0; i < m_baud.GetCount() && selected < 0; ++i) {
            CString item;
            m_baud.GetLBText(i, item);
            if (convert2int(item) > value)
                selected = m_baud.InsertString(i, speed);
        }
        if (selected < 0)
            selected = m_baud.AddString(speed);
    }
    m_baud.SetCurSel(selected);

    // Without their preferences the prefix is blank and the signal choice is 2, the right-hand
    // side.
    m_strPrefix = gsm != nullptr ? gsm->m_strPrefix : CString();
    PhonePreferences* phone = SettingsPhonePreferences();
    m_nSignal = phone != nullptr ? phone->m_nSignalIcon : 2;
    ModulePreferences* address = SettingsPreference(L"AddressPreferences");
    const ReadSimAccess& access = GetReadSimAccess();
    // The box is ticked just when the address preferences exist, an access function has been
    // handed down and it returns true.
    m_readSim.SetCheck(address != nullptr && access.get && access.get(address) ? BST_CHECKED
                                                                               : BST_UNCHECKED);
    UpdateData(FALSE);
    return true;
}

// Copies the page into the preference objects, each part on its own, so a missing one doesn't keep
// the others from being saved. UpdateData must come first, since the prefix and the signal choice
// reach their members through it.
bool CSettingsGSM::SaveSettings() {
    UpdateData(TRUE);
    if (GSMPreferences* gsm = SettingsGsmPreferences()) {
        const int selected = m_baud.GetCurSel();
        // With no selection the index is negative and the stored rate stays as it was.
        if (selected >= 0) {
            CString item;
            m_baud.GetLBText(selected, item);
            gsm->m_dwSpeed = static_cast<DWORD>(convert2int(item));
        }
        gsm->m_strPrefix = m_strPrefix;
    }
    if (PhonePreferences* phone = SettingsPhonePreferences())
        phone->m_nSignalIcon = m_nSignal;
    ModulePreferences* address = SettingsPreference(L"AddressPreferences");
    const ReadSimAccess& access = GetReadSimAccess();
    if (address != nullptr && access.set)
        access.set(address, m_readSim.GetCheck() == BST_CHECKED);
    return true;
}

// The arguments are ignored: whatever the message, the port is looked up and shown again.
void CSettingsGSM::OnMessage(int, UINT, long) {
    ShowPort();
}

void CSettingsGSM::OnPrefixFocus() {
    CSystem::SipPreference(m_hWnd, SIP_UP);
}

void CSettingsGSM::OnLink(NMHDR*, LRESULT* result) {
    StartPortPanel();
    if (result != nullptr)
        *result = 0;
}

// Starts the control panel on the port applet and returns at once, without waiting for it to
// close. The applet is chosen by whether its file is in the Windows folder. The result says just
// whether the process started.
bool CSettingsGSM::StartPortPanel() {
    const CString applet = CFileMisc::Exists(CString(L"\\Windows\\") + L"tandrel.cpl")
                               ? L"tandrel.cpl"
                               : L"portpanel.cpl";
    CString commandLine;
    // The number after the comma picks the applet within the file, giving for example
    // "portpanel.cpl,0".
    commandLine.Format(L"%s,%d", applet.GetString(), 0);
    PROCESS_INFORMATION process{};
    // CreateProcess takes a writable command line, hence GetBuffer. ReleaseBuffer must follow on
    // both paths before the string is used again, as the trace line does.
    if (!CreateProcess(L"ctlpnl.exe", commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, &process)) {
        commandLine.ReleaseBuffer();
        PhoneTrace().Output(TRACE_INFO, L"ctlpnl.exe %s cannot start\n", commandLine.GetString());
        return false;
    }
    commandLine.ReleaseBuffer();
    // Closing the handles doesn't end the process; it only keeps them from piling up with each
    // click.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The current handle is saved in the initialiser list, before the body replaces it. The destructor
// puts it back on any way out of the scope, so nested scopes unwind in order.
dialmere::PhoneResourceScope::PhoneResourceScope() : m_previous(AfxGetResourceHandle()) {
    UsePhoneResources();
}

dialmere::PhoneResourceScope::~PhoneResourceScope() {
    AfxSetResourceHandle(m_previous);
}

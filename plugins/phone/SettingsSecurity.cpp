// The security page: whether the SIM asks for its PIN, and a new PIN. The current PIN is asked
// by the session through the phone's PIN dialog, never typed here.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/System.h"
#include "gsm/GSMSession.h"

#include "platform/ui/Dialog.h"

using namespace dialmere;

// Switches the SIM's PIN request on or off and changes the PIN, acting through the device session
// at the moment a button is pressed. DisplaySettings reads the current state and sets the status
// text and buttons to match; the handlers then update them after a successful call. Each handler
// fetches the session anew and does nothing without one. Since the work is done on the click,
// nothing is left for Save or Cancel to apply or undo.
IMPLEMENT_DYNCREATE(CSettingsSecurity, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsSecurity, CSettingsView)
ON_BN_CLICKED(1201, &CSettingsSecurity::OnEnable)
ON_BN_CLICKED(1200, &CSettingsSecurity::OnDisable)
ON_BN_CLICKED(1188, &CSettingsSecurity::OnChange)
ON_EN_SETFOCUS(1190, &CSettingsSecurity::OnEditFocus)
END_MESSAGE_MAP()

CSettingsSecurity::CSettingsSecurity() : CSettingsView(IDD_SETTINGS_SECURITY) {}

// 1190 is bound twice: m_edit gives access to the control, m_strNewPin carries its text. Handlers
// call UpdateData(TRUE) before reading the string and UpdateData(FALSE) after clearing it.
void CSettingsSecurity::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1201, m_enable);
    DDX_Control(pDX, 1200, m_disable);
    DDX_Control(pDX, 1188, m_change);
    DDX_Control(pDX, 1190, m_edit);
    DDX_Text(pDX, 1190, m_strNewPin);
}

void CSettingsSecurity::SetStatus(const wchar_t* text) {
    SetText(this, 1187, text);
}

bool CSettingsSecurity::DisplaySettings() {
    UpdateData(FALSE);
    const wchar_t* status = L"Status: No GSM device";
    if (CGSMSession* session = SettingsDeviceSession()) {
        const bool required = session->IsPINCodeRequired();
        // Only the button that would change something is enabled, so the two are opposites while a
        // device is present.
        m_disable.EnableWindow(required);
        m_enable.EnableWindow(!required);
        status = required ? L"Status: PIN enabled" : L"Status: PIN disabled";
    } else {
        m_disable.EnableWindow(FALSE);
        m_enable.EnableWindow(FALSE);
        m_change.EnableWindow(FALSE);
        m_edit.EnableWindow(FALSE);
    }
    SetStatus(status);
    SetText(this, 1202, L"Change PIN");
    SetText(this, 1186, L"New PIN:");
    SetText(this, 1200, L"Disable");
    SetText(this, 1201, L"Enable");
    SetText(this, 1188, L"Change");
    m_edit.SetLimitText(4);
    UpdateData(FALSE);
    return true;
}

bool CSettingsSecurity::SaveSettings() {
    UpdateData(TRUE);
    return true;
}

bool CSettingsSecurity::CancelSettings() {
    return true;
}

void CSettingsSecurity::OnDisable() {
    UpdateData(TRUE);
    CGSMSession* session = SettingsDeviceSession();
    if (session == nullptr)
        return;
    // 1 means done and 0 means refused. Any other result ends silently, and in both of these cases
    // the buttons and status keep showing the old state.
    switch (session->RequirePINCode(false)) {
    case 1:
        m_disable.EnableWindow(FALSE);
        m_enable.EnableWindow(TRUE);
        SetStatus(L"Status: PIN disabled");
        break;
    case 0:
        PageMessage(L"Disabling PIN request failed. Is the PIN correct?");
        break;
    default:
        break;
    }
}

void CSettingsSecurity::OnEnable() {
    UpdateData(TRUE);
    CGSMSession* session = SettingsDeviceSession();
    if (session == nullptr)
        return;
    switch (session->RequirePINCode(true)) {
    case 1:
        m_disable.EnableWindow(TRUE);
        m_enable.EnableWindow(FALSE);
        SetStatus(L"Status: PIN enabled");
        break;
    case 0:
        PageMessage(L"Enabling PIN request failed. Is the PIN correct?");
        break;
    default:
        break;
    }
}

void CSettingsSecurity::OnChange() {
    UpdateData(TRUE);
    CGSMSession* session = SettingsDeviceSession();
    if (session == nullptr)
        return;
    // A SIM accepts a new PIN only while its PIN request is on, so this is checked before the
    // length of the input.
    if (!session->IsPINCodeRequired()) {
        PageMessage(L"PIN request must be enabled to change PIN.");
    } else if (m_strNewPin.GetLength() != 4) {
        PageMessage(L"The new PIN must consist 4 numbers.");
        // The typed digits stay for correction, and focus going to the field brings up the input
        // panel through OnEditFocus.
        m_edit.SetFocus();
        return;
    } else {
        switch (session->ChangePINCode(m_strNewPin)) {
        case 1:
            PageMessage(L"PIN changed.");
            break;
        case 0:
            PageMessage(L"Change PIN failed.");
            break;
        default:
            // Neither success nor refusal: the method leaves without a message and keeps the typed
            // PIN for another try.
            return;
        }
    }
    // Clears the PIN from the member and then from the screen, after success, refusal or the
    // message that the request is off.
    m_strNewPin.Empty();
    UpdateData(FALSE);
    // Focus leaves the field before the input panel is lowered; the next tap on the field then
    // raises it again.
    m_change.SetFocus();
    CSystem::SipPreference(m_hWnd, SIP_DOWN);
}

void CSettingsSecurity::OnEditFocus() {
    CSystem::SipPreference(m_hWnd, SIP_UP);
}

// The call divert page: the phone's forwarding of voice calls for four conditions, read on
// "Fetch" and written on "Register", only for what changed since the phone last told us.

#include "plugins/phone/SettingsPages.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneService.h"
#include "plugins/phone/PhoneTrace.h"
#include "plugins/phone/SettingsAccess.h"

#include "framework/ServiceManager.h"
#include "framework/System.h"
#include "gsm/CallForwarding.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GSMSession.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"

#include <cwchar>

using namespace dialmere;

namespace {

// The index is the condition: it is cast to CCallForwarding::REASON and also picks the entry in
// m_edits, m_texts and m_lastNumbers. The order must therefore follow that enumeration.
constexpr UINT kEditIds[CSettingsForward::kConditions] = {1136, 1137, 1138, 1139};
constexpr int kVoiceClass = 1;
const wchar_t* const kWaitTimes[] = {L"5", L"10", L"15", L"20", L"25", L"30"};

} // namespace

IMPLEMENT_DYNCREATE(CSettingsForward, CSettingsView)

BEGIN_MESSAGE_MAP(CSettingsForward, CSettingsView)
ON_BN_CLICKED(1140, &CSettingsForward::Fetch)
ON_BN_CLICKED(1146, &CSettingsForward::Register)
ON_EN_SETFOCUS(1136, &CSettingsForward::OnEditFocus)
ON_EN_SETFOCUS(1137, &CSettingsForward::OnEditFocus)
ON_EN_SETFOCUS(1138, &CSettingsForward::OnEditFocus)
ON_EN_SETFOCUS(1139, &CSettingsForward::OnEditFocus)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSettingsForward::CSettingsForward() : CSettingsView(IDD_SETTINGS_FORWARD) {}

// Runs for both directions of UpdateData. The first run also ties the control members to the
// dialog's windows, so they can't be used before it.
void CSettingsForward::DoDataExchange(CDataExchange* pDX) {
    CSettingsView::DoDataExchange(pDX);
    DDX_Control(pDX, 1191, m_tab);
    for (int reason = 0; reason < kConditions; ++reason) {
        DDX_Control(pDX, static_cast<int>(kEditIds[reason]), m_edits[reason]);
        DDX_Text(pDX, static_cast<int>(kEditIds[reason]), m_texts[reason]);
    }
    DDX_Control(pDX, 1128, m_wait);
    DDX_Control(pDX, 1140, m_fetch);
    DDX_Control(pDX, 1146, m_register);
}

CEdit& CSettingsForward::Edit(int reason) {
    return m_edits[static_cast<size_t>(reason)];
}

// The first UpdateData binds the controls that the lines below use, and the last one puts the
// "Unknown" texts on screen. Nothing is asked of the phone here; that waits for Fetch.
bool CSettingsForward::DisplaySettings() {
    UpdateData(FALSE);
    m_strUnknown = Tr(L"Unknown");
    // A second display finds the tab already there and must not add another.
    if (m_tab.GetItemCount() == 0)
        m_tab.InsertItem(0, Tr(L"Voice"));
    SetText(this, 1141, L"All calls:");
    SetText(this, 1142, L"When busy:");
    SetText(this, 1143, L"When not answered:");
    SetText(this, 1144, L"If not reached:");
    SetText(this, 1145, L"Wait sec:");
    SetText(this, 1140, L"Fetch");
    SetText(this, 1146, L"Register");
    // Device type 1 loses just the Register button and can still fetch, while a missing device
    // session turns off both.
    GSMPreferences* gsm = SettingsGsmPreferences();
    if (gsm != nullptr && gsm->m_dwDeviceType == 1)
        m_register.EnableWindow(FALSE);
    if (SettingsDeviceSession() == nullptr) {
        m_fetch.EnableWindow(FALSE);
        m_register.EnableWindow(FALSE);
    }
    m_wait.ResetContent();
    for (const wchar_t* time : kWaitTimes)
        m_wait.AddString(Tr(time));
    // The fields stay disabled until Fetch has run. Register skips disabled fields, which keeps
    // the word "Unknown" from being sent as a number.
    for (int reason = 0; reason < kConditions; ++reason) {
        Edit(reason).EnableWindow(FALSE);
        m_texts[reason] = m_strUnknown;
        m_lastNumbers[reason] = m_strUnknown;
    }
    m_wait.EnableWindow(FALSE);
    // An emptied drop-down reports -1 as its selection, so this value means that no wait time has
    // been changed.
    m_nLastWait = -1;
    UpdateData(FALSE);
    return true;
}

// Takes the typed texts into the members and sends nothing; the phone is changed by Register
// alone.
bool CSettingsForward::SaveSettings() {
    UpdateData(TRUE);
    return true;
}

void CSettingsForward::Fetch() {
    CWaitCursor wait;
    CGSMSession* session = SettingsDeviceSession();
    if (session == nullptr)
        return;
    CCallForwarding forwarding(session->GetDevicePtr());
    for (int reason = 0; reason < kConditions; ++reason) {
        const auto why = static_cast<CCallForwarding::REASON>(reason);
        QUERY_STRUCT result;
        // The result is read just when both calls succeed. On failure the field and its last known
        // number both become blank, so Register sends nothing for it until a number is typed.
        const bool ok =
            forwarding.Query(why, kVoiceClass) && forwarding.GetQueryResult(&result, kVoiceClass);
        m_texts[reason] = ok ? CString(result.szNumber) : CString();
        m_lastNumbers[reason] = m_texts[reason];
        Edit(reason).EnableWindow(TRUE);
        // The wait time belongs to the no-reply condition alone, so the other conditions are
        // finished here.
        if (reason != CCallForwarding::NO_REPLY)
            continue;
        if (!ok) {
            m_wait.EnableWindow(FALSE);
            continue;
        }
        CString time;
        if (result.nTime >= 1)
            time.Format(L"%d", result.nTime);
        // A time outside the fixed list is added so that it can be selected: 12 matches none of 5
        // to 30, and AddString returns the index of the new entry. That index is remembered for
        // the comparison in Register.
        int index = m_wait.FindStringExact(-1, time);
        if (index < 0)
            index = m_wait.AddString(time);
        m_wait.SetCurSel(index);
        m_nLastWait = index;
        m_wait.EnableWindow(TRUE);
    }
    UpdateData(FALSE);
}

// Selects the whole text, so that the next key typed replaces the refused number, and scrolls it
// into view.
void CSettingsForward::Failed(int reason) {
    CEdit& edit = Edit(reason);
    edit.SetFocus();
    edit.SetSel(0, -1);
    edit.SendMessage(EM_SCROLLCARET);
}

// Goes through the conditions one by one and sends each change separately, so one refusal doesn't
// stop the rest. The typed texts must be read by UpdateData before they are compared with what the
// phone last reported.
void CSettingsForward::Register() {
    CWaitCursor wait;
    UpdateData(TRUE);
    CGSMSession* session = SettingsDeviceSession();
    if (session == nullptr)
        return;
    // The service is used for the divert icon only; without it the forwarding is still sent and
    // the icon is left alone.
    CPhoneService* phone = nullptr;
    if (CServiceManager::ServiceManagerExists())
        phone = dynamic_cast<CPhoneService*>(
            CServiceManager::GetServiceManager()->GetService(L"CPhoneService"));
    GSMPreferences* gsm = SettingsGsmPreferences();
    CCallForwarding forwarding(session->GetDevicePtr());

    for (int reason = 0; reason < kConditions; ++reason) {
        if (!Edit(reason).IsWindowEnabled())
            continue;
        const auto why = static_cast<CCallForwarding::REASON>(reason);
        const CString& text = m_texts[reason];
        const int waitIndex = m_wait.GetCurSel();
        // A new wait time must be sent even when the number is the same. If Fetch selected index 1
        // (10 seconds) and the user picks index 3 (20 seconds), the no-reply divert is registered
        // again.
        const bool waitChanged = reason == CCallForwarding::NO_REPLY && waitIndex != m_nLastWait;
        if (text == m_lastNumbers[reason] && !waitChanged)
            continue;
        bool ok = false;
        // An emptied field means the divert is to be removed, not registered with an empty number.
        if (text.IsEmpty()) {
            ok = forwarding.Delete(why, kVoiceClass);
            // This kind of phone refuses to erase what is not set; all calls then stay clear.
            if (!ok && reason == CCallForwarding::UNCONDITIONAL && gsm != nullptr &&
                gsm->m_dwDeviceType == 2)
                ok = true;
            if (ok && reason == CCallForwarding::UNCONDITIONAL && phone != nullptr)
                phone->HideIcon(phone, ID_PH_DIVERT);
        } else {
            // Conditions other than no-reply pass -1. No-reply passes the chosen entry as a
            // number, so "20" becomes 20, or 0 when nothing is selected or the drop-down is
            // disabled.
            int time = -1;
            if (reason == CCallForwarding::NO_REPLY) {
                time = 0;
                if (m_wait.IsWindowEnabled() && waitIndex >= 0) {
                    CString item;
                    m_wait.GetLBText(waitIndex, item);
                    time = static_cast<int>(std::wcstol(item.GetString(), nullptr, 10));
                }
            }
            ok = forwarding.Register(why, text, kVoiceClass, time);
            if (ok && reason == CCallForwarding::UNCONDITIONAL && phone != nullptr)
                phone->ShowIcon(phone, ID_PH_DIVERT, L"Phone", -1, false);
        }
        // The last known number stays as it was, so the next Register tries this condition again.
        // With several failures the focus ends on the last of them.
        if (!ok) {
            Failed(reason);
            continue;
        }
        m_lastNumbers[reason] = text;
        // What was sent is now what the phone holds, so the next Register sends it no more.
        if (reason == CCallForwarding::NO_REPLY)
            m_nLastWait = waitIndex;
    }
}

void CSettingsForward::OnEditFocus() {
    CSystem::SipPreference(m_hWnd, SIP_UP);
}

// The text background and the returned brush must have the same colour, or the text would stand on
// a strip of another shade. The brushes are static because the window goes on using a brush after
// this returns, and one pair serves all calls.
HBRUSH CSettingsForward::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = CSettingsView::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor != CTLCOLOR_EDIT && nCtlColor != CTLCOLOR_LISTBOX)
        return brush;
    static HBRUSH window = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    static HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    const bool enabled = pWnd != nullptr && pWnd->IsWindowEnabled();
    pDC->SetBkColor(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    return enabled ? window : face;
}

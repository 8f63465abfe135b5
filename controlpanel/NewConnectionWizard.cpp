/*
 * Leads the user through four steps to define a connection and writes the result into records
 * owned by the caller. The wizard creates all its pages as hidden child dialogs and shows one at a
 * time through m_Steps, whose second page depends on the connection type. Next checks the current
 * page before moving on, Back only moves, and Finish gathers the texts from the pages and the
 * Advanced dialog. Button clicks inside a page are forwarded to the wizard's OnCommand. The
 * records change only in Finish, so a cancelled wizard leaves them as they were.
 */
#include "controlpanel/NewConnectionWizard.h"

#include "controlpanel/TandrelIds.h"

#include "platform/controls/Button.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

#include <tuple>

using namespace tandrel;

namespace {

// Lets a number be typed in groups: "12 34 5" is stored as "12345". Only the space character is
// removed.
CString WithoutBlanks(CString text) {
    text.Remove(L' ');
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CWizardPage, CDialog)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CWizardPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = PageColour(pDC, nCtlColor))
        return brush;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

BEGIN_MESSAGE_MAP(CAdvancedDlg, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CAdvancedDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (HBRUSH brush = PageColour(pDC, nCtlColor))
        return brush;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// The template id is kept because the page window is not made here but later, in the wizard's
// OnInitDialog.
CWizardPage::CWizardPage(UINT templateId, const wchar_t* title)
    : CDialog(templateId), m_nTemplate(templateId), m_header(title) {}

BOOL CWizardPage::OnInitDialog() {
    CDialog::OnInitDialog();
    for (HWND child = ::GetWindow(GetSafeHwnd(), GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        // A longer class name is cut to 15 characters, which still cannot be mistaken for "EDIT".
        wchar_t className[16] = {};
        ::GetClassName(child, className, 16);
        const int id = ::GetDlgCtrlID(child);
        if (CString(className).CompareNoCase(L"EDIT") == 0) {
            auto edit = std::make_unique<CMouseEdit>(false);
            edit->SubclassDlgItem(static_cast<UINT>(id), this);
            // The page must own these objects while its window lives, since a subclassed control
            // sends its messages through them.
            m_edits.push_back(std::move(edit));
        } else {
            wchar_t text[128] = {};
            ::GetWindowText(child, text, 128);
            // Controls without text are left out; for the others the template text is the key for
            // Tr.
            if (text[0] != L'\0')
                ::SetWindowText(child, Tr(text));
        }
    }
    return TRUE;
}

// Focus in an edit field raises the input panel. A click goes to the wizard first, and the page's
// own dialog handles it only if the wizard returns 0.
BOOL CWizardPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == EN_SETFOCUS)
        SHSipPreference(GetSafeHwnd(), SIP_UP);
    // The radio buttons and Advanced are the wizard's.
    if (HIWORD(wParam) == BN_CLICKED && GetParent())
        return GetParent()->SendMessage(WM_COMMAND, wParam, lParam) != 0 ||
               CDialog::OnCommand(wParam, lParam);
    return CDialog::OnCommand(wParam, lParam);
}

void CWizardPage::OnPaint() {
    m_header.Draw(*this);
}

CString CWizardPage::Text(UINT id) const {
    // Text beyond 511 characters is cut off.
    wchar_t text[512] = {};
    ::GetDlgItemText(GetSafeHwnd(), static_cast<int>(id), text, 512);
    return text;
}

void CWizardPage::SetText(UINT id, const CString& text) {
    ::SetDlgItemText(GetSafeHwnd(), static_cast<int>(id), text);
}

bool CWizardPage::Checked(UINT id) const {
    // Anything but a plain check mark, the indeterminate state included, counts as off.
    return ::IsDlgButtonChecked(GetSafeHwnd(), static_cast<int>(id)) == BST_CHECKED;
}

void CWizardPage::Check(UINT id, bool on) {
    ::CheckDlgButton(GetSafeHwnd(), static_cast<int>(id), on ? BST_CHECKED : BST_UNCHECKED);
}

void CWizardPage::Enable(UINT id, bool on) {
    // An id that the page does not have is ignored.
    if (HWND item = ::GetDlgItem(GetSafeHwnd(), static_cast<int>(id)))
        ::EnableWindow(item, on ? TRUE : FALSE);
}

void CWizardPage::Show(UINT id, bool on) {
    if (HWND item = ::GetDlgItem(GetSafeHwnd(), static_cast<int>(id)))
        ::ShowWindow(item, on ? SW_SHOW : SW_HIDE);
}

CAdvancedDlg::CAdvancedDlg() : CDialog(IDD_ADVANCED) {}

BOOL CAdvancedDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_DialNumber.SubclassDlgItem(IDC_ADVANCED_DIAL_NUMBER, this);
    m_Commands.SubclassDlgItem(IDC_APN_EDIT, this);
    // IDOK and IDCANCEL are cast because all elements of the braced list must have one type.
    for (UINT id : {IDC_IP_HEADER_COMPRESSION, IDC_SOFTWARE_COMPRESSION, IDC_ADVANCED_DIAL_LABEL,
                    IDC_PASSWORD_REQUIRED, static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)}) {
        wchar_t text[64] = {};
        ::GetDlgItemText(GetSafeHwnd(), static_cast<int>(id), text, 64);
        ::SetDlgItemText(GetSafeHwnd(), static_cast<int>(id), Tr(text));
    }
    ::SetDlgItemText(GetSafeHwnd(), IDC_ADVANCED_COMMANDS_LABEL, Tr(L"Additional commands:"));
    ::CheckDlgButton(GetSafeHwnd(), IDC_IP_HEADER_COMPRESSION, m_bIPHeaderCompression);
    ::CheckDlgButton(GetSafeHwnd(), IDC_SOFTWARE_COMPRESSION, m_bSoftwareCompression);
    ::CheckDlgButton(GetSafeHwnd(), IDC_PASSWORD_REQUIRED, m_bPasswordRequired);
    ::SetDlgItemText(GetSafeHwnd(), IDC_ADVANCED_DIAL_NUMBER, m_strDialNumber);
    ::SetDlgItemText(GetSafeHwnd(), IDC_APN_EDIT, m_strAdditionalCommands);
    // The GSM path hides these controls because the wizard has its own dial number page for it and
    // Finish always requires the password there.
    const bool gprs = m_nMode == GPRS;
    for (UINT id : {IDC_PASSWORD_REQUIRED, IDC_ADVANCED_DIAL_NUMBER, IDC_ADVANCED_DIAL_LABEL}) {
        HWND item = ::GetDlgItem(GetSafeHwnd(), static_cast<int>(id));
        ::ShowWindow(item, gprs ? SW_SHOW : SW_HIDE);
        ::EnableWindow(item, gprs ? TRUE : FALSE);
    }
    return TRUE;
}

// Reads the hidden controls too. They still hold what OnInitDialog put in, so in GSM mode the
// number and the password setting come back as they were, up to the 511 characters that fit.
void CAdvancedDlg::OnOK() {
    m_bIPHeaderCompression =
        ::IsDlgButtonChecked(GetSafeHwnd(), IDC_IP_HEADER_COMPRESSION) == BST_CHECKED;
    m_bSoftwareCompression =
        ::IsDlgButtonChecked(GetSafeHwnd(), IDC_SOFTWARE_COMPRESSION) == BST_CHECKED;
    m_bPasswordRequired = ::IsDlgButtonChecked(GetSafeHwnd(), IDC_PASSWORD_REQUIRED) == BST_CHECKED;
    wchar_t text[512] = {};
    ::GetDlgItemText(GetSafeHwnd(), IDC_ADVANCED_DIAL_NUMBER, text, 512);
    m_strDialNumber = text;
    ::GetDlgItemText(GetSafeHwnd(), IDC_APN_EDIT, text, 512);
    m_strAdditionalCommands = text;
    CDialog::OnOK();
}

// Copies only the pointers in `setup`; the records stay with the caller and must outlive the
// wizard.
CNewConnectionWizard::CNewConnectionWizard(CConnectionSetup setup, CWnd* parent)
    : CDialog(IDD_WIZARD, parent), m_NamePage(IDD_WIZARD_NAME, L"Connection name and type"),
      m_TcpIpPage(IDD_WIZARD_TCPIP, L"TCP/IP"), m_DnsPage(IDD_WIZARD_DNS, L"DNS"),
      m_DialNumberPage(IDD_WIZARD_DIAL_NUMBER, L"Dial Number"), m_ApnPage(IDD_WIZARD_APN, L"APN"),
      m_Setup(setup) {}

CNewConnectionWizard::~CNewConnectionWizard() = default;

BOOL CNewConnectionWizard::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowText(GetSafeHwnd(), Tr(L"New Connection"));
    ::SetDlgItemText(GetSafeHwnd(), IDC_WIZARD_CANCEL, Tr(L"Cancel"));
    ::SetDlgItemText(GetSafeHwnd(), IDC_WIZARD_BACK, Tr(L"Back"));
    ::SetDlgItemText(GetSafeHwnd(), IDC_WIZARD_NEXT, Tr(L"Next"));
    CRect area;
    // The placeholder control only supplies the page size and is then hidden. Just the width and
    // height are used, so its screen coordinates need no conversion.
    if (HWND pageArea = ::GetDlgItem(GetSafeHwnd(), IDC_WIZARD_PAGE_AREA)) {
        ::GetWindowRect(pageArea, &area);
        ::ShowWindow(pageArea, SW_HIDE);
    }
    // All five pages exist from the start, so their texts survive moving back and forth and Finish
    // can read a page that was never shown.
    for (CWizardPage* page :
         {&m_NamePage, &m_TcpIpPage, &m_DnsPage, &m_DialNumberPage, &m_ApnPage}) {
        page->Create(page->m_nTemplate, this);
        page->SetWindowPos(nullptr, 0, 0, area.Width(), area.Height(), SWP_NOZORDER);
        page->ShowWindow(SW_HIDE);
    }
    // A provisional order: Next sets the final one before the first page is left.
    m_Steps = {&m_NamePage, &m_TcpIpPage, &m_DnsPage, &m_ApnPage};

    const CConnectionSettings& settings = *m_Setup.m_pSettings;
    const bool gsm = settings.m_nType == CConnectionSettings::GSM;
    m_NamePage.Check(IDC_RADIO_FIRST, gsm);
    // Any type other than GSM preselects the second button.
    m_NamePage.Check(IDC_RADIO_SECOND, !gsm);
    m_ApnPage.SetText(IDC_APN_EDIT, settings.m_strAccessPointName);
    m_DialNumberPage.SetText(IDC_NAME_EDIT, settings.m_strDialNumber);
    const bool serverIp =
        settings.m_strIPAddress.IsEmpty() || settings.m_strIPAddress == L"0.0.0.0";
    m_TcpIpPage.Check(IDC_RADIO_FIRST, serverIp);
    m_TcpIpPage.Check(IDC_RADIO_SECOND, !serverIp);
    m_TcpIpPage.Enable(IDC_IP_EDIT, !serverIp);
    m_TcpIpPage.SetText(IDC_IP_EDIT, serverIp ? CString() : settings.m_strIPAddress);
    const bool serverDns = settings.m_strDNS == L"0.0.0.0";
    m_DnsPage.Check(IDC_RADIO_FIRST, serverDns);
    m_DnsPage.Check(IDC_RADIO_SECOND, !serverDns);
    m_DnsPage.Enable(IDC_DNS_EDIT, !serverDns);
    m_DnsPage.Enable(IDC_ALT_DNS_EDIT, !serverDns);
    m_DnsPage.SetText(IDC_DNS_EDIT, serverDns ? CString() : settings.m_strDNS);
    m_DnsPage.SetText(IDC_ALT_DNS_EDIT, serverDns || settings.m_strAlternateDNS == L"0.0.0.0"
                                            ? CString()
                                            : settings.m_strAlternateDNS);
    // For GPRS the number comes from the overrides, where Finish also stores it; without overrides
    // it starts empty.
    m_Advanced.m_strDialNumber =
        gsm ? settings.m_strDialNumber
            : (m_Setup.m_pOverrides ? m_Setup.m_pOverrides->m_strGPRSDialNumber : CString());
    m_Advanced.m_strAdditionalCommands = settings.m_strAdditionalCommands;
    m_Advanced.m_bPasswordRequired = settings.m_bPasswordRequired;
    m_Advanced.m_bSoftwareCompression = settings.m_bSoftwareCompression;
    m_Advanced.m_bIPHeaderCompression = settings.m_bIPHeaderCompression;

    ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDC_WIZARD_BACK), FALSE);
    m_nStep = kName;
    ShowStep(kName, true);
    // An existing display name is kept. Otherwise the number set by the caller is used: 2 proposes
    // "Mobile 2".
    CString name = m_Setup.m_pEntry ? m_Setup.m_pEntry->m_strDisplayName : CString();
    if (name.IsEmpty())
        name.Format(Tr(L"Mobile %d"), m_nDefaultNumber);
    m_NamePage.SetText(IDC_NAME_EDIT, name);
    return TRUE;
}

// `step` must be a valid index into m_Steps, as only the page pointer is tested.
void CNewConnectionWizard::ShowStep(int step, bool show) {
    if (CWizardPage* page = m_Steps[static_cast<std::size_t>(step)])
        page->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Gives 1 for GSM, 2 for GPRS and 0 when neither button is checked.
int CNewConnectionWizard::ConnectionType() const {
    if (m_NamePage.Checked(IDC_RADIO_FIRST))
        return 1;
    if (m_NamePage.Checked(IDC_RADIO_SECOND))
        return 2;
    return 0;
}

bool CNewConnectionWizard::IsValidAddress(const CString& text) {
    // An empty field is accepted because it stands for an address assigned by the server.
    if (text.IsEmpty())
        return true;
    // The -1 marks a number that was not given. "10.0.5" fills three places and leaves the fourth
    // at -1, so it is refused.
    int numbers[4] = {-1, -1, -1, -1};
    int start = 0;
    for (int part = 0; part < 4 && start <= text.GetLength(); ++part) {
        int end = text.Find(L'.', start);
        if (end < 0)
            end = text.GetLength();
        const CString digits = text.Mid(start, end - start);
        // An empty part keeps its -1, which refuses "10..0.1".
        if (!digits.IsEmpty())
            numbers[part] = static_cast<int>(std::wcstol(digits, nullptr, 10));
        start = end + 1;
    }
    for (int number : numbers)
        if (number < 0 || number > 255)
            return false;
    return true;
}

void CNewConnectionWizard::ShowMessage(const CString& text) {
    ::MessageBox(GetSafeHwnd(), text, Tr(L"New Connection"), MB_OK);
}

void CNewConnectionWizard::RunAdvanced() {
    // Cancel keeps the values the dialog had.
    const auto before =
        std::make_tuple(m_Advanced.m_bSoftwareCompression, m_Advanced.m_bIPHeaderCompression,
                        m_Advanced.m_strDialNumber, m_Advanced.m_strAdditionalCommands,
                        m_Advanced.m_bPasswordRequired);
    // The same dialog object is used each time, so accepted values last from one opening to the
    // next and are still there for Finish.
    if (m_Advanced.DoModal() != IDOK)
        std::tie(m_Advanced.m_bSoftwareCompression, m_Advanced.m_bIPHeaderCompression,
                 m_Advanced.m_strDialNumber, m_Advanced.m_strAdditionalCommands,
                 m_Advanced.m_bPasswordRequired) = before;
}

BOOL CNewConnectionWizard::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (id) {
        case IDC_WIZARD_NEXT:
            Next();
            return TRUE;
        case IDC_WIZARD_BACK:
            Back();
            return TRUE;
        case IDC_WIZARD_CANCEL:
            EndDialog(IDCANCEL);
            return TRUE;
        case IDC_ADVANCED_BUTTON:
            RunAdvanced();
            return TRUE;
        // The pages share these two ids, so the visible page tells which pair was clicked. On the
        // name page nothing happens here; Next reads the type later.
        case IDC_RADIO_FIRST:
        case IDC_RADIO_SECOND: {
            const bool specific = id == IDC_RADIO_SECOND;
            if (m_TcpIpPage.IsWindowVisible()) {
                m_TcpIpPage.Enable(IDC_IP_EDIT, specific);
                // Choosing the server's address clears the field, and Finish then stores an empty
                // address.
                if (specific)
                    ::SetFocus(::GetDlgItem(m_TcpIpPage.GetSafeHwnd(), IDC_IP_EDIT));
                else
                    m_TcpIpPage.SetText(IDC_IP_EDIT, CString());
            } else if (m_DnsPage.IsWindowVisible()) {
                for (UINT edit : {IDC_DNS_EDIT, IDC_ALT_DNS_EDIT}) {
                    m_DnsPage.Enable(edit, specific);
                    if (!specific)
                        m_DnsPage.SetText(edit, CString());
                }
                if (specific)
                    ::SetFocus(::GetDlgItem(m_DnsPage.GetSafeHwnd(), IDC_DNS_EDIT));
            }
            return TRUE;
        }
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Each case either returns with a message, leaving the page in place, or falls out of the switch
// to the common page change below.
void CNewConnectionWizard::Next() {
    switch (m_nStep) {
    case kName: {
        if (m_NamePage.Text(IDC_NAME_EDIT).IsEmpty()) {
            ShowMessage(Tr(L"Please enter a name for the connection."));
            return;
        }
        // Rebuilt each time the first page is left, so going back and changing the type also
        // changes the second page and the mode of the Advanced dialog.
        if (ConnectionType() == 2) {
            m_Steps = {&m_NamePage, &m_ApnPage, &m_TcpIpPage, &m_DnsPage};
            m_Advanced.m_nMode = CAdvancedDlg::GPRS;
        } else if (ConnectionType() == 1) {
            m_Steps = {&m_NamePage, &m_DialNumberPage, &m_TcpIpPage, &m_DnsPage};
            m_Advanced.m_nMode = CAdvancedDlg::GSM;
        }
        ::SetFocus(::GetDlgItem(m_DialNumberPage.GetSafeHwnd(), IDC_NAME_EDIT));
        break;
    }
    case kSecond:
        // Only GSM needs a number here; an empty access point name on the GPRS path is let
        // through.
        if (ConnectionType() == 1 && m_DialNumberPage.Text(IDC_NAME_EDIT).IsEmpty()) {
            ShowMessage(Tr(L"Please enter a number to dial."));
            return;
        }
        break;
    case kTcpIp:
        if (!IsValidAddress(m_TcpIpPage.Text(IDC_IP_EDIT))) {
            ShowMessage(Tr(L"Address is not in correct format."));
            return;
        }
        break;
    // The last step. It returns without changing pages, so the DNS page stays up if Finish refuses
    // the input.
    default:
        if (!IsValidAddress(m_DnsPage.Text(IDC_DNS_EDIT)) ||
            !IsValidAddress(m_DnsPage.Text(IDC_ALT_DNS_EDIT))) {
            ShowMessage(Tr(L"Address is not in correct format."));
            return;
        }
        Finish();
        return;
    }
    // The old page is hidden before m_nStep changes, since ShowStep finds the page by its number.
    ShowStep(m_nStep, false);
    ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDC_WIZARD_BACK), TRUE);
    ++m_nStep;
    // The button is renamed on reaching the last step; Back restores "Next".
    if (m_nStep == kDns)
        ::SetDlgItemText(GetSafeHwnd(), IDC_WIZARD_NEXT, Tr(L"Finish"));
    ShowStep(m_nStep, true);
}

void CNewConnectionWizard::Back() {
    // Guards the index: below the first step there is no page in m_Steps.
    if (m_nStep == kName)
        return;
    ShowStep(m_nStep, false);
    ::SetDlgItemText(GetSafeHwnd(), IDC_WIZARD_NEXT, Tr(L"Next"));
    // Nothing is checked on the way back. What was typed stays in the hidden page, and Next checks
    // it again.
    --m_nStep;
    ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDC_WIZARD_BACK), m_nStep == kName ? FALSE : TRUE);
    ShowStep(m_nStep, true);
}

void CNewConnectionWizard::Finish() {
    const CString name = m_NamePage.Text(IDC_NAME_EDIT);
    const CString accessPoint = m_ApnPage.Text(IDC_APN_EDIT);
    const int type = ConnectionType();
    // Both texts share one limit. A sum equal to kMaxApnAndCommands passes; one character more
    // shows the message and returns before any record is touched.
    if (accessPoint.GetLength() + m_Advanced.m_strAdditionalCommands.GetLength() >
        kMaxApnAndCommands) {
        ShowMessage(Tr(L"The total number of chars in the \"Access Point Name\" and in the "
                       L"\"Extra dial\" fields may not exceede 95 chars"));
        return;
    }
    // The settings must not be null, whereas the entry and the overrides are tested and may be.
    CConnectionSettings& settings = *m_Setup.m_pSettings;
    if (CConnectionEntry* entry = m_Setup.m_pEntry) {
        entry->m_strEntryName = name;
        entry->m_strDisplayName = name;
        entry->m_strPort = L"MUX1";
        entry->m_strDeviceName = kDataModem;
        entry->m_nFlags = 0;
    }
    // The GPRS number goes to the settings and, if present, to the overrides, from which
    // OnInitDialog reads it when the connection is edited again.
    if (type == 2) {
        const CString number = WithoutBlanks(m_Advanced.m_strDialNumber);
        if (m_Setup.m_pOverrides)
            m_Setup.m_pOverrides->m_strGPRSDialNumber = number;
        settings.m_strDialNumber = number;
        settings.m_nType = CConnectionSettings::GPRS;
        settings.m_bPasswordRequired = m_Advanced.m_bPasswordRequired;
    } else {
        // Here the number comes from the wizard's own page and not from the Advanced dialog.
        settings.m_strDialNumber = WithoutBlanks(m_DialNumberPage.Text(IDC_NAME_EDIT));
        settings.m_nType = CConnectionSettings::GSM;
        settings.m_bPasswordRequired = true;
    }
    settings.m_bIPHeaderCompression = m_Advanced.m_bIPHeaderCompression;
    settings.m_bSoftwareCompression = m_Advanced.m_bSoftwareCompression;
    // Unlike the name servers below, a server-assigned address is stored as an empty string;
    // OnInitDialog accepts both forms.
    settings.m_strIPAddress = m_TcpIpPage.Text(IDC_IP_EDIT);
    const CString dns = m_DnsPage.Text(IDC_DNS_EDIT);
    const CString alternate = m_DnsPage.Text(IDC_ALT_DNS_EDIT);
    // Server-assigned name servers are kept as 0.0.0.0, which the writer leaves unset.
    settings.m_strDNS = dns.IsEmpty() ? CString(L"0.0.0.0") : dns;
    settings.m_strAlternateDNS = alternate.IsEmpty() ? CString(L"0.0.0.0") : alternate;
    settings.m_strAccessPointName = accessPoint;
    settings.m_strName = name;
    settings.m_strAdditionalCommands = m_Advanced.m_strAdditionalCommands;
    // Called after the records are complete, because the IDOK result tells the caller to apply
    // them.
    EndDialog(IDOK);
}

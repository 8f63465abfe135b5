/*
 * Edits one name and number and lets OK through only when both fit the chosen memory. The caller
 * fills the public members before DoModal and reads them back after IDOK. Length is handled twice:
 * the edit fields get a typing limit, and OnOK measures the final texts against the selected
 * memory and offers a shortened one.
 */
#include "simmanager/ModifyContactDlg.h"

#include "simmanager/ProgramSettings.h"
#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"

#include "platform/controls/Edit.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WinApp.h"

#include <algorithm>

using cardvale::Tr;
using namespace cardvale;

CModifyContactDlg::CModifyContactDlg(CWnd* parent) : CDialog(IDD_MODIFY_CONTACT, parent) {}

// Without settings the limit is 0, and FitText then treats any text that is not empty as too long.
int CModifyContactDlg::NameLimit(MEMORYTYPE memory) const {
    if (!m_pSettings)
        return 0;
    return memory == MEMORYTYPE_SIM ? m_pSettings->SIMNameSize : m_pSettings->PhoneNameSize;
}

int CModifyContactDlg::NumberLimit(MEMORYTYPE memory) const {
    if (!m_pSettings)
        return 0;
    return memory == MEMORYTYPE_SIM ? m_pSettings->SIMNumberSize : m_pSettings->PhoneNumberSize;
}

// A negative length becomes 0, which an edit control takes as its default maximum and not as "no
// text". The check in OnOK is what enforces such a limit.
void CModifyContactDlg::Limit(UINT id, int length) {
    if (CWnd* edit = GetDlgItem(static_cast<int>(id)))
        ::SendMessage(edit->m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(std::max(length, 0)), 0);
}

BOOL CModifyContactDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
    if (CWnd* frame = AfxGetMainWnd())
        SHShellFunction21(frame->m_hWnd, FALSE);
    if (CAppManager* context = CAppManager::GetAppManager())
        SetWindowText(context->m_strCaption);
    SetDlgItemText(IDC_NAME_LABEL, Tr(L"Name:"));
    SetDlgItemText(IDC_NUMBER_LABEL, Tr(L"Number:"));
    SetDlgItemText(IDC_MODIFY_LABEL, m_bModify ? Tr(L"Modify Name/Number here:") : CString());
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    SetDlgItemText(IDC_RADIO_SIM, Tr(L"SIM"));
    SetDlgItemText(IDC_RADIO_PHONE, Tr(L"Phone"));
    SetDlgItemText(IDC_NAME, m_strName);
    SetDlgItemText(IDC_NUMBER, m_strNumber);
    // A new entry starts in the other memory when the wanted one is missing: SIM wanted but absent
    // selects the phone. With neither available the phone stays selected. A modified entry keeps
    // its own memory, and both buttons are disabled for it.
    MEMORYTYPE start = m_memory;
    if (start == MEMORYTYPE_SIM && !m_bSimAvailable && !m_bModify)
        start = MEMORYTYPE_PHONE;
    if (start == MEMORYTYPE_PHONE && !m_bPhoneAvailable && !m_bModify && m_bSimAvailable)
        start = MEMORYTYPE_SIM;
    CheckRadioButton(IDC_RADIO_SIM, IDC_RADIO_PHONE,
                     start == MEMORYTYPE_SIM ? IDC_RADIO_SIM : IDC_RADIO_PHONE);
    // EM_LIMITTEXT restricts typing but does not shorten text already in the field, so an entry
    // that was too long from the start is caught in OnOK.
    Limit(IDC_NAME, NameLimit(start));
    Limit(IDC_NUMBER, NumberLimit(start));
    if (CWnd* sim = GetDlgItem(IDC_RADIO_SIM))
        sim->EnableWindow(!m_bModify && m_bSimAvailable);
    if (CWnd* phone = GetDlgItem(IDC_RADIO_PHONE))
        phone->EnableWindow(!m_bModify && m_bPhoneAvailable);
    if (CWnd* name = GetDlgItem(IDC_NAME))
        GotoDlgCtrl(name);
    // FALSE tells the dialog manager that the focus was set here, on the name field.
    return FALSE;
}

BOOL CModifyContactDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDC_RADIO_SIM:
        Limit(IDC_NUMBER, NumberLimit(MEMORYTYPE_SIM));
        break;
    case IDC_RADIO_PHONE:
        Limit(IDC_NUMBER, NumberLimit(MEMORYTYPE_PHONE));
        break;
    default:
        break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// With a limit of 14, "Christopher Robinson" is offered as "Christopher Ro". The text changes only
// after Yes; without an application manager to ask through, the answer counts as No.
bool CModifyContactDlg::FitText(CString& text, int limit, const wchar_t* question) {
    if (text.GetLength() <= limit)
        return true;
    const CString cut = text.Left(std::max(limit, 0));
    CString prompt;
    prompt.Format(Tr(question), cut.GetString());
    CAppManager* context = CAppManager::GetAppManager();
    const int answer =
        context ? context->MessageBoxW(prompt, MB_YESNO | MB_ICONQUESTION, context->m_strCaption)
                : IDNO;
    if (answer != IDYES)
        return false;
    text = cut;
    return true;
}

void CModifyContactDlg::OnOK() {
    const MEMORYTYPE chosen = IsDlgButtonChecked(IDC_RADIO_SIM) ? MEMORYTYPE_SIM : MEMORYTYPE_PHONE;
    CString name;
    CString number;
    GetDlgItemText(IDC_NAME, name);
    GetDlgItemText(IDC_NUMBER, number);
    if (!FitText(name, NameLimit(chosen),
                 L"The name you have entered is too long. Do you wish to use %s instead?"))
        return;
    // The accepted name goes back into its field before the number is checked. If the number is
    // then refused, the dialog stays open and does not ask about the name again.
    SetDlgItemText(IDC_NAME, name);
    if (!FitText(number, NumberLimit(chosen),
                 L"The number you have entered is too long. Do you wish to use %s instead?"))
        return;
    // The members are written once both texts fit, so a refused OK leaves the caller's values as
    // they were.
    m_strName = name;
    m_strNumber = number;
    m_memory = chosen;
    CDialog::OnOK();
}

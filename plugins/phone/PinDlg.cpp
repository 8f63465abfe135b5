/*
 * Asks the user for a PIN, or for a PUK with a new PIN typed twice, and hands the texts back in
 * public members. Each OnInitDialog sets up the shell, fills in the translated texts and puts the
 * focus in the first field. Each OnOK reads the fields and ends the dialog with IDOK just when
 * they pass its checks; otherwise it shows a message and the dialog stays open. The caller reads
 * the members after IDOK, and neither dialog talks to the phone itself.
 */
#include "plugins/phone/PinDlg.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"

#include "framework/AppManager.h"
#include "framework/System.h"
#include "outside/facadel/KVMessageHandler.h"

#include "platform/ui/Shell.h"

namespace {

using namespace dialmere;

// Message boxes of the phone carry a caption of four blanks.
constexpr const wchar_t* kBlankCaption = L"    ";
// The PIN prompt sits just below the title bar of the window it belongs to.
constexpr int kPinDialogTopOffset = 26;

// The mask marks the flags member as valid and its value is 0, so no optional shell behaviour is
// asked for.
void ShellSetUp(CDialog& dialog) {
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog.m_hWnd, 0};
    SHInitDialog(&info);
}

CString AppCaption() {
    const CAppManager* context = CAppManager::GetAppManager();
    return context != nullptr ? context->m_strCaption : CString();
}

} // namespace

CPinDlg::CPinDlg(CWnd* parent) : CPinDlg(Tr(L"PIN:"), parent) {}

CPinDlg::CPinDlg(const CString& label, CWnd* parent)
    : CDialog(IDD_PIN, parent), m_strLabel(label) {}

BOOL CPinDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShellSetUp(*this);
    SetForegroundWindow();
    CRect own;
    GetWindowRect(&own);
    int top = 0;
    // With no parent the top stays 0 and the prompt lands at 26; a parent whose top is at 40 puts
    // it at 66. The zero width and height are ignored because of SWP_NOSIZE.
    if (CWnd* parent = GetParent()) {
        CRect parentRect;
        parent->GetWindowRect(&parentRect);
        top = parentRect.top;
    }
    SetWindowPos(nullptr, 0, top + kPinDialogTopOffset, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowText(AppCaption() + Tr(L" - PIN"));
    SetDlgItemText(IDC_PIN_LABEL, m_strLabel);
    SetDlgItemText(IDC_PIN_EDIT, m_strPIN);
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    if (CWnd* edit = GetDlgItem(IDC_PIN_EDIT))
        GotoDlgCtrl(edit);
    // FALSE tells the dialog manager that the focus is already placed; TRUE would let it choose
    // the control itself.
    return FALSE;
}

void CPinDlg::OnOK() {
    GetDlgItemText(IDC_PIN_EDIT, m_strPIN);
    if (m_strPIN.IsEmpty()) {
        CAppManager::GetAppManager()->MessageBoxW(Tr(L"The PIN must not be empty!"), 0,
                                                  kBlankCaption);
        if (CWnd* edit = GetDlgItem(IDC_PIN_EDIT))
            GotoDlgCtrl(edit);
        return;
    }
    CSystem::SipPreference(m_hWnd, SIP_DOWN);
    EndDialog(IDOK);
}

CPukDlg::CPukDlg(CWnd* parent) : CDialog(IDD_PUK, parent) {}

BOOL CPukDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShellSetUp(*this);
    SetForegroundWindow();
    SetWindowText(AppCaption() + Tr(L" - PUK"));
    SetDlgItemText(IDC_PUK_LABEL, Tr(L"PUK:"));
    SetDlgItemText(IDC_PUK_NEWPIN_LABEL, Tr(L"New PIN:"));
    SetDlgItemText(IDC_PUK_REENTER_LABEL, Tr(L"Re-enter PIN:"));
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    if (CWnd* edit = GetDlgItem(IDC_PUK_EDIT))
        GotoDlgCtrl(edit);
    return FALSE;
}

void CPukDlg::OnOK() {
    GetDlgItemText(IDC_PUK_EDIT, m_strPUK);
    GetDlgItemText(IDC_PUK_NEWPIN_EDIT, m_strNewPIN);
    GetDlgItemText(IDC_PUK_REENTER_EDIT, m_strReenteredPIN);
    // Leaves the dialog open with the focus on the field to correct. It returns nothing, so OnOK
    // can return its call directly.
    const auto refuse = [this](const wchar_t* text, UINT focus) {
        NMessageBox(Tr(text), 0, kBlankCaption);
        if (CWnd* edit = GetDlgItem(focus))
            GotoDlgCtrl(edit);
    };
    if (m_strPUK.IsEmpty())
        return refuse(L"The PUK must not be empty!", IDC_PUK_EDIT);
    if (m_strNewPIN.IsEmpty())
        return refuse(L"The PIN must not be empty!", IDC_PUK_NEWPIN_EDIT);
    if (m_strReenteredPIN.IsEmpty())
        return refuse(L"The PIN must not be empty!", IDC_PUK_REENTER_EDIT);
    // Both PINs are cleared, in the controls and in the members, so both must be typed again; the
    // PUK is kept.
    if (m_strNewPIN != m_strReenteredPIN) {
        SetDlgItemText(IDC_PUK_NEWPIN_EDIT, L"");
        SetDlgItemText(IDC_PUK_REENTER_EDIT, L"");
        m_strNewPIN.Empty();
        m_strReenteredPIN.Empty();
        return refuse(L"The PINs are not identical, try again!", IDC_PUK_NEWPIN_EDIT);
    }
    CSystem::SipPreference(m_hWnd, SIP_DOWN);
    EndDialog(IDOK);
}

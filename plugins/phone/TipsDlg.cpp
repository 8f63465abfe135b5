/*
 * Shows a tip and keeps the user's wish to see tips in the registry value "TipNo". The constructor
 * opens the key and the destructor closes it, so ReadTipNo can be asked before the dialog is
 * shown. The caller sets m_strTip beforehand, as OnInitDialog copies it into the control. Only OK
 * writes the check box back; leaving by Cancel keeps the stored value.
 */
#include "plugins/phone/TipsDlg.h"

#include "plugins/phone/PhoneResources.h"
#include "plugins/phone/PhoneTrace.h"

#include "framework/AppManager.h"

#include "platform/base/Registry.h"
#include "platform/ui/Shell.h"

using namespace dialmere;

CTipsDlg::CTipsDlg(CWnd* parent) : CDialog(IDD_TIPS, parent) {
    if (const CAppManager* context = CAppManager::GetAppManager())
        m_registry.OpenKey(context->GetRegRoot(), context->GetRegPath() + L"\\Phone",
                           KEY_ALL_ACCESS);
}

CTipsDlg::~CTipsDlg() {
    m_registry.CloseKey();
}

long CTipsDlg::ReadTipNo() {
    DWORD value = 0;
    if (m_registry.GetNumValue(L"TipNo", &value) != 0)
        return -1;
    return static_cast<long>(value);
}

BOOL CTipsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(Tr(L"Did you know?"));
    SetDlgItemText(IDC_TIPS_TEXT, m_strTip);
    SetDlgItemText(IDC_TIPS_SHOW, Tr(L"Show tips on startup"));
    // Only a stored 0 unticks the box: a missing value reads as -1 and so counts as wanting tips.
    CheckDlgButton(IDC_TIPS_SHOW, ReadTipNo() != 0 ? BST_CHECKED : BST_UNCHECKED);
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, 0};
    SHInitDialog(&info);
    CRect own;
    GetWindowRect(&own);
    CRect parentRect(0, 0, 240, 320);
    if (CWnd* parent = GetParent())
        parent->GetWindowRect(&parentRect);
    SetWindowPos(nullptr, (parentRect.Width() - own.Width()) / 2,
                 (parentRect.Height() - own.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
}

void CTipsDlg::OnOK() {
    const bool show = IsDlgButtonChecked(IDC_TIPS_SHOW) == BST_CHECKED;
    // The key may not have existed when the dialog opened.
    if (m_registry.GetKey() == nullptr)
        if (const CAppManager* context = CAppManager::GetAppManager())
            m_registry.CreateKey(context->GetRegRoot(), context->GetRegPath() + L"\\Phone",
                                 KEY_ALL_ACCESS);
    m_registry.SetNumValue(L"TipNo", show ? 1UL : 0UL);
    CDialog::OnOK();
}

/*
 * Fills the About box when it opens: the caption from the application manager, if there is one,
 * the version, and the build text on a subclassed label.
 */
#include "simmanager/AboutDlg.h"

#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "framework/AppManager.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(cardvale::IDD_ABOUTBOX, parent) {}

CString CAboutDlg::BuildText() {
    CString text;
    // Both macros give the time this source file was compiled, not that of the whole program.
    text.Format(L"%s %s %s", CString(__DATE__).GetString(), CString(__TIME__).GetString(), L"r");
    return text;
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CAppManager* context = CAppManager::GetAppManager())
        SetWindowText(cardvale::Tr(L"About") + L" " + context->m_strCaption);
    SetDlgItemText(cardvale::IDC_VERSION, cardvale::Tr(kVersion));
    if (m_label.SubclassDlgItem(cardvale::IDC_BUILD_LABEL, this))
        m_label.SetText(BuildText());
    return TRUE;
}

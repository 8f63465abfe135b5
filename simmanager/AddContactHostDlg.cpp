/*
 * Shows the address book's contact form as a child of a full-screen dialog. Prepare may make and
 * prefill the form beforehand; OnInitDialog then gives it a window, or makes an empty form if
 * there is none. OK is passed to the form before the dialog ends. m_bFormWindow records who frees
 * the form: this class until the window exists, the window after that.
 */
#include "simmanager/AddContactHostDlg.h"

#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "plugins/addressbook/AddConDlg.h"

#include "framework/AppManager.h"

#include "platform/ui/Shell.h"

using cardvale::Tr;
using namespace cardvale;

BEGIN_MESSAGE_MAP(CAddContactHostDlg, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

constexpr RECT kFormRect = {0, 0, 240, 193};

} // namespace

CAddContactHostDlg::CAddContactHostDlg(CWnd* parent) : CDialog(IDD_ADD_CONTACT, parent) {}

CAddContactHostDlg::~CAddContactHostDlg() {
    // Covers a form that was prepared but whose dialog never ran.
    if (!m_bFormWindow)
        delete m_pForm;
}

void CAddContactHostDlg::Prepare(const CString& name, const CString& number) {
    if (!m_pForm)
        m_pForm = new CAddConDlg;
    m_pForm->SetPhonenumber(number);
    m_pForm->SetName(name);
}

BOOL CAddContactHostDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&info);
    if (CAppManager* context = CAppManager::GetAppManager())
        SetWindowText(context->m_strCaption);
    SetDlgItemText(IDOK, Tr(L"OK"));
    SetDlgItemText(IDCANCEL, Tr(L"Cancel"));
    if (!m_pForm)
        m_pForm = new CAddConDlg;
    // Created without WS_VISIBLE, so the form appears only once it is sized and initialised.
    if (m_pForm->Create(nullptr, nullptr, WS_CHILD, kFormRect, this, IDC_ADD_CONTACT_FORM)) {
        m_bFormWindow = true;
        m_pForm->ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
        m_pForm->SetWindowPos(nullptr, 0, 0, kFormRect.right, kFormRect.bottom,
                              SWP_NOZORDER | SWP_NOACTIVATE);
        m_pForm->OnInitialUpdate();
        m_pForm->ShowWindow(SW_SHOW);
    } else {
        m_pForm = nullptr; // a failed create frees the form
        SimTrace().Output(TRACE_ERROR, L"Failed to create the add-contact form\n");
    }
    return TRUE;
}

void CAddContactHostDlg::OnOK() {
    if (m_pForm && m_bFormWindow)
        m_pForm->OnOK();
    EndDialog(IDOK);
}

void CAddContactHostDlg::OnDestroy() {
    if (m_pForm && m_bFormWindow && m_pForm->m_hWnd)
        m_pForm->DestroyWindow();
    // The form went with its window, so the pointer is dropped to keep the destructor from
    // deleting it again.
    m_pForm = nullptr;
    m_bFormWindow = false;
    CDialog::OnDestroy();
}

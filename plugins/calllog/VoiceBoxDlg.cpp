/*
 * Puts the call display and the call folders into a box dialog that this view does not own, and
 * takes them out again. SetStore has to come before OnInitialUpdate, because Attach hands the
 * store to the display and the root folder and then fills the folders with Refresh. Detach needs
 * the box, the folders and the store to be still alive.
 */
#include "plugins/calllog/VoiceBoxDlg.h"

#include "plugins/calllog/VoiceBoxSupport.h"

#include "plugins/boxes/BoxDlg.h"

IMPLEMENT_DYNCREATE(CVoiceBoxDlg, CFormView)

CVoiceBoxDlg::CVoiceBoxDlg() : CFormView(IDD) {}

CVoiceBoxDlg::~CVoiceBoxDlg() = default;

void CVoiceBoxDlg::Detach() {
    // The box view may outlive this view: it must not keep folders that go with it.
    if (m_pBox && m_pBox->m_hWnd && m_root.m_hTreeItem) {
        m_root.CloseDetailView();
        m_pBox->DeleteSubItemFolder(&m_root);
    }
    m_root.Connect(nullptr);
    m_display.SetStore(nullptr);
    if (m_display.m_hWnd)
        m_display.DestroyWindow();
    m_pStore = nullptr;
}

void CVoiceBoxDlg::DoDataExchange(CDataExchange*) {}

void CVoiceBoxDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    Attach(nullptr);
}

bool CVoiceBoxDlg::Attach(CBoxDlg* box) {
    if (!box)
        box = voxwell::BoxDialog();
    // m_pBox also marks the view as attached: a second call returns false here, before a second
    // display window or tree entry is made.
    if (!box || !box->m_hWnd || m_pBox)
        return false;
    m_pBox = box;
    CRect client;
    box->GetClientRect(&client);
    m_display.SetStore(m_pStore);
    m_display.Create(WS_CHILD, client, box, kDisplayId, true, true);
    m_display.SetColors(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_BTNTEXT));
    m_calls.m_strName = voxwell::Tr(L"Calls");
    m_notes.m_strName = voxwell::Tr(L"Calls w. note");
    m_missed.m_strName = voxwell::Tr(L"Missed Calls");
    m_root.m_strName = voxwell::Tr(L"Voicebox");
    for (CCallFolderBase* folder :
         {static_cast<CCallFolderBase*>(&m_root), static_cast<CCallFolderBase*>(&m_calls),
          static_cast<CCallFolderBase*>(&m_notes), static_cast<CCallFolderBase*>(&m_missed)}) {
        // The display and the box reach every folder before Refresh loads calls into them.
        folder->SetDisplay(&m_display);
        folder->SetBox(box);
    }
    m_root.Connect(m_pStore);
    m_root.AddSubItemFolder(&m_calls);
    m_root.AddSubItemFolder(&m_notes);
    m_root.AddSubItemFolder(&m_missed);
    box->AddItemFolder(&m_root);
    m_root.Refresh();
    return true;
}

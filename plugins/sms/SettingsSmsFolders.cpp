/*
 * Edits the user's SMS folders in a list that serves as a working copy: a row's text is the
 * folder's name, its item data the folder's id. Fill loads the rows from SmsPreferences, the taps
 * and typing that arrive through OnCommand and OnNotify change the rows alone, and OnOk writes
 * them back as a whole. DisplaySettings and CancelSettings both refill, which throws away edits
 * not yet saved. m_bFilling tells text the code puts into the name box from text the user types.
 */
#include "plugins/sms/SettingsSmsFolders.h"

#include "plugins/sms/SmsItem.h"
#include "plugins/sms/SmsModule.h"
#include "plugins/sms/SmsPreferences.h"
#include "plugins/sms/SmsTrace.h"

#include "framework/AppManager.h"
#include "framework/ServiceManager.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"

#include <cwchar>

namespace {

constexpr int kListHeight = 150;
constexpr int kRowTop = 160;
constexpr int kFolderIconSize = 16;
// A user folder's picture, as the box and the chooser show it.
constexpr UINT kFolderPicture = 18072;
constexpr UINT kFolderPictureMask = 18071;

} // namespace

CSettingsSmsFolders::CSettingsSmsFolders() : CSettingsView(IDD) {}

CSettingsSmsFolders::~CSettingsSmsFolders() {
    m_images.DeleteImageList();
}

const wchar_t* CSettingsSmsFolders::getnclassname() const {
    return L"CSettingsSmsFolders";
}

const wchar_t* CSettingsSmsFolders::getnclass() const {
    return L"CSettingsSmsFolders";
}

bool CSettingsSmsFolders::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"CSettingsSmsFolders") == 0;
}

bool CSettingsSmsFolders::isnclassderivedfrom(const wchar_t* name) const {
    return name && (std::wcscmp(name, L"CSettingsSmsFolders") == 0 ||
                    std::wcscmp(name, L"CSettingsView") == 0);
}

// Looked up afresh on every call, and null while no service manager exists, so callers test the
// result before using it.
SmsPreferences* CSettingsSmsFolders::Preferences() const {
    if (!CServiceManager::ServiceManagerExists())
        return nullptr;
    return static_cast<SmsPreferences*>(
        CServiceManager::GetServiceManager()->GetApplicationPreferences()->GetPreference(
            L"SmsPreferences"));
}

void CSettingsSmsFolders::OnInitialUpdate() {
    CSettingsView::OnInitialUpdate();
    CRect client;
    GetClientRect(&client);
    // With LVS_SINGLESEL at most one row is selected, which SelectedRow relies on.
    // LVS_SHOWSELALWAYS keeps that row marked while the focus is in the name box, so the user
    // still sees which folder is being renamed.
    m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL |
                      LVS_SHOWSELALWAYS,
                  CRect(4, 4, client.right - 4, kListHeight), this, kListId);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, SmsTranslate(L"SMS folders"), LVCFMT_LEFT, client.Width() - 12);
    m_images.Create(kFolderIconSize, kFolderIconSize, ILC_MASK, 1, 0);
    CBitmap picture;
    CBitmap mask;
    picture.Attach(textwell::LoadModuleBitmap(kFolderPicture));
    mask.Attach(textwell::LoadModuleBitmap(kFolderPictureMask));
    // The one picture in the list gets index 0, the image index that Fill and OnNew give their
    // rows.
    m_images.Add(&picture, &mask);
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    m_new.Create(SmsTranslate(L"New"), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                 CRect(4, kRowTop - 6 + 0, 74, kRowTop + 14), this, kNewId);
    m_delete.Create(SmsTranslate(L"Delete"), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                    CRect(80, kRowTop - 6, 150, kRowTop + 14), this, kDeleteId);
    m_nameLabel.Create(SmsTranslate(L"Name:"), WS_CHILD | WS_VISIBLE,
                       CRect(4, kRowTop + 24, 50, kRowTop + 40), this, kNameLabelId);
    m_name.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                  CRect(54, kRowTop + 22, client.right - 4, kRowTop + 42), this, kNameId);
    // Comes last because Fill also sets the state of the New button and the name box, which must
    // exist by then.
    Fill();
}

void CSettingsSmsFolders::Fill() {
    // DisplaySettings and CancelSettings may run before the page has its window; there is nothing
    // to fill then.
    if (!m_list.m_hWnd)
        return;
    // Setting an edit control's text raises EN_CHANGE, which leads to OnNameChanged. The flag is
    // up for the whole refill so that clearing the box is not taken for a rename.
    m_bFilling = true;
    m_list.DeleteAllItems();
    if (SmsPreferences* preferences = Preferences()) {
        for (const SmsPreferences::Folder& folder : preferences->m_folders) {
            const int row = m_list.InsertItem(m_list.GetItemCount(), folder.name, 0);
            m_list.SetItemData(row, folder.id);
        }
    }
    m_new.EnableWindow(m_list.GetItemCount() < SmsPreferences::kMaxFolders);
    m_name.SetWindowText(L"");
    // After a refill no row is selected, so the box has nothing to rename until OnSelect or OnNew
    // enables it.
    m_name.EnableWindow(FALSE);
    m_bFilling = false;
}

bool CSettingsSmsFolders::DisplaySettings() {
    Fill();
    return true;
}

bool CSettingsSmsFolders::CancelSettings() {
    Fill();
    return true;
}

int CSettingsSmsFolders::SelectedRow() const {
    return m_list.GetNextItem(-1, LVNI_SELECTED);
}

void CSettingsSmsFolders::OnSelect() {
    const int row = SelectedRow();
    // LVN_ITEMCHANGED also arrives when a row loses its selection; with no row selected the name
    // box keeps what it shows.
    if (row < 0)
        return;
    m_bFilling = true;
    m_name.EnableWindow(TRUE);
    m_name.SetWindowText(m_list.GetItemText(row, 0));
    m_bFilling = false;
}

// Copies the box into the selected row at every change, so OnOk can take the names from the rows
// and need not look at the box. An emptied box gives the row an empty name.
void CSettingsSmsFolders::OnNameChanged() {
    const int row = SelectedRow();
    if (m_bFilling || row < 0)
        return;
    CString text;
    m_name.GetWindowText(text);
    m_list.SetItemText(row, 0, text);
}

void CSettingsSmsFolders::OnNew() {
    if (m_list.GetItemCount() >= SmsPreferences::kMaxFolders)
        return;
    // The row about to be added is the last one allowed, so New goes off now; OnDelete turns it on
    // again.
    if (m_list.GetItemCount() == SmsPreferences::kMaxFolders - 1)
        m_new.EnableWindow(FALSE);
    m_name.EnableWindow(TRUE);
    const int row = m_list.InsertItem(m_list.GetItemCount(), L"", 0);
    // Id 0 marks a row that has no folder id yet; OnOk gives it one when the page is saved.
    m_list.SetItemData(row, 0);
    // Typing goes to the selected row, so the new row must be selected before the user can name
    // it.
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_bFilling = true;
    m_name.SetWindowText(L"");
    m_bFilling = false;
    // Gaining the focus raises EN_SETFOCUS, on which OnCommand brings up the input panel, so the
    // user can type the name at once.
    m_name.SetFocus();
}

void CSettingsSmsFolders::OnDelete() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    CAppManager* context = CAppManager::GetAppManager();
    // Without an application manager the question can't be put, which counts as a refusal: the row
    // stays.
    if (context == nullptr ||
        context->MessageBoxW(SmsTranslate(L"This will delete the folder and all of the SMS in "
                                          L"the folder. The SMS can't be restored."),
                             MB_OKCANCEL, L"    ") != IDOK)
        return;
    // Takes away the row alone. The stored folders change in OnOk, and CancelSettings brings the
    // row back.
    m_list.DeleteItem(row);
    m_bFilling = true;
    m_name.SetWindowText(L"");
    m_bFilling = false;
    const int rows = m_list.GetItemCount();
    if (rows >= 1 && rows <= SmsPreferences::kMaxFolders - 1)
        m_new.EnableWindow(TRUE);
    if (rows == 0)
        m_new.EnableWindow(TRUE);
    // The deleted row was the selected one, so the box is closed to typing until another row is
    // selected.
    m_name.EnableWindow(FALSE);
}

bool CSettingsSmsFolders::OnOk() {
    SmsPreferences* preferences = Preferences();
    // A page whose window was never created has an empty list; saving from it would wipe the
    // stored folders. It reports success, as there is nothing to save.
    if (preferences == nullptr || !m_list.m_hWnd)
        return true;
    std::vector<SmsPreferences::Folder> folders;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        SmsPreferences::Folder folder;
        // Ids are 16 bits wide, while item data is wider. A folder that came from the preferences
        // keeps its id here, even when it was renamed.
        folder.id = static_cast<WORD>(m_list.GetItemData(row));
        folder.name = m_list.GetItemText(row, 0);
        // A new row (0), or one whose id would be a fixed folder's, takes a fresh id.
        if (folder.id < SmsPreferences::kFirstFolderId)
            folder.id = preferences->TakeNextFolderId();
        folders.push_back(folder);
    }
    // The rows replace the stored folders in their order on the page, so a deleted folder goes
    // simply by not being copied.
    preferences->m_folders = folders;
    return true;
}

BOOL CSettingsSmsFolders::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kNewId && code == BN_CLICKED) {
        OnNew();
        return TRUE;
    }
    if (id == kDeleteId && code == BN_CLICKED) {
        OnDelete();
        return TRUE;
    }
    if (id == kNameId && code == EN_CHANGE) {
        OnNameChanged();
        return TRUE;
    }
    if (id == kNameId && code == EN_SETFOCUS) {
        SHSipPreference(m_hWnd, SIP_UP);
        return TRUE;
    }
    return CSettingsView::OnCommand(wParam, lParam);
}

BOOL CSettingsSmsFolders::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // One tap can raise both notifications; running OnSelect twice does no harm, as it loads the
    // same row's name again.
    if (wParam == kListId && header != nullptr &&
        (header->code == NM_CLICK || header->code == LVN_ITEMCHANGED)) {
        OnSelect();
        return TRUE;
    }
    return CSettingsView::OnNotify(wParam, lParam, pResult);
}

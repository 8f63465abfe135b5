/*
 * Shows one folder at a time as a list, with a drop-down tree above it for choosing among the
 * folders that plug-ins have added. m_folders is the link between the two: each tree entry carries
 * the folder's slot number as its item data, so a deleted folder leaves a null slot and the others
 * keep their numbers. A choice in the tree reaches OnBox, which turns the entry back into a folder
 * and hands it to SetFolderContent. The calls that report changed items act only when their folder
 * is the one in the list. Folders can be added only once the window exists.
 */
#include "plugins/boxes/BoxDlg.h"

#include "outside/wkf/SkinObject.h"
#include "outside/wkf/SkinRepository.h"
#include "platform/gdi/DC.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScreenParts.h"
#include "platform/ui/Shell.h"
#include "platform/ui/WindowDC.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CBoxDlg, CFormView)

BEGIN_MESSAGE_MAP(CBoxDlg, CFormView)
ON_WM_ERASEBKGND()
ON_COMMAND(CBoxDlg::kSelectorId, &CBoxDlg::OnBox)
ON_COMMAND(IDOK, &CBoxDlg::OnOk)
END_MESSAGE_MAP()

namespace {

// The list covers the pixel rows 22 to 181; the black lines drawn in OnEraseBkgnd lie just outside
// it, at 21 and 182.
constexpr int kListTop = 22;
constexpr int kListBottom = 182;
constexpr int kWidth = 240;
constexpr int kColumnWidth = 227;
constexpr int kDefaultRowImageHeight = 31;
constexpr int kRowImageWidth = 16;
// The object of section "Box" that carries the section's own properties.
constexpr UINT kSectionObject = 1;

} // namespace

// The system colour stands until CreateGui finds a background colour in the skin.
CBoxDlg::CBoxDlg() : CFormView(IDD), m_crBackground(GetSysColor(COLOR_3DFACE)) {}

CBoxDlg::~CBoxDlg() = default;

void CBoxDlg::DoDataExchange(CDataExchange*) {}

void CBoxDlg::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    CreateGui();
}

void CBoxDlg::CreateFonts() {
    // Each font is made once: a handle that exists already is kept, so a repeated call creates
    // nothing.
    if (!m_fontSmall.GetSafeHandle())
        m_fontSmall.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
    if (!m_fontLarge.GetSafeHandle())
        m_fontLarge.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma");
}

void CBoxDlg::CreateGui() {
    // The list's window serves as the mark that the controls exist, so a second call changes
    // nothing.
    if (m_list.m_hWnd)
        return;
    CreateFonts();
    CSkinRepository* repository = CSkinRepository::GetSkinRepository();
    m_list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | 0x20 | LVS_SHAREIMAGELISTS | LVS_OWNERDATA |
                      LVS_NOCOLUMNHEADER,
                  CRect(0, kListTop, kWidth, kListBottom), this, kListId);
    m_list.InsertColumn(0, L"ICON_ID", LVCFMT_LEFT, kColumnWidth);
    // The skinned scroll bar is attached only if it could be created; otherwise the list stays
    // without it.
    if (m_scroll.Create(this, L"Box", kScrollBarId, kScrollThumbId, repository))
        m_list.SetScrollList(&m_scroll);
    m_list.SetOwner(this);
    // Holds no pictures: a report list takes its row height from the small image list, and an
    // empty one is enough for that.
    m_rowHeight.Create(kRowImageWidth, kDefaultRowImageHeight, ILC_MASK, 1, 0);
    m_list.SetImageList(&m_rowHeight, LVSIL_SMALL);
    m_box.Create(this, L"Box", kSelectorId, repository, 0, 0);
    // Needed only to read the property, so it is a local object. If the section or its colour is
    // missing, m_crBackground keeps its value.
    CSkinCustom section;
    COLORREF colour = 0;
    if (section.Create(this, L"Box", kSectionObject, repository) &&
        section.GetProperty(L"BkgndColor", colour))
        m_crBackground = colour;
    CRect client;
    GetClientRect(&client);
    // The scroll size equals the client area, so the form itself has nothing to scroll and only
    // the list does.
    SetScrollSizes(MM_TEXT, CSize(client.Width(), client.Height()));
}

BOOL CBoxDlg::OnEraseBkgnd(CDC* pDC) {
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, m_crBackground);
    pDC->FillSolidRect(0, kListTop - 1, kWidth, 1, RGB(0, 0, 0));
    pDC->FillSolidRect(0, kListBottom, kWidth, 1, RGB(0, 0, 0));
    // Its label names the folder shown: reported so that a test finds the selector itself.
    if (m_box.m_hWnd) {
        CRect selector;
        m_box.GetWindowRect(&selector);
        ScreenToClient(&selector);
        platform::ui::ReportScreenParts(m_hWnd, {{kSelectorId, L"FolderSelector", selector}});
    }
    // Tells the system that the background is done, so it is not erased again with the window's
    // default brush.
    return TRUE;
}

// Measures with the tree's own font, since another font would give another width. The old font is
// selected back before the DC goes away. Without a tree only the fixed extra is returned.
int CBoxDlg::EntryWidth(const CString& name, HTREEITEM parent) {
    CTreeCtrl* tree = m_box.GetTreeCtrl();
    int textWidth = 0;
    if (tree && tree->m_hWnd) {
        CClientDC dc(tree);
        CFont* font = tree->GetFont();
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        textWidth = dc.GetTextExtent(name).cx;
        if (old)
            dc.SelectObject(old);
    }
    // Null and TVI_ROOT both mean the top level, in line with CreateBox, which turns null into
    // TVI_ROOT.
    const bool underRoot = parent == nullptr || parent == TVI_ROOT;
    return textWidth + (underRoot ? kRootEntryExtra : kSubEntryExtra);
}

void CBoxDlg::ResizeDrop() {
    m_box.SetDropSize(m_nDropWidth, m_nDropHeight);
    CTreeCtrl* tree = m_box.GetTreeCtrl();
    if (tree && tree->m_hWnd)
        tree->SetWindowPos(nullptr, 0, 0, m_nDropWidth, m_nDropHeight,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Adds the tree entry for a folder that already has its slot in m_folders. Null means there is no
// tree or the insert failed. It may widen m_nDropWidth but does not resize anything: the callers
// do that once, after all entries are in.
HTREEITEM CBoxDlg::CreateBox(CBaseItemFolder* folder, int index, HTREEITEM parent) {
    CTreeCtrl* tree = m_box.GetTreeCtrl();
    if (!tree || !tree->m_hWnd)
        return nullptr;
    // Image 0 is used for a folder without an icon and also when its icon could not be added.
    int image = 0;
    CBitmap bitmap, mask;
    if (folder->GetBoxImage(bitmap, mask)) {
        const int added = m_box.GetImageList()->Add(&bitmap, &mask);
        if (added >= 0)
            image = added;
    }
    const int width = EntryWidth(folder->m_strName, parent);
    HTREEITEM entry =
        tree->InsertItem(folder->m_strName, image, image, parent ? parent : TVI_ROOT, TVI_LAST);
    m_nDropWidth = std::max(m_nDropWidth, width);
    // The slot number is what OnBox and DeleteSubItemFolder use to get from the entry back to the
    // folder.
    if (entry)
        tree->SetItemData(entry, static_cast<DWORD_PTR>(index));
    return entry;
}

// Adds the whole branch below `folder`, each sub-folder before its own children, because a child
// needs its parent's tree handle. The result counts all levels: two sub-folders, one with a child
// of its own, give (1 + 1) + 1 = 3.
int CBoxDlg::AddSubFolders(CBaseItemFolder* folder) {
    int added = 0;
    for (int i = 0; i < folder->m_subFolders.GetSize(); ++i) {
        CBaseItemFolder* sub = folder->m_subFolders[i];
        // A sub-folder with a tree entry was added earlier and is skipped together with its
        // branch.
        if (!sub || sub->m_hTreeItem)
            continue;
        const int index = m_folders.Add(sub);
        sub->m_hTreeItem = CreateBox(sub, index, folder->m_hTreeItem);
        added += 1 + AddSubFolders(sub);
    }
    return added;
}

void CBoxDlg::AddItemFolder(CBaseItemFolder* folder) {
    // Before the window exists, and for a folder added already, nothing happens.
    if (!m_hWnd || !folder || folder->m_hTreeItem)
        return;
    // A folder whose tree entry could not be made has no handle but still holds a slot, so the
    // handle test above does not catch it.
    for (int i = 0; i < m_folders.GetSize(); ++i)
        if (m_folders[i] == folder)
            return;
    const int index = m_folders.Add(folder);
    folder->m_hTreeItem = CreateBox(folder, index, TVI_ROOT);
    // The first folder is shown at once. Slots are emptied but not removed, so the size is 1 for
    // that first folder only.
    if (m_folders.GetSize() == 1)
        SetFolderContent(folder);
    const int descendants = AddSubFolders(folder);
    // One row for the folder and one for each entry below it: with 3 descendants the drop-down
    // grows by 4 rows.
    m_nDropHeight += kFolderHeight * (1 + descendants);
    ResizeDrop();
    // Comes after AddSubFolders because an entry without children has nothing to expand.
    if (folder->m_hTreeItem)
        m_box.GetTreeCtrl()->Expand(folder->m_hTreeItem, TVE_EXPAND);
}

void CBoxDlg::AddSubItemFolder(CBaseItemFolder* folder, CBaseItemFolder* parent) {
    // The parent must already have its tree entry, because the new one is hung below it.
    if (!m_hWnd || !folder || !parent || folder->m_hTreeItem || !parent->m_hTreeItem)
        return;
    for (int i = 0; i < m_folders.GetSize(); ++i)
        if (m_folders[i] == folder)
            return;
    const int index = m_folders.Add(folder);
    folder->m_hTreeItem = CreateBox(folder, index, parent->m_hTreeItem);
    const int descendants = AddSubFolders(folder);
    m_nDropHeight += kFolderHeight * (1 + descendants);
    ResizeDrop();
}

bool CBoxDlg::DeleteSubItemFolder(CBaseItemFolder* folder) {
    if (!folder || !folder->m_hTreeItem)
        return false;
    // The detail view is closed first, while the folder is still complete and shown.
    if (folder == m_list.GetFolder())
        folder->CloseDetailView();
    CTreeCtrl* tree = m_box.GetTreeCtrl();
    const DWORD_PTR data = tree->GetItemData(folder->m_hTreeItem);
    // The slot is cleared only if it really holds this folder. Null in place of a removal keeps
    // the numbers stored in the other entries right.
    if (data < static_cast<DWORD_PTR>(m_folders.GetSize()) &&
        m_folders[static_cast<int>(data)] == folder)
        m_folders.SetAt(static_cast<int>(data), nullptr);
    const bool deleted = tree->DeleteItem(folder->m_hTreeItem) != FALSE;
    folder->m_hTreeItem = nullptr;
    // The tree took the sub-folders' entries with it.
    ForgetSubFolders(folder);
    // Deleting the entry can move the tree's selection. If another folder is selected now, OnBox
    // shows it in place of the deleted one.
    OnBox();
    // With no other folder chosen the list must not keep a folder its plug-in deletes next.
    if (m_list.GetFolder() == folder || !m_list.GetFolder()) {
        m_list.SetFolder(nullptr);
        m_list.RemoveAllItems();
        m_box.SetLabel(L"");
        m_box.SetDropLabel(L"");
    }
    return deleted;
}

// Clears the handles and slots of the whole branch, so that the folders can be added again later
// and nothing points to entries that are gone.
void CBoxDlg::ForgetSubFolders(CBaseItemFolder* folder) {
    for (int i = 0; i < folder->m_subFolders.GetSize(); ++i) {
        CBaseItemFolder* sub = folder->m_subFolders[i];
        if (!sub || !sub->m_hTreeItem)
            continue;
        // The tree entries no longer exist, so their item data cannot give the slot and it is
        // searched by pointer.
        for (int slot = 0; slot < m_folders.GetSize(); ++slot)
            if (m_folders[slot] == sub)
                m_folders.SetAt(slot, nullptr);
        sub->m_hTreeItem = nullptr;
        // The list may be showing a folder from deep in the branch. It is let go here, and
        // DeleteSubItemFolder then finds the list without a folder and empties it.
        if (sub == m_list.GetFolder()) {
            sub->CloseDetailView();
            m_list.SetFolder(nullptr);
        }
        ForgetSubFolders(sub);
    }
}

// Changes the text in the tree only: m_strName stays as it is. The drop-down is widened for a
// longer name but does not shrink for a shorter one.
bool CBoxDlg::RenameSubItemFolder(CBaseItemFolder* folder, const CString& name) {
    if (!folder || !folder->m_hTreeItem)
        return false;
    CTreeCtrl* tree = m_box.GetTreeCtrl();
    const int width = EntryWidth(name, tree->GetParentItem(folder->m_hTreeItem));
    if (width > m_nDropWidth) {
        m_nDropWidth = width;
        ResizeDrop();
    }
    return tree->SetItemText(folder->m_hTreeItem, name) != FALSE;
}

void CBoxDlg::SetFolderContent(CBaseItemFolder* folder) {
    // Choosing the folder already shown does nothing, so its rows, selection and focus are left
    // alone.
    if (!folder || folder == m_list.GetFolder())
        return;
    m_list.SetFolder(folder);
    // The rows take the folder's height through the row-height image; below 2 there is no row.
    const int height = std::max(folder->GetItemHeight(), 2);
    // The image is one pixel lower than the height asked for: a folder that wants 32 gets an image
    // of 31. A height of 0 or 1 was raised to 2, so the image is at least 1 high.
    m_rowHeight.DeleteImageList();
    m_rowHeight.Create(kRowImageWidth, height - 1, ILC_MASK, 1, 0);
    m_list.SetImageList(&m_rowHeight, LVSIL_SMALL);
    m_box.SetLabel(folder->m_strName);
    m_box.SetDropLabel(folder->m_strName);
    // Comes after the new folder and row height are set, so the rows are rebuilt from both.
    m_list.ResetList();
    m_list.SetFocus();
}

void CBoxDlg::OnBox() {
    CTreeCtrl* tree = m_box.GetTreeCtrl();
    if (!tree || !tree->m_hWnd)
        return;
    HTREEITEM selected = tree->GetSelectedItem();
    if (!selected)
        return;
    const DWORD_PTR data = tree->GetItemData(selected);
    // A slot number out of range or a slot emptied by a deletion is passed over, and the list
    // keeps its folder.
    if (data < static_cast<DWORD_PTR>(m_folders.GetSize()))
        if (CBaseItemFolder* folder = m_folders[static_cast<int>(data)])
            SetFolderContent(folder);
}

void CBoxDlg::SwitchToFolder(CBaseItemFolder* folder) {
    // The folder shown so far gets its OnOK first, even if the switch then turns out to lead
    // nowhere.
    OnOk();
    if (!folder || folder == m_list.GetFolder())
        return;
    // The folder's own entry: two folders may share a name.
    if (CTreeCtrl* tree = m_box.GetTreeCtrl(); tree && tree->m_hWnd && folder->m_hTreeItem)
        tree->SelectItem(folder->m_hTreeItem);
    // If selecting the entry has already brought the folder into the list, this call returns at
    // once.
    SetFolderContent(folder);
}

void CBoxDlg::OnOk() {
    if (CBaseItemFolder* folder = m_list.GetFolder())
        folder->OnOK();
    SetListFocus();
}

void CBoxDlg::ItemsInserted(const CTypedPtrArray<CPtrArray, CBaseItem*>&, CBaseItemFolder* folder) {
    if (!folder || folder != m_list.GetFolder())
        return;
    // The rows are rebuilt before the list is told of the change, so that it works with the new
    // count.
    m_list.ResetList();
    m_list.OnListChanged();
}

void CBoxDlg::ItemsAppended(CBaseItemFolder* folder) {
    // Appended rows leave the existing ones in place, so the list takes them over without the
    // reset an insertion needs.
    if (folder && folder == m_list.GetFolder())
        m_list.TakeAppendedRows();
}

void CBoxDlg::ItemsDeleted(const CTypedPtrArray<CPtrArray, CBaseItem*>&, CBaseItemFolder* folder) {
    if (!folder || folder != m_list.GetFolder())
        return;
    m_list.ResetList();
    m_list.OnListChanged();
}

void CBoxDlg::ItemsUpdated(const CTypedPtrArray<CPtrArray, CBaseItem*>& items,
                           CBaseItemFolder* folder) {
    if (!folder || folder != m_list.GetFolder())
        return;
    // An open detail view would go on showing the old state of an updated item. One match is
    // enough, as closing applies to the folder's view as a whole.
    for (int i = 0; i < items.GetSize(); ++i)
        if (folder->IsInDetailView(items[i])) {
            folder->CloseDetailView();
            break;
        }
    // An update leaves the number of rows as it was, so a repaint does and the list is not reset.
    if (m_list.m_hWnd)
        m_list.Invalidate(TRUE);
    m_list.OnListChanged();
}

void CBoxDlg::Refresh(CBaseItemFolder* folder) {
    if (folder && folder == m_list.GetFolder())
        m_list.ResetList();
}

void CBoxDlg::RemoveAll(CBaseItemFolder* folder) {
    if (folder && folder == m_list.GetFolder())
        m_list.RemoveAllItems();
}

bool CBoxDlg::GetSelectedItems(CTypedPtrArray<CPtrArray, CBaseItem*>& items) {
    return m_list.GetSelectedItems(items);
}

bool CBoxDlg::SetSelectedItems(const CTypedPtrArray<CPtrArray, CBaseItem*>&) {
    return false;
}

bool CBoxDlg::CloseDetailView() {
    CBaseItemFolder* folder = m_list.GetFolder();
    // With no folder shown there is no detail view to stay open, so the answer is true.
    return folder ? folder->CloseDetailView() : true;
}

void CBoxDlg::SetListFocus() {
    if (m_list.m_hWnd)
        m_list.SetFocus();
}

void CBoxDlg::ShowCtrls(bool show) {
    const int command = show ? SW_SHOW : SW_HIDE;
    // The casts give the three different control types one common type, which the braced list
    // needs. Controls that were not created are skipped.
    for (CWnd* control :
         {static_cast<CWnd*>(&m_box), static_cast<CWnd*>(&m_list), static_cast<CWnd*>(&m_scroll)})
        if (control->m_hWnd)
            control->ShowWindow(command);
}

// The caller gets a menu made with new and has to delete it. Null means that the menu could not be
// created or that no folder added an entry.
CMenu* CBoxDlg::ActivateServiceMenu() {
    auto* menu = new CMenu;
    if (!menu->CreatePopupMenu()) {
        delete menu;
        return nullptr;
    }
    for (int i = 0; i < m_folders.GetSize(); ++i)
        if (CBaseItemFolder* folder = m_folders[i])
            folder->AppendMenuW(menu);
    if (menu->GetMenuItemCount() <= 0) {
        menu->DestroyMenu();
        delete menu;
        return nullptr;
    }
    return menu;
}

void CBoxDlg::SetOkButtonVisible(bool visible) {
    // The wish is recorded even while there is no window, when ShowDoneButton returns without
    // doing anything.
    m_bOkBtnVisible = visible;
    ShowDoneButton(visible);
}

void CBoxDlg::ShowDoneButton(bool show) {
    if (!m_hWnd)
        return;
    // The button belongs to the frame's title bar; without a parent frame the top-level window is
    // used.
    CWnd* frame = GetParentFrame();
    if (!frame)
        frame = GetTopLevelParent();
    if (frame && frame->m_hWnd)
        SHDoneButton(frame->m_hWnd, show ? SHDB_SHOW : SHDB_HIDE);
}

void CBoxDlg::Deactivate() {
    if (m_box.m_hWnd)
        m_box.DropDown(FALSE);
}

BOOL CBoxDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The folder in the list is asked first, so it wins when several folders know the same
    // command. If it declines, the loop below asks it again in its turn.
    if (CBaseItemFolder* shown = m_list.GetFolder())
        if (shown->OnCommand(this, static_cast<UINT>(wParam), lParam))
            return TRUE;
    for (int i = 0; i < m_folders.GetSize(); ++i)
        if (CBaseItemFolder* folder = m_folders[i])
            if (folder->OnCommand(this, static_cast<UINT>(wParam), lParam))
                return TRUE;
    // OnBox and OnOk are reached through this call, so a folder that answers true to kSelectorId
    // or IDOK keeps the command from them.
    return CFormView::OnCommand(wParam, lParam);
}

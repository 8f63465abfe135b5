#pragma once

// The one box view: a drop-down tree of every folder the message plug-ins registered above the
// item list of the folder shown. The view knows nothing about messages or calls; it asks the
// shown folder for everything and never owns folders or items.

#include "plugins/boxes/BaseItem.h"
#include "plugins/boxes/BoxListCtrl.h"

#include "outside/wkf/SkinDropTree.h"
#include "outside/wkf/SkinScrollList.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/FrameWnd.h"

class CMenu;

class CBoxDlg : public CFormView {
    DECLARE_DYNCREATE(CBoxDlg)
public:
    static constexpr UINT IDD = 130;
    static constexpr UINT kSelectorId = 1300;
    static constexpr UINT kListId = 1301;
    static constexpr UINT kScrollBarId = 100;
    static constexpr UINT kScrollThumbId = 200;
    // Drop-down growth per folder, and the entry width beyond its text under the root and
    // below another entry.
    static constexpr int kFolderHeight = 18;
    static constexpr int kRootEntryExtra = 50;
    static constexpr int kSubEntryExtra = 85;

    CBoxDlg();
    ~CBoxDlg() override;

    void AddItemFolder(CBaseItemFolder* folder);
    void AddSubItemFolder(CBaseItemFolder* folder, CBaseItemFolder* parent);
    bool DeleteSubItemFolder(CBaseItemFolder* folder);
    bool RenameSubItemFolder(CBaseItemFolder* folder, const CString& name);
    void SwitchToFolder(CBaseItemFolder* folder);
    void ItemsInserted(const CTypedPtrArray<CPtrArray, CBaseItem*>& items, CBaseItemFolder* folder);
    // Items the folder added below its last row (a folder read a piece at a time): the
    // selection and the scroll position stay.
    void ItemsAppended(CBaseItemFolder* folder);
    void ItemsUpdated(const CTypedPtrArray<CPtrArray, CBaseItem*>& items, CBaseItemFolder* folder);
    void ItemsDeleted(const CTypedPtrArray<CPtrArray, CBaseItem*>& items, CBaseItemFolder* folder);
    void Refresh(CBaseItemFolder* folder);
    void RemoveAll(CBaseItemFolder* folder);
    bool GetSelectedItems(CTypedPtrArray<CPtrArray, CBaseItem*>& items);
    bool SetSelectedItems(const CTypedPtrArray<CPtrArray, CBaseItem*>& items);
    bool CloseDetailView();
    void SetListFocus();
    void ShowCtrls(bool show);
    // A new popup of every folder's entries, or null when they add none; the caller deletes it.
    CMenu* ActivateServiceMenu();
    void Deactivate();
    bool OkBtnVisible() const { return m_bOkBtnVisible; }
    // A detail view opened or closed: the flag below, and the shell's Done button at once.
    void SetOkButtonVisible(bool visible);
    // The shell's Done button of the frame the box shows in.
    void ShowDoneButton(bool show);

    void CreateGui();
    void CreateFonts();
    HTREEITEM CreateBox(CBaseItemFolder* folder, int index, HTREEITEM parent);
    void SetFolderContent(CBaseItemFolder* folder);
    int AddSubFolders(CBaseItemFolder* folder);
    void OnBox();
    void OnOk();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnInitialUpdate() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CBaseItemFolder* GetShownFolder() const { return m_list.GetFolder(); }
    CBoxListCtrl* GetListCtrl() { return &m_list; }
    CSkinDropTree* GetFolderSelector() { return &m_box; }
    int GetDropHeight() const { return m_nDropHeight; }
    int GetDropWidth() const { return m_nDropWidth; }
    const CTypedPtrArray<CPtrArray, CBaseItemFolder*>& GetFolders() const { return m_folders; }

    CFont m_fontSmall;
    CFont m_fontLarge;
    // Set by a plug-in while one of its detail views is open: the shell's Done button shows.
    bool m_bOkBtnVisible = false;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ResizeDrop();
    void ForgetSubFolders(CBaseItemFolder* folder);
    int EntryWidth(const CString& name, HTREEITEM parent);

    CSkinDropTree m_box;
    CSkinScrollList m_scroll;
    CBoxListCtrl m_list;
    CImageList m_rowHeight;
    CTypedPtrArray<CPtrArray, CBaseItemFolder*> m_folders;
    COLORREF m_crBackground;
    int m_nDropHeight = 0;
    int m_nDropWidth = 0;
};

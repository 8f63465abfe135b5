#pragma once

// A skinned drop-down tree: a box showing its label that opens a tree (for example of folders)
// below it. A tap that chooses another entry of the tree closes it and sends the parent
// WM_COMMAND with the drop tree's id and code 0; the parent then reads the tree's selection.
// The box takes the properties of a drop list ("Filename", "TextColor", "WindowColor").

#include "outside/wkf/SkinObject.h"
#include "platform/controls/TreeCtrl.h"
#include "platform/gdi/ImageList.h"

#include <memory>

class CSkinDropTreePopup;

class CSkinDropTree : public CSkinObject {
    DECLARE_DYNAMIC(CSkinDropTree)
public:
    CSkinDropTree();
    ~CSkinDropTree() override;

    // `treeStyle` is added to the tree's styles (lines, buttons), `treeId` names the tree
    // window (the drop tree's id when 0).
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id, CSkinRepository* repository,
                DWORD treeStyle, UINT treeId);
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id,
                CSkinRepository* repository = nullptr) override {
        return Create(pParent, section, id, repository, 0, 0);
    }

    CTreeCtrl* GetTreeCtrl() { return &m_tree; }
    CImageList* GetImageList() { return &m_imageList; }

    // Size of the open tree (the drop-down), in pixels.
    void SetDropSize(int width, int height);
    // Selects the first entry, depth first, whose text is `text`; false when none is.
    BOOL SelectItem(LPCTSTR text);
    // The text in the box, and the heading above the open tree (none when empty).
    void SetLabel(LPCTSTR text);
    void SetDropLabel(LPCTSTR text);
    CString GetLabel() const { return m_strLabel; }
    void DropDown(BOOL bDown);
    BOOL IsDropped() const;

    static constexpr int headingHeight = 18;

protected:
    void Draw(CDC* dc, const RECT& client) override;
    void OnTap(CPoint point) override;
    void OnDestroy();
    friend class CSkinDropTreePopup;
    void OnTreeChoice();

    CString m_strLabel;
    CString m_strDropLabel;
    SIZE m_dropSize{120, 100};
    std::unique_ptr<CSkinDropTreePopup> m_popup;
    CTreeCtrl m_tree;
    CImageList m_imageList;

    DECLARE_MESSAGE_MAP()
};

#pragma once

// The items and folders the box view shows. The library keeps no items of its own: each folder
// is an object of a message plug-in that owns its items and answers the view's questions.
// Both classes are subclassed in other libraries, so the member order and the order of the
// virtual operations below must not change.

#include "platform/base/Array.h"
#include "platform/base/Object.h"
#include "platform/base/String.h"
#include "platform/controls/TreeCtrl.h"
#include "platform/gdi/GdiObject.h"

class CDC;
class CMenu;
class CRect;
class CWnd;

class CBaseItem : public CObject {
    DECLARE_SERIAL(CBaseItem)
public:
    CBaseItem();
    ~CBaseItem() override;

    // The owning plug-in's key of the item (its store record); plug-ins add members after it.
    CString m_strKey;
};

class CBaseItemFolder {
public:
    CBaseItemFolder();
    virtual ~CBaseItemFolder();

    // Paints row `index` into `rect` (already filled, text colour set); the item drawn, or null
    // when there is none.
    virtual CBaseItem* DrawItem(CDC* dc, int index, const CRect& rect) = 0;
    virtual void OnTapAndHold(CWnd* list, const POINT& screenPoint);
    virtual void OnClick(CWnd* list, const POINT& screenPoint);
    virtual void OnDoubleClick(CWnd* list, const POINT& screenPoint);
    // True when the command was handled.
    virtual bool OnCommand(CWnd* wnd, UINT wParam, LPARAM lParam);
    // Null for an index at or past the count.
    virtual CBaseItem* GetItem(int index) = 0;
    virtual int GetItemCount() = 0;
    virtual int GetItemHeight() = 0;
    virtual bool IsMultiSelectable();
    // True when no detail view stays open.
    virtual bool CloseDetailView() = 0;
    virtual bool IsInDetailView(CBaseItem* item) = 0;
    // The folder's tree icon and its mask; false for none.
    virtual bool GetBoxImage(CBitmap& image, CBitmap& mask);
    virtual void AddSubItemFolder(CBaseItemFolder* folder);
    virtual void AppendMenuW(CMenu* menu);
    virtual void OnOK();
    virtual void Refresh();

    CString m_strName;
    WORD m_nFolderId = 0;
    // Not owned: the plug-in that made a folder deletes it.
    CTypedPtrArray<CPtrArray, CBaseItemFolder*> m_subFolders;
    HTREEITEM m_hTreeItem = nullptr;

    CBaseItemFolder(const CBaseItemFolder&) = delete;
    CBaseItemFolder& operator=(const CBaseItemFolder&) = delete;

protected:
    // One text field of a row: on one line, cut with "..." when it is wider than `rect`.
    void ClipDraw(CDC* dc, CString text, CRect rect);
};

#pragma once

// A skinned drop list: a box showing the chosen item (or its label while nothing is chosen)
// that opens a list of its items when tapped; picking one sends the parent WM_COMMAND with the
// item's id. Properties: "Filename" (the box image), "TextColor", "WindowColor" of the list.

#include "outside/wkf/SkinObject.h"

#include <memory>
#include <vector>

class CSkinDropPopup;

class CSkinDropList : public CSkinObject {
    DECLARE_DYNAMIC(CSkinDropList)
public:
    CSkinDropList();
    ~CSkinDropList() override;

    void SetDropLabel(LPCTSTR text);
    CString GetDropLabel() const { return m_strLabel; }
    // A second item with the same id replaces the first.
    void Append(UINT id, LPCTSTR text, DWORD_PTR data = 0);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Chooses the item; bNotify also tells the parent as a tap would. False for an unknown id.
    BOOL Select(UINT id, BOOL bNotify = FALSE);
    // The chosen item's id, 0 when none.
    UINT GetSelected() const { return m_nSelected; }
    BOOL GetItemData(UINT id, DWORD_PTR& data) const;
    CString GetItemText(UINT id) const;

    BOOL IsDropped() const;
    void CloseDrop();

    // Rows of the open list, in pixels.
    static constexpr int rowHeight = 18;

protected:
    void Draw(CDC* dc, const RECT& client) override;
    void OnTap(CPoint point) override;
    void OnDestroy();

    struct Item {
        UINT id;
        CString text;
        DWORD_PTR data;
    };
    friend class CSkinDropPopup;
    void OnPopupPick(int row);

    CString m_strLabel;
    std::vector<Item> m_items;
    UINT m_nSelected = 0;
    std::unique_ptr<CSkinDropPopup> m_popup;

    DECLARE_MESSAGE_MAP()
};

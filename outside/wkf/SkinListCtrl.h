#pragma once

// The base of the suite's skinned lists: a list view that a CSkinScrollList moves, and that
// keeps that bar up to date when rows come and go or the list scrolls. Owner-data lists call
// OnListChanged themselves after changing their row count.

#include "outside/wkf/SkinRepository.h"
#include "outside/wkf/SkinScrollList.h"
#include "platform/controls/ListCtrl.h"

class CSkinListCtrl : public CListCtrl, public CSkinScrollInterface, public CSkinInterface {
    DECLARE_DYNAMIC(CSkinListCtrl)
public:
    void SetScrollList(CSkinScrollList* scrollList);
    CSkinScrollList* GetScrollList() const { return m_pScrollList; }

    // The row count or the first row changed: the bar follows.
    virtual void OnListChanged();

    // CSkinScrollInterface
    int GetTotalSize() override;
    int GetPageSize() override;
    int GetItemSize() override;
    int GetScrollIndex() override;
    void SetPosition(int index) override;
    void DoScroll(int code) override;

    // CSkinInterface: nothing of its own to reload; derived lists repaint.
    void Unload() override {}
    void Update() override {}
    void OnUpdate() override;

protected:
    // Reflected list notifications; each answers FALSE so the parent hears them too.
    BOOL OnInsertitem(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnDeleteitem(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnItemchanged(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnDeleteallitems(NMHDR* pNMHDR, LRESULT* pResult);
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);

    CSkinScrollList* m_pScrollList = nullptr;

    DECLARE_MESSAGE_MAP()
};

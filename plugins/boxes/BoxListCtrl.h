#pragma once

// The rows of the box view: a virtual list that asks the shown folder to paint each row, keeps
// the items it painted in a cache aligned to the top row, and turns pen input into selections
// and folder callbacks (tap, double tap, tap and hold, commands).

#include "plugins/boxes/BaseItem.h"

#include "outside/wkf/SkinListCtrl.h"

class CBoxListCtrl : public CSkinListCtrl {
    DECLARE_DYNAMIC(CBoxListCtrl)
public:
    static constexpr UINT_PTR kTapAndHoldTimer = 100;
    static constexpr UINT kTapAndHoldMilliseconds = 500;
    // Pen travel that still counts as a tap, and that cancels a tap and hold.
    static constexpr int kTapSlop = 30;
    static constexpr int kHoldSlop = 5;
    // Pen travel past an edge that scrolls a range drag again, and the scroll step.
    static constexpr int kDragStep = 2;
    static constexpr int kDragScrollPixels = 31;

    CBoxListCtrl();
    ~CBoxListCtrl() override;

    void SetFolder(CBaseItemFolder* folder);
    CBaseItemFolder* GetFolder() const { return m_pFolder; }
    void SetOwner(CWnd* owner) { m_pOwner = owner; }
    // Selection cleared, cache emptied, row count from the folder, everything repainted.
    void ResetList();
    // Row count from the folder, which added rows below its last one; selection, cache and
    // scroll position stay.
    void TakeAppendedRows();
    // Empties the list; it then holds no rows.
    void RemoveAllItems();
    // The list's scroll interface sets the width of the one column.
    void SetWidth(int width);

    // The selected rows' items, in row order. Rows the cache lacks are read from the folder;
    // false, appending nothing, when nothing is selected or a selected row has no item.
    bool GetSelectedItems(CTypedPtrArray<CPtrArray, CBaseItem*>& items);
    bool IsSelected(int row) const;
    int GetAnchor() const { return m_nAnchor; }
    int GetExtent() const { return m_nExtent; }
    bool IsRange() const { return m_bRange; }
    int GetFirstCachedRow() const { return m_nFirstCached; }
    const CTypedPtrArray<CPtrArray, CBaseItem*>& GetCache() const { return m_cache; }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    void OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);

    DECLARE_MESSAGE_MAP()

private:
    static bool InRange(int row, int anchor, int extent);
    int RowAt(CPoint point) const;
    void HitTest(CPoint point);
    void AlignCache(int top);
    void PaintRow(NMLVCUSTOMDRAW* draw);
    void SendClick();
    void StopHoldTimer();
    POINT ScreenPoint(CPoint point) const;

    bool m_bPenDown = false;
    CPoint m_penDown;
    CPoint m_previous;
    int m_nPenDownRow = -1;
    int m_nAnchor = -1;
    int m_nExtent = 0;
    int m_nPaintedAnchor = -1;
    int m_nPaintedExtent = 0;
    bool m_bRange = false;
    bool m_bPaintedRange = false;
    bool m_bRepaintAll = false;
    bool m_bErased = false;
    bool m_bTimerArmed = false;
    CTypedPtrArray<CPtrArray, CBaseItem*> m_cache;
    int m_nFirstCached = -1;
    CBaseItemFolder* m_pFolder = nullptr;
    CWnd* m_pOwner = nullptr;
    // A folder drawing no item resets the list once per paint, never over and over.
    bool m_bResetting = false;
};

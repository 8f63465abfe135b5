#pragma once

// The skinned vertical scroll bar of a list, and the interface through which it moves the
// list. The bar's object gives "Position", "Up" and "Down" (arrow images, square, at the two
// ends; drawn when missing), "Filename" (the track) and "WindowColor"; the thumb's object gives
// "Filename" or "WindowColor" of the thumb.

#include "outside/wkf/SkinObject.h"

class CSkinScrollInterface {
public:
    virtual ~CSkinScrollInterface() = default;
    virtual int GetTotalSize() = 0;   // rows in all
    virtual int GetPageSize() = 0;    // rows shown at once
    virtual int GetItemSize() = 0;    // pixel height of a row
    virtual int GetScrollIndex() = 0; // the first row shown
    virtual void SetPosition(int index) = 0;
    // SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_TOP, SB_BOTTOM.
    virtual void DoScroll(int code) = 0;
};

class CSkinScrollList : public CSkinObject {
    DECLARE_DYNAMIC(CSkinScrollList)
public:
    // `id` is the bar's object (and its window id), `thumbId` the thumb's object (optional).
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id, UINT thumbId,
                CSkinRepository* repository = nullptr);
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id,
                CSkinRepository* repository = nullptr) override {
        return Create(pParent, section, id, 0, repository);
    }
    void SetListCtrl(CSkinScrollInterface* list);
    CSkinScrollInterface* GetListCtrl() const { return m_pList; }
    // Redraws the bar after the list moved or changed.
    void UpdateScrollBar();

    // The thumb's rectangle in client coordinates (empty when everything fits).
    RECT GetThumbRect();

protected:
    void Draw(CDC* dc, const RECT& client) override;
    void OnLButtonDown(UINT nFlags, CPoint point);
    // The window class asks for double taps; a quick second tap is a tap all the same.
    void OnLButtonDblClk(UINT nFlags, CPoint point) { OnLButtonDown(nFlags, point); }
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);

    RECT TrackRect();

    CSkinCustom m_thumb;
    CSkinScrollInterface* m_pList = nullptr;
    bool m_bDragging = false;
    int m_nDragOffset = 0;

    DECLARE_MESSAGE_MAP()
};

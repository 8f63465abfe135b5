#pragma once

// A flat toolbar button showing a bitmap (another one while inactive) with a transparent
// colour on a background colour; pressed, it shows the selection colour. A tap on an active
// button sends WM_COMMAND with its id to the parent.

#include "platform/gdi/GdiObject.h"
#include "platform/ui/Wnd.h"

class CFlatButton : public CWnd {
    DECLARE_DYNAMIC(CFlatButton)
public:
    CFlatButton();
    ~CFlatButton() override;

    BOOL Create(const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle);
    // Bitmap resources of the calling module; false when the resource is missing.
    bool SetBitmap(UINT resourceId);
    bool SetInactiveBitmap(UINT resourceId);
    void SetSelColor(COLORREF colour);
    void SetTransColor(COLORREF colour);
    void SetBgColor(COLORREF colour);
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }
    bool IsPressed() const { return m_bPressed; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    CBitmap m_bitmap;
    CBitmap m_inactiveBitmap;
    COLORREF m_selColor;
    COLORREF m_transColor;
    COLORREF m_bgColor;
    bool m_bActive = true;
    bool m_bPressed = false;
    bool m_bTracking = false;
};

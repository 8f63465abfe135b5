#pragma once

// The speed icon in the task bar: a child window of the task bar window that paints its bitmap
// over the bar, magenta showing the bar beneath. A tap posts a message to its owner.

#include "platform/gdi/GdiObject.h"
#include "platform/ui/Wnd.h"

class CTaskbarIcon : public CWnd {
    DECLARE_DYNAMIC(CTaskbarIcon)
public:
    static constexpr int kMarginX = 3;
    static constexpr int kMarginY = 5;
    static constexpr COLORREF kTransparent = RGB(255, 0, 255);

    CTaskbarIcon();
    ~CTaskbarIcon() override;

    // Creates the icon window in the task bar at (x, y); false without a task bar.
    bool Create(HWND owner, UINT tapMessage, int x, int y);
    void Move(int x, int y);
    // Takes the image of bitmap resource `id` (shown when the icon shows).
    void SetImage(UINT id);
    UINT GetImage() const { return m_nImage; }
    void ShowIcon();
    void HideIcon();
    bool IsShown() const { return m_bShown; }
    CPoint GetPosition() const { return m_ptAt; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void Place();

    HWND m_hOwner = nullptr;
    UINT m_nTapMessage = 0;
    CPoint m_ptAt;
    UINT m_nImage = 0;
    CBitmap m_bitmap;
    bool m_bShown = false;
    bool m_bHeld = false;
};

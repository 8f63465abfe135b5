#pragma once

// A small image shown over the navigation bar at a fixed screen position, such as the phone's
// signal bars. The caller owns the bitmaps: setting or removing one hands the previous back.

#include "platform/ui/Wnd.h"

class CNavbarIcon : public CWnd {
    DECLARE_DYNAMIC(CNavbarIcon)
public:
    CNavbarIcon();
    ~CNavbarIcon() override;

    // width and height 0 take the bitmap's size; visible shows the icon as soon as it has a
    // bitmap.
    bool Init(CWnd* owner, int width, int height, int x, int y, bool visible, UINT flags);
    // Answers the bitmap shown before (the caller deletes it).
    HBITMAP SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const { return m_hBitmap; }
    // Hides the icon; answers the bitmap it showed.
    HBITMAP RemoveBitmap();
    void Move(int x, int y);
    CPoint GetPosition() const { return m_position; }

protected:
    void OnPaint();
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

private:
    void Place();

    HBITMAP m_hBitmap = nullptr;
    CPoint m_position;
    CSize m_size;
    bool m_bVisible = true;
};

#pragma once

// A skinned horizontal slider: "Filename" (the track, optional), "Thumb" (the thumb image; a
// drawn bar when missing), "TextColor" (the drawn track and thumb). While the pen moves it the
// parent hears WM_HSCROLL with SB_THUMBTRACK and the position; when the pen lifts,
// SB_THUMBPOSITION and then SB_ENDSCROLL, lParam the slider's window.

#include "outside/wkf/SkinObject.h"

class CSkinSlider : public CSkinObject {
    DECLARE_DYNAMIC(CSkinSlider)
public:
    void SetRange(int minimum, int maximum, BOOL bRedraw = TRUE);
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    // Clamped to the range.
    void SetPos(int position);
    int GetPos() const { return m_nPos; }

protected:
    void Draw(CDC* dc, const RECT& client) override;
    void OnLButtonDown(UINT nFlags, CPoint point);
    // The window class asks for double taps; a quick second tap is a tap all the same.
    void OnLButtonDblClk(UINT nFlags, CPoint point) { OnLButtonDown(nFlags, point); }
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnEnable(BOOL bEnable);

    int ThumbWidth();
    int PositionAt(int x);
    void NotifyParent(UINT code);

    int m_nMin = 0;
    int m_nMax = 100;
    int m_nPos = 0;
    bool m_bDragging = false;

    DECLARE_MESSAGE_MAP()
};

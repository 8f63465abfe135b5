#pragma once

// The phone window's row of small icons: paints the display's icons side by side, makes the
// flashing ones blink and turns a tap into PhoneDisplay::NotifyService.

#include "platform/ui/Wnd.h"

class PhoneDisplay;

class CIconRow : public CWnd {
    DECLARE_DYNAMIC(CIconRow)
public:
    static constexpr UINT kControlId = 132;
    static constexpr UINT kBlinkTimerId = 1;
    static constexpr UINT kBlinkMs = 1500;
    static constexpr int kSlotWidth = 16;
    static constexpr int kIconSize = 12;
    static constexpr int kRowHeight = 16;
    static constexpr int kTapSlop = 5;

    CIconRow();
    ~CIconRow() override;

    BOOL Create(CWnd* parent);
    void SetDisplay(PhoneDisplay* display) { m_pDisplay = display; }
    PhoneDisplay* GetDisplay() const { return m_pDisplay; }
    // Place, visibility and colour from skin section "Phone", object 132.
    void ReadSkin();
    void SetBackground(COLORREF colour) { m_background = colour; }
    // Draws the icons left to right from x 0 onto the row's background.
    void PaintIcons(CDC* dc);

protected:
    int OnCreate(LPCREATESTRUCT create);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void PostNcDestroy() override {}

    DECLARE_MESSAGE_MAP()

private:
    PhoneDisplay* m_pDisplay = nullptr;
    COLORREF m_background = 0xFFFFFF;
    bool m_bPressed = false;
    CRect m_tapRect;
};

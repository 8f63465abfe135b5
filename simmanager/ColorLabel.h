#pragma once

// A static text with its own text and background colours, answered through the reflected
// colour message.

#include "platform/controls/Static.h"
#include "platform/gdi/GdiObject.h"

class CColorLabel : public CStatic {
public:
    CColorLabel();

    void SetColors(COLORREF text, COLORREF background);
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetBkColor() const { return m_crBackground; }

protected:
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_crText;
    COLORREF m_crBackground;
    CBrush m_brush;
};

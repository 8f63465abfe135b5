/*
 * Answers its own reflected colour message, so the parent needs no colour code, and keeps the
 * brush matched to the background colour.
 */
#include "simmanager/ColorLabel.h"

#include "platform/gdi/DC.h"

BEGIN_MESSAGE_MAP(CColorLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CColorLabel::CColorLabel() : m_crText(RGB(0, 0, 0)), m_crBackground(RGB(255, 255, 255)) {
    m_brush.CreateSolidBrush(m_crBackground);
}

void CColorLabel::SetColors(COLORREF text, COLORREF background) {
    m_crText = text;
    m_crBackground = background;
    // The old brush is released before m_brush takes the new one.
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(background);
    if (m_hWnd)
        Invalidate();
}

HBRUSH CColorLabel::CtlColor(CDC* pDC, UINT) {
    pDC->SetTextColor(m_crText);
    pDC->SetBkColor(m_crBackground);
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

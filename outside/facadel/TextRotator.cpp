/*
 * Renders text once into a square off-screen bitmap and copies the used part of it to the target
 * DC. RotateText measures the lines with the target's current font, draws them and keeps the
 * finished bitmap with its DC; the BitBltText overloads copy from that and return 0 until a
 * rendering has succeeded. A new text or colour therefore shows only after another RotateText. The
 * target DC is borrowed, so it must outlive the calls that draw.
 */
#include "outside/facadel/TextRotator.h"

#include <algorithm>

namespace {

// Empty lines are kept, since they take up height: "a\n\nb" gives "a", "" and "b", and an empty
// text gives one empty line.
void SplitLines(const CString& text, CStringArray& lines) {
    lines.RemoveAll();
    int start = 0;
    for (;;) {
        const int end = text.Find(L'\n', start);
        if (end < 0) {
            lines.Add(text.Mid(start));
            break;
        }
        lines.Add(text.Mid(start, end - start));
        start = end + 1;
    }
}

bool Sideways(int angle) {
    return angle == 90 || angle == 270;
}

} // namespace

CTextRotator::CTextRotator(CDC* targetDC, const CString& text, int horzAlignment, int vertAlignment)
    : m_pTargetDC(targetDC), m_nHorzAlignment(horzAlignment), m_nVertAlignment(vertAlignment),
      m_strText(text), m_bkColor(GetSysColor(COLOR_BTNFACE)),
      m_textColor(GetSysColor(COLOR_WINDOWTEXT)) {}

CTextRotator::~CTextRotator() {
    Clear();
}

// The bitmap is deselected first because GDI does not delete a bitmap that is still selected into
// a DC. A second call finds nothing left to free.
void CTextRotator::Clear() {
    if (m_pRotatedDC) {
        if (m_oldRotatedBitmap)
            m_pRotatedDC->SelectObject(m_oldRotatedBitmap);
        m_pRotatedDC->DeleteDC();
        m_pRotatedDC.reset();
    }
    m_oldRotatedBitmap = nullptr;
    m_rotatedBitmap.DeleteObject();
    m_rotatedRect.SetRectEmpty();
    m_nAngle = 0;
}

// Width and height are gathered separately and may come from different lines. Without a usable DC
// the result is 0 by 0, which makes RotateText give up.
CSize CTextRotator::GetLengthlyTextSize(CDC* dc, const CStringArray& lines) {
    CSize size(0, 0);
    if (!dc || !dc->GetSafeHdc())
        return size;
    for (int index = 0; index < lines.GetSize(); ++index) {
        // An empty line still takes a line's height.
        const CString& line = lines[index];
        const CSize extent = dc->GetTextExtent(line.IsEmpty() ? CString(L" ") : line);
        size.cx = std::max<LONG>(size.cx, line.IsEmpty() ? 0 : extent.cx);
        size.cy = std::max<LONG>(size.cy, extent.cy);
    }
    return size;
}

// The previous rendering is dropped before anything can fail, so after a false result there is
// nothing left to blit.
bool CTextRotator::RotateText(int angle) {
    Clear();
    m_nAngle = angle;
    if (!m_pTargetDC || !m_pTargetDC->GetSafeHdc())
        return false;

    CStringArray lines;
    SplitLines(m_strText, lines);
    const CSize lineSize = GetLengthlyTextSize(m_pTargetDC, lines);
    const int width = lineSize.cx;
    const int lineHeight = lineSize.cy;
    const int count = lines.GetSize();
    const int side = std::max(width, count * lineHeight);
    if (side <= 0)
        return false;

    CDC drawing;
    CBitmap drawingBitmap;
    auto rotated = std::make_unique<CDC>();
    CBitmap rotatedBitmap;
    if (!drawing.CreateCompatibleDC(m_pTargetDC) || !rotated->CreateCompatibleDC(m_pTargetDC) ||
        !drawingBitmap.CreateCompatibleBitmap(m_pTargetDC, side, side) ||
        !rotatedBitmap.CreateCompatibleBitmap(m_pTargetDC, side, side))
        return false;

    CBitmap* oldDrawingBitmap = drawing.SelectObject(&drawingBitmap);
    HGDIOBJ oldRotated = rotated->SelectObject(static_cast<HGDIOBJ>(rotatedBitmap));
    CFont* oldFont = nullptr;
    if (CFont* font = m_pTargetDC->GetCurrentFont())
        oldFont = drawing.SelectObject(font);
    drawing.SetBkMode(TRANSPARENT);
    drawing.FillSolidRect(0, 0, side, side, m_bkColor);
    rotated->FillSolidRect(0, 0, side, side, m_bkColor);

    // The alignment values 0, 1 and 2 equal DT_LEFT, DT_CENTER and DT_RIGHT, so the cast is
    // enough. Renumbering them would break this line.
    const UINT format = static_cast<UINT>(m_nHorzAlignment) | DT_SINGLELINE | DT_VCENTER;
    for (int index = 0; index < count; ++index) {
        CRect line(0, index * lineHeight, width, (index + 1) * lineHeight);
        // Disabled text is drawn twice: a highlight copy one pixel right and down, then the
        // shadow-coloured text over it. The order gives the engraved look.
        if (m_bDisabledText) {
            CRect raised = line;
            raised.OffsetRect(1, 1);
            drawing.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
            drawing.DrawText(lines[index], &raised, format);
            drawing.SetTextColor(GetSysColor(COLOR_BTNSHADOW));
        } else {
            drawing.SetTextColor(m_textColor);
        }
        drawing.DrawText(lines[index], &line, format);
    }
    rotated->BitBlt(0, 0, side, side, &drawing, 0, 0, SRCCOPY);

    if (oldFont)
        drawing.SelectObject(oldFont);
    // The borrowed font and the bitmap are taken out of the DC before it is deleted and the local
    // bitmap is destroyed.
    drawing.SelectObject(oldDrawingBitmap);
    drawing.DeleteDC();

    m_pRotatedDC = std::move(rotated);
    m_oldRotatedBitmap = oldRotated;
    // The handle moves from the local object to the member; otherwise the local destructor would
    // go for the bitmap that m_pRotatedDC still has selected.
    m_rotatedBitmap.Attach(rotatedBitmap.Detach());
    if (Sideways(angle))
        m_rotatedRect.SetRect(0, 0, count * lineHeight, width);
    else
        m_rotatedRect.SetRect(0, 0, width, count * lineHeight);
    return true;
}

BOOL CTextRotator::BitBltText(int x, int y) {
    if (!m_pRotatedDC || !m_pTargetDC)
        return 0;
    return m_pTargetDC->BitBlt(x, y, m_rotatedRect.Width(), m_rotatedRect.Height(),
                               m_pRotatedDC.get(), 0, 0, SRCCOPY);
}

BOOL CTextRotator::GetRotatedDC(CDC* dc) const {
    if (!dc || !m_pRotatedDC)
        return FALSE;
    return dc->BitBlt(0, 0, m_rotatedRect.Width(), m_rotatedRect.Height(), m_pRotatedDC.get(), 0, 0,
                      SRCCOPY);
}

BOOL CTextRotator::BitBltText(const CRect& rect) {
    if (!m_pRotatedDC || !m_pTargetDC)
        return 0;
    // The other overload takes its size from m_rotatedRect, so the rectangle is shrunk to the area
    // for the one call and restored afterwards.
    const CRect saved = m_rotatedRect;
    const int areaWidth = rect.Width();
    const int areaHeight = rect.Height();
    // A text larger than the area is cut at its right and bottom; a negative area counts as 0.
    const int width = std::min<int>(m_rotatedRect.Width(), std::max(areaWidth, 0));
    const int height = std::min<int>(m_rotatedRect.Height(), std::max(areaHeight, 0));
    m_rotatedRect.right = m_rotatedRect.left + width;
    m_rotatedRect.bottom = m_rotatedRect.top + height;

    // For an area 100 wide and a text 40 wide, x is 0, 30 or 60 for left, centre and right.
    int x = 0;
    if (m_nHorzAlignment == 1)
        x = (areaWidth - width) / 2;
    else if (m_nHorzAlignment == 2)
        x = areaWidth - width;
    int y = 0;
    if (m_nVertAlignment == 1)
        y = (areaHeight - height) / 2;
    else if (m_nVertAlignment == 2)
        y = areaHeight - height;

    const BOOL result = BitBltText(rect.left + x, rect.top + y);
    if (m_bBevelLine)
        DrawBevelLines(rect, width, height);
    m_rotatedRect = saved;
    return result;
}

void CTextRotator::DrawBevelLines(const CRect& rect, int textWidth, int textHeight) {
    const bool vertical = Sideways(m_nAngle);
    // Along the text's run: the area's length and the text's; across it: where the middle is.
    const int length = vertical ? rect.Height() : rect.Width();
    const int run = vertical ? textHeight : textWidth;
    const int across = vertical ? rect.Width() : rect.Height();
    const int thickness = vertical ? textWidth : textHeight;
    const int alignment = vertical ? m_nVertAlignment : m_nHorzAlignment;
    const int crossAlignment = vertical ? m_nHorzAlignment : m_nVertAlignment;
    // The line runs through the middle of the text's thickness. With 40 pixels across and a
    // thickness of 12, that is 6, 20 or 34 for the three alignments.
    int middle = thickness / 2;
    if (crossAlignment == 1)
        middle = across / 2;
    else if (crossAlignment == 2)
        middle = across - thickness / 2;

    auto line = [&](int from, int to) {
        // Where the text leaves no room beside it, the range is empty or reversed and no line is
        // drawn.
        if (to <= from)
            return;
        CRect edge =
            vertical
                ? CRect(rect.left + middle, rect.top + from, rect.left + middle + 2, rect.top + to)
                : CRect(rect.left + from, rect.top + middle, rect.left + to, rect.top + middle + 2);
        m_pTargetDC->DrawEdge(&edge, EDGE_ETCHED, vertical ? BF_LEFT : BF_TOP);
    };
    if (alignment == 0) {
        line(run + kBevelGap, length - kBevelGap);
    } else if (alignment == 1) {
        // With a length of 200 and a run of 60, the lines go from 6 to 64 and from 136 to 194.
        line(kBevelGap, length / 2 - run / 2 - kBevelGap);
        line(length / 2 + run / 2 + kBevelGap, length - kBevelGap);
    } else {
        line(kBevelGap, length - run - kBevelGap);
    }
}

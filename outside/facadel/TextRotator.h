#pragma once

// Draws a text, possibly of several lines, once into an off-screen bitmap and then blits it,
// aligned in a rectangle and optionally with etched lines beside it. The rotation itself comes
// from the font selected into the target DC; the rotated rectangle swaps width and height for
// 90 and 270 degrees.

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/gdi/DC.h"

#include <memory>

class CTextRotator {
public:
    // Horizontal: 0 left, 1 centre, 2 right; vertical: 0 top, 1 centre, 2 bottom.
    CTextRotator(CDC* targetDC, const CString& text, int horzAlignment, int vertAlignment);
    virtual ~CTextRotator();
    CTextRotator(const CTextRotator&) = delete;
    CTextRotator& operator=(const CTextRotator&) = delete;

    // False when the bitmaps or DCs cannot be made (or there is no target DC).
    bool RotateText(int angle);
    // 0 when nothing has been rendered.
    BOOL BitBltText(int x, int y);
    BOOL BitBltText(const CRect& rect);
    void Clear();
    // The widest line's width and the tallest line's height.
    static CSize GetLengthlyTextSize(CDC* dc, const CStringArray& lines);

    CDC* GetRotatedDC() const { return m_pRotatedDC.get(); }
    CRect GetRotatedRect() const { return m_rotatedRect; }
    void GetRotatedRect(CRect& rect) const { rect = m_rotatedRect; }
    // Copies the rendered text into the caller's DC at (0, 0).
    BOOL GetRotatedDC(CDC* dc) const;
    void SetText(const CString& text) { m_strText = text; }
    CString GetText() const { return m_strText; }
    void SetTextColor(COLORREF colour) { m_textColor = colour; }
    void SetBackgroundColor(COLORREF colour) { m_bkColor = colour; }
    void SetHorzAlignment(int alignment) { m_nHorzAlignment = alignment; }
    void SetVertAlignment(int alignment) { m_nVertAlignment = alignment; }
    void SetDisabledText(bool disabled) { m_bDisabledText = disabled; }
    void DrawBevelLine(bool bevel) { m_bBevelLine = bevel; }
    int GetAngle() const { return m_nAngle; }

    // The distance of a bevel line from the text and from the rectangle's ends.
    static constexpr int kBevelGap = 6;

private:
    void DrawBevelLines(const CRect& rect, int textWidth, int textHeight);

    CDC* m_pTargetDC;
    std::unique_ptr<CDC> m_pRotatedDC;
    CBitmap m_rotatedBitmap;
    HGDIOBJ m_oldRotatedBitmap = nullptr;
    CRect m_rotatedRect;
    int m_nHorzAlignment;
    int m_nVertAlignment;
    int m_nAngle = 0;
    bool m_bDisabledText = false;
    bool m_bBevelLine = false;
    CString m_strText;
    COLORREF m_bkColor;
    COLORREF m_textColor;
};

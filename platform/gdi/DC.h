/*
 * Declares a thin object over a device context handle, with most one-call members defined inline.
 * A CDC starts empty, gains a DC through Attach or CreateCompatibleDC, and gives it up through
 * Detach, DeleteDC or destruction. Overloads taking points, rectangles, strings or GDI objects
 * unpack them and end in the same handle-based calls. Drawing state such as colours, origin and
 * selected objects lives in the DC and not here, so two CDC objects on one handle see each other's
 * changes.
 */
#pragma once

// The framework's device context: owns its DC (deleted when destroyed unless detached); every
// drawing member calls the matching function on the handle. Window DCs (CPaintDC, CClientDC,
// CWindowDC) are the window layer's: they release instead of delete.

#include "platform/base/String.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Rect.h"

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    // A copy would hold the same handle, and both destructors would then delete it.
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Null means no DC is held. Assigning it directly bypasses the owner table that FromHandle
    // searches, so ownership changes belong in Attach and Detach.
    HDC m_hDC = nullptr;
    // Attach and Detach set this together with m_hDC. The members here draw and query through
    // m_hDC alone.
    HDC m_hAttribDC = nullptr;

    HDC GetSafeHdc() const { return m_hDC; }
    // Lets a CDC be passed straight to a GDI function; ownership stays with the object.
    operator HDC() const { return m_hDC; }
    BOOL Attach(HDC hdc);
    // Hands the handle back to the caller, who must then delete it; returns null if there was
    // none.
    HDC Detach();
    BOOL DeleteDC();
    BOOL CreateCompatibleDC(CDC* dc);
    // The DC owning a handle, or a temporary of this thread wrapping it without owning it.
    static CDC* FromHandle(HDC hdc);

    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the value SaveDC returned, or a negative number counted back from the latest save, so
    // -1 undoes the last one.
    BOOL RestoreDC(int savedDc) { return ::RestoreDC(m_hDC, savedDc); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    // Unlike the overloads around it, this returns a region code, so there is no previous object
    // to select back.
    int SelectObject(CRgn* region);
    CGdiObject* SelectObject(CGdiObject* object);
    // Works with raw handles both ways and creates no wrapper; the result is the handle to select
    // back later.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CGdiObject* SelectStockObject(int index);
    CFont* GetCurrentFont() const;
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    CBitmap* GetCurrentBitmap() const;

    // Returns the previous colour, which a caller keeps if it has to put the old one back.
    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    UINT GetTextAlign() const { return ::GetTextAlign(m_hDC); }
    int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
    CPoint SetBrushOrg(int x, int y);
    CPoint SetViewportOrg(int x, int y);
    CPoint SetViewportOrg(POINT point) { return SetViewportOrg(point.x, point.y); }
    CPoint GetViewportOrg() const;

    void FillRect(LPCRECT rect, CBrush* brush);
    // Changes the DC's background colour, so a caller drawing opaque text afterwards must set its
    // own again.
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FillSolidRect(int x, int y, int width, int height, COLORREF colour);
    void FrameRect(LPCRECT rect, CBrush* brush);
    void InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }
    void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight);
    // The right and bottom edges are exclusive: 0, 0, 10, 10 touches pixels 0 to 9 each way.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rect);
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) {
        return ::RoundRect(m_hDC, l, t, r, b, w, h);
    }
    BOOL RoundRect(LPCRECT rect, POINT corner);
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rect);
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    // Draws from the current position and moves it to the given point, whose own pixel is left
    // out.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
    COLORREF SetPixel(int x, int y, COLORREF colour) { return ::SetPixel(m_hDC, x, y, colour); }
    COLORREF SetPixel(POINT point, COLORREF colour) { return SetPixel(point.x, point.y, colour); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF GetPixel(POINT point) const { return GetPixel(point.x, point.y); }
    BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) {
        return ::DrawEdge(m_hDC, rect, edge, flags);
    }
    void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
    BOOL FillRgn(CRgn* region, CBrush* brush);

    BOOL TextOut(int x, int y, LPCTSTR text, int count) {
        return ::TextOut(m_hDC, x, y, text, count);
    }
    BOOL TextOut(int x, int y, const CString& text);
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCTSTR text, UINT count, LPINT dx) {
        return ::ExtTextOut(m_hDC, x, y, options, rect, text, count, dx);
    }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, const CString& text, LPINT dx);
    // The rectangle is not const because DT_CALCRECT writes the measured size back into it.
    int DrawText(LPCTSTR text, int count, LPRECT rect, UINT format) {
        return ::DrawText(m_hDC, text, count, rect, format);
    }
    int DrawText(const CString& text, LPRECT rect, UINT format);
    CSize GetTextExtent(LPCTSTR text, int count) const;
    CSize GetTextExtent(const CString& text) const;
    // Same as GetTextExtent, since output and attribute handles are set to one DC.
    CSize GetOutputTextExtent(const CString& text) const { return GetTextExtent(text); }
    BOOL GetTextMetrics(LPTEXTMETRIC metrics) const { return ::GetTextMetrics(m_hDC, metrics); }
    BOOL GetCharWidth(UINT first, UINT last, LPINT widths) const {
        // The array needs last - first + 1 entries: characters 65 to 90 take 26.
        return ::GetCharWidth32(m_hDC, first, last, widths);
    }
    int GetTextFace(int count, LPTSTR faceName) const {
        return ::GetTextFace(m_hDC, count, faceName);
    }

    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, DWORD rop);
    // Combines the selected brush with the destination and takes no source DC.
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop) {
        return ::PatBlt(m_hDC, x, y, width, height, rop);
    }
    BOOL TransparentBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                        int sourceWidth, int sourceHeight, UINT transparentColour);

    int SelectClipRgn(CRgn* region);
    int IntersectClipRect(int l, int t, int r, int b) {
        return ::IntersectClipRect(m_hDC, l, t, r, b);
    }
    // The rectangle overloads here and below return RGN_ERROR for a null pointer and leave the
    // clip as it was.
    int IntersectClipRect(LPCRECT rect);
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT rect);
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
};

/*
 * Wraps GDI handles in C++ classes that share one base, which holds the only handle field. An
 * object normally starts empty; a Create, Load or Attach call gives it a handle, and the
 * conversion operators then let it be passed wherever a raw handle is expected. The derived
 * classes add typed creation calls, and their typed getters go through the base GetObject with the
 * matching structure size. CBitmap::LoadBitmap also depends on the module set through
 * SetBitmapResourceModule.
 */
#pragma once

// The framework's GDI object classes: each owns its handle and deletes it when destroyed,
// unless the handle was detached.

#include "platform/gdi/Gdi.h"

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    // Two objects holding the same handle would both delete it, so copying is disabled. Ownership
    // moves by calling Detach on one object and Attach on the other.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    // Null means that no GDI object is held.
    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int size, LPVOID buffer) const;
    UINT GetObjectType() const;
    BOOL CreateStockObject(int index);
    // Does no work on the handle; the result tells only whether one is held.
    BOOL UnrealizeObject() { return m_hObject != nullptr; }

    // The object owning a handle, or a temporary one of this thread that wraps it (it stays
    // valid while the thread lives and never deletes the handle).
    static CGdiObject* FromHandle(HGDIOBJ object);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // The result of CreatePen is dropped here, so a caller that must know whether it worked has to
    // test the handle afterwards.
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour);
    BOOL CreatePenIndirect(const LOGPEN* pen);
    // The cast is unchecked: it relies on m_hObject holding a pen, which the untyped Attach of the
    // base does not enforce through its parameter.
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    int GetLogPen(LOGPEN* pen) const { return GetObject(sizeof(LOGPEN), pen); }
    static CPen* FromHandle(HPEN pen);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Explicit, because COLORREF is a plain integer and could otherwise turn into a temporary
    // brush in a function argument.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateBrushIndirect(const LOGBRUSH* brush);
    BOOL CreateSysColorBrush(int index);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    int GetLogBrush(LOGBRUSH* brush) const { return GetObject(sizeof(LOGBRUSH), brush); }
    static CBrush* FromHandle(HBRUSH brush);
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                    BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName);
    // The size is in tenths of a point, so 90 asks for a 9-point font.
    BOOL CreatePointFont(int pointSizeTenths, LPCTSTR faceName, class CDC* dc = nullptr);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    int GetLogFont(LOGFONT* font) const { return GetObject(sizeof(LOGFONT), font); }
    static CFont* FromHandle(HFONT font);
};

class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCTSTR name);
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
    static CBitmap* FromHandle(HBITMAP bitmap);
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom);
    BOOL CreateRectRgnIndirect(LPCRECT rect);
    int CombineRgn(const CRgn* a, const CRgn* b, int mode);
    // RGN_COPY uses just the first source, hence the null second one.
    int CopyRgn(const CRgn* source) { return CombineRgn(source, nullptr, RGN_COPY); }
    void SetRectRgn(int left, int top, int right, int bottom);
    int OffsetRgn(int dx, int dy);
    int GetRgnBox(LPRECT rect) const;
    BOOL PtInRegion(int x, int y) const;
    BOOL PtInRegion(POINT point) const { return PtInRegion(point.x, point.y); }
    BOOL RectInRegion(LPCRECT rect) const;
    BOOL EqualRgn(const CRgn* other) const;
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN region);
};

namespace platform::gdi {
// The module whose resources CBitmap::LoadBitmap reads; the window layer sets it with the
// framework's resource handle.
void SetBitmapResourceModule(HINSTANCE instance);
HINSTANCE BitmapResourceModule();
} // namespace platform::gdi

/*
 * Declares a Win32-style drawing interface: handle types, constants, plain structs and free
 * functions. A caller gets a DC, creates or fetches objects and selects them with SelectObject;
 * later output calls draw with what is selected at that moment. SelectObject hands back the object
 * selected before, which has to be selected again before the new one is deleted, because an object
 * held by a DC cannot be deleted. Colours, modes and origins are also state of the DC, which
 * SaveDC and RestoreDC keep and bring back.
 */
#pragma once

// Drawing: device contexts, pens, brushes, fonts, bitmaps, regions, blits and text, with the
// handheld's pixel rules. Rectangles cover [left, right) x [top, bottom); lines leave out their
// end point; nothing is antialiased, text included, so every pixel a caller expects can be
// checked. A stale or deleted handle is refused with ERROR_INVALID_HANDLE.

#include "platform/base/Geometry.h"
#include "platform/base/Types.h"

// Each handle type points to a struct of its own, so passing an HPEN where an HFONT is expected
// does not compile. All of them still convert to HGDIOBJ without a cast, since that is void*; the
// way back needs a cast.
#define DECLARE_KV_GDI_HANDLE(name)                                                                \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    using name = name##__*

DECLARE_KV_GDI_HANDLE(HDC);
DECLARE_KV_GDI_HANDLE(HPEN);
DECLARE_KV_GDI_HANDLE(HFONT);
DECLARE_KV_GDI_HANDLE(HBITMAP);
DECLARE_KV_GDI_HANDLE(HRGN);
DECLARE_KV_GDI_HANDLE(HPALETTE);
#undef DECLARE_KV_GDI_HANDLE
using HGDIOBJ = void*;

// Colours: 0x00BBGGRR.
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// Red sits in the lowest byte: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
#define GetRValue(rgb) (static_cast<BYTE>(static_cast<DWORD>(rgb) & 0xff))
#define GetGValue(rgb) (static_cast<BYTE>((static_cast<DWORD>(rgb) >> 8) & 0xff))
#define GetBValue(rgb) (static_cast<BYTE>((static_cast<DWORD>(rgb) >> 16) & 0xff))
// RGB() leaves the top byte zero, so no real colour equals this value or the two below.
// CLR_INVALID and CLR_NONE are the same number; only the call they are used with tells them apart.
#define CLR_INVALID 0xFFFFFFFFu
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

#ifndef MAKEINTRESOURCE
// The cast to WORD keeps the low 16 bits only, so an id of 0x10005 would become 5. The result is a
// number dressed as a pointer and must not be read as a string.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPTSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
// Id 101 becomes pointer value 0x65, which shifted right by 16 gives 0. A real string lies above
// the first 64 KB of addresses and gives a nonzero result.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
// Code that accepts either kind of DC has to test for this value as well as OBJ_DC, as IsDC in
// Escape.cpp does.
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// System colours.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
// This bit lies far above the largest index, 28, so it can be combined with an index and masked
// off again: COLOR_WINDOW with the flag is 0x40000005.
#define SYS_COLOR_INDEX_FLAG 0x40000000

// Pens and brushes.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Background modes, fill modes, raster operations.
#define TRANSPARENT 1
#define OPAQUE 2
// The fill modes reuse the numbers of the background modes above. The compiler cannot catch a
// mix-up, as SetBkMode and SetPolyFillMode both take a plain int.
#define ALTERNATE 1
#define WINDING 2
#define R2_BLACK 1
// An R2 code less one is a truth table over pen and destination, with bit (2 * pen + destination)
// holding the result. R2_XORPEN is 7, so 6 or binary 0110: set where exactly one of the two is
// set.
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_COPYPEN 13
#define R2_WHITE 16

// Bits 16 to 23 of a raster operation are its truth table, found by applying the operation to 0xF0
// for the pattern, 0xCC for the source and 0xAA for the destination. SRCAND is 0xCC & 0xAA = 0x88,
// and SRCINVERT is 0xCC ^ 0xAA = 0x66.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
// Neither this operation nor PATINVERT depends on the source, as PatBlt needs: 0xF0 alone here,
// and 0xF0 ^ 0xAA = 0x5A there.
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Text alignment.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// This value contains the TA_RIGHT bit (6 is 4 + 2), so a plain test for TA_RIGHT is also true for
// centred text. Mask with TA_CENTER and compare the result.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
// It contains the TA_BOTTOM bit (24 is 16 + 8), so the same care is needed: mask with TA_BASELINE,
// then compare.
#define TA_BASELINE 24
#define GDI_ERROR 0xFFFFFFFFu

// ExtTextOut.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// DrawText.
#define DT_TOP 0x00000000
// Left and top are zero, the absence of the other alignment bits, and cannot be tested with &.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// With this flag DrawText measures and draws nothing; the size goes back through the rectangle,
// which is why that parameter is not const.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_END_ELLIPSIS 0x00008000

// DrawEdge.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER 0x0003
#define BDR_INNER 0x000c
// An edge joins one outer and one inner bit: 0x0001 | 0x0004 = 0x0005. BDR_OUTER and BDR_INNER are
// the masks that take the two parts apart again.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Asks DrawEdge to shrink the caller's rectangle to the area inside the edge, so the rectangle has
// to be writable.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// Regions.
// The handheld's plain ERROR (0) is left out: the name is too common to take as a macro.
#define RGN_ERROR 0
// An empty region is a valid result and differs from RGN_ERROR, so a failure test compares with 0
// and not with NULLREGION.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
// Copies the first source region; the second plays no part.
#define RGN_COPY 5

// Bitmaps and images.
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_MONOCHROME 0x0001
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000
#define LR_DEFAULTSIZE 0x0040
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
// Both parts together, 1 | 2: the mask clears the icon's shape and the image fills it.
#define DI_NORMAL 0x0003

// Font weights, character sets, qualities.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0
// The count includes the terminating zero, so a face name has at most 31 characters.
#define LF_FACESIZE 32

// CFont::CreateFont fills this struct by position, so reordering or inserting fields here would
// silently put its arguments in the wrong places.
struct LOGFONT {
    // A negative height asks for the character height, a positive one for the cell height, which
    // also includes the internal leading.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONTW = LOGFONT;
using PLOGFONT = LOGFONT*;
using LPLOGFONT = LOGFONT*;

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    // This part lies inside tmHeight, while the external leading below is extra space between
    // lines and is not counted in it.
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using LPTEXTMETRIC = TEXTMETRIC*;

struct LOGPEN {
    UINT lopnStyle;
    // Only x is the pen width; y is not used.
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    LONG lbHatch;
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, padding included, so step through rows with this and not
    // with the width times the pixel size.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
using PBITMAP = BITMAP*;
using LPBITMAP = BITMAP*;

// Blue comes first in memory, whereas a COLORREF has red in its lowest byte. Copying one over the
// other swaps red and blue.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the bottom row is stored first, negative means the top row is; the number of
    // rows is the absolute value.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but used as the start of a longer table. A bitmap with a palette
    // needs memory allocated beyond sizeof(BITMAPINFO).
    RGBQUAD bmiColors[1];
};
using PBITMAPINFO = BITMAPINFO*;
using LPBITMAPINFO = BITMAPINFO*;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

struct ICONINFO {
    // TRUE for an icon, FALSE for a cursor; the hotspot has a meaning for a cursor.
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

// Rectangles (free functions).
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT destination, const RECT* source);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
// The right and bottom edges are outside: a rectangle of 0, 0, 10, 10 contains (9, 9) but not (10,
// 9).
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Each side moves, so the width changes by twice dx; negative values shrink the rectangle.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b);
BOOL SubtractRect(LPRECT destination, const RECT* a, const RECT* b);

// Device contexts and objects.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
// A positive value is one that SaveDC returned; a negative one counts back from the newest, so -1
// undoes the latest SaveDC. States saved after the restored one are dropped.
BOOL RestoreDC(HDC hdc, int savedDc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
DWORD GetObjectType(HGDIOBJ object);
int GetObject(HGDIOBJ object, int size, LPVOID buffer);
int GetDeviceCaps(HDC hdc, int index);
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

DWORD GetSysColor(int index);
// A brush obtained here follows later SetSysColors calls, unlike a solid brush made from
// GetSysColor, which keeps the colour it was given.
HBRUSH GetSysColorBrush(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colours);

HPEN CreatePen(int style, int width, COLORREF colour);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HFONT CreateFontIndirect(const LOGFONT* font);

COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
int SetROP2(HDC hdc, int mode);
int GetROP2(HDC hdc);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous);
// The origin is added to logical coordinates on the way to the surface: with x at 20, a pixel
// drawn at x = 5 lands 25 to the right of the DC's own origin.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin);

// Output.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rect);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
// Starts at the current position and moves it to the end point. From (0, 0) to (5, 0) it draws x
// from 0 to 4, so joined segments do not draw their shared point twice.
BOOL LineTo(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
int SetPolyFillMode(HDC hdc, int mode);

// Text.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                const int* dx);
BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count);
int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextExtentPoint(HDC hdc, LPCWSTR text, int count, LPSIZE size);
BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit,
                          LPINT partialExtents, LPSIZE size);
BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC metrics);
// The widths array needs last - first + 1 entries, as both ends are included: 'A' to 'C' takes
// three.
BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, LPINT widths);
int GetTextFace(HDC hdc, int count, LPWSTR faceName);

// Bitmaps and blits.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Gives back through bits a pointer to memory the caller may write directly. The bitmap owns that
// memory when no section is passed, so the pointer ends with the bitmap.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name);
HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop);
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL TransparentBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, UINT transparentColour);
// Unlike TransparentBlt, the source is a plain HANDLE, so the compiler does not check what kind of
// handle is passed.
BOOL TransparentImage(HDC destination, int x, int y, int width, int height, HANDLE source,
                      int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                      COLORREF transparentColour);

// Icons: a colour bitmap and an AND mask, drawn as the handheld does.
HICON CreateIconIndirect(PICONINFO info);
BOOL GetIconInfo(HICON icon, PICONINFO info);
BOOL DestroyIcon(HICON icon);
HICON LoadIcon(HINSTANCE instance, LPCWSTR name);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH flickerFreeBrush, UINT flags);

// Regions and clipping.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// The destination must be an existing region, whose old content is replaced; it may also be one of
// the sources.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, LPRECT rect);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush);
int SelectClipRgn(HDC hdc, HRGN region);
// Can only narrow the clip, as it intersects with the current one. To widen it again, select
// another region or restore a saved state.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT rect);
int GetClipRgn(HDC hdc, HRGN region);

#pragma once

// The drawing layer's objects behind the handles. Not for use outside platform/gdi.

#include "platform/gdi/Gdi.h"

#include <QFont>
#include <QImage>
#include <QRegion>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::gdi::detail {

struct GdiObject {
    virtual ~GdiObject() = default;
    virtual DWORD Type() const = 0;
    bool stock = false; // never deleted
    // DCs (and their saved states) holding the object; a held object cannot be deleted.
    std::atomic<int> holders{0};
};

struct Pen : GdiObject {
    DWORD Type() const override { return OBJ_PEN; }
    LOGPEN log{};
};

struct Bitmap;

struct Brush : GdiObject {
    DWORD Type() const override { return OBJ_BRUSH; }
    LOGBRUSH log{};
    int sysColorIndex = -1; // a system colour brush follows SetSysColors
    QImage pattern;         // pattern brushes only
};

struct Font : GdiObject {
    DWORD Type() const override { return OBJ_FONT; }
    LOGFONT log{};
    QFont qfont;
    TEXTMETRIC metrics{};
};

struct Bitmap : GdiObject {
    ~Bitmap() override; // forgets the texts drawn on it
    DWORD Type() const override { return OBJ_BITMAP; }
    QImage image; // always 32 bits a pixel
    bool monochrome = false;
    WORD bitsPixel = 32;
    // DIB sections: the caller writes `bits` directly; for layouts QImage cannot wrap
    // (bottom-up rows, 24 bits) the two are synchronised around every use.
    std::vector<BYTE> dibBits;
    bool dibSynced = true; // the image wraps dibBits, no copying needed
    LONG dibStride = 0;
    bool dibBottomUp = false;
    std::atomic<bool> selected{false}; // in a memory DC; a bitmap is in at most one
    void Pull();                       // bits -> image
    void Push();                       // image -> bits
};

struct Region : GdiObject {
    DWORD Type() const override { return OBJ_REGION; }
    QRegion region;
};

struct Icon : GdiObject {
    DWORD Type() const override { return 0; }
    QImage colour; // 32 bits
    QImage mask;   // black where the icon shows, white where the background stays
    DWORD hotX = 0, hotY = 0;
    bool isIcon = true;
};

struct DcState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap; // memory DCs
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    POINT current{0, 0};
    POINT brushOrigin{0, 0};
    POINT viewportOrigin{0, 0};
    std::optional<QRegion> clip; // DC coordinates relative to the surface origin
};

struct Dc : GdiObject {
    DWORD Type() const override { return memory ? OBJ_MEMDC : OBJ_DC; }
    std::recursive_mutex lock; // one call at a time on a DC
    bool memory = false;
    QImage* surface = nullptr; // the selected bitmap's image, or the caller's surface
    std::mutex* surfaceLock = nullptr;
    POINT origin{0, 0}; // surface pixel of DC (0, 0) before the viewport origin
    QRegion baseClip;   // surface pixels; the window's visible part
    DcState state;
    std::vector<DcState> saved;

    bool Monochrome() const { return memory && state.bitmap && state.bitmap->monochrome; }
    // Surface pixel offset of logical (0, 0).
    int OffsetX() const { return origin.x + state.viewportOrigin.x; }
    int OffsetY() const { return origin.y + state.viewportOrigin.y; }
    // The region drawing may touch, in surface pixels.
    QRegion EffectiveClip() const;
};

// Holds a DC's lock and its surface's lock while a call touches pixels; also brings a DIB
// section's bits into the image first and back out after.
// With a second DC (a blit's source) both are held, locked together so that two threads
// blitting between the same DCs in opposite directions cannot deadlock.
class SurfaceAccess {
public:
    explicit SurfaceAccess(Dc& dc, Dc* source = nullptr);
    ~SurfaceAccess();
    SurfaceAccess(const SurfaceAccess&) = delete;
    SurfaceAccess& operator=(const SurfaceAccess&) = delete;

private:
    Dc& dc;
    Dc* source;
};

void SetLastErrorInvalidHandle();
HGDIOBJ Register(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle); // null and ERROR_INVALID_HANDLE if unknown
template <class T> std::shared_ptr<T> LookupAs(HGDIOBJ handle) {
    auto object = std::dynamic_pointer_cast<T>(Lookup(handle));
    if (!object) {
        SetLastErrorInvalidHandle();
    }
    return object;
}
HGDIOBJ HandleOf(const GdiObject* object); // the handle an object was registered under

inline QRgb ToQRgb(COLORREF c) {
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF ToColorRef(QRgb c) {
    return RGB(qRed(c), qGreen(c), qBlue(c));
}
// Colours drawn into a monochrome bitmap become black or white.
COLORREF ForSurface(const Dc& dc, COLORREF colour);
COLORREF BrushColour(const Brush& brush);

// Pixel primitives in surface coordinates, limited to `clip`.
void FillSurfaceRect(QImage& surface, const QRegion& clip, const QRect& rect, QRgb colour);
void FillWithBrush(Dc& dc, const QRegion& clip, const QRect& rect, const Brush& brush);
void PutPixel(QImage& surface, const QRegion& clip, int x, int y, QRgb colour, int rop2);

// Blits from an image that belongs to no DC (icons, image lists), as BitBlt would.
BOOL BlitImage(HDC destination, int x, int y, int width, int height, const QImage& source,
               int sourceX, int sourceY, int sourceWidth, int sourceHeight, DWORD rop,
               std::optional<COLORREF> key);

std::shared_ptr<Font> DefaultFont();
std::shared_ptr<Bitmap> DefaultBitmap(); // the 1 x 1 monochrome bitmap of a new memory DC

} // namespace platform::gdi::detail

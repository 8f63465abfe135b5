// Bitmaps, DIB sections, images from files and resources, blits with raster operations,
// transparent blits and icons.

#include "platform/base/Error.h"
#include "platform/base/MissingFiles.h"
#include "platform/base/Path.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/ImageReading.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/TextLog.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::gdi::detail {

namespace {

constexpr QRgb kOpaque = 0xFF000000u;
constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;

// Ternary raster operations: bit (pattern << 2 | source << 1 | destination) of the code's
// third byte is the result bit, computed on every bit of the pixel.
QRgb ApplyRop3(unsigned code, QRgb pattern, QRgb source, QRgb destination) {
    // Each set bit of the code adds one product term. For SRCAND, code 0x88, bits 3 and 7 are set:
    // they give ~p & s & d and p & s & d, which together are s & d.
    QRgb result = 0;
    for (unsigned idx = 0; idx < 8; ++idx) {
        if ((code >> idx) & 1u) {
            QRgb p = (idx & 4u) ? pattern : ~pattern;
            QRgb s = (idx & 2u) ? source : ~source;
            QRgb d = (idx & 1u) ? destination : ~destination;
            result |= p & s & d;
        }
    }
    // The operation also runs over the alpha byte, which a code such as BLACKNESS would clear, so
    // it is forced back to opaque.
    return (result & 0x00FFFFFFu) | kOpaque;
}

// Compares the result bits where the source bit is 1 (2, 3, 6, 7) with those where it is 0 (0, 1,
// 4, 5); if they agree, the source has no influence. 0xCC gives 0x33 against 0 and needs a source,
// 0xF0 gives 0x30 on both sides and does not.
bool RopUsesSource(unsigned code) {
    return ((code >> 2) & 0x33u) != (code & 0x33u);
}
// The same test for the pattern, whose bit splits the code into its high and low halves: 0xF0
// gives F against 0 and uses it, 0xCC gives C twice and does not.
bool RopUsesPattern(unsigned code) {
    return ((code >> 4) & 0x0Fu) != (code & 0x0Fu);
}

// Holds the encoded bytes by module and number; LoadImage decodes them at each load. Separate maps
// let a bitmap and an icon share a number.
struct ResourceTables {
    std::mutex lock; // guards both maps
    std::map<std::pair<HINSTANCE, UINT>, QByteArray> bitmaps;
    std::map<std::pair<HINSTANCE, UINT>, QByteArray> icons;
};

// Created at first use and deliberately not deleted, so the tables can be used from static
// constructors and destructors in whatever order those run.
ResourceTables& Resources() {
    static auto* tables = new ResourceTables;
    return *tables;
}

} // namespace

// The surface is known to the text log by the address of its image, and a later bitmap may get the
// same address, so the log is told before the image goes.
Bitmap::~Bitmap() {
    NoteSurfaceGone(&image);
}

// Brings what was written through the DIB's bits into the image, and must run before the image is
// read. It does nothing for a bitmap without DIB bits or one whose image lies directly on them.
// For a bottom-up DIB of height 3, image row 0 comes from stored row 2.
void Bitmap::Pull() {
    if (dibSynced || dibBits.empty()) {
        return;
    }
    int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const BYTE* src =
            dibBits.data() + static_cast<size_t>(dibBottomUp ? h - 1 - y : y) * dibStride;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (bitsPixel == 24) {
                row[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            } else {
                // The bytes are blue, green, red; the fourth is ignored, since qRgb makes the
                // pixel opaque.
                row[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
            }
        }
    }
}

// The reverse of Pull: carries drawing on the image back to the bits the program sees, with the
// same row order. The fourth byte of a 32-bit pixel and the padding at the end of a row are left
// as they were.
void Bitmap::Push() {
    if (dibSynced || dibBits.empty()) {
        return;
    }
    int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        BYTE* dst = dibBits.data() + static_cast<size_t>(dibBottomUp ? h - 1 - y : y) * dibStride;
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            int bytes = bitsPixel / 8;
            dst[bytes * x] = static_cast<BYTE>(qBlue(row[x]));
            dst[bytes * x + 1] = static_cast<BYTE>(qGreen(row[x]));
            dst[bytes * x + 2] = static_cast<BYTE>(qRed(row[x]));
        }
    }
}

namespace {

// Monochrome bitmaps also use 32-bit pixels, held as black or white; the flag is what makes blits
// convert colours. Returns null when the image cannot be allocated, and leaves the last error to
// the caller.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, bool monochrome) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->image = QImage(width, height, QImage::Format_RGB32);
    if (bitmap->image.isNull()) {
        return nullptr;
    }
    bitmap->image.fill(kBlack);
    bitmap->monochrome = monochrome;
    bitmap->bitsPixel = monochrome ? 1 : 32;
    return bitmap;
}

// The format is detected from the bytes themselves. Undecodable or empty data leaves a null image,
// which the caller must test for.
QImage Decode(const QByteArray& bytes) {
    QImage image;
    WhileImageReadersLive([&] { image.loadFromData(bytes); });
    return image;
}

// A side of zero or less keeps the image's own size: a 32 by 32 image asked for at 16 by 0 becomes
// 16 by 32. The fast transformation picks existing pixels instead of blending, so colours used as
// a transparency key stay exact.
QImage ScaledTo(const QImage& image, int width, int height) {
    if ((width <= 0 && height <= 0) || (width == image.width() && height == image.height())) {
        return image;
    }
    return image.scaled(width > 0 ? width : image.width(), height > 0 ? height : image.height(),
                        Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

HBITMAP BitmapFromImage(const QImage& image) {
    auto bitmap = std::make_shared<Bitmap>();
    // Transparent pixels of a PNG show as black, as the handheld's loader gives them.
    bitmap->image = image.convertToFormat(QImage::Format_RGB32);
    return static_cast<HBITMAP>(Register(bitmap));
}

// Turns alpha into the mask and image pair that DrawIconEx combines. Where the picture is
// transparent the mask is white and the image black, so AND and then XOR leave the destination
// unchanged.
HICON IconFromImage(const QImage& image) {
    auto icon = std::make_shared<Icon>();
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    icon->colour = QImage(argb.size(), QImage::Format_RGB32);
    icon->mask = QImage(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        auto* colour = reinterpret_cast<QRgb*>(icon->colour.scanLine(y));
        auto* mask = reinterpret_cast<QRgb*>(icon->mask.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // A mask has no partial transparency, so alpha is cut at half: 127 is dropped, 128
            // shows in full colour.
            bool shows = qAlpha(src[x]) >= 128;
            colour[x] = shows ? (src[x] | kOpaque) : kBlack;
            mask[x] = shows ? kBlack : kWhite;
        }
    }
    return reinterpret_cast<HICON>(Register(icon));
}

// A blit's source: the pixels of a DC's surface, read in DC coordinates.
struct SourcePixels {
    // Borrowed, so the image must outlive this object. The pixels are read as QRgb, which requires
    // a 32-bit format.
    const QImage* image = nullptr;
    int offsetX = 0, offsetY = 0;
    bool monochrome = false;
    COLORREF bkColour = RGB(255, 255, 255);

    // Must hold before At is called for the same point, because At does no bounds check of its
    // own.
    bool Valid(int x, int y) const {
        int px = x + offsetX, py = y + offsetY;
        return px >= 0 && py >= 0 && px < image->width() && py < image->height();
    }
    QRgb At(int x, int y) const {
        return reinterpret_cast<const QRgb*>(image->constScanLine(y + offsetY))[x + offsetX];
    }
};

SourcePixels SourceOf(const Dc& dc) {
    return {dc.surface, dc.OffsetX(), dc.OffsetY(), dc.Monochrome(), dc.state.bkColour};
}

// Source pixels meeting a destination of another depth: monochrome to colour takes the
// destination's text (0) and background (1) colours; colour to monochrome gives white exactly
// where the source has its background colour.
QRgb ConvertSource(QRgb pixel, const SourcePixels& source, const Dc& destination) {
    // Monochrome pixels are stored as black or white, so a nonzero colour part stands for a 1 bit.
    if (source.monochrome && !destination.Monochrome()) {
        return (pixel & 0x00FFFFFFu) ? ToQRgb(destination.state.bkColour)
                                     : ToQRgb(destination.state.textColour);
    }
    if (!source.monochrome && destination.Monochrome()) {
        return (pixel & 0x00FFFFFFu) == (ToQRgb(source.bkColour) & 0x00FFFFFFu) ? kWhite : kBlack;
    }
    return pixel;
}

// Takes surface coordinates and subtracts the DC's origin and the brush origin, so the pattern is
// anchored to the DC and adjacent fills join without a seam.
QRgb PatternAt(const Dc& dc, int surfaceX, int surfaceY) {
    const Brush& brush = *dc.state.brush;
    if (brush.log.lbStyle == BS_NULL) {
        return kBlack;
    }
    if (brush.pattern.isNull()) {
        return ToQRgb(ForSurface(dc, BrushColour(brush)));
    }
    int pw = brush.pattern.width(), ph = brush.pattern.height();
    int x = surfaceX - dc.origin.x - dc.state.brushOrigin.x;
    int y = surfaceY - dc.origin.y - dc.state.brushOrigin.y;
    // C++ gives a negative remainder left of or above the anchor, so the width is added and the
    // remainder taken again: for x = -1 and a width of 8, (-1 + 8) % 8 is column 7.
    return reinterpret_cast<const QRgb*>(
        brush.pattern.constScanLine((y % ph + ph) % ph))[(x % pw + pw) % pw];
}

// Maps destination column i of `count` onto a source span, nearest neighbour; a negative
// extent on one side mirrors.
int MapIndex(int i, int count, int sourceCount) {
    // Samples at the centre of the destination pixel. With count 4 and sourceCount 2, i = 0 to 3
    // gives 0, 0, 1, 1. For i from 0 to count - 1 the result stays below sourceCount; count must
    // not be zero, and the 64-bit product avoids overflow.
    return static_cast<int>((2LL * i + 1) * sourceCount / (2LL * count));
}

struct Span {
    int start, extent;
    bool mirrored;
};

// Makes the extent positive and remembers the direction. A start of 10 with extent -4 becomes
// start 7, extent 4, mirrored, covering 7 to 10.
Span Normalised(int start, int extent) {
    if (extent < 0) {
        return {start + extent + 1, -extent, true}; // the run ends at `start` itself
    }
    return {start, extent, false};
}

// The general blit: destination rectangle (DC coordinates) from a source rectangle, with an
// optional colour key.
// Copies overwrite the texts under them and bring the source's along; a mask or an inversion
// keeps what is drawn beneath.
void NoteBlit(const Dc& dest, const QRect& target, const Dc* source, const QRect& sourceRect,
              unsigned code, bool keyed) {
    constexpr unsigned kSourceCopy = 0xCC, kPatternCopy = 0xF0, kBlackness = 0x00,
                       kWhiteness = 0xFF;
    // These are the cases treated as replacing what lies beneath. A keyed blit counts among them
    // although it leaves the pixels of the key colour alone.
    const bool replaces = keyed || code == kSourceCopy || code == kPatternCopy ||
                          code == kBlackness || code == kWhiteness;
    const QRegion clip = dest.EffectiveClip();
    // The source is null when the pixels come from a bare image or the operation needs none. There
    // are then no texts to bring along, and the old ones are just marked as covered.
    if (source && replaces) {
        NoteCopied(source->surface, sourceRect, dest.surface, target, clip);
    } else if (replaces) {
        NoteCovered(dest.surface, clip.intersected(target));
    }
}

// The shared path behind the blit functions below. The source is either sourceImage, which wins
// when given, or the DC hsource; neither is needed when the operation ignores the source. A key
// makes the source necessary whatever the operation.
BOOL Blit(HDC hdest, int x, int y, int width, int height, HDC hsource, const QImage* sourceImage,
          int sx, int sy, int sw, int sh, DWORD rop, std::optional<COLORREF> key) {
    auto dest = LookupAs<Dc>(hdest);
    if (!dest || !dest->surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The operation's index is the third byte of the code: SRCCOPY, 0x00CC0020, gives 0xCC.
    unsigned code = (rop >> 16) & 0xFFu;
    bool needsSource = key.has_value() || RopUsesSource(code);
    std::shared_ptr<Dc> source;
    if (needsSource && !sourceImage) {
        source = LookupAs<Dc>(hsource);
        if (!source || !source->surface) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    Span dx = Normalised(x, width), dy = Normalised(y, height);
    Span sxs = Normalised(sx, sw), sys = Normalised(sy, sh);
    // An empty rectangle is a success with nothing drawn. Leaving here also keeps a zero count out
    // of MapIndex, which divides by it.
    if (dx.extent == 0 || dy.extent == 0 || (needsSource && (sxs.extent == 0 || sys.extent == 0))) {
        return TRUE;
    }
    // Mirroring on both sides cancels out, so an axis is flipped when exactly one of its two
    // extents was negative.
    bool flipX = dx.mirrored != sxs.mirrored, flipY = dy.mirrored != sys.mirrored;
    // Lives until the function returns, so it spans every pixel access below. The source pointer
    // is null when no source DC is used.
    SurfaceAccess access(*dest, source.get());

    SourcePixels pixels;
    QImage copy;
    if (needsSource) {
        if (sourceImage) {
            // A bare image has no DC, so its coordinates are pixel positions and white serves as
            // its background if the destination is monochrome.
            pixels = {sourceImage, 0, 0, false, RGB(255, 255, 255)};
        } else {
            pixels = SourceOf(*source);
            if (source->surface == dest->surface) {
                // The copy is declared outside this block because pixels.image points at it until
                // the loops end.
                copy = source->surface->copy(); // overlapping scrolls read the old pixels
                pixels.image = &copy;
            }
        }
    }
    const bool sameSize = sxs.extent == dx.extent && sys.extent == dy.extent;
    // From DC to surface coordinates, which the clip region and the scan lines use.
    QRect target(dx.start + dest->OffsetX(), dy.start + dest->OffsetY(), dx.extent, dy.extent);
    NoteBlit(*dest, target, needsSource && !sourceImage ? source.get() : nullptr,
             QRect(sxs.start + pixels.offsetX, sys.start + pixels.offsetY, sxs.extent, sys.extent),
             code, key.has_value());
    // Plain copies of same-sized pixels of the same depth go row by row.
    const bool plainCopy = code == 0xCC && sameSize && !flipX && !flipY && !key && needsSource &&
                           pixels.monochrome == dest->Monochrome();
    // The clip can consist of several rectangles; each is drawn by itself, with source positions
    // still measured from the whole target, so the pieces fit together.
    for (const QRect& part : dest->EffectiveClip().intersected(target)) {
        if (plainCopy) {
            int srcX = sxs.start + (part.left() - target.left());
            int srcY = sys.start + (part.top() - target.top());
            // With no scaling, two opposite corners inside the source prove the whole part is
            // inside, and the rows need no further checks. Otherwise the part falls through to the
            // loop below, which tests pixel by pixel.
            if (pixels.Valid(srcX, srcY) &&
                pixels.Valid(srcX + part.width() - 1, srcY + part.height() - 1)) {
                for (int j = 0; j < part.height(); ++j) {
                    const QRgb* from = &reinterpret_cast<const QRgb*>(pixels.image->constScanLine(
                        srcY + j + pixels.offsetY))[srcX + pixels.offsetX];
                    auto* to = reinterpret_cast<QRgb*>(dest->surface->scanLine(part.top() + j)) +
                               part.left();
                    std::transform(from, from + part.width(), to,
                                   [](QRgb pixel) { return pixel | kOpaque; });
                }
                continue;
            }
        }
        for (int py = part.top(); py <= part.bottom(); ++py) {
            auto* row = reinterpret_cast<QRgb*>(dest->surface->scanLine(py));
            // The row within the whole target, not within this clipped part. Flipped with an
            // extent of 10, row 0 reads row 9.
            int j = py - target.top();
            if (flipY) {
                j = dy.extent - 1 - j;
            }
            int srcY = sys.start + (sameSize ? j : MapIndex(j, dy.extent, sys.extent));
            for (int px = part.left(); px <= part.right(); ++px) {
                QRgb s = 0;
                if (needsSource) {
                    int i = px - target.left();
                    if (flipX) {
                        i = dx.extent - 1 - i;
                    }
                    int srcX = sxs.start + (sameSize ? i : MapIndex(i, dx.extent, sxs.extent));
                    // Where the source rectangle reaches beyond its surface, the destination pixel
                    // is left unchanged.
                    if (!pixels.Valid(srcX, srcY)) {
                        continue;
                    }
                    s = pixels.At(srcX, srcY);
                    // Compared before ConvertSource, so the key refers to the source's own
                    // colours. The masks leave alpha out of the comparison.
                    if (key && (s & 0x00FFFFFFu) == (ToQRgb(*key) & 0x00FFFFFFu)) {
                        continue;
                    }
                    s = ConvertSource(s, pixels, *dest);
                }
                // A plain copy skips the bitwise evaluation, and with it the pattern lookup.
                if (code == 0xCC) {
                    row[px] = s | kOpaque;
                } else {
                    // The pattern is looked up just for codes that depend on it; row[px] still
                    // holds the old destination pixel when it is passed in.
                    QRgb p = RopUsesPattern(code) ? PatternAt(*dest, px, py) : 0;
                    row[px] = ApplyRop3(code, p, s, row[px]);
                }
            }
        }
    }
    return TRUE;
}

// Null bits leave the bitmap black, as NewBitmap filled it.
std::shared_ptr<Bitmap> MonochromeFromBits(int width, int height, const void* bits) {
    auto bitmap = NewBitmap(width, height, true);
    if (!bitmap) {
        return nullptr;
    }
    if (bits) {
        // Rows of 1-bit pixels padded to 16 bits, first pixel in the high bit; 1 is white.
        int stride = ((width + 15) / 16) * 2;
        const auto* data = static_cast<const BYTE*>(bits);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bitmap->image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // For a width of 20 the stride is (35 / 16) * 2 = 4 bytes, and pixel 9 is found in
                // byte 1 of its row, shifted right by 6.
                bool set = (data[y * stride + x / 8] >> (7 - x % 8)) & 1;
                row[x] = set ? kWhite : kBlack;
            }
        }
    }
    return bitmap;
}

} // namespace

// Draws from an image that has no handle. Its pixels are read as QRgb, so it must be in a 32-bit
// format, and it must stay alive and unchanged during the call.
BOOL BlitImage(HDC destination, int x, int y, int width, int height, const QImage& source,
               int sourceX, int sourceY, int sourceWidth, int sourceHeight, DWORD rop,
               std::optional<COLORREF> key) {
    return Blit(destination, x, y, width, height, nullptr, &source, sourceX, sourceY, sourceWidth,
                sourceHeight, rop, key);
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace platform {

// Copies the bytes, so the caller's buffer may go afterwards. Registering the same number again
// for a module replaces the earlier data. Null with a nonzero size is ignored; null with size 0
// stores an empty entry, which LoadImage later refuses with ERROR_BAD_FORMAT.
void RegisterBitmapResource(HINSTANCE instance, UINT id, const void* bytes, SIZE_T size) {
    if (!bytes && size) {
        return;
    }
    auto& tables = Resources();
    std::scoped_lock guard(tables.lock);
    tables.bitmaps[{instance, id}] =
        QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

// Follows the same rules as bitmap resources but fills the icon table, so the number does not
// clash with a bitmap's.
void RegisterIconResource(HINSTANCE instance, UINT id, const void* bytes, SIZE_T size) {
    if (!bytes && size) {
        return;
    }
    auto& tables = Resources();
    std::scoped_lock guard(tables.lock);
    tables.icons[{instance, id}] =
        QByteArray(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

} // namespace platform

namespace platform::gdi {

// The pointer leads into the bitmap object and gives no ownership, so it must not be used after
// the bitmap is gone. Pull runs first so that pixels written through a DIB's bits are seen.
QImage* BitmapImage(HBITMAP handle) {
    auto bitmap = LookupAs<Bitmap>(handle);
    if (!bitmap) {
        return nullptr;
    }
    bitmap->Pull();
    return &bitmap->image;
}

HBITMAP CreateBitmapFromImage(const QImage& image) {
    if (image.isNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return BitmapFromImage(image);
}

} // namespace platform::gdi

// An empty size yields the handle of the existing default bitmap instead of a new object.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return nullptr;
    }
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width == 0 || height == 0) {
        return static_cast<HBITMAP>(HandleOf(DefaultBitmap().get()));
    }
    bool monochrome;
    {
        // The lock covers just the look at the DC; the allocation, which may be large, happens
        // after it is released.
        std::scoped_lock guard(dc->lock);
        // A fresh memory DC holds a monochrome bitmap, so its compatible bitmaps are too.
        monochrome = dc->Monochrome();
    }
    auto bitmap = NewBitmap(width, height, monochrome);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

// Takes 1, 24 and 32 bits per pixel and copies the caller's bits; other depths give
// ERROR_NOT_SUPPORTED. Null bits leave a black bitmap.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Bitmap> bitmap;
    if (bitsPerPixel == 1) {
        bitmap = MonochromeFromBits(width, height, bits);
    } else if (bitsPerPixel == 24 || bitsPerPixel == 32) {
        bitmap = NewBitmap(width, height, false);
        if (bitmap && bits) {
            int bytes = static_cast<int>(bitsPerPixel / 8);
            // A row of 3 pixels at 24 bits has 9 bytes and is padded to 10. CreateDIBSection
            // differs: its rows are padded to 32 bits.
            int stride = ((width * bytes + 1) / 2) * 2; // rows padded to 16 bits
            const auto* data = static_cast<const BYTE*>(bits);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(bitmap->image.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const BYTE* p = data + y * stride + x * bytes;
                    row[x] = qRgb(p[2], p[1], p[0]);
                }
            }
        }
        if (bitmap) {
            // NewBitmap recorded 32, so a 24-bit request has to be noted here. The pixels
            // themselves are held in 32 bits either way.
            bitmap->bitsPixel = static_cast<WORD>(bitsPerPixel);
        }
    } else {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    // Cleared before the checks, so the caller sees null on the failures below.
    if (bits) {
        *bits = nullptr;
    }
    if (!info || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    LONG width = header.biWidth;
    LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // Bounds the size calculations: the largest section takes 16384 * 4 * 16384 bytes, which is 1
    // GiB.
    constexpr LONG kMaxSide = 16384;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        (header.biBitCount != 24 && header.biBitCount != 32) ||
        (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->bitsPixel = header.biBitCount;
    // Rows are padded to 32 bits: 3 pixels at 24 bits are 72 bits, rounded up to 3 words or 12
    // bytes.
    bitmap->dibStride = ((width * header.biBitCount + 31) / 32) * 4;
    bitmap->dibBottomUp = header.biHeight > 0;
    // The caller receives a pointer into this vector and the image may lie on it too, so it must
    // not be resized while the bitmap exists.
    bitmap->dibBits.assign(static_cast<size_t>(bitmap->dibStride) * height, 0);
    if (header.biBitCount == 32 && !bitmap->dibBottomUp) {
        // The layouts agree: the image works on the caller's bits directly.
        bitmap->image =
            QImage(bitmap->dibBits.data(), width, height, bitmap->dibStride, QImage::Format_RGB32);
        bitmap->dibSynced = true;
    } else {
        // For 24-bit or bottom-up rows the image is a separate buffer, so Pull is needed before
        // reading it and Push after drawing on it.
        bitmap->image = QImage(width, height, QImage::Format_RGB32);
        bitmap->image.fill(kBlack);
        bitmap->dibSynced = false;
    }
    if (bits) {
        *bits = bitmap->dibBits.data();
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

// Zero sizes keep the picture's own dimensions.
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// Gets a picture from a file or the registered resources, then scales it and wraps it as a bitmap
// or an icon. The result is an HBITMAP or an HICON depending on type.
HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    if (!name || (type != IMAGE_BITMAP && type != IMAGE_ICON)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QImage image;
    if (flags & LR_LOADFROMFILE) {
        if (IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        std::filesystem::path path = platform::HandheldToLinuxPath(name);
        if (path.empty()) {
            return nullptr;
        }
        std::error_code error;
        // The error_code overload keeps a file system error from throwing; such an error is
        // treated like a missing file.
        if (!std::filesystem::is_regular_file(path, error)) {
            platform::NoteMissingFile(path);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        platform::gdi::WhileImageReadersLive([&] {
            QImageReader reader(QString::fromStdString(path.string()));
            image = reader.read();
        });
        if (image.isNull()) {
            SetLastError(ERROR_BAD_FORMAT);
            return nullptr;
        }
    } else {
        if (!IS_INTRESOURCE(name)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND); // resources are numbered only
            return nullptr;
        }
        // For a numbered resource the name is not a string: the pointer's value is the number
        // itself.
        UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
        QByteArray bytes;
        {
            auto& tables = Resources();
            std::scoped_lock guard(tables.lock);
            auto& table = type == IMAGE_BITMAP ? tables.bitmaps : tables.icons;
            auto it = table.find({instance, id});
            if (it == table.end()) {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return nullptr;
            }
            // Taken while the lock is held, so that decoding can run without it and a new
            // registration cannot change these bytes. QByteArray shares its data, which makes this
            // cheap.
            bytes = it->second;
        }
        image = Decode(bytes);
        if (image.isNull()) {
            SetLastError(ERROR_BAD_FORMAT);
            return nullptr;
        }
    }
    image = ScaledTo(image, width, height);
    if (type == IMAGE_ICON) {
        return IconFromImage(image);
    }
    return BitmapFromImage(image);
}

HBRUSH CreatePatternBrush(HBITMAP handle) {
    auto bitmap = LookupAs<Bitmap>(handle);
    if (!bitmap) {
        return nullptr;
    }
    auto brush = std::make_shared<Brush>();
    // The style stays solid even though a pattern is set; PatternAt looks at the pattern first, so
    // this colour is not used there.
    brush->log = {BS_SOLID, 0, 0};
    bitmap->Pull();
    // A snapshot: later drawing on the bitmap, or deleting it, does not change the brush.
    brush->pattern = bitmap->image.copy();
    return static_cast<HBRUSH>(Register(brush));
}

// The destination's size is also passed as the source's, so there is no scaling, and a negative
// size mirrors both sides and cancels out.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop) {
    return Blit(destination, x, y, width, height, source, nullptr, sourceX, sourceY, width, height,
                rop, std::nullopt);
}

// Sizes may differ, which scales by nearest neighbour, and opposite signs on an axis mirror the
// picture.
BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight, DWORD rop) {
    return Blit(destination, x, y, width, height, source, nullptr, sourceX, sourceY, sourceWidth,
                sourceHeight, rop, std::nullopt);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    unsigned code = (rop >> 16) & 0xFFu;
    // There is no source DC here, so operations such as SRCCOPY are refused, while PATCOPY,
    // BLACKNESS and DSTINVERT pass. The source arguments below are placeholders that Blit does not
    // read.
    if (RopUsesSource(code)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Blit(hdc, x, y, width, height, nullptr, nullptr, 0, 0, width, height, rop, std::nullopt);
}

BOOL TransparentBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, UINT transparentColour) {
    // Negative sizes, which StretchBlt takes as mirroring, are refused here.
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Blit(destination, x, y, width, height, source, nullptr, sourceX, sourceY, sourceWidth,
                sourceHeight, SRCCOPY, transparentColour);
}

BOOL TransparentImage(HDC destination, int x, int y, int width, int height, HANDLE source,
                      int sourceX, int sourceY, int sourceWidth, int sourceHeight,
                      COLORREF transparentColour) {
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The source may be a DC or a bitmap that is not selected anywhere.
    auto object = Lookup(source);
    if (auto bitmap = std::dynamic_pointer_cast<Bitmap>(object)) {
        bitmap->Pull();
        // The blit reads a private copy, so it works even when the bitmap is also the one selected
        // into the destination.
        QImage pixels = bitmap->image.copy();
        return Blit(destination, x, y, width, height, nullptr, &pixels, sourceX, sourceY,
                    sourceWidth, sourceHeight, SRCCOPY, transparentColour);
    }
    if (!std::dynamic_pointer_cast<Dc>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Blit(destination, x, y, width, height, static_cast<HDC>(source), nullptr, sourceX,
                sourceY, sourceWidth, sourceHeight, SRCCOPY, transparentColour);
}

// The mask is required and the colour bitmap optional. The icon takes copies of the pixels, so the
// caller still owns both bitmaps and may delete them afterwards.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mask = LookupAs<Bitmap>(info->hbmMask);
    auto colour = info->hbmColor ? LookupAs<Bitmap>(info->hbmColor) : nullptr;
    if (!mask || (info->hbmColor && !colour)) {
        return nullptr;
    }
    auto icon = std::make_shared<Icon>();
    icon->isIcon = info->fIcon != FALSE;
    icon->hotX = info->xHotspot;
    icon->hotY = info->yHotspot;
    mask->Pull();
    if (colour) {
        colour->Pull();
        icon->colour = colour->image.copy();
        icon->mask = mask->image.copy();
    } else {
        // A monochrome icon: the mask's upper half is the AND mask, the lower the XOR image.
        int h = mask->image.height() / 2;
        // A mask of 16 by 32 gives a 16 by 16 icon: rows 0 to 15 are the mask, rows 16 to 31 the
        // image.
        icon->mask = mask->image.copy(0, 0, mask->image.width(), h);
        icon->colour = mask->image.copy(0, h, mask->image.width(), h);
    }
    return reinterpret_cast<HICON>(Register(icon));
}

// Creates two new bitmaps at each call, which the caller owns and has to delete.
BOOL GetIconInfo(HICON handle, PICONINFO info) {
    auto icon = LookupAs<Icon>(handle);
    if (!icon) {
        return FALSE;
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->fIcon = icon->isIcon;
    info->xHotspot = icon->hotX;
    info->yHotspot = icon->hotY;
    info->hbmColor = BitmapFromImage(icon->colour);
    info->hbmMask = BitmapFromImage(icon->mask);
    // BitmapFromImage builds an ordinary colour bitmap, so the mask is looked up again and marked
    // as monochrome; blits from it then convert with the destination's text and background
    // colours.
    if (auto mask = LookupAs<Bitmap>(info->hbmMask)) {
        mask->monochrome = true;
        mask->bitsPixel = 1;
    }
    return TRUE;
}

BOOL DestroyIcon(HICON handle) {
    // Checking the type first keeps this from deleting a bitmap, brush or other object passed by
    // mistake.
    if (!LookupAs<Icon>(handle)) {
        return FALSE;
    }
    return DeleteObject(handle);
}

HICON LoadIcon(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HICON>(LoadImage(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
}

// The zero sizes mean the icon's own, and DI_NORMAL combines the mask and image steps of
// DrawIconEx.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH,
                UINT flags) {
    auto icon = LookupAs<Icon>(handle);
    if (!icon) {
        return FALSE;
    }
    // A size of zero or less takes the icon's own; another size makes Blit stretch both pictures
    // the same way, so they stay aligned.
    int w = width > 0 ? width : icon->colour.width();
    int h = height > 0 ? height : icon->colour.height();
    int iw = icon->colour.width(), ih = icon->colour.height();
    QImage mask = icon->mask, colour = icon->colour;
    BOOL ok = TRUE;
    // The handheld's icon: the destination is ANDed with the mask, then XORed with the image.
    if (flags & DI_MASK) {
        // A white mask pixel keeps the destination and a black one clears it to black, which
        // prepares it for the image.
        ok = Blit(hdc, x, y, w, h, nullptr, &mask, 0, 0, iw, ih, SRCAND, std::nullopt);
    }
    if (ok && (flags & DI_IMAGE)) {
        // XOR with the cleared pixels yields the icon's colour, and the image's black leaves the
        // kept ones alone. Without the mask step nothing was cleared, so the image is copied as a
        // full rectangle.
        ok = Blit(hdc, x, y, w, h, nullptr, &colour, 0, 0, iw, ih,
                  (flags & DI_MASK) ? SRCINVERT : SRCCOPY, std::nullopt);
    }
    return ok;
}

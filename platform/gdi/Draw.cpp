// Lines, rectangles, shapes, edges and single pixels.
//
// Rectangles and lines are set pixel by pixel so they land exactly where the handheld puts
// them; curved shapes go through QPainter with antialiasing off.

#include "platform/base/Error.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/TextLog.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>

namespace platform::gdi::detail {

namespace {

// Surface pixels are written with full alpha, because COLORREF colours carry none and the bit
// operations below can clear it.
constexpr QRgb kOpaqueAlpha = 0xFF000000u;

// R2_ codes 1..16: bit (pen << 1 | destination) of (code - 1) is the result bit.
QRgb ApplyRop2(QRgb pen, QRgb destination, int rop2) {
    // The plain copy is by far the usual case and needs no destination bits, so it skips the
    // table.
    if (rop2 == R2_COPYPEN) {
        return pen | kOpaqueAlpha;
    }
    // R2_XORPEN is 7, so the table is 6, binary 0110: bits 1 and 2 are set, and the result is
    // (~pen & destination) | (pen & ~destination), which is exclusive or.
    unsigned table = static_cast<unsigned>(rop2 - 1);
    QRgb result = 0;
    for (unsigned idx = 0; idx < 4; ++idx) {
        if ((table >> idx) & 1u) {
            QRgb p = (idx & 2u) ? pen : ~pen;
            QRgb d = (idx & 1u) ? destination : ~destination;
            result |= p & d;
        }
    }
    // The inverted terms also flip the alpha byte, so it is dropped and set to opaque again.
    return (result & 0x00FFFFFFu) | kOpaqueAlpha;
}

void FillRop2Rect(QImage& surface, const QRegion& clip, const QRect& rect, QRgb colour, int rop2) {
    // A copy can fill whole rows; the other codes have to read each destination pixel first.
    if (rop2 == R2_COPYPEN) {
        FillSurfaceRect(surface, clip, rect, colour);
        return;
    }
    for (const QRect& part : clip.intersected(rect)) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(surface.scanLine(y));
            for (int x = part.left(); x <= part.right(); ++x) {
                row[x] = ApplyRop2(colour, row[x], rop2);
            }
        }
    }
}

QRect RectFromLtrb(int left, int top, int right, int bottom) {
    // QRect corners are inclusive while the right and bottom edges of a RECT are not. Edges 0 and
    // 10 become pixels 0 to 9.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Turns logical coordinates into surface pixels. Code that goes on to DrawLine must not do this
// first, because DrawLine adds the offsets itself.
QRect ToSurface(const Dc& dc, const RECT& r) {
    return RectFromLtrb(r.left, r.top, r.right, r.bottom).translated(dc.OffsetX(), dc.OffsetY());
}

// Bresenham, leaving out the end point; dashed pens skip every third pair of dash pixels.
void DrawLine(Dc& dc, const QRegion& clip, int x0, int y0, int x1, int y1) {
    const Pen& pen = *dc.state.pen;
    if (pen.log.lopnStyle == PS_NULL) {
        return;
    }
    QRgb colour = ToQRgb(ForSurface(dc, pen.log.lopnColor));
    // A pen width of zero still draws one pixel, as in GDI.
    int width = std::max<LONG>(1, pen.log.lopnWidth.x);
    int half = width / 2;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // dy is kept negative, so error holds the balance between both axes. From (0,0) to (3,1) it
    // starts at 3 - 1 = 2 and the loop draws (0,0), (1,0) and (2,1), then stops at (3,1) without
    // drawing it.
    int error = dx + dy;
    int x = x0, y = y0;
    int step = 0;
    constexpr int kDashOn = 6, kDashPeriod = 8;
    // Testing before drawing leaves out the end point, so a line whose two ends coincide draws
    // nothing.
    while (x != x1 || y != y1) {
        // Steps 0 to 5 of each eight are drawn and steps 6 and 7 are gaps. The count starts afresh
        // with each line.
        bool on = pen.log.lopnStyle != PS_DASH || (step % kDashPeriod) < kDashOn;
        if (on) {
            int px = x + dc.OffsetX(), py = y + dc.OffsetY();
            if (width == 1) {
                PutPixel(*dc.surface, clip, px, py, colour, dc.state.rop2);
            } else {
                // A wide pen stamps a square at each step. At pixel 10, width 3 covers 9 to 11,
                // and width 2 covers 9 and 10.
                FillRop2Rect(*dc.surface, clip, QRect(px - half, py - half, width, width), colour,
                             dc.state.rop2);
            }
        }
        ++step;
        // Both tests use the value taken before either update. When both pass, x and y move
        // together, which gives a diagonal step.
        int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
}

// QPainter set up for the DC: clip, logical origin, pen and brush, no antialiasing.
void PreparePainter(QPainter& painter, Dc& dc, bool withPen, bool withBrush) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The clip is in surface pixels, so it has to be set before translate; afterwards the painter
    // would shift it by the origin as well.
    painter.setClipRegion(dc.EffectiveClip());
    painter.translate(dc.OffsetX(), dc.OffsetY());
    const Pen& pen = *dc.state.pen;
    if (withPen && pen.log.lopnStyle != PS_NULL) {
        QPen qpen(QColor(ToQRgb(ForSurface(dc, pen.log.lopnColor))));
        int width = std::max<LONG>(1, pen.log.lopnWidth.x);
        // Width 0 is Qt's cosmetic pen, which is one device pixel wide under any transform.
        qpen.setWidth(width == 1 ? 0 : width);
        qpen.setStyle(pen.log.lopnStyle == PS_DASH ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(qpen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    const Brush& brush = *dc.state.brush;
    if (withBrush && brush.log.lbStyle != BS_NULL) {
        painter.setBrush(QColor(ToQRgb(ForSurface(dc, BrushColour(brush)))));
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    // These two codes have a painter mode that matches; with other codes the painter keeps its
    // default mode.
    if (dc.state.rop2 == R2_XORPEN) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    } else if (dc.state.rop2 == R2_NOT) {
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    }
}

// The frame of a rectangle drawn with a pen: a band `width` thick centred on the 1-pixel
// outline [left, right - 1] x [top, bottom - 1].
void FramePenRect(Dc& dc, const QRegion& clip, const QRect& outline, QRgb colour, int width) {
    int half = width / 2;
    // With outline pixels 0 to 9 and width 3, half is 1 and the outer size is 10 - 1 + 3 = 12,
    // giving pixels -1 to 10. The band is then -1 to 1 on the left and 8 to 10 on the right.
    QRect outer(outline.left() - half, outline.top() - half, outline.width() - 1 + width,
                outline.height() - 1 + width);
    QRect inner = outer.adjusted(width, width, -width, -width);
    // On a small box the inner rectangle is empty, nothing is subtracted, and the band is the
    // whole outer box.
    QRegion band = QRegion(outer).subtracted(QRegion(inner));
    // Cutting the band out through the clip touches each pixel once, so codes that read the
    // destination don't apply twice at the corners.
    FillRop2Rect(*dc.surface, clip.intersected(band), outer, colour, dc.state.rop2);
}

} // namespace

// Takes surface pixels, not logical ones. Rows are written without a bounds check, so the clip
// must lie within the surface, which must hold 32-bit pixels.
void FillSurfaceRect(QImage& surface, const QRegion& clip, const QRect& rect, QRgb colour) {
    NoteCovered(&surface, clip.intersected(rect));
    colour |= kOpaqueAlpha;
    for (const QRect& part : clip.intersected(rect)) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(surface.scanLine(y));
            // right() is the last pixel inside, so one is added to get the end pointer std::fill
            // expects.
            std::fill(row + part.left(), row + part.right() + 1, colour);
        }
    }
}

// Lays the brush down as a plain copy whatever the DC's rop2 is; a null brush leaves the surface
// untouched.
void FillWithBrush(Dc& dc, const QRegion& clip, const QRect& rect, const Brush& brush) {
    if (brush.log.lbStyle == BS_NULL) {
        return;
    }
    if (brush.pattern.isNull()) {
        FillSurfaceRect(*dc.surface, clip, rect, ToQRgb(ForSurface(dc, BrushColour(brush))));
        return;
    }
    NoteCovered(dc.surface, clip.intersected(rect));
    // Pattern brushes are aligned to the brush origin in device pixels.
    int pw = brush.pattern.width(), ph = brush.pattern.height();
    // The origin moves with the DC and the brush origin, not with the rectangle, so neighbouring
    // fills join without a seam.
    int ox = dc.origin.x + dc.state.brushOrigin.x, oy = dc.origin.y + dc.state.brushOrigin.y;
    for (const QRect& part : clip.intersected(rect)) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(dc.surface->scanLine(y));
            // In C++ the remainder keeps the sign, so the height is added and reduced again. With
            // y - oy at -3 and a height of 8, it goes -3, 5, 5, and row 5 is used.
            auto* pattern = reinterpret_cast<const QRgb*>(
                brush.pattern.constScanLine(((y - oy) % ph + ph) % ph));
            for (int x = part.left(); x <= part.right(); ++x) {
                row[x] = pattern[((x - ox) % pw + pw) % pw] | kOpaqueAlpha;
            }
        }
    }
}

void PutPixel(QImage& surface, const QRegion& clip, int x, int y, QRgb colour, int rop2) {
    // The clip test is also what keeps the row and column below within the image.
    if (!clip.contains(QPoint(x, y))) {
        return;
    }
    auto* row = reinterpret_cast<QRgb*>(surface.scanLine(y));
    row[x] = ApplyRop2(colour, row[x], rop2);
}

} // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace {

// Finds a DC that can be drawn on; one with no surface counts as an invalid handle. The shared
// pointer keeps the DC alive for the whole call, even if its handle is deleted meanwhile.
std::shared_ptr<Dc> DrawingDc(HDC hdc) {
    auto dc = LookupAs<Dc>(hdc);
    if (dc && !dc->surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc;
}

// The DC for a call that needs an argument: null for a bad DC, and null with
// ERROR_INVALID_PARAMETER when the argument is missing.
std::shared_ptr<Dc> DrawingDc(HDC hdc, bool argumentGiven) {
    auto dc = DrawingDc(hdc);
    if (dc && !argumentGiven) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dc;
}

void Normalise(int& a, int& b) {
    if (a > b) {
        std::swap(a, b);
    }
}

// A shape in the box its corners give, in either order; under two pixels either way it draws
// nothing, as on the handheld.
template <class Draw>
BOOL DrawShape(HDC hdc, int left, int top, int right, int bottom, Draw&& draw) {
    auto dc = DrawingDc(hdc);
    if (!dc) {
        return FALSE;
    }
    Normalise(left, right);
    Normalise(top, bottom);
    // Held until after draw returns, so the DC's state and its pixels are both used inside the
    // access.
    SurfaceAccess access(*dc);
    // A box too small to draw still counts as success: left 10 and right 11 differ by 1, so
    // nothing is drawn and the result is TRUE.
    if (right - left >= 2 && bottom - top >= 2) {
        draw(*dc, left, top, right, bottom);
    }
    return TRUE;
}

// A curved shape, drawn by `paint` into its box.
template <class Paint>
BOOL PaintShape(HDC hdc, int left, int top, int right, int bottom, Paint&& paint) {
    return DrawShape(
        hdc, left, top, right, bottom,
        [&](Dc& dc, int boxLeft, int boxTop, int boxRight, int boxBottom) {
            // The painter ends with this lambda, before DrawShape lets go of the surface access.
            QPainter painter(dc.surface);
            PreparePainter(painter, dc, true, true);
            // Without antialiasing, a one-pixel outline reaches one pixel past the size given to
            // QPainter. A box from 0 to 10 is passed with size 9, so its outline covers pixels 0
            // to 9.
            paint(painter, QRect(boxLeft, boxTop, boxRight - boxLeft - 1, boxBottom - boxTop - 1));
        });
}

// Fills first and frames second, so the pen ends up on top wherever the two meet. It expects
// ordered corners at least two pixels apart, which DrawShape provides.
void DrawRectangle(Dc& dc, int left, int top, int right, int bottom) {
    QRegion clip = dc.EffectiveClip();
    QRect outline = RectFromLtrb(left, top, right, bottom).translated(dc.OffsetX(), dc.OffsetY());
    const Pen& pen = *dc.state.pen;
    if (pen.log.lopnStyle == PS_NULL) {
        // Without a pen the fill stops one pixel short on the right and at the bottom.
        FillWithBrush(dc, clip, outline.adjusted(0, 0, -1, -1), *dc.state.brush);
        return;
    }
    int width = std::max<LONG>(1, pen.log.lopnWidth.x);
    // The part of the pen inside the outline, rounded up: 1 for width 1, 1 for width 2 and 2 for
    // width 3. The fill starts just past it on the left and top.
    int inset = width - width / 2;
    FillWithBrush(dc, clip, outline.adjusted(inset, inset, -inset, -inset), *dc.state.brush);
    QRgb colour = ToQRgb(ForSurface(dc, pen.log.lopnColor));
    if (pen.log.lopnStyle == PS_DASH) {
        // The corners stay in logical coordinates for DrawLine. As each side leaves out its end
        // point, the next side draws that corner, and each one is visited once.
        POINT corners[] = {{left, top},
                           {right - 1, top},
                           {right - 1, bottom - 1},
                           {left, bottom - 1},
                           {left, top}};
        for (int i = 0; i < 4; ++i) {
            DrawLine(dc, clip, corners[i].x, corners[i].y, corners[i + 1].x, corners[i + 1].y);
        }
        return;
    }
    FramePenRect(dc, clip, outline, colour, width);
}

// FillRect and FrameRect: `paint` gets the rectangle on the surface, when it is not empty.
template <class Paint> int BrushRect(HDC hdc, const RECT* rect, HBRUSH hbrush, Paint&& paint) {
    auto dc = DrawingDc(hdc);
    auto brush = LookupAs<Brush>(hbrush);
    if (!dc || !brush) {
        return 0;
    }
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SurfaceAccess access(*dc);
    if (rect->right > rect->left && rect->bottom > rect->top) {
        paint(*dc, ToSurface(*dc, *rect), *brush);
    }
    return 1;
}

// The surface pixel of a logical point, when the clip lets it be touched.
bool ClippedPixel(const Dc& dc, int x, int y, QPoint* pixel) {
    *pixel = QPoint(x + dc.OffsetX(), y + dc.OffsetY());
    // The pixel is filled in even when the answer is false, but it may only be used to index the
    // surface when the answer is true.
    return dc.EffectiveClip().contains(*pixel);
}

} // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
    return BrushRect(hdc, rect, hbrush, [](Dc& dc, const QRect& r, const Brush& brush) {
        FillWithBrush(dc, dc.EffectiveClip(), r, brush);
    });
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
    return BrushRect(hdc, rect, hbrush, [](Dc& dc, const QRect& r, const Brush& brush) {
        // If the rectangle is one or two pixels across, the inner part is empty and the whole
        // rectangle is painted.
        QRegion frame = QRegion(r).subtracted(QRegion(r.adjusted(1, 1, -1, -1)));
        FillWithBrush(dc, dc.EffectiveClip().intersected(frame), r, brush);
    });
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    // DSTINVERT flips the destination bits and uses no brush colour, so a second call restores the
    // pixels. A null rectangle returns FALSE before the DC is looked up.
    return rect ? PatBlt(hdc, rect->left, rect->top, rect->right - rect->left,
                         rect->bottom - rect->top, DSTINVERT)
                : FALSE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return DrawShape(hdc, left, top, right, bottom, DrawRectangle);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    return PaintShape(hdc, left, top, right, bottom, [&](QPainter& painter, const QRect& box) {
        // GDI gives the full width and height of the corner ellipse and Qt takes radii, so both
        // are halved. Dividing by 2.0 keeps an odd width of 5 at 2.5.
        painter.drawRoundedRect(box, width / 2.0, height / 2.0);
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return PaintShape(hdc, left, top, right, bottom,
                      [](QPainter& painter, const QRect& box) { painter.drawEllipse(box); });
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    // Checking the pointer and count up front means the loop below can read the points freely.
    auto dc = DrawingDc(hdc, points && count >= 2);
    if (!dc) {
        return FALSE;
    }
    SurfaceAccess access(*dc);
    QPolygon polygon;
    for (int i = 0; i < count; ++i) {
        polygon << QPoint(points[i].x, points[i].y);
    }
    QPainter painter(dc->surface);
    PreparePainter(painter, *dc, true, true);
    // The points go in as logical coordinates, since PreparePainter has translated the painter. Qt
    // closes the figure from the last point to the first.
    painter.drawPolygon(polygon,
                        dc->state.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    auto dc = DrawingDc(hdc, points && count >= 2);
    if (!dc) {
        return FALSE;
    }
    SurfaceAccess access(*dc);
    QRegion clip = dc->EffectiveClip();
    // Each segment starts on the point the previous one left out, so joints are drawn once and the
    // very last point not at all. The DC's current position is neither used nor moved.
    for (int i = 0; i + 1 < count; ++i) {
        DrawLine(*dc, clip, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    }
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    // Uses the plain lookup because moving the position needs no surface; it works on a DC that
    // has none.
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return FALSE;
    }
    // Reading the old position and storing the new one under one lock keeps another thread from
    // slipping in between.
    std::scoped_lock guard(dc->lock);
    if (previous) {
        *previous = dc->state.current;
    }
    dc->state.current = {x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = DrawingDc(hdc);
    if (!dc) {
        return FALSE;
    }
    SurfaceAccess access(*dc);
    DrawLine(*dc, dc->EffectiveClip(), dc->state.current.x, dc->state.current.y, x, y);
    // The position moves even when a null pen drew nothing. The pixel left out here is the first
    // one the next LineTo draws.
    dc->state.current = {x, y};
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    auto dc = DrawingDc(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    SurfaceAccess access(*dc);
    QPoint pixel;
    if (!ClippedPixel(*dc, x, y, &pixel)) {
        return CLR_INVALID;
    }
    // The caller gets back the colour as converted for this surface, which may differ from the one
    // asked for.
    COLORREF drawn = ForSurface(*dc, colour);
    // Written straight to the surface, so the DC's rop2 has no effect here.
    reinterpret_cast<QRgb*>(dc->surface->scanLine(pixel.y()))[pixel.x()] = ToQRgb(drawn);
    return drawn;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = DrawingDc(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    SurfaceAccess access(*dc);
    QPoint pixel;
    // Reading follows the clip too: a pixel that exists but is clipped away gives CLR_INVALID.
    if (!ClippedPixel(*dc, x, y, &pixel)) {
        return CLR_INVALID;
    }
    return ToColorRef(
        reinterpret_cast<const QRgb*>(dc->surface->constScanLine(pixel.y()))[pixel.x()]);
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    auto dc = DrawingDc(hdc, rect != nullptr);
    if (!dc) {
        return FALSE;
    }
    SurfaceAccess access(*dc);
    QRegion clip = dc->EffectiveClip();
    // The rings shrink this copy, and the caller's rectangle changes only with BF_ADJUST.
    RECT r = *rect;
    auto line = [&](int x, int y, int w, int h, int sysColour) {
        QRect area(x + dc->OffsetX(), y + dc->OffsetY(), w, h);
        FillSurfaceRect(*dc->surface, clip, area, ToQRgb(ForSurface(*dc, GetSysColor(sysColour))));
    };
    // One ring of the edge: the top and left sides first, so the bottom and right colours own
    // the two corners they share.
    auto ring = [&](int topLeft, int bottomRight) {
        int w = r.right - r.left, h = r.bottom - r.top;
        if (w <= 0 || h <= 0) {
            return;
        }
        if (flags & BF_TOP) {
            line(r.left, r.top, w, 1, topLeft);
        }
        if (flags & BF_LEFT) {
            line(r.left, r.top, 1, h, topLeft);
        }
        if (flags & BF_BOTTOM) {
            line(r.left, r.bottom - 1, w, 1, bottomRight);
        }
        if (flags & BF_RIGHT) {
            line(r.right - 1, r.top, 1, h, bottomRight);
        }
        // Only the sides that were drawn move in, so the next ring lies just inside this one. From
        // 0, 0, 10, 10 with all four sides, two rings leave 2, 2, 8, 8.
        r.left += (flags & BF_LEFT) ? 1 : 0;
        r.top += (flags & BF_TOP) ? 1 : 0;
        r.right -= (flags & BF_RIGHT) ? 1 : 0;
        r.bottom -= (flags & BF_BOTTOM) ? 1 : 0;
    };
    // The outer ring has to go first because each ring shrinks the rectangle. With no outer bits,
    // the inner ring sits on the rectangle's own edge.
    UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
    if (flags & BF_MONO) {
        if (outer) {
            ring(COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        }
        if (inner) {
            ring(COLOR_WINDOW, COLOR_WINDOW);
        }
    } else if (flags & BF_FLAT) {
        if (outer) {
            ring(COLOR_BTNSHADOW, COLOR_BTNSHADOW);
        }
        if (inner) {
            ring(COLOR_BTNFACE, COLOR_BTNFACE);
        }
    } else {
        // If both raised and sunken bits are set for a ring, raised wins.
        if (outer & BDR_RAISEDOUTER) {
            ring(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
        } else if (outer & BDR_SUNKENOUTER) {
            ring(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        }
        if (inner & BDR_RAISEDINNER) {
            ring(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        } else if (inner & BDR_SUNKENINNER) {
            ring(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
        }
    }
    // Fills what the rings left over, so it comes after them. On a tiny rectangle the edges may
    // have met or crossed, and then there is no middle.
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top) {
        line(r.left, r.top, r.right - r.left, r.bottom - r.top,
             (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
    }
    if (flags & BF_ADJUST) {
        *rect = r;
    }
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    auto dc = DrawingDc(hdc, rect != nullptr);
    if (!dc) {
        return FALSE;
    }
    SurfaceAccess access(*dc);
    // An empty rectangle is a success with nothing to draw.
    if (rect->right <= rect->left || rect->bottom <= rect->top) {
        return TRUE;
    }
    // Every other pixel of the frame is inverted, on a checkerboard fixed to the device, so a
    // second call over the same rectangle restores what was there.
    QRegion clip = dc->EffectiveClip();
    QRect r = ToSurface(*dc, *rect);
    auto invert = [&](int x, int y) {
        // The parity uses surface coordinates, so moving the rectangle by one pixel doesn't shift
        // the pattern. Pixel (2,4) is inverted and (3,4) is not.
        if (((x + y) & 1) == 0 && clip.contains(QPoint(x, y))) {
            auto* row = reinterpret_cast<QRgb*>(dc->surface->scanLine(y));
            row[x] = (~row[x] & 0x00FFFFFFu) | 0xFF000000u;
        }
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        invert(x, r.top());
        // When the frame is one row high, top and bottom are the same row, and inverting it twice
        // would cancel out. The column test below does the same for a frame one pixel wide.
        if (r.bottom() != r.top()) {
            invert(x, r.bottom());
        }
    }
    // Starts below the top row and stops above the bottom one, because the first loop has already
    // inverted the corners.
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        invert(r.left(), y);
        if (r.right() != r.left()) {
            invert(r.right(), y);
        }
    }
    return TRUE;
}

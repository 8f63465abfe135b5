// Regions and clipping. Clip regions are kept in device pixels relative to the DC's origin;
// IntersectClipRect and ExcludeClipRect take logical coordinates.

#include "platform/base/Error.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/Surface.h"

using namespace platform::gdi::detail;

namespace {

// QRect's corners are inclusive, while right and bottom here lie one past the last pixel, hence
// the - 1: (0, 0, 10, 5) becomes corners (0,0) and (9,4), 10 wide and 5 high. Reversed or equal
// sides give an empty QRect.
QRect FromLtrb(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Turns a region into the result code that the region and clip functions return: nothing, a single
// rectangle, or several.
int Complexity(const QRegion& region) {
    if (region.isEmpty()) {
        return NULLREGION;
    }
    return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The reverse of FromLtrb: the + 1 restores the exclusive edges, so an inclusive right of 9
// becomes 10. The pointer must not be null; callers check it first.
void ToRect(const QRect& r, LPRECT rect) {
    if (r.isEmpty()) {
        *rect = {0, 0, 0, 0};
    } else {
        *rect = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }
}

// The clip a DC has now, in device pixels relative to its origin.
QRegion CurrentClip(const Dc& dc) {
    // A clip set explicitly is returned as it stands, without being cut to the surface here.
    // Callers hold dc.lock, since the clip can be replaced by another thread.
    if (dc.state.clip) {
        return *dc.state.clip;
    }
    if (!dc.surface) {
        return {};
    }
    // Without an explicit clip, the base clip is cut to the surface and moved so that the DC's
    // origin becomes (0,0). A fully open 100 by 80 surface with origin (20,10) gives -20..80
    // across and -10..70 down.
    return dc.baseClip.intersected(QRect(0, 0, dc.surface->width(), dc.surface->height()))
        .translated(-dc.origin.x, -dc.origin.y);
}

} // namespace

namespace platform::gdi {

QRegion RegionOf(HRGN handle) {
    auto region = LookupAs<Region>(handle);
    return region ? region->region : QRegion();
}

// Registers a new object holding its own copy, so each call yields a separate handle, even for an
// empty region.
HRGN CreateRegion(const QRegion& region) {
    auto object = std::make_shared<Region>();
    object->region = region;
    return static_cast<HRGN>(Register(object));
}

} // namespace platform::gdi

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Reversed corners are put in order here because FromLtrb would treat them as empty. Equal
    // sides still produce a valid handle to an empty region.
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    return platform::gdi::CreateRegion(QRegion(FromLtrb(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode) {
    auto dest = LookupAs<Region>(destination);
    auto first = LookupAs<Region>(a);
    if (!dest || !first) {
        return RGN_ERROR;
    }
    // Copy is handled before b is looked up, so b may be null in this mode.
    if (mode == RGN_COPY) {
        dest->region = first->region;
        return Complexity(dest->region);
    }
    auto second = LookupAs<Region>(b);
    if (!second) {
        return RGN_ERROR;
    }
    // The result is built apart from its inputs and stored last, so destination may be the same
    // region as a or b, and an unknown mode leaves it unchanged.
    QRegion result;
    switch (mode) {
    case RGN_AND:
        result = first->region.intersected(second->region);
        break;
    case RGN_OR:
        result = first->region.united(second->region);
        break;
    case RGN_XOR:
        result = first->region.xored(second->region);
        break;
    case RGN_DIFF:
        result = first->region.subtracted(second->region);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return RGN_ERROR;
    }
    dest->region = result;
    return Complexity(result);
}

BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
    auto region = LookupAs<Region>(handle);
    if (!region) {
        return FALSE;
    }
    // Sorts the corners as CreateRectRgn does, but replaces the contents of the existing region,
    // so the handle stays the same.
    region->region = QRegion(FromLtrb(std::min(left, right), std::min(top, bottom),
                                      std::max(left, right), std::max(top, bottom)));
    return TRUE;
}

int OffsetRgn(HRGN handle, int dx, int dy) {
    auto region = LookupAs<Region>(handle);
    if (!region) {
        return RGN_ERROR;
    }
    region->region.translate(dx, dy);
    return Complexity(region->region);
}

// Fills in the bounding box, while the return value describes the shape itself: two separate
// rectangles give one box and COMPLEXREGION.
int GetRgnBox(HRGN handle, LPRECT rect) {
    auto region = LookupAs<Region>(handle);
    if (!region || !rect) {
        return RGN_ERROR;
    }
    ToRect(region->region.boundingRect(), rect);
    return Complexity(region->region);
}

BOOL PtInRegion(HRGN handle, int x, int y) {
    auto region = LookupAs<Region>(handle);
    return region && region->region.contains(QPoint(x, y));
}

// Any overlap is enough. Unlike in CreateRectRgn the corners are not sorted, so a reversed
// rectangle is empty and gives FALSE.
BOOL RectInRegion(HRGN handle, const RECT* rect) {
    auto region = LookupAs<Region>(handle);
    if (!region || !rect) {
        return FALSE;
    }
    QRect r = FromLtrb(rect->left, rect->top, rect->right, rect->bottom);
    return !r.isEmpty() && region->region.intersects(r);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto first = LookupAs<Region>(a);
    auto second = LookupAs<Region>(b);
    return first && second && first->region == second->region;
}

BOOL FillRgn(HDC hdc, HRGN handle, HBRUSH hbrush) {
    auto dc = LookupAs<Dc>(hdc);
    auto region = LookupAs<Region>(handle);
    auto brush = LookupAs<Brush>(hbrush);
    if (!dc || !region || !brush || !dc->surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Held until the function returns, so it covers the whole fill.
    SurfaceAccess access(*dc);
    // The region is shifted by the DC's offsets before it meets the effective clip. The clip
    // limits which pixels are filled, while the brush gets the bounds of the whole shifted region,
    // not just of its visible part.
    QRegion area = region->region.translated(dc->OffsetX(), dc->OffsetY());
    QRegion clip = dc->EffectiveClip().intersected(area);
    FillWithBrush(*dc, clip, area.boundingRect(), *brush);
    return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN handle) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    // Left unset for a null handle, which removes the explicit clip and brings back the default
    // from CurrentClip. A bad handle returns before the DC is changed.
    std::optional<QRegion> clip;
    if (handle) {
        auto region = LookupAs<Region>(handle);
        if (!region) {
            return RGN_ERROR;
        }
        clip = region->region; // a copy: later changes to the region do not reach the DC
    }
    std::scoped_lock guard(dc->lock);
    dc->state.clip = clip;
    return Complexity(CurrentClip(*dc));
}

namespace {

// The clip made from the current one and a rectangle in logical coordinates.
template <class Combine>
int CombineClipRect(HDC hdc, int left, int top, int right, int bottom, Combine&& combine) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    std::scoped_lock guard(dc->lock);
    // Logical coordinates become device pixels by adding the viewport origin: with an origin of x
    // = 10, a left of 5 becomes 15.
    QRect r = FromLtrb(left, top, right, bottom)
                  .translated(dc->state.viewportOrigin.x, dc->state.viewportOrigin.y);
    // The outcome is stored as an explicit clip even if there was none before, so later calls
    // narrow this one and no longer start from the base clip. An empty rectangle makes an
    // intersection empty but excludes nothing.
    dc->state.clip = combine(CurrentClip(*dc), r);
    return Complexity(*dc->state.clip);
}

} // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return CombineClipRect(hdc, left, top, right, bottom,
                           [](const QRegion& clip, const QRect& r) { return clip.intersected(r); });
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return CombineClipRect(hdc, left, top, right, bottom, [](const QRegion& clip, const QRect& r) {
        return clip.subtracted(QRegion(r));
    });
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = LookupAs<Dc>(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return RGN_ERROR;
    }
    std::scoped_lock guard(dc->lock);
    // Subtracts the viewport origin, undoing the shift made in CombineClipRect, so the box comes
    // back in logical coordinates.
    QRegion clip =
        CurrentClip(*dc).translated(-dc->state.viewportOrigin.x, -dc->state.viewportOrigin.y);
    ToRect(clip.boundingRect(), rect);
    return Complexity(clip);
}

int GetClipRgn(HDC hdc, HRGN handle) {
    auto dc = LookupAs<Dc>(hdc);
    auto region = LookupAs<Region>(handle);
    if (!dc || !region) {
        return -1;
    }
    std::scoped_lock guard(dc->lock);
    // Only an explicit clip is reported. With none set the answer is 0 and the caller's region
    // stays as it was, even though drawing is still limited by the base clip.
    if (!dc->state.clip) {
        return 0;
    }
    // A copy in device pixels, without the viewport shift that GetClipBox applies; it can be
    // handed back to SelectClipRgn to restore the same clip.
    region->region = *dc->state.clip;
    return 1;
}

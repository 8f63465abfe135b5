/*
 * Measures, draws and hit-tests a scroll bar inside its owner's client area, and turns taps, drags
 * and scroll codes into line movements. Draw, PartAt and DragTo all start from Measure, so the
 * parts painted are the parts hit, provided the caller passes the same rectangle and has called
 * Set with the current numbers. Tap and LinesFor answer a distance in lines while DragTo answers
 * an absolute first line; none of them changes m_position, so the new position has to come back
 * through Set. A drag runs from Tap on the thumb, through DragTo, to PenUp.
 */
#include "platform/controls/ListScrollBar.h"

#include "platform/controls/ControlSupport.h"
#include "platform/ui/Input.h"

#include <algorithm>

namespace {

constexpr int minimumThumb = 8;

// WM_VSCROLL / WM_HSCROLL codes.
constexpr int lineUp = 0;
constexpr int lineDown = 1;
constexpr int pageUp = 2;
constexpr int pageDown = 3;
constexpr int thumbPosition = 4;
constexpr int thumbTrack = 5;
constexpr int top = 6;
constexpr int bottom = 7;

} // namespace

namespace platform::controls {

void ListScrollBar::Set(int total, int page, int position, bool horizontal) {
    m_total = std::max(0, total);
    m_page = std::max(1, page);
    // Not limited at the upper end here; Measure caps it when it places the thumb.
    m_position = std::max(0, position);
    m_horizontal = horizontal;
}

ListScrollBar::Geometry ListScrollBar::Measure(const RECT& bar) const {
    Geometry geometry;
    const int thickness = m_horizontal ? bar.bottom - bar.top : bar.right - bar.left;
    const int length = m_horizontal ? bar.right - bar.left : bar.bottom - bar.top;
    // The arrows are square unless the bar is too short for two of them: 12 thick and 20 long
    // gives arrows of 10 and no track.
    const int arrow = std::min(thickness, length / 2);
    const int trackLength = std::max(0, length - 2 * arrow);
    // At least 1, so that an empty list does not divide by zero below.
    const int range = std::max(1, m_total);
    // The thumb takes the page's share of the track: a track of 100 with 50 lines and a page of 10
    // gives 20. With 1000 lines the share is 1 and the minimum of 8 applies. The outer min comes
    // last so that the thumb never outgrows a very short track.
    const int thumb = std::min(
        trackLength, std::max(minimumThumb, trackLength * std::min(m_page, range) / range));
    const int free = trackLength - thumb;
    const int steps = std::max(1, m_total - m_page);
    // Following the same example, 80 pixels are free for 40 steps, so position 20 puts the thumb
    // 40 pixels along. A position past the last step is drawn at the end.
    const int offset = m_total > m_page ? free * std::min(m_position, steps) / steps : 0;
    if (m_horizontal) {
        geometry.back = {bar.left, bar.top, bar.left + arrow, bar.bottom};
        geometry.forward = {bar.right - arrow, bar.top, bar.right, bar.bottom};
        geometry.track = {bar.left + arrow, bar.top, bar.right - arrow, bar.bottom};
        geometry.thumb = {geometry.track.left + offset, bar.top,
                          geometry.track.left + offset + thumb, bar.bottom};
    } else {
        geometry.back = {bar.left, bar.top, bar.right, bar.top + arrow};
        geometry.forward = {bar.left, bar.bottom - arrow, bar.right, bar.bottom};
        geometry.track = {bar.left, bar.top + arrow, bar.right, bar.bottom - arrow};
        geometry.thumb = {bar.left, geometry.track.top + offset, bar.right,
                          geometry.track.top + offset + thumb};
    }
    return geometry;
}

void ListScrollBar::Draw(HDC dc, const RECT& bar) const {
    const Geometry geometry = Measure(bar);
    FillRect(dc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &geometry.back, face);
    FillRect(dc, &geometry.forward, face);
    FillRect(dc, &geometry.thumb, face);
    DrawFlatFrame(dc, geometry.back);
    DrawFlatFrame(dc, geometry.forward);
    DrawFlatFrame(dc, geometry.thumb);
    const COLORREF arrow = GetSysColor(COLOR_BTNTEXT);
    DrawArrow(dc, geometry.back, m_horizontal ? Arrow::Left : Arrow::Up, arrow);
    DrawArrow(dc, geometry.forward, m_horizontal ? Arrow::Right : Arrow::Down, arrow);
}

ScrollBarPart ListScrollBar::PartAt(const RECT& bar, POINT point) const {
    const Geometry geometry = Measure(bar);
    if (PtInRect(&geometry.back, point))
        return ScrollBarPart::LineBack;
    if (PtInRect(&geometry.forward, point))
        return ScrollBarPart::LineForward;
    // The thumb lies within the track, so it must be tested first; what is left of the track is
    // then a page before or after it.
    if (PtInRect(&geometry.thumb, point))
        return ScrollBarPart::Thumb;
    if (!PtInRect(&geometry.track, point))
        return ScrollBarPart::None;
    const bool before = m_horizontal ? point.x < geometry.thumb.left : point.y < geometry.thumb.top;
    return before ? ScrollBarPart::PageBack : ScrollBarPart::PageForward;
}

void ListScrollBar::BeginDrag(POINT point) {
    m_dragging = true;
    m_dragFrom = point;
    // DragTo works from these two starting values and not from the last move, so rounding does not
    // add up during a drag.
    m_dragPosition = m_position;
}

int ListScrollBar::DragTo(const RECT& bar, POINT point) const {
    const Geometry geometry = Measure(bar);
    const int free = m_horizontal ? (geometry.track.right - geometry.track.left) -
                                        (geometry.thumb.right - geometry.thumb.left)
                                  : (geometry.track.bottom - geometry.track.top) -
                                        (geometry.thumb.bottom - geometry.thumb.top);
    const int steps = std::max(0, m_total - m_page);
    // With no free track or nothing to scroll there is no distance to convert, and free must not
    // be zero in the division below.
    if (free <= 0 || steps == 0)
        return 0;
    const int moved = m_horizontal ? point.x - m_dragFrom.x : point.y - m_dragFrom.y;
    return std::clamp(m_dragPosition + moved * steps / free, 0, steps);
}

std::optional<int> ListScrollBar::Tap(HWND owner, ScrollBarPart part, POINT point, int page) {
    switch (part) {
    case ScrollBarPart::LineBack:
        return -1;
    case ScrollBarPart::LineForward:
        return 1;
    case ScrollBarPart::PageBack:
        return -page;
    case ScrollBarPart::PageForward:
        return page;
    case ScrollBarPart::Thumb:
        BeginDrag(point);
        // With the capture, the owner still gets the stylus moves and the pen-up when the stylus
        // leaves its window.
        SetCapture(owner);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void ListScrollBar::PenUp(HWND owner) {
    EndDrag();
    // Only the owner's own capture is released, not one another window has taken since.
    if (GetCapture() == owner)
        ReleaseCapture();
}

int ListScrollBar::LinesFor(int code, int thumb, int position, int total, int page) {
    switch (code) {
    case lineUp:
        return -1;
    case lineDown:
        return 1;
    case pageUp:
        return -std::max(1, page);
    case pageDown:
        return std::max(1, page);
    case thumbPosition:
    case thumbTrack:
        // Thumb codes carry an absolute position, so it is turned into a distance: thumb 30 from
        // position 12 gives 18.
        return thumb - position;
    case top:
        return -position;
    case bottom:
        return total - page - position;
    default:
        return 0;
    }
}

} // namespace platform::controls

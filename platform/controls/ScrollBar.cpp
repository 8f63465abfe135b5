/*
 * Implements scroll bars of two kinds: those in a window's frame and the separate scroll bar
 * control. Both keep their state in one table keyed by window handle and share the layout, hit
 * test, drawing and pen code. Changes to range, page or position go through ApplyInfo, which
 * clamps them; pen strokes and keys only send scroll messages, and the owner must then set the new
 * position. A static object registers the control class and hooks the window layer, so that frames
 * make room for their bars. State is copied out under barsLock, which is released before messages
 * are sent, because their handlers may take it again.
 */
#include "platform/controls/ScrollBar.h"

#include "platform/base/Error.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"
#include "platform/win/Thread.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

using namespace platform::controls;

// The thumb never gets shorter than this, so it stays tappable.
constexpr int minThumbLength = 8;

// Listed in order along the bar. On a horizontal bar, Up stands for left and Down for right.
enum class Part { None, LineUp, PageUp, Thumb, PageDown, LineDown };

struct Bar {
    // A fresh window bar has the range 0..0, so it is not scrollable and holds position 0 until a
    // range is set. The control replaces nMax when it is created.
    SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    // Drawing and pen handling compare this with ESB_DISABLE_BOTH, which grays the arrows, hides
    // the thumb and stops new strokes.
    UINT arrows = ESB_ENABLE_BOTH;
};

// A pen stroke that went down on a bar.
struct Drag {
    int bar = -1; // SB_HORZ, SB_VERT, SB_CTL; -1 for none
    Part part = Part::None;
    int grabOffset = 0; // from the thumb's start to the pen, along the bar
};

// The bars of one window (SB_HORZ, SB_VERT) or of one control (SB_CTL kept in [SB_VERT]).
struct Bars {
    Bar bars[2];
    // Set once a bar's information has been given. It lets GetScrollInfo answer for a window bar
    // that is hidden at the moment because everything fits.
    bool known[2] = {false, false};
    Drag drag;
};

// Not recursive: a thread that holds it must not send a message or call a function that may lead
// back to BarOf or ApplyInfo.
std::mutex barsLock;
std::unordered_map<HWND, Bars> allBars; // guarded by barsLock

platform::detail::WindowLayerHooks previousHooks;

int Thickness(bool vertical) {
    return GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL);
}

bool IsScrollControl(HWND hwnd) {
    return IsControlOfClass(hwnd, WC_SCROLLBAR);
}

int Slot(int bar) {
    return bar == SB_HORZ ? 0 : 1;
}

// Where a bar lies, in the coordinates its pen messages use.
struct Layout {
    RECT rect{};
    bool vertical = true;
    int Length() const { return vertical ? rect.bottom - rect.top : rect.right - rect.left; }
    int Start() const { return vertical ? rect.top : rect.left; }
    // The arrow boxes are square until the bar is too short for two of them, then each takes half.
    // A bar 13 across and 20 long gets arrows of 10 and no track.
    int Arrow() const {
        const int across = vertical ? rect.right - rect.left : rect.bottom - rect.top;
        return std::min(across, Length() / 2);
    }
};

bool ControlLayout(HWND hwnd, Layout* layout) {
    GetClientRect(hwnd, &layout->rect);
    layout->vertical = (GetWindowLong(hwnd, GWL_STYLE) & SBS_VERT) != 0;
    return true;
}

// A window's bar in its client coordinates (it lies just right of or below the client area).
bool WindowLayout(HWND hwnd, int bar, Layout* layout) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const DWORD needed = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (!(style & needed))
        return false;
    RECT client{};
    GetClientRect(hwnd, &client);
    layout->vertical = bar == SB_VERT;
    // The rectangle starts where the client area ends, so with a client width of 200 and a
    // thickness of 13 the vertical bar covers x from 200 up to 213.
    if (bar == SB_VERT)
        layout->rect = {client.right, 0, client.right + Thickness(true), client.bottom};
    else
        layout->rect = {0, client.bottom, client.right, client.bottom + Thickness(false)};
    return true;
}

int Range(const SCROLLINFO& info) {
    return info.nMax - info.nMin;
}

// False when the page covers the whole range. With 0..99 a page of 99 still leaves one step to
// scroll, while a page of 100 leaves none. A page of 0 means no page size was given, so the range
// alone decides.
bool Scrollable(const SCROLLINFO& info) {
    const int page = static_cast<int>(info.nPage);
    return info.nMax > info.nMin && (page == 0 || page <= Range(info));
}

// Thumb start and length along the bar, from the bar's start.
void ThumbSpan(const Layout& layout, const SCROLLINFO& info, int* start, int* length) {
    const int arrow = layout.Arrow();
    const int track = std::max(0, layout.Length() - 2 * arrow);
    // The range includes both ends, so 0..99 counts 100 values. ApplyInfo keeps nMax at or above
    // nMin, which keeps this divisor above zero.
    const int range = Range(info) + 1;
    int thumb =
        info.nPage ? static_cast<int>(static_cast<long long>(track) * info.nPage / range) : arrow;
    // The lower bound drops to the track length when the track is shorter than the minimum thumb,
    // because std::clamp needs its lower bound not to exceed its upper one.
    thumb = std::clamp(thumb, std::min(minThumbLength, track), track);
    // The thumb travels over the positions up to the scroll limit, not up to nMax. With a bar 126
    // long and 13 across, range 0..99, page 10 and position 45, the track is 100, the thumb 10,
    // the travel 90 and the limit 90, so the thumb starts at 13 + 45 = 58. The 64-bit product
    // matters for large ranges: 300 times 10,000,000 does not fit an int.
    const int travel = track - thumb;
    const int limit = ScrollLimit(info) - info.nMin;
    const int offset =
        limit > 0
            ? static_cast<int>(static_cast<long long>(travel) * (info.nPos - info.nMin) / limit)
            : 0;
    *start = arrow + std::clamp(offset, 0, travel);
    *length = thumb;
}

Part HitTest(const Layout& layout, const SCROLLINFO& info, POINT at) {
    if (!PtInRect(&layout.rect, at))
        return Part::None;
    // From here on positions count from the bar's start, as ThumbSpan gives them. The arrows are
    // tested first; what lies between them is split at the thumb's two ends.
    const int along = (layout.vertical ? at.y : at.x) - layout.Start();
    const int arrow = layout.Arrow();
    if (along < arrow)
        return Part::LineUp;
    if (along >= layout.Length() - arrow)
        return Part::LineDown;
    int start = 0, length = 0;
    ThumbSpan(layout, info, &start, &length);
    if (along < start)
        return Part::PageUp;
    if (along >= start + length)
        return Part::PageDown;
    return Part::Thumb;
}

void DrawBar(HDC dc, const Layout& layout, const SCROLLINFO& info, bool enabled, HBRUSH track) {
    const RECT& r = layout.rect;
    FillRect(dc, &r, track);
    const int arrow = layout.Arrow();
    RECT first = r, second = r;
    if (layout.vertical) {
        first.bottom = r.top + arrow;
        second.top = r.bottom - arrow;
    } else {
        first.right = r.left + arrow;
        second.left = r.right - arrow;
    }
    // A bar with nothing to scroll looks the same as a disabled one: gray arrows and, through the
    // early return below, no thumb.
    const COLORREF glyph =
        GetSysColor(enabled && Scrollable(info) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const RECT* box : {&first, &second}) {
        FillRect(dc, box, GetSysColorBrush(COLOR_BTNFACE));
        DrawFlatFrame(dc, *box);
    }
    DrawArrow(dc, first, layout.vertical ? Arrow::Up : Arrow::Left, glyph);
    DrawArrow(dc, second, layout.vertical ? Arrow::Down : Arrow::Right, glyph);
    RECT outline = r;
    DrawFlatFrame(dc, outline);
    if (!enabled || !Scrollable(info))
        return;
    int start = 0, length = 0;
    ThumbSpan(layout, info, &start, &length);
    RECT thumb = r;
    if (layout.vertical) {
        thumb.top = r.top + start;
        thumb.bottom = thumb.top + length;
    } else {
        thumb.left = r.left + start;
        thumb.right = thumb.left + length;
    }
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
    DrawFlatFrame(dc, thumb);
}

// The members of a bar's information that `to`'s mask asks for.
void CopyAsked(const SCROLLINFO& from, SCROLLINFO* to) {
    if (to->fMask & SIF_RANGE) {
        to->nMin = from.nMin;
        to->nMax = from.nMax;
    }
    if (to->fMask & SIF_PAGE)
        to->nPage = from.nPage;
    if (to->fMask & SIF_POS)
        to->nPos = from.nPos;
    if (to->fMask & SIF_TRACKPOS)
        to->nTrackPos = from.nTrackPos;
}

// Returns a copy, so callers can draw or send messages without holding the lock. A window without
// an entry gets the default bar, and the lookup adds nothing to the table.
Bar BarOf(HWND hwnd, int slot, bool* known = nullptr) {
    std::scoped_lock guard(barsLock);
    auto found = allBars.find(hwnd);
    if (known)
        *known = found != allBars.end() && found->second.known[slot];
    return found == allBars.end() ? Bar{} : found->second.bars[slot];
}

void DrawWindowBars(HWND hwnd) {
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    if (!(style & (WS_VSCROLL | WS_HSCROLL)))
        return;
    // The bars lie outside the client area, where a client device context could not draw, so this
    // one covers the whole window.
    HDC dc = GetWindowDC(hwnd);
    if (!dc)
        return;
    // Client coordinates to window coordinates: the frame's left and top.
    const RECT insets =
        previousHooks.frameInsets
            ? previousHooks.frameInsets(style, static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE)))
            : RECT{0, 0, 0, 0};
    for (int bar : {SB_VERT, SB_HORZ}) {
        Layout layout;
        if (!WindowLayout(hwnd, bar, &layout))
            continue;
        OffsetRect(&layout.rect, insets.left, insets.top);
        const Bar data = BarOf(hwnd, Slot(bar));
        DrawBar(dc, layout, data.info, data.arrows != ESB_DISABLE_BOTH && IsWindowEnabled(hwnd),
                GetSysColorBrush(COLOR_SCROLLBAR));
    }
    // With both bars present, neither rectangle reaches the square where they meet, so it is
    // filled here.
    if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
        RECT client{};
        GetClientRect(hwnd, &client);
        RECT corner{client.right, client.bottom, client.right + Thickness(true),
                    client.bottom + Thickness(false)};
        OffsetRect(&corner, insets.left, insets.top);
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(hwnd, dc);
}

void Redraw(HWND hwnd, int bar) {
    if (bar == SB_CTL) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    // Only the window's own thread draws at once. A call from another thread marks the frame
    // invalid and leaves the drawing to the owner.
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        DrawWindowBars(hwnd);
    else
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOERASE);
}

// Shows or hides a window's bar by its style bit.
void ShowWindowBar(HWND hwnd, int bar, bool show) {
    const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    // Without a real change of the bit there is no redraw, so repeated calls with the same state
    // cost little. InsetsWithBars reads the same bits to size the frame.
    if (((style & bit) != 0) == show)
        return;
    SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(show ? style | bit : style & ~bit));
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
}

// Both kinds of bar store new information here. Members outside the mask keep their old values,
// and the result is the position after clamping, which may differ from the one asked for.
int ApplyInfo(HWND hwnd, int bar, const SCROLLINFO& given, BOOL redraw) {
    const int slot = bar == SB_CTL ? 1 : Slot(bar);
    SCROLLINFO info{};
    {
        std::scoped_lock guard(barsLock);
        Bars& bars = allBars[hwnd];
        bars.known[slot] = true;
        SCROLLINFO& kept = bars.bars[slot].info;
        // The range is taken before the page and the position, since both are limited by it. An
        // nMax below nMin is raised to nMin, giving a range of a single value.
        if (given.fMask & SIF_RANGE) {
            kept.nMin = given.nMin;
            kept.nMax = std::max(given.nMin, given.nMax);
        }
        if (given.fMask & SIF_PAGE)
            kept.nPage = std::min(given.nPage, static_cast<UINT>(Range(kept) + 1));
        if (given.fMask & SIF_POS)
            kept.nPos = given.nPos;
        // Runs even when no position was given, because a smaller range or larger page can leave
        // the old one out of bounds. With 0..99 and page 10, position 95 becomes 90.
        kept.nPos = std::clamp(kept.nPos, kept.nMin, std::max(kept.nMin, ScrollLimit(kept)));
        info = kept;
    }
    // Only a range or page change decides whether a window bar is visible; setting the position
    // alone leaves it as it is. With SIF_DISABLENOSCROLL a bar with nothing to scroll stays, drawn
    // gray. This runs after the lock is released, since redrawing reads the state again.
    if (bar != SB_CTL && (given.fMask & (SIF_RANGE | SIF_PAGE)))
        ShowWindowBar(hwnd, bar, Scrollable(info) || (given.fMask & SIF_DISABLENOSCROLL));
    if (redraw)
        Redraw(hwnd, bar);
    return info.nPos;
}

// SB_CTL is accepted only for a window of the scroll bar class. SB_BOTH is refused, so
// EnableScrollBar has to test for it separately.
bool ValidBar(HWND hwnd, int bar) {
    if (!IsWindow(hwnd))
        return false;
    if (bar == SB_CTL)
        return IsScrollControl(hwnd);
    return bar == SB_HORZ || bar == SB_VERT;
}

// The pen on a bar: where it went down decides what the stroke does.
bool HandlePen(HWND hwnd, int bar, const Layout& layout, UINT message, POINT at) {
    const int slot = bar == SB_CTL ? 1 : Slot(bar);
    const UINT scrollMessage = layout.vertical ? WM_VSCROLL : WM_HSCROLL;
    // A control reports to its parent and passes its own handle, so the parent can tell several
    // bars apart. A window's own bar reports to the window itself with 0.
    HWND target = bar == SB_CTL ? GetParent(hwnd) : hwnd;
    const LPARAM from = bar == SB_CTL ? reinterpret_cast<LPARAM>(hwnd) : 0;
    // The message carries only the low 16 bits of the position, so 70000 arrives as 4464. The full
    // value can be read from nTrackPos, which is stored before a thumb message goes out.
    auto send = [&](UINT code, int pos) {
        if (target)
            SendMessage(target, scrollMessage, MAKEWPARAM(code, static_cast<WORD>(pos)), from);
    };
    Bar data = BarOf(hwnd, slot);
    Drag drag;
    {
        std::scoped_lock guard(barsLock);
        drag = allBars[hwnd].drag;
    }
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        const Part part = HitTest(layout, data.info, at);
        // A press on a bar that is disabled or has nothing to scroll starts no stroke but still
        // counts as handled, so it is not passed on as a press elsewhere.
        if (part == Part::None || data.arrows == ESB_DISABLE_BOTH || !Scrollable(data.info))
            return part != Part::None;
        drag = {bar, part, 0};
        if (part == Part::Thumb) {
            int start = 0, length = 0;
            ThumbSpan(layout, data.info, &start, &length);
            // Remembers where on the thumb the pen landed, so the thumb does not jump under it.
            // With the thumb at 58 and the pen at 60 the offset is 2.
            drag.grabOffset = (layout.vertical ? at.y : at.x) - layout.Start() - start;
        }
        {
            std::scoped_lock guard(barsLock);
            allBars[hwnd].drag = drag;
        }
        // Capture keeps moves and the release coming here when the pen leaves the bar. The drag is
        // stored first, so it is in place for whatever the capture and the message below set off.
        SetCapture(hwnd);
        switch (part) {
        case Part::LineUp:
            send(SB_LINEUP, 0);
            break;
        case Part::LineDown:
            send(SB_LINEDOWN, 0);
            break;
        case Part::PageUp:
            send(SB_PAGEUP, 0);
            break;
        case Part::PageDown:
            send(SB_PAGEDOWN, 0);
            break;
        default:
            break;
        }
        return true;
    }
    // Moves and releases count only for the bar where the stroke began.
    if (drag.bar != bar)
        return false;
    // The thumb follows the pen; the owner hears the track position.
    int trackPos = data.info.nPos;
    if (drag.part == Part::Thumb) {
        int start = 0, length = 0;
        ThumbSpan(layout, data.info, &start, &length);
        const int arrow = layout.Arrow();
        // At least 1, because it is the divisor below and a thumb that fills the track leaves no
        // travel.
        const int travel = std::max(1, layout.Length() - 2 * arrow - length);
        const int along =
            (layout.vertical ? at.y : at.x) - layout.Start() - drag.grabOffset - arrow;
        const int limit = ScrollLimit(data.info);
        // The inverse of ThumbSpan. On the 126 long bar with the pen at 80 and an offset of 2,
        // along is 80 - 2 - 13 = 65, and 65 * 90 / 90 gives position 65. It is worked out from the
        // pen each time, so rounding does not build up over a drag.
        trackPos =
            data.info.nMin + static_cast<int>(static_cast<long long>(std::clamp(along, 0, travel)) *
                                              (limit - data.info.nMin) / travel);
        std::scoped_lock guard(barsLock);
        allBars[hwnd].bars[slot].info.nTrackPos = trackPos;
    }
    // nPos is not changed here, so the drawn thumb moves only when the owner answers with a new
    // position. A stroke that began on an arrow or beside the thumb scrolls once, at the press,
    // and its moves are just consumed.
    if (message == WM_MOUSEMOVE) {
        if (drag.part == Part::Thumb)
            send(SB_THUMBTRACK, trackPos);
        return true;
    }
    if (message == WM_LBUTTONUP) {
        {
            std::scoped_lock guard(barsLock);
            // Cleared before the capture is released, and with the lock already free, because
            // losing the capture sends WM_CAPTURECHANGED, whose handler in the control takes the
            // same lock.
            allBars[hwnd].drag = Drag{};
        }
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (drag.part == Part::Thumb)
            send(SB_THUMBPOSITION, trackPos);
        send(SB_ENDSCROLL, 0);
        return true;
    }
    return false;
}

// The scroll bar control.
LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        {
            std::scoped_lock guard(barsLock);
            Bars& bars = allBars[hwnd];
            // A control starts with the range 0..100 and counts as known at once, unlike a window
            // bar.
            bars.known[1] = true;
            bars.bars[1].info.nMax = 100;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_NCDESTROY: {
        {
            std::scoped_lock guard(barsLock);
            // Window handles can be reused, so an entry left behind would pass its range and drag
            // on to a later window.
            allBars.erase(hwnd);
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        Layout layout;
        ControlLayout(hwnd, &layout);
        const Bar data = BarOf(hwnd, 1);
        DrawBar(dc, layout, data.info, IsWindowEnabled(hwnd) && data.arrows != ESB_DISABLE_BOTH,
                ControlColour(hwnd, dc, WM_CTLCOLORSCROLLBAR));
        EndPaint(hwnd, &paint);
        return 0;
    }
    // DrawBar fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        Layout layout;
        ControlLayout(hwnd, &layout);
        HandlePen(hwnd, SB_CTL, layout, message, PointOf(lParam));
        return 0;
    }
    case WM_CAPTURECHANGED: {
        std::scoped_lock guard(barsLock);
        // When something else takes the capture the stroke ends here without a final message to
        // the owner.
        allBars[hwnd].drag = Drag{};
        return 0;
    }
    case WM_KEYDOWN: {
        const bool vertical = (GetWindowLong(hwnd, GWL_STYLE) & SBS_VERT) != 0;
        int code = -1;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            break;
        }
        // Keys send the parent the same messages as the pen, closed by SB_ENDSCROLL, and leave the
        // position for the parent to set.
        if (code >= 0 && GetParent(hwnd)) {
            SendMessage(GetParent(hwnd), vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0),
                        reinterpret_cast<LPARAM>(hwnd));
            SendMessage(GetParent(hwnd), vertical ? WM_VSCROLL : WM_HSCROLL,
                        MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    }
    case WM_GETDLGCODE:
        // Asks the dialog keyboard to leave the arrow keys to this control instead of moving the
        // focus with them.
        return DLGC_WANTARROWS;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case SBM_SETPOS:
        return SetScrollPos(hwnd, SB_CTL, static_cast<int>(wParam), static_cast<BOOL>(lParam));
    case SBM_GETPOS:
        return GetScrollPos(hwnd, SB_CTL);
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        // Read before the range changes, since the new range may clamp the position that has to be
        // returned.
        const int previous = GetScrollPos(hwnd, SB_CTL);
        SetScrollRange(hwnd, SB_CTL, static_cast<int>(wParam), static_cast<int>(lParam),
                       message == SBM_SETRANGEREDRAW);
        return previous;
    }
    case SBM_GETRANGE: {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd, SB_CTL, &info);
        if (auto* low = reinterpret_cast<LPINT>(wParam))
            *low = info.nMin;
        if (auto* high = reinterpret_cast<LPINT>(lParam))
            *high = info.nMax;
        return 0;
    }
    case SBM_ENABLE_ARROWS:
        return EnableScrollBar(hwnd, SB_CTL, static_cast<UINT>(wParam));
    case SBM_SETSCROLLINFO: {
        const auto* info = reinterpret_cast<LPCSCROLLINFO>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLINFO))
            return 0;
        // Calls ApplyInfo directly: SetScrollInfo for SB_CTL sends this very message and would
        // never end.
        return ApplyInfo(hwnd, SB_CTL, *info, static_cast<BOOL>(wParam));
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<LPSCROLLINFO>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLINFO))
            return FALSE;
        CopyAsked(BarOf(hwnd, 1).info, info);
        return TRUE;
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Adds the bars' thickness to the insets of the earlier hook. Only right and bottom grow, so
// DrawWindowBars can take left and top from the earlier hook alone.
RECT InsetsWithBars(DWORD style, DWORD exStyle) {
    RECT insets =
        previousHooks.frameInsets ? previousHooks.frameInsets(style, exStyle) : RECT{0, 0, 0, 0};
    if (style & WS_VSCROLL)
        insets.right += Thickness(true);
    if (style & WS_HSCROLL)
        insets.bottom += Thickness(false);
    return insets;
}

bool DefaultWithBars(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_NCPAINT:
        // The earlier hook paints the frame first, so that the bars end up on top of it.
        if (previousHooks.defaultProc)
            previousHooks.defaultProc(hwnd, message, wParam, lParam, result);
        DrawWindowBars(hwnd);
        *result = 0;
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        if (WindowScrollBarPen(hwnd, message, lParam)) {
            *result = 0;
            return true;
        }
        break;
    case WM_NCDESTROY: {
        // The lock covers only this block, so it is free again when the earlier hook gets the
        // message below.
        std::scoped_lock guard(barsLock);
        allBars.erase(hwnd);
        break;
    }
    default:
        break;
    }
    return previousHooks.defaultProc &&
           previousHooks.defaultProc(hwnd, message, wParam, lParam, result);
}

struct Registration {
    Registration() {
        RegisterControlClass(WC_SCROLLBAR, ScrollBarProc);
        // Window bars live in the frame: the layer's insets and frame painting grow by them.
        previousHooks = platform::detail::LayerHooks();
        // Starts from a copy so that hooks not replaced here stay in force. The old set must be
        // saved before the new one is installed, since both replacements call back into it.
        platform::detail::WindowLayerHooks hooks = previousHooks;
        hooks.frameInsets = InsetsWithBars;
        hooks.defaultProc = DefaultWithBars;
        platform::detail::SetWindowLayerHooks(hooks);
        // The framework's scroll views reach the window bars through this.
        platform::ui::WindowScrollBars bars;
        // Range, page and position go in one call, so the position is clamped against the new
        // range and not the old one.
        bars.set = [](HWND hwnd, int bar, int maximum, UINT page, int position) {
            const SCROLLINFO info{
                sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, maximum, page, position, 0};
            SetScrollInfo(hwnd, bar, &info, TRUE);
        };
        platform::ui::SetWindowScrollBars(bars);
    }
} const registration;

} // namespace

namespace platform::controls {

// The last position that still shows a full page: with 0..99 and page 10 it is 90, which shows 90
// to 99. A page of 0 or 1 gives nMax, and the result is never below nMin.
int ScrollLimit(const SCROLLINFO& info) {
    const int page = static_cast<int>(info.nPage);
    return std::max(info.nMin, info.nMax - std::max(page - 1, 0));
}

// Works out where a scroll message leads without changing the bar; the caller has to store the
// result. Codes not listed, such as SB_ENDSCROLL, keep the current position. With 0..99, page 10
// and position 85, SB_PAGEDOWN gives 95, clamped to 90.
int ScrolledPosition(const SCROLLINFO& info, UINT code, int line, int thumbPos) {
    // With no page size set, a page step still moves by one.
    const int page = std::max(1, static_cast<int>(info.nPage));
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP:
        pos -= line;
        break;
    case SB_LINEDOWN:
        pos += line;
        break;
    case SB_PAGEUP:
        pos -= page;
        break;
    case SB_PAGEDOWN:
        pos += page;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        pos = thumbPos;
        break;
    case SB_TOP:
        pos = info.nMin;
        break;
    case SB_BOTTOM:
        pos = ScrollLimit(info);
        break;
    default:
        break;
    }
    return std::clamp(pos, info.nMin, ScrollLimit(info));
}

bool WindowScrollBarPen(HWND hwnd, UINT message, LPARAM lParam) {
    const POINT at = PointOf(lParam);
    for (int bar : {SB_VERT, SB_HORZ}) {
        Layout layout;
        if (!WindowLayout(hwnd, bar, &layout))
            continue;
        bool dragging = false;
        {
            std::scoped_lock guard(barsLock);
            auto found = allBars.find(hwnd);
            dragging = found != allBars.end() && found->second.drag.bar == bar;
        }
        // A press is matched by where it lands, but a move or release goes to the bar being
        // dragged even when the pen is far from it. With no drag they fall through, and the result
        // is false.
        if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK && !dragging)
            continue;
        if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) &&
            !PtInRect(&layout.rect, at))
            continue;
        return HandlePen(hwnd, bar, layout, message, at);
    }
    return false;
}

} // namespace platform::controls

int SetScrollInfo(HWND hwnd, int fnBar, LPCSCROLLINFO lpsi, BOOL fRedraw) {
    if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO) || !ValidBar(hwnd, fnBar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A control is reached by message, so the change is made on the thread that owns it.
    if (fnBar == SB_CTL)
        return static_cast<int>(
            SendMessage(hwnd, SBM_SETSCROLLINFO, fRedraw, reinterpret_cast<LPARAM>(lpsi)));
    return ApplyInfo(hwnd, fnBar, *lpsi, fRedraw);
}

BOOL GetScrollInfo(HWND hwnd, int fnBar, LPSCROLLINFO lpsi) {
    if (!lpsi || lpsi->cbSize != sizeof(SCROLLINFO) || !ValidBar(hwnd, fnBar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (fnBar == SB_CTL)
        return static_cast<BOOL>(
            SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
    bool known = false;
    const Bar data = BarOf(hwnd, Slot(fnBar), &known);
    const DWORD bit = fnBar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    // A hidden bar still answers if its information was ever set. The call fails only for a bar
    // that was never set and whose style bit is off.
    if (!known && !(GetWindowLong(hwnd, GWL_STYLE) & bit)) {
        SetLastError(ERROR_NO_SCROLLBARS);
        return FALSE;
    }
    CopyAsked(data.info, lpsi);
    return TRUE;
}

int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    // For a window bar a failed read is tolerated: the previous position counts as 0 and the new
    // one is still stored. The range has to be set first, though, since a new bar's 0..0 clamps
    // any position to 0.
    if (!GetScrollInfo(hWnd, nBar, &info) && nBar != SB_HORZ && nBar != SB_VERT)
        return 0;
    const int previous = info.nPos;
    info.fMask = SIF_POS;
    info.nPos = nPos;
    SetScrollInfo(hWnd, nBar, &info, bRedraw);
    return previous;
}

int GetScrollPos(HWND hWnd, int nBar) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hWnd, nBar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
    if (!ValidBar(hWnd, nBar) || nMinPos > nMaxPos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
    SetScrollInfo(hWnd, nBar, &info, bRedraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
    if (!lpMinPos || !lpMaxPos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    // Both outputs are written on failure too, as 0, so the caller never reads leftovers.
    const BOOL known = GetScrollInfo(hWnd, nBar, &info);
    *lpMinPos = known ? info.nMin : 0;
    *lpMaxPos = known ? info.nMax : 0;
    return known;
}

// For a window bar this lasts until the next range or page change, when ApplyInfo decides again
// from what there is to scroll.
BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    switch (wBar) {
    case SB_CTL:
        ShowWindow(hWnd, bShow ? SW_SHOWNA : SW_HIDE);
        return TRUE;
    case SB_BOTH:
        ShowWindowBar(hWnd, SB_VERT, bShow != FALSE);
        ShowWindowBar(hWnd, SB_HORZ, bShow != FALSE);
        return TRUE;
    case SB_VERT:
    case SB_HORZ:
        ShowWindowBar(hWnd, wBar, bShow != FALSE);
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

// FALSE means either bad arguments or that the arrows were already in the state asked for; only
// the first sets an error.
BOOL EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows) {
    const int bar = static_cast<int>(wSBflags);
    if ((bar != SB_BOTH && !ValidBar(hWnd, bar)) || wArrows > ESB_DISABLE_BOTH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool changed = false;
    {
        std::scoped_lock guard(barsLock);
        Bars& bars = allBars[hWnd];
        for (int slot : {0, 1}) {
            if (bar != SB_BOTH && slot != (bar == SB_CTL ? 1 : Slot(bar)))
                continue;
            changed = changed || bars.bars[slot].arrows != wArrows;
            bars.bars[slot].arrows = wArrows;
        }
    }
    // DrawWindowBars paints both bars of a window, so one call with SB_VERT is enough for SB_BOTH.
    if (changed)
        Redraw(hWnd, bar == SB_BOTH ? SB_VERT : bar);
    return changed ? TRUE : FALSE;
}

// CScrollBar.

IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

CScrollBar::~CScrollBar() = default;

BOOL CScrollBar::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_SCROLLBAR, L"", dwStyle, rect, pParentWnd, nID);
}

int CScrollBar::GetScrollPos() const {
    return ::GetScrollPos(m_hWnd, SB_CTL);
}

int CScrollBar::SetScrollPos(int nPos, BOOL bRedraw) {
    return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw);
}

void CScrollBar::GetScrollRange(LPINT lpMinPos, LPINT lpMaxPos) const {
    ::GetScrollRange(m_hWnd, SB_CTL, lpMinPos, lpMaxPos);
}

void CScrollBar::SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw) {
    ::SetScrollRange(m_hWnd, SB_CTL, nMinPos, nMaxPos, bRedraw);
}

void CScrollBar::ShowScrollBar(BOOL bShow) {
    ::ShowScrollBar(m_hWnd, SB_CTL, bShow);
}

BOOL CScrollBar::EnableScrollBar(UINT nArrowFlags) {
    return ::EnableScrollBar(m_hWnd, SB_CTL, nArrowFlags);
}

BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw) {
    if (!lpScrollInfo)
        return FALSE;
    // The size is filled in for the caller, but fMask must already say which members are valid.
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo, bRedraw);
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask) {
    if (!lpScrollInfo)
        return FALSE;
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    // Overwrites the caller's mask: nMask alone chooses the members filled in, and the others keep
    // their values.
    lpScrollInfo->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo);
}

int CScrollBar::GetScrollLimit() {
    // Asks for just the two things the limit depends on. The answer is 0 when the control cannot
    // be read.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &info))
        return 0;
    return platform::controls::ScrollLimit(info);
}

/*
 * Draws and runs a slider control as a window procedure over a per-window SliderState, with
 * CSliderCtrl as a thin message-sending wrapper. Pen, key and TBM_ messages arrive in SliderProc,
 * which changes the state and invalidates the window; Paint later redraws everything from that
 * state. Offset turns a position into pixels along the channel and PositionAt turns pixels back,
 * so painting, hit testing and dragging share one geometry. User moves are reported to the parent
 * as WM_HSCROLL or WM_VSCROLL after the state is updated, while positions set by message are not
 * reported. The wrapper holds no slider values of its own, so the window must exist before its
 * methods are of use.
 */
#include "platform/controls/SliderCtrl.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <set>

namespace {

using namespace platform::controls;

constexpr int defaultMax = 100;
constexpr int pagePart = 5; // the default page is a fifth of the range
// The thumb: this wide along the channel and long across it; the channel this thick.
constexpr int thumbWidth = 10;
constexpr int thumbLength = 18;
constexpr int channelThickness = 4;
constexpr int tickLength = 3;

// The range is inclusive at both ends, and pos is clamped into it whenever pos or the range
// changes. While the range is upside down, as it can be between setting a new minimum and a new
// maximum, pos rests at low.
struct SliderState {
    int low = 0;
    int high = defaultMax;
    int pos = 0;
    int line = 1;
    // Recomputed from the range on every range message; 100 / 5 gives 20 at the start.
    int page = defaultMax / pagePart;
    int tickFrequency = 1;
    std::set<int> ticks; // set one by one with TBM_SETTIC
    int selStart = 0;
    int selEnd = 0;
    bool dragging = false;
    // Pixels from the thumb's centre to the point where the pen took hold, meaningful while
    // dragging is true.
    int grabOffset = 0;
    bool focused = false;
};

// Styles are read from the window at each use and not kept in SliderState, so a changed style
// counts from the next message or paint.
DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool Vertical(HWND hwnd) {
    return (StyleOf(hwnd) & TBS_VERT) != 0;
}

// The channel, along which the thumb's centre travels.
RECT ChannelRect(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // The channel is inset by half a thumb at both ends so that the thumb stays inside the client
    // area at its extremes. A client 210 wide gives a channel from 5 to 205: at the low end the
    // thumb spans 0 to 10, at the high end 200 to 210.
    const int half = thumbWidth / 2;
    if (Vertical(hwnd)) {
        const int x = (client.right - channelThickness) / 2;
        return {x, client.top + half, x + channelThickness, client.bottom - half};
    }
    const int y = (client.bottom - channelThickness) / 2;
    return {client.left + half, y, client.right - half, y + channelThickness};
}

// Pixels from the channel's start to a position, rounded towards zero. With a channel of 200 and a
// range of 0 to 100, position 25 lies at 200 * 25 / 100 = 50. The product is taken in 64 bits
// because length times a large position would overflow an int, and the range counts as at least 1
// so that equal bounds do not divide by zero.
int Offset(HWND hwnd, const SliderState& state, int pos) {
    const RECT channel = ChannelRect(hwnd);
    const int length = Vertical(hwnd) ? channel.bottom - channel.top : channel.right - channel.left;
    const int range = std::max(1, state.high - state.low);
    return static_cast<int>(static_cast<long long>(length) * (pos - state.low) / range);
}

// Centred on the channel across its width and on the position's offset along it. Paint, hit
// testing and TBM_GETTHUMBRECT all use this rectangle, so what is drawn is also what can be
// grabbed.
RECT ThumbRect(HWND hwnd, const SliderState& state) {
    const RECT channel = ChannelRect(hwnd);
    const int along = Offset(hwnd, state, state.pos);
    if (Vertical(hwnd)) {
        const int cx = (channel.left + channel.right) / 2;
        const int y = channel.top + along;
        return {cx - thumbLength / 2, y - thumbWidth / 2, cx + thumbLength / 2, y + thumbWidth / 2};
    }
    const int cy = (channel.top + channel.bottom) / 2;
    const int x = channel.left + along;
    return {x - thumbWidth / 2, cy - thumbLength / 2, x + thumbWidth / 2, cy + thumbLength / 2};
}

// The inverse of Offset for a client coordinate. Pixels beyond the channel count as its nearer
// end, and adding half the length rounds to the nearest position: with a length of 200 and a range
// of 0 to 10, offset 29 gives (290 + 100) / 200 = 1 and offset 30 gives 2.
int PositionAt(HWND hwnd, const SliderState& state, int pixel) {
    const RECT channel = ChannelRect(hwnd);
    const int start = Vertical(hwnd) ? channel.top : channel.left;
    const int length = std::max(1, static_cast<int>(Vertical(hwnd) ? channel.bottom - channel.top
                                                                   : channel.right - channel.left));
    const long long range = state.high - state.low;
    const long long offset = std::clamp(pixel - start, 0, length);
    return state.low + static_cast<int>((offset * range + length / 2) / length);
}

// Returns true when the clamped position differs from the old one; the drag code relies on this to
// report real changes and not every pen movement. It does not notify the parent, which is left to
// the caller.
bool SetPosition(HWND hwnd, SliderState& state, int pos) {
    // The upper bound is raised to low if high lies below it, since std::clamp requires its bounds
    // in order.
    pos = std::clamp(pos, state.low, std::max(state.low, state.high));
    if (pos == state.pos)
        return false;
    state.pos = pos;
    InvalidateRect(hwnd, nullptr, FALSE);
    return true;
}

// The handle in lParam tells the parent which control is speaking. SendMessage returns after the
// parent has handled the message, so state must be up to date before the call.
void Notify(HWND hwnd, const SliderState& state, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    // The position has just the 16 bits of the high word: 70000 would arrive as 4464. A parent
    // with a larger range should ask with TBM_GETPOS, which also serves for the codes that carry
    // 0.
    const bool carriesPos = code == TB_THUMBPOSITION || code == TB_THUMBTRACK;
    SendMessage(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL,
                MAKEWPARAM(code, carriesPos ? static_cast<WORD>(state.pos) : 0),
                reinterpret_cast<LPARAM>(hwnd));
}

// The ticks to draw, ascending and without duplicates. Both ends are included unless TBS_NOTICKS
// is set. A range of 0 to 10 with automatic ticks every 4 and single ticks at 5 and 8 gives 0, 4,
// 5, 8, 10.
std::vector<int> TickPositions(HWND hwnd, const SliderState& state) {
    std::vector<int> ticks;
    if (StyleOf(hwnd) & TBS_NOTICKS)
        return ticks;
    ticks.push_back(state.low);
    if ((StyleOf(hwnd) & TBS_AUTOTICKS) && state.tickFrequency > 0)
        for (int tick = state.low + state.tickFrequency; tick < state.high;
             tick += state.tickFrequency)
            ticks.push_back(tick);
    // Single ticks outlive a change of range, so those now outside it are skipped here; they show
    // again if the range grows back over them.
    for (int tick : state.ticks)
        if (tick > state.low && tick < state.high)
            ticks.push_back(tick);
    if (state.high != state.low)
        ticks.push_back(state.high);
    // A single tick may coincide with an automatic one. std::unique removes adjacent equals, hence
    // the sort first.
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    return ticks;
}

void Paint(HWND hwnd, SliderState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, ControlColour(hwnd, dc, WM_CTLCOLORSTATIC));
    RECT channel = ChannelRect(hwnd);
    FillRect(dc, &channel, GetSysColorBrush(COLOR_WINDOW));
    DrawFlatFrame(dc, channel);
    HBRUSH tickBrush = GetSysColorBrush(COLOR_BTNTEXT);
    // Needed before the ticks, which are placed just past the thumb's far edge. That edge does not
    // depend on the position, so the row of ticks stays still while the thumb moves.
    const RECT thumb = ThumbRect(hwnd, state);
    for (int tick : TickPositions(hwnd, state)) {
        const int along = Offset(hwnd, state, tick);
        RECT mark{};
        if (Vertical(hwnd))
            mark = {thumb.right + 1, channel.top + along, thumb.right + 1 + tickLength,
                    channel.top + along + 1};
        else
            mark = {channel.left + along, thumb.bottom + 1, channel.left + along + 1,
                    thumb.bottom + 1 + tickLength};
        FillRect(dc, &mark, tickBrush);
    }
    if (!(StyleOf(hwnd) & TBS_NOTHUMB)) {
        FillRect(dc, &thumb, GetSysColorBrush(state.dragging ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        DrawFlatFrame(dc, thumb);
    }
    if (state.focused)
        DrawFocus(dc, client);
    EndPaint(hwnd, &paint);
}

// Moves by one scroll code and reports it. "Up" means towards low in both orientations.
// SetPosition does the clamping: from 90 in a range of 0 to 100, a page of 20 aims at 110 and
// lands on 100. The parent is notified even when the position was already at the end.
void Step(HWND hwnd, SliderState& state, UINT code) {
    int target = state.pos;
    switch (code) {
    case TB_LINEUP:
        target -= state.line;
        break;
    case TB_LINEDOWN:
        target += state.line;
        break;
    case TB_PAGEUP:
        target -= state.page;
        break;
    case TB_PAGEDOWN:
        target += state.page;
        break;
    case TB_TOP:
        target = state.low;
        break;
    case TB_BOTTOM:
        target = state.high;
        break;
    default:
        break;
    }
    SetPosition(hwnd, state, target);
    Notify(hwnd, state, code);
}

LRESULT SliderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a state there is nothing to act on, so such messages get default handling.
    auto* state = TrackState<SliderState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    // Paint fills the whole client area itself; erasing first would add flicker. This is also why
    // the invalidations here pass FALSE.
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Asks the dialog to leave the arrow keys to the slider instead of moving the focus with them.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // A quick second tap may arrive as a double click and has to count as a tap of its own.
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const POINT at = PointOf(lParam);
        const RECT thumb = ThumbRect(hwnd, *state);
        const int along = Vertical(hwnd) ? at.y : at.x;
        const int thumbCentre =
            Vertical(hwnd) ? (thumb.top + thumb.bottom) / 2 : (thumb.left + thumb.right) / 2;
        if (PtInRect(&thumb, at)) {
            state->dragging = true;
            // Keeps the grabbed point under the pen, so the thumb does not jump to centre itself.
            // Taken at 53 with the centre at 50, the offset is 3, and a pen at 63 later puts the
            // centre near 60.
            state->grabOffset = along - thumbCentre;
            // With the capture, moves and the release still arrive when the pen leaves the
            // control.
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        } else {
            // A tap beside the thumb moves it by a page towards the tap.
            Step(hwnd, *state, along < thumbCentre ? TB_PAGEUP : TB_PAGEDOWN);
            Notify(hwnd, *state, TB_ENDTRACK);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state->dragging) {
            // Captured coordinates can be negative, left of or above the control. The cast to
            // short keeps 0xFFFE as -2, where an unsigned reading would be 65534 and throw the
            // thumb to the far end.
            const int along = Vertical(hwnd) ? static_cast<short>(HIWORD(lParam))
                                             : static_cast<short>(LOWORD(lParam));
            if (SetPosition(hwnd, *state, PositionAt(hwnd, *state, along - state->grabOffset)))
                Notify(hwnd, *state, TB_THUMBTRACK);
        }
        return 0;
    case WM_LBUTTONUP:
        if (state->dragging) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case then
            // finds no drag to end.
            state->dragging = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            // The final position is reported first, then the end of tracking, even if the thumb
            // did not move.
            Notify(hwnd, *state, TB_THUMBPOSITION);
            Notify(hwnd, *state, TB_ENDTRACK);
        }
        return 0;
    // Reached during a drag when another window takes the capture. The thumb stays at the position
    // last reached.
    case WM_CAPTURECHANGED:
        if (state->dragging) {
            state->dragging = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
            Step(hwnd, *state, TB_LINEUP);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            Step(hwnd, *state, TB_LINEDOWN);
            break;
        case VK_PRIOR:
            Step(hwnd, *state, TB_PAGEUP);
            break;
        case VK_NEXT:
            Step(hwnd, *state, TB_PAGEDOWN);
            break;
        case VK_HOME:
            Step(hwnd, *state, TB_TOP);
            break;
        case VK_END:
            Step(hwnd, *state, TB_BOTTOM);
            break;
        default:
            break;
        }
        return 0;
    // A held key repeats WM_KEYDOWN and steps each time; its release closes the series with one
    // TB_ENDTRACK.
    case WM_KEYUP:
        if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN ||
            wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            Notify(hwnd, *state, TB_ENDTRACK);
        return 0;
    case TBM_GETPOS:
        return state->pos;
    // Clamped like a user's move but sends no notification, so a parent may call it from its own
    // scroll handler without a loop.
    case TBM_SETPOS:
        SetPosition(hwnd, *state, static_cast<int>(lParam));
        return 0;
    case TBM_GETRANGEMIN:
        return state->low;
    case TBM_GETRANGEMAX:
        return state->high;
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        // TBM_SETRANGE packs both bounds as signed 16-bit halves of lParam; the other two messages
        // carry one bound as a full int.
        if (message == TBM_SETRANGE) {
            state->low = static_cast<short>(LOWORD(lParam));
            state->high = static_cast<short>(HIWORD(lParam));
        } else if (message == TBM_SETRANGEMIN) {
            state->low = static_cast<int>(lParam);
        } else {
            state->high = static_cast<int>(lParam);
        }
        // Replaces a page size set earlier, so TBM_SETPAGESIZE has to come after the range. A
        // range of 0 to 3 would give 3 / 5 = 0, hence the minimum of 1.
        state->page = std::max(1, (state->high - state->low) / pagePart);
        state->pos = std::clamp(state->pos, state->low, std::max(state->low, state->high));
        if (wParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Refuses a tick outside the current range. The ends are accepted, though TickPositions
    // supplies those itself and they add nothing to the drawing.
    case TBM_SETTIC: {
        const int tick = static_cast<int>(lParam);
        if (tick < state->low || tick > state->high)
            return FALSE;
        state->ticks.insert(tick);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    // The index runs over the ticks set with TBM_SETTIC, in ascending order and not in order of
    // insertion; automatic ticks and the ends are not among them.
    case TBM_GETTIC: {
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= static_cast<int>(state->ticks.size()))
            return -1;
        return *std::next(state->ticks.begin(), index);
    }
    case TBM_CLEARTICS:
        state->ticks.clear();
        if (wParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Counts what TickPositions yields, ends and automatic ticks included, so it is 0 under
    // TBS_NOTICKS.
    case TBM_GETNUMTICS:
        return static_cast<LRESULT>(TickPositions(hwnd, *state).size());
    case TBM_SETTICFREQ:
        // A step of at least 1 lets the loop over automatic ticks advance.
        state->tickFrequency = std::max(1, static_cast<int>(wParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_SETPAGESIZE: {
        const int previous = state->page;
        state->page = static_cast<int>(lParam);
        return previous;
    }
    case TBM_GETPAGESIZE:
        return state->page;
    case TBM_SETLINESIZE: {
        const int previous = state->line;
        state->line = static_cast<int>(lParam);
        return previous;
    }
    case TBM_GETLINESIZE:
        return state->line;
    case TBM_SETSEL:
        state->selStart = static_cast<short>(LOWORD(lParam));
        state->selEnd = static_cast<short>(HIWORD(lParam));
        return 0;
    case TBM_SETSELSTART:
        state->selStart = static_cast<int>(lParam);
        return 0;
    case TBM_SETSELEND:
        state->selEnd = static_cast<int>(lParam);
        return 0;
    case TBM_GETSELSTART:
        return state->selStart;
    case TBM_GETSELEND:
        return state->selEnd;
    case TBM_CLEARSEL:
        state->selStart = state->selEnd = 0;
        return 0;
    case TBM_GETTHUMBRECT:
    case TBM_GETCHANNELRECT:
        if (auto* rect = reinterpret_cast<LPRECT>(lParam))
            *rect = message == TBM_GETTHUMBRECT ? ThumbRect(hwnd, *state) : ChannelRect(hwnd);
        return 0;
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

struct Registration {
    // The constructor of this static object registers the window class during static
    // initialisation, before main runs, so no explicit setup call is needed.
    Registration() { RegisterControlClass(TRACKBAR_CLASS, SliderProc); }
} const registration;

} // namespace

IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

CSliderCtrl::~CSliderCtrl() = default;

BOOL CSliderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(TRACKBAR_CLASS, L"", dwStyle, rect, pParentWnd, nID);
}
int CSliderCtrl::GetLineSize() const {
    return static_cast<int>(SendMessage(TBM_GETLINESIZE));
}
int CSliderCtrl::SetLineSize(int nSize) {
    return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, nSize));
}
int CSliderCtrl::GetPageSize() const {
    return static_cast<int>(SendMessage(TBM_GETPAGESIZE));
}
// Returns the previous size. Call it after SetRange, SetRangeMin or SetRangeMax, which reset the
// page.
int CSliderCtrl::SetPageSize(int nSize) {
    return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, nSize));
}
int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(SendMessage(TBM_GETRANGEMAX));
}
int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(SendMessage(TBM_GETRANGEMIN));
}
void CSliderCtrl::GetRange(int& nMin, int& nMax) const {
    nMin = GetRangeMin();
    nMax = GetRangeMax();
}
void CSliderCtrl::SetRangeMin(int nMin, BOOL bRedraw) {
    SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(bRedraw), nMin);
}
void CSliderCtrl::SetRangeMax(int nMax, BOOL bRedraw) {
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
}
// Sends the bounds separately because TBM_SETRANGE would cut them to 16 bits. Going from 0 to 100
// to 200 to 300, the range is briefly 200 to 100 and a position of 50 moves to 200; the second
// message makes the range whole and the page 20. The redraw is left to that second message.
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
    SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
    SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(bRedraw), nMax);
}
void CSliderCtrl::GetSelection(int& nMin, int& nMax) const {
    nMin = static_cast<int>(SendMessage(TBM_GETSELSTART));
    nMax = static_cast<int>(SendMessage(TBM_GETSELEND));
}
void CSliderCtrl::SetSelection(int nMin, int nMax) {
    SendMessage(TBM_SETSELSTART, FALSE, nMin);
    SendMessage(TBM_SETSELEND, TRUE, nMax);
}
void CSliderCtrl::ClearSel(BOOL bRedraw) {
    SendMessage(TBM_CLEARSEL, static_cast<WPARAM>(bRedraw));
}
void CSliderCtrl::GetChannelRect(LPRECT lprc) const {
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc));
}
void CSliderCtrl::GetThumbRect(LPRECT lprc) const {
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc));
}
int CSliderCtrl::GetPos() const {
    return static_cast<int>(SendMessage(TBM_GETPOS));
}
void CSliderCtrl::SetPos(int nPos) {
    SendMessage(TBM_SETPOS, TRUE, nPos);
}
UINT CSliderCtrl::GetNumTics() const {
    return static_cast<UINT>(SendMessage(TBM_GETNUMTICS));
}
// FALSE when the position lies outside the range, so set the range first.
BOOL CSliderCtrl::SetTic(int nTic) {
    return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, nTic));
}
void CSliderCtrl::SetTicFreq(int nFreq) {
    SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq));
}
void CSliderCtrl::ClearTics(BOOL bRedraw) {
    SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(bRedraw));
}

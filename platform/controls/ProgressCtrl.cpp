/*
 * Implements the progress bar as a window class driven by PBM_ messages, with CProgressCtrl as a
 * thin wrapper that sends them. ProgressProc finds the window's ProgressState and changes or reads
 * it. Position changes go through SetPosition, which keeps the value within the range and asks for
 * a repaint; Paint then draws from the state alone, apart from the window's style bits.
 */
#include "platform/controls/ProgressCtrl.h"

#include "platform/ui/Paint.h"

#include <algorithm>

namespace {

using namespace platform::controls;

constexpr int defaultMax = 100;
constexpr int defaultStep = 10;
constexpr int blockGap = 1;

struct ProgressState {
    int low = 0;
    int high = defaultMax;
    int pos = 0;
    int step = defaultStep;
    COLORREF bar = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
};

int SetPosition(HWND hwnd, ProgressState& state, long long pos) {
    const int previous = state.pos;
    // The upper bound is raised to low when the range is reversed, because std::clamp needs
    // ordered bounds: a range of 100 to 0 pins the position at 100. The position comes as long
    // long, so adding a step near the int limit cannot overflow before it is clamped.
    state.pos =
        static_cast<int>(std::clamp<long long>(pos, state.low, std::max(state.low, state.high)));
    if (state.pos != previous)
        InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

void Paint(HWND hwnd, const ProgressState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    // CLR_DEFAULT means a system brush, which must not be deleted; a brush created for a set
    // colour is freed after use.
    HBRUSH back =
        state.back == CLR_DEFAULT ? GetSysColorBrush(COLOR_WINDOW) : CreateSolidBrush(state.back);
    FillRect(dc, &client, back);
    if (state.back != CLR_DEFAULT)
        DeleteObject(back);
    DrawFlatFrame(dc, client);
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const bool vertical = (style & PBS_VERTICAL) != 0;
    const int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    // At least 1, so an empty or reversed range does not divide by zero or by a negative number.
    const long long range = std::max(1, state.high - state.low);
    // Multiplied as long long, since length times position can exceed an int. 200 pixels at
    // position 45 of 0 to 100 fill 90.
    const int filled =
        static_cast<int>(static_cast<long long>(length) * (state.pos - state.low) / range);
    HBRUSH bar =
        state.bar == CLR_DEFAULT ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(state.bar);
    const int across = vertical ? inner.right - inner.left : inner.bottom - inner.top;
    // A smooth bar is one block of the full length. Otherwise a block is two thirds of the bar's
    // thickness: 12 across gives 8, so 20 filled pixels are drawn as 0-8, 9-17 and a cut 18-20.
    const int block = (style & PBS_SMOOTH) ? length : std::max(2, across * 2 / 3);
    for (int at = 0; at < filled; at += block + blockGap) {
        const int end = std::min(filled, at + block);
        RECT part = inner;
        if (vertical) {
            // A vertical bar grows from the bottom upwards.
            part.bottom = inner.bottom - at;
            part.top = inner.bottom - end;
        } else {
            part.left = inner.left + at;
            part.right = inner.left + end;
        }
        FillRect(dc, &part, bar);
    }
    if (state.bar != CLR_DEFAULT)
        DeleteObject(bar);
    EndPaint(hwnd, &paint);
}

LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<ProgressState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the whole client area itself, so erasing first would only add flicker.
        return 1;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // The old limits are packed into 16 bits each, so a wide limit is cut: 70000 comes back as
        // 4464. PBM_GETRANGE gives them whole.
        const LRESULT previous =
            MAKELONG(static_cast<WORD>(state->low), static_cast<WORD>(state->high));
        if (message == PBM_SETRANGE) {
            // The cast to short restores the sign: -10 travels as 65526 in its word.
            state->low = static_cast<short>(LOWORD(lParam));
            state->high = static_cast<short>(HIWORD(lParam));
        } else {
            state->low = static_cast<int>(wParam);
            state->high = static_cast<int>(lParam);
        }
        // Brings the position into the new range. The repaint after it is unconditional, because
        // an unchanged position fills a different share of a changed range.
        SetPosition(hwnd, *state, state->pos);
        InvalidateRect(hwnd, nullptr, FALSE);
        return previous;
    }
    case PBM_SETPOS:
        return SetPosition(hwnd, *state, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return SetPosition(hwnd, *state,
                           static_cast<long long>(state->pos) + static_cast<int>(wParam));
    case PBM_SETSTEP: {
        const int previous = state->step;
        state->step = static_cast<int>(wParam);
        return previous;
    }
    case PBM_STEPIT:
        // Stepping past the end stays full rather than starting again from empty: an almost
        // finished installation must not look as if it had not begun.
        return SetPosition(hwnd, *state, static_cast<long long>(state->pos) + state->step);
    case PBM_GETRANGE:
        // The structure is optional; wParam alone chooses which limit is returned.
        if (auto* range = reinterpret_cast<PPBRANGE>(lParam))
            *range = {state->low, state->high};
        return wParam ? state->low : state->high;
    case PBM_GETPOS:
        return state->pos;
    case PBM_SETBARCOLOR: {
        const COLORREF previous = state->bar;
        state->bar = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(previous);
    }
    case PBM_SETBKCOLOR: {
        const COLORREF previous = state->back;
        state->back = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(previous);
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Constructing this static object registers the window class before Create can ask for it by name.
struct Registration {
    Registration() { RegisterControlClass(PROGRESS_CLASS, ProgressProc); }
} const registration;

} // namespace

IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

CProgressCtrl::~CProgressCtrl() = default;

BOOL CProgressCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(PROGRESS_CLASS, L"", dwStyle, rect, pParentWnd, nID);
}
void CProgressCtrl::SetRange(short nLower, short nUpper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
}
void CProgressCtrl::SetRange32(int nLower, int nUpper) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
}
void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    // Zeroed first, so both limits read 0 if the message goes unanswered.
    PBRANGE range{};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
}
int CProgressCtrl::GetPos() const {
    return static_cast<int>(SendMessage(PBM_GETPOS));
}
int CProgressCtrl::SetPos(int nPos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos)));
}
int CProgressCtrl::OffsetPos(int nPos) {
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos)));
}
int CProgressCtrl::SetStep(int nStep) {
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep)));
}
int CProgressCtrl::StepIt() {
    return static_cast<int>(SendMessage(PBM_STEPIT));
}

/*
 * Runs the up-down window class and wraps it in CSpinButtonCtrl, whose methods reach the control
 * by sending it UDM_ messages. SpinProc answers from the SpinState tied to the window. Mouse
 * presses there and arrow keys that BuddyProc catches in a subclassed buddy both end in Spin,
 * which reads the buddy's text, asks the parent through UDN_DELTAPOS, then moves, rewrites the
 * text and sends a scroll message. The buddies map is shared by the up-downs and links a
 * subclassed buddy to its up-down and to its earlier procedure.
 */
#include "platform/controls/SpinButtonCtrl.h"

#include "platform/controls/ScrollBar.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using namespace platform::controls;

// The handheld's default range runs from 100 down to 0.
constexpr int defaultLower = 100;
constexpr int defaultUpper = 0;
constexpr int decimalBase = 10;
constexpr int hexBase = 16;

// lower may be greater than upper, as in the default range. Their order decides which way the
// position moves, so code that needs plain bounds sorts the two first.
struct SpinState {
    int lower = defaultLower;
    int upper = defaultUpper;
    int pos = 0;
    int base = decimalBase;
    HWND buddy = nullptr;
    // Spin takes its step from the first entry's nInc, so this default moves by one.
    std::vector<UDACCEL> accel{{0, 1}};
    int pressed = 0; // +1 upper half pressed, -1 lower half, 0 none
};

// Buddies whose arrow keys go to their up-down: the buddy's own procedure, kept to call on.
struct ArrowKeyBuddy {
    WNDPROC previous = nullptr;
    // Null once the up-down has let go of a buddy that could not be unsubclassed; BuddyProc then
    // only forwards.
    HWND spin = nullptr;
};
std::mutex buddiesLock;
std::unordered_map<HWND, ArrowKeyBuddy> buddies; // guarded by buddiesLock

DWORD StyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool Horizontal(HWND hwnd) {
    return (StyleOf(hwnd) & UDS_HORZ) != 0;
}

void ShowInBuddy(HWND hwnd, const SpinState& state) {
    if (!state.buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT))
        return;
    wchar_t text[32] = {};
    // Position 255 shows as 0x00FF. ReadBuddy can parse this again because wcstol accepts the 0x
    // prefix in base 16.
    if (state.base == hexBase)
        std::swprintf(text, 32, L"0x%04X", static_cast<unsigned>(state.pos));
    else
        std::swprintf(text, 32, L"%d", state.pos);
    SetWindowText(state.buddy, text);
}

// Reads the position back from the buddy's text; false when it is no number.
bool ReadBuddy(HWND hwnd, SpinState& state) {
    // With no text to consult the stored position counts as valid. On each failure below,
    // state.pos keeps its last good value.
    if (!state.buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT))
        return true;
    const std::wstring text = WindowTextOf(state.buddy);
    std::wstring digits;
    // Separators are dropped before parsing, so "1,234" and "1 234" both read as 1234.
    for (wchar_t c : text)
        if (c != L',' && c != L' ')
            digits += c;
    if (digits.empty())
        return false;
    wchar_t* end = nullptr;
    const long value = std::wcstol(digits.c_str(), &end, state.base == hexBase ? 16 : 10);
    // Anything left after the number fails the whole text: "12px" stops at the p.
    if (!end || *end != L'\0')
        return false;
    // A typed value outside the range is refused, not clamped: with 100 down to 0, the bounds sort
    // to 0 and 100 and 150 fails.
    const int low = std::min(state.lower, state.upper), high = std::max(state.lower, state.upper);
    if (value < low || value > high)
        return false;
    state.pos = static_cast<int>(value);
    return true;
}

// One press of an arrow: +1 towards the upper end, -1 towards the lower.
void Spin(HWND hwnd, SpinState& state, int direction) {
    // Picks up what the user typed since the last step. The result is ignored, so after unreadable
    // text the step starts from the last good position.
    ReadBuddy(hwnd, state);
    const int step = static_cast<int>(state.accel.empty() ? 1 : state.accel.front().nInc);
    // The range's order gives the sign. With 100 down to 0, an up press is -1 * 1 * 1 = -1, so 40
    // becomes 39. An nInc of 0 still moves by one.
    const int delta = (state.upper >= state.lower ? 1 : -1) * direction * std::max(1, step);
    NMUPDOWN change{};
    change.iPos = state.pos;
    change.iDelta = delta;
    if (NotifyParent(hwnd, UDN_DELTAPOS, &change.hdr))
        return; // the parent refused the change
    const int low = std::min(state.lower, state.upper), high = std::max(state.lower, state.upper);
    // Taken from change.iDelta rather than delta, so a parent that edits the structure sets the
    // step. The wider type keeps a position near the end of int from overflowing before the range
    // check.
    long long target = static_cast<long long>(state.pos) + change.iDelta;
    // An overshoot is not carried over: in 0 to 100, 99 + 5 gives 0 with UDS_WRAP and 100 without
    // it.
    if (target > high)
        target = (StyleOf(hwnd) & UDS_WRAP) ? low : high;
    else if (target < low)
        target = (StyleOf(hwnd) & UDS_WRAP) ? high : low;
    // At a limit without wrapping nothing moves, so the text stays and no scroll message is sent.
    if (static_cast<int>(target) == state.pos)
        return;
    state.pos = static_cast<int>(target);
    // The text is updated before the parent is told, so a scroll handler that reads the buddy sees
    // the new value.
    ShowInBuddy(hwnd, state);
    // The message has room for only 16 bits of the position. For larger ranges UDM_GETPOS32 gives
    // the full value.
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, Horizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL,
                    MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(state.pos)),
                    reinterpret_cast<LPARAM>(hwnd));
}

// Stands in for the buddy's own procedure. Up and Down become Spin calls and are swallowed, so an
// edit buddy does not also move its caret; other messages go on to the earlier procedure.
LRESULT BuddyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ArrowKeyBuddy buddy;
    {
        // The entry is copied and the lock dropped before anything else runs. Spin can set the
        // buddy's text, which sends a message straight back into this procedure, and std::mutex
        // must not be locked twice by one thread.
        std::scoped_lock guard(buddiesLock);
        auto found = buddies.find(hwnd);
        if (found != buddies.end())
            buddy = found->second;
        // The entry must not outlive the window, since its handle may be reused. The copy above
        // still carries this last message to the earlier procedure.
        if (message == WM_NCDESTROY)
            buddies.erase(hwnd);
    }
    if (message == WM_KEYDOWN && buddy.spin && (wParam == VK_UP || wParam == VK_DOWN)) {
        if (auto* state = StateOf<SpinState>(buddy.spin)) {
            Spin(buddy.spin, *state, wParam == VK_UP ? 1 : -1);
            return 0;
        }
    }
    if (!buddy.previous)
        return DefWindowProc(hwnd, message, wParam, lParam);
    return CallWindowProc(buddy.previous, hwnd, message, wParam, lParam);
}

void ReleaseBuddy(HWND spin, HWND buddy) {
    if (!buddy)
        return;
    std::scoped_lock guard(buddiesLock);
    auto found = buddies.find(buddy);
    // Another up-down may have taken over this buddy since; its link must stay.
    if (found == buddies.end() || found->second.spin != spin)
        return;
    // Only undo the subclassing while nobody subclassed on top of it.
    if (GetWindowLongPtr(buddy, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(BuddyProc)) {
        SetWindowLongPtr(buddy, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.previous));
        buddies.erase(found);
    } else {
        // BuddyProc is still in the chain and needs the entry to find the earlier procedure, so
        // only the link to the up-down is cut.
        found->second.spin = nullptr;
    }
}

// Fits the up-down inside the buddy's old rectangle, keeping its own width and taking the buddy's
// height. For a buddy from x 10 to 110 and a width of 20, UDS_ALIGNRIGHT leaves the buddy 10 to 90
// and puts the up-down at 90 to 110. If both align styles are set, right wins.
void Align(HWND hwnd, HWND buddy) {
    const DWORD style = StyleOf(hwnd);
    if (!buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)))
        return;
    RECT buddyRect{}, own{};
    GetWindowRect(buddy, &buddyRect);
    GetWindowRect(hwnd, &own);
    HWND parent = GetParent(hwnd);
    // GetWindowRect reports screen coordinates, while MoveWindow expects the parent's client
    // coordinates for a child. own needs no mapping, as only its width is used.
    MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&buddyRect), 2);
    const int width = own.right - own.left;
    const int height = buddyRect.bottom - buddyRect.top;
    // The buddy gives up the room the up-down takes, as on the handheld.
    if (style & UDS_ALIGNRIGHT) {
        MoveWindow(buddy, buddyRect.left, buddyRect.top, buddyRect.right - buddyRect.left - width,
                   height, TRUE);
        MoveWindow(hwnd, buddyRect.right - width, buddyRect.top, width, height, TRUE);
    } else {
        MoveWindow(buddy, buddyRect.left + width, buddyRect.top,
                   buddyRect.right - buddyRect.left - width, height, TRUE);
        MoveWindow(hwnd, buddyRect.left, buddyRect.top, width, height, TRUE);
    }
}

HWND SetBuddy(HWND hwnd, SpinState& state, HWND buddy) {
    HWND previous = state.buddy;
    ReleaseBuddy(hwnd, previous);
    // Null or a dead handle leaves the up-down without a buddy, which is how a caller detaches
    // one.
    state.buddy = IsWindow(buddy) ? buddy : nullptr;
    if (!state.buddy)
        return previous;
    if (StyleOf(hwnd) & UDS_ARROWKEYS) {
        std::scoped_lock guard(buddiesLock);
        auto& entry = buddies[state.buddy];
        entry.spin = hwnd;
        // An entry that ReleaseBuddy left behind means BuddyProc is still in this buddy's chain.
        // Subclassing again would store a procedure that leads back to BuddyProc, and messages
        // would loop.
        if (!entry.previous)
            entry.previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(state.buddy, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProc)));
    }
    // Outside the lock, because moving the buddy and setting its text send it messages that
    // BuddyProc must lock for.
    Align(hwnd, state.buddy);
    ShowInBuddy(hwnd, state);
    return previous;
}

void Paint(HWND hwnd, const SpinState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    // The halves meet at the same midpoint that the mouse handling tests, so the half drawn as
    // pressed is the one that was hit.
    RECT first = client, second = client;
    const bool horizontal = Horizontal(hwnd);
    if (horizontal) {
        first.right = second.left = (client.left + client.right) / 2;
    } else {
        first.bottom = second.top = (client.top + client.bottom) / 2;
    }
    const COLORREF glyph = GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // The first half is "up" (or left, which lowers the position of a horizontal one).
    for (int half = 0; half < 2; ++half) {
        RECT& box = half == 0 ? first : second;
        const int direction = half == 0 ? (horizontal ? -1 : 1) : (horizontal ? 1 : -1);
        const bool down = state.pressed == direction;
        FillRect(dc, &box, GetSysColorBrush(down ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        DrawFlatFrame(dc, box);
        const Arrow arrow = horizontal ? (half == 0 ? Arrow::Left : Arrow::Right)
                                       : (half == 0 ? Arrow::Up : Arrow::Down);
        DrawArrow(dc, box, arrow, down ? GetSysColor(COLOR_HIGHLIGHTTEXT) : glyph);
    }
    EndPaint(hwnd, &paint);
}

LRESULT SpinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = TrackState<SpinState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        // The buddy is the previous window in z-order, so it has to exist before the up-down is
        // created.
        if (StyleOf(hwnd) & UDS_AUTOBUDDY)
            SetBuddy(hwnd, *state, GetWindow(hwnd, GW_HWNDPREV));
        return 0;
    case WM_DESTROY:
        // The buddy may live on, so its entry must stop pointing at this window.
        ReleaseBuddy(hwnd, state->buddy);
        state->buddy = nullptr;
        return 0;
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills both halves itself, so erasing first would only flicker.
        return 1;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    // The second click of a quick pair arrives as a double-click and has to count as a press too.
    case WM_LBUTTONDBLCLK: {
        RECT client{};
        GetClientRect(hwnd, &client);
        const POINT at = PointOf(lParam);
        int direction = 0;
        if (Horizontal(hwnd))
            direction = at.x < (client.left + client.right) / 2 ? -1 : 1;
        else
            direction = at.y < (client.top + client.bottom) / 2 ? 1 : -1;
        // Set before Spin, whose messages let the parent run code. If a handler there takes the
        // capture, WM_CAPTURECHANGED finds the press and clears it.
        state->pressed = direction;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        Spin(hwnd, *state, direction);
        return 0;
    }
    case WM_LBUTTONUP:
        if (state->pressed) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED; that case then sees no
            // press and does nothing.
            state->pressed = 0;
            if (GetCapture() == hwnd)
                ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (HWND parent = GetParent(hwnd))
                SendMessage(parent, Horizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL,
                            MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(state->pos)),
                            reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    case WM_CAPTURECHANGED:
        // The capture went elsewhere without a button-up, so the half is redrawn as released and
        // no SB_ENDSCROLL is sent.
        if (state->pressed) {
            state->pressed = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case UDM_SETRANGE:
        // Two signed 16-bit values, lower in the high word. The cast to short restores the sign:
        // 0xFFF6 becomes -10. The position is not touched by a range change.
        state->lower = static_cast<short>(HIWORD(lParam));
        state->upper = static_cast<short>(LOWORD(lParam));
        return 0;
    case UDM_SETRANGE32:
        state->lower = static_cast<int>(wParam);
        state->upper = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(state->upper), static_cast<WORD>(state->lower));
    case UDM_GETRANGE32:
        if (auto* lower = reinterpret_cast<LPINT>(wParam))
            *lower = state->lower;
        if (auto* upper = reinterpret_cast<LPINT>(lParam))
            *upper = state->upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int previous = state->pos;
        const int low = std::min(state->lower, state->upper);
        const int high = std::max(state->lower, state->upper);
        const int wanted =
            message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
        // Unlike typed text, a value out of range is clamped. No UDN_DELTAPOS or scroll message
        // follows, so a parent can set the position from its own handler without being called
        // again.
        state->pos = std::clamp(wanted, low, high);
        ShowInBuddy(hwnd, *state);
        // The 16-bit form returns the old position as an unsigned word, so -5 comes back as 65531.
        return message == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(previous)) : previous;
    }
    case UDM_GETPOS: {
        // On unreadable text the low word still holds the last good position and the high word is
        // 1.
        const bool good = ReadBuddy(hwnd, *state);
        return MAKELONG(static_cast<WORD>(state->pos), good ? 0 : 1);
    }
    case UDM_GETPOS32: {
        const bool good = ReadBuddy(hwnd, *state);
        if (auto* error = reinterpret_cast<LPBOOL>(lParam))
            *error = good ? FALSE : TRUE;
        return state->pos;
    }
    case UDM_SETBUDDY:
        return reinterpret_cast<LRESULT>(SetBuddy(hwnd, *state, reinterpret_cast<HWND>(wParam)));
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(state->buddy);
    case UDM_SETBASE: {
        // Other bases are refused with 0 and the current one stays.
        if (wParam != decimalBase && wParam != hexBase)
            return 0;
        const int previous = state->base;
        state->base = static_cast<int>(wParam);
        // The text must follow at once, because ReadBuddy parses it in the new base: a leftover
        // decimal "20" would read as 32 in base 16.
        ShowInBuddy(hwnd, *state);
        return previous;
    }
    case UDM_GETBASE:
        return state->base;
    case UDM_SETACCEL: {
        const auto* accel = reinterpret_cast<const UDACCEL*>(lParam);
        if (!accel || wParam == 0)
            return FALSE;
        // The entries are copied, so the caller's array need not outlive the call.
        state->accel.assign(accel, accel + wParam);
        return TRUE;
    }
    case UDM_GETACCEL: {
        auto* out = reinterpret_cast<LPUDACCEL>(lParam);
        // At most wParam entries are copied, yet the full count is returned, so a call with a
        // count of 0 tells how large a buffer is needed.
        const std::size_t count = std::min<std::size_t>(wParam, state->accel.size());
        if (out)
            std::copy_n(state->accel.begin(), count, out);
        return static_cast<LRESULT>(state->accel.size());
    }
    default:
        return DefControlProc(hwnd, message, wParam, lParam);
    }
}

struct Registration {
    // Constructing this object during static initialization registers the class, so no setup call
    // is needed.
    Registration() { RegisterControlClass(UPDOWN_CLASS, SpinProc); }
} const registration;

} // namespace

IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

CSpinButtonCtrl::~CSpinButtonCtrl() = default;

BOOL CSpinButtonCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(UPDOWN_CLASS, L"", dwStyle, rect, pParentWnd, nID);
}
BOOL CSpinButtonCtrl::SetAccel(int nAccel, UDACCEL* pAccel) {
    return static_cast<BOOL>(
        SendMessage(UDM_SETACCEL, static_cast<WPARAM>(nAccel), reinterpret_cast<LPARAM>(pAccel)));
}
UINT CSpinButtonCtrl::GetAccel(int nAccel, UDACCEL* pAccel) const {
    return static_cast<UINT>(
        SendMessage(UDM_GETACCEL, static_cast<WPARAM>(nAccel), reinterpret_cast<LPARAM>(pAccel)));
}
int CSpinButtonCtrl::SetBase(int nBase) {
    return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(nBase)));
}
UINT CSpinButtonCtrl::GetBase() const {
    return static_cast<UINT>(SendMessage(UDM_GETBASE));
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* pWndBuddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(platform::ui::HwndOf(pWndBuddy)))));
}
CWnd* CSpinButtonCtrl::GetBuddy() const {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)));
}
// Only the low 16 bits of nPos travel: 40000 arrives as -25536. SetPos32 carries the full value.
int CSpinButtonCtrl::SetPos(int nPos) {
    return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(nPos, 0)));
}
int CSpinButtonCtrl::GetPos() const {
    return static_cast<int>(SendMessage(UDM_GETPOS));
}
int CSpinButtonCtrl::SetPos32(int nPos) {
    return static_cast<int>(SendMessage(UDM_SETPOS32, 0, nPos));
}
int CSpinButtonCtrl::GetPos32(LPBOOL lpbError) const {
    return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(lpbError)));
}
// MAKELPARAM takes the low word first, hence upper before lower, matching how UDM_SETRANGE unpacks
// them.
void CSpinButtonCtrl::SetRange(short nLower, short nUpper) {
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower));
}
void CSpinButtonCtrl::SetRange32(int nLower, int nUpper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
}
DWORD CSpinButtonCtrl::GetRange() const {
    return static_cast<DWORD>(SendMessage(UDM_GETRANGE));
}
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    const DWORD range = GetRange();
    // The casts to short bring back negative bounds, which the packed DWORD holds as unsigned
    // words.
    lower = static_cast<short>(HIWORD(range));
    upper = static_cast<short>(LOWORD(range));
}
void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}

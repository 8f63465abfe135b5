/*
 * Keeps track of what each window still has to paint and hands out DCs that draw straight into the
 * shared screen image. Invalidate adds to a window's update region and wakes its thread,
 * BeginPaint takes that region over and clips the DC to it, and EndPaint reports the painting as
 * settled once no visible window is waiting. Update regions are in client coordinates, clips in
 * screen coordinates. Paint records and the window tree have separate locks, taken in separate
 * scopes, and messages are sent with neither held because handlers call back into these functions.
 * The rest converts points between windows and finds the window under a point.
 */
#include "platform/base/Error.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/UiInternal.h"

#include <algorithm>
#include <vector>

using namespace platform::ui::detail;
using platform::detail::FindLocalWindow;
using platform::detail::FindWindowLocked;
using platform::detail::WindowsLock;

namespace {

QRect ToQRect(const RECT& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// QRect's right() is left + width - 1, whereas a RECT's right edge lies just outside. For x 10 and
// width 20 the result must be 30, not 29.
RECT ToRect(const QRect& rect) {
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// Makes a DC whose (0, 0) is the client corner, or the window's corner when the frame is included.
// The limit must be in screen coordinates, like the visible region it is intersected with.
HDC MakeWindowDC(HWND hwnd, bool clientOnly, const QRegion* limit) {
    QRegion clip;
    QPoint origin;
    {
        std::scoped_lock guard(WindowsLock());
        Frame frame;
        if (!FrameLocked(hwnd, &frame)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Read under the same lock as the frame, so clip and origin describe the same window
        // position.
        clip = VisibleRegionLocked(hwnd, clientOnly);
        origin = clientOnly ? frame.client.topLeft() : frame.window.topLeft();
    }
    if (limit)
        clip &= *limit;
    auto& screen = TheScreen();
    return platform::gdi::CreateSurfaceDC(&screen.image, POINT{origin.x(), origin.y()}, clip,
                                          &screen.pixelLock);
}

// The area in client coordinates a RECT or a region names; the whole client area for neither.
QRegion ClientArea(HWND hwnd, const RECT* rect, HRGN region) {
    // A region takes precedence over a rectangle when both are given.
    if (region)
        return platform::gdi::RegionOf(region);
    if (rect)
        return QRegion(ToQRect(*rect));
    RECT client{};
    GetClientRect(hwnd, &client);
    return QRegion(ToQRect(client));
}

bool Invalidate(HWND hwnd, const QRegion& area, bool erase, bool frame, bool internal) {
    auto window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        // Creates the window's paint record on first use.
        auto& paint = state.paint[hwnd];
        paint.threadId = window->threadId;
        // With redraw off the request is dropped, yet the call counts as a success.
        if (paint.redrawOff)
            return true;
        // Parts outside the client area are cut off, as nothing there could be painted through a
        // client DC.
        InvalidateLocked(hwnd, paint, area & ToQRect(client), erase);
        // Flags are joined to those already waiting, so a plain request does not cancel an earlier
        // one for the frame.
        paint.frame = paint.frame || frame;
        paint.internalPaint = paint.internalPaint || internal;
        PaintChangedLocked(hwnd, paint);
    }
    // Called after the scope above has released the state lock, so the woken thread does not run
    // into it.
    WakeOwner(window->threadId);
    return true;
}

// A copy of what waits to be painted in the window.
QRegion PendingUpdate(HWND hwnd) {
    auto& state = State();
    std::scoped_lock guard(state.lock);
    auto found = state.paint.find(hwnd);
    return found != state.paint.end() ? found->second.update : QRegion();
}

// Takes an area, or everything when it is null, out of the waiting update. A window with no record
// has nothing waiting, which is a success.
bool Validate(HWND hwnd, const QRegion* area) {
    if (!FindLocalWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto& state = State();
    std::scoped_lock guard(state.lock);
    auto found = state.paint.find(hwnd);
    if (found == state.paint.end())
        return true;
    if (area) {
        found->second.update -= *area;
    } else {
        found->second.update = QRegion();
        // Only full validation drops an internal paint request; subtracting an area leaves it
        // waiting.
        found->second.internalPaint = false;
    }
    // An erase request means nothing once there is no area left to erase.
    if (found->second.update.isEmpty())
        found->second.erase = false;
    PaintChangedLocked(hwnd, found->second);
    return true;
}

// Both callers rely on the window itself being in the list along with its children.
std::vector<HWND> WithDescendants(HWND hwnd) {
    std::vector<HWND> all = platform::detail::SubtreeOf(hwnd);
    return all;
}

// Only windows that can still paint count: a hidden window (or one with redraw off) keeps
// its update region until it shows, and must not hold the screen back from settling.
bool AnyPaintPending() {
    // The handles are copied under the state lock, then checked under the windows lock, so the two
    // are not held together here.
    std::vector<HWND> pending;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        for (const auto& [threadId, due] : state.paintDue)
            pending.insert(pending.end(), due.begin(), due.end());
    }
    if (pending.empty())
        return false;
    std::scoped_lock guard(platform::detail::WindowsLock());
    return std::any_of(pending.begin(), pending.end(), IsVisibleLocked);
}

} // namespace

HDC GetDC(HWND hWnd) {
    if (!hWnd) {
        // No window means the whole screen, unclipped by any window and with its origin at the top
        // left.
        auto& screen = TheScreen();
        return platform::gdi::CreateSurfaceDC(&screen.image, POINT{0, 0},
                                              QRegion(screen.image.rect()), &screen.pixelLock);
    }
    return MakeWindowDC(hWnd, true, nullptr);
}

// Unlike GetDC, coordinates start at the corner of the frame, and the frame can be drawn on too.
HDC GetWindowDC(HWND hWnd) {
    if (!hWnd)
        return GetDC(nullptr);
    return MakeWindowDC(hWnd, false, nullptr);
}

int ReleaseDC(HWND, HDC hDC) {
    if (!platform::gdi::ReleaseSurfaceDC(hDC))
        return 0;
    // Drawn outside a paint (a caret, a meter): shown as a paint's drawing is.
    ScreenChanged(TheScreen().image.rect());
    return 1;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    if (!lpPaint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *lpPaint = PAINTSTRUCT{};
    auto window = FindLocalWindow(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    QRegion update;
    bool erase = false;
    bool frame = false;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        auto& paint = state.paint[hWnd];
        paint.threadId = window->threadId;
        // The update is taken and cleared before any drawing. Whatever the handler invalidates
        // while it paints thus counts as a new request, and this one does not come back.
        update = paint.update;
        erase = paint.erase;
        frame = paint.frame;
        paint.update = QRegion();
        paint.erase = false;
        paint.frame = false;
        paint.internalPaint = false;
        PaintChangedLocked(hWnd, paint);
    }
    // Sent after the lock is released. The 1 stands for the whole frame instead of a region
    // handle.
    if (frame)
        SendMessage(hWnd, WM_NCPAINT, 1, 0);
    QRegion limit;
    {
        std::scoped_lock guard(WindowsLock());
        Frame place;
        // Moves the update from client to screen coordinates for MakeWindowDC: with the client
        // corner at (10, 46), an area starting at (0, 0) starts at (10, 46).
        if (FrameLocked(hWnd, &place))
            limit = update.translated(place.client.topLeft());
    }
    HDC dc = MakeWindowDC(hWnd, true, &limit);
    if (!dc)
        return nullptr;
    lpPaint->hdc = dc;
    // The bounding box in client coordinates. It may cover more than will show, as the DC is
    // clipped to the exact region.
    lpPaint->rcPaint = ToRect(update.boundingRect());
    lpPaint->fErase = TRUE;
    // fErase tells the caller whether the background is still to be erased: TRUE only when an
    // erase was due and the WM_ERASEBKGND handler returned 0.
    if (erase && !update.isEmpty())
        lpPaint->fErase =
            SendMessage(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    else
        lpPaint->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    // A null hdc is what a failed BeginPaint leaves in the structure.
    if (!lpPaint || !lpPaint->hdc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Unlike ReleaseDC, this does not report a screen change for each paint.
    platform::gdi::ReleaseSurfaceDC(lpPaint->hdc);
    // While other visible windows still wait, the report is left to the last of their paints, so
    // windows painting in turn settle together.
    if (!AnyPaintPending())
        PaintingSettled();
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    if (!hWnd) {
        // The whole screen, as the handheld does for a null window.
        ExposeScreen(QRegion(TheScreen().image.rect()));
        return TRUE;
    }
    return Invalidate(hWnd, ClientArea(hWnd, lpRect, nullptr), bErase, false, false) ? TRUE : FALSE;
}

BOOL InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase) {
    return Invalidate(hWnd, ClientArea(hWnd, nullptr, hRgn), bErase, false, false) ? TRUE : FALSE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
    // Null validates the whole window, which also drops an internal paint request.
    if (!lpRect)
        return Validate(hWnd, nullptr) ? TRUE : FALSE;
    const QRegion area(ToQRect(*lpRect));
    return Validate(hWnd, &area) ? TRUE : FALSE;
}

BOOL ValidateRgn(HWND hWnd, HRGN hRgn) {
    if (!hRgn)
        return Validate(hWnd, nullptr) ? TRUE : FALSE;
    const QRegion area = platform::gdi::RegionOf(hRgn);
    return Validate(hWnd, &area) ? TRUE : FALSE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    if (!FindLocalWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A snapshot taken before the UpdateWindow call below. That call may paint and so empty the
    // region, but the rectangle and return value still tell what was waiting.
    const QRegion update = PendingUpdate(hWnd);
    if (lpRect)
        *lpRect = update.isEmpty() ? RECT{0, 0, 0, 0} : ToRect(update.boundingRect());
    if (bErase && !update.isEmpty())
        UpdateWindow(hWnd);
    return update.isEmpty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hWnd, HRGN hRgn, BOOL) {
    if (!FindLocalWindow(hWnd) || !hRgn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return RGN_ERROR;
    }
    const QRegion update = PendingUpdate(hWnd);
    HRGN made = platform::gdi::CreateRegion(update);
    // Replaces the contents of the caller's region, which must already exist; the temporary one is
    // deleted here.
    CombineRgn(hRgn, made, nullptr, RGN_COPY);
    DeleteObject(made);
    if (update.isEmpty())
        return NULLREGION;
    // One rectangle is simple; an L-shaped area, for example, needs at least two and is complex.
    return update.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL UpdateWindow(HWND hWnd) {
    if (!FindLocalWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Paints the window and its descendants before returning, by sending WM_PAINT directly. The
    // state is read afresh for each one, since an earlier window's handler may have validated or
    // hidden a later one.
    for (HWND hwnd : WithDescendants(hWnd)) {
        bool pending = false;
        {
            auto& state = State();
            std::scoped_lock guard(state.lock);
            if (auto found = state.paint.find(hwnd); found != state.paint.end())
                pending = found->second.Pending() && !found->second.redrawOff;
        }
        bool visible = false;
        {
            std::scoped_lock guard(WindowsLock());
            visible = IsVisibleLocked(hwnd);
        }
        // Both locks are free by now; the handler's BeginPaint takes them itself.
        if (pending && visible)
            SendMessage(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags) {
    if (!hWnd) {
        ExposeScreen(QRegion(TheScreen().image.rect()));
        return TRUE;
    }
    if (!FindLocalWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const QRegion area = ClientArea(hWnd, lprcUpdate, hrgnUpdate);
    std::vector<HWND> targets{hWnd};
    if (flags & RDW_ALLCHILDREN)
        targets = WithDescendants(hWnd);
    for (HWND target : targets) {
        // Children get the part of the area they cover, in their own client coordinates.
        QRegion part = area;
        if (target != hWnd) {
            POINT offset{0, 0};
            // Mapping (0, 0) gives the shift between the two client areas. For a child at (30, 40)
            // it is (-30, -40), so an area starting at (30, 40) starts at the child's own (0, 0).
            MapWindowPoints(hWnd, target, &offset, 1);
            part = area.translated(offset.x, offset.y);
        }
        if (flags & RDW_INVALIDATE)
            Invalidate(target, part, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0,
                       (flags & RDW_INTERNALPAINT) != 0);
        // Without a rectangle or region the null makes Validate clear everything, not just the
        // client area.
        if (flags & RDW_VALIDATE)
            Validate(target, (lprcUpdate || hrgnUpdate) ? &part : nullptr);
    }
    // Runs after all targets are marked, so one pass paints them together. An erase-now request
    // paints fully as well.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        UpdateWindow(hWnd);
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    std::scoped_lock guard(WindowsLock());
    Frame frame;
    if (!lpPoint || !FrameLocked(hWnd, &frame)) {
        // The error tells a missing point from an unknown window.
        SetLastError(lpPoint ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpPoint->x += frame.client.left();
    lpPoint->y += frame.client.top();
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    std::scoped_lock guard(WindowsLock());
    Frame frame;
    if (!lpPoint || !FrameLocked(hWnd, &frame)) {
        SetLastError(lpPoint ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpPoint->x -= frame.client.left();
    lpPoint->y -= frame.client.top();
    return TRUE;
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
    // A null window stands for the screen, so its origin stays (0, 0).
    QPoint from(0, 0);
    QPoint to(0, 0);
    {
        std::scoped_lock guard(WindowsLock());
        Frame frame;
        if (hWndFrom) {
            if (!FrameLocked(hWndFrom, &frame)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            from = frame.client.topLeft();
        }
        if (hWndTo) {
            if (!FrameLocked(hWndTo, &frame)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            to = frame.client.topLeft();
        }
    }
    // With client corners at (10, 50) and (30, 70) the offset is (-20, -20), and the point (25,
    // 25) becomes (5, 5).
    const QPoint offset = from - to;
    // Null points are allowed; the call then just reports the offset.
    for (UINT i = 0; lpPoints && i < cPoints; ++i) {
        lpPoints[i].x += offset.x();
        lpPoints[i].y += offset.y();
    }
    // 0 is also a proper result when both origins coincide, so the cleared error is how a caller
    // tells it from failure.
    SetLastError(ERROR_SUCCESS);
    // x goes in the low word and y in the high word. Negative offsets have to be read back as
    // signed 16-bit values.
    return MAKELONG(static_cast<WORD>(offset.x()), static_cast<WORD>(offset.y()));
}

HWND WindowFromPoint(POINT Point) {
    std::scoped_lock guard(WindowsLock());
    const QPoint at(Point.x, Point.y);
    HWND found = nullptr;
    // The first hit wins, so this depends on the order running from the topmost window down. The
    // test uses the whole window, frame included.
    for (HWND top : TopLevelOrderLocked()) {
        Frame frame;
        if (IsVisibleLocked(top) && FrameLocked(top, &frame) && frame.window.contains(at)) {
            found = top;
            break;
        }
    }
    if (!found)
        return nullptr;
    // Down through the children, topmost first.
    for (bool deeper = true; deeper;) {
        // Each round goes down one level and stops when no visible child contains the point. A
        // child is therefore found only where its parents contain the point too.
        deeper = false;
        auto window = FindWindowLocked(found);
        for (HWND child : window->children) {
            Frame frame;
            if (IsVisibleLocked(child) && FrameLocked(child, &frame) && frame.window.contains(at)) {
                found = child;
                deeper = true;
                break;
            }
        }
    }
    return found;
}

// Looks at direct children only. The point is in the parent's client coordinates, and is moved to
// screen coordinates to compare with the frames.
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point) {
    std::scoped_lock guard(WindowsLock());
    auto parent = FindWindowLocked(hWndParent);
    Frame parentFrame;
    if (!parent || !FrameLocked(hWndParent, &parentFrame)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const QPoint at = QPoint(Point.x, Point.y) + parentFrame.client.topLeft();
    if (!parentFrame.window.contains(at))
        return nullptr;
    for (HWND child : parent->children) {
        Frame frame;
        // Tests the child's own visible bit instead of calling IsVisibleLocked.
        if (FindWindowLocked(child)->style & WS_VISIBLE && FrameLocked(child, &frame) &&
            frame.window.contains(at))
            return child;
    }
    // Inside the parent but on no child: the parent itself is the answer, while a point outside
    // gave null above.
    return hWndParent;
}

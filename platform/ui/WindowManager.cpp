/*
 * Works out which part of each of this program's windows shows on one screen image, records what
 * must be repainted and names the next window to paint. The window layer calls in through hooks
 * installed during static initialisation: the area seen before a change is saved, joined with the
 * area after it, and given to ExposeScreen, which marks paint records and wakes the owning
 * threads. PaintPending then hands those threads their windows. Functions ending in Locked need
 * the window lock or, for paint records, state.lock; when both are held, the window lock is taken
 * first.
 */
#include "platform/base/Error.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/TextLog.h"
#include "platform/ui/UiInternal.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform::ui::detail {

using platform::detail::FindLocalWindow;
using platform::detail::FindWindowLocked;
using platform::detail::WindowsLock;

namespace {

// KV_SCREEN_SIZE is read as width x height: "480x640" gives that size, while "32x32" or "5000x800"
// falls outside 64 to 4096 and leaves 240 by 320. A text that does not yield both numbers keeps
// the default too.
SIZE ConfiguredScreenSize() {
    SIZE size{240, 320};
    if (const char* text = std::getenv("KV_SCREEN_SIZE")) {
        int width = 0;
        int height = 0;
        // Bad values keep the default rather than making a useless screen.
        if (std::sscanf(text, "%dx%d", &width, &height) == 2 && width >= 64 && height >= 64 &&
            width <= 4096 && height <= 4096)
            size = {width, height};
    }
    return size;
}

// A RECT's right and bottom lie just outside it, so the sizes are differences: {10, 20, 30, 50}
// becomes 20 by 30 at (10, 20).
QRect ToQRect(const RECT& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Gives the width of the frame on each side, with the caption counted in the top one. DrawFrame
// walks the same cases in the same order, so a change here needs its match there, or the client
// area and the painted frame drift apart.
RECT FrameInsetsOf(DWORD style, DWORD exStyle) {
    RECT insets{0, 0, 0, 0};
    int edge = 0;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits are compared and this case
    // comes first; testing for either bit would give a plain bordered window a caption.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        edge = borderWidth;
        insets.top = captionHeight;
    } else if (style & WS_DLGFRAME) {
        edge = dialogFrameWidth;
    } else if (style & WS_BORDER) {
        edge = borderWidth;
    }
    if (exStyle & WS_EX_CLIENTEDGE)
        edge += clientEdgeWidth;
    insets.left += edge;
    insets.right += edge;
    // Added to what is there: without a client edge, a captioned window gets captionHeight plus
    // borderWidth at the top and borderWidth on the other sides.
    insets.top += edge;
    insets.bottom += edge;
    return insets;
}

bool HasFrame(DWORD style, DWORD exStyle) {
    return (style & (WS_BORDER | WS_DLGFRAME)) || (exStyle & WS_EX_CLIENTEDGE);
}

// The window's area on the screen as far as it shows, children included.
QRegion ShownAreaLocked(HWND hwnd) {
    // Windows lying above are not cut out, so the result may be larger than what is really seen;
    // ExposeScreen narrows it to each window's visible region later.
    Frame frame;
    if (!IsVisibleLocked(hwnd) || !FrameLocked(hwnd, &frame))
        return {};
    QRegion area(frame.window);
    auto window = FindWindowLocked(hwnd);
    for (auto up = window->parent; up;) {
        Frame parent;
        if (!FrameLocked(up, &parent))
            return {};
        area &= parent.client;
        up = FindWindowLocked(up)->parent;
    }
    return area & QRect(QPoint(0, 0), TheScreen().image.size());
}

// Runs before the window layer alters the window, because the old position and visibility are lost
// afterwards. AfterChange takes the entry out again; a window that is not showing leaves an empty
// region.
void BeforeChange(HWND hwnd) {
    QRegion area;
    {
        std::scoped_lock guard(WindowsLock());
        area = ShownAreaLocked(hwnd);
    }
    auto& state = State();
    std::scoped_lock guard(state.lock);
    state.exposedBefore[hwnd] = area;
}

// The old window may have been destroyed in the meantime, so it is looked up before it is told
// that it lost activation. Each of the two gets the other's handle in lParam.
void SendActivation(HWND previous, HWND next) {
    if (previous && FindLocalWindow(previous))
        SendNotifyMessage(previous, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 0),
                          reinterpret_cast<LPARAM>(next));
    if (next)
        SendNotifyMessage(next, WM_ACTIVATE, MAKELONG(WA_ACTIVE, 0),
                          reinterpret_cast<LPARAM>(previous));
}

// The next visible top-level window takes over from `gone`, as the handheld's shell does.
void ActivateNextTopLevel(HWND gone) {
    HWND next = nullptr;
    {
        std::scoped_lock guard(WindowsLock());
        for (HWND top : TopLevelOrderLocked())
            if (top != gone && IsVisibleLocked(top)) {
                next = top;
                break;
            }
    }
    // The window lock is released by now: this call leads back into AfterChange, which takes it
    // again.
    if (next)
        SetForegroundWindow(next);
}

void AfterChange(HWND hwnd, UINT changes) {
    auto& state = State();
    QRegion area;
    {
        std::scoped_lock guard(state.lock);
        ++state.paintableEpoch; // a window shown may hold a paint that came due while hidden
        auto found = state.exposedBefore.find(hwnd);
        if (found != state.exposedBefore.end()) {
            area = found->second;
            state.exposedBefore.erase(found);
        }
    }
    const UINT visual =
        platform::detail::WindowChangeGeometry | platform::detail::WindowChangeShown |
        platform::detail::WindowChangeHidden | platform::detail::WindowChangeZOrder |
        platform::detail::WindowChangeDestroyed | platform::detail::WindowChangeStyle;
    if (changes & platform::detail::WindowChangeDestroyed) {
        ForgetScreenParts(hwnd);
        HWND wasActive = nullptr;
        {
            std::scoped_lock guard(state.lock);
            ForgetPaintLocked(hwnd);
            if (state.capture == hwnd)
                state.capture = nullptr;
            // Remembered while the lock is held but acted on after its release, since choosing the
            // next window brings control back to this function, which takes state.lock.
            if (state.active == hwnd) {
                state.active = nullptr;
                wasActive = hwnd;
            }
            if (state.penTarget == hwnd)
                state.penTarget = nullptr;
            // A new window may get the handle: its first tap is no second half of this one's.
            if (state.lastTapWindow == hwnd)
                state.lastTapWindow = nullptr;
            if (std::erase_if(state.hotKeys, [&](const HotKey& key) { return key.hwnd == hwnd; }) &&
                SharedScreenOn())
                SharedScreenChanged(); // the one screen learns the hot keys are gone
        }
        ForgetShellWindow(hwnd);
        InputPanelOwnerGone(hwnd);
        if (wasActive)
            ActivateNextTopLevel(hwnd);
    } else if (changes & visual) {
        // A window moved from one place to another needs both repainted: the saved area uncovers
        // what lay beneath, the new one shows the window itself.
        std::scoped_lock guard(WindowsLock());
        area |= ShownAreaLocked(hwnd);
    }
    if (changes & platform::detail::WindowChangeHidden) {
        InputPanelOwnerGone(hwnd);
        // A hidden pop-up (a drop-down's list) gives the bar back to the window beneath it.
        bool wasActive = false;
        {
            std::scoped_lock guard(state.lock);
            wasActive = state.active == hwnd;
        }
        if (wasActive)
            ActivateNextTopLevel(hwnd);
    }
    if (changes & visual)
        ExposeScreen(area);
    // Before the foreground handling, which may return early: the first window shown brings
    // up the display.
    if (changes & platform::detail::WindowChangeShown)
        StartDisplayIfAny();
    if (changes & platform::detail::WindowChangeForeground) {
        HWND top = nullptr;
        {
            std::scoped_lock guard(WindowsLock());
            auto window = FindWindowLocked(hwnd);
            while (window && window->parent)
                window = FindWindowLocked(window->parent);
            top = window ? platform::detail::ToHwnd(window->value) : nullptr;
        }
        if (top && GetForegroundWindow() != top) {
            SetForegroundWindow(top); // comes back here with the foreground set
            return;
        }
        HWND previous = nullptr;
        {
            std::scoped_lock guard(state.lock);
            previous = state.active;
            state.active = top;
        }
        if (previous == top) {
            // Already this program's active window, but the program may lie beneath another
            // on the one screen: a call coming in must still come forward.
            if (top && SharedScreenOn())
                SharedScreenFront();
            return;
        }
        SendActivation(previous, top);
        TopLevelActivated(top);
    }
}

HWND PaintPending(DWORD threadId, HWND filter) {
    auto& state = State();
    std::vector<HWND> candidates;
    std::uint64_t epoch = 0;
    {
        // The list is copied so that state.lock is free before the window lock is taken.
        // VisibleRegionLocked takes them the other way round, so holding both here could deadlock.
        std::scoped_lock guard(state.lock);
        auto due = state.paintDue.find(threadId);
        if (due == state.paintDue.end() || due->second.empty())
            return nullptr;
        epoch = state.paintableEpoch;
        // Windows that are due but hidden would otherwise be searched again on each call. The
        // epoch stored at the last fruitless search is compared with the present one: it grows
        // when a window becomes due or AfterChange runs, so 7 against 7 means neither has happened
        // since.
        if (auto hidden = state.dueHiddenAt.find(threadId);
            hidden != state.dueHiddenAt.end() && hidden->second == epoch)
            return nullptr;
        candidates = due->second;
    }
    std::vector<HWND> subtree;
    if (filter)
        subtree = platform::detail::SubtreeOf(filter);
    {
        std::scoped_lock guard(WindowsLock());
        for (HWND hwnd : candidates) {
            if (filter && std::find(subtree.begin(), subtree.end(), hwnd) == subtree.end())
                continue;
            if (IsVisibleLocked(hwnd))
                return hwnd;
        }
    }
    // Stores the epoch read at the start, not the current one. If it went from 7 to 8 during the
    // search, 7 is stored and the next call searches again. A filtered search proves nothing about
    // the other windows, so it stores nothing.
    if (!filter) {
        std::scoped_lock guard(state.lock);
        state.dueHiddenAt[threadId] = epoch;
    }
    return nullptr;
}

HBRUSH ClassBrush(HWND hwnd) {
    auto window = FindLocalWindow(hwnd);
    if (!window)
        return nullptr;
    HBRUSH brush = window->windowClass->info.hbrBackground;
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    // COLOR_x + 1 names a system colour, as in a class registration.
    if (value > 0 && value <= COLOR_GRADIENTINACTIVECAPTION + 1)
        return GetSysColorBrush(static_cast<int>(value - 1));
    return brush;
}

void DrawFrame(HWND hwnd) {
    DWORD style = 0;
    DWORD exStyle = 0;
    std::wstring title;
    {
        std::scoped_lock guard(WindowsLock());
        auto window = FindWindowLocked(hwnd);
        if (!window)
            return;
        style = window->style;
        exStyle = window->exStyle;
        title = window->text;
    }
    if (!HasFrame(style, exStyle))
        return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc)
        return;
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // A window DC has its origin at the window's top left corner, so the screen rectangle is
    // shifted to start at (0, 0).
    OffsetRect(&rect, -rect.left, -rect.top);
    HBRUSH frameBrush = GetSysColorBrush(COLOR_WINDOWFRAME);
    if ((style & WS_CAPTION) == WS_CAPTION) {
        FrameRect(dc, &rect, frameBrush);
        InflateRect(&rect, -borderWidth, -borderWidth);
        RECT caption{rect.left, rect.top, rect.right, rect.top + captionHeight};
        FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        RECT text = caption;
        text.left += 3;
        DrawText(dc, title.c_str(), static_cast<int>(title.size()), &text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        rect.top += captionHeight;
    } else if (style & WS_DLGFRAME) {
        FrameRect(dc, &rect, frameBrush);
        InflateRect(&rect, -1, -1);
        FrameRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
        InflateRect(&rect, -1, -1);
    } else if (style & WS_BORDER) {
        FrameRect(dc, &rect, frameBrush);
        InflateRect(&rect, -borderWidth, -borderWidth);
    }
    if (exStyle & WS_EX_CLIENTEDGE)
        DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
    ReleaseDC(hwnd, dc);
}

// Returns true when the message is settled here, with its answer in result; false leaves it to the
// window layer's own default.
bool DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // Begin and end with no drawing between them clear the update region; otherwise the window
        // would stay due and PaintPending would return it again and again.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        *result = 0;
        return true;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = ClassBrush(hwnd);
        if (!brush) {
            *result = 0;
            return true;
        }
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        *result = 1;
        return true;
    }
    case WM_NCPAINT:
        DrawFrame(hwnd);
        *result = 0;
        return true;
    case WM_SETREDRAW: {
        auto window = FindLocalWindow(hwnd);
        auto& state = State();
        std::scoped_lock guard(state.lock);
        auto& paint = state.paint[hwnd];
        paint.threadId = window ? window->threadId : 0;
        // While this is set, InvalidateLocked and ExposeScreen drop what comes in, so turning
        // redraw on again does not bring those areas back: the caller has to invalidate the
        // window.
        paint.redrawOff = wParam == FALSE;
        PaintChangedLocked(hwnd, paint);
        *result = 0;
        return true;
    }
    case WM_ENABLE:
        // A window disabled (its program shows a modal box) loses the capture it or one of its
        // children held: the pen-up it waited for will never come to it.
        if (!wParam) {
            HWND capture = GetCapture();
            if (capture && (capture == hwnd || IsChild(hwnd, capture)))
                ReleaseCapture();
        }
        *result = 0;
        return true;
    case WM_ACTIVATE:
        // An activated window takes the focus unless it already holds it or a child does.
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != hwnd && !IsChild(hwnd, focus))
                SetFocus(hwnd);
        }
        *result = 0;
        return true;
    case WM_SETTEXT: {
        // The navigation bar shows the foreground window's title.
        const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
        // The new title is taken from lParam, as the window layer stores the text only after this
        // returns false. A null pointer counts as an empty title.
        const std::wstring title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        if (!GetParent(hwnd) && GetForegroundWindow() == hwnd &&
            !LeavesBarTitle(style, GetWindow(hwnd, GW_OWNER), title)) {
            auto& state = State();
            {
                std::scoped_lock guard(state.lock);
                state.topTitle = title;
            }
            PaintShellAreas(QRegion(TopBarRect()));
        }
        if ((style & WS_CAPTION) == WS_CAPTION)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return false; // the window layer keeps the text
    }
    default:
        return false;
    }
}

struct HookInstaller {
    HookInstaller() {
        platform::detail::WindowLayerHooks hooks;
        hooks.frameInsets = FrameInsetsOf;
        hooks.beforeChange = BeforeChange;
        hooks.afterChange = AfterChange;
        hooks.paintPending = PaintPending;
        hooks.defaultProc = DefaultProc;
        // The new set is handed over whole, so this hook and the next are carried across from the
        // current one.
        hooks.keyCharacter = platform::detail::LayerHooks().keyCharacter; // Input.cpp's
        hooks.routeInput = platform::detail::LayerHooks().routeInput;     // Input.cpp's
        hooks.focusChanged = FocusChanged;                                // Shell.cpp's
        platform::detail::SetWindowLayerHooks(hooks);
    }
};

} // namespace

// Built on first use. A call back into TheScreen on the same thread while StartTestControl runs
// would re-enter an unfinished static initialisation, which C++ leaves undefined.
Screen& TheScreen() {
    static Screen* screen = [] {
        auto* made = new Screen; // never destroyed: threads may paint during exit
        const SIZE size = ConfiguredScreenSize();
        made->image = QImage(size.cx, size.cy, QImage::Format_RGB32);
        made->image.fill(ToQRgbDesktop());
        StartTestControl();
        return made;
    }();
    return *screen;
}

UiState& State() {
    static auto* state = new UiState;
    return *state;
}

// Turns the parent-relative rectangle into screen coordinates by adding, for each parent, its
// position and its left and top insets. A parent at (10, 20) with insets of 1 and 17 gives an
// origin of (11, 37), so a child at (5, 5) lands on (16, 42).
bool FrameLocked(HWND hwnd, Frame* frame) {
    auto window = FindWindowLocked(hwnd);
    if (!window)
        return false;
    QPoint origin(0, 0);
    // The layer's insets, scroll bars included: a bar is frame, drawn on WM_NCPAINT, so the
    // part of it a closed box uncovers is repainted as frame and never as client area.
    for (auto up = window->parent ? FindWindowLocked(window->parent) : nullptr; up;
         up = up->parent ? FindWindowLocked(up->parent) : nullptr) {
        const RECT insets = platform::detail::FrameInsets(up->style, up->exStyle);
        origin += QPoint(up->rect.left + insets.left, up->rect.top + insets.top);
    }
    frame->window = ToQRect(window->rect).translated(origin);
    const RECT insets = platform::detail::FrameInsets(window->style, window->exStyle);
    frame->client = frame->window.adjusted(insets.left, insets.top, -insets.right, -insets.bottom);
    // A window smaller than its own frame gets an empty client area at the proper corner instead
    // of a negative size.
    if (frame->client.width() < 0 || frame->client.height() < 0)
        frame->client = QRect(frame->client.topLeft(), QSize(0, 0));
    return true;
}

// WS_VISIBLE on the window alone is not enough: one hidden parent, or one being destroyed, hides
// everything below it.
bool IsVisibleLocked(HWND hwnd) {
    auto window = FindWindowLocked(hwnd);
    if (!window)
        return false;
    for (; window; window = window->parent ? FindWindowLocked(window->parent) : nullptr)
        if (!(window->style & WS_VISIBLE) || window->state == WindowObject::State::Destroying)
            return false;
    return true;
}

// Front to back, which is the order VisibleRegionLocked relies on when it stops at its own window.
// Two passes put topmost windows first and keep the given order inside both groups.
std::vector<HWND> TopLevelOrderLocked() {
    std::vector<HWND> ordered;
    const auto& all = platform::detail::LocalTopLevelWindowsLocked();
    for (HWND hwnd : all)
        if (auto window = FindWindowLocked(hwnd); window && (window->exStyle & WS_EX_TOPMOST))
            ordered.push_back(hwnd);
    for (HWND hwnd : all)
        if (auto window = FindWindowLocked(hwnd); window && !(window->exStyle & WS_EX_TOPMOST))
            ordered.push_back(hwnd);
    return ordered;
}

// The result is in screen coordinates, and empty for a window that is hidden or gone. The caller
// holds the window lock but not state.lock, which is taken at the end.
QRegion VisibleRegionLocked(HWND hwnd, bool clientOnly) {
    Frame frame;
    if (!IsVisibleLocked(hwnd) || !FrameLocked(hwnd, &frame))
        return {};
    auto window = FindWindowLocked(hwnd);
    QRegion region(clientOnly ? frame.client : frame.window);
    // Children are always clipped out, as on the handheld.
    for (HWND child : window->children) {
        Frame childFrame;
        if (auto item = FindWindowLocked(child);
            item && (item->style & WS_VISIBLE) && FrameLocked(child, &childFrame))
            region -= childFrame.window;
    }
    // So are the parents' outsides and every sibling above, level by level.
    auto current = window;
    HWND currentHwnd = hwnd;
    while (current->parent) {
        auto parent = FindWindowLocked(current->parent);
        Frame parentFrame;
        if (!parent || !FrameLocked(current->parent, &parentFrame))
            return {};
        region &= parentFrame.client;
        // Children are kept front first, so siblings before this one cover it and those after it
        // do not.
        for (HWND sibling : parent->children) {
            if (sibling == currentHwnd)
                break;
            Frame siblingFrame;
            if (auto item = FindWindowLocked(sibling);
                item && (item->style & WS_VISIBLE) && FrameLocked(sibling, &siblingFrame))
                region -= siblingFrame.window;
        }
        currentHwnd = current->parent;
        current = parent;
    }
    for (HWND top : TopLevelOrderLocked()) {
        if (top == currentHwnd)
            break;
        Frame topFrame;
        if (auto item = FindWindowLocked(top);
            item && (item->style & WS_VISIBLE) && FrameLocked(top, &topFrame))
            region -= topFrame.window;
    }
    auto& state = State();
    std::scoped_lock guard(state.lock);
    return region & ProgramAreaLocked(currentHwnd);
}

void WakeOwner(DWORD threadId) {
    if (auto queue = platform::detail::QueueOfThread(threadId))
        platform::detail::WakeForInput(queue, QS_PAINT);
}

void InvalidateLocked(HWND hwnd, PaintState& paint, const QRegion& clientArea, bool erase) {
    (void)hwnd;
    if (paint.redrawOff || clientArea.isEmpty())
        return;
    paint.update |= clientArea;
    // An erase request sticks: a later call without erase adds area but does not cancel it.
    paint.erase = paint.erase || erase;
}

void PaintChangedLocked(HWND hwnd, PaintState& paint) {
    const bool due = paint.Due();
    if (due == paint.listed && (!due || paint.listedThread == paint.threadId))
        return;
    auto& state = State();
    // Removed by listedThread, the list it is actually in; threadId may have changed since.
    if (paint.listed)
        std::erase(state.paintDue[paint.listedThread], hwnd);
    paint.listed = due;
    paint.listedThread = paint.threadId;
    if (due) {
        state.paintDue[paint.threadId].push_back(hwnd);
        // A new entry voids what PaintPending remembered about hidden windows.
        ++state.paintableEpoch;
    }
}

void ForgetPaintLocked(HWND hwnd) {
    auto& state = State();
    auto found = state.paint.find(hwnd);
    if (found == state.paint.end())
        return;
    if (found->second.listed)
        std::erase(state.paintDue[found->second.listedThread], hwnd);
    state.paint.erase(found);
}

// Marks the windows showing in this screen area for repainting and wakes their threads, which do
// the painting later. Only the parts that no window covers are handed to the shell directly.
void ExposeScreen(const QRegion& area) {
    if (area.isEmpty())
        return;
    // The windows shown changed: published even when nothing of this program paints there.
    if (SharedScreenOn())
        SharedScreenChanged();
    // What showed there is gone; the windows beneath draw their own texts again.
    platform::gdi::ForgetDrawnText(&TheScreen().image, area);
    struct Hit {
        HWND hwnd;
        DWORD threadId;
        QRegion client; // client coordinates
        bool frame;
    };
    std::vector<Hit> hits;
    QRegion covered;
    {
        std::scoped_lock guard(WindowsLock());
        std::vector<HWND> pending = TopLevelOrderLocked();
        while (!pending.empty()) {
            HWND hwnd = pending.back();
            pending.pop_back();
            auto window = FindWindowLocked(hwnd);
            if (!window || !IsVisibleLocked(hwnd))
                continue;
            pending.insert(pending.end(), window->children.begin(), window->children.end());
            const QRegion whole = VisibleRegionLocked(hwnd, false) & area;
            if (whole.isEmpty())
                continue;
            covered |= whole;
            Frame frame;
            FrameLocked(hwnd, &frame);
            const QRegion client = whole & frame.client;
            // Paint records use client coordinates. The last field tells whether a shown part lies
            // outside the client area: an exposed caption sets it, and the frame is drawn again.
            hits.push_back({hwnd, window->threadId, client.translated(-frame.client.topLeft()),
                            client != whole});
        }
    }
    std::vector<DWORD> owners;
    {
        auto& state = State();
        std::scoped_lock guard(state.lock);
        for (auto& hit : hits) {
            auto& paint = state.paint[hit.hwnd];
            paint.threadId = hit.threadId;
            if (paint.redrawOff)
                continue;
            InvalidateLocked(hit.hwnd, paint, hit.client, true);
            paint.frame = paint.frame || hit.frame;
            PaintChangedLocked(hit.hwnd, paint);
            owners.push_back(hit.threadId);
        }
    }
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    for (DWORD owner : owners)
        WakeOwner(owner);
    // What no window covers belongs to the shell. A window with redraw off still counts as
    // covering, so the shell does not paint over it.
    const QRegion bare = area - covered;
    if (!bare.isEmpty())
        PaintShellAreas(bare);
}

QRgb ToQRgbDesktop() {
    const COLORREF colour = GetSysColor(COLOR_BACKGROUND);
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

} // namespace platform::ui::detail

namespace {
const platform::ui::detail::HookInstaller installHooks;
} // namespace

/*
 * Implements a single-row tab control as a window class, with CTabCtrl as a thin layer that turns
 * method calls into messages. TabProc receives every message and works on a TabState kept in the
 * window's extra bytes from WM_NCCREATE to WM_NCDESTROY. Geometry is not cached: painting, hit
 * testing and scrolling each call layoutOf, which measures the tabs again, so they agree as long
 * as the state is unchanged. User choices go through selectByUser, which consults the parent and
 * may run code that changes or destroys the control, so state must be checked again after
 * notifications.
 */
#include "platform/controls/TabCtrl.h"

#include "platform/base/Error.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/TapAndHold.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One tab's data. An image of -1 means no image, which also leaves no room for one when the tab is
// measured.
struct Tab {
    std::wstring text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

// Everything one control remembers. The indexes selected and focused are -1 when no tab holds that
// role, and inserting or deleting tabs must shift them so that they keep naming the same tab. The
// image list and font are plain handles that are not destroyed along with this structure.
struct TabState {
    std::vector<Tab> tabs;
    int selected = -1;
    int focused = -1;
    int firstVisible = 0; // the first tab drawn when the row overflows
    HIMAGELIST images = nullptr;
    HFONT font = nullptr;
    SIZE fixedSize{0, 0}; // TCM_SETITEMSIZE; zero parts are measured
    SIZE padding{6, 3};
    int minWidth = 0;
};

// The row's height past the text, and the arrow buttons shown when the tabs overflow.
constexpr int kMinRowHeight = 20;
constexpr int kArrowWidth = 12;
// The display area keeps a margin inside the frame line.
constexpr int kDisplayMargin = 2;

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it. The window
// class must reserve extra bytes for one pointer at offset 0.
TabState* stateOf(HWND hwnd) {
    return reinterpret_cast<TabState*>(GetWindowLongPtr(hwnd, 0));
}

bool bottomRow(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & TCS_BOTTOM) != 0;
}

LRESULT notifyParent(HWND hwnd, UINT code) {
    return platform::controls::NotifyParent(hwnd, code);
}

// Measuring and drawing both take the font from here, so the text fits the width computed for it
// even when no WM_SETFONT has arrived.
HFONT fontOf(const TabState& s) {
    return s.font ? s.font : platform::controls::DefaultControlFont();
}

// A fixed height wins outright, even below kMinRowHeight. Otherwise the taller of text and image
// counts, with padding above and below: with the default padding of 3, a 13-pixel font gives 19,
// raised to the minimum of 20, while a 16-pixel image gives 22.
int rowHeight(const TabState& s) {
    if (s.fixedSize.cy > 0)
        return s.fixedSize.cy;
    int height = platform::controls::FontLineHeight(fontOf(s)) + 2 * s.padding.cy;
    int imageHeight = 0;
    int imageWidth = 0;
    if (s.images && ImageList_GetIconSize(s.images, &imageWidth, &imageHeight))
        height = std::max(height, imageHeight + 2 * s.padding.cy);
    return std::max(height, kMinRowHeight);
}

// Widths of every tab, laid out from x 0.
std::vector<int> tabWidths(HWND hwnd, const TabState& s) {
    std::vector<int> widths;
    widths.reserve(s.tabs.size());
    HDC dc = GetDC(hwnd);
    // Text extents depend on the font selected into the DC, so it goes in before measuring and the
    // old one is put back before the DC is released.
    HGDIOBJ old = SelectObject(dc, fontOf(s));
    int imageWidth = 0;
    int imageHeight = 0;
    const bool haveImages = s.images && ImageList_GetIconSize(s.images, &imageWidth, &imageHeight);
    for (const Tab& tab : s.tabs) {
        // A fixed width replaces measuring altogether, so neither the image nor minWidth affects
        // it.
        if (s.fixedSize.cx > 0) {
            widths.push_back(s.fixedSize.cx);
            continue;
        }
        SIZE extent{0, 0};
        if (!tab.text.empty())
            GetTextExtentPoint32(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &extent);
        // Padding stands on both sides of the text and once more after an image. Text 30 wide with
        // padding 6 gives 42, and a 16-pixel image makes it 30 + 12 + 16 + 6 = 64. The painting
        // code places image and text by the same sums.
        int width = extent.cx + 2 * s.padding.cx;
        if (haveImages && tab.image >= 0)
            width += imageWidth + s.padding.cx;
        widths.push_back(std::max(width, s.minWidth));
    }
    if (old)
        SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return widths;
}

// The result of one layout pass, in client coordinates. The tabs vector runs parallel to
// TabState::tabs, so an index is valid in both. The arrow rectangles are filled in only when
// overflow is set.
struct Layout {
    RECT row{};             // the strip holding the tabs
    std::vector<RECT> tabs; // empty rectangles for tabs scrolled out of view
    bool overflow = false;  // arrows shown
    RECT back{}, forward{}; // the arrow buttons
};

// Places the row at the top or bottom edge, clamped to the client area, and lays the tabs out from
// the left. For a client width of 100 and three tabs of 40, the total of 120 overflows and the
// arrows leave a limit of 76. With firstVisible 0 the tabs get 0 to 40, 40 to 76 (clipped) and an
// empty rectangle, since the third would start at 80. The arrows take 76 to 88 and 88 to 100.
Layout layoutOf(HWND hwnd, const TabState& s) {
    Layout layout;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int height = rowHeight(s);
    layout.row = client;
    if (bottomRow(hwnd))
        layout.row.top = std::max(client.top, client.bottom - height);
    else
        layout.row.bottom = std::min(client.bottom, client.top + height);
    const std::vector<int> widths = tabWidths(hwnd, s);
    int total = 0;
    for (int width : widths)
        total += width;
    layout.overflow = total > client.right - client.left;
    const int limit = layout.overflow ? client.right - 2 * kArrowWidth : client.right;
    int x = client.left;
    layout.tabs.resize(s.tabs.size());
    for (std::size_t i = 0; i < s.tabs.size(); ++i) {
        RECT& r = layout.tabs[i];
        // Skipped tabs do not advance x, so the first visible tab starts at the left edge. Without
        // overflow firstVisible is ignored and all tabs are laid out.
        if (layout.overflow && static_cast<int>(i) < s.firstVisible) {
            r = RECT{0, 0, 0, 0};
            continue;
        }
        r = RECT{x, layout.row.top, x + widths[i], layout.row.bottom};
        x += widths[i];
        if (r.left >= limit)
            r = RECT{0, 0, 0, 0};
        else if (r.right > limit)
            r.right = limit;
    }
    if (layout.overflow) {
        layout.back = RECT{limit, layout.row.top, limit + kArrowWidth, layout.row.bottom};
        layout.forward = RECT{limit + kArrowWidth, layout.row.top, client.right, layout.row.bottom};
    }
    return layout;
}

bool validIndex(const TabState& s, int index) {
    return index >= 0 && index < static_cast<int>(s.tabs.size());
}

// Scrolls so that `index` is drawn whole where the row allows.
void bringIntoView(HWND hwnd, TabState& s, int index) {
    if (!validIndex(s, index))
        return;
    // A tab scrolled off to the left becomes the first one drawn, which gives it all the room
    // there is.
    if (index < s.firstVisible) {
        s.firstVisible = index;
        return;
    }
    // Scrolls one tab at a time and lays out again after each step. In a row with room for 76
    // pixels and three tabs of 40, reaching index 2 goes from hidden, through clipped to 36 at
    // firstVisible 1, to whole at firstVisible 2.
    for (;;) {
        const Layout layout = layoutOf(hwnd, s);
        if (!layout.overflow) {
            s.firstVisible = 0;
            return;
        }
        const RECT& r = layout.tabs[static_cast<std::size_t>(index)];
        const std::vector<int> widths = tabWidths(hwnd, s);
        // The layout cuts a tab at the arrows, so a rectangle narrower than the measured width
        // means the tab is only partly shown.
        const bool whole =
            r.right > r.left && r.right - r.left == widths[static_cast<std::size_t>(index)];
        // Stopping once the tab itself is first ends the loop for a tab wider than the whole row,
        // which can never be drawn whole.
        if (whole || s.firstVisible >= index)
            return;
        ++s.firstVisible;
    }
}

void drawArrow(HDC dc, const RECT& box, bool pointsLeft, bool enabled) {
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    platform::controls::DrawFlatFrame(dc, box);
    platform::controls::DrawArrow(
        dc, box, pointsLeft ? platform::controls::Arrow::Left : platform::controls::Arrow::Right,
        GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

// Paints from back to front: display area, row, dividing line, then each visible tab over them and
// the arrows last. The order matters, because the selected tab has to paint over the dividing
// line. Since WM_ERASEBKGND erases nothing, the two background fills must together cover the
// client area.
void paint(HWND hwnd, TabState& s) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    const Layout layout = layoutOf(hwnd, s);
    const bool bottom = bottomRow(hwnd);

    // The display area in the window colour; the row in the face colour.
    RECT display = client;
    if (bottom)
        display.bottom = layout.row.top;
    else
        display.top = layout.row.bottom;
    FillRect(dc, &display, GetSysColorBrush(COLOR_WINDOW));
    FillRect(dc, &layout.row, GetSysColorBrush(COLOR_BTNFACE));

    // The line between the display area and the row; the selected tab opens it.
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    // The line takes the row's own edge pixel next to the display area: the top one for a bottom
    // row, the last one for a top row.
    const int lineY = bottom ? layout.row.top : layout.row.bottom - 1;
    RECT line{client.left, lineY, client.right, lineY + 1};
    FillRect(dc, &line, frame);

    HGDIOBJ oldFont = SelectObject(dc, fontOf(s));
    SetBkMode(dc, TRANSPARENT);
    int imageWidth = 0;
    int imageHeight = 0;
    const bool haveImages = s.images && ImageList_GetIconSize(s.images, &imageWidth, &imageHeight);
    const bool hasFocus = GetFocus() == hwnd;
    for (std::size_t i = 0; i < s.tabs.size(); ++i) {
        RECT r = layout.tabs[i];
        // Tabs scrolled out of view have empty rectangles and are not drawn.
        if (r.right <= r.left)
            continue;
        const bool selected = static_cast<int>(i) == s.selected;
        const Tab& tab = s.tabs[i];
        // A tab is framed on its three outer sides; the selected one joins the display area.
        RECT body = r;
        // An unselected tab's fill stops one pixel short so that the dividing line stays visible,
        // while the selected tab's fill covers it.
        if (bottom)
            body.top += selected ? 0 : 1;
        else
            body.bottom -= selected ? 0 : 1;
        FillRect(dc, &body, GetSysColorBrush(selected ? COLOR_WINDOW : COLOR_BTNFACE));
        RECT left{r.left, r.top, r.left + 1, r.bottom};
        RECT right{r.right - 1, r.top, r.right, r.bottom};
        RECT outer = bottom ? RECT{r.left, r.bottom - 1, r.right, r.bottom}
                            : RECT{r.left, r.top, r.right, r.top + 1};
        FillRect(dc, &left, frame);
        FillRect(dc, &right, frame);
        FillRect(dc, &outer, frame);
        if (selected) {
            // Clears the line between the tab's side borders, so that the selected tab and the
            // display area look like one surface.
            RECT opening = bottom ? RECT{r.left + 1, lineY, r.right - 1, lineY + 1}
                                  : RECT{r.left + 1, lineY, r.right - 1, lineY + 1};
            FillRect(dc, &opening, GetSysColorBrush(COLOR_WINDOW));
        }
        int textLeft = r.left + s.padding.cx;
        if (haveImages && tab.image >= 0) {
            ImageList_Draw(s.images, tab.image, dc, textLeft, (r.top + r.bottom - imageHeight) / 2,
                           ILD_TRANSPARENT);
            textLeft += imageWidth + s.padding.cx;
        }
        RECT text{textLeft, r.top, r.right - s.padding.cx, r.bottom};
        SetTextColor(dc,
                     GetSysColor((tab.state & TCIS_HIGHLIGHTED) ? COLOR_HIGHLIGHT : COLOR_BTNTEXT));
        DrawText(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &text,
                 DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (selected && hasFocus) {
            RECT focus = r;
            InflateRect(&focus, -2, -2);
            DrawFocusRect(dc, &focus);
        }
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    if (layout.overflow) {
        drawArrow(dc, layout.back, true, s.firstVisible > 0);
        // The forward arrow is enabled while the last tab is hidden or reaches the arrows. The tap
        // handling in TabProc uses the same condition, so change both together or the arrow's
        // colour will no longer match what a tap does.
        drawArrow(dc, layout.forward, false,
                  layout.tabs.empty() || layout.tabs.back().right <= layout.tabs.back().left ||
                      layout.tabs.back().right < layout.back.left);
    }
    EndPaint(hwnd, &ps);
}

// Returns the index of the tab under the point, or -1. Hidden tabs have empty rectangles and
// cannot be hit, and a clipped tab is hit only in its visible part. A hit anywhere on a tab, its
// image included, is reported as TCHT_ONITEMLABEL.
int hitTest(HWND hwnd, const TabState& s, POINT at, UINT* flags) {
    const Layout layout = layoutOf(hwnd, s);
    for (std::size_t i = 0; i < layout.tabs.size(); ++i) {
        const RECT& r = layout.tabs[i];
        if (r.right > r.left && PtInRect(&r, at)) {
            if (flags)
                *flags = TCHT_ONITEMLABEL;
            return static_cast<int>(i);
        }
    }
    if (flags)
        *flags = TCHT_NOWHERE;
    return -1;
}

// A user's choice: the parent may refuse it.
bool selectByUser(HWND hwnd, TabState& s, int index) {
    // Choosing the current tab again sends no notifications, so Left on the first tab or Right on
    // the last is silent.
    if (!validIndex(s, index) || index == s.selected)
        return false;
    if (notifyParent(hwnd, TCN_SELCHANGING))
        return false;
    // The parent may have changed or destroyed the control meanwhile.
    if (!IsWindow(hwnd) || stateOf(hwnd) != &s || !validIndex(s, index))
        return false;
    // The state is complete before TCN_SELCHANGE goes out, so a parent that asks for the current
    // selection in its handler gets the new index. Nothing may touch the state after that call, as
    // the handler may destroy the control.
    s.selected = index;
    s.focused = index;
    bringIntoView(hwnd, s, index);
    InvalidateRect(hwnd, nullptr, TRUE);
    notifyParent(hwnd, TCN_SELCHANGE);
    return true;
}

// Fills only the fields named in the mask. Text is handled first, so a request for text without a
// usable buffer fails before any field is written.
bool copyItemOut(const Tab& tab, TCITEM* item) {
    if (item->mask & TCIF_TEXT) {
        if (!item->pszText || item->cchTextMax <= 0)
            return false;
        // One character is kept for the terminator, which wstring::copy does not write. With
        // cchTextMax 4, "Files" comes back as "Fil".
        const std::size_t room = static_cast<std::size_t>(item->cchTextMax) - 1;
        const std::size_t count = std::min(room, tab.text.size());
        tab.text.copy(item->pszText, count);
        item->pszText[count] = L'\0';
    }
    if (item->mask & TCIF_IMAGE)
        item->iImage = tab.image;
    if (item->mask & TCIF_PARAM)
        item->lParam = tab.param;
    if (item->mask & TCIF_STATE)
        item->dwState = tab.state & item->dwStateMask;
    return true;
}

// Fields outside the mask keep their values, which lets TCM_SETITEM change one property and leaves
// the defaults in place for a new tab. Null text becomes an empty string. The text is copied, so
// the caller's buffer need not outlive the call.
void copyItemIn(Tab& tab, const TCITEM& item) {
    if (item.mask & TCIF_TEXT)
        tab.text = item.pszText ? item.pszText : L"";
    if (item.mask & TCIF_IMAGE)
        tab.image = item.iImage;
    if (item.mask & TCIF_PARAM)
        tab.param = item.lParam;
    // Only the bits in dwStateMask change: state 1 with mask 2 and new state 2 becomes 3.
    if (item.mask & TCIF_STATE)
        tab.state = (tab.state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TabState* s = stateOf(hwnd);
    // Messages can arrive before the state exists or after it is gone. Only WM_NCCREATE may pass
    // without it, because that message creates it, and the cases below can rely on s being set.
    if (!s && message != WM_NCCREATE)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(new TabState));
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        // The pointer is cleared before the delete, so any later message finds null and goes to
        // DefWindowProc.
        SetWindowLongPtr(hwnd, 0, 0);
        delete s;
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_PAINT:
        paint(hwnd, *s);
        return 0;
    case WM_ERASEBKGND:
        return 1; // WM_PAINT covers every pixel
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
        // A narrower window may have pushed the selected tab out of the row, and a wider one may
        // no longer need scrolling. With no selection this call does nothing.
        bringIntoView(hwnd, *s, s->selected);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog manager to pass the arrow keys to this control instead of using them to
        // move the focus.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        notifyParent(hwnd, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: { // a quick second tap is a tap as well
        const POINT at = platform::controls::PointOf(lParam);
        const Layout layout = layoutOf(hwnd, *s);
        // The arrows are tested before the tabs. They only scroll the row and change neither
        // selection nor focus.
        if (layout.overflow && PtInRect(&layout.back, at)) {
            if (s->firstVisible > 0) {
                --s->firstVisible;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        if (layout.overflow && PtInRect(&layout.forward, at)) {
            const RECT& last = layout.tabs.back();
            if (last.right <= last.left || last.right >= layout.back.left) {
                ++s->firstVisible;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        const int index = hitTest(hwnd, *s, at, nullptr);
        if (index < 0)
            return 0;
        if (!(GetWindowLong(hwnd, GWL_STYLE) & TCS_FOCUSNEVER))
            SetFocus(hwnd);
        selectByUser(hwnd, *s, index);
        // The parent may have destroyed the control while handling the selection, and s must not
        // be used from here on.
        if (IsWindow(hwnd))
            platform::controls::TapAndHold(hwnd, at, index);
        return 0;
    }
    case WM_LBUTTONUP:
        notifyParent(hwnd, NM_CLICK);
        return 0;
    case WM_KEYDOWN: {
        NMTCKEYDOWN key{};
        key.wVKey = static_cast<WORD>(wParam);
        key.flags = static_cast<UINT>(lParam);
        platform::controls::NotifyParent(hwnd, TCN_KEYDOWN, &key.hdr);
        // The parent's key handler may have destroyed the control or changed its tabs, so the
        // state is fetched again before it is used.
        s = stateOf(hwnd);
        if (!s || s->tabs.empty())
            return 0;
        const int count = static_cast<int>(s->tabs.size());
        int target = s->selected;
        switch (wParam) {
        case VK_LEFT:
            // The clamps also cover having no selection: from -1, both Left and Right lead to tab
            // 0.
            target = std::max(0, s->selected - 1);
            break;
        case VK_RIGHT:
            target = std::min(count - 1, s->selected + 1);
            break;
        case VK_HOME:
            target = 0;
            break;
        case VK_END:
            target = count - 1;
            break;
        default:
            return 0;
        }
        selectByUser(hwnd, *s, target);
        return 0;
    }
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(s->tabs.size());
    case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        const int at = static_cast<int>(wParam);
        if (!item || at < 0)
            return -1;
        // An index past the end appends, so with three tabs a request for 10 inserts at 3, and the
        // caller learns this from the return value.
        const int index = std::min(at, static_cast<int>(s->tabs.size()));
        Tab tab;
        copyItemIn(tab, *item);
        s->tabs.insert(s->tabs.begin() + index, std::move(tab));
        // Tabs at or after the insertion point move up by one, and the indexes follow: with tab 2
        // selected, inserting at 1 makes it 3.
        if (s->selected >= index)
            ++s->selected;
        if (s->focused >= index)
            ++s->focused;
        // The first tab of an empty control becomes the selection.
        if (s->selected < 0) {
            s->selected = 0;
            s->focused = 0;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return index;
    }
    case TCM_SETITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        const int index = static_cast<int>(wParam);
        if (!item || !validIndex(*s, index))
            return FALSE;
        copyItemIn(s->tabs[static_cast<std::size_t>(index)], *item);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lParam);
        const int index = static_cast<int>(wParam);
        if (!item || !validIndex(*s, index))
            return FALSE;
        return copyItemOut(s->tabs[static_cast<std::size_t>(index)], item) ? TRUE : FALSE;
    }
    case TCM_DELETEITEM: {
        const int index = static_cast<int>(wParam);
        if (!validIndex(*s, index))
            return FALSE;
        s->tabs.erase(s->tabs.begin() + index);
        const int count = static_cast<int>(s->tabs.size());
        // Deleting the selected tab leaves no selection and picks no neighbour; the parent is not
        // notified. A selection further right moves down by one with its tab.
        if (s->selected == index)
            s->selected = -1;
        else if (s->selected > index)
            --s->selected;
        // Unlike the selection, the focus passes to the tab that took the deleted one's place, or
        // to the new last tab. Deleting index 2 of three leaves the focus at 1, and deleting the
        // only tab gives -1.
        if (s->focused == index)
            s->focused = count ? std::min(index, count - 1) : -1;
        else if (s->focused > index)
            --s->focused;
        // Keeps the scroll position on an existing tab; when the row is empty, count - 1 is -1 and
        // the outer max brings it back to 0.
        s->firstVisible = std::max(0, std::min(s->firstVisible, count - 1));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->selected = -1;
        s->focused = -1;
        s->firstVisible = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case TCM_GETCURSEL:
        return s->selected;
    case TCM_SETCURSEL: {
        const int index = static_cast<int>(wParam);
        if (!validIndex(*s, index))
            return -1;
        // Returns the old selection, which is -1 if there was none, the same answer as for an
        // invalid index.
        const int previous = s->selected;
        s->selected = index;
        s->focused = index;
        bringIntoView(hwnd, *s, index);
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_GETCURFOCUS:
        return s->focused;
    case TCM_SETCURFOCUS: {
        const int index = static_cast<int>(wParam);
        if (!validIndex(*s, index))
            return 0;
        // Single-row tabs move the selection with the focus, telling the parent.
        if (index != s->selected)
            selectByUser(hwnd, *s, index);
        return 0;
    }
    // Answers TRUE for a valid index even when the tab is scrolled out of view; the rectangle is
    // then empty.
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const int index = static_cast<int>(wParam);
        if (!rect || !validIndex(*s, index))
            return FALSE;
        *rect = layoutOf(hwnd, *s).tabs[static_cast<std::size_t>(index)];
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        return hitTest(hwnd, *s, info->pt, &info->flags);
    }
    case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return 0;
        const int height = rowHeight(*s);
        const bool bottom = bottomRow(hwnd);
        // One sign serves both directions. With a top row 20 high, a window rectangle of 0, 0,
        // 200, 100 shrinks to the display area 2, 22, 198, 98, and a non-zero wParam applies the
        // same amounts outwards.
        const int sign = wParam ? -1 : 1;
        InflateRect(rect, -sign * kDisplayMargin, -sign * kDisplayMargin);
        if (bottom)
            rect->bottom -= sign * height;
        else
            rect->top += sign * height;
        return 0;
    }
    case TCM_SETITEMSIZE: {
        const SIZE previous = s->fixedSize;
        // The halves are read as signed 16-bit values. A width or height of zero or less turns
        // back to measuring, because the layout uses only positive fixed sizes.
        s->fixedSize.cx = static_cast<short>(LOWORD(lParam));
        s->fixedSize.cy = static_cast<short>(HIWORD(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return MAKELONG(previous.cx, previous.cy);
    }
    case TCM_SETPADDING:
        s->padding.cx = static_cast<short>(LOWORD(lParam));
        s->padding.cy = static_cast<short>(HIWORD(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TCM_SETMINTABWIDTH: {
        const int previous = s->minWidth;
        // Negative values become 0, which means no minimum.
        s->minWidth = std::max(0, static_cast<int>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_GETROWCOUNT:
        return s->tabs.empty() ? 0 : 1;
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(s->images);
    case TCM_SETIMAGELIST: {
        HIMAGELIST previous = s->images;
        s->images = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    default: {
        // Messages claimed by ForeignControlMessage are answered with the value it supplies and do
        // not reach DefWindowProc.
        LRESULT failure = 0;
        if (platform::controls::ForeignControlMessage(message, &failure))
            return failure;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    }
}

// A static object whose constructor registers the class during static initialisation, so windows
// can be created by class name, for instance from a dialog template, without calling
// CTabCtrl::Create first.
const struct TabClassRegistrar {
    TabClassRegistrar() { platform::controls::RegisterTabControlClass(); }
} tabClassRegistrar;

} // namespace

// The lookup first makes repeated calls do nothing. CS_DBLCLKS is what makes the system send
// WM_LBUTTONDBLCLK, which TabProc treats as another tap.
void platform::controls::RegisterTabControlClass() {
    WNDCLASS existing{};
    if (!GetClassInfo(nullptr, WC_TABCONTROL, &existing))
        platform::controls::RegisterControlClass(WC_TABCONTROL, &TabProc, CS_DBLCLKS,
                                                 GetSysColorBrush(COLOR_WINDOW));
}

// The framework's wrapper.

IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

CTabCtrl::CTabCtrl() = default;
CTabCtrl::~CTabCtrl() = default;

// Registers the class again in case Create runs before this file's static object has been
// constructed.
BOOL CTabCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    platform::controls::RegisterTabControlClass();
    return CWnd::Create(WC_TABCONTROL, nullptr, dwStyle, rect, pParentWnd, nID);
}

HIMAGELIST CTabCtrl::GetImageList() const {
    return reinterpret_cast<HIMAGELIST>(SendMessage(TCM_GETIMAGELIST));
}

// Returns the previous list's handle, and a null argument removes the images. The control stores
// only the handle, so the list must stay alive while it is set.
HIMAGELIST CTabCtrl::SetImageList(CImageList* pImageList) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TCM_SETIMAGELIST, 0,
                    reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr)));
}

int CTabCtrl::GetItemCount() const {
    return static_cast<int>(SendMessage(TCM_GETITEMCOUNT));
}

BOOL CTabCtrl::GetItem(int nItem, TCITEM* pTabCtrlItem) const {
    return static_cast<BOOL>(SendMessage(TCM_GETITEM, static_cast<WPARAM>(nItem),
                                         reinterpret_cast<LPARAM>(pTabCtrlItem)));
}

BOOL CTabCtrl::SetItem(int nItem, TCITEM* pTabCtrlItem) {
    return static_cast<BOOL>(SendMessage(TCM_SETITEM, static_cast<WPARAM>(nItem),
                                         reinterpret_cast<LPARAM>(pTabCtrlItem)));
}

LONG CTabCtrl::InsertItem(int nItem, TCITEM* pTabCtrlItem) {
    // Index 0 is a valid answer, so a missing window has to be reported as -1 explicitly.
    if (!m_hWnd)
        return -1;
    return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(nItem),
                                         reinterpret_cast<LPARAM>(pTabCtrlItem)));
}

LONG CTabCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    return InsertItem(TCIF_TEXT, nItem, lpszItem, 0, 0);
}

LONG CTabCtrl::InsertItem(int nItem, LPCTSTR lpszItem, int nImage) {
    return InsertItem(TCIF_TEXT | TCIF_IMAGE, nItem, lpszItem, nImage, 0);
}

// The mask decides which arguments count; the shorter overloads pass 0 for the ones they leave out
// of it.
LONG CTabCtrl::InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, int nImage, LPARAM lParam) {
    TCITEM item{};
    item.mask = nMask;
    // The cast is needed because TCITEM also serves for reading text back. Insertion only reads
    // from the pointer.
    item.pszText = const_cast<LPTSTR>(lpszItem);
    item.iImage = nImage;
    item.lParam = lParam;
    return InsertItem(nItem, &item);
}

BOOL CTabCtrl::DeleteItem(int nItem) {
    return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(nItem)));
}

BOOL CTabCtrl::DeleteAllItems() {
    return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS));
}

BOOL CTabCtrl::GetItemRect(int nItem, LPRECT lpRect) const {
    return static_cast<BOOL>(
        SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
}

// Without a window the answer is -1, the same as for no selection, so that 0 is not mistaken for
// the first tab.
int CTabCtrl::GetCurSel() const {
    return m_hWnd ? static_cast<int>(SendMessage(TCM_GETCURSEL)) : -1;
}

int CTabCtrl::SetCurSel(int nItem) {
    return m_hWnd ? static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(nItem))) : -1;
}

int CTabCtrl::GetCurFocus() const {
    return m_hWnd ? static_cast<int>(SendMessage(TCM_GETCURFOCUS)) : -1;
}

void CTabCtrl::SetCurFocus(int nItem) {
    SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(nItem));
}

// Both sizes travel as packed 16-bit halves, so each part must fit in a short. The casts restore
// the sign of the previous values.
CSize CTabCtrl::SetItemSize(CSize size) {
    const LRESULT previous = SendMessage(TCM_SETITEMSIZE, 0, MAKELONG(size.cx, size.cy));
    return CSize(static_cast<short>(LOWORD(previous)), static_cast<short>(HIWORD(previous)));
}

void CTabCtrl::SetPadding(CSize size) {
    SendMessage(TCM_SETPADDING, 0, MAKELONG(size.cx, size.cy));
}

int CTabCtrl::GetRowCount() const {
    return static_cast<int>(SendMessage(TCM_GETROWCOUNT));
}

int CTabCtrl::HitTest(TCHITTESTINFO* pHitTestInfo) const {
    return m_hWnd ? static_cast<int>(
                        SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)))
                  : -1;
}

void CTabCtrl::AdjustRect(BOOL bLarger, LPRECT lpRect) {
    SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(bLarger), reinterpret_cast<LPARAM>(lpRect));
}

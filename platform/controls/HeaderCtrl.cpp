/*
 * Implements a row of resizable column titles as a window class, with CHeaderCtrl as a thin
 * wrapper that sends it messages. HeaderProc looks up the window's HeaderState and passes item
 * messages to OnItemMessage, stylus input to OnStylus and painting to Paint. Item positions are
 * not stored: ItemRect and HitTest add up the widths each time, so a new width moves the items to
 * its right at the next repaint. A press or drag lives in HeaderState between button-down and
 * button-up, and dragged widths go through ChangeWidth so that the parent can refuse them.
 */
#include "platform/controls/HeaderCtrl.h"

#include "platform/base/Error.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using platform::controls::CopyOut;
using platform::controls::NotifyParent;
using platform::controls::PointOf;

// A stylus this close to an item's right edge grabs the divider instead of the item.
constexpr int dividerSlop = 4;
constexpr int textMargin = 4;
constexpr int minimumHeight = 18;

// One column title. The defaults are what an inserted item keeps for fields its mask leaves out:
// zero width, which Paint skips, left-aligned text and no image.
struct HeaderItem {
    CString text;
    int width = 0;
    int format = HDF_LEFT | HDF_STRING;
    LPARAM param = 0;
    int image = -1;
};

// Everything one header window remembers. The font and image list are handles supplied through
// messages, and nothing here deletes them. An index of -1 in tracking or pressed means no such
// gesture is in progress; the two trackStart values are set when a divider drag begins.
struct HeaderState {
    std::vector<HeaderItem> items;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int tracking = -1; // the item whose divider the stylus holds
    int trackStartX = 0;
    int trackStartWidth = 0;
    int pressed = -1; // the item the stylus went down on
};

// Must pass before an index from a message is cast to size_t, where a negative value would turn
// into a huge one.
bool ValidIndex(const HeaderState& state, int index) {
    return index >= 0 && index < static_cast<int>(state.items.size());
}

// Client rectangle of one item, the full height of the window. The index must already be valid.
// With widths 40, 60 and 30, item 1 spans x from 40 to 100.
RECT ItemRect(HWND hwnd, const HeaderState& state, int index) {
    RECT client{};
    GetClientRect(hwnd, &client);
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += state.items[static_cast<std::size_t>(i)].width;
    return {left, 0, left + state.items[static_cast<std::size_t>(index)].width, client.bottom};
}

// Finds what lies under a client point. iItem stays -1 unless the point is on an item or a
// divider, and a divider is named by the item on its left.
HDHITTESTINFO HitTest(HWND hwnd, const HeaderState& state, POINT point) {
    HDHITTESTINFO info{point, HHT_NOWHERE, -1};
    RECT client{};
    GetClientRect(hwnd, &client);
    if (point.y < 0)
        info.flags = HHT_ABOVE;
    else if (point.y >= client.bottom)
        info.flags = HHT_BELOW;
    // A point above or below the row never reaches the item search, whatever its x. In a window 20
    // high, y = 20 already counts as below.
    if (info.flags != HHT_NOWHERE)
        return info;
    int left = 0;
    for (int i = 0; i < static_cast<int>(state.items.size()); ++i) {
        const int right = left + state.items[static_cast<std::size_t>(i)].width;
        if (std::abs(point.x - right) <= dividerSlop) {
            info.flags = HHT_ONDIVIDER;
            info.iItem = i;
            // A divider further right wins: a zero-width column's divider stays reachable.
            continue;
        }
        // A divider hit is not replaced by the item beneath it. With widths 50 and 30, x = 52 lies
        // over item 1 but is within 4 of the edge at 50, so it reports item 0's divider.
        if (info.flags != HHT_ONDIVIDER && point.x >= left && point.x < right) {
            info.flags = HHT_ONHEADER;
            info.iItem = i;
        }
        left = right;
    }
    // Without a hit, left has grown to the sum of all widths, so this is the empty space after the
    // last item.
    if (info.iItem < 0 && point.x >= left)
        info.flags = HHT_TORIGHT;
    return info;
}

// Copies the fields named in the mask and leaves the others as they are, which serves both
// insertion and update. Negative widths become 0, and HDI_TEXT with a null pointer clears the
// title.
void Apply(HeaderItem& item, const HDITEM& from) {
    if (from.mask & HDI_WIDTH)
        item.width = std::max(0, from.cxy);
    if ((from.mask & HDI_TEXT) && from.pszText)
        item.text = from.pszText;
    else if (from.mask & HDI_TEXT)
        item.text.Empty();
    if (from.mask & HDI_FORMAT)
        item.format = from.fmt;
    if (from.mask & HDI_LPARAM)
        item.param = from.lParam;
    if (from.mask & HDI_IMAGE)
        item.image = from.iImage;
}

// Sends one header notification and returns the parent's answer; callers that can be refused take
// nonzero as a refusal. The structure lives on this stack frame, so the parent may use it only
// during the call. Item is null for clicks and double clicks.
LRESULT Notify(HWND hwnd, UINT code, int index, HDITEM* item) {
    NMHEADER header{};
    header.iItem = index;
    header.iButton = 0;
    header.pitem = item;
    return NotifyParent(hwnd, code, &header.hdr);
}

// A width change the parent may refuse (HDN_ITEMCHANGING) and is told of (HDN_ITEMCHANGED).
bool ChangeWidth(HWND hwnd, HeaderState& state, int index, int width) {
    HDITEM change{};
    change.mask = HDI_WIDTH;
    change.cxy = std::max(0, width);
    if (Notify(hwnd, HDN_ITEMCHANGING, index, &change))
        return false;
    // The width is read back from the structure the parent has just seen, so a value it changed
    // there is the one stored.
    state.items[static_cast<std::size_t>(index)].width = change.cxy;
    InvalidateRect(hwnd, nullptr, TRUE);
    Notify(hwnd, HDN_ITEMCHANGED, index, &change);
    return true;
}

void Paint(HWND hwnd, HeaderState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // Without a font from WM_SETFONT the default control font is used. The previous font is kept
    // so that it can be selected back before EndPaint.
    HGDIOBJ oldFont =
        SelectObject(dc, state.font ? state.font : platform::controls::DefaultControlFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW);
    for (int i = 0; i < static_cast<int>(state.items.size()); ++i) {
        const auto& item = state.items[static_cast<std::size_t>(i)];
        RECT rect = ItemRect(hwnd, state, i);
        // A zero-width item would otherwise still get its divider line, drawn one pixel to the
        // left over its neighbour.
        if (rect.right <= rect.left)
            continue;
        if (i == state.pressed)
            FillRect(dc, &rect, shadow);
        // Flat look: one shadow line on the right as the divider.
        RECT divider{rect.right - 1, rect.top, rect.right, rect.bottom};
        FillRect(dc, &divider, shadow);
        RECT text{rect.left + textMargin, rect.top, rect.right - textMargin, rect.bottom};
        // An image needs all three: a list, the HDF_IMAGE format bit and an index that is not
        // negative. It is centred vertically, so a 16-pixel icon in a 24-pixel row starts at y =
        // 4, and the text then begins 2 pixels after it.
        if (state.images && (item.format & HDF_IMAGE) && item.image >= 0) {
            int width = 0, height = 0;
            ImageList_GetIconSize(state.images, &width, &height);
            ImageList_Draw(state.images, item.image, dc, text.left,
                           (rect.top + rect.bottom - height) / 2, ILD_TRANSPARENT);
            text.left += width + 2;
        }
        UINT align = DT_LEFT;
        if ((item.format & HDF_JUSTIFYMASK) == HDF_RIGHT)
            align = DT_RIGHT;
        else if ((item.format & HDF_JUSTIFYMASK) == HDF_CENTER)
            align = DT_CENTER;
        DrawText(dc, item.text, item.text.GetLength(), &text,
                 align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    // The line along the bottom is drawn last so that pressed items and dividers do not cover it,
    // and it also runs under the empty space on the right.
    RECT bottom{client.left, client.bottom - 1, client.right, client.bottom};
    FillRect(dc, &bottom, shadow);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

// Answers the HDM_ messages. wParam is read as the item index at the top, though messages such as
// HDM_HITTEST do not use it.
LRESULT OnItemMessage(HWND hwnd, HeaderState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    const int index = static_cast<int>(wParam);
    switch (message) {
    case HDM_GETITEMCOUNT:
        return static_cast<LRESULT>(state.items.size());
    case HDM_INSERTITEM: {
        auto* from = reinterpret_cast<HDITEM*>(lParam);
        if (!from || index < 0)
            return -1;
        HeaderItem item;
        Apply(item, *from);
        // An index past the end appends: with 3 items, 99 inserts at 3, and 3 is returned.
        const int at = std::min(index, static_cast<int>(state.items.size()));
        state.items.insert(state.items.begin() + at, item);
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case HDM_DELETEITEM:
        if (!ValidIndex(state, index))
            return FALSE;
        state.items.erase(state.items.begin() + index);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case HDM_GETITEM: {
        auto* to = reinterpret_cast<HDITEM*>(lParam);
        // All checks come before the first write, so a failed request leaves the caller's
        // structure untouched. Asking for text requires a buffer.
        if (!to || !ValidIndex(state, index) || ((to->mask & HDI_TEXT) && !to->pszText))
            return FALSE;
        const auto& item = state.items[static_cast<std::size_t>(index)];
        if (to->mask & HDI_WIDTH)
            to->cxy = item.width;
        if (to->mask & HDI_TEXT)
            CopyOut(item.text, to->pszText, to->cchTextMax);
        if (to->mask & HDI_FORMAT)
            to->fmt = item.format;
        if (to->mask & HDI_LPARAM)
            to->lParam = item.param;
        if (to->mask & HDI_IMAGE)
            to->iImage = item.image;
        // Items are shown in index order, so the order is the index itself.
        if (to->mask & HDI_ORDER)
            to->iOrder = index;
        return TRUE;
    }
    case HDM_SETITEM: {
        auto* from = reinterpret_cast<HDITEM*>(lParam);
        if (!from || !ValidIndex(state, index))
            return FALSE;
        // Sets the fields directly, without the HDN_ITEMCHANGING and HDN_ITEMCHANGED exchange that
        // a drag goes through.
        Apply(state.items[static_cast<std::size_t>(index)], *from);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || !ValidIndex(state, index))
            return FALSE;
        *rect = ItemRect(hwnd, state, index);
        return TRUE;
    }
    case HDM_HITTEST: {
        auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        *info = HitTest(hwnd, state, info->pt);
        return info->iItem;
    }
    case HDM_SETIMAGELIST: {
        HIMAGELIST previous = state.images;
        state.images = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        // The old list goes back to the sender and is not destroyed here.
        return reinterpret_cast<LRESULT>(previous);
    }
    case HDM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(state.images);
    default:
        return 0;
    }
}

// Handles a gesture from button-down to button-up. Capture keeps moves and the release coming here
// when the stylus leaves the row.
LRESULT OnStylus(HWND hwnd, HeaderState& state, UINT message, LPARAM lParam) {
    const POINT point = PointOf(lParam);
    switch (message) {
    case WM_LBUTTONDOWN: {
        const auto hit = HitTest(hwnd, state, point);
        if (hit.flags == HHT_ONDIVIDER) {
            HDITEM item{};
            item.mask = HDI_WIDTH;
            item.cxy = state.items[static_cast<std::size_t>(hit.iItem)].width;
            if (Notify(hwnd, HDN_BEGINTRACK, hit.iItem, &item))
                return 0;
            state.tracking = hit.iItem;
            state.trackStartX = point.x;
            // Taken from the structure after HDN_BEGINTRACK, so a width the parent changed there
            // becomes the base of the drag.
            state.trackStartWidth = item.cxy;
            SetCapture(hwnd);
        } else if (hit.flags == HHT_ONHEADER) {
            state.pressed = hit.iItem;
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state.tracking >= 0) {
            HDITEM item{};
            item.mask = HDI_WIDTH;
            // Measured from the start of the drag, not from the last move, so refused or clamped
            // steps do not add up to an error. Starting at x = 100 with width 80, x = 130 gives
            // 110, and x = 10 gives -10, held at 0.
            item.cxy = std::max(0, state.trackStartWidth + point.x - state.trackStartX);
            if (!Notify(hwnd, HDN_TRACK, state.tracking, &item))
                ChangeWidth(hwnd, state, state.tracking, item.cxy);
        }
        return 0;
    case WM_LBUTTONUP: {
        // Releasing the capture below reports WM_CAPTURECHANGED, which forgets both.
        const int tracking = std::exchange(state.tracking, -1);
        const int pressed = std::exchange(state.pressed, -1);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (tracking >= 0) {
            const int index = tracking;
            HDITEM item{};
            item.mask = HDI_WIDTH;
            item.cxy = std::max(0, state.trackStartWidth + point.x - state.trackStartX);
            // Refusing the end of a drag puts the old width back.
            if (Notify(hwnd, HDN_ENDTRACK, index, &item))
                ChangeWidth(hwnd, state, index, state.trackStartWidth);
            else
                ChangeWidth(hwnd, state, index, item.cxy);
        } else if (pressed >= 0) {
            // Removes the pressed shading. The WM_CAPTURECHANGED branch will not do it, because
            // pressed was already reset before the capture was released.
            InvalidateRect(hwnd, nullptr, TRUE);
            const auto hit = HitTest(hwnd, state, point);
            if (hit.flags == HHT_ONHEADER && hit.iItem == pressed)
                Notify(hwnd, HDN_ITEMCLICK, pressed, nullptr);
        }
        return 0;
    }
    // Starts no press or drag, so the button-up that follows finds both indexes at -1 and reports
    // no further click.
    case WM_LBUTTONDBLCLK: {
        const auto hit = HitTest(hwnd, state, point);
        if (hit.flags == HHT_ONDIVIDER)
            Notify(hwnd, HDN_DIVIDERDBLCLICK, hit.iItem, nullptr);
        else if (hit.flags == HHT_ONHEADER)
            Notify(hwnd, HDN_ITEMDBLCLICK, hit.iItem, nullptr);
        return 0;
    }
    default:
        return 0;
    }
}

// The window procedure. Messages that arrive while no state exists go straight to DefWindowProc.
LRESULT HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = platform::controls::TrackState<HeaderState>(hwnd, message);
    if (!state)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message >= HDM_FIRST && message <= HDM_GETIMAGELIST)
        return OnItemMessage(hwnd, *state, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(hwnd, *state);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, since Paint fills the whole client area itself; this
        // avoids flicker.
        return 1;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        return OnStylus(hwnd, *state, message, lParam);
    case WM_CAPTURECHANGED:
        // lParam is the window gaining the capture. Losing it in mid-gesture drops the press or
        // drag without a click or HDN_ENDTRACK.
        if (reinterpret_cast<HWND>(lParam) != hwnd && state->pressed >= 0) {
            state->pressed = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        state->tracking = -1;
        return 0;
    default:
        return platform::controls::DefControlProc(hwnd, message, wParam, lParam);
    }
}

// Its initializer registers the window class during static initialization, so that Create can find
// WC_HEADER later.
[[maybe_unused]] const bool registered =
    platform::controls::RegisterControlClass(WC_HEADER, HeaderProc);

} // namespace

namespace platform::controls {
int HeaderHeight() {
    // A font line of 12 gives 16, raised to the minimum of 18; a line of 20 gives 24.
    return std::max<int>(minimumHeight, FontLineHeight(DefaultControlFont()) + 4);
}
} // namespace platform::controls

IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)

BOOL CHeaderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_HEADER, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CHeaderCtrl::GetItemCount() const {
    return static_cast<int>(::SendMessage(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
}

// Returns the index actually used, which may be smaller than nPos, or -1 for a null item or a
// negative position.
int CHeaderCtrl::InsertItem(int nPos, HDITEM* phdi) {
    return static_cast<int>(
        ::SendMessage(m_hWnd, HDM_INSERTITEM, nPos, reinterpret_cast<LPARAM>(phdi)));
}

// Items after nPos move down by one, so indexes the caller has kept for them no longer match.
BOOL CHeaderCtrl::DeleteItem(int nPos) {
    return static_cast<BOOL>(::SendMessage(m_hWnd, HDM_DELETEITEM, nPos, 0));
}

// The caller sets the mask to choose the fields. For HDI_TEXT it must also supply pszText and its
// size in cchTextMax.
BOOL CHeaderCtrl::GetItem(int nPos, HDITEM* pHeaderItem) const {
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, HDM_GETITEM, nPos, reinterpret_cast<LPARAM>(pHeaderItem)));
}

BOOL CHeaderCtrl::SetItem(int nPos, HDITEM* pHeaderItem) {
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, HDM_SETITEM, nPos, reinterpret_cast<LPARAM>(pHeaderItem)));
}

// The rectangle is in the header's client coordinates and is left unchanged when the result is
// FALSE.
BOOL CHeaderCtrl::GetItemRect(int nIndex, LPRECT lpRect) const {
    return static_cast<BOOL>(
        ::SendMessage(m_hWnd, HDM_GETITEMRECT, nIndex, reinterpret_cast<LPARAM>(lpRect)));
}

CImageList* CHeaderCtrl::SetImageList(CImageList* pImageList) {
    ::SendMessage(m_hWnd, HDM_SETIMAGELIST, 0,
                  reinterpret_cast<LPARAM>(pImageList ? pImageList->GetSafeHandle() : nullptr));
    return nullptr;
}

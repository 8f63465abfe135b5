/*
 * Draws the list view and lets the parent take part through NM_CUSTOMDRAW. Paint asks the parent
 * first, works out which items lie in view, passes those that touch the update rectangle to
 * DrawItem, and then draws the scroll bar. DrawItem asks the parent again where that was
 * requested, then draws check box, icon and texts with the colours that came back. One
 * NMLVCUSTOMDRAW travels through the whole pass, so its fields have to be set again before a
 * notification that depends on them.
 */
#include "platform/controls/ListCtrlInternal.h"

#include "platform/ui/Paint.h"

#include <algorithm>

// The list view: painting.

namespace platform::controls::listview {

namespace {

void DrawCheckBox(HDC dc, const RECT& area, bool checked, COLORREF colour) {
    const int left = area.left + (area.right - area.left - checkBoxSize) / 2;
    const int top = area.top + (area.bottom - area.top - checkBoxSize) / 2;
    RECT box{left, top, left + checkBoxSize, top + checkBoxSize};
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &box, brush);
    if (checked) {
        // A tick of two strokes, two pixels thick.
        for (int i = 0; i < 3; ++i) {
            // The short stroke falls to the right: columns 2 to 4 of the box, from rows 4 and 5
            // down to rows 6 and 7.
            RECT dot{left + 2 + i, top + 4 + i, left + 3 + i, top + 6 + i};
            FillRect(dc, &dot, brush);
        }
        // The long stroke climbs from there: columns 5 to 8, from rows 5 and 6 up to rows 2 and 3.
        for (int i = 0; i < 4; ++i) {
            RECT dot{left + 5 + i, top + 5 - i, left + 6 + i, top + 7 - i};
            FillRect(dc, &dot, brush);
        }
    }
    DeleteObject(brush);
}

} // namespace

namespace {

UINT AlignOf(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return DT_RIGHT;
    case LVCFMT_CENTER:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

struct ItemColours {
    COLORREF text;
    COLORREF back;
    bool highlighted;
};

void DrawLabel(HDC dc, const CString& text, RECT rect, UINT align, const ItemColours& colours,
               bool fill) {
    // The fill covers the whole rectangle before the margins are taken off, so the background
    // reaches the cell edges. rect is a copy, and the caller's stays as it was.
    if (fill)
        FillSolid(dc, rect, colours.back);
    SetTextColor(dc, colours.text);
    rect.left += textMargin;
    rect.right -= textMargin;
    DrawText(dc, text, text.GetLength(), &rect,
             align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void DrawItem(HWND hwnd, ListState& state, const Layout& layout, HDC dc, int index,
              NMLVCUSTOMDRAW& draw, bool notifyItems) {
    const RECT bounds = ItemBounds(layout, index);
    const UINT itemState = StateRef(hwnd, state, index);
    const bool active = state.hasFocus || (StyleOf(hwnd) & LVS_SHOWSELALWAYS);
    const COLORREF windowText = Resolve(state.textColour, COLOR_WINDOWTEXT);
    const COLORREF windowBack = Resolve(state.textBkColour, COLOR_WINDOW);

    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.rc = bounds;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
    draw.nmcd.uItemState = ((itemState & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                           ((itemState & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
    draw.nmcd.lItemlParam = ParamOf(hwnd, state, index);
    draw.clrText = windowText;
    draw.clrTextBk = windowBack;
    draw.iSubItem = 0;
    LRESULT itemAnswer = CDRF_DODEFAULT;
    // Saved before the parent is asked, so a font or colour it selects into the DC lasts for this
    // item only.
    const int saved = SaveDC(dc);
    if (notifyItems)
        itemAnswer = NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    if (!(itemAnswer & CDRF_SKIPDEFAULT)) {
        // Read after the notification, so the parent's colours count. It can also clear
        // CDIS_SELECTED to stop the highlight; while that bit stays in an active list, the system
        // highlight colours replace its own.
        ItemColours colours{draw.clrText, draw.clrTextBk, false};
        if ((draw.nmcd.uItemState & CDIS_SELECTED) && active) {
            colours = {GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHT), true};
        }
        const ItemColours plain{draw.clrText, draw.clrTextBk, false};
        const ItemParts parts = PartsOf(hwnd, state, layout, index);
        // Without an image list there is nothing to draw, so the parent is not asked for an image.
        const bool wantImage = state.images[layout.view == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
        const Shown shown = ShownOf(hwnd, state, index, 0, wantImage);
        SetBkMode(dc, TRANSPARENT);
        // Check box or state image.
        const UINT stateImage = (itemState & LVIS_STATEIMAGEMASK) >> 12;
        if (state.images[LVSIL_STATE] && stateImage > 0) {
            const SIZE size = ImageSize(state.images[LVSIL_STATE]);
            ImageList_Draw(state.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, dc,
                           parts.state.left, (parts.state.top + parts.state.bottom - size.cy) / 2,
                           ILD_TRANSPARENT);
        } else if (state.exStyle & LVS_EX_CHECKBOXES) {
            DrawCheckBox(dc, parts.state, stateImage == checkedImage, windowText);
        }
        HIMAGELIST icons = state.images[layout.view == LVS_ICON ? LVSIL_NORMAL : LVSIL_SMALL];
        if (icons && shown.image >= 0) {
            const SIZE size = ImageSize(icons);
            ImageList_Draw(icons, shown.image, dc, parts.icon.left,
                           (parts.icon.top + parts.icon.bottom - size.cy) / 2, ILD_TRANSPARENT);
        }
        if (layout.view == LVS_ICON) {
            // The highlight hugs the text but stays within the label's width. The right side takes
            // the odd pixel: width 41 around cx 100 runs from 80 to 121.
            const int width = std::min<int>(TextWidth(hwnd, state, shown.text) + 2 * textMargin,
                                            parts.label.right - parts.label.left);
            const int cx = (parts.label.left + parts.label.right) / 2;
            RECT label{cx - width / 2, parts.label.top, cx + width - width / 2, parts.label.bottom};
            if (colours.highlighted)
                FillSolid(dc, label, colours.back);
            SetTextColor(dc, colours.text);
            DrawText(dc, shown.text, shown.text.GetLength(), &label,
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
        } else if (layout.view == LVS_REPORT) {
            const bool fullRow = (state.exStyle & LVS_EX_FULLROWSELECT) != 0;
            const int columns = static_cast<int>(state.columns.size());
            // Runs at least once, so a report without columns still draws the item text across its
            // bounds.
            for (int column = 0; column < std::max(1, columns); ++column) {
                const int subItem =
                    column < columns ? state.columns[static_cast<std::size_t>(column)].subItem : 0;
                RECT cell = column < columns ? CellRect(state, bounds, column) : bounds;
                // The first cell starts at the label, so that its fill does not cover the check
                // box and icon drawn above.
                if (column == 0)
                    cell.left = parts.label.left;
                if (cell.right <= cell.left)
                    continue;
                // Without full row select only the first column shows the highlight.
                ItemColours cellColours = (column == 0 || fullRow) ? colours : plain;
                if ((itemAnswer & CDRF_NOTIFYSUBITEMDRAW) && notifyItems) {
                    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                    draw.iSubItem = subItem;
                    // Set for each cell, so a colour the parent chose for one does not carry over
                    // to the next.
                    draw.clrText = cellColours.text;
                    draw.clrTextBk = cellColours.back;
                    if (NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr) & CDRF_SKIPDEFAULT)
                        continue;
                    cellColours.text = draw.clrText;
                    cellColours.back = draw.clrTextBk;
                }
                const CString text =
                    column == 0 ? shown.text : ShownOf(hwnd, state, index, subItem, false).text;
                const int format =
                    column < columns ? state.columns[static_cast<std::size_t>(column)].format : 0;
                DrawLabel(dc, text, cell, AlignOf(format), cellColours, true);
            }
        } else {
            DrawLabel(dc, shown.text, parts.label, DT_LEFT, colours, true);
        }
        // Needs the real focus; LVS_SHOWSELALWAYS keeps the highlight but not this frame.
        if ((itemState & LVIS_FOCUSED) && state.hasFocus) {
            RECT focus = parts.label;
            if (layout.view == LVS_REPORT && (state.exStyle & LVS_EX_FULLROWSELECT))
                focus.right = std::max<LONG>(focus.right, bounds.right);
            DrawFocusRect(dc, &focus);
        }
    }
    // Also reached when the parent skipped the default drawing, because SaveDC has to be matched
    // and a requested post-paint notice is sent either way.
    RestoreDC(dc, saved);
    if ((itemAnswer & CDRF_NOTIFYPOSTPAINT) && notifyItems) {
        draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
        draw.nmcd.rc = bounds;
        draw.iSubItem = 0;
        NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    }
}

} // namespace

void Paint(HWND hwnd, ListState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    const Layout layout = MakeLayout(hwnd, state);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(state));

    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdc = dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    GetClientRect(hwnd, &draw.nmcd.rc);
    const LRESULT answer = NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    if (!(answer & CDRF_SKIPDEFAULT)) {
        const int count = CountOf(hwnd, state);
        // With firstLine 2, 4 items a line and 5 lines a page, first is 8 and last is 31, or 19 in
        // a list of 20. An empty list gives last -1, so the loop does not run.
        const int first = layout.firstLine * layout.perLine;
        // One line more than the page for the partly shown one.
        const int last =
            std::min(count, (layout.firstLine + layout.linesPerPage + 1) * layout.perLine) - 1;
        // Lets the parent prepare the range before DrawItem asks for its texts one by one.
        if (OwnerData(hwnd) && last >= first) {
            NMLVCACHEHINT hint{};
            hint.iFrom = first;
            hint.iTo = last;
            NotifyParent(hwnd, LVN_ODCACHEHINT, &hint.hdr);
        }
        IntersectClipRect(dc, layout.content.left, layout.content.top, layout.content.right,
                          layout.content.bottom);
        for (int index = first; index <= last; ++index) {
            RECT bounds = ItemBounds(layout, index);
            RECT visible{};
            // Same widening as in InvalidateItem, so a row marked there is also found here when
            // only the part beside the columns needs painting.
            if (layout.view == LVS_REPORT)
                bounds.right = std::max<LONG>(bounds.right, layout.content.right);
            if (!IntersectRect(&visible, &bounds, &paint.rcPaint))
                continue;
            DrawItem(hwnd, state, layout, dc, index, draw, (answer & CDRF_NOTIFYITEMDRAW) != 0);
        }
        // The scroll bar and the parent's closing drawing may lie outside the content area, so the
        // clip is lifted first.
        SelectClipRgn(dc, nullptr);
    }
    if (state.scroll.shown) {
        state.scroll.Set(layout.lines, layout.linesPerPage, state.topLine, layout.horizontal);
        state.scroll.Draw(dc, ScrollBarRect(hwnd, layout));
    }
    if (answer & CDRF_NOTIFYPOSTPAINT) {
        draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
        GetClientRect(hwnd, &draw.nmcd.rc);
        draw.nmcd.dwItemSpec = 0;
        NotifyParent(hwnd, NM_CUSTOMDRAW, &draw.nmcd.hdr);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}
} // namespace platform::controls::listview

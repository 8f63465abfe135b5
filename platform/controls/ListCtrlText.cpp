/*
 * Finds the text and image to show for an item or sub-item. ShownOf takes what the item stores and
 * gathers in ask the fields marked as callbacks; AskParent fetches those with one LVN_GETDISPINFO.
 * An owner-data list goes to the parent for everything.
 */
#include "platform/controls/ListCtrlInternal.h"

// The list view: texts and images, from the items or from the parent.

namespace platform::controls::listview {

namespace {

Shown AskParent(HWND hwnd, const ListState& state, int index, int subItem, UINT mask) {
    wchar_t buffer[dispTextSize] = {};
    NMLVDISPINFO info{};
    info.item.mask = mask;
    info.item.iItem = index;
    info.item.iSubItem = subItem;
    info.item.pszText = buffer;
    info.item.cchTextMax = dispTextSize;
    // Stays -1 if the parent sets no image, and DrawItem then draws none.
    info.item.iImage = -1;
    if (!OwnerData(hwnd) && index < static_cast<int>(state.items.size()))
        info.item.lParam = state.items[static_cast<std::size_t>(index)].param;
    NotifyParent(hwnd, LVN_GETDISPINFO, &info.hdr);
    Shown shown;
    // The parent may answer in the buffer or point the item at its own text.
    if ((mask & LVIF_TEXT) && info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACK) {
        // The parent may have filled the buffer to its last place without a terminator.
        if (info.item.pszText == buffer)
            buffer[dispTextSize - 1] = L'\0';
        shown.text = info.item.pszText;
    }
    if (mask & LVIF_IMAGE)
        shown.image = info.item.iImage;
    return shown;
}

} // namespace

Shown ShownOf(HWND hwnd, const ListState& state, int index, int subItem, bool wantImage) {
    if (OwnerData(hwnd))
        return AskParent(hwnd, state, index, subItem, LVIF_TEXT | (wantImage ? LVIF_IMAGE : 0));
    const Item& item = state.items[static_cast<std::size_t>(index)];
    Shown shown;
    UINT ask = 0;
    if (subItem == 0) {
        if (item.textCallback)
            ask |= LVIF_TEXT;
        else
            shown.text = item.text;
        if (wantImage && item.image == I_IMAGECALLBACK)
            ask |= LVIF_IMAGE;
        else
            shown.image = item.image;
    } else {
        // Sub-items count from 1 but their vectors from 0: sub-item 3 is entry 2. Either vector
        // may be too short for the index, and without an entry the text stays empty.
        const auto at = static_cast<std::size_t>(subItem - 1);
        if (at < item.subCallbacks.size() && item.subCallbacks[at])
            ask |= LVIF_TEXT;
        else if (at < item.subTexts.size())
            shown.text = item.subTexts[at];
    }
    // Only the fields asked for are taken over, so a stored text survives when just the image
    // comes from the parent.
    if (ask) {
        Shown asked = AskParent(hwnd, state, index, subItem, ask);
        if (ask & LVIF_TEXT)
            shown.text = asked.text;
        if (ask & LVIF_IMAGE)
            shown.image = asked.image;
    }
    return shown;
}
} // namespace platform::controls::listview

#pragma once

// Between a combo box and the list box it drops down. Not for callers of the layer.

#include "platform/base/Types.h"

#include <string>

namespace platform::controls {

// To the list: lParam the combo box that owns it as its drop-down.
constexpr UINT listSetComboMessage = 0x01AF;
// To the combo box: wParam the index tapped in its drop-down, -1 for a tap outside it.
constexpr UINT comboListChosenMessage = 0x0165;

// An item's text asked with the control's own length and text messages; empty for an index of
// no item.
std::wstring ItemTextOf(HWND control, UINT lengthMessage, UINT textMessage, int index);

} // namespace platform::controls

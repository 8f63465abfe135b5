#pragma once

// Tap and hold on a control, as the handheld's controls report it: on a pen down the control
// asks its parent with NM_RECOGNIZEGESTURE (a non-zero answer means the parent recognises
// gestures itself), then waits for the hold; a hold tells the parent GN_CONTEXTMENU through
// WM_NOTIFY with an NMRGINFO, and when the parent leaves that unanswered (0) it gets
// WM_CONTEXTMENU (wParam the control, lParam the screen point) instead.

#include "platform/ui/Shell.h"
#include "platform/ui/Wnd.h"

#ifndef NM_RECOGNIZEGESTURE
#define NM_RECOGNIZEGESTURE (NM_FIRST - 16)
#endif

struct NMRGINFO {
    NMHDR hdr;
    POINT ptAction; // screen coordinates
    DWORD dwItemSpec;
};
using PNMRGINFO = NMRGINFO*;

namespace platform::controls {

// Called by a control on WM_LBUTTONDOWN with the client point and the item under it (or -1).
// True when the hold was recognised and the parent told.
bool TapAndHold(HWND control, POINT clientPoint, int itemSpec);

// The wait alone: true when the pen put down at `clientPoint` is held.
bool PenHeld(HWND control, POINT clientPoint);
// GN_CONTEXTMENU to the parent, with the held point on the screen and `itemSpec`.
void NotifyContextMenu(HWND control, POINT clientPoint, DWORD itemSpec);

} // namespace platform::controls

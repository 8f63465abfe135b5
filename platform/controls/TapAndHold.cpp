/*
 * Detects a pen held down on a control and reports it to the parent as a request for a context
 * menu. TapAndHold runs the whole sequence: it lets the parent decline, waits in PenHeld, then
 * notifies.
 */
#include "platform/controls/TapAndHold.h"

#include "platform/controls/ControlSupport.h"
#include "platform/ui/Paint.h"

bool platform::controls::TapAndHold(HWND control, POINT clientPoint, int itemSpec) {
    HWND parent = GetParent(control);
    if (!control || !parent)
        return false;
    POINT screen = clientPoint;
    ClientToScreen(control, &screen);
    NMRGINFO info{};
    info.hdr = NMHDR{control, static_cast<UINT_PTR>(GetDlgCtrlID(control)), NM_RECOGNIZEGESTURE};
    info.ptAction = screen;
    info.dwItemSpec = static_cast<DWORD>(itemSpec);
    // A non-zero answer means the parent wants no gesture recognition here, so the wait is
    // skipped.
    if (SendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info)))
        return false;
    if (!PenHeld(control, clientPoint))
        return false;
    // The parent may be gone after the wait.
    if (!IsWindow(control) || !IsWindow(parent))
        return false;
    info.hdr.code = GN_CONTEXTMENU;
    // WM_CONTEXTMENU is the fallback when the parent answers GN_CONTEXTMENU with zero. Either way
    // the result is true, meaning that a hold was reported.
    if (!SendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info)))
        SendMessage(parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control),
                    MAKELONG(screen.x, screen.y));
    return true;
}

bool platform::controls::PenHeld(HWND control, POINT clientPoint) {
    SHRGINFO gesture{};
    gesture.cbSize = sizeof(gesture);
    gesture.hwndClient = control;
    gesture.ptDown = clientPoint;
    // Makes the call return the recognised command.
    gesture.dwFlags = SHRG_RETURNCMD;
    return SHRecognizeGesture(&gesture) == GN_CONTEXTMENU;
}

void platform::controls::NotifyContextMenu(HWND control, POINT clientPoint, DWORD itemSpec) {
    NMRGINFO info{};
    info.ptAction = clientPoint;
    ClientToScreen(control, &info.ptAction);
    info.dwItemSpec = itemSpec;
    NotifyParent(control, GN_CONTEXTMENU, &info.hdr);
}

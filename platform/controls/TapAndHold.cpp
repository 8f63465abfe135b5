#include "platform/controls/TapAndHold.h"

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
    if (SendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info)))
        return false;
    SHRGINFO gesture{};
    gesture.cbSize = sizeof(gesture);
    gesture.hwndClient = control;
    gesture.ptDown = clientPoint;
    gesture.dwFlags = SHRG_RETURNCMD;
    if (SHRecognizeGesture(&gesture) != GN_CONTEXTMENU)
        return false;
    // The parent may be gone after the wait.
    if (!IsWindow(control) || !IsWindow(parent))
        return false;
    info.hdr.code = GN_CONTEXTMENU;
    if (!SendMessage(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info)))
        SendMessage(parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control),
                    MAKELONG(screen.x, screen.y));
    return true;
}

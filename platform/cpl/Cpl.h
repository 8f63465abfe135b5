#pragma once

// The control panel host's applet interface: an applet file is a library exporting "CPlApplet",
// which the host ("\Windows\ctlpnl.exe") drives with the messages below.

#include "platform/base/Types.h"

#define CPL_INIT 1
#define CPL_GETCOUNT 2
#define CPL_INQUIRE 3
#define CPL_SELECT 4
#define CPL_DBLCLK 5
#define CPL_STOP 6
#define CPL_EXIT 7
#define CPL_NEWINQUIRE 8
#define CPL_IDNAME 100

// The host's text buffer for CPL_IDNAME, in characters with the terminator.
#define CPL_IDNAME_CHARS 32

struct NEWCPLINFO {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHelpContext;
    LONG_PTR lData;
    HICON hIcon;
    WCHAR szName[32];
    WCHAR szInfo[64];
    WCHAR szHelpFile[128];
};
using LPNEWCPLINFO = NEWCPLINFO*;

using APPLET_PROC = LONG (*)(HWND hwndCPl, UINT msg, LPARAM lParam1, LPARAM lParam2);
#define CPLAPPLET_EXPORT extern "C" __attribute__((visibility("default")))

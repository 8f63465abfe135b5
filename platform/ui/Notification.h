#pragma once

// The shell's notification bubbles: a program adds a notification (title, HTML text, icon,
// priority, duration) and the bubble shows on its screen under the navigation bar for the
// duration; an HTML button named "cmd:10" in the text closes it. The shown notifications can be
// listed, so that tests see what a program raised.

#include "platform/win/Window.h"

#include <cstdint>
#include <string>
#include <vector>

#ifndef KV_GUID_DEFINED
#define KV_GUID_DEFINED
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using CLSID = GUID;
using REFCLSID = const CLSID&;
#endif

enum SHNP { SHNP_INFORM = 0x1B1, SHNP_ICONIC = 0 };

#define SHNF_STRAIGHTTOTRAY 0x00000001
#define SHNF_CRITICAL 0x00000002
#define SHNF_FORCEMESSAGE 0x00000008
#define SHNF_DISPLAYON 0x00000010
#define SHNF_SILENT 0x00000020

struct SHNOTIFICATIONDATA {
    DWORD cbStruct;
    DWORD dwID;
    SHNP npPriority;
    DWORD csDuration; // seconds
    HICON hicon;
    DWORD grfFlags;
    CLSID clsid;
    HWND hwndSink;
    LPCTSTR pszHTML;
    LPCTSTR pszTitle;
    LPARAM lParam;
};

#define ERROR_SUCCESS_NOTIFICATION 0L
// Shows the bubble; fails (non-zero) without a class id pair of its own, or when one with the
// same class id and id shows already.
LRESULT SHNotificationAdd(SHNOTIFICATIONDATA* data);
// Takes the bubble away; fails when no such notification shows.
LRESULT SHNotificationRemove(const CLSID* clsid, DWORD id);

namespace platform::ui {

struct ShownNotification {
    CLSID clsid{};
    DWORD id = 0;
    SHNP priority = SHNP_INFORM;
    DWORD durationSeconds = 0;
    bool hasIcon = false;
    std::wstring title;
    std::wstring html;
    HWND bubble = nullptr; // the bubble's window while it is on the screen, else null
};
// The notifications added and not yet removed, in the order they were added.
std::vector<ShownNotification> ShownNotifications();

} // namespace platform::ui

#pragma once

// The handheld shell's parts drawn by the window manager: the navigation bar at the top (the
// foreground window's title, notification icons, the Done button), the input panel at the
// bottom, menu bars, full-screen windows and dialogs, tap-and-hold, the beep and the clipboard
// live beside it in Clipboard.h.

#include "platform/win/Window.h"

#include <string>
#include <vector>

// Shown without becoming the active window; taps never activate a window here.
#ifndef WS_EX_NOACTIVATE
#define WS_EX_NOACTIVATE 0x08000000L
#endif

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

// The input panel.
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};
using PSIPINFO = SIPINFO*;
enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED, SIP_INPUTDIALOG };
// Raises or lowers the panel; the program's top-level windows hear WM_SETTINGCHANGE with
// SPI_SETSIPINFO.
BOOL SHSipPreference(HWND hwnd, SIPSTATE st);
// SPI_GETSIPINFO fills `pvParam` (a SIPINFO); SPI_SETSIPINFO takes its fdwFlags' SIPF_ON.
BOOL SHSipInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// Full-screen dialogs.
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020
struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};
using PSHINITDLGINFO = SHINITDLGINFO*;
BOOL SHInitDialog(PSHINITDLGINFO pshidi);

// The Done button in the navigation bar: tapping it sends WM_COMMAND IDOK to the window.
#define SHDB_SHOW 0x0001
#define SHDB_HIDE 0x0002
BOOL SHDoneButton(HWND hwndRequester, DWORD dwState);

#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020
BOOL SHFullScreen(HWND hwndRequester, DWORD dwState);

// Menu bars: a window at the bottom of the screen with buttons; a tap on a button sends
// WM_COMMAND (its id) to the owner, or hands its popup menu to the popup handler.
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010
struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
};
using PSHMENUBARINFO = SHMENUBARINFO*;
BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi);

// Tap and hold.
#define SHRG_RETURNCMD 0x00000001
#define SHRG_NOTIFYPARENT 0x00000002
#define SHRG_LONGDELAY 0x00000008
#define GN_CONTEXTMENU 1000
struct SHRGINFO {
    DWORD cbSize;
    HWND hwndClient;
    POINT ptDown;
    DWORD dwFlags;
};
using PSHRGINFO = SHRGINFO*;
// Called on a pen down: waits while the pen stays down; GN_CONTEXTMENU when it was held (and,
// without SHRG_RETURNCMD, WM_CONTEXTMENU is sent to hwndClient), 0 when it was lifted or moved.
DWORD SHRecognizeGesture(SHRGINFO* shrg);

// Notification icons in the navigation bar.
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
struct NOTIFYICONDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[64];
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;
// A tap on an icon sends its callback message (wParam the id, lParam WM_LBUTTONDOWN then
// WM_LBUTTONUP) to its window.
BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATA lpData);

#define MB_OK 0x00000000L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
// Traced only: the program has no sound here.
BOOL MessageBeep(UINT uType);

// The shell function imported by ordinal 21 (a window and a flag); what it does is not known,
// so it is traced and does nothing.
BOOL SHShellFunction21(HWND hwnd, BOOL flag);

// Starting a program by the shell. Only the verb "open" is known: the file and its parameters
// go to CreateProcess as the program and its command line. FALSE, with the error of the failed
// start, when no program starts; the process handle is given back only with
// SEE_MASK_NOCLOSEPROCESS.
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFO = SHELLEXECUTEINFO*;
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info);

// The icons of a program or library file: the icon with resource id -index (or index, for a
// positive one) of a module this program has loaded under that file's name. A file without
// icon resources gives none. Answers the number of icons extracted (0 or 1 here).
UINT ExtractIconEx(LPCWSTR file, int index, HICON* large, HICON* small, UINT icons);

namespace platform::ui {

// The navigation bar's Start button, which opens the Start menu (shown unless a desktop
// program, such as the installer's wizard, turns it off before its first window).
void SetStartButtonShown(bool shown);

// Menu bar buttons for SHCreateMenuBar's nToolBarId; the framework fills this from its menu
// resources. A button with a popup menu hands it to the popup handler when tapped; the bar owns
// the popup and destroys it with itself.
struct MenuBarButton {
    UINT id = 0;
    std::wstring text;
    HMENU popup = nullptr;
};
using MenuBarLookup = bool (*)(HINSTANCE instance, UINT id, std::vector<MenuBarButton>* buttons);
void SetMenuBarLookup(MenuBarLookup lookup);
// Tracks `popup` above the button at (x, y) on the screen for `owner` (the framework's
// TrackPopupMenu); without one, a popup button sends WM_COMMAND with its own id.
using MenuBarPopupHandler = void (*)(HWND owner, HMENU popup, int x, int y);
void SetMenuBarPopupHandler(MenuBarPopupHandler handler);
BOOL AddMenuBarButton(HWND menuBar, const MenuBarButton& button);
// The program's task bar window, class "HHTaskBar", over the navigation bar (FindWindow finds
// it): it draws the bar, and child windows placed in it paint over the bar and get the taps on
// them. Made once per program on the calling thread, which must handle its messages.
HWND CreateTaskBarWindow();
// A top-level window (a status icon) that shows over the top bar instead of being cut off by it.
void SetTopBarOverlay(HWND topLevel, bool overlay);
// The handheld's dial-up networking window (platform/dialup), which the task bar's connection
// icon asks for the link's state; the icon's menu starts "kvdialup.exe connect" or "disconnect".
inline constexpr const wchar_t* kDialUpWindowClass = L"KvDialUp";
// Sent to that window; it answers one of the three states below.
inline constexpr UINT kDialUpStateMessage = 0x8040; // WM_APP + 0x40
inline constexpr UINT kDialUpIdle = 0;
inline constexpr UINT kDialUpDialling = 1;
inline constexpr UINT kDialUpConnected = 2;
// The wait cursor is showing (BeginWaitCursor / SetCursor(LoadCursor(nullptr, IDC_WAIT))).
bool WaitCursorShown();

} // namespace platform::ui

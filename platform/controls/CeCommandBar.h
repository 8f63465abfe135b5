#pragma once

// The command bar: a strip at the top of its parent's client area holding a menu bar (the
// top-level items of a menu resource, each a button that opens its submenu) followed by
// toolbar buttons drawn from an image list. Menu choices and button taps reach the parent as
// WM_COMMAND; a toolbar button's command carries the bar's handle in lParam.

#include "platform/controls/ControlSupport.h"
#include "platform/ui/Menu.h"

#define COMMANDBAR_CLASS L"CommandBar"

#ifndef AFX_IDW_TOOLBAR
#define AFX_IDW_TOOLBAR 0xE800
#endif
#define CBRS_ALIGN_TOP 0x1000L
#define CBRS_TOP (CBRS_ALIGN_TOP | 0x0200L)
#define CBRS_SIZE_FIXED 0x0800L

// Adornments: this shell has no close or help buttons on command bars; accepted and ignored.
#define CMDBAR_HELP 0x0001
#define CMDBAR_OK 0x0002

#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08

#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_CHECKGROUP (TBSTYLE_GROUP | TBSTYLE_CHECK)

struct TBBUTTON {
    int iBitmap; // index in the image list
    int idCommand;
    BYTE fsState; // TBSTATE_
    BYTE fsStyle; // TBSTYLE_
    DWORD_PTR dwData;
    INT_PTR iString;
};
using LPTBBUTTON = TBBUTTON*;
using LPCTBBUTTON = const TBBUTTON*;

#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ADDBUTTONS (WM_USER + 20)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_GETITEMRECT (WM_USER + 29)
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)

// The handheld's command bar calls; iButton is the position the menu bar takes among the
// buttons (only 0, in front of the toolbar buttons, is kept here).
HWND CommandBar_Create(HINSTANCE hInst, HWND hwndParent, int idCmdBar);
// Replaces the bar's menu by menu resource idMenu.
BOOL CommandBar_InsertMenubar(HWND hwndCB, HINSTANCE hInst, WORD idMenu, WORD iButton);
// The menu whose top-level items are the menu buttons; changed items show after
// CommandBar_DrawMenuBar.
HMENU CommandBar_GetMenu(HWND hwndCB, WORD iButton);
BOOL CommandBar_DrawMenuBar(HWND hwndCB, WORD iButton);
BOOL CommandBar_AddAdornments(HWND hwndCB, DWORD dwFlags, DWORD dwReserved);
int CommandBar_Height(HWND hwndCB);
// Tooltip texts of the toolbar buttons, by button position (copied; a later call replaces them).
// A tip shows below its button while the pen is held on it and goes when the pen lifts.
BOOL CommandBar_AddToolTips(HWND hwndCB, UINT count, const LPCWSTR* texts);

class CImageList;

class CCeCommandBar : public CWnd {
    DECLARE_DYNAMIC(CCeCommandBar)
public:
    CCeCommandBar() = default;
    ~CCeCommandBar() override;

    // A child at the top of pParentWnd; a frame parent lays its view out below it.
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                UINT nID = AFX_IDW_TOOLBAR);
    // The menu bar of menu resource nMenuID; null when there is no such resource.
    CMenu* InsertMenuBar(UINT nMenuID, int nButton = 0);
    CMenu* GetMenu() const;
    BOOL DrawMenuBar();
    BOOL AddAdornments(DWORD dwFlags = 0);

    // Toolbar buttons. The image list stays the caller's.
    CImageList* SetImageList(CImageList* pImageList);
    CImageList* GetImageList() const;
    BOOL AddButtons(int nNumButtons, LPTBBUTTON lpButtons);
    int GetButtonCount() const;
    BOOL CheckButton(int nID, BOOL bCheck = TRUE);
    BOOL IsButtonChecked(int nID) const;
    BOOL EnableButton(int nID, BOOL bEnable = TRUE);
    BOOL IsButtonEnabled(int nID) const;
    // The bar-relative rectangle of toolbar button nIndex.
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const;
    BOOL AddToolTips(UINT count, const LPCWSTR* texts);

private:
    CImageList* m_pImageList = nullptr;
};

namespace platform::controls {
// The bar-relative rectangle of menu button `index` (a top-level item of the bar's menu).
bool CommandBarMenuButtonRect(HWND bar, int index, RECT* rect);
// How long the pen rests on a button before its tip shows.
inline constexpr UINT kCommandBarTipDelayMs = 500;
// The tip window shown now (null when none); its text is its window text.
HWND CommandBarTipWindow(HWND bar);
} // namespace platform::controls

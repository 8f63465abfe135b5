#pragma once

// Painting windows on the program's screen: window device contexts, update regions, WM_PAINT,
// and the mapping between client, window and screen coordinates.
//
// Windows draw straight onto the screen through a DC clipped to their visible part (children
// and the windows above them are always clipped out, as on the handheld), on their owner
// thread. A window's update region collects what must be repainted; WM_PAINT is produced for
// it when its thread's queue has nothing else, and BeginPaint/EndPaint validate it.

#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"

#ifndef WM_NCPAINT
#define WM_NCPAINT 0x0085
#endif

// RedrawWindow.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// The client area's DC (clipped to its visible part); GetDC(nullptr) draws on the whole screen.
HDC GetDC(HWND hWnd);
// The whole window, frame included.
HDC GetWindowDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// A null rectangle means the whole client area.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
BOOL ValidateRgn(HWND hWnd, HRGN hRgn);
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
int GetUpdateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
// Paints the window and its children now when they have something to repaint.
BOOL UpdateWindow(HWND hWnd);
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Null stands for the screen. Answers the offset (low word x, high word y) added to the points.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
// The deepest visible window at a screen point (disabled windows included).
HWND WindowFromPoint(POINT Point);
// The child (one level down) at a client point of the parent; the parent itself when none.
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);

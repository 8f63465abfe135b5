#pragma once

// The clipboard of the program: text formats and registered formats. Data is handed over as
// LocalAlloc blocks; the clipboard owns a block once SetClipboardData accepted it and frees it
// when emptied, so callers never free what they gave or what GetClipboardData returns.

#include "platform/base/LocalMemory.h"
#include "platform/win/Window.h"

#define CF_TEXT 1
#define CF_OEMTEXT 7
#define CF_UNICODETEXT 13

#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

// One opener at a time; a second OpenClipboard fails (ERROR_ACCESS_DENIED) until it closes.
BOOL OpenClipboard(HWND hWndNewOwner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
HANDLE GetClipboardData(UINT uFormat);
BOOL IsClipboardFormatAvailable(UINT format);
// The same name gives the same format (0xC000 and up); names ignore case.
UINT RegisterClipboardFormat(LPCWSTR lpszFormat);

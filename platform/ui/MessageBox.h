#pragma once

// Message boxes drawn by the layer as a modal window with their own loop, answered by a tap on
// a button, Enter (the default button) or Escape (Cancel, or OK for a box with only OK); and
// the wait cursor.

#include "platform/base/String.h"
#include "platform/win/Window.h"

#include <functional>

#ifndef MB_OK
#define MB_OK 0x00000000L
#endif
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#ifndef MB_ICONHAND
#define MB_ICONHAND 0x00000010L
#endif
#ifndef MB_ICONQUESTION
#define MB_ICONQUESTION 0x00000020L
#endif
#ifndef MB_ICONEXCLAMATION
#define MB_ICONEXCLAMATION 0x00000030L
#endif
#ifndef MB_ICONASTERISK
#define MB_ICONASTERISK 0x00000040L
#endif
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif

// The pressed button's ID; 0 when the box cannot be shown.
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
// Owned by the main window, with the application's name as caption.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = 0);

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();

private:
    HCURSOR m_previous = nullptr;
};

namespace platform::ui {

// For tests of later layers: while set, a message box is not shown; the answer comes from the
// function (given text, caption and type). An answer of 0 shows the box after all.
using MessageBoxAnswer = std::function<int(LPCTSTR text, LPCTSTR caption, UINT type)>;
void SetMessageBoxAutoAnswer(MessageBoxAnswer answer);
// The same answer for every box; 0 ends auto-answering.
void SetMessageBoxAutoAnswer(int answer);

// Called on the box's thread once the box is on the screen, for tests that tap its buttons.
void SetMessageBoxShownHook(std::function<void(HWND box)> hook);
// A button of a shown box, in screen pixels; false when the box has no such button.
bool GetMessageBoxButtonRect(HWND box, int id, RECT* rect);

} // namespace platform::ui

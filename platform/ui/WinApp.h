#pragma once

// The application object: one per program, constructed as a global; RunApplication is the
// program's entry into it (initialisation, the message loop, exit).

#include "platform/ui/Wnd.h"
#include "platform/win/WinThread.h"

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnIdle(LONG lCount) override;

    // Profile settings go under HKEY_CURRENT_USER "Software\<key>\<application name>".
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    void SetRegistryKey(UINT nIDRegistryKey);
    void BeginWaitCursor();
    void EndWaitCursor();

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

private:
    CString appName;
    CString registryKey;
    CString commandLine;
    int waitCursors = 0;
    HCURSOR cursorBeforeWait = nullptr;

    friend int platform_ui_RunApplication(int argc, char** argv);
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

namespace platform::ui {
// The program's start: the command line (argv[1], whole, as CreateProcess passes it) goes to
// m_lpCmdLine, then InitApplication, InitInstance and Run; the exit code is Run's (or
// ExitInstance's when initialisation fails). -1 when the program has no CWinApp object.
int RunApplication(int argc, char** argv);
// The application's name, for captions; "" before there is an application.
LPCTSTR AppName();
} // namespace platform::ui

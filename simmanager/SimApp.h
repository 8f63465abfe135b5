#pragma once

// The SIM manager's application object and its message handler.

#include "framework/AppManager.h"

#include "platform/ui/WinApp.h"

class CMainFrame;

// Shows a text in the standard application message box.
class CSimMessageHandler : public CAppMessageHandler {
public:
    int DoMessageBox(const CString& text, UINT type, const CString& caption) override;
};

class CSimApp : public CWinApp {
    DECLARE_DYNAMIC(CSimApp)
public:
    static constexpr const wchar_t* kName = L"Cardvale";
    static constexpr const wchar_t* kTraceFile = L"kvdebug.txt";

    CSimApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Steps 1 to 5 of the start (context, handler, trace sink, program folder, translation);
    // answers the program folder.
    static CString SetUpContext();

    CMainFrame* Frame() const;
};

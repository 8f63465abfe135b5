#pragma once

// The data monitor's application object: the application context and trace masks of its own
// key, the language file beside the program, the task bar, and the main window.

#include "platform/ui/WinApp.h"

class CFlowgaugeWnd;

class CFlowgaugeApp : public CWinApp {
    DECLARE_DYNAMIC(CFlowgaugeApp)
public:
    static constexpr const wchar_t* kName = L"Flowgauge";
    static constexpr const wchar_t* kRegistryPath = L"Software\\Quorvane\\Flowgauge";
    static constexpr const wchar_t* kTraceFile = L"FlowgaugeDbg.txt";

    CFlowgaugeApp();
    ~CFlowgaugeApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // The program's own path with its extension replaced by ".lan".
    static CString LanguageFile();

private:
    CFlowgaugeWnd* m_pWindow = nullptr;
};

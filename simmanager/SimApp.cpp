/*
 * Starts the program: InitInstance first sets up the shared application context, tracing and
 * translation, then creates and shows the main frame. The caption and the message handler are thus
 * in place before any window of the frame exists.
 */
#include "simmanager/SimApp.h"

#include "simmanager/MainFrame.h"
#include "simmanager/SimResources.h"
#include "simmanager/SimTrace.h"

#include "common/TraceFileSink.h"

#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Registry.h"
#include "platform/ui/MessageBox.h"

IMPLEMENT_DYNAMIC(CSimApp, CWinApp)

int CSimMessageHandler::DoMessageBox(const CString& text, UINT type, const CString& caption) {
    // Stays null while there is no main window, so a message box can also be shown before the
    // frame exists.
    HWND owner = nullptr;
    if (CWnd* main = AfxGetMainWnd())
        owner = main->m_hWnd;
    return ::MessageBox(owner, text, caption, type);
}

CSimApp::CSimApp() : CWinApp(kName) {}

CString CSimApp::SetUpContext() {
    CAppManager* context = CAppManager::GetAppManager();
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = CProgramSettings::kKey;
    context->m_strCaption = kName;
    context->m_strAppName = kName;
    context->SetMessageHandler(new CSimMessageHandler);

    auto* sink = new CTraceFileSink(kTraceFile, kTraceFile);
    sink->SetTimeStamp(true);
    // The phone program writes the same file: it is kept and appended to, never emptied.
    sink->SetKeepFile(true);
    GetTraceManager()->SetSink(sink);
    // The trace settings have their own "Trace" key below the program's settings key.
    GetTraceManager()->SetRegPath(HKEY_LOCAL_MACHINE, CString(CProgramSettings::kKey) + L"\\Trace");

    const CString folder = CMainFrame::ProgramFolder();
    translator.Open(folder + L"\\Cardvale.lan");
    return folder;
}

BOOL CSimApp::InitInstance() {
    SetUpContext();
    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(cardvale::IDR_MAINFRAME, WS_VISIBLE | 0x8000)) {
        SimTrace().Output(TRACE_ERROR, L"Failed to create the main frame\n");
        return FALSE;
    }
    // Set only once the frame has loaded; Frame and the owner of message boxes depend on it.
    m_pMainWnd = frame;
    frame->ShowWindow(m_nCmdShow);
    frame->UpdateWindow();
    return TRUE;
}

int CSimApp::ExitInstance() {
    return CWinApp::ExitInstance();
}

CMainFrame* CSimApp::Frame() const {
    // Null as long as no main window is set.
    return dynamic_cast<CMainFrame*>(m_pMainWnd);
}

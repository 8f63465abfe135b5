#include "trafficmonitor/FlowgaugeApp.h"

#include "trafficmonitor/FlowgaugeWnd.h"

#include "common/TraceFileSink.h"

#include "framework/AppManager.h"
#include "framework/Trace.h"
#include "framework/Translator.h"

#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/ui/Shell.h"

IMPLEMENT_DYNAMIC(CFlowgaugeApp, CWinApp)

CFlowgaugeApp::CFlowgaugeApp() : CWinApp(kName) {}

CFlowgaugeApp::~CFlowgaugeApp() {
    delete m_pWindow;
}

CString CFlowgaugeApp::LanguageFile() {
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileName(nullptr, path, MAX_PATH);
    CString file(path);
    const int dot = file.ReverseFind(L'.');
    const int slash = file.ReverseFind(L'\\');
    if (dot > slash)
        file = file.Left(dot);
    return file + L".lan";
}

BOOL CFlowgaugeApp::InitInstance() {
    CAppManager* context = CAppManager::GetAppManager();
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = kRegistryPath;
    context->m_strAppName = kName;
    context->m_strCaption = kName;
    auto* sink = new CTraceFileSink(kTraceFile);
    sink->SetTimeStamp(true);
    // The first line comes from inside the poll or the window's creation; a modal box there
    // would stop the monitor until someone taps it, on a strip that never takes the focus.
    sink->SetFirstLineBox(false);
    GetTraceManager()->SetSink(sink);
    GetTraceManager()->SetRegPath(HKEY_LOCAL_MACHINE, CString(kRegistryPath) + L"\\Trace");

    translator.Open(LanguageFile());
    // The icon is placed into the task bar, which this program draws itself.
    platform::ui::CreateTaskBarWindow();

    m_pWindow = new CFlowgaugeWnd;
    if (!m_pWindow->Create()) {
        FlowgaugeTrace().Output(TRACE_ERROR, L"The monitor window could not be created\n");
        return FALSE;
    }
    m_pMainWnd = m_pWindow;
    return TRUE;
}

int CFlowgaugeApp::ExitInstance() {
    if (m_pWindow) {
        if (m_pWindow->m_hWnd)
            m_pWindow->DestroyWindow();
        delete m_pWindow;
        m_pWindow = nullptr;
    }
    m_pMainWnd = nullptr;
    return CWinApp::ExitInstance();
}

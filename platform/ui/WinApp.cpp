#include "platform/ui/WinApp.h"

#include "platform/base/Module.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"

namespace {
CWinApp* theApplication = nullptr;
} // namespace

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(LPCTSTR lpszAppName) {
    if (lpszAppName)
        appName = lpszAppName;
    m_pszAppName = appName.GetString();
    m_lpCmdLine = const_cast<LPTSTR>(commandLine.GetString());
    m_bAutoDelete = FALSE;
    theApplication = this;
}

CWinApp::~CWinApp() {
    if (theApplication == this)
        theApplication = nullptr;
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    return CWinThread::Run();
}

int CWinApp::ExitInstance() {
    return CWinThread::ExitInstance();
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg)
        return FALSE;
    if (!pMsg->hwnd)
        return CWinThread::PreTranslateMessage(pMsg);
    return platform::ui::PreTranslate(pMsg);
}

BOOL CWinApp::OnIdle(LONG lCount) {
    if (lCount == 0)
        CWnd::DeleteTempMap();
    return CWinThread::OnIdle(lCount);
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    registryKey = lpszRegistryKey ? lpszRegistryKey : L"";
    m_pszRegistryKey = registryKey.GetString();
    if (!m_pszProfileName)
        m_pszProfileName = m_pszAppName;
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
    CString key;
    key.LoadString(nIDRegistryKey);
    SetRegistryKey(key);
}

void CWinApp::BeginWaitCursor() {
    if (waitCursors++ == 0)
        cursorBeforeWait = SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void CWinApp::EndWaitCursor() {
    if (waitCursors > 0 && --waitCursors == 0)
        SetCursor(cursorBeforeWait);
}

CWinApp* AfxGetApp() {
    return theApplication;
}

CWnd* AfxGetMainWnd() {
    CWinThread* thread = AfxGetThread();
    if (thread && thread->m_pMainWnd)
        return thread->GetMainWnd();
    return theApplication ? theApplication->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return theApplication && theApplication->m_hInstance ? theApplication->m_hInstance
                                                         : GetModuleHandle(nullptr);
}

LPCTSTR platform::ui::AppName() {
    return theApplication && theApplication->m_pszAppName ? theApplication->m_pszAppName : L"";
}

int platform_ui_RunApplication(int argc, char** argv) {
    CWinApp* app = theApplication;
    if (!app)
        return -1;
    app->m_hInstance = GetModuleHandle(nullptr);
    if (argc > 1 && argv && argv[1])
        app->commandLine = CString(platform::FromUtf8(argv[1]));
    app->m_lpCmdLine = const_cast<LPTSTR>(app->commandLine.GetString());
    if (app->appName.IsEmpty()) {
        // Named after the program file, as the handheld's framework does.
        TCHAR path[MAX_PATH] = {};
        GetModuleFileName(nullptr, path, MAX_PATH);
        CString name(path);
        name = name.Mid(name.ReverseFind(L'\\') + 1);
        const int dot = name.ReverseFind(L'.');
        app->appName = dot > 0 ? name.Left(dot) : name;
        app->m_pszAppName = app->appName.GetString();
    }
    AfxSetResourceHandle(app->m_hInstance);
    platform::SetCurrentWinThread(app);
    app->m_nThreadID = GetCurrentThreadId();
    const int code =
        app->InitApplication() && app->InitInstance() ? app->Run() : app->ExitInstance();
    platform::ui::StopDisplay();
    return code;
}

int platform::ui::RunApplication(int argc, char** argv) {
    return platform_ui_RunApplication(argc, argv);
}

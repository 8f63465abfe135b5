/*
 * Starts and ends the host program, and lets a second start reach the one already running.
 * InitApplication creates a named mutex; when it already exists, HandOverToRunningInstance looks
 * for the running window and passes the command line on, and the new process ends unless that
 * instance no longer answers. InitInstance fills the application context before anything that
 * reads it, then sets up tracing, the language file and the frame. ExitInstance joins the
 * read-ahead helper, destroys a frame still standing and gives back the mutex, the window class
 * and the skin notifier.
 */
#include "host/GSMApp.h"

#include "host/GSMMainFrame.h"
#include "host/HostResources.h"
#include "host/SkinReloadNotifier.h"
#include "host/TraceFileSink.h"

#include "outside/facadel/KVMessageHandler.h"
#include "outside/wkf/SkinRepository.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/Translator.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/StoreNotice.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/win/Message.h"
#include "platform/win/Sync.h"
#include "platform/win/Window.h"

#include <string>

IMPLEMENT_DYNAMIC(CGSMApp, CWinApp)

Timer& HostStopwatch() {
    static Timer stopwatch;
    return stopwatch;
}

CPartTrace& HostTrace() {
    static CPartTrace part(L"kvgsm");
    return part;
}

CGSMApp::CGSMApp() : CWinApp(nullptr) {}

CGSMApp::~CGSMApp() {
    // ExitInstance sets the handle to null after closing it, so this closes only a handle that
    // ExitInstance never got to.
    if (m_hMutex)
        CloseHandle(m_hMutex);
}

BOOL CGSMApp::InitApplication() {
    // An existing mutex still yields a handle, so it is the last error, read before another call
    // can change it, that tells a second start. If no mutex can be created, the start goes on as
    // if it were alone.
    m_hMutex = CreateMutex(nullptr, FALSE, kProductName);
    if (m_hMutex && GetLastError() == ERROR_ALREADY_EXISTS &&
        HandOverToRunningInstance(m_lpCmdLine ? CString(m_lpCmdLine) : CString()))
        return FALSE;
    return CWinApp::InitApplication();
}

bool CGSMApp::HandOverToRunningInstance(const CString& commandLine) {
    // Only a timeout counts as no answer; after any other failure this start still ends. The last
    // error is read straight after the call whose result is passed in.
    auto answered = [](BOOL ok) {
        if (ok || GetLastError() != ERROR_TIMEOUT)
            return true;
        HostTrace().Output(TRACE_WARNING,
                           L"The running instance answers no more; this start takes over\n");
        return false;
    };
    const bool truxlink = commandLine == kTruxlinkKeyword;
    // The mutex exists before the running instance has its window, so a missing window is looked
    // for again: five tries with 1000 ms before each but the first, about four seconds in all.
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
        if (attempt > 0)
            Sleep(kHandOverPauseMs);
        if (truxlink) {
            if (HWND running = FindWindow(nullptr, kProductName))
                return answered(PostMessage(running, kTruxlinkMessage, 0, 0));
            continue;
        }
        HWND running = FindWindow(kFrameWindowClass, nullptr);
        if (!running && GetLastError() == ERROR_TIMEOUT)
            return answered(FALSE); // the windows' table is held by a program that answers no more
        if (!running)
            continue;
        if (commandLine.IsEmpty())
            return answered(SetForegroundWindow(running));
        // The receiver reads UTF-16 and counts the terminating NUL in the byte count.
        const std::string data = platform::ToUtf16LeBytes(
            std::wstring_view(commandLine.GetString(), commandLine.GetLength() + 1));
        COPYDATASTRUCT copy{};
        copy.dwData = CMainFrameBase::kCommandLineTag;
        copy.cbData = static_cast<DWORD>(data.size());
        copy.lpData = const_cast<char*>(data.data());
        DWORD_PTR ignored = 0;
        // The call waits up to 5000 ms for the receiver, and the local data that lpData points
        // into lives until it returns. The receiver's own reply is not looked at, only whether the
        // call succeeded.
        return answered(static_cast<BOOL>(SendMessageTimeout(
            running, WM_COPYDATA, reinterpret_cast<WPARAM>(running),
            reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, kHandOverAnswerMs, &ignored)));
    }
    HostTrace().Output(TRACE_WARNING, L"The running instance has no window; this start ends\n");
    return true;
}

CString CGSMApp::ReadProgramFolder() {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry registry;
    CString appName;
    if (registry.OpenKey(context->GetRegRoot(), context->GetRegPath(), KEY_READ) != 0 ||
        registry.GetStrValue(L"AppName", appName) != 0)
        return CString();
    // "\Suite\kv.exe" gives "\Suite"; a value without a backslash gives an empty folder.
    const int lastBackslash = appName.ReverseFind(L'\\');
    return lastBackslash < 0 ? CString() : appName.Left(lastBackslash);
}

BOOL CGSMApp::InitInstance() {
    CAppManager* context = CAppManager::GetAppManager();
    context->m_hRegRoot = HKEY_LOCAL_MACHINE;
    context->m_strRegPath = kRegistryPath;
    context->m_strAppName = kProductName;
    context->m_strCaption = kProductName;
    context->SetMessageHandler(new CKVMessageHandler);

    auto* sink = new CTraceFileSink;
    sink->SetTimeStamp(true);
    GetTraceManager()->SetSink(sink);
    GetTraceManager()->SetRegPath(context->GetRegRoot(),
                                  context->GetRegPath() + CString(L"\\Trace"));

    // The helper takes the registry root and path from the context, so this must follow the
    // assignments above; it then reads the skin and libraries while the frame is being created.
    CGSMMainFrame::StartLoadingAhead();
    translator.Open(ReadProgramFolder() + L"\\KV.Lan");
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &DefWindowProc;
    wc.hInstance = m_hInstance;
    wc.lpszClassName = kWindowClass;
    // Remembered so that ExitInstance unregisters the class only if this start registered it.
    m_bClassRegistered = RegisterClass(&wc) != 0;

    auto* frame = new CGSMMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_POPUP | FWS_ADDTOTITLE)) {
        // A frame that failed to open has deleted itself; nothing can be shown without it.
        m_pMainWnd = nullptr;
        HostTrace().Output(TRACE_ERROR, L"The main frame could not be created (%d)\n",
                           static_cast<int>(GetLastError()));
        return FALSE;
    }
    frame->ShowWindow(m_nCmdShow);
    frame->UpdateWindow();
    // A store found damaged or unopenable, now or while the services load, is told on screen.
    platform::SetStoreNoticeWaker([window = frame->m_hWnd] {
        // Posting only queues the command; the frame shows the notices from OnCommand once it
        // handles messages.
        PostMessage(window, WM_COMMAND, CGSMMainFrame::kStoreNoticeCommand, 0);
    });

    frame->Initialize();

    m_pSkinNotifier = new CSkinReloadNotifier;
    CSkinRepository::GetSkinRepository()->AddComponent(m_pSkinNotifier);

    frame->ProcessCommandLine(m_lpCmdLine ? CString(m_lpCmdLine) : CString());
    return TRUE;
}

int CGSMApp::ExitInstance() {
    // Waits for the helper and frees its libraries if LoadServices never took them; otherwise
    // nothing is left to free.
    CGSMMainFrame::StopLoadingAhead();
    // Cleared before the frame goes, so that no later notice posts to a destroyed window.
    platform::SetStoreNoticeWaker({});
    // A close that came inside a modal loop ended the loops with a quit and left the frame
    // standing; it closes now, in order, the services hearing that the program ends.
    if (m_pMainWnd && m_pMainWnd->m_hWnd)
        m_pMainWnd->DestroyWindow();
    // Released only after the frame is destroyed, so a start made during the shutdown still finds
    // the mutex.
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    if (m_bClassRegistered) {
        UnregisterClass(kWindowClass, m_hInstance);
        m_bClassRegistered = false;
    }
    if (m_pSkinNotifier) {
        // Removed before the delete, or the repository would keep a dangling pointer.
        CSkinRepository::GetSkinRepository()->RemoveComponent(m_pSkinNotifier);
        delete m_pSkinNotifier;
        m_pSkinNotifier = nullptr;
    }
    HostTrace().Output(TRACE_INFO, L"App.ExitInstance(): app mutex released, going away...\n");
    return CWinApp::ExitInstance();
}

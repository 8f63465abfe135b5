#include "platform/ui/WinApp.h"

#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/gdi/Surface.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiInternal.h"

#include "platform/base/DeviceRoot.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
CWinApp* theApplication = nullptr;

// How long a second start looks for the running copy's window (it may be starting too).
constexpr auto kRunningCopyGuard = std::chrono::seconds(5);
constexpr auto kRunningCopyLook = std::chrono::milliseconds(100);

struct ShownWindowOf {
    DWORD pid;
    HWND found = nullptr;
};

BOOL CALLBACK FindShownWindowOf(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<ShownWindowOf*>(lParam);
    DWORD pid = 0;
    if (GetWindowThreadProcessId(hwnd, &pid) && pid == search->pid && IsWindowVisible(hwnd) &&
        !GetParent(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// One copy of a program runs on a device root's one screen, as on the handheld: a second start
// (the Start menu, a shortcut, a start by path) brings the running copy's window to the front
// and ends. A start with work on its command line goes on: the program hands the work to its
// running copy itself, or opens what it names (the control panel host, an applet). The lock is held
// for the program's life and goes with it, however it ends.
bool RunningCopyBroughtForward(const std::string& commandLine) {
    if (!platform::ui::detail::SharedScreenOn() || !commandLine.empty())
        return false;
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).stem().string();
    if (error || name.empty())
        return false;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto run = platform::DeviceRoot() / ".run";
    std::filesystem::create_directories(run, error);
    const auto path = run / (name + ".instance");
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    // A copy that is closing holds the lock a little longer than its window: this start then
    // waits for it to end and runs instead.
    const auto deadline = std::chrono::steady_clock::now() + kRunningCopyGuard;
    for (;;) {
        if (flock(file, LOCK_EX | LOCK_NB) == 0) {
            // Ours while we live: the descriptor stays open on purpose.
            const std::string pid = std::to_string(getpid()) + "\n" + commandLine;
            // Unwritten, a second start finds no window to bring forward and just ends. Written
            // over and then cut, not emptied first: emptying gives the file's block back, which
            // some file systems pass on to the disk there and then.
            const bool written =
                pwrite(file, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size()) &&
                ftruncate(file, static_cast<off_t>(pid.size())) == 0;
            (void)written;
            return false;
        }
        char text[1024] = {};
        const auto got = pread(file, text, sizeof text - 1, 0);
        const std::string written(text, got > 0 ? static_cast<std::size_t>(got) : 0);
        ShownWindowOf search{static_cast<DWORD>(std::atol(written.c_str()))};
        if (search.pid)
            EnumWindows(&FindShownWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.found || std::chrono::steady_clock::now() >= deadline) {
            close(file);
            if (search.found)
                SetForegroundWindow(search.found);
            return true;
        }
        std::this_thread::sleep_for(kRunningCopyLook);
    }
}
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
    // The registry's file and the system's font set each take a start some 5 ms before its
    // first view: both are read on helper threads while the program sets itself up, and each
    // first use waits for its reading.
    std::jthread registryAhead(platform::OpenRegistryAhead);
    std::jthread fontsAhead(platform::gdi::LoadFontSetAhead);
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
    const int code = app->InitApplication() &&
                             !RunningCopyBroughtForward(platform::ToUtf8(app->m_lpCmdLine)) &&
                             app->InitInstance()
                         ? app->Run()
                         : app->ExitInstance();
    platform::ui::StopDisplay();
    return code;
}

int platform::ui::RunApplication(int argc, char** argv) {
    return platform_ui_RunApplication(argc, argv);
}

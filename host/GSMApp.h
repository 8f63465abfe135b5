#pragma once

// The host program's application object: one instance handles the phone; a second start hands
// its command line over and ends. InitInstance fills the application context, installs the
// trace sink and the language file and creates the main frame, which loads the services.

#include "framework/Timer.h"
#include "framework/Trace.h"

#include "platform/base/String.h"
#include "platform/ui/WinApp.h"

class CSkinReloadNotifier;

class CGSMApp : public CWinApp {
    DECLARE_DYNAMIC(CGSMApp)
public:
    // The mutex, the frame's title and the product's name.
    static constexpr const wchar_t* kProductName = L"Kestrune GSM";
    static constexpr const wchar_t* kRegistryPath = L"Software\\Quorvane\\Kestrune GSM";
    // The class the program registers; the framework's frame window of the program carries
    // the framework's prefix, and that is what a second start looks for.
    static constexpr const wchar_t* kWindowClass = L"KVCLASS";
    static constexpr const wchar_t* kFrameWindowClass = L"WCE_KVCLASS";
    // A whole command line of this keyword is posted as kTruxlinkMessage to the running window.
    static constexpr const wchar_t* kTruxlinkKeyword = L"Truxlink";
    static constexpr UINT kTruxlinkMessage = 0x0400 + 1004; // WM_USER + 1004 = 2028
    static constexpr int kHandOverAttempts = 5;
    static constexpr DWORD kHandOverPauseMs = 1000;
    // How long the running instance has to take the command line.
    static constexpr UINT kHandOverAnswerMs = 5000;

    CGSMApp();
    ~CGSMApp() override;

    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The program folder from "AppName" (empty when the value or key is missing).
    static CString ReadProgramFolder();

    HANDLE m_hMutex = nullptr;

private:
    // A second start: passes the command line to the running instance (or, with none, brings
    // it to the front). The second process ends, found window or not: two instances would
    // fight over the port, the registry and the files. False only when the running instance's
    // window is there but its program answers no more (stopped or hung): that instance is
    // gone for the user, and this start takes its place.
    bool HandOverToRunningInstance(const CString& commandLine);

    CSkinReloadNotifier* m_pSkinNotifier = nullptr; // owned; registered with the repository
    bool m_bClassRegistered = false;
};

// The host's millisecond stopwatch, reset when the trace sink is made; it stamps trace lines.
Timer& HostStopwatch();
// The host's trace part "kvgsm".
CPartTrace& HostTrace();

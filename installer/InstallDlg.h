#pragma once

// The install wizard: one dialog whose texts and buttons change page by page, the connecting
// window shown while the installer reaches the handheld, and the overwrite question. The
// connect, install and uninstall steps run on worker threads that report by posted messages.

#include "installer/SetupPackage.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/Window.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace installer {

// Control ids of the dialog.
enum : int {
    kIdForward = 1000,
    kIdSecond = 1001,
    kIdHeading = 1003,
    kIdText = 1004,
    kIdProgress = 1007,
    kIdAgreement = 1008,
    kIdCancel = 1009,
    kIdLogo = 1015,
    kIdBand = 1017,
    kIdClients = 1020,
};

// Messages of the worker threads.
inline constexpr UINT WM_INSTALL_PROGRESS = WM_USER + 1;
inline constexpr UINT WM_INSTALL_RESULT = WM_USER + 2;
// Private: the connect thread is done; the install thread asks the overwrite question.
inline constexpr UINT WM_CONNECT_DONE = WM_USER + 3;
inline constexpr UINT WM_ASK_OVERWRITE = WM_USER + 4;

enum PageState {
    kPageWelcome = 0,
    kPageAgreement = 1,
    kPageInstalling = 3,
    kPageUninstalling = 4,
    kPageNoConnection = 5,
    kPageFinished = 6,
    kPageReady = 7,
};

// The version the Shift+V box reports.
inline constexpr double kInstallerVersion = 0.999;

class CConnectingWnd;

class CInstallDlg {
public:
    explicit CInstallDlg(CSetupPackage& package);
    ~CInstallDlg();

    // Runs the dialog until it closes; the program's exit code.
    int Run();

    HWND Window() const { return dialog; }
    int PageState() const { return state; }
    // The heading's colour for the package colour: black on a light colour, else white.
    static COLORREF HeadingColour(COLORREF background);

private:
    static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInit();
    void StartLogic();
    void OnForward();
    void OnSecond();
    void OnCancel();
    // `file`: the name of the file being copied, as the install thread saw it.
    void OnProgress(std::int32_t code, const std::wstring& file);
    void OnResult(int code);
    void ShowVersion();
    void ShowLogo();
    OverwriteAnswer AskOverwrite(const std::wstring& file);

    // A page: heading, text and the three buttons (an empty label hides the button).
    void ShowPage(const std::wstring& heading, const std::wstring& text,
                  const std::wstring& forward, const std::wstring& second,
                  const std::wstring& cancel);
    void ShowWelcome();
    void ShowNoConnection();
    void ShowCorrupted();
    void ShowWrongDevice();
    void ShowBaseClientMissing();
    void ShowAgreement();
    void ShowClientChoice();
    void ShowInstalling();
    void ShowControl(int id, bool visible);
    void SetText(int id, const std::wstring& text);
    std::wstring WelcomeHeading() const;

    void StartInstallThread();
    void StartConnectThread();
    void StartUninstallThread();
    void JoinWorker();
    // Between chunks the install thread waits while the abort question is open.
    void WaitWhilePaused();

    CSetupPackage& package;
    HWND dialog = nullptr;
    HWND clients = nullptr;
    int state = kPageWelcome;
    bool corrupted = false;
    bool userAborted = false;
    bool connected = false;
    bool deviceAccepted = true;
    bool installed = false;
    bool needsClientChoice = false;
    bool baseClientMissing = false;
    bool done = false;
    int exitCode = 0;
    std::wstring name;
    std::wstring version;
    std::wstring installedVersion;
    std::wstring agreement;
    std::wstring currentFile;
    HBRUSH background = nullptr;
    HBITMAP logo = nullptr;
    COLORREF colour = 0x00FFFFFF;
    std::thread worker;
    CConnectingWnd* connecting = nullptr;

    std::mutex pauseLock; // guards paused
    std::condition_variable pauseChanged;
    bool paused = false;
};

// "The file \"name\" is already installed. Do you wish to overwrite this file."
std::wstring OverwriteQuestion(const std::wstring& file);

} // namespace installer

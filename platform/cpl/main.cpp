// ctlpnl: the control panel host. "ctlpnl <applet file>,<n>" opens applet n of the file.

#include "platform/cpl/ControlPanelHost.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Window.h"

namespace {

constexpr const wchar_t* kHostClass = L"CtlPnlHost";

class CControlPanelApp : public CWinApp {
public:
    CControlPanelApp() : CWinApp(L"Control Panel") {}

    BOOL InitInstance() override {
        platform::AppletCommand command;
        if (!platform::ParseAppletCommand(m_lpCmdLine ? m_lpCmdLine : L"", command)) {
            MessageBox(nullptr, L"Name a control panel applet: ctlpnl <file>,<n>", L"Control Panel",
                       MB_OK | MB_ICONEXCLAMATION);
            exitCode = 1;
            return FALSE;
        }
        // The applets' windows are owned by this hidden window, as by the control panel's.
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = DefWindowProc;
        windowClass.lpszClassName = kHostClass;
        RegisterClass(&windowClass);
        HWND owner =
            CreateWindow(kHostClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        exitCode = platform::RunControlPanelApplet(command, owner);
        if (owner)
            DestroyWindow(owner);
        return FALSE;
    }
    int ExitInstance() override {
        CWinApp::ExitInstance();
        return exitCode;
    }

private:
    int exitCode = 0;
};

CControlPanelApp theApp;

} // namespace

int main(int argc, char** argv) {
    return platform::ui::RunApplication(argc, argv);
}

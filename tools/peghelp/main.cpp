// peghelp: shows a help file of the suite, "peghelp file:KestruneGSM.htc".

#include "tools/peghelp/HelpViewer.h"

#include "platform/ui/Interrupt.h"
#include "platform/ui/WinApp.h"

namespace {

class CHelpApp : public CWinApp {
public:
    CHelpApp() : CWinApp(L"Help") {}

    BOOL InitInstance() override {
        if (!m_viewer.Create())
            return FALSE;
        m_pMainWnd = &m_viewer;
        // A null command line becomes an empty target, for which Open shows the kNotAvailable
        // page.
        m_viewer.Open(m_lpCmdLine ? CString(m_lpCmdLine) : CString());
        m_viewer.ShowWindow(SW_SHOW);
        m_viewer.UpdateWindow();
        return TRUE;
    }

private:
    // Held by value, so the viewer lives as long as theApp and outlasts its window.
    CHelpViewer m_viewer;
};

CHelpApp theApp;

} // namespace

int main(int argc, char** argv) {
    platform::ui::CloseWindowOnInterrupt(CHelpViewer::kWindowClass);
    return platform::ui::RunApplication(argc, argv);
}

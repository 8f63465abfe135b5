// Cardvale: the SIM and phone phone-book manager.

#include "simmanager/MainFrame.h"
#include "simmanager/SimApp.h"

#include "platform/ui/Interrupt.h"
#include "platform/ui/WinApp.h"

CSimApp theApp;

int main(int argc, char** argv) {
    platform::ui::CloseWindowOnInterrupt(CMainFrame::kWindowClass);
    return platform::ui::RunApplication(argc, argv);
}

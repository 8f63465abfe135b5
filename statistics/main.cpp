// Tallyroot: the traffic and cost statistics program.

#include "statistics/MainFrame.h"
#include "statistics/StatApp.h"

#include "platform/ui/Interrupt.h"
#include "platform/ui/WinApp.h"

CStatApp theApp;

int main(int argc, char** argv) {
    platform::ui::CloseWindowOnInterrupt(CMainFrame::kWindowClass);
    return platform::ui::RunApplication(argc, argv);
}

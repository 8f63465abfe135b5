// The host program kvgsm: the application object and the program's entry.

#include "host/GSMApp.h"

#include "platform/ui/Interrupt.h"
#include "platform/ui/WinApp.h"

CGSMApp theApp;

int main(int argc, char** argv) {
    platform::ui::CloseWindowOnInterrupt(CGSMApp::kFrameWindowClass);
    return platform::ui::RunApplication(argc, argv);
}

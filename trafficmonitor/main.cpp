// Flowgauge: the data connection monitor.

#include "trafficmonitor/FlowFrameWnd.h"
#include "trafficmonitor/FlowgaugeApp.h"

#include "platform/ui/Interrupt.h"
#include "platform/ui/WinApp.h"

// Constructed before main runs; RunApplication is handed no reference to it, so it must exist by
// then.
CFlowgaugeApp theApp;

int main(int argc, char** argv) {
    platform::ui::CloseWindowOnInterrupt(CFlowFrameWnd::kRegisteredClassName);
    return platform::ui::RunApplication(argc, argv);
}

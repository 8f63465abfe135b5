// The host program kvgsm: the application object and the program's entry.

#include "host/GSMApp.h"

#include "platform/ui/WinApp.h"

CGSMApp theApp;

int main(int argc, char** argv) {
    return platform::ui::RunApplication(argc, argv);
}

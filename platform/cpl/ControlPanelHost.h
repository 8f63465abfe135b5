#pragma once

// The control panel host: opens one applet of an applet file the way the handheld's control
// panel does when started with "<applet file>,<n>" (the phone's GSM settings start
// "tandrel.cpl,0"). The file is looked for in "\Windows".

#include "platform/base/Types.h"

#include <string>

namespace platform {

struct AppletCommand {
    std::wstring file;   // as given, without the folder
    int appletIndex = 0; // the "<n>", handed to CPL_DBLCLK as its first parameter
};

// "tandrel.cpl,0" -> {"tandrel.cpl", 0}; no ",<n>" means 0. Blanks around the parts go. False
// when no file is named.
bool ParseAppletCommand(const std::wstring& commandLine, AppletCommand& command);

// Loads the file, sends CPL_INIT, CPL_GETCOUNT, CPL_NEWINQUIRE for each applet, CPL_DBLCLK with
// the applet index, then CPL_STOP for each applet and CPL_EXIT, and unloads it. A file that
// cannot be loaded, has no "CPlApplet" or refuses CPL_INIT is told in a message box owned by
// `owner`. 0 when the applet ran, else 1.
int RunControlPanelApplet(const AppletCommand& command, HWND owner);

} // namespace platform

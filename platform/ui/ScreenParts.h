#pragma once

// Parts that a window draws itself and a user taps as controls (a tool-bar button, a title
// strip's page arrow, a close box). The test control lists them with the program's windows, so
// a test finds them by what they are.

#include "platform/win/Window.h"

#include <string>
#include <vector>

namespace platform::ui {

struct ScreenPart {
    int id = 0;
    std::wstring name;
    RECT box{}; // the window's client coordinates
};

// Replaces the window's parts; an empty list forgets them. Does nothing unless the test
// control is on.
void ReportScreenParts(HWND hwnd, std::vector<ScreenPart> parts);

} // namespace platform::ui

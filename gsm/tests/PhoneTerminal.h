#pragma once

// A pseudo-terminal in raw mode whose device end is the serial port `port`: the test plays the
// phone on `master` (and closes both ends itself).

#include "platform/win/Comm.h"

#include <pty.h>
#include <termios.h>

inline bool OpenPhoneTerminal(const wchar_t* port, int& master, int& slave) {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    termios mode{};
    tcgetattr(master, &mode);
    cfmakeraw(&mode);
    tcsetattr(master, TCSANOW, &mode);
    return platform::SetSerialPortDevice(port, name);
}

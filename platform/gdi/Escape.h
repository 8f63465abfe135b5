#pragma once

// Driver escapes of the display: the query of which escapes exist, and the display's power
// state. The emulated display has no panel to switch off; the state is kept for the process,
// starting on, so that a program that dims and restores the display reads back what it set.

#include "platform/gdi/Gdi.h"

#define QUERYESCSUPPORT 8
#define SETPOWERMANAGEMENT 6147
#define GETPOWERMANAGEMENT 6148

enum VIDEO_POWER_STATE {
    VideoPowerOn = 1,
    VideoPowerStandBy,
    VideoPowerSuspend,
    VideoPowerOff,
};

struct VIDEO_POWER_MANAGEMENT {
    ULONG Length; // sizeof(VIDEO_POWER_MANAGEMENT)
    ULONG DPMSVersion;
    ULONG PowerState;
};

// QUERYESCSUPPORT: the input is the escape code (a DWORD); 1 when supported, 0 otherwise.
// GETPOWERMANAGEMENT fills the output record; SETPOWERMANAGEMENT takes the input record.
// Answers 1 on success, 0 for an unknown escape, -1 for a bad DC, record or state.
int ExtEscape(HDC hdc, int escape, int inputBytes, LPCSTR input, int outputBytes, LPSTR output);

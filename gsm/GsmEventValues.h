#pragma once

// The values the engine gives its framework events: the states and reasons of
// COnDeviceStatus and the call states of COnCallState. The framework carries them as plain
// integers; the engine and the plug-ins that raise or read them use these names.

// COnDeviceStatus state.
enum GSMDEVICESTATUS : int {
    GSMDEVICESTATUS_CONNECTED = 0,    // talking to the device (again)
    GSMDEVICESTATUS_LOST = 1,         // the device stopped answering
    GSMDEVICESTATUS_INITIALISING = 2, // logon began
    GSMDEVICESTATUS_LOGONFAILED = 3,
    GSMDEVICESTATUS_PASSIVE = 4, // the off-line session opened or released the device
};

// COnDeviceStatus reason.
enum GSMDEVICEREASON : int {
    GSMDEVICEREASON_NONE = 0,
    GSMDEVICEREASON_SUSPENDED = 1, // lost: the port switch program took the port
    GSMDEVICEREASON_DATAENDED = 2, // connected: the phone left data mode
    GSMDEVICEREASON_OPENED = 3,    // passive: the device is open for an operation
    GSMDEVICEREASON_RELEASED = 4,  // passive: the device was closed again
};

// COnCallState state of one call (from "+CLCC" and the per-call progress records).
enum GSMCALLSTATE : int {
    GSMCALLSTATE_IDLE = 0,
    GSMCALLSTATE_INCOMING = 1,
    GSMCALLSTATE_DIALLING = 2,
    GSMCALLSTATE_ACTIVE = 3,
    GSMCALLSTATE_HELD = 4,
    GSMCALLSTATE_WAITING = 5,
    GSMCALLSTATE_ALERTING = 6,
};

#pragma once

// The sessions' trace parts: "AnySession" for the registry, the switcher and the session base,
// "GsmSession" for the GSM sessions and the monitor.

class CPartTrace;

CPartTrace& GetAnySessionTrace();
CPartTrace& GetGsmSessionTrace();

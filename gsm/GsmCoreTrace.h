#pragma once

// The GSM engine's trace part "GsmCore".

class CPartTrace;

CPartTrace& GetGsmCoreTrace();

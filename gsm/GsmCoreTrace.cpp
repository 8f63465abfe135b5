#include "gsm/GsmCoreTrace.h"

#include "framework/Trace.h"

CPartTrace& GetGsmCoreTrace() {
    // Never destroyed: codec objects may trace from static destructors.
    static CPartTrace* part = new CPartTrace(L"GsmCore");
    return *part;
}

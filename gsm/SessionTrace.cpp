#include "gsm/SessionTrace.h"

#include "framework/Trace.h"

// Never destroyed: sessions deleted from static destructors still trace.
CPartTrace& GetAnySessionTrace() {
    static CPartTrace* part = new CPartTrace(L"AnySession");
    return *part;
}

CPartTrace& GetGsmSessionTrace() {
    static CPartTrace* part = new CPartTrace(L"GsmSession");
    return *part;
}

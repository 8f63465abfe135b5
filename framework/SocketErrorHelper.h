#pragma once

// Names and describes the last sockets error for trace output.

#include "platform/base/String.h"

class SocketErrorHelper {
public:
    static unsigned long getlasterror();
    static CString getlastmsg();
    static CString getlastdesc();
    static CString formaterror(const CString& id);
    static void traceerror();
};

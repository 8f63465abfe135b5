/*
 * Turns the last error code into a symbolic name, a sentence, and a combined text for messages and
 * trace lines. Each text method reads the code afresh through GetLastError and looks it up in one
 * constant table, with a generic text for codes that are not listed. No state is kept here, so a
 * caller has to ask straight after the failing call, before another call replaces the code.
 */
#include "framework/SocketErrorHelper.h"

#include "framework/Trace.h"
#include "platform/base/Error.h"

namespace {

struct SocketError {
    DWORD code;
    const wchar_t* name;
    const wchar_t* description;
};

// The sockets error codes the suite names; the texts end in a blank as they are joined.
constexpr SocketError kSocketErrors[] = {
    {10004, L"WSAEINTR", L"The (blocking) call was canceled. "},
    {10014, L"WSAEFAULT", L"The nSockAddrLen argument is incorrect. "},
    {10022, L"WSAEINVAL", L"Invalid host address. "},
    {10024, L"WSAEMFILE", L"No more file descriptors are available. "},
    {10035, L"WSAEWOULDBLOCK",
     L"The socket is marked as nonblocking, and the connection cannot be completed "
     L"immediately. "},
    {10036, L"WSAEINPROGRESS", L"A blocking Windows CE Sockets call is in progress. "},
    {10038, L"WSAENOTSOCK", L"The descriptor is not a socket. "},
    {10039, L"WSAEDESTADDRREQ", L"A destination address is required. "},
    {10047, L"WSAEAFNOSUPPORT",
     L"Addresses in the specified family cannot be used with this socket. "},
    {10048, L"WSAEADDRINUSE", L"The specified address is in use. "},
    {10049, L"WSAEADDRNOTAVAIL",
     L"The specified address is not available from the local machine. "},
    {10050, L"WSAENETDOWN",
     L"The Windows CE Sockets implementation detected that the network subsystem failed. "},
    {10051, L"WSAENETUNREACH", L"The network cannot be reached from this host at this time. "},
    {10055, L"WSAENOBUFS", L"No buffer space is available. The socket cannot be connected. "},
    {10056, L"WSAEISCONN", L"The Socket is already connected. "},
    {10060, L"WSAETIMEDOUT", L"Attempt to connect timed out without establishing a connection. "},
    {10061, L"WSAECONNREFUSED", L"The attempt to connect was rejected. "},
    {10093, L"WSANOTINITIALISED", L"A successful AfxSocketInit must occur before using this API. "},
};

// Null means the code is not listed; the callers then use their own fallback text.
const SocketError* FindError(DWORD code) {
    for (const SocketError& error : kSocketErrors)
        if (error.code == code)
            return &error;
    return nullptr;
}

} // namespace

unsigned long SocketErrorHelper::getlasterror() {
    return GetLastError();
}

// A listed code gives its symbolic name, so 10060 becomes WSAETIMEDOUT; an unlisted one keeps its
// number, so 5 becomes "Unknown <5>".
CString SocketErrorHelper::getlastmsg() {
    const DWORD code = GetLastError();
    if (const SocketError* error = FindError(code))
        return error->name;
    CString text;
    text.Format(L"Unknown <%d>", static_cast<int>(code));
    return text;
}

CString SocketErrorHelper::getlastdesc() {
    if (const SocketError* error = FindError(GetLastError()))
        return error->description;
    return L"Unknown socket error. ";
}

// Puts the name and the description on two lines. A non-empty id follows after a blank line; an
// empty one adds nothing, not even the ID label.
CString SocketErrorHelper::formaterror(const CString& id) {
    CString text = getlastmsg() + L"\n" + getlastdesc();
    if (!id.IsEmpty())
        text += L"\n\n ID: " + id;
    return text;
}

void SocketErrorHelper::traceerror() {
    // Both read before tracing, which may itself change the last error.
    const CString name = getlastmsg();
    const CString description = getlastdesc();
    GetCommonTrace().Output(TRACE_ERROR, L"%s: %s\n", name, description);
}

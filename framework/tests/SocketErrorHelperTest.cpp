/*
 * Checks how the last error code becomes a name, a description and a combined text. Each test
 * stores a Winsock number with SetLastError and then calls static helpers that take no code, so
 * the stored value is their input. The last test sends the same text through the global trace
 * manager and captures it in a sink.
 */
#include "framework/SocketErrorHelper.h"

#include "framework/Trace.h"
#include "platform/base/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SocketErrorHelperTest, NamesAndDescriptions) {
    struct Case {
        DWORD code;
        const wchar_t* name;
        const wchar_t* description;
    } cases[] = {
        {10004, L"WSAEINTR", L"The (blocking) call was canceled. "},
        {10035, L"WSAEWOULDBLOCK",
         L"The socket is marked as nonblocking, and the connection cannot be completed "
         L"immediately. "},
        {10061, L"WSAECONNREFUSED", L"The attempt to connect was rejected. "},
        {10093, L"WSANOTINITIALISED",
         L"A successful AfxSocketInit must occur before using this API. "},
        {10005, L"Unknown <10005>", L"Unknown socket error. "},
        {0, L"Unknown <0>", L"Unknown socket error. "},
    };
    for (const Case& c : cases) {
        // The code is set once for three calls, so a helper that disturbed the last error would
        // fail the next check.
        SetLastError(c.code);
        EXPECT_EQ(SocketErrorHelper::getlasterror(), c.code);
        EXPECT_EQ(SocketErrorHelper::getlastmsg(), c.name);
        EXPECT_EQ(SocketErrorHelper::getlastdesc(), c.description);
    }
}

TEST(SocketErrorHelperTest, FormatError) {
    SetLastError(10060);
    EXPECT_EQ(SocketErrorHelper::formaterror(L""),
              L"WSAETIMEDOUT\nAttempt to connect timed out without establishing a connection. ");
    // A non-empty argument adds a blank line and an ID suffix; with the empty string above, the
    // whole suffix is left out.
    EXPECT_EQ(SocketErrorHelper::formaterror(L"connect"),
              L"WSAETIMEDOUT\nAttempt to connect timed out without establishing a connection. "
              L"\n\n ID: connect");
}

class LineSink : public CTraceSink {
public:
    explicit LineSink(std::vector<std::wstring>& lines) : lines(lines) {}
    void Write(CPartTrace* part, const CString& type, const CString& message) override {
        lines.push_back(std::wstring(part->GetPartName().View()) + L"|" +
                        std::wstring(type.View()) + L"|" + std::wstring(message.View()));
    }
    void WriteCritical(CPartTrace*, const CString&) override {}

private:
    // Refers to the test's own vector, which has to outlive any writing through this sink.
    std::vector<std::wstring>& lines;
};

TEST(SocketErrorHelperTest, TraceErrorWritesOnCommon) {
    std::vector<std::wstring> lines;
    GetTraceManager()->SetSink(new LineSink(lines));
    GetCommonTrace().SetCurrentTypes(TRACE_ERROR);
    SetLastError(10048);
    SocketErrorHelper::traceerror();
    // Detaches the sink before the local vector goes out of scope; a later trace line would
    // otherwise write into a dead object.
    GetTraceManager()->SetSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Common|ERROR|WSAEADDRINUSE: The specified address is in use. \n");
}

} // namespace

// A dial-up data call on the data channel: it takes the line from the phone, counts its
// traffic once "CONNECT" came, hangs up with a guarded escape on close and gives the line back;
// a data call during a voice call is refused.

#include "mux/switch/tests/MuxFixture.h"

#include <vector>

namespace mux::testing {
namespace {

class DataCallTest : public MuxFixture {};

std::string ReadUntil(HANDLE port, const std::string& needle) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::string seen;
    WaitFor([&] {
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            return true;
        seen.append(buffer, got);
        return seen.find(needle) != std::string::npos;
    });
    return seen;
}

TEST_F(DataCallTest, DataCallTakesTheLineCountsAndHangsUpWithAGuardedEscape) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    NoticeWindow phone;
    NoticeWindow monitor;
    ASSERT_TRUE(phone.Register(command, kPortCommand));
    ASSERT_TRUE(monitor.Register(statistics, kPortData));

    HANDLE data = Open(L"MUX1:");
    ASSERT_NE(data, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(PortState(statistics, kPortData), kStateConnected);
    EXPECT_EQ(PortState(statistics, kPortCommand), kStateSuspended);
    EXPECT_EQ(phone.States(1), std::vector<LPARAM>{kStateSuspended});

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(data, "ATD*99#\r", 8, &written, nullptr));
    ASSERT_TRUE(Sim().WaitForLog("ATD*99#"));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_NE(ReadUntil(data, "CONNECT 9600\r\n").find("\r\nCONNECT"), std::string::npos);

    // Nothing counted before the first write in data mode; that write starts the session.
    PortStatistics record{};
    DWORD returned = 0;
    DWORD index = kPortData;
    ASSERT_TRUE(DeviceIoControl(statistics, GET_STATISTIC, &index, sizeof index, &record,
                                sizeof record, &returned, nullptr));
    EXPECT_EQ(record.sessionBytesReceived, 0u);
    ASSERT_TRUE(WriteFile(data, "hello", 5, &written, nullptr));
    EXPECT_EQ(ReadUntil(data, "hello"), "hello");
    EXPECT_EQ(monitor.States(1), std::vector<LPARAM>{kStateConnected});
    ASSERT_TRUE(DeviceIoControl(statistics, GET_STATISTIC, &index, sizeof index, &record,
                                sizeof record, &returned, nullptr));
    EXPECT_EQ(returned, sizeof record);
    EXPECT_EQ(record.channelState, kStateConnected);
    EXPECT_EQ(record.sessionBytesSent, 5u);
    EXPECT_EQ(record.sessionBytesReceived, 5u);
    EXPECT_NE(record.sessionStart.year, 0u);

    CloseHandle(data);
    // The hang-up: silence, "+++", silence, then "ATH" in command mode.
    EXPECT_TRUE(Sim().WaitForLog("escape: command mode"));
    EXPECT_TRUE(Sim().WaitForLog("ATH")) << Sim().Log() << SwitchLog();
    EXPECT_EQ(Sim().Ctl("get calls"), "");
    EXPECT_TRUE(WaitFor([&] { return PortState(statistics, kPortCommand) == kStateConnected; }));
    EXPECT_EQ(phone.States(2), (std::vector<LPARAM>{kStateSuspended, kStateConnected}));
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(statistics);
    CloseHandle(command);
}

TEST_F(DataCallTest, DataOpenDuringAVoiceCallIsRefused) {
    ASSERT_EQ(Sim().Ctl("call +4670123 voice"), "");
    // With the line closed: the port is opened for the check and closed again.
    HANDLE data = Open(L"MUX1:");
    EXPECT_EQ(data, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));

    // With the phone holding the line: it gets the line back.
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    data = Open(L"MUX1:");
    EXPECT_EQ(data, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(PortState(command, kPortCommand), kStateConnected);
    EXPECT_EQ(PortState(command, kPortData), kStateDisconnected);
    EXPECT_NE(Transact(command, "AT+CPAS\r").find("+CPAS: 3"), std::string::npos);
    CloseHandle(command);
}

TEST_F(DataCallTest, CommandLockRefusesTheDataChannel) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    DWORD lock = 1, returned = 0;
    ASSERT_TRUE(DeviceIoControl(command, IOCTL_SERIAL_PORT_LOCK, &lock, sizeof lock, nullptr, 0,
                                &returned, nullptr));
    HANDLE data = Open(L"MUX1:");
    EXPECT_EQ(data, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(PortState(command, kPortCommand), kStateConnected);
    CloseHandle(command);
}

} // namespace
} // namespace mux::testing

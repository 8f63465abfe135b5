// A dial-up data call on the data channel: it takes the line from the phone, counts its
// traffic once "CONNECT" came, hangs up with a guarded escape on close and gives the line back
// clean, however the channel was closed and whatever the client wrote; a data call during a
// voice call is refused.

#include "mux/switch/tests/MuxFixture.h"

#include <chrono>
#include <thread>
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

// A data call on "MUX1:" with the phone program on "MUX2:"; the data handle.
HANDLE DialDataCall(testkit::PhoneSimulator& sim) {
    HANDLE data = MuxFixture::Open(L"MUX1:");
    EXPECT_NE(data, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(data, "ATD*99#\r", 8, &written, nullptr));
    EXPECT_TRUE(sim.WaitForLog("ATD*99#"));
    EXPECT_EQ(sim.Ctl("answer"), "");
    EXPECT_NE(ReadUntil(data, "CONNECT 9600\r\n").find("\r\nCONNECT"), std::string::npos);
    return data;
}

// The line given back to the phone program: no call left, and "AT" answered with "OK" (not
// echoed by the far end of a call still up).
void ExpectLineGivenBackClean(testkit::PhoneSimulator& sim, HANDLE command,
                              const std::string& log) {
    EXPECT_TRUE(WaitFor([&] { return sim.Ctl("get calls").empty(); })) << sim.Log() << log;
    EXPECT_TRUE(
        WaitFor([&] { return MuxFixture::PortState(command, kPortCommand) == kStateConnected; }));
    EXPECT_NE(MuxFixture::Transact(command, "AT\r").find("OK"), std::string::npos)
        << sim.Log() << log;
}

TEST_F(DataCallTest, AMonitorHandleLeftOpenHangsUpWhenItCloses) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    HANDLE data = DialDataCall(Sim());
    // A data stack watches the line through a monitor handle of its own.
    HANDLE watcher = Open(L"MUX1:", 0);
    ASSERT_NE(watcher, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(data, "hello", 5, &written, nullptr));
    EXPECT_EQ(ReadUntil(data, "hello"), "hello");

    CloseHandle(data);
    EXPECT_FALSE(Sim().Ctl("get calls").empty()) << "the monitor handle still holds the channel";
    CloseHandle(watcher);
    EXPECT_TRUE(Sim().WaitForLog("ATH")) << Sim().Log() << SwitchLog();
    ExpectLineGivenBackClean(Sim(), command, SwitchLog());
    CloseHandle(command);
}

TEST_F(DataCallTest, AnAthThePhoneTookForDataLeavesTheHangUpToTheClose) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    HANDLE data = DialDataCall(Sim());

    // Without the escape first the phone passes "ATH" on as data: the call stays up and its
    // traffic is still counted.
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(data, "\r\nATH\r", 6, &written, nullptr));
    EXPECT_EQ(ReadUntil(data, "ATH\r"), "\r\nATH\r");
    ASSERT_TRUE(WriteFile(data, "more", 4, &written, nullptr));
    EXPECT_EQ(ReadUntil(data, "more"), "more");
    EXPECT_FALSE(Sim().Ctl("get calls").empty());
    PortStatistics record{};
    DWORD returned = 0;
    DWORD index = kPortData;
    ASSERT_TRUE(DeviceIoControl(statistics, GET_STATISTIC, &index, sizeof index, &record,
                                sizeof record, &returned, nullptr));
    EXPECT_EQ(record.sessionBytesSent, 10u);
    EXPECT_EQ(record.sessionBytesReceived, 10u);

    CloseHandle(data);
    ExpectLineGivenBackClean(Sim(), command, SwitchLog());
    CloseHandle(statistics);
    CloseHandle(command);
}

TEST_F(DataCallTest, AnEscapeAndAthOfTheClientEndTheCallAndTheCloseStillAnswersClean) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    HANDLE data = DialDataCall(Sim());
    // The client's own hang-up: the guarded escape, then "ATH" in command mode.
    DWORD written = 0;
    ASSERT_TRUE(Sim().WaitForLog("data mode"));
    // The escape is "+++" between two silences of the modem's guard time: protocol, not a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(WriteFile(data, "+++", 3, &written, nullptr));
    EXPECT_NE(ReadUntil(data, "OK\r\n").find("OK"), std::string::npos);
    ASSERT_TRUE(WriteFile(data, "\r\nATH\r", 6, &written, nullptr));
    EXPECT_NE(ReadUntil(data, "OK\r\n").find("OK"), std::string::npos);
    EXPECT_TRUE(Sim().Ctl("get calls").empty());
    CloseHandle(data);
    ExpectLineGivenBackClean(Sim(), command, SwitchLog());
    CloseHandle(command);
}

// Traffic the client left unread stands before the modem's answers to the escape and to "ATH":
// the hang-up reads past it, and the phone program gets the line with nothing of the call left
// (old fault: read a few bytes at a time, the answers stayed behind a fast call's backlog until
// the hang-up's bound ran out, and the phone's first commands met the call's traffic).
TEST_F(DataCallTest, TheHangUpReadsPastTrafficLeftUnreadToTheModemsAnswers) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    HANDLE data = DialDataCall(Sim());
    ASSERT_EQ(Sim().Ctl("datarate 1000000 0"), "");
    // Once traffic came, the line holds a slice of it, and more comes until the escape.
    ASSERT_NE(ReadUntil(data, "."), "");
    CloseHandle(data);

    EXPECT_TRUE(WaitFor([&] { return Sim().Ctl("get calls").empty(); }))
        << Sim().Log() << SwitchLog();
    EXPECT_TRUE(WaitFor([&] { return PortState(command, kPortCommand) == kStateConnected; }));
    const std::string answer = Transact(command, "AT\r");
    EXPECT_NE(answer.find("OK\r\n"), std::string::npos) << SwitchLog();
    EXPECT_EQ(answer.find('.'), std::string::npos)
        << "the call's traffic reached the phone program: " << answer.size() << " bytes, ending "
        << answer.substr(answer.size() > 40 ? answer.size() - 40 : 0) << SwitchLog();
    CloseHandle(command);
}

// A call that connects long after the dial and ends at once: the modem counts its escape guard
// from its "CONNECT", so the hang-up's silence does too (old fault: counted from the dial alone,
// the "+++" came inside the modem's guard and was data; so was "ATH", and the call stayed up).
TEST_F(DataCallTest, AnEscapeRightAfterALateConnectStillWaitsTheModemsGuard) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    HANDLE data = Open(L"MUX1:");
    ASSERT_NE(data, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(data, "ATD*99#\r", 8, &written, nullptr));
    ASSERT_TRUE(Sim().WaitForLog("ATD*99#"));
    // The network answers after more than a guard time: protocol, not a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ASSERT_EQ(Sim().Ctl("answer"), "");
    ASSERT_NE(ReadUntil(data, "CONNECT 9600\r\n").find("\r\nCONNECT"), std::string::npos);
    CloseHandle(data);
    EXPECT_TRUE(Sim().WaitForLog("escape: command mode")) << Sim().Log() << SwitchLog();
    ExpectLineGivenBackClean(Sim(), command, SwitchLog());
    CloseHandle(command);
}

TEST_F(DataCallTest, TheExtraChannelPreemptsADataCallAndGivesItBack) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    HANDLE data = DialDataCall(Sim());
    NoticeWindow dataWatcher;
    ASSERT_TRUE(dataWatcher.Register(statistics, kPortData));

    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(PortState(statistics, kPortData), kStateSuspended);
    EXPECT_EQ(PortState(statistics, kPortExtra), kStateConnected);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(data, "lost", 4, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    CloseHandle(extra);
    EXPECT_EQ(dataWatcher.States(2), (std::vector<LPARAM>{kStateSuspended, kStateConnected}));
    EXPECT_EQ(PortState(statistics, kPortData), kStateConnected);
    // The call is still there, and the data channel's again.
    ASSERT_TRUE(WriteFile(data, "back", 4, &written, nullptr));
    EXPECT_NE(ReadUntil(data, "back").find("back"), std::string::npos);
    EXPECT_FALSE(Sim().Ctl("get calls").empty());
    CloseHandle(data);
    EXPECT_TRUE(WaitFor([&] { return Sim().Ctl("get calls").empty(); })) << Sim().Log();
    CloseHandle(statistics);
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

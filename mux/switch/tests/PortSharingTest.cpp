// The command and the extra channel sharing the one line: AT traffic through "MUX2:", the
// extra channel taking the line and giving it back, the owner name, and the driver's own
// answers (handle kinds, versions).

#include "mux/switch/tests/MuxFixture.h"

#include <memory>
#include <termios.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

namespace mux::testing {
namespace {

class PortSharingTest : public MuxFixture {};

TEST_F(PortSharingTest, AtCommandsTravelThroughTheCommandChannel) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(PortState(command, kPortCommand), kStateConnected);
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    EXPECT_NE(Transact(command, "AT+CPAS\r").find("+CPAS: 0"), std::string::npos);
    // The published entry names the device.
    EXPECT_TRUE(Sim().WaitForLog("AT+CPAS"));
    CloseHandle(command);
}

TEST_F(PortSharingTest, ClosingTheHandleEndsAWaitPendingOnAnotherThread) {
    // As the phone's stop does when its device thread closes the port before it released the
    // comm-event thread's wait.
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(SetCommMask(command, EV_RING)); // nothing rings
    auto ended = std::make_shared<std::promise<BOOL>>();
    std::future<BOOL> result = ended->get_future();
    std::thread([command, ended] {
        DWORD mask = 0;
        ended->set_value(WaitCommEvent(command, &mask, nullptr));
    }).detach(); // left asleep if the close does not end it: the test fails, not hangs
    // Give the wait time to reach the driver; a wait not yet there fails at once all the same.
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(CloseHandle(command));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the wait outlived its handle";
    EXPECT_FALSE(result.get());
}

TEST_F(PortSharingTest, ExtraChannelTakesTheLineAndGivesItBack) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    ASSERT_TRUE(SetCommMask(command, EV_RXCHAR | EV_PORT_SUSPENDED));

    // The engine's comm-event thread: woken with 0x10000 when the line goes, then waiting for
    // the channel to come back.
    auto engine = std::async(std::launch::async, [command] {
        DWORD mask = 0;
        while (WaitCommEvent(command, &mask, nullptr) && !(mask & EV_PORT_SUSPENDED)) {
        }
        DWORD returned = 0;
        const BOOL back =
            DeviceIoControl(command, WAIT_FOR_CONNECT, nullptr, 0, nullptr, 0, &returned, nullptr);
        return std::make_pair(mask, back);
    });

    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(PortState(extra, kPortExtra), kStateConnected);
    EXPECT_EQ(PortState(extra, kPortCommand), kStateSuspended);
    char name[kOwnerNameBytes] = "Cardvale";
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(extra, IOCTL_SERIAL_NAME, name, sizeof name, nullptr, 0, &returned,
                                nullptr));
    // The engine reads who holds the line.
    char owner[kOwnerNameBytes] = {};
    DWORD index = kPortExtra;
    ASSERT_TRUE(DeviceIoControl(command, IOCTL_SERIAL_NAME, &index, sizeof index, owner,
                                sizeof owner, &returned, nullptr));
    EXPECT_STREQ(owner, "Cardvale");
    // The suspended channel cannot use the line.
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(command, "AT\r", 3, &written, nullptr));
    EXPECT_NE(Transact(extra, "AT+CGMI\r").find("OK"), std::string::npos);

    ASSERT_EQ(engine.wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::timeout)
        << "WAIT_FOR_CONNECT returned while the line was taken";
    CloseHandle(extra);
    ASSERT_EQ(engine.wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    const auto [mask, back] = engine.get();
    EXPECT_TRUE(mask & EV_PORT_SUSPENDED);
    EXPECT_TRUE(back);
    EXPECT_EQ(PortState(command, kPortCommand), kStateConnected);
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    // The owner name went with the extra channel's close.
    std::memset(owner, 'x', sizeof owner);
    ASSERT_TRUE(DeviceIoControl(command, IOCTL_SERIAL_NAME, &index, sizeof index, owner,
                                sizeof owner, &returned, nullptr));
    EXPECT_STREQ(owner, "");
    CloseHandle(command);
}

TEST_F(PortSharingTest, ASuspendedChannelTakesTheSuspendBitAloneAtOnce) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_EQ(PortState(extra, kPortCommand), kStateSuspended);

    // Nothing of it is for the physical port, so nothing needs the line.
    EXPECT_TRUE(SetCommMask(command, EV_PORT_SUSPENDED)) << GetLastError();
    DWORD mask = 0;
    EXPECT_TRUE(WaitCommEvent(command, &mask, nullptr));
    EXPECT_EQ(mask, EV_PORT_SUSPENDED);

    CloseHandle(extra);
    ASSERT_TRUE(WaitFor([&] { return PortState(command, kPortCommand) == kStateConnected; }));
    DWORD kept = 0;
    EXPECT_TRUE(GetCommMask(command, &kept));
    EXPECT_EQ(kept, EV_PORT_SUSPENDED);
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(command);
}

TEST_F(PortSharingTest, AChannelsWindowTableHoldsFive) {
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    std::vector<std::unique_ptr<NoticeWindow>> windows;
    for (int i = 0; i < 6; ++i)
        windows.push_back(std::make_unique<NoticeWindow>());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(windows[i]->Register(statistics, kPortCommand)) << i;
    // The same window again only changes its mask.
    EXPECT_TRUE(windows[0]->Register(statistics, kPortCommand, kNotifyStateChange | kNotifyRing));
    EXPECT_FALSE(windows[5]->Register(statistics, kPortCommand));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Another channel has a table of its own.
    EXPECT_TRUE(windows[5]->Register(statistics, kPortData));

    WindowRegistration gone{
        0, kPortCommand,
        static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(windows[2]->Handle()))};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(statistics, IOCTL_SERIAL_UNREG_STATE_CHANGE, &gone, sizeof gone,
                                nullptr, 0, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(statistics, IOCTL_SERIAL_UNREG_STATE_CHANGE, &gone, sizeof gone,
                                 nullptr, 0, &returned, nullptr));
    EXPECT_TRUE(windows[5]->Register(statistics, kPortCommand));

    // Every window in the table hears of the command channel's open, the unregistered one not.
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(windows[i]->States(1), std::vector<LPARAM>{kStateConnected}) << i;
    EXPECT_TRUE(windows[2]->Received(WM_STATECHANGE_MESSAGE, 1, 200).empty());
    CloseHandle(command);
    CloseHandle(statistics);
}

TEST_F(PortSharingTest, TheAccessoryIsToldToLeaveMultiplexerModeWhenThePortOpens) {
    // A line of the test's own in place of the phone, to see every byte the switch sends.
    const int phone = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(phone, 0);
    ASSERT_EQ(grantpt(phone), 0);
    ASSERT_EQ(unlockpt(phone), 0);
    termios raw{};
    tcgetattr(phone, &raw);
    cfmakeraw(&raw);
    tcsetattr(phone, TCSANOW, &raw);
    ASSERT_TRUE(platform::SetSerialPortDevice(L"COM1:", ptsname(phone)));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    SetString(key, L"FriendlyName", L"iPAQ_Wireless_Pack GSM");
    RegCloseKey(key);

    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    std::string seen;
    WaitFor([&] {
        pollfd ready{phone, POLLIN, 0};
        char buffer[64];
        if (poll(&ready, 1, 50) > 0) {
            const ssize_t got = read(phone, buffer, sizeof buffer);
            if (got > 0)
                seen.append(buffer, static_cast<std::size_t>(got));
        }
        return seen.size() >= 12;
    });
    EXPECT_EQ(seen, std::string("\xF9\xF9\xF9\xF9\xF9\x03\xEF\x05\xC3\x01\xF2\xF9", 12));
    CloseHandle(command);
    close(phone);
}

TEST_F(PortSharingTest, HandleKindsOfOnePort) {
    HANDLE full = Open(L"MUX2:");
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    HANDLE second =
        CreateFile(L"MUX2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCESS));

    // Two monitor opens share one monitor handle; the second close releases it.
    HANDLE monitor1 = CreateFile(L"MUX2:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE monitor2 = CreateFile(L"MUX2:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(monitor1, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_NE(monitor2, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD read = 0;
    char byte = 0;
    EXPECT_FALSE(ReadFile(monitor1, &byte, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCESS));
    EXPECT_EQ(PortState(monitor2, kPortCommand), kStateConnected);
    CloseHandle(monitor1);
    EXPECT_EQ(PortState(monitor2, kPortCommand), kStateConnected);
    CloseHandle(monitor2);
    // Closing the monitor opens left the phone's full-access handle its line.
    EXPECT_EQ(PortState(full, kPortCommand), kStateConnected);
    EXPECT_NE(Transact(full, "AT\r").find("OK"), std::string::npos);
    CloseHandle(full);
}

TEST_F(PortSharingTest, VersionRecordOnlyForSixtyBytes) {
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE) << GetLastError();
    VersionRecord record{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(statistics, SERIAL_VERSION, nullptr, 0, &record, sizeof record,
                                &returned, nullptr));
    EXPECT_EQ(returned, 60u);
    EXPECT_STREQ(record.switchVersion, "1.2.2");
    EXPECT_STREQ(record.switchBuild, "Mar 12 2004 r");
    EXPECT_STREQ(record.driverVersion, "1.1.10");
    EXPECT_STREQ(record.driverBuild, "Nov 14 2003 r");
    for (DWORD size : {59u, 64u}) {
        char buffer[64];
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_TRUE(DeviceIoControl(statistics, SERIAL_VERSION, nullptr, 0, buffer, size, &returned,
                                    nullptr));
        EXPECT_EQ(returned, 0u);
        for (char c : buffer)
            ASSERT_EQ(c, 0x5A) << size;
    }
    // The statistics port has no data path; a lookup with a bad index finds nothing.
    WORD shortIndex = 2;
    PortStatistics stats{};
    EXPECT_FALSE(DeviceIoControl(statistics, GET_STATISTIC, &shortIndex, sizeof shortIndex, &stats,
                                 sizeof stats, &returned, nullptr));
    DWORD extraIndex = kPortExtra;
    EXPECT_FALSE(DeviceIoControl(statistics, RESET_STATISTICS, &extraIndex, sizeof extraIndex,
                                 nullptr, 0, &returned, nullptr));
    CloseHandle(statistics);
}

TEST_F(PortSharingTest, OwnerNameOfFifteenBytesWithoutEndIsCut) {
    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE);
    char name[kOwnerNameBytes];
    std::memset(name, 'N', sizeof name);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(extra, IOCTL_SERIAL_NAME, name, sizeof name, nullptr, 0, &returned,
                                nullptr));
    char owner[kOwnerNameBytes + 1] = {};
    ASSERT_TRUE(DeviceIoControl(extra, IOCTL_SERIAL_NAME, nullptr, 0, owner, kOwnerNameBytes,
                                &returned, nullptr));
    EXPECT_EQ(std::string(owner), std::string(14, 'N'));
    CloseHandle(extra);
}

TEST_F(PortSharingTest, RequestsFailWhenThePortSwitchProgramEnds) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(command, EV_RXCHAR));
    auto waiter = std::async(std::launch::async, [command] {
        DWORD mask = 0;
        return WaitCommEvent(command, &mask, nullptr);
    });
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    portSwitch.Kill(SIGKILL);
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kGuardMs)), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
    DWORD state = 0, returned = 0, index = kPortCommand;
    EXPECT_FALSE(DeviceIoControl(command, GET_PORTSTATE, &index, sizeof index, &state, sizeof state,
                                 &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    CloseHandle(command);
}

} // namespace
} // namespace mux::testing

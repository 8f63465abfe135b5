// The command and the extra channel sharing the one line: AT traffic through "MUX2:", the
// extra channel taking the line and giving it back, the owner name, and the driver's own
// answers (handle kinds, versions).

#include "mux/switch/tests/MuxFixture.h"

#include <atomic>
#include <cstring>
#include <future>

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

// The processes around the multiplexer: either of the driver and the port switch program may
// start first, and a client that dies gives its line back.

#include "mux/switch/tests/MuxFixture.h"

#include "platform/base/Module.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Sync.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mux::testing {
namespace {

// Starts the device manager and the port switch program in differing orders and checks what a
// client then sees on its ports. StartOnSetUp returns false, so each test starts just the
// processes its case needs. DriverPublished and SwitchMapped look at the two programs from
// outside, through the registry and a named mapping, so a test can wait until one side is up
// before it brings in the other.
class ProcessesTest : public MuxFixture {
protected:
    bool StartOnSetUp() const override { return false; }

    // Walks the subkeys of Drivers\Active until one has the Name MUX2:. The first index that
    // cannot be enumerated ends the walk with false, and an entry that cannot be opened is passed
    // over. It captures nothing, so WaitFor can take it directly.
    static bool DriverPublished() {
        HKEY active = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Drivers\\Active", 0, KEY_READ, &active) !=
            ERROR_SUCCESS)
            return false;
        bool found = false;
        for (DWORD i = 0; !found; ++i) {
            wchar_t name[64] = {};
            DWORD length = 64;
            if (RegEnumKeyEx(active, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            HKEY entry = nullptr;
            if (RegOpenKeyEx(active, name, 0, KEY_READ, &entry) != ERROR_SUCCESS)
                continue;
            wchar_t value[64] = {};
            DWORD size = sizeof value - 2, type = 0;
            // The text is compared only after a successful query. Setting found also ends the
            // loop, but the entry is closed first either way.
            found = RegQueryValueEx(entry, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                    &size) == ERROR_SUCCESS &&
                    std::wstring(value) == L"MUX2:";
            RegCloseKey(entry);
        }
        RegCloseKey(active);
        return found;
    }

    // OpenFileMapping never creates a mapping, so this succeeds only while another holder keeps
    // ComExtra in being. The handle is closed at once so that the probe does not keep it alive
    // itself.
    static bool SwitchMapped() {
        HANDLE mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, L"ComExtra");
        if (mapping == nullptr)
            return false;
        CloseHandle(mapping);
        return true;
    }
};

TEST_F(ProcessesTest, DriverFirst) {
    ASSERT_TRUE(deviceManager.Start());
    // This wait fixes the order: the switch starts only after the driver's entry is there.
    ASSERT_TRUE(WaitFor(DriverPublished));
    ASSERT_TRUE(portSwitch.Start());
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(command);
}

TEST_F(ProcessesTest, SwitchFirstAndTheDeviceManagerStartsOnDemand) {
    ASSERT_TRUE(portSwitch.Start());
    ASSERT_TRUE(WaitFor(SwitchMapped));
    // No device manager running: the first open starts one, found in the program folder.
    const auto folder = platform::ProgramFolder();
    // The folder is changed for the open that has to find the device manager, and put back
    // afterwards.
    platform::SetProgramFolder(KV_MUX_BIN_DIR);
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE) << GetLastError();
    platform::SetProgramFolder(folder);
    // Asked once, without WaitFor: an open that succeeded means the driver is published already.
    EXPECT_TRUE(DriverPublished());
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(command);
    // The device manager this open started ends with its device root's test.
    HANDLE running = OpenMutex(SYNCHRONIZE, FALSE, L"kvdevmgr running");
    // The client handle is closed by now, so finding the mutex shows that the device manager
    // outlives the open that started it.
    ASSERT_NE(running, nullptr);
    CloseHandle(running);
}

TEST_F(ProcessesTest, NoPortSwitchProgramFailsAtOnce) {
    ASSERT_TRUE(deviceManager.Start());
    HANDLE command = INVALID_HANDLE_VALUE;
    // ERROR_DEV_NOT_EXIST is retried, as the driver may still be loading. Any other outcome ends
    // the wait and is judged below.
    ASSERT_TRUE(WaitFor([&] {
        command = CreateFile(L"MUX2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr);
        return command != INVALID_HANDLE_VALUE || GetLastError() != ERROR_DEV_NOT_EXIST;
    }));
    EXPECT_EQ(command, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
}

TEST_F(ProcessesTest, TraceFilesOfTheSwitchAndTheDriver) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Lanebraid", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Written before either process starts, so the value is there whenever they read it.
    SetNumber(key, L"TraceDriver", 1);
    RegCloseKey(key);
    ASSERT_TRUE(deviceManager.Start());
    ASSERT_TRUE(portSwitch.Start());
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    CloseHandle(command);

    auto read = [this](const char* name) {
        // A missing file reads as an empty string, so polling can begin before the log exists.
        std::ifstream in(DeviceRoot() / "My Documents" / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string log;
    // The checks below use the text of the poll that found the close line, so the other lines must
    // be in the file by then.
    EXPECT_TRUE(WaitFor([&] {
        log = read("LanebraidLog.txt");
        return log.find("Close the physical port 1") != std::string::npos;
    })) << log;
    // rfind from position 0 matches only at the very start, so the header must come first.
    EXPECT_EQ(log.rfind("Log created ", 0), 0u);
    for (const char* line : {"Lanebraid INFO: Initialize Time: ", "Receiver thread id: ",
                             "Lanebraid INFO: Open Command \n", "Change Command state: 0 => 1\n",
                             "Change Command state: 1 => 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    const std::string driverLog = read("seriallog.txt");
    EXPECT_EQ(driverLog.rfind("Log created ", 0), 0u);
    EXPECT_NE(driverLog.find("+COM_Init Time: "), std::string::npos);
    EXPECT_NE(driverLog.find("COM_Open Success \r\n"), std::string::npos);
}

TEST_F(ProcessesTest, KilledClientGivesTheLineBack) {
    ASSERT_TRUE(deviceManager.Start());
    ASSERT_TRUE(portSwitch.Start());
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);

    Client client("MUX4:");
    ASSERT_EQ(client.Start(), "open");
    // The client's open suspends the command port although this process still holds its handle.
    // That same handle is used to ask for the state of both ports.
    EXPECT_EQ(PortState(command, kPortExtra), kStateConnected);
    EXPECT_EQ(PortState(command, kPortCommand), kStateSuspended);

    client.Kill();
    // The port is given back some time after the process dies, hence the wait. Once the command
    // port is connected again, the extra port must already be disconnected.
    EXPECT_TRUE(WaitFor([&] { return PortState(command, kPortCommand) == kStateConnected; }));
    EXPECT_EQ(PortState(command, kPortExtra), kStateDisconnected);
    // The handle opened before the suspension has to work again without being reopened.
    EXPECT_NE(Transact(command, "AT\r").find("OK"), std::string::npos);
    CloseHandle(command);
}

} // namespace
} // namespace mux::testing

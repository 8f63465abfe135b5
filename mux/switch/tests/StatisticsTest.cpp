// Traffic statistics kept in the registry: the 6700-byte save rule, totals across a restart,
// the reset time of a first start.

#include "mux/switch/tests/MuxFixture.h"

#include <string>

namespace mux::testing {
namespace {

// Checks when the traffic counters reach the registry and what is left of them after a restart.
// Echo makes a known amount of traffic, equal in both directions; Record then asks the driver for
// the current counters while Stored reads what has been saved. Comparing the two shows whether a
// save has happened. The expected values are exact, so a test must send nothing on the port beyond
// its Echo calls.
class StatisticsTest : public MuxFixture {
protected:
    // A missing key or value gives nullopt, which differs from a stored 0, so a test can tell "not
    // yet written" from "written as zero".
    static std::optional<DWORD> Stored(const wchar_t* channel, const wchar_t* name) {
        HKEY key = nullptr;
        const std::wstring path = std::wstring(L"Software\\Quorvane\\Lanebraid\\") + channel;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        // size goes in as the room available: a value longer than a DWORD makes the query fail and
        // gives nullopt.
        DWORD value = 0, size = sizeof value, type = 0;
        const LONG result =
            RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::optional<DWORD>(value) : std::nullopt;
    }

    // Sends `count` bytes the phone echoes and reads the echo back.
    static bool Echo(HANDLE port, std::size_t count) {
        const std::string bytes(count, 'A');
        DWORD written = 0;
        // A short write fails here, since its echo could never reach count.
        if (!WriteFile(port, bytes.data(), static_cast<DWORD>(count), &written, nullptr) ||
            written != count)
            return false;
        // With these values a read returns as soon as bytes are there, and after 200 ms with none,
        // so the loop below can keep polling.
        COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
        SetCommTimeouts(port, &timeouts);
        std::size_t seen = 0;
        // The echo comes in pieces: 6699 bytes need at least four reads of 2048. The last
        // comparison rejects surplus bytes, which would spoil the counts.
        return WaitFor([&] {
                   char buffer[2048];
                   DWORD got = 0;
                   if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
                       return false;
                   seen += got;
                   return seen >= count;
               }) &&
               seen == count;
    }

    // index selects the port whose counters are wanted, which need not be the port behind the
    // handle: the restart test asks for the command port through MUX3:.
    static PortStatistics Record(HANDLE port, DWORD index) {
        PortStatistics record{};
        DWORD returned = 0;
        DeviceIoControl(port, GET_STATISTIC, &index, sizeof index, &record, sizeof record,
                        &returned, nullptr);
        return record;
    }
};

TEST_F(StatisticsTest, ReceivedBytesAreSavedEvery6700) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    // Waits until the zero is really stored, so that the 0 expected after 6699 bytes means "not
    // saved since" and not "never written".
    ASSERT_TRUE(WaitFor([] { return Stored(L"Command", L"BytesReceived") == 0u; }));
    ASSERT_TRUE(Echo(command, 6699));
    EXPECT_EQ(Stored(L"Command", L"BytesReceived"), 0u) << "6699 bytes save nothing";
    EXPECT_EQ(Record(command, kPortCommand).sessionBytesReceived, 6699u);
    // One byte more makes 6699 + 1 = 6700 and triggers the save.
    ASSERT_TRUE(Echo(command, 1));
    EXPECT_EQ(Stored(L"Command", L"BytesReceived"), 6700u);
    EXPECT_EQ(Stored(L"Command", L"TotalBytesReceived"), 6700u);
    EXPECT_EQ(Stored(L"Command", L"BytesSent"), 6700u);
    CloseHandle(command);
}

TEST_F(StatisticsTest, FirstStartResetsAndTotalsSurviveARestart) {
    HANDLE command = Open(L"MUX2:");
    ASSERT_NE(command, INVALID_HANDLE_VALUE);
    const PortStatistics first = Record(command, kPortCommand);
    EXPECT_NE(first.lastReset.month, 0u) << "a first start sets the reset time";
    EXPECT_EQ(first.totalBytesReceived, 0u);
    // Ten bytes are far below 6700, so only the close can have saved them.
    ASSERT_TRUE(Echo(command, 10));
    CloseHandle(command); // a full-access close saves everything

    // The new process starts without the old one's memory, so the totals read below must come from
    // the registry.
    portSwitch.Kill(SIGTERM);
    ASSERT_TRUE(portSwitch.Start());
    HANDLE statistics = Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE) << GetLastError();
    const PortStatistics after = Record(statistics, kPortCommand);
    EXPECT_EQ(after.totalBytesReceived, 10u);
    EXPECT_EQ(after.totalBytesSent, 10u);
    EXPECT_EQ(after.lastReset.year, first.lastReset.year);
    EXPECT_EQ(after.lastReset.second, first.lastReset.second) << "no second reset";

    DWORD index = kPortCommand, returned = 0;
    ASSERT_TRUE(DeviceIoControl(statistics, RESET_STATISTICS, &index, sizeof index, nullptr, 0,
                                &returned, nullptr));
    // Both the current and the stored total must be zero as soon as the call returns; neither is
    // waited for.
    EXPECT_EQ(Record(statistics, kPortCommand).totalBytesReceived, 0u);
    EXPECT_EQ(Stored(L"Command", L"TotalBytesReceived"), 0u);
    CloseHandle(statistics);
}

} // namespace
} // namespace mux::testing

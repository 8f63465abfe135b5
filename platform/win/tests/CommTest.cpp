#include "platform/win/Comm.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A real pseudo-terminal pair: the test holds the master (the "phone"), COM1: is the slave.
class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios mode{};
        tcgetattr(master, &mode);
        cfmakeraw(&mode);
        tcsetattr(master, TCSANOW, &mode);
        slavePath = name;
        ASSERT_TRUE(platform::SetSerialPortDevice(L"COM1:", slavePath));
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE && port != nullptr)
            CloseHandle(port);
        CloseMaster();
        if (slave >= 0)
            close(slave);
    }

    HANDLE OpenPort() {
        port = CreateFileW(L"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        return port;
    }
    void SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS t{};
        ASSERT_TRUE(GetCommTimeouts(port, &t));
        t.ReadIntervalTimeout = interval;
        t.ReadTotalTimeoutMultiplier = multiplier;
        t.ReadTotalTimeoutConstant = constant;
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }
    void PhoneWrites(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string PhoneReads(size_t count) {
        std::string out;
        while (out.size() < count) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                break;
            char buffer[256];
            ssize_t n = read(master, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // What has arrived, without waiting.
    std::string ReadAll() {
        SetReadTimeouts(MAXDWORD, 0, 0);
        std::string out;
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(port, buffer, sizeof buffer, &got, nullptr) && got > 0)
            out.append(buffer, got);
        return out;
    }
    // Our own view of the slave's line settings (shared by all of its descriptors).
    termios LineSettings() {
        termios mode{};
        tcgetattr(slave, &mode);
        return mode;
    }
    void CloseMaster() {
        if (master >= 0)
            close(master);
        master = -1;
    }
    // A pending WaitCommEvent on another thread.
    std::future<std::pair<BOOL, DWORD>> WaitAsync() {
        return std::async(std::launch::async, [this] {
            DWORD mask = 0xDEAD;
            BOOL ok = WaitCommEvent(port, &mask, nullptr);
            return std::make_pair(ok, ok ? mask : GetLastError());
        });
    }

    platform::testing::TempDeviceRoot root;
    int master = -1;
    int slave = -1;
    std::string slavePath;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(CommTest, OpensMappedPortsOnceAndRefusesOthers) {
    EXPECT_EQ(
        CreateFileW(L"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(CreateFileW(L"COM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(L"com1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    ASSERT_TRUE(CloseHandle(port));
    EXPECT_NE(OpenPort(), INVALID_HANDLE_VALUE) << "a closed port opens again";

    EXPECT_FALSE(platform::SetSerialPortDevice(L"LPT1:", slavePath));
    EXPECT_FALSE(platform::SetSerialPortDevice(L"", slavePath));
}

TEST_F(CommTest, StateGoesToTheLineAndBadValuesChangeNothing) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);

    struct Case {
        DWORD baud;
        BYTE size;
        BYTE parity;
        BYTE stop;
        bool ctsFlow;
        speed_t speed;
    };
    const Case cases[] = {
        {9600, 8, NOPARITY, ONESTOPBIT, false, B9600},
        {115200, 7, EVENPARITY, TWOSTOPBITS, true, B115200},
        {19200, 8, ODDPARITY, ONESTOPBIT, false, B19200},
        {57600, 5, NOPARITY, ONE5STOPBITS, false, B57600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.size;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stop;
        dcb.fOutxCtsFlow = c.ctsFlow;
        dcb.fRtsControl = c.ctsFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        ASSERT_TRUE(SetCommState(port, &dcb));
        // A pseudo-terminal keeps speed, stop bits and handshake but always runs 8 bits with
        // no parity, so the port's own record is what shows those two.
        termios mode = LineSettings();
        EXPECT_EQ(cfgetospeed(&mode), c.speed);
        EXPECT_EQ((mode.c_cflag & CSTOPB) != 0, c.stop != ONESTOPBIT);
        EXPECT_EQ((mode.c_cflag & CRTSCTS) != 0, c.ctsFlow);
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, c.baud);
        EXPECT_EQ(back.ByteSize, c.size);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.StopBits, c.stop);
    }

    const DCB good = dcb;
    struct Bad {
        const char* what;
        void (*spoil)(DCB&);
    };
    const Bad bad[] = {
        {"baud", [](DCB& d) { d.BaudRate = 12345; }},
        {"size", [](DCB& d) { d.ByteSize = 9; }},
        {"parity", [](DCB& d) { d.Parity = 7; }},
        {"1.5 stop bits with 8 data bits",
         [](DCB& d) {
             d.ByteSize = 8;
             d.StopBits = ONE5STOPBITS;
         }},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        DCB spoiled = good;
        b.spoil(spoiled);
        EXPECT_FALSE(SetCommState(port, &spoiled));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, good.BaudRate);
        EXPECT_EQ(back.ByteSize, good.ByteSize);
    }
    EXPECT_FALSE(SetCommState(port, nullptr));
}

TEST_F(CommTest, ReadsFollowTheTimeouts) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD got = 99;

    // Return at once: nothing there, nothing waited for.
    SetReadTimeouts(MAXDWORD, 0, 0);
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    PhoneWrites("AT");
    std::string all;
    while (all.size() < 2) { // the bytes may take a moment through the terminal layer
        pollfd p{slave, POLLIN, 0};
        poll(&p, 1, 5000);
        all += ReadAll();
    }
    EXPECT_EQ(all, "AT");

    // A short constant: what has arrived within it.
    SetReadTimeouts(0, 0, 1);
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);

    // No time-outs at all: the read waits until the buffer is full, across several arrivals.
    SetReadTimeouts(0, 0, 0);
    auto reader = std::async(std::launch::async, [&] {
        char five[5];
        DWORD n = 0;
        BOOL ok = ReadFile(port, five, sizeof five, &n, nullptr);
        return ok ? std::string(five, n) : std::string("failed");
    });
    PhoneWrites("OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PhoneWrites("\r\n>");
    EXPECT_EQ(reader.get(), "OK\r\n>");

    // Wait for the first byte, then return with what is there.
    SetReadTimeouts(MAXDWORD, MAXDWORD, 5000);
    auto first = std::async(std::launch::async, [&] {
        DWORD n = 0;
        BOOL ok = ReadFile(port, buffer, sizeof buffer, &n, nullptr);
        return ok ? std::string(buffer, n) : std::string("failed");
    });
    PhoneWrites("RING");
    const std::string ring = first.get();
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(std::string("RING").rfind(ring, 0), 0u);
}

TEST_F(CommTest, WritesReachThePhone) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "ATE1\r\n", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(FlushFileBuffers(port));
    EXPECT_EQ(PhoneReads(6), "ATE1\r\n");
}

TEST_F(CommTest, RxcharIsReportedOncePerArrivalAndMaskChangesReleaseTheWait) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR | EV_DISC));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(port, &mask));
    EXPECT_EQ(mask, EV_RXCHAR | EV_ERR | EV_DISC);

    auto wait = WaitAsync();
    PhoneWrites("OK\r\n");
    auto [ok, events] = wait.get();
    ASSERT_TRUE(ok);
    EXPECT_EQ(events, EV_RXCHAR);

    // The bytes are still unread: a new wait does not report them again, and sleeps until the
    // mask is set (which releases it with the mask 0).
    auto second = WaitAsync();
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR | EV_DISC));
    auto [released, releasedMask] = second.get();
    EXPECT_TRUE(released);
    EXPECT_EQ(releasedMask, 0u);

    EXPECT_EQ(ReadAll(), "OK\r\n");
    auto third = WaitAsync();
    PhoneWrites("RING\r\n");
    EXPECT_EQ(third.get(), std::make_pair(TRUE, DWORD{EV_RXCHAR}));
}

// A program's stop closes the port while its comm-event thread may be asleep in a wait: the
// close ends that wait (with the invalid handle), or the thread could never be joined.
TEST_F(CommTest, ClosingThePortEndsAPendingWait) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR | EV_DISC));
    auto wait = WaitAsync();
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    EXPECT_EQ(wait.get(), std::make_pair(FALSE, DWORD{ERROR_INVALID_HANDLE}));
}

TEST_F(CommTest, WhatHappensBetweenTwoWaitsEndsTheSecond) {
    // After a report the next wait may sleep before it looks: whatever happened while no
    // wait was pending must still end it.
    struct Case {
        const char* what;
        DWORD expected;
    };
    for (const Case c :
         {Case{"bytes", EV_RXCHAR}, Case{"line error", EV_ERR}, Case{"hang-up", EV_DISC}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR | EV_DISC));
        // The report to start from comes to a wait that was already asleep, so that it
        // leaves nothing behind in the port for the next wait to find.
        auto first = WaitAsync();
        ASSERT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        PhoneWrites("OK\r\n");
        ASSERT_EQ(first.get(), std::make_pair(TRUE, DWORD{EV_RXCHAR}));

        const std::string what = c.what;
        if (what == "bytes") {
            PhoneWrites("RING\r\n");
            // Both arrivals are in the queue before the wait begins.
            COMSTAT stat{};
            DWORD errors = 0;
            for (int i = 0; i < 500 && stat.cbInQue < 10; ++i) {
                ASSERT_TRUE(ClearCommError(port, &errors, &stat));
                if (stat.cbInQue < 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_EQ(stat.cbInQue, 10u);
        } else if (what == "line error") {
            ASSERT_TRUE(platform::RaiseCommErrors(port, CE_FRAME));
        } else {
            close(slave);
            slave = -1;
            CloseMaster();
        }
        auto second = WaitAsync();
        const bool ended = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended)
            SetCommMask(port, EV_RXCHAR | EV_ERR | EV_DISC); // lets the test end
        EXPECT_TRUE(ended);
        EXPECT_EQ(second.get(), std::make_pair(TRUE, ended ? c.expected : DWORD{0}));
    }
}

TEST_F(CommTest, PurgedBytesDoNotHideTheNextArrival) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    PhoneWrites("garbage");
    auto wait = WaitAsync();
    EXPECT_EQ(wait.get(), std::make_pair(TRUE, DWORD{EV_RXCHAR}));

    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    COMSTAT stat{};
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);

    auto next = WaitAsync();
    PhoneWrites("OK");
    EXPECT_EQ(next.get(), std::make_pair(TRUE, DWORD{EV_RXCHAR}));
    EXPECT_FALSE(PurgeComm(port, 0x100));
}

TEST_F(CommTest, LineErrorsWakeTheWaitAndAreClearedOnce) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_ERR));
    auto wait = WaitAsync();
    ASSERT_TRUE(platform::RaiseCommErrors(port, CE_FRAME | CE_OVERRUN));
    EXPECT_EQ(wait.get(), std::make_pair(TRUE, DWORD{EV_ERR}));
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, CE_FRAME | CE_OVERRUN);
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, 0u);
}

// The far end of a pseudo-terminal publishes its ring line in a file named by the terminal's
// device numbers: its rise wakes a wait for EV_RING, GetCommModemStatus shows it, its fall
// raises no event, and a record left by a dead publisher rings nothing.
TEST_F(CommTest, TheRingLinePublishedByTheFarEndWakesAWaitOnItsRise) {
    struct stat terminal {};
    ASSERT_EQ(fstat(slave, &terminal), 0);
    const std::string file =
        platform::TerminalLinesPath(major(terminal.st_rdev), minor(terminal.st_rdev));
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const int lines = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(lines, 0);
    struct Unlink {
        std::string path;
        int fd;
        ~Unlink() {
            close(fd);
            unlink(path.c_str());
        }
    } cleanup{file, lines};
    std::uint32_t rises = 0;
    DWORD published = 0;
    const auto publish = [&](DWORD bits, pid_t publisher) {
        if ((bits & MS_RING_ON) && !(published & MS_RING_ON))
            ++rises;
        published = bits;
        const platform::TerminalLines record{bits, static_cast<std::int32_t>(publisher), rises};
        ASSERT_EQ(pwrite(lines, &record, sizeof record, 0), static_cast<ssize_t>(sizeof record));
    };
    // A wait's outcome; one still pending after the guard is released, so the test ends.
    const auto outcome = [&](std::future<std::pair<BOOL, DWORD>>& wait) {
        if (wait.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            SetCommMask(port, EV_RXCHAR | EV_RING);
        }
        return wait.get();
    };
    publish(0, getpid());

    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_RING));
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status & MS_RING_ON, 0u);

    auto rise = WaitAsync();
    EXPECT_EQ(rise.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    publish(MS_RING_ON, getpid());
    EXPECT_EQ(outcome(rise), std::make_pair(TRUE, DWORD{EV_RING}));
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status & MS_RING_ON, MS_RING_ON);

    // The fall wakes the wait but reports nothing; the next rise does.
    auto next = WaitAsync();
    publish(0, getpid());
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    publish(MS_RING_ON, getpid());
    EXPECT_EQ(outcome(next), std::make_pair(TRUE, DWORD{EV_RING}));

    // A ring that came and went while no wait was looking is still reported.
    publish(0, getpid());
    publish(MS_RING_ON, getpid());
    publish(0, getpid());
    auto late = WaitAsync();
    EXPECT_EQ(outcome(late), std::make_pair(TRUE, DWORD{EV_RING}));

    // A publisher that died with the line up.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    publish(MS_RING_ON, gone);
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status & MS_RING_ON, 0u);
    EXPECT_EQ(status & MS_CTS_ON, MS_CTS_ON) << "the other lines stay as the terminal has them";
    // Nor does a wait ring for it; a mask change releases the wait with nothing.
    auto dead = WaitAsync();
    EXPECT_EQ(dead.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_RING));
    EXPECT_EQ(outcome(dead), std::make_pair(TRUE, DWORD{0}));
}

TEST_F(CommTest, VanishedDeviceIsReportedOnceThenEverythingFails) {
    struct Case {
        DWORD mask;
        DWORD reported;
    };
    for (const Case c :
         {Case{EV_RXCHAR | EV_ERR | EV_DISC, EV_DISC}, Case{EV_RXCHAR | EV_ERR, EV_ERR}}) {
        SCOPED_TRACE(c.reported);
        TearDown();
        SetUp();
        ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
        DWORD status = 0;
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
        ASSERT_TRUE(SetCommMask(port, c.mask));

        // Only this test's copy of the slave keeps the line; the phone's end goes away.
        close(slave);
        slave = -1;
        auto wait = WaitAsync();
        CloseMaster();
        EXPECT_EQ(wait.get(), std::make_pair(TRUE, c.reported));

        DWORD mask = 0;
        EXPECT_FALSE(WaitCommEvent(port, &mask, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        DWORD errors = 0;
        EXPECT_FALSE(ClearCommError(port, &errors, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        DWORD written = 0;
        EXPECT_FALSE(WriteFile(port, "AT\r", 3, &written, nullptr));
        char buffer[4];
        DWORD got = 0;
        EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &got, nullptr));
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, 0u);
    }
}

TEST_F(CommTest, ControlCallsOnAPlainPort) {
    ASSERT_NE(OpenPort(), INVALID_HANDLE_VALUE);
    for (DWORD function : {SETDTR, CLRDTR, SETRTS, CLRRTS})
        EXPECT_TRUE(EscapeCommFunction(port, function)) << function;
    EXPECT_FALSE(EscapeCommFunction(port, 77));
    EXPECT_TRUE(SetupComm(port, 4096, 4096));

    // The multiplexer's control codes (port state, notifications, owner name, wait for
    // connect) do not exist on a plain port.
    for (DWORD code : {0x1B2008u, 0x1B200Cu, 0x1B2010u, 0x1B201Cu, 0x1B2014u}) {
        DWORD index = 2;
        DWORD out = 0;
        DWORD returned = 7;
        EXPECT_FALSE(DeviceIoControl(port, code, &index, sizeof index, &out, sizeof out, &returned,
                                     nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }

    // Comm calls on something that is no port, and null arguments.
    DCB dcb{};
    EXPECT_FALSE(GetCommState(nullptr, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(WaitCommEvent(port, nullptr, nullptr));
    EXPECT_FALSE(GetCommMask(port, nullptr));
    EXPECT_FALSE(GetCommModemStatus(port, nullptr));
    EXPECT_FALSE(SetCommTimeouts(port, nullptr));
}

} // namespace

// The port object and the comm-event thread on a real pseudo-terminal.

#include "gsm/ComPort.h"

#include "gsm/DeviceThread.h"
#include "gsm/tests/CStringPrinter.h"
#include "gsm/tests/PhoneTerminal.h"
#include "platform/base/Waitable.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Comm.h"

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr DWORD kGuardMs = 10000; // against a hang only

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenPhoneTerminal(L"COM3:", master, slave));
        settings = std::make_unique<COMSETTINGS>();
        settings->setportname(L"COM3:");
    }
    void TearDown() override {
        close(master);
        close(slave);
    }
    void PhoneWrites(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    platform::testing::TempDeviceRoot root;
    int master = -1;
    int slave = -1;
    std::unique_ptr<COMSETTINGS> settings; // handed to the port
};

TEST_F(ComPortTest, SettingsRefuseOverlongNames) {
    COMSETTINGS record;
    EXPECT_STREQ(record.portname, L"COM1:");
    EXPECT_EQ(record.baudrate, 9600u);
    EXPECT_TRUE(record.setportname(L"COM12:"));
    EXPECT_STREQ(record.portname, L"COM12:");
    EXPECT_TRUE(record.setportname(L"123456789"));
    EXPECT_FALSE(record.setportname(L"1234567890"));
    EXPECT_STREQ(record.portname, L"");
}

TEST_F(ComPortTest, WriteFailureBlocksWritesUntilReset) {
    CComPort port(std::move(settings));
    EXPECT_FALSE(port.write("AT\r", 3)) << "closed";
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.getstatus(), CComPort::STATUS_USABLE);
    EXPECT_TRUE(port.write("AT\r", 3));
    EXPECT_TRUE(port.purge(0));
    EXPECT_TRUE(port.purge(1));
    EXPECT_TRUE(port.flush());

    close(slave);
    slave = -1;
    close(master);
    master = -1;
    EXPECT_FALSE(port.write("AT\r", 3));
    EXPECT_EQ(port.getstatus(), CComPort::STATUS_WRITEFAILED);
    EXPECT_TRUE(port.getlasterror().Find(L"Failed to write data") >= 0);
    EXPECT_FALSE(port.write("AT\r", 3));
    EXPECT_EQ(port.read(nullptr, 4), 0);
    char buffer[4];
    EXPECT_EQ(port.read(buffer, sizeof buffer), -1);
    EXPECT_TRUE(port.resetwritefailure());
    port.close();
    EXPECT_EQ(port.getstatus(), CComPort::STATUS_CLOSED);
    EXPECT_FALSE(port.isopen());
    master = open("/dev/null", O_RDWR); // for TearDown
    slave = open("/dev/null", O_RDWR);
}

// Characters that arrive together with a line error must still wake the reader: the old
// thread signalled EV_RXCHAR only without EV_ERR, so they waited for the next arrival.
TEST_F(ComPortTest, CharactersWithALineErrorWakeTheReader) {
    CComPort port(std::move(settings));
    ASSERT_TRUE(port.open());
    // Both happen before the thread's first wait, so that one wait reports both.
    PhoneWrites("\r\nRING\r\n");
    COMSTAT stat{};
    DWORD errors = 0;
    for (DWORD waited = 0; stat.cbInQue == 0 && waited < kGuardMs; waited += 5) {
        ASSERT_TRUE(ClearCommError(port.gethandle(), &errors, &stat));
        usleep(5000);
    }
    ASSERT_TRUE(platform::RaiseCommErrors(port.gethandle(), CE_FRAME));

    CComEventThread events;
    events.setport(&port);
    ASSERT_TRUE(events.Begin(HWND{}, 0, 3));
    EXPECT_EQ(WaitForSingleObject(events.getdataready(), kGuardMs), WAIT_OBJECT_0);
    events.stopandwait();
    EXPECT_FALSE(events.IsRunning());
}

TEST_F(ComPortTest, KillReleasesTheWaitAndWakesTheReader) {
    CComPort port(std::move(settings));
    ASSERT_TRUE(port.open());
    CComEventThread events;
    events.setport(&port);
    ASSERT_TRUE(events.Begin(HWND{}, 0, 3));
    events.Kill();
    EXPECT_EQ(WaitForSingleObject(events.getdataready(), kGuardMs), WAIT_OBJECT_0);
    events.stopandwait();
    EXPECT_FALSE(events.IsRunning());
}

// A plain port has no wait-for-connect: after the disconnect the waiting command ends, the
// device keeps its state and the thread ends instead of spinning on the dead port.
TEST_F(ComPortTest, DisconnectEndsTheWaitingCommandAndTheThread) {
    struct CountingDevice : CDeviceThread {
        CountingDevice() : CDeviceThread(L"COM3:") {}
        void datastatechange(bool) override { ++dataStateChanges; }
        int dataStateChanges = 0;
    };
    auto* device = new CountingDevice;
    ASSERT_TRUE(device->init());
    ASSERT_TRUE(device->start());
    close(master);
    master = open("/dev/null", O_RDWR);
    CString line;
    EXPECT_FALSE(device->readline(line, 120000));
    EXPECT_TRUE(device->getlinequeue().isshuttingdown());
    EXPECT_EQ(device->dataStateChanges, 0);
    device->exit();
}

} // namespace

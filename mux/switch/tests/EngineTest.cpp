// The GSM engine on the command channel, as the phone program uses it: it logs on through
// "MUX2:", loses the line to a second client on "MUX4:" (woken with 0x10000, waiting for the
// channel), reads who holds the line, and gets it back when that client closes.

#include "mux/switch/tests/MuxFixture.h"

#include "gsm/GSMDevice.h"
#include "gsm/tests/SessionFixture.h"

namespace mux::testing {
namespace {

class EngineTest : public gsm::testing::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ConfigureMultiplexer(DeviceRoot()));
        ASSERT_TRUE(deviceManager.Start());
        ASSERT_TRUE(portSwitch.Start());
        preferences->m_strComPort = L"MUX2:";
    }
    void TearDown() override {
        SessionFixture::TearDown();
        portSwitch.Kill(SIGTERM);
        deviceManager.Kill(SIGTERM);
    }

    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    Program deviceManager{"kvdevmgr"};
    Program portSwitch{"lanebraid"};
};

TEST_F(EngineTest, EngineLogsOnThroughTheCommandChannelAndLendsTheLine) {
    // The port switch program must be serving before the engine opens its port.
    HANDLE statistics = MuxFixture::Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE) << GetLastError();
    CGSMOnSession* session = LoggedOn();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(MuxFixture::PortState(statistics, kPortCommand), kStateConnected);
    NoticeWindow phone;
    ASSERT_TRUE(phone.Register(statistics, kPortCommand));
    Ptr<CGSMDevice> device = session->GetDevicePtr();
    ASSERT_FALSE(device.isnull());
    EXPECT_FALSE(device->IsPortSuspended());

    // The SIM manager's part: it takes the line, names itself, talks to the phone, closes.
    HANDLE extra = MuxFixture::Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE) << GetLastError();
    char name[kOwnerNameBytes] = "Cardvale";
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(extra, IOCTL_SERIAL_NAME, name, sizeof name, nullptr, 0, &returned,
                                nullptr));
    EXPECT_NE(MuxFixture::Transact(extra, "AT+CPBS?\r").find("OK"), std::string::npos);
    EXPECT_TRUE(device->IsPortSuspended());
    EXPECT_EQ(device->GetPortOwnerName(kPortExtra), CString(L"Cardvale"));
    // The engine's comm-event thread was woken with the suspend bit and waits for the channel.
    EXPECT_TRUE(mux::testing::WaitFor([&] {
        return SwitchLogOf(DeviceRoot()).find("WaitCommEvent extended mask: 0x10000") !=
               std::string::npos;
    }));
    const std::size_t waitsBefore =
        Count(SwitchLogOf(DeviceRoot()), "WaitCommEventFunction, port 2");

    CloseHandle(extra);
    EXPECT_EQ(phone.States(2), (std::vector<LPARAM>{kStateSuspended, kStateConnected}));
    EXPECT_FALSE(device->IsPortSuspended());
    EXPECT_EQ(device->GetPortOwnerName(kPortExtra), CString());
    // Given the line back, the engine waits on the port again.
    EXPECT_TRUE(mux::testing::WaitFor([&] {
        return Count(SwitchLogOf(DeviceRoot()), "WaitCommEventFunction, port 2") > waitsBefore;
    })) << SwitchLogOf(DeviceRoot());
    CloseHandle(statistics);
}

} // namespace
} // namespace mux::testing

// Cardvale beside the phone program on the port switch program: the engine logs on through
// "MUX2:"; a real Cardvale process connects on "MUX4:", which suspends the engine's channel and
// names Cardvale as the line's holder; Disconnect gives the line back to the engine.

#include "CardvaleTestSupport.h"

#include "mux/switch/tests/MuxFixture.h"

#include "gsm/GSMDevice.h"
#include "gsm/tests/SessionFixture.h"

#include "platform/base/Process.h"
#include "platform/ui/Input.h"

namespace {

class CardvaleMuxTest : public gsm::testing::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(mux::testing::ConfigureMultiplexer(DeviceRoot()));
        ASSERT_TRUE(deviceManager.Start());
        ASSERT_TRUE(portSwitch.Start());
        preferences->m_strComPort = L"MUX2:";
    }
    void TearDown() override {
        cardvale.reset();
        SessionFixture::TearDown();
        portSwitch.Kill(SIGTERM);
        deviceManager.Kill(SIGTERM);
    }

    // Cardvale laid out in its program folder with its settings on the extra channel.
    bool StartCardvale() {
        cardvaletest::LayOutProgram(DeviceRoot());
        if (platform::LoadRegistryText(cardvaletest::SettingsText(L"MUX4:")) != ERROR_SUCCESS)
            return false;
        cardvale = std::make_unique<cardvaletest::CardvaleProcess>();
        return cardvale->Start();
    }

    // Waits for `condition`, pumping this thread's messages (the engine's session lives on it)
    // and answering Cardvale's message boxes ("Tracing to file.").
    static bool WaitAnswering(const std::function<bool()>& condition) {
        return cardvaletest::WaitFor([&] {
            cardvaletest::AnswerMessageBoxes();
            return condition();
        });
    }

    mux::testing::Program deviceManager{"kvdevmgr"};
    mux::testing::Program portSwitch{"lanebraid"};
    std::unique_ptr<cardvaletest::CardvaleProcess> cardvale;
};

TEST_F(CardvaleMuxTest, TheEngineIsSuspendedWhileCardvaleHoldsTheExtraChannel) {
    HANDLE statistics = mux::testing::MuxFixture::Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE) << GetLastError();
    CGSMOnSession* session = LoggedOn();
    ASSERT_NE(session, nullptr);
    Ptr<CGSMDevice> device = session->GetDevicePtr();
    ASSERT_FALSE(device.isnull());
    EXPECT_FALSE(device->IsPortSuspended());

    ASSERT_TRUE(StartCardvale());
    // Connected: Cardvale has read the phone's memory through the extra channel.
    ASSERT_TRUE(WaitAnswering([&] { return Sim().Log().find("AT+CPBR=1,") != std::string::npos; }))
        << Sim().Log();
    HWND frame = nullptr;
    ASSERT_TRUE(WaitAnswering([&] {
        frame = FindWindow(CMainFrame::kWindowClass, nullptr);
        return frame != nullptr;
    }));
    EXPECT_TRUE(device->IsPortSuspended());
    EXPECT_EQ(device->GetPortOwnerName(mux::kPortExtra), CString(L"Cardvale"));
    EXPECT_EQ(mux::testing::MuxFixture::PortState(statistics, mux::kPortCommand),
              mux::kStateSuspended);

    PostMessage(frame, WM_COMMAND, CPhonebookView::ID_DISCONNECT, 0);
    EXPECT_TRUE(WaitAnswering([&] { return !device->IsPortSuspended(); }))
        << mux::testing::SwitchLogOf(DeviceRoot());
    EXPECT_EQ(device->GetPortOwnerName(mux::kPortExtra), CString());
    EXPECT_EQ(mux::testing::MuxFixture::PortState(statistics, mux::kPortCommand),
              mux::kStateConnected);
    // The engine has the line again: Cardvale still runs, disconnected.
    EXPECT_FALSE(cardvale->Exited());
    const std::size_t before = Sim().Log().size();
    // (Back from the suspension, the engine may still be settling its port for a moment.)
    EXPECT_TRUE(WaitAnswering([&] { return device->execute_set(L"+CMEE=1", 3000); }))
        << "the engine talks to the phone again";
    EXPECT_NE(Sim().Log().find("AT+CMEE=1", before), std::string::npos);

    PostMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitAnswering([&] { return cardvale->Exited(); }));
    CloseHandle(statistics);
}

} // namespace

// The off-line session opens the phone per operation and closes it at the last release.

#include "gsm/GSMOffSession.h"
#include "gsm/tests/SessionFixture.h"

using gsm::testing::PumpUntil;
using gsm::testing::SessionFixture;

namespace {

class OffSessionTest : public SessionFixture {};

TEST_F(OffSessionTest, DeviceOpenedOnAWorkerWhileTheUserInterfaceThreadWaitsForIt) {
    auto* session = new CGSMOffSession(false);
    ASSERT_EQ(sessions->AddSession(session), 0);
    EXPECT_TRUE(session->IsDevice());
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
    // This thread handles no messages until the worker is done: opening the device must not
    // wait on it.
    bool opened = false;
    std::thread worker([&] {
        Ptr<CGSMDevice> device = session->GetDevicePtr();
        opened = !device.isnull() && session->getstatus() == SESSIONSTATUS_IDLE;
    });
    worker.join();
    EXPECT_TRUE(opened);
    ASSERT_TRUE(PumpUntil([&] { return recorder->Has("DeviceStatus(4,4)"); }));
    EXPECT_EQ(
        recorder->Only({"DeviceStatus"}),
        (std::vector<std::string>{"DeviceStatus(2,0)", "DeviceStatus(4,3)", "DeviceStatus(4,4)"}));
}

TEST_F(OffSessionTest, CallDialsAndReportsWhetherItWasDialled) {
    auto* session = new CGSMOffSession(false);
    ASSERT_EQ(sessions->AddSession(session), 0);
    EXPECT_TRUE(session->Call(L"", L"+46701234567"));
    EXPECT_TRUE(Sim().WaitForLog("ATD+46701234567"));
    EXPECT_EQ(session->getstatus(), SESSIONSTATUS_IDLE);
    Sim().Kill();
    EXPECT_FALSE(session->Call(L"", L"+46701234567"));
    EXPECT_EQ(recorder->Only({"Call"}).size(), 2u) << "COnCall is raised either way";
}

} // namespace

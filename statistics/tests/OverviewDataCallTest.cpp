// Tallyroot's overview on a live data call beside the running data monitor: the device manager,
// the port switch program, the phone simulator's data mode and Flowgauge as processes, the
// statistics frame in this process. The session line and figures follow the call's bytes.

#include "trafficmonitor/tests/DataCallFixture.h"

#include "statistics/MainFrame.h"
#include "statistics/ViewSupport.h"

#include "platform/base/Module.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/win/Window.h"

#include <cstdlib>

namespace {

const std::filesystem::path kBinFolder = KV_STAT_BIN_FOLDER;

class OverviewDataCallTest : public traffic::testing::DataCallFixture {
protected:
    void SetUp() override {
        DataCallFixture::SetUp();
        if (HasFatalFailure())
            return;
        setenv("KV_HEADLESS", "1", 1);
        // The chart's hour and the records' hour from one clock the test holds still: the real
        // one may turn an hour between two reads of the chart.
        static std::uint32_t now = 0;
        now = traffic::FromLocal(2025, 6, 1, 10, 30);
        tallyroot::SetViewClock([] { return now; });
        AfxSetResourceHandle(GetModuleHandle(nullptr));
        const auto folder = DeviceRoot() / "Program Files" / "Quorvane" / "Tallyroot";
        std::filesystem::create_directories(folder);
        std::filesystem::copy(kBinFolder / "skins", folder / "skins",
                              std::filesystem::copy_options::recursive);
        ASSERT_NO_FATAL_FAILURE(
            RegisterStatistics(L"\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe"));
        // The monitor writes its screen into a folder of its own.
        ASSERT_NO_FATAL_FAILURE(StartMonitor(DeviceRoot() / "monitor"));
    }
    void TearDown() override {
        tallyroot::SetViewClock(nullptr);
        if (frame) {
            frame->DestroyWindow();
            frame.reset();
        }
        platform::ui::PumpMessages();
        DataCallFixture::TearDown();
    }

    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(OverviewDataCallTest, TheOverviewFollowsACallBesideTheMonitor) {
    ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    platform::ui::PumpMessages();
    COverviewView& overview = frame->Overview();

    HANDLE line = Dial();
    Echo(line, 2048, 'z');
    // The session line and the received figure come with the store's first poll of the call.
    ASSERT_TRUE(PumpUntil([&] { return overview.Text(1001).Find(L"Session at ") == 0; }))
        << "session line: " << overview.Text(1001).GetLength();
    ASSERT_TRUE(PumpUntil([&] { return overview.Text(1009) == L"2048 bytes"; }));
    EXPECT_EQ(overview.Text(1008), CString(L"2048 bytes"));
    ASSERT_TRUE(overview.HasChart());
    ASSERT_NE(overview.Chart().Find(12), nullptr);
    EXPECT_EQ(overview.Chart().Find(12)->value1, 2.0) << "this hour's received KB";

    Echo(line, 1024, 'z');
    ASSERT_TRUE(PumpUntil([&] { return overview.Text(1009) == L"3072 bytes"; }));
    EXPECT_EQ(overview.Chart().Find(12)->value1, 3.0);
    platform::ui::PumpMessages();
    const std::string shot = ::testing::TempDir() + "tallyroot-live-call.png";
    EXPECT_TRUE(platform::ui::SaveScreenshot(shot.c_str()));
    CloseHandle(line);
    EXPECT_TRUE(std::filesystem::exists(DeviceRoot() / "monitor" / "screen.png"))
        << "the monitor drew its screen";
}

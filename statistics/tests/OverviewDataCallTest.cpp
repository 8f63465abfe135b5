// Tallyroot's overview on a live data call beside the running data monitor: the device manager,
// the port switch program, the phone simulator's data mode and Flowgauge as processes, the
// statistics frame in this process. The session line and figures follow the call's bytes.

#include "mux/switch/tests/MuxFixture.h"

#include "statistics/MainFrame.h"

#include "platform/base/Module.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/win/Window.h"

#include <cstdlib>

namespace {

using mux::testing::WaitFor;

constexpr int kCallGuardMs = 60000;
const std::filesystem::path kBinFolder = KV_STAT_BIN_FOLDER;

std::string ReadUntil(HANDLE port, const std::string& needle) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 200, 0, 1000};
    SetCommTimeouts(port, &timeouts);
    std::string seen;
    WaitFor(
        [&] {
            char buffer[512];
            DWORD got = 0;
            if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
                return true;
            seen.append(buffer, got);
            return seen.find(needle) != std::string::npos;
        },
        kCallGuardMs);
    return seen;
}

class OverviewDataCallTest : public mux::testing::MuxFixture {
protected:
    void SetUp() override {
        MuxFixture::SetUp();
        if (HasFatalFailure())
            return;
        setenv("KV_HEADLESS", "1", 1);
        AfxSetResourceHandle(GetModuleHandle(nullptr));
        const auto folder = DeviceRoot() / "Program Files" / "Quorvane" / "Tallyroot";
        std::filesystem::create_directories(folder);
        std::filesystem::copy(kBinFolder / "skins", folder / "skins",
                              std::filesystem::copy_options::recursive);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        mux::testing::SetString(key, L"AppName",
                                L"\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe");
        mux::testing::SetNumber(key, L"IconPos", 2);
        RegCloseKey(key);
        // The monitor writes its screen into a folder of its own.
        const auto monitorShots = DeviceRoot() / "monitor";
        std::filesystem::create_directories(monitorShots);
        HANDLE probe = Open(L"MUX3:", 0);
        ASSERT_NE(probe, INVALID_HANDLE_VALUE);
        CloseHandle(probe);
        setenv("KV_SCREENSHOT_DIR", monitorShots.c_str(), 1);
        const bool started = monitor.Start();
        unsetenv("KV_SCREENSHOT_DIR");
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitFor([] { return FindWindow(L"WCE_ZQFlowgauge", nullptr) != nullptr; },
                            kCallGuardMs));
    }
    void TearDown() override {
        if (frame) {
            frame->DestroyWindow();
            frame.reset();
        }
        platform::ui::PumpMessages();
        monitor.Kill(SIGTERM);
        MuxFixture::TearDown();
    }

    HANDLE Dial() {
        HANDLE data = Open(L"MUX1:");
        EXPECT_NE(data, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(data, "ATD*99#\r", 8, &written, nullptr));
        EXPECT_TRUE(Sim().WaitForLog("ATD*99#"));
        EXPECT_EQ(Sim().Ctl("answer"), "");
        EXPECT_NE(ReadUntil(data, "CONNECT").find("CONNECT"), std::string::npos);
        return data;
    }
    void Echo(HANDLE data, std::size_t count) {
        const std::string bytes(count, 'z');
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(data, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(ReadUntil(data, bytes).size(), count);
    }
    template <typename Condition> bool PumpUntil(Condition condition) {
        return WaitFor(
            [&] {
                platform::ui::PumpMessages();
                return condition();
            },
            kCallGuardMs);
    }

    mux::testing::Program monitor{"Flowgauge"};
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
    Echo(line, 2048);
    // The session line and the received figure come with the store's first poll of the call.
    ASSERT_TRUE(PumpUntil([&] { return overview.Text(1001).Find(L"Session at ") == 0; }))
        << "session line: " << overview.Text(1001).GetLength();
    ASSERT_TRUE(PumpUntil([&] { return overview.Text(1009) == L"2048 bytes"; }));
    EXPECT_EQ(overview.Text(1008), CString(L"2048 bytes"));
    ASSERT_TRUE(overview.HasChart());
    ASSERT_NE(overview.Chart().Find(12), nullptr);
    EXPECT_EQ(overview.Chart().Find(12)->value1, 2.0) << "this hour's received KB";

    Echo(line, 1024);
    ASSERT_TRUE(PumpUntil([&] { return overview.Text(1009) == L"3072 bytes"; }));
    EXPECT_EQ(overview.Chart().Find(12)->value1, 3.0);
    platform::ui::PumpMessages();
    const std::string shot = ::testing::TempDir() + "tallyroot-live-call.png";
    EXPECT_TRUE(platform::ui::SaveScreenshot(shot.c_str()));
    CloseHandle(line);
    EXPECT_TRUE(std::filesystem::exists(DeviceRoot() / "monitor" / "screen.png"))
        << "the monitor drew its screen";
}

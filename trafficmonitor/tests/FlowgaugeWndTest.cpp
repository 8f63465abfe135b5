// The monitor's window on this process's screen: the strip and its place, the state changes
// of the data channel, the task-bar icon, taps on the expand box and the series rows, dragging
// below the task bar, hiding and showing with the icon's message, the graph's samples and the
// texts of the strip.

#include "trafficmonitor/FlowgaugeWnd.h"
#include "trafficmonitor/FlowgaugeResources.h"

#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Notification.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using platform::ui::PumpMessages;

namespace {

void SetDword(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                   nullptr);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

QRgb ScreenPixel(int x, int y) {
    return platform::ui::GrabScreen().pixel(x, y) & 0xFFFFFF;
}

class FlowgaugeWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        // As the program's start-up does: its own images are found in its module.
        AfxSetResourceHandle(GetModuleHandle(nullptr));
        SetDword(L"IconPos", 2);
        SetDword(L"IconXRight", 150);
        SetDword(L"IconXLeft", 60);
        bar = platform::ui::CreateTaskBarWindow();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(window.Create());
        PumpMessages();
    }

    void TearDown() override {
        window.DestroyWindow();
        DestroyWindow(bar);
        PumpMessages();
    }

    CRect WindowRect() const {
        CRect rect;
        window.GetWindowRect(&rect);
        return rect;
    }

    // A tap at a client point of the monitor's window.
    void TapClient(int x, int y) {
        CPoint point(x, y);
        window.ClientToScreen(&point);
        platform::ui::InjectTap(point.x, point.y);
        PumpMessages();
    }

    void Connect(bool on) {
        window.SendMessage(CFlowgaugeWnd::WM_STATECHANGE_MESSAGE, 1, on ? 1 : 0);
        PumpMessages();
    }

    platform::testing::TempDeviceRoot root;
    HWND bar = nullptr;
    CFlowgaugeWnd window;
};

} // namespace

TEST_F(FlowgaugeWndTest, TheStripLiesUnderTheTaskBarInItsColours) {
    EXPECT_EQ(FindWindow(L"WCE_ZQFlowgauge", nullptr), window.m_hWnd);
    EXPECT_EQ(WindowRect(), CRect(-1, 26, 241, 51));
    EXPECT_TRUE(window.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(window.GetExStyle() & WS_EX_NOACTIVATE);
    EXPECT_EQ(window.GetFeatures(), 0x14u);
    EXPECT_FALSE(window.IsPortOpen()) << "no multiplexer in this process";
    // A blank stretch between the cells shows the background.
    EXPECT_EQ(ScreenPixel(115, 48), 0xCCDAECu);
    // The others of the same program still see the bar painted beneath the strip.
    EXPECT_NE(ScreenPixel(5, 10), 0xCCDAECu);
}

TEST_F(FlowgaugeWndTest, ConnectionsSetTheFeaturesAndTheIcon) {
    Connect(true);
    EXPECT_TRUE(window.IsConnected());
    EXPECT_EQ(window.GetFeatures(), 0x14u);
    ASSERT_TRUE(window.Icon().IsShown());
    CRect icon;
    window.Icon().GetWindowRect(&icon);
    // At (IconXRight, 5) less the margins of 3 and 5 pixels, the bitmap's size plus margins.
    EXPECT_EQ(icon.TopLeft(), CPoint(147, 0));
    EXPECT_EQ(icon.Width(), 16 + 6);
    EXPECT_EQ(icon.Height(), 16 + 10);
    EXPECT_EQ(window.Icon().GetImage(), static_cast<UINT>(IDB_SPEED_ZERO));
    // Magenta shows the bar beneath; the bars themselves are drawn.
    EXPECT_EQ(ScreenPixel(147 + 3 + 15, 5), ScreenPixel(140, 5));

    // The statistics program moves the icon left.
    window.SendMessage(CFlowgaugeWnd::WM_ICONPOS_MESSAGE, 1, 0);
    window.Icon().GetWindowRect(&icon);
    EXPECT_EQ(icon.TopLeft(), CPoint(57, 0));

    // A tap on the icon toggles the window (its message is posted to it).
    platform::ui::InjectTap(icon.left + 10, icon.top + 12);
    PumpMessages();
    EXPECT_TRUE(window.IsHidden());
    platform::ui::InjectTap(icon.left + 10, icon.top + 12);
    PumpMessages();
    EXPECT_FALSE(window.IsHidden());

    Connect(false);
    EXPECT_FALSE(window.IsConnected());
    EXPECT_EQ(window.GetFeatures(), 5u);
    EXPECT_FALSE(window.Icon().IsShown());
    EXPECT_FALSE(window.IsPolling());
    // Other ports are not ours.
    window.SendMessage(CFlowgaugeWnd::WM_STATECHANGE_MESSAGE, 2, 1);
    EXPECT_FALSE(window.IsConnected());
}

TEST_F(FlowgaugeWndTest, TapsExpandToggleSeriesAndHide) {
    Connect(true);
    TapClient(230, 12); // the expand box
    ASSERT_TRUE(window.IsExpanded());
    EXPECT_EQ(WindowRect().Height(), 25 + 142);
    TapClient(150, 142); // "Show downstream"
    EXPECT_FALSE(window.Graph().IsSeriesShown(1));
    EXPECT_TRUE(window.Graph().IsSeriesShown(2));
    TapClient(150, 154); // "Show upstream"
    EXPECT_FALSE(window.Graph().IsSeriesShown(2));
    TapClient(150, 142);
    EXPECT_TRUE(window.Graph().IsSeriesShown(1));

    // Hidden while expanded, it comes back expanded.
    window.SendMessage(CFlowgaugeWnd::WM_TOGGLE_MESSAGE);
    EXPECT_TRUE(window.IsHidden());
    EXPECT_FALSE(window.IsWindowVisible());
    window.SendMessage(CFlowgaugeWnd::WM_TOGGLE_MESSAGE);
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_TRUE(window.IsExpanded());
    TapClient(230, 150);
    EXPECT_FALSE(window.IsExpanded());

    // Without a connection the top right corner hides the window.
    Connect(false);
    TapClient(230, 8);
    EXPECT_TRUE(window.IsHidden());
}

TEST_F(FlowgaugeWndTest, DraggingActsOnEverySeventhMoveAndStopsBelowTheTaskBar) {
    CPoint start(60, 10);
    window.ClientToScreen(&start);
    platform::ui::InjectPenDown(start.x, start.y);
    PumpMessages();
    // Six moves down by 10 do nothing; the seventh moves the window by the distance since the
    // last move acted on.
    for (int move = 1; move <= 6; ++move)
        platform::ui::InjectPenMove(start.x, start.y + 10 * move);
    PumpMessages();
    EXPECT_EQ(WindowRect().top, 26);
    platform::ui::InjectPenMove(start.x, start.y + 70);
    PumpMessages();
    EXPECT_EQ(WindowRect().top, 26 + 70);
    EXPECT_EQ(WindowRect().left, -1) << "the strip only moves vertically";
    // Far up: the top stops at 26.
    for (int move = 1; move <= 7; ++move)
        platform::ui::InjectPenMove(start.x + 30, start.y - 200);
    PumpMessages();
    EXPECT_EQ(WindowRect().top, 26);
    platform::ui::InjectPenUp(start.x, start.y - 200);
    PumpMessages();
    EXPECT_FALSE(window.IsExpanded()) << "a drag is no tap";
}

TEST(FlowgaugeTexts, ConnectedTimeAndSpeedBands) {
    EXPECT_EQ(CFlowgaugeWnd::ConnectedText(3725), CString(L"Connected: 01:02:05"));
    EXPECT_EQ(CFlowgaugeWnd::ConnectedText(86400 + 3661),
              CString(L"Connected: 1 day(s), 01:01:01"));
    const struct {
        float speed;
        UINT image;
    } bands[] = {{0, 130},  {5, 131},    {7, 131},  {8, 131},  {9, 132},
                 {20, 132}, {20.5, 134}, {40, 134}, {79, 135}, {80.1f, 136}};
    for (const auto& band : bands)
        EXPECT_EQ(CFlowgaugeWnd::BandImage(band.speed), band.image) << band.speed;
}

TEST(SpeedGraph, KeepsFiftyValuesAndTheRangeOfTheFirstTwoSeries) {
    CSpeedGraph graph;
    for (int value = 1; value <= 51; ++value)
        graph.AddValues(value, -value / 10.0, 1000);
    ASSERT_EQ(graph.Values(1).size(), 50u);
    EXPECT_EQ(graph.Values(1).front(), 2.0) << "the 51st dropped the first";
    EXPECT_EQ(graph.Largest(), 51.0);
    EXPECT_EQ(graph.Smallest(), -5.1) << "series 3 does not count";
}

// The graph's number labels fit their 40-pixel column whole: a run the column cuts is as wide as
// the column.
TEST_F(FlowgaugeWndTest, TheGraphsLabelsShowTheirWholeNumbers) {
    platform::gdi::RecordDrawnText(true);
    CWnd host; // below the strip
    ASSERT_TRUE(host.CreateEx(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 150, 240, 130, nullptr,
                              nullptr));
    CSpeedGraph graph;
    ASSERT_TRUE(graph.Create(L"Speed (Kbps)", WS_VISIBLE, CRect(5, 5, 235, 125), &host, 900));
    graph.AddValues(0, 0, 0);
    graph.AddValues(62.13, 6.21, 0);
    graph.Invalidate();
    PumpMessages();
    int labels = 0;
    for (const auto& run : platform::ui::ScreenTexts()) {
        if (run.text != L"62.13" && run.text != L"6.21")
            continue;
        ++labels;
        EXPECT_LT(run.box.right - run.box.left, 40) << platform::ToUtf8(run.text);
    }
    EXPECT_EQ(labels, 3) << "the largest value and the two latest ones";
    graph.DestroyWindow();
    host.DestroyWindow();
    platform::gdi::RecordDrawnText(false);
}

TEST_F(FlowgaugeWndTest, AnAlarmShowsItsNotificationAndMovesTheIconLeft) {
    window.DestroyWindow();
    SetDword(L"MonthWarn1", 1);
    SetDword(L"LimitMonthWarn1", 0);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                   nullptr);
    const std::wstring appName = L"\\Tallyroot.exe"; // the records file at the root
    RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(appName.c_str()),
                  static_cast<DWORD>((appName.size() + 1) * 2));
    const std::uint32_t yearAgo = traffic::Now() - 366 * 86400u;
    RegSetValueEx(key, L"CurrentMonth", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&yearAgo),
                  sizeof(yearAgo));
    RegCloseKey(key);
    ASSERT_TRUE(window.Create());
    Connect(true);
    Connect(false); // the end of the connection starts this month's period: alarm 1 is due
    const auto shown = platform::ui::ShownNotifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 10000u);
    EXPECT_EQ(shown[0].priority, SHNP_INFORM);
    EXPECT_EQ(shown[0].durationSeconds, 20u);
    EXPECT_TRUE(shown[0].hasIcon);
    EXPECT_EQ(shown[0].clsid.Data1, 0x918AC365u);
    EXPECT_EQ(shown[0].title, L"Tallyroot - Alarm 1");
    EXPECT_NE(shown[0].html.find(L"The level set for Alarm 1 has been reached!"),
              std::wstring::npos);
    EXPECT_NE(shown[0].html.find(L"name='cmd:10'"), std::wstring::npos);
    EXPECT_EQ(window.Icon().GetPosition(), CPoint(60, 5));
    // Not again in the same period; the notifications go with the window.
    Connect(true);
    Connect(false);
    EXPECT_EQ(platform::ui::ShownNotifications().size(), 1u);
    window.DestroyWindow();
    EXPECT_TRUE(platform::ui::ShownNotifications().empty());
}

TEST_F(FlowgaugeWndTest, TheStatusPageLinkStartsTheStatisticsProgramAndHidesTheStrip) {
    // The statistics program is this build's, laid out where "AppName" says.
    const auto folder = root.path() / "Program Files" / "Quorvane" / "Tallyroot";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(std::filesystem::path(KV_FLOWGAUGE_BIN_FOLDER) / "Tallyroot",
                                    folder / "Tallyroot");
    const std::wstring appName = L"\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe";
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                   nullptr);
    RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(appName.c_str()),
                  static_cast<DWORD>((appName.size() + 1) * 2));
    RegCloseKey(key);

    Connect(true);
    TapClient(230, 12);
    ASSERT_TRUE(window.IsExpanded());
    // The link "Tallyroot" at the top left of the status page.
    TapClient(12, 25 + 142 - 45 + 6);
    EXPECT_TRUE(window.IsHidden());
    HWND statistics = nullptr;
    for (int round = 0; round < 3000 && !statistics; ++round) {
        statistics = FindWindow(L"WCE_TALLYROOTCLASS", nullptr);
        if (!statistics)
            Sleep(10);
    }
    ASSERT_NE(statistics, nullptr) << "the statistics program did not start";
    PostMessage(statistics, WM_CLOSE, 0, 0);
    for (int round = 0; round < 3000 && IsWindow(statistics); ++round)
        Sleep(10);
    EXPECT_FALSE(IsWindow(statistics));
}

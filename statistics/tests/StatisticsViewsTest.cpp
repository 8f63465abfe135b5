// The statistics program's frame and views in this process, on a device root laid out with
// the shipped skins and a records file: the overview's twelve hours, the traffic view's modes
// and billing periods, block rounding in the bars, the cost view's tariff, the chart's scale,
// and switching views with the toolbar commands.

#include "statistics/MainFrame.h"
#include "statistics/StatResources.h"

#include "platform/base/Error.h"
#include "platform/base/Locale.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace statistics_views_test {

using traffic::FromLocal;

namespace {

const std::filesystem::path kBinFolder = KV_STAT_BIN_FOLDER;

// Writes straight to the registry, creating the key if needed. Nothing here notifies a running
// frame, so the tests call it before Start().
void SetDword(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                   nullptr);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

// The registry has no floating-point type, so the double is stored as its raw bytes.
void SetDouble(const wchar_t* name, double value) {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                   nullptr);
    RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

// Gives each test its own device root with the skins and the registry entry. A test then writes
// its settings and records, and calls Start() last, so that the frame finds them when it is
// created.
class StatisticsViewsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, ahead of the first window.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }

    void SetUp() override {
        platform::ReloadUserLocale(); // the user's locale of this test's own root
        AfxSetResourceHandle(GetModuleHandle(nullptr));
        folder = root.path() / "Program Files" / "Quorvane" / "Tallyroot";
        std::filesystem::create_directories(folder);
        std::filesystem::copy(kBinFolder / "skins", folder / "skins",
                              std::filesystem::copy_options::recursive);
        // Names a program inside the folder prepared above, where the skins and the records file
        // lie.
        const std::wstring appName = L"\\Program Files\\Quorvane\\Tallyroot\\Tallyroot.exe";
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr, &key,
                       nullptr);
        // The size is in bytes and includes the terminator, with two bytes to a character.
        RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(appName.c_str()),
                      static_cast<DWORD>((appName.size() + 1) * 2));
        RegCloseKey(key);
    }

    void TearDown() override {
        // The clock is a process-wide pointer, so it goes back to the system clock even for tests
        // that never set one.
        tallyroot::SetViewClock(nullptr);
        if (frame) {
            // The window is destroyed while its C++ object still exists; the object goes after it.
            frame->DestroyWindow();
            frame.reset();
        }
        // Handles the messages left by the destruction, so they don't reach the next test.
        platform::ui::PumpMessages();
        platform::ReloadUserLocale();
    }

    // Replaces the whole file with the structs as they lie in memory. The fields are the time, the
    // bytes sent, the bytes received and the session-end flag, in that order.
    void WriteRecords(const std::vector<TrafficRecord>& records) {
        std::ofstream(folder / "DataStore1.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(records.data()),
                   static_cast<std::streamsize>(records.size() * sizeof(TrafficRecord)));
    }

    void Start() {
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        // Lets messages posted during creation be handled before the test looks at the views.
        platform::ui::PumpMessages();
    }

    // Members are destroyed in reverse order, so the frame goes before the device root that holds
    // its files.
    platform::testing::TempDeviceRoot root;
    std::filesystem::path folder;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(StatisticsViewsTest, TheOverviewShowsTheLastTwelveHoursSideBySide) {
    // The first minute of an hour: a record a minute ago belongs to the hour before.
    static std::uint32_t clock = 0;
    clock = FromLocal(2025, 3, 20, 14, 0, 30);
    // SetViewClock takes a plain function pointer, and a lambda converts to one only without
    // captures. That is why the time is a static variable.
    tallyroot::SetViewClock([] { return clock; });
    const std::uint32_t now = clock;
    // At 14:00:30 slot 12 is the hour from 14:00 and slot 1 the hour from 3:00. The first record,
    // at 13:59:30, belongs to slot 11, and the second, at 11:00:30, to slot 9. The third, at
    // 1:00:30, comes before slot 1 and must not appear.
    WriteRecords({{now - 60, 2048, 10240, 0},
                  {now - 3 * 3600, 0, 5 * 1024 + 100, 0},
                  {now - 13 * 3600, 1024, 99 * 1024, 0}});
    Start();
    const CBarChart& chart = frame->Overview().Chart();
    ASSERT_TRUE(frame->Overview().HasChart());
    EXPECT_EQ(chart.GetSlotCount(), 12);
    ASSERT_NE(chart.Find(12), nullptr);
    // value1 is the received side and value2 the sent side: 10240 bytes give 10 and 2048 bytes
    // give 2.
    EXPECT_EQ(chart.Find(11)->value1, 10.0);
    EXPECT_EQ(chart.Find(11)->value2, 2.0);
    EXPECT_EQ(chart.Find(12)->value1, 0.0);
    // 5 * 1024 + 100 bytes show as 5, since the odd 100 bytes are dropped.
    EXPECT_EQ(chart.Find(9)->value1, 5.0) << "whole KB";
    EXPECT_EQ(chart.Find(1)->value1, 0.0) << "older than twelve hours";
    EXPECT_EQ(chart.GetScaleMax(), 18u) << "10 steps of the minimum, raised to whole grid steps";
    EXPECT_EQ(frame->Overview().Text(1010), CString(L"00:00:00"));
    EXPECT_EQ(frame->Overview().Text(1006), CString(L"Traffic - Past 12 hours"));
    // 3725 seconds are 3600 + 2 * 60 + 5. From a full day on, the days are split off in front.
    EXPECT_EQ(COverviewView::ConnectedTime(3725), CString(L"01:02:05"));
    EXPECT_EQ(COverviewView::ConnectedTime(86400 + 3661), CString(L"1 day(s), 01:01:01"));
}

TEST_F(StatisticsViewsTest, TrafficModesFollowTheBillingPeriodAndBlockRounding) {
    SetDword(L"MonthlyStartDay", 15);
    // The first two records differ in their hour and in the session-end flag, which isolates the
    // rounding. The third is in the same billing period, 15 February to 14 March, the fourth in
    // the next one, and the fifth in another month of the year.
    WriteRecords({
        {FromLocal(2024, 2, 20, 10, 5), 0, 1500, 0},
        {FromLocal(2024, 2, 20, 11, 5), 0, 1500, 1},
        {FromLocal(2024, 3, 3, 9, 0), 2048, 4096, 0},
        {FromLocal(2024, 3, 20, 9, 0), 0, 8192, 0},
        {FromLocal(2024, 7, 1, 9, 0), 0, 3072, 0},
    });
    Start();
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    EXPECT_EQ(frame->GetCurrentView(), &frame->Traffic());
    EXPECT_EQ(frame->GetCheckedCommand(), ID_VIEW_TRAFFIC);
    EXPECT_TRUE(frame->Traffic().IsWindowVisible());
    EXPECT_FALSE(frame->Overview().IsWindowVisible());

    CTrafficView& view = frame->Traffic();
    ASSERT_TRUE(view.HasChart());
    // Hour slots count from 1, so the hour from 10:00 is slot 11 and the hour from 11:00 is slot
    // 12.
    view.SetDate(FromLocal(2024, 2, 20, 12));
    // 1500 bytes are 1 KB; at a session's end with 1 KB blocks they count as 2 KB.
    EXPECT_EQ(view.Chart().Find(11)->value1, 1.0);
    EXPECT_EQ(view.Chart().Find(12)->value1, 2.0);

    view.SetMode(CTrafficView::kDayMode);
    // 3 March comes before start day 15, so its period began on 15 February, and the title names
    // the month of that beginning.
    view.SetDate(FromLocal(2024, 3, 3, 12));
    EXPECT_EQ(view.Text(1018), CString(L"Daily traffic for February 2024"));
    // 2024 is a leap year: 15 to 29 February are 15 days and 1 to 14 March are 14, together 29.
    EXPECT_EQ(view.Chart().GetSlotCount(), 29);
    // 15 February is slot 1: the 20th is slot 6, 3 March slot 18; 20 March is another period.
    EXPECT_EQ(view.Chart().Find(6)->value1, 3.0);
    EXPECT_EQ(view.Chart().Find(18)->value1, 4.0);
    EXPECT_EQ(view.Chart().Find(18)->value2, 2.0);
    // Days without records get no entry, so just the slots 6 and 18 are there.
    EXPECT_EQ(view.Chart().GetValues().size(), 2u);

    view.SetMode(CTrafficView::kMonthMode);
    EXPECT_EQ(view.Text(1018), CString(L"Monthly traffic for 2024"));
    // Months are calendar months here, not billing periods: 4 KB on 3 March and 8 KB on 20 March
    // add up to 12, although the start day 15 lies between them.
    EXPECT_EQ(view.Chart().Find(3)->value1, 12.0);
    EXPECT_EQ(view.Chart().Find(7)->value1, 3.0);
}

TEST_F(StatisticsViewsTest, HourlyCostsSpendTheIncludedVolume) {
    SetDouble(L"IncData", 10);
    SetDouble(L"AdditionalDataPrice", 0.01);
    SetDword(L"DataBlockSize", 0);
    // The included volume is in MB, so the record of 2 March uses up the 10 exactly. What follows
    // is charged in full at 0.01 per KB: 2 KB cost 0.02 and 1 KB costs 0.01.
    WriteRecords({
        {FromLocal(2025, 3, 2, 9), 0, 10 * 1048576, 0},
        {FromLocal(2025, 3, 20, 14, 5), 0, 2048, 0},
        {FromLocal(2025, 3, 20, 15, 5), 0, 1024, 0},
    });
    Start();
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_COSTS));
    CCostView& costs = frame->Costs();
    // The time of day in the date doesn't limit the chart: 8:00 still shows the hours from 14:00
    // and 15:00.
    costs.SetDate(FromLocal(2025, 3, 20, 8));
    // The base is the volume from earlier in the period. Without it the two hours would seem to be
    // covered by the included volume and cost nothing.
    EXPECT_EQ(costs.GetPeriodBase(), 10 * 1048576.0);
    ASSERT_NE(costs.Chart().Find(15), nullptr);
    // Compared with a tolerance, because 0.02 and 0.01 have no exact binary form.
    EXPECT_NEAR(costs.Chart().Find(15)->value1, 0.02, 1e-12);
    EXPECT_NEAR(costs.Chart().Find(16)->value1, 0.01, 1e-12);
    // Scaled to the cents themselves: grid steps of 0.005, the 2-cent bar near half the height.
    EXPECT_NEAR(costs.Chart().GetScale(), 0.045, 1e-12);
    // Label 9 is the top line, 9 * 0.005 = 0.045.
    EXPECT_EQ(costs.Chart().GridLabel(9), L"0.045");
    EXPECT_EQ(costs.Text(1048), CString(L"($/h)"));
    // Back and forth between the traffic and cost views never asks the overview.
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_COSTS));
    EXPECT_EQ(frame->GetCheckedCommand(), ID_VIEW_COSTS);
}

// Start day 31 in a 28-day February: the period begins on 28 February, so 2 March lies in it,
// titled February, and its hourly costs count what the period used before.
TEST_F(StatisticsViewsTest, AStartDayBeyondTheMonthIsItsLastDay) {
    SetDword(L"MonthlyStartDay", 31);
    SetDouble(L"IncData", 10);
    SetDouble(L"AdditionalDataPrice", 0.01);
    SetDword(L"DataBlockSize", 0);
    // The record of 27 February lies one day before the period. The next one, on its first day,
    // spends the 10 MB included, so the 2 KB of 2 March have to be paid.
    WriteRecords({
        {FromLocal(2025, 2, 27, 9), 0, 1024, 0},
        {FromLocal(2025, 2, 28, 9), 0, 10 * 1048576, 0},
        {FromLocal(2025, 3, 2, 14, 5), 0, 2048, 0},
    });
    Start();
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    CTrafficView& view = frame->Traffic();
    view.SetMode(CTrafficView::kDayMode);
    view.SetDate(FromLocal(2025, 3, 2, 12));
    EXPECT_EQ(view.Text(1018), CString(L"Daily traffic for February 2025"));
    // One day of February and 30 of March make 31; the next period starts on 31 March.
    EXPECT_EQ(view.Chart().GetSlotCount(), 31) << "28 February to 30 March";
    ASSERT_NE(view.Chart().Find(3), nullptr) << "2 March is the third day";
    EXPECT_EQ(view.Chart().Find(3)->value1, 2.0);
    // Slot 1 is 28 February: 10 * 1048576 bytes are 10240 KB.
    EXPECT_EQ(view.Chart().Find(1)->value1, 10240.0);
    EXPECT_EQ(view.Chart().GetValues().size(), 2u) << "27 February is the period before";

    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_COSTS));
    CCostView& costs = frame->Costs();
    costs.SetMode(CTrafficView::kHourMode);
    costs.SetDate(FromLocal(2025, 3, 2, 8));
    // Just the 10 MB of 28 February count; the 1024 bytes of 27 February would show here if the
    // period began too early.
    EXPECT_EQ(costs.GetPeriodBase(), 10 * 1048576.0);
    ASSERT_NE(costs.Chart().Find(15), nullptr);
    EXPECT_NEAR(costs.Chart().Find(15)->value1, 0.02, 1e-12);
}

// About opens the dialog of resource 100 with the version and the build text, and OK ends it.
TEST_F(StatisticsViewsTest, AboutIsTheDialogWithTheVersionAndTheBuild) {
    Start();
    // Static, because the timer callback is a plain function and can't capture locals. They are
    // cleared below since they keep their values if the test runs again in the same process.
    static std::wstring version;
    static std::wstring build;
    version.clear();
    build.clear();
    // The command sent below doesn't return while the dialog is open. The timer therefore does the
    // reading and closing from within the dialog's own message loop. It is set before the command
    // and does nothing on ticks that come before the dialog exists.
    SetTimer(frame->m_hWnd, 77, 1, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
        HWND about = FindWindow(nullptr, L"About");
        if (!about)
            return;
        // Stopped first, so that a further tick can't answer the dialog a second time.
        KillTimer(hwnd, id);
        wchar_t text[100] = {};
        GetDlgItemText(about, IDC_STAT_VERSION, text, 100);
        version = text;
        GetDlgItemText(about, IDC_STAT_BUILD, text, 100);
        build = text;
        // Posted rather than sent, so the callback returns before the dialog handles its OK.
        PostMessage(about, WM_COMMAND, IDOK, 0);
    });
    frame->SendMessage(WM_COMMAND, ID_APP_ABOUT_STAT, 0);
    EXPECT_EQ(version, L"Version: 1.0");
    EXPECT_EQ(build, L"Nov 14 2003 09:33:18 r");
    EXPECT_EQ(FindWindow(nullptr, L"About"), nullptr) << "OK ended it";
}

TEST_F(StatisticsViewsTest, AGermanUserSeesEurosAndGermanDates) {
    // The number is hexadecimal: 0x407 is German as used in Germany.
    ASSERT_EQ(platform::LoadRegistryText(
                  L"[HKEY_CURRENT_USER\\Control Panel\\International]\n\"Locale\"=dword:407\n"),
              ERROR_SUCCESS);
    // SetUp read the locale before this entry existed, so it has to be read again.
    platform::ReloadUserLocale();
    // The settings hold plain doubles; the German notation arises when the views format them.
    SetDouble(L"MonthlyPayment", 1234.5);
    SetDouble(L"IncData", 2.5);
    WriteRecords({{FromLocal(2025, 3, 20, 14, 5), 0, 2048, 0}});
    std::vector<std::wstring> boxes;
    // Answers OK for the user and records the text, so that a box can't stop the test.
    platform::ui::SetMessageBoxAutoAnswer([&](LPCTSTR text, LPCTSTR, UINT) {
        boxes.push_back(text ? text : L"");
        return IDOK;
    });
    Start();

    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_COSTS));
    CCostView& costs = frame->Costs();
    costs.SetDate(FromLocal(2025, 3, 20, 8));
    EXPECT_EQ(costs.Text(1018), CString(L"Hourly costs for 20.03.2025"));
    EXPECT_EQ(costs.Text(1048), CString(L"(\u20AC/h)"));

    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_OPTIONS));
    COptionsView& options = frame->Options();
    CString text;
    options.Control(COptionsView::kMonthlyEdit)->GetWindowText(text);
    // The dot groups thousands, the comma marks decimals, and the currency sign follows the
    // amount.
    EXPECT_EQ(text, CString(L"1.234,50 \u20AC"));
    options.Control(COptionsView::kInclusiveEdit)->GetWindowText(text);
    EXPECT_EQ(text, CString(L"2,50"));

    // The user's way of writing is taken; the English way is not.
    options.Control(COptionsView::kMonthlyEdit)->SetWindowText(L"$5.00");
    // Leaving the options view checks its fields first. A refused amount shows the box and keeps
    // the view.
    EXPECT_FALSE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Wrong format!");
    options.Control(COptionsView::kMonthlyEdit)->SetWindowText(L"2.000,25 \u20AC");
    options.Control(COptionsView::kInclusiveEdit)->SetWindowText(L"1.000,5");
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    // The dot is read as grouping and the comma as the decimal sign, so "2.000,25" is 2000.25 and
    // not 2.
    EXPECT_EQ(GetStatSettings()->MonthlyPayment, 2000.25);
    EXPECT_EQ(GetStatSettings()->IncData, 1000.5);
    // The handler refers to the local vector, so it must be removed before that vector goes away.
    platform::ui::SetMessageBoxAutoAnswer(0);
}

TEST_F(StatisticsViewsTest, TheToolbarButtonsNameTheirViewsWhileHeld) {
    Start();
    CCeCommandBar& bar = frame->CommandBar();
    ASSERT_EQ(bar.GetButtonCount(), 4);
    const wchar_t* const names[] = {L"Overview", L"Traffic", L"Costs", L"Options"};
    for (int i = 0; i < 4; ++i) {
        RECT rect{};
        ASSERT_TRUE(bar.GetItemRect(i, &rect));
        // The rectangle is relative to the bar, while the pen needs screen coordinates. A RECT
        // passes as two points, hence the count of 2.
        MapWindowPoints(bar.m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        const POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        platform::ui::InjectPenDown(at.x, at.y);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The tip appears some time after the pen goes down and needs this thread's messages to be
        // handled. The loop therefore keeps pumping for up to ten seconds, and the wait of at most
        // 10 ms keeps it from spinning.
        while (!platform::controls::CommandBarTipWindow(bar.m_hWnd) &&
               std::chrono::steady_clock::now() < deadline) {
            platform::ui::PumpMessages();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        HWND tip = platform::controls::CommandBarTipWindow(bar.m_hWnd);
        ASSERT_NE(tip, nullptr) << i;
        wchar_t text[32] = {};
        GetWindowText(tip, text, 32);
        EXPECT_EQ(std::wstring(text), names[i]);
        if (i == 3) {
            platform::ui::PumpMessages();
            const std::string shot = ::testing::TempDir() + "tallyroot-tooltip.png";
            EXPECT_TRUE(platform::ui::SaveScreenshot(shot.c_str()));
        }
        // Lifting the pen on the button removes the tip and also carries out the button's command.
        platform::ui::InjectPenUp(at.x, at.y);
        platform::ui::PumpMessages();
        EXPECT_EQ(platform::controls::CommandBarTipWindow(bar.m_hWnd), nullptr);
    }
    // Options was the last button pressed, so its command is the one left checked.
    EXPECT_EQ(frame->GetCheckedCommand(), ID_VIEW_OPTIONS) << "the buttons still act";
}

TEST(BarChart, RescalesToWholeGridStepsAndIgnoresSlotsOutsideTheChart) {
    CBarChart chart;
    chart.SetSlotCount(24);
    chart.SetGridSteps(9);
    chart.SetScaleMax(18);
    chart.SetMinScaleMax(18);
    chart.SetAutoScale(true);
    // 17 fits under the maximum of 18, so the scale stays.
    chart.SetValue(1, 17.0, 0);
    EXPECT_EQ(chart.GetScaleMax(), 18u);
    // The two values are stacked, so their sum counts for the scale, and the maximum has to be a
    // multiple of the 9 grid steps.
    chart.SetValue(2, 10.0, 9.5);
    EXPECT_EQ(chart.GetScaleMax(), 27u) << "19.5 gives 20, raised to 27";
    // Slots run from 1 to 24. Values for 25 and 0 are dropped before they can affect the scale,
    // which is still 27 at the end.
    chart.SetValue(25, 1000.0, 0);
    chart.SetValue(0, 1000.0, 0);
    EXPECT_EQ(chart.GetValues().size(), 2u);
    chart.SetValue(1, 1.0, 0);
    EXPECT_EQ(chart.GetValues().size(), 2u) << "a slot is replaced, not added";
    EXPECT_EQ(chart.GetValues().front().value1, 1.0);
    chart.Clear();
    EXPECT_TRUE(chart.GetValues().empty());
    EXPECT_EQ(chart.GetScaleMax(), 27u) << "the scale stays until the next value";
}

namespace {

// Reads the registry itself and not the settings object, so a test sees what was really saved. A
// missing entry leaves 0xDEAD, which can't be mistaken for a stored 0.
DWORD ReadDword(const wchar_t* name) {
    HKEY key = nullptr;
    DWORD value = 0xDEAD;
    DWORD size = sizeof(value);
    DWORD type = 0;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, 0, &key);
    RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return value;
}

} // namespace

TEST_F(StatisticsViewsTest, OptionsRefuseWrongInputAndStoreAlarmLevelsInBytes) {
    std::vector<std::wstring> boxes;
    platform::ui::SetMessageBoxAutoAnswer([&](LPCTSTR text, LPCTSTR, UINT) {
        boxes.push_back(text ? text : L"");
        return IDOK;
    });
    Start();
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_OPTIONS));
    COptionsView& options = frame->Options();
    EXPECT_EQ(options.Control(COptionsView::kOnlineEdit)->GetWindowTextLength(), 5) << "$0.00";

    // Letters in the online price: the box, the view stays, the button stays on Options.
    options.Control(COptionsView::kOnlineEdit)->SetWindowText(L"abc");
    EXPECT_FALSE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    EXPECT_EQ(frame->GetCurrentView(), &options);
    EXPECT_EQ(frame->GetCheckedCommand(), ID_VIEW_OPTIONS);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Wrong format!");
    // The focus moves to the refused field.
    EXPECT_EQ(CWnd::GetFocus(), options.Control(COptionsView::kOnlineEdit));

    // A valid tariff and a new start day are saved when the view is left; the views recompute.
    options.Control(COptionsView::kOnlineEdit)->SetWindowText(L"$1,200.50");
    auto* startDay = static_cast<CComboBox*>(options.Control(COptionsView::kStartDayList));
    // List positions count from 0, so 14 is day 15.
    startDay->SetCurSel(14);
    // SetCurSel sends no notification, so the test sends the one that a user's choice would cause.
    options.SendMessage(WM_COMMAND, MAKEWPARAM(COptionsView::kStartDayList, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(startDay->m_hWnd));
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_TRAFFIC));
    EXPECT_EQ(ReadDword(L"MonthlyStartDay"), 15u);
    EXPECT_EQ(GetStatSettings()->OnlinePrice, 1200.5);
    // Saving clears the mark for unsaved changes.
    EXPECT_FALSE(GetStatSettings()->Changed);

    // Alarm levels in KB are stored in bytes; one beyond 32 bits of bytes is refused.
    ASSERT_TRUE(frame->SwitchTo(ID_VIEW_OPTIONS));
    ASSERT_TRUE(options.SelectPage(1));
    options.Control(COptionsView::kAlarm1Edit)->SetWindowText(L"500");
    ASSERT_TRUE(options.SelectPage(2));
    // Changing the page is enough to save: 500 KB are 500 * 1024 = 512000 bytes.
    EXPECT_EQ(ReadDword(L"LimitMonthWarn1"), 512000u);
    ASSERT_TRUE(options.SelectPage(1));
    // Shown in KB again, "500" with three characters, not the six of the stored bytes.
    EXPECT_EQ(options.Control(COptionsView::kAlarm1Edit)->GetWindowTextLength(), 3);
    // 4194304 * 1024 is exactly 2^32, one more than 32 bits hold. The largest level that fits is
    // 4194303.
    options.Control(COptionsView::kAlarm2Edit)->SetWindowText(L"4194304");
    EXPECT_FALSE(options.SelectPage(0));
    // The refused value keeps the page in front, just as wrong input keeps the view.
    EXPECT_EQ(options.GetPage(), 1);
    EXPECT_EQ(boxes.back(), L"Wrong format!");
    EXPECT_EQ(ReadDword(L"LimitMonthWarn2"), 0u);
    platform::ui::SetMessageBoxAutoAnswer(0);
}

TEST(OptionsParsing, LocaleAmountsNumbersAndWholeNumbers) {
    EXPECT_EQ(COptionsView::ParseCurrency(L"$1,234.50"), 1234.5);
    // Blanks around the amount are accepted, and the currency sign may be left out.
    EXPECT_EQ(COptionsView::ParseCurrency(L" 0.01 "), 0.01);
    // A second decimal point refuses the whole text; the part before it is not used.
    EXPECT_FALSE(COptionsView::ParseCurrency(L"1.2.3"));
    EXPECT_FALSE(COptionsView::ParseCurrency(L"abc"));
    EXPECT_EQ(COptionsView::ParseNumber(L"1.5"), 1.5);
    // The largest 32-bit value is accepted. One more, or a negative number, is refused instead of
    // wrapping round.
    EXPECT_EQ(COptionsView::ParseUnsigned(L"4294967295"), 4294967295u);
    EXPECT_FALSE(COptionsView::ParseUnsigned(L"4294967296"));
    EXPECT_FALSE(COptionsView::ParseUnsigned(L"-1"));
    EXPECT_EQ(COptionsView::FormatCurrency(1234.5), CString(L"$1,234.50"));
}

} // namespace statistics_views_test

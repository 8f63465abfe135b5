// The date picker: getting and setting the date, the range, fields changed by keys, digits and
// the up-down buttons, the dropped-down calendar, and the "none" box.

#include "ListTestSupport.h"

#include "platform/controls/DateTimeCtrl.h"

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace listtest::date_time_picker_test {

using platform::ui::InjectKey;
using platform::ui::InjectTap;
using platform::ui::InjectText;
using platform::ui::PumpMessages;

namespace {

// No check is made here, and the weekday and time of day stay zero. A test can therefore hand the
// picker an impossible date such as 29 February 2023, and can see that the picker works out the
// weekday itself.
SYSTEMTIME Date(int year, int month, int day) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    return time;
}

class DateTimePickerTest : public ControlTest {
protected:
    // The picker covers x 10 to 150 and y 40 to 60. The taps in the tests are computed from these
    // numbers, so moving or resizing it means changing them too.
    void Make(DWORD style) {
        ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                  CRect(10, 40, 150, 60), CWnd::FromHandle(parent), 1017));
        // Focus notices stay out of the record, so that SetFocus and taps do not disturb the
        // checks on what Take returns.
        TheRecorder().ignored = {NM_SETFOCUS, NM_KILLFOCUS};
    }
    void TearDown() override {
        if (picker.m_hWnd)
            picker.DestroyWindow();
        ControlTest::TearDown();
    }
    // Fits only while a date is set: in the "none" state GetTime returns GDT_NONE and the check
    // here fails, so the none box is tested through GetTime directly.
    SYSTEMTIME Shown() {
        SYSTEMTIME time{};
        EXPECT_EQ(picker.GetTime(&time), static_cast<DWORD>(GDT_VALID));
        return time;
    }
    CDateTimeCtrl picker;
};

TEST_F(DateTimePickerTest, StartsAtTodayAndKeepsWhatItIsGiven) {
    Make(DTS_SHORTDATEFORMAT);
    SYSTEMTIME today{};
    GetLocalTime(&today);
    const SYSTEMTIME start = Shown();
    EXPECT_EQ(start.wYear, today.wYear);
    EXPECT_EQ(start.wMonth, today.wMonth);
    EXPECT_EQ(start.wDay, today.wDay);

    SYSTEMTIME leapDay = Date(2024, 2, 29);
    EXPECT_TRUE(picker.SetTime(&leapDay));
    const SYSTEMTIME shown = Shown();
    EXPECT_EQ(shown.wDay, 29);
    EXPECT_EQ(shown.wDayOfWeek, 4) << "the weekday is filled in";
    EXPECT_TRUE(Take().empty()) << "setting by message is not reported";

    // 2023 is no leap year, so the call fails and the picker still holds 29 February 2024.
    SYSTEMTIME bad = Date(2023, 2, 29);
    EXPECT_FALSE(picker.SetTime(&bad));
    EXPECT_EQ(Shown().wYear, 2024);
    EXPECT_FALSE(picker.SetTime(static_cast<const SYSTEMTIME*>(nullptr)))
        << "no 'none' without DTS_SHOWNONE";
    EXPECT_EQ(picker.GetTime(static_cast<LPSYSTEMTIME>(nullptr)), static_cast<DWORD>(GDT_ERROR));
}

TEST_F(DateTimePickerTest, KeysDigitsAndTheRangeChangeTheDate) {
    Make(DTS_SHORTDATEFORMAT);
    SYSTEMTIME start = Date(2024, 1, 31);
    picker.SetTime(&start);
    picker.SetFocus();
    // "M/d/yy": the month is the first field.
    struct Case {
        const char* what;
        UINT key;
        int year, month, day;
    } cases[] = {
        {"month up clamps the day", VK_UP, 2024, 2, 29},
        {"to the day field", VK_RIGHT, 2024, 2, 29},
        {"day up wraps in the month", VK_UP, 2024, 2, 1},
        {"day down wraps back", VK_DOWN, 2024, 2, 29},
        {"to the year", VK_RIGHT, 2024, 2, 29},
        {"year down", VK_DOWN, 2023, 2, 28},
    };
    // The rows build on one another, so their order matters. From 31 January, month up gives 29
    // February; day up wraps to the 1st without carrying into March, and day down wraps back. Year
    // down lands in 2023, where the 29th becomes the 28th.
    for (const auto& c : cases) {
        InjectKey(c.key, true);
        PumpMessages();
        const SYSTEMTIME now = Shown();
        EXPECT_EQ(now.wYear, c.year) << c.what;
        EXPECT_EQ(now.wMonth, c.month) << c.what;
        EXPECT_EQ(now.wDay, c.day) << c.what;
    }
    // Six keys were pressed, but the two VK_RIGHT presses only moved between fields.
    EXPECT_EQ(Of(Take(), DTN_DATETIMECHANGE).size(), 4u) << "one report per change";

    // The year is still the active field and shows two digits, so "19" means 2019.
    InjectText(L"19");
    PumpMessages();
    EXPECT_EQ(Shown().wYear, 2019);

    SYSTEMTIME range[2] = {Date(2019, 1, 1), Date(2019, 12, 31)};
    EXPECT_TRUE(picker.SetRange(&range[0], &range[1]));
    // The year field would go up to 2020, past the end of the range, so the date must not move.
    InjectKey(VK_UP, true);
    PumpMessages();
    EXPECT_EQ(Shown().wYear, 2019) << "the range holds";
    SYSTEMTIME low{}, high{};
    EXPECT_EQ(picker.GetRange(&low, &high), static_cast<DWORD>(GDTR_MIN | GDTR_MAX));
    EXPECT_EQ(high.wMonth, 12);
    EXPECT_FALSE(picker.SetRange(&range[1], &range[0])) << "an upside-down range";
}

TEST_F(DateTimePickerTest, TheDroppedCalendarPicksADay) {
    Make(DTS_SHORTDATEFORMAT);
    SYSTEMTIME start = Date(2024, 3, 15);
    picker.SetTime(&start);
    PumpMessages();
    // x 146 is four pixels inside the right edge, on the button that drops the calendar.
    InjectTap(10 + 140 - 4, 50);
    PumpMessages();
    HWND calendar = reinterpret_cast<HWND>(picker.SendMessage(DTM_GETMONTHCAL));
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(Of(Take(), DTN_DROPDOWN).size(), 1u);
    RECT window{};
    GetWindowRect(calendar, &window);
    EXPECT_EQ(window.top, 60) << "below the picker";

    // March 2024 starts on a Friday: the 20th sits in the fourth week, Wednesday.
    POINT day{3 * 23 + 11, 18 + 14 * 4 + 7};
    // The point is (80, 81) in the calendar's client area. Columns are 23 pixels wide with Sunday
    // first, so Wednesday is column 3 and 11 reaches its middle. The rows are 14 high, and the
    // 20th is in the fourth week, so the four rows skipped below 18 include one that lies above
    // the first week.
    ClientToScreen(calendar, &day);
    InjectTap(day.x, day.y);
    PumpMessages();
    const SYSTEMTIME picked = Shown();
    EXPECT_EQ(picked.wMonth, 3);
    EXPECT_EQ(picked.wDay, 20);
    EXPECT_FALSE(IsWindow(calendar));
    const auto notices = Take();
    ASSERT_EQ(Of(notices, DTN_DATETIMECHANGE).size(), 1u);
    EXPECT_EQ(Of(notices, DTN_CLOSEUP).size(), 1u);

    // A tap outside closes it without a change.
    InjectTap(10 + 140 - 4, 50);
    PumpMessages();
    InjectTap(200, 300);
    PumpMessages();
    EXPECT_EQ(picker.SendMessage(DTM_GETMONTHCAL), 0);
    EXPECT_TRUE(Of(Take(), DTN_DATETIMECHANGE).empty());
}

TEST_F(DateTimePickerTest, UpDownButtonsAndTheNoneBox) {
    Make(DTS_UPDOWN | DTS_SHOWNONE);
    SYSTEMTIME start = Date(2024, 5, 10);
    picker.SetTime(&start);
    PumpMessages();
    // y 43 is in the upper half of the picker, where the button that counts up lies.
    InjectTap(10 + 140 - 4, 40 + 3);
    PumpMessages();
    EXPECT_EQ(Shown().wMonth, 6) << "the upper button raises the first field";

    // x 16 is six pixels inside the left edge, on the check box. Clearing it reports a change as
    // well, which makes two with the month.
    InjectTap(10 + 6, 50);
    PumpMessages();
    SYSTEMTIME time{};
    EXPECT_EQ(picker.GetTime(&time), static_cast<DWORD>(GDT_NONE));
    auto changes = Of(Take(), DTN_DATETIMECHANGE);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(picker.SetTime(&start));
    EXPECT_EQ(picker.GetTime(&time), static_cast<DWORD>(GDT_VALID));
    EXPECT_TRUE(picker.SetTime(static_cast<const SYSTEMTIME*>(nullptr)));
    EXPECT_EQ(picker.GetTime(&time), static_cast<DWORD>(GDT_NONE));
}

} // namespace

} // namespace listtest::date_time_picker_test

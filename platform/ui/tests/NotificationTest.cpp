// The shell's notification bubbles and the program's task bar window: a bubble shows its title
// and text under the navigation bar, its "cmd:10" button and its duration take it away, and it
// is listed until removed; a child placed in the task bar paints over the bar and gets the taps.

#include "UiTestSupport.h"

#include "platform/base/Time.h"
#include "platform/ui/Notification.h"
#include "platform/ui/Shell.h"

using namespace uitest;
using platform::ui::PumpMessages;

namespace {

// Adds notifications through the shell API, then compares the list from ShownNotifications with
// the screen, pumping messages so that bubbles can paint, take taps and time out. Entries are
// found by class id and id together, and the fixture removes those still listed after a test so
// that the next one starts with none. The task bar test samples the bar's colour before it adds a
// child, then checks pixels and the journal in which the child's window procedure records taps.
constexpr CLSID kClass = {
    0x918AC365, 0x2A83, 0x4554, {0x8B, 0xC4, 0xB6, 0xD4, 0xB7, 0xD1, 0x33, 0xC8}};
constexpr const wchar_t* kHtml =
    L"<html><body><form method=\"POST\" action=><p>The level has been reached!</p><p "
    L"align=right><input type=button name='cmd:10' value='Ok'>&nbsp;</p></body></html>";

SHNOTIFICATIONDATA Data(DWORD id, DWORD seconds) {
    SHNOTIFICATIONDATA data{};
    data.cbStruct = sizeof(data);
    data.dwID = id;
    data.npPriority = SHNP_INFORM;
    data.csDuration = seconds;
    data.clsid = kClass;
    data.pszTitle = L"Alarm";
    data.pszHTML = kHtml;
    return data;
}

class NotificationTest : public UiTest {
protected:
    void TearDown() override {
        for (const auto& shown : platform::ui::ShownNotifications())
            SHNotificationRemove(&shown.clsid, shown.id);
        UiTest::TearDown();
    }
};

// Pumps until `done` holds, within a generous bound.
template <typename Condition> bool PumpUntil(Condition done) {
    // The condition is tested before the first pump and again on return, so the result is the
    // final state even after the last round. 3000 sleeps of 5 ms make a nominal 15 s.
    for (int round = 0; round < 3000 && !done(); ++round) {
        PumpMessages();
        Sleep(5);
    }
    return done();
}

} // namespace

TEST_F(NotificationTest, ABubbleShowsUntilItsOkButtonAndStaysListedUntilRemoved) {
    SHNOTIFICATIONDATA data = Data(10000, 20);
    ASSERT_EQ(SHNotificationAdd(&data), 0);
    PumpMessages();
    auto shown = platform::ui::ShownNotifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 10000u);
    EXPECT_EQ(shown[0].priority, SHNP_INFORM);
    EXPECT_EQ(shown[0].durationSeconds, 20u);
    EXPECT_EQ(shown[0].title, L"Alarm");
    EXPECT_EQ(shown[0].html, kHtml);
    HWND bubble = shown[0].bubble;
    ASSERT_TRUE(IsWindowVisible(bubble));
    RECT rect{};
    GetWindowRect(bubble, &rect);
    EXPECT_EQ(rect.top, 26);
    // Compares a point inside the title bar with one just below the bubble; equal colours would
    // mean that the bubble did not paint.
    EXPECT_NE(Pixel(120, rect.top + 5), Pixel(120, rect.bottom + 5)) << "the title bar shows";

    // The same class id and id cannot show twice.
    EXPECT_NE(SHNotificationAdd(&data), 0);

    // The Ok button sits at the bottom right; a tap there closes the bubble.
    platform::ui::InjectTap(rect.right - 12, rect.bottom - 10);
    // The nominal 15 s of waiting is shorter than the 20 s duration, so a bubble gone by then
    // closed because of the tap.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(bubble); }));
    // `shown` is a copy, so the list is read again to see the handle cleared.
    shown = platform::ui::ShownNotifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].bubble, nullptr);

    EXPECT_EQ(SHNotificationRemove(&kClass, 10000), 0);
    EXPECT_TRUE(platform::ui::ShownNotifications().empty());
    EXPECT_NE(SHNotificationRemove(&kClass, 10000), 0);
}

TEST_F(NotificationTest, ABubbleGoesAfterItsDuration) {
    SHNOTIFICATIONDATA data = Data(10001, 1);
    ASSERT_EQ(SHNotificationAdd(&data), 0);
    HWND bubble = platform::ui::ShownNotifications().at(0).bubble;
    // Without this check a null or dead handle would satisfy the wait below at once.
    ASSERT_TRUE(IsWindow(bubble));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(bubble); }));
}

namespace {

LRESULT TappedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONUP)
        TheJournal().Add({hwnd, message, wParam, lParam});
    // The class has no background brush, so the green comes from here; returning 1 says that the
    // background is erased.
    if (message == WM_ERASEBKGND) {
        RECT rect{};
        GetClientRect(hwnd, &rect);
        HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
        FillRect(reinterpret_cast<HDC>(wParam), &rect, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

TEST_F(NotificationTest, AChildOfTheTaskBarPaintsOverTheBarAndGetsItsTaps) {
    HWND bar = platform::ui::CreateTaskBarWindow();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(FindWindow(L"HHTaskBar", nullptr), bar);
    EXPECT_EQ(platform::ui::CreateTaskBarWindow(), bar) << "one per program";
    RECT rect{};
    GetWindowRect(bar, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 240);
    EXPECT_EQ(rect.bottom, 26);
    PumpMessages();
    // The child will cover x 100 to 119 and y 2 to 21, so x 120 is the first column to its right
    // and must keep this colour.
    const QRgb barColour = Pixel(120, 3);

    WNDCLASS wc{};
    wc.lpfnWndProc = &TappedProc;
    wc.lpszClassName = L"TaskBarChild";
    RegisterClass(&wc);
    HWND child = CreateWindowEx(0, L"TaskBarChild", L"", WS_CHILD | WS_VISIBLE, 100, 2, 20, 20, bar,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    PumpMessages();
    EXPECT_EQ(Pixel(110, 12), Rgb(RGB(0, 200, 0)));
    EXPECT_EQ(Pixel(120, 3), barColour) << "the rest of the bar stays";

    platform::ui::InjectTap(110, 12);
    ASSERT_TRUE(PumpUntil([&] { return TheJournal().Count(child, WM_LBUTTONUP) == 1; }));
    // The child goes first, because destroying the bar would destroy it too and leave a dead
    // handle for the second call.
    DestroyWindow(child);
    DestroyWindow(bar);
}

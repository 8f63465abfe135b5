// The progress popup on its own thread: a thread that never ran ends at once, a text set while
// hidden shows with the next Show, and the blink counter wraps without breaking the rhythm.

#include "simmanager/PopupWnd.h"

#include "platform/base/Time.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

bool WaitFor(const std::function<bool()>& condition) {
    for (int round = 0; round < 2000; ++round) {
        platform::ui::PumpMessages();
        if (condition())
            return true;
        Sleep(5);
    }
    return false;
}

class PopupWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        ASSERT_TRUE(owner.CreateEx(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE,
                                   CRect(0, 26, 240, 320), nullptr, 0));
    }
    void TearDown() override { owner.DestroyWindow(); }

    platform::testing::TempDeviceRoot root;
    CWnd owner;
};

} // namespace

TEST_F(PopupWndTest, AThreadThatNeverRanEndsAtOnce) {
    CPopupWndController popup;
    popup.SetOwner(&owner);
    ASSERT_TRUE(popup.Start());
    // Never shown: the thread is still suspended. Stop must not wait out its 20 s.
    EXPECT_TRUE(popup.Stop());
    EXPECT_EQ(popup.GetThread(), nullptr);
}

TEST_F(PopupWndTest, TextSetWhileHiddenShowsWithTheNextShow) {
    CPopupWndController popup;
    popup.SetOwner(&owner);
    ASSERT_TRUE(popup.Start());
    popup.SetText(L"Connecting to phone.");
    popup.Show();
    CPopupWnd& window = popup.GetThread()->m_wnd;
    ASSERT_TRUE(WaitFor([&] { return window.m_hWnd && ::IsWindowVisible(window.m_hWnd); }));
    EXPECT_EQ(::GetDlgCtrlID(window.m_hWnd), static_cast<int>(CPopupWndThread::kWindowId));
    CRect rect;
    window.GetWindowRect(&rect);
    owner.ScreenToClient(&rect);
    EXPECT_EQ(rect, CRect(40, 100, 200, 130));

    popup.Hide();
    ASSERT_TRUE(WaitFor([&] { return !::IsWindowVisible(window.m_hWnd); }));
    popup.SetText(L"Updating.");
    popup.Show();
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(window.m_hWnd); }));
    EXPECT_EQ(window.GetText(), L"Updating.");
    EXPECT_TRUE(popup.Stop());
}

TEST(PopupWnd, TheBlinkCounterWrapsAtAHundredAndKeepsAlternating) {
    CPopupWnd window;
    EXPECT_EQ(window.GetCounter(), 1) << "shown first";
    for (int tick = 0; tick < 98; ++tick)
        window.Tick();
    EXPECT_EQ(window.GetCounter(), 99);
    window.Tick();
    EXPECT_EQ(window.GetCounter(), 0) << "hidden for that tick";
    window.Tick();
    EXPECT_EQ(window.GetCounter() % 2, 1) << "then shown again";
}

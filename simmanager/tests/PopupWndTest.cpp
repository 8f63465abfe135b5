// The progress popup on its own thread: a thread that never ran ends at once, a text set while
// hidden shows with the next Show, the popup blinks on the screen while the owner's thread
// handles no message (as the view's thread does in a long AT transaction), the owner's
// WM_DESTROY ends the thread, and the blink counter wraps without breaking the rhythm.

#include "simmanager/PopupWnd.h"

#include "platform/base/Time.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Screen.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace popup_wnd_test {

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

// An owner that stops the popup from its WM_DESTROY, as the view does.
class OwnerWnd : public CWnd {
public:
    CPopupWndController* stopOnDestroy = nullptr;
    bool stopped = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY && stopOnDestroy)
            stopped = stopOnDestroy->Stop();
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class PopupWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        platform::gdi::RecordDrawnText(true);
        ASSERT_TRUE(owner.CreateEx(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE,
                                   CRect(0, 26, 240, 320), nullptr, 0));
    }
    void TearDown() override {
        if (owner.m_hWnd)
            owner.DestroyWindow();
        platform::gdi::RecordDrawnText(false);
    }

    platform::testing::TempDeviceRoot root;
    OwnerWnd owner;
};

// The popup's text is on the screen, inside the popup (40, 100 in the owner at 0, 26).
bool ScreenShows(const std::wstring& text) {
    for (const auto& run : platform::ui::ScreenTexts())
        if (run.text == text && run.box.left >= 40 && run.box.right <= 200 && run.box.top >= 126 &&
            run.box.bottom <= 156)
            return true;
    return false;
}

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

TEST_F(PopupWndTest, BlinksOnTheScreenWhileTheOwnersThreadHandlesNoMessage) {
    const std::wstring text = L"Connecting to phone.";
    CPopupWndController popup;
    popup.SetOwner(&owner);
    ASSERT_TRUE(popup.Start());
    popup.SetText(text.c_str());
    popup.Show();
    // From here this thread, the owner's, only waits; another one watches the screen go
    // through a whole blink: shown, hidden, shown again.
    HANDLE watched = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> phase{0};
    std::thread watcher([&] {
        const DWORD start = GetTickCount();
        while (phase < 3 && GetTickCount() - start < 20000) {
            const bool shown = ScreenShows(text);
            if ((phase == 0 && shown) || (phase == 1 && !shown) || (phase == 2 && shown))
                ++phase;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        SetEvent(watched);
    });
    EXPECT_EQ(WaitForSingleObject(watched, 30000), WAIT_OBJECT_0);
    watcher.join();
    CloseHandle(watched);
    EXPECT_EQ(phase.load(), 3) << "0: never shown, 1: never hidden, 2: not shown again";
    EXPECT_TRUE(popup.Stop());
    EXPECT_TRUE(WaitFor([&] { return !ScreenShows(text); }))
        << "its area is repainted when it goes";
}

TEST_F(PopupWndTest, TheOwnersDestroyEndsThePopupThread) {
    CPopupWndController popup;
    popup.SetOwner(&owner);
    ASSERT_TRUE(popup.Start());
    popup.SetText(L"Updating.");
    popup.Show();
    CPopupWnd& window = popup.GetThread()->m_wnd;
    ASSERT_TRUE(WaitFor([&] { return window.m_hWnd && ::IsWindowVisible(window.m_hWnd); }));
    owner.stopOnDestroy = &popup;
    // The popup window is the owner's child on another thread: its destruction must not wait
    // for the owner's thread, which is in Stop.
    owner.DestroyWindow();
    EXPECT_TRUE(owner.stopped);
    EXPECT_EQ(popup.GetThread(), nullptr);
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

} // namespace popup_wnd_test

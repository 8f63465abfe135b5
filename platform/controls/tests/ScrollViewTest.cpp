// The framework's scroll view on the window scroll bars: the bars follow its sizes and
// position, and taps on them scroll what it draws.

#include "platform/controls/ScrollBar.h"
#include "platform/gdi/DC.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Screen.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr COLORREF upperColour = RGB(200, 0, 0); // content rows 0..299
constexpr COLORREF lowerColour = RGB(0, 0, 200); // content rows 300 and below
constexpr int bandEdge = 300;

// Draws two bands of its content; where they show tells the scroll position.
class BandView : public CScrollView {
public:
    void OnDraw(CDC* pDC) override {
        const CSize total = GetTotalSize();
        HBRUSH upper = CreateSolidBrush(upperColour);
        HBRUSH lower = CreateSolidBrush(lowerColour);
        RECT top{0, 0, total.cx, bandEdge};
        RECT bottom{0, bandEdge, total.cx, total.cy};
        FillRect(pDC->GetSafeHdc(), &top, upper);
        FillRect(pDC->GetSafeHdc(), &bottom, lower);
        DeleteObject(upper);
        DeleteObject(lower);
    }
};

QRgb Pixel(int x, int y) {
    return platform::ui::GrabScreen().pixel(x, y) | 0xFF000000u;
}

QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class ScrollViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    void SetUp() override {
        static const bool registered = [] {
            WNDCLASS host{};
            host.lpfnWndProc = HostProc;
            host.lpszClassName = L"ScrollViewHost";
            return RegisterClass(&host) != 0;
        }();
        ASSERT_TRUE(registered);
        host = CreateWindowEx(0, L"ScrollViewHost", L"", WS_POPUP | WS_VISIBLE, 0, 40, 240, 260,
                              nullptr, nullptr, nullptr, nullptr);
        view = new BandView; // a view deletes itself with its window
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 150, 160),
                                 CWnd::FromHandle(host), AFX_IDW_PANE_FIRST));
        hwnd = view->m_hWnd;
    }
    void TearDown() override {
        DestroyWindow(host);
        platform::ui::PumpMessages();
    }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }
    RECT Client() const {
        RECT client{};
        GetClientRect(hwnd, &client);
        return client;
    }
    // A tap on the vertical bar, `fromBottom` pixels above its lower end.
    void TapVerticalBar(int fromBottom) {
        RECT window{};
        GetWindowRect(hwnd, &window);
        const int thickness = GetSystemMetrics(SM_CXVSCROLL);
        platform::ui::InjectTap(window.right - thickness / 2, window.bottom - fromBottom);
        platform::ui::PumpMessages();
    }

    platform::testing::TempDeviceRoot root;
    HWND host = nullptr;
    BandView* view = nullptr;
    HWND hwnd = nullptr;
};

TEST_F(ScrollViewTest, BarsShowWhereTheTotalExceedsTheClientArea) {
    struct Case {
        SIZE total;
        bool vertical, horizontal;
    };
    const Case cases[] = {
        {{100, 600}, true, false},
        {{400, 100}, false, true},
        {{400, 600}, true, true},
        {{100, 100}, false, false},
        // The vertical bar narrows the client area below 140: the horizontal one follows.
        {{140, 600}, true, true},
    };
    for (const auto& c : cases) {
        view->SetScrollSizes(MM_TEXT, c.total);
        EXPECT_EQ((Style() & WS_VSCROLL) != 0, c.vertical) << c.total.cx << "x" << c.total.cy;
        EXPECT_EQ((Style() & WS_HSCROLL) != 0, c.horizontal) << c.total.cx << "x" << c.total.cy;
        if (c.vertical) {
            SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
            ASSERT_TRUE(GetScrollInfo(hwnd, SB_VERT, &info));
            EXPECT_EQ(info.nMax, c.total.cy - 1);
            EXPECT_EQ(info.nPage, static_cast<UINT>(Client().bottom)) << c.total.cx;
        }
    }
}

TEST_F(ScrollViewTest, TapsOnTheBarMoveTheViewAndPositionsStayInRange) {
    view->SetScrollSizes(MM_TEXT, CSize(100, 600), CSize(0, 100), CSize(0, 20));
    platform::ui::PumpMessages();
    const int limit = 600 - Client().bottom;
    RECT window{};
    GetWindowRect(hwnd, &window);
    EXPECT_EQ(Pixel(window.left + 5, window.top + 5), Rgb(upperColour));

    const int thickness = GetSystemMetrics(SM_CXVSCROLL);
    TapVerticalBar(thickness / 2); // the down arrow: one line
    EXPECT_EQ(view->GetScrollPosition().y, 20);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 20);
    TapVerticalBar(thickness + 4); // the track below the thumb: one page
    EXPECT_EQ(view->GetScrollPosition().y, 120);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 120);

    struct Case {
        POINT asked;
        int expected;
    };
    const Case cases[] = {{{0, 300}, 300}, {{0, 5000}, limit}, {{0, -40}, 0}, {{80, 10}, 10}};
    for (const auto& c : cases) {
        view->ScrollToPosition(c.asked);
        platform::ui::PumpMessages();
        EXPECT_EQ(view->GetScrollPosition().y, c.expected) << c.asked.y;
        EXPECT_EQ(view->GetScrollPosition().x, 0) << "no horizontal range";
        EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), c.expected) << c.asked.y;
        // The drawing moved with the position: the band at the view's top edge.
        EXPECT_EQ(Pixel(window.left + 5, window.top + 1),
                  Rgb(c.expected >= bandEdge ? lowerColour : upperColour))
            << c.asked.y;
    }

    // Growing the view, or shrinking the content, pulls the position back into range.
    view->ScrollToPosition(CPoint(0, limit));
    MoveWindow(hwnd, 0, 0, 150, 250, TRUE);
    EXPECT_EQ(view->GetScrollPosition().y, 600 - Client().bottom);
    view->SetScrollSizes(MM_TEXT, CSize(100, 100));
    EXPECT_EQ(view->GetScrollPosition().y, 0);
    EXPECT_EQ(Style() & WS_VSCROLL, 0u);
}

} // namespace

namespace {

LRESULT CALLBACK CoverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client{};
        GetClientRect(hwnd, &client);
        HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A box that lay over part of a bar and part of the view's content leaves neither: the bar
// is drawn again where it was covered, as the content is.
TEST_F(ScrollViewTest, ABarPartlyCoveredIsDrawnAgainWhenTheCoverGoes) {
    static const bool registered = [] {
        WNDCLASS cover{};
        cover.lpfnWndProc = CoverProc;
        cover.lpszClassName = L"ScrollViewCover";
        return RegisterClass(&cover) != 0;
    }();
    ASSERT_TRUE(registered);
    view->SetScrollSizes(MM_TEXT, CSize(100, 600));
    platform::ui::PumpMessages();
    RECT window{};
    GetWindowRect(hwnd, &window);
    const int barLeft = window.right - GetSystemMetrics(SM_CXVSCROLL);
    const QImage before = platform::ui::GrabScreen();
    for (const int overBar : {3, GetSystemMetrics(SM_CXVSCROLL)}) {
        SCOPED_TRACE(overBar);
        HWND cover =
            CreateWindowEx(0, L"ScrollViewCover", L"", WS_POPUP | WS_VISIBLE, barLeft - 20,
                           window.top + 30, 20 + overBar, 40, nullptr, nullptr, nullptr, nullptr);
        platform::ui::PumpMessages();
        ASSERT_EQ(Pixel(barLeft + 1, window.top + 40), Rgb(RGB(0, 200, 0)));
        DestroyWindow(cover);
        platform::ui::PumpMessages();
        const QImage after = platform::ui::GrabScreen();
        for (int y = window.top + 30; y < window.top + 70; ++y)
            for (int x = barLeft - 20; x < window.right; ++x)
                ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
    }
}

} // namespace

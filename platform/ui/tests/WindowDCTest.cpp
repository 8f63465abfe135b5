// The framework's window DCs: where their origin lies, what they clip, what they validate and
// that they release their DC.

#include "UiTestSupport.h"

#include "platform/ui/WindowDC.h"
#include "platform/ui/Wnd.h"

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace uitest::window_dc_test {

using platform::ui::PumpMessages;

namespace {

constexpr COLORREF blue = RGB(0, 0, 200);
constexpr COLORREF green = RGB(0, 180, 0);
constexpr COLORREF red = RGB(220, 0, 0);

// A bordered window at (20, 40), 100 x 80, with a green child at client (10, 10), 20 x 20.
class WindowDCTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        hwnd = Keep(MakePainter(blue, 20, 40, 100, 80, nullptr, WS_VISIBLE | WS_BORDER));
        child = MakePainter(green, 10, 10, 20, 20, hwnd, WS_VISIBLE);
        PumpMessages();
        wnd.Attach(hwnd);
    }
    void TearDown() override {
        wnd.Detach();
        UiTest::TearDown();
    }
    HWND hwnd = nullptr;
    HWND child = nullptr;
    CWnd wnd;
};

TEST_F(WindowDCTest, PaintDcCoversTheUpdateRegionClipsChildrenAndValidates) {
    RECT part{40, 5, 60, 30};
    InvalidateRect(hwnd, &part, FALSE);
    {
        CPaintDC dc(&wnd);
        ASSERT_NE(dc.GetSafeHdc(), nullptr);
        EXPECT_EQ(dc.m_ps.hdc, dc.GetSafeHdc());
        EXPECT_EQ(dc.m_ps.rcPaint.left, 40);
        EXPECT_EQ(dc.m_ps.rcPaint.top, 5);
        EXPECT_EQ(dc.m_ps.rcPaint.right, 60);
        EXPECT_EQ(dc.m_ps.rcPaint.bottom, 30);
        dc.FillSolidRect(-5, -5, 200, 200, red); // everything, frame and child included
    }
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE)) << "EndPaint validated";
    // Client (0, 0) is screen (21, 41): inside the border of one pixel.
    EXPECT_EQ(Pixel(21 + 45, 41 + 10), Rgb(red));
    EXPECT_EQ(Pixel(21 + 5, 41 + 5), Rgb(blue)) << "outside the update region";
    EXPECT_EQ(Pixel(21 + 15, 41 + 15), Rgb(green)) << "the child is clipped out";
    EXPECT_NE(Pixel(20, 41 + 10), Rgb(red)) << "the frame is not the client area";
    MSG msg{};
    EXPECT_FALSE(PeekMessage(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(WindowDCTest, ClientAndWindowDcsDrawFromTheirOriginsAndRelease) {
    HDC clientHandle = nullptr;
    {
        CClientDC dc(&wnd);
        clientHandle = dc.GetSafeHdc();
        ASSERT_NE(clientHandle, nullptr);
        dc.SetPixel(0, 0, red);
        dc.SetPixel(15, 15, red); // on the child: clipped
        dc.SetPixel(-1, 0, red);  // on the frame: clipped
    }
    EXPECT_EQ(Pixel(21, 41), Rgb(red));
    EXPECT_EQ(Pixel(21 + 15, 41 + 15), Rgb(green));
    EXPECT_NE(Pixel(20, 41), Rgb(red));
    EXPECT_EQ(GetPixel(clientHandle, 0, 0), CLR_INVALID) << "released with the object";

    {
        CWindowDC dc(&wnd);
        ASSERT_NE(dc.GetSafeHdc(), nullptr);
        dc.SetPixel(0, 0, red); // the frame's corner
        dc.SetPixel(99, 79, red);
        dc.SetPixel(100, 80, red); // outside the window
    }
    EXPECT_EQ(Pixel(20, 40), Rgb(red));
    EXPECT_EQ(Pixel(119, 119), Rgb(red));
    EXPECT_NE(Pixel(120, 120), Rgb(red));
}

TEST_F(WindowDCTest, ForADestroyedWindowTheDcsAreEmptyAndDrawingFails) {
    // An object still holding the handle of a window that is gone.
    CWnd stale;
    stale.m_hWnd = MakePainter(blue, 0, 0, 10, 10, nullptr, 0);
    DestroyWindow(stale.m_hWnd);
    {
        CPaintDC paint(&stale);
        EXPECT_EQ(paint.GetSafeHdc(), nullptr);
        EXPECT_EQ(paint.SetPixel(0, 0, red), CLR_INVALID);
        CClientDC client(&stale);
        EXPECT_EQ(client.GetSafeHdc(), nullptr);
        CWindowDC window(&stale);
        EXPECT_EQ(window.GetSafeHdc(), nullptr);
    }
    CPaintDC none(nullptr);
    EXPECT_EQ(none.GetSafeHdc(), nullptr);
    stale.m_hWnd = nullptr;
}

} // namespace

} // namespace uitest::window_dc_test

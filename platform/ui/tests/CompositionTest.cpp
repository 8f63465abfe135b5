// Composition of the screen from visible windows: z-order, clipping, frames, invalidation.

#include "UiTestSupport.h"

#include <barrier>
#include <thread>

using namespace uitest;
using platform::ui::PumpMessages;

namespace {

// Builds small trees of solid-coloured windows, lets their paints run, and reads single screen
// pixels back to decide which window owns each spot. The usual order is to create or change
// windows, call PumpMessages so that pending paints are made, then compare Pixel with a colour; a
// pixel read before the pump could still show the old picture. Where the question is which window
// was asked to paint, the journal is emptied with Take and later counted per window and message.
// The colours differ so that one pixel is enough to name its window.
constexpr COLORREF blue = RGB(0, 0, 200);
constexpr COLORREF green = RGB(0, 180, 0);
constexpr COLORREF yellow = RGB(230, 230, 0);

class CompositionTest : public UiTest {};

TEST_F(CompositionTest, SiblingsAndChildrenClipEachOtherInZOrder) {
    HWND parent = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    MakePainter(green, 10, 10, 100, 100, parent, WS_VISIBLE);
    HWND second = MakePainter(yellow, 50, 50, 100, 100, parent, WS_VISIBLE);
    PumpMessages();

    // Screen = parent's client + child position.
    EXPECT_EQ(Pixel(5, 35), Rgb(blue));
    // Green covers screen x 10 to 109 and y 40 to 139, yellow x 50 to 149 and y 80 to 179. So (20,
    // 45) lies in green alone, (140, 140) in yellow alone, and (70, 90) in both.
    EXPECT_EQ(Pixel(20, 45), Rgb(green));
    EXPECT_EQ(Pixel(140, 140), Rgb(yellow));
    // The overlap belongs to the sibling higher in the z-order (the first created).
    EXPECT_EQ(Pixel(70, 90), Rgb(green));

    // Raising changes the order at once, but the overlap still holds green pixels until second has
    // repainted it, hence the pump before the next look.
    BringWindowToTop(second);
    PumpMessages();
    EXPECT_EQ(Pixel(70, 90), Rgb(yellow));
    EXPECT_EQ(Pixel(20, 45), Rgb(green));

    // A repaint of the parent never draws over its children.
    InvalidateRect(parent, nullptr, TRUE);
    PumpMessages();
    EXPECT_EQ(Pixel(20, 45), Rgb(green));
    EXPECT_EQ(Pixel(140, 140), Rgb(yellow));
    // (200, 200) is in the parent and outside both children, so the parent's own fill must show
    // there.
    EXPECT_EQ(Pixel(200, 200), Rgb(blue));
}

TEST_F(CompositionTest, ChildrenAreClippedToTheirParent) {
    HWND parent = Keep(MakePainter(blue, 20, 40, 100, 100, nullptr, WS_VISIBLE));
    // The parent ends at screen (120, 140) and the child starts at (100, 120), so just 20 by 20
    // pixels of the child can show. (110, 130) is inside that part, while (125, 130) is within the
    // child's own rectangle but past the parent's right edge.
    MakePainter(green, 80, 80, 100, 100, parent, WS_VISIBLE);
    PumpMessages();
    EXPECT_EQ(Pixel(110, 130), Rgb(green));
    // Outside the parent the child does not show.
    EXPECT_NE(Pixel(125, 130), Rgb(green));
}

TEST_F(CompositionTest, OnlyInvalidatedWindowsHearWmPaint) {
    HWND parent = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND first = MakePainter(green, 10, 10, 50, 50, parent, WS_VISIBLE);
    HWND second = MakePainter(yellow, 100, 10, 50, 50, parent, WS_VISIBLE);
    PumpMessages();
    // Drops the messages of creation and first paint, so that the counts below start from zero.
    TheJournal().Take();
    MSG msg{};
    // A paint message is made from a pending update region when the queue is looked at, so a peek
    // that finds nothing shows that no window is still due.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "nothing left to paint";

    RECT part{0, 0, 10, 10};
    InvalidateRect(second, &part, FALSE);
    PumpMessages();
    EXPECT_EQ(TheJournal().Count(second, WM_PAINT), 1);
    EXPECT_EQ(TheJournal().Count(first, WM_PAINT), 0);
    EXPECT_EQ(TheJournal().Count(parent, WM_PAINT), 0);
    EXPECT_EQ(TheJournal().Count(second, WM_ERASEBKGND), 0) << "invalidated without erasing";

    // Validated before its turn: no WM_PAINT at all.
    InvalidateRect(first, nullptr, TRUE);
    ValidateRect(first, nullptr);
    PumpMessages();
    EXPECT_EQ(TheJournal().Count(first, WM_PAINT), 0);

    // UpdateWindow paints at once, without a message loop.
    InvalidateRect(first, nullptr, TRUE);
    UpdateWindow(first);
    // The journal was not emptied since the validated case, where the count was 0, so this one
    // paint and one erase can come from UpdateWindow alone.
    EXPECT_EQ(TheJournal().Count(first, WM_PAINT), 1);
    EXPECT_EQ(TheJournal().Count(first, WM_ERASEBKGND), 1);
}

TEST_F(CompositionTest, EraseUsesTheClassBrushAndOnlyTheUpdateRegionIsTouched) {
    RegisterTestClasses();
    HWND plain = Keep(CreateWindowEx(0, L"TestPlain", L"", WS_POPUP | WS_VISIBLE, 20, 40, 60, 60,
                                     nullptr, nullptr, nullptr, nullptr));
    PumpMessages();
    EXPECT_EQ(Pixel(20, 40), Rgb(plainColour));
    // The window spans 60 pixels from (20, 40), so (79, 99) is its last pixel: the brush must
    // reach both corners.
    EXPECT_EQ(Pixel(79, 99), Rgb(plainColour));

    // Scribble over it through a window DC, then invalidate one corner only.
    HDC dc = GetDC(plain);
    RECT all{0, 0, 60, 60};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Drawing through a window DC leaves the update region alone, so the black stays until
    // something invalidates it.
    FillRect(dc, &all, black);
    ReleaseDC(plain, dc);
    // The corner covers screen x 20 to 29 and y 40 to 49. (25, 45) is erased back to the brush
    // colour, and (30, 50), the first pixel diagonally beyond it, must stay black.
    RECT corner{0, 0, 10, 10};
    InvalidateRect(plain, &corner, TRUE);
    PumpMessages();
    EXPECT_EQ(Pixel(25, 45), Rgb(plainColour));
    EXPECT_EQ(Pixel(30, 50), Rgb(RGB(0, 0, 0))) << "outside the update region";
}

TEST_F(CompositionTest, FramesShrinkTheClientAreaAndAreDrawn) {
    struct Case {
        DWORD style;
        DWORD exStyle;
        RECT insets; // left, top, right, bottom
    };
    // The insets are what each style takes from a 100 by 80 window. With WS_CAPTION the client
    // area is 98 by 62 and starts at screen (21, 57); a border and a client edge add up, 1 + 2 = 3
    // on each side.
    const Case cases[] = {
        {WS_BORDER, 0, {1, 1, 1, 1}},
        {WS_DLGFRAME, 0, {2, 2, 2, 2}},
        {WS_CAPTION, 0, {1, 17, 1, 1}},
        {0, WS_EX_CLIENTEDGE, {2, 2, 2, 2}},
        {WS_BORDER, WS_EX_CLIENTEDGE, {3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << std::hex << c.style << " ex " << c.exStyle);
        RegisterTestClasses();
        HWND hwnd =
            CreateWindowEx(c.exStyle, L"TestPainter", L"Title", WS_POPUP | WS_VISIBLE | c.style, 20,
                           40, 100, 80, nullptr, nullptr, nullptr, nullptr);
        // The painter takes its colour from GWL_USERDATA, which can be set only once the window
        // exists, so a full repaint is asked for afterwards.
        SetWindowLongPtr(hwnd, GWL_USERDATA, green);
        InvalidateRect(hwnd, nullptr, TRUE);
        PumpMessages();
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, 100 - c.insets.left - c.insets.right);
        EXPECT_EQ(client.bottom, 80 - c.insets.top - c.insets.bottom);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        EXPECT_EQ(origin.x, 20 + c.insets.left);
        EXPECT_EQ(origin.y, 40 + c.insets.top);
        EXPECT_EQ(Pixel(origin.x, origin.y), Rgb(green));
        // One pixel left of the client origin is the innermost column of the frame, which must not
        // carry the client's colour.
        EXPECT_NE(Pixel(origin.x - 1, origin.y), Rgb(green)) << "the frame is drawn";
        if (c.style & WS_BORDER) {
            EXPECT_EQ(Pixel(20, 40 + 40), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
        }
        // WS_CAPTION includes the WS_BORDER bit, so it needs a comparison with the whole mask; a
        // plain bit test would also take the bordered cases for captioned ones.
        if ((c.style & WS_CAPTION) == WS_CAPTION) {
            EXPECT_EQ(Pixel(115, 45), Rgb(GetSysColor(COLOR_ACTIVECAPTION)));
        }
        // The next case uses the same rectangle, so this window has to be gone before it starts.
        DestroyWindow(hwnd);
        PumpMessages();
    }
}

TEST_F(CompositionTest, MovingHidingAndDestroyingRepaintWhatWasBeneath) {
    HWND below = Keep(MakePainter(blue, 0, 30, 240, 200, nullptr, WS_VISIBLE));
    HWND above = Keep(MakePainter(green, 20, 50, 50, 50, nullptr, WS_VISIBLE));
    PumpMessages();
    // Of these top-level windows the later created one is on top, unlike sibling children, where
    // the first created keeps the overlap.
    EXPECT_EQ(Pixel(30, 60), Rgb(green));

    // The window leaves x 20 to 69 for x 120 to 169. (30, 60) tests the uncovered place and (130,
    // 60) the new one, and the window below is never invalidated by hand.
    MoveWindow(above, 120, 50, 50, 50, TRUE);
    PumpMessages();
    EXPECT_EQ(Pixel(30, 60), Rgb(blue));
    EXPECT_EQ(Pixel(130, 60), Rgb(green));

    ShowWindow(above, SW_HIDE);
    PumpMessages();
    EXPECT_EQ(Pixel(130, 60), Rgb(blue));

    ShowWindow(above, SW_SHOW);
    PumpMessages();
    EXPECT_EQ(Pixel(130, 60), Rgb(green));
    DestroyWindow(above);
    PumpMessages();
    EXPECT_EQ(Pixel(130, 60), Rgb(blue));
    (void)below;
}

TEST_F(CompositionTest, MappingPointsAndHitTesting) {
    HWND parent = Keep(MakePainter(blue, 10, 30, 200, 200, nullptr, WS_VISIBLE | WS_BORDER));
    HWND child = MakePainter(green, 20, 20, 50, 50, parent, WS_VISIBLE);
    HWND hidden = MakePainter(green, 100, 100, 50, 50, parent, 0);
    POINT point{5, 5};
    // The child sits at (20, 20) in the parent's client area, so its (5, 5) becomes (25, 25); the
    // parent's border plays no part between two client areas.
    MapWindowPoints(child, parent, &point, 1);
    EXPECT_EQ(point.x, 25);
    EXPECT_EQ(point.y, 25);
    point = {0, 0};
    ClientToScreen(child, &point);
    EXPECT_EQ(point.x, 10 + 1 + 20);
    EXPECT_EQ(point.y, 30 + 1 + 20);
    // The parent's client area starts at (11, 31) on the screen, its position plus the border, so
    // 31 - 11 gives back the child's 20.
    ScreenToClient(parent, &point);
    EXPECT_EQ(point.x, 20);

    EXPECT_EQ(WindowFromPoint(POINT{31 + 5, 51 + 5}), child);
    EXPECT_EQ(WindowFromPoint(POINT{15, 200}), parent);
    // The hidden child would cover screen x 111 to 160 and y 131 to 180, so the point is inside it
    // and must fall through to the parent.
    EXPECT_EQ(WindowFromPoint(POINT{131, 151}), parent) << "hidden children are not hit";
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{25, 25}), child);
    // A point in the client area but on no child gives the parent itself; a point outside the
    // client area gives null.
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{5, 5}), parent);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{500, 5}), nullptr);
    (void)hidden;
}

// A hidden window keeps what came due to paint, and the message loop, having found only hidden
// windows to paint, must look again once one shows, however it is shown.
TEST_F(CompositionTest, APaintThatCameDueWhileHiddenIsMadeWhenTheWindowShows) {
    HWND front = Keep(MakePainter(yellow, 0, 30, 60, 60, nullptr, WS_VISIBLE));
    HWND view = Keep(MakePainter(blue, 100, 100, 100, 100, nullptr, 0));
    // The control has WS_VISIBLE itself and is hidden only through its parent, so showing the view
    // is enough to make it due for painting.
    HWND control = MakePainter(green, 10, 10, 30, 30, view, WS_VISIBLE);
    PumpMessages();
    struct Case {
        const char* how;
        void (*show)(HWND);
    };
    const Case cases[] = {
        {"ShowWindow", [](HWND hwnd) { ShowWindow(hwnd, SW_SHOWNA); }},
        {"SetWindowPos",
         [](HWND hwnd) {
             SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                          SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Changes nothing in the first round, but hides the view again after the round before has
        // shown it.
        ShowWindow(view, SW_HIDE);
        PumpMessages();
        TheJournal().Take();
        InvalidateRect(view, nullptr, TRUE);
        InvalidateRect(control, nullptr, TRUE);
        PumpMessages();
        EXPECT_EQ(TheJournal().Count(view, WM_PAINT), 0);
        EXPECT_EQ(TheJournal().Count(control, WM_PAINT), 0);
        EXPECT_TRUE(GetUpdateRect(control, nullptr, FALSE)) << "kept while hidden";

        // Something else paints meanwhile; the hidden ones still wait.
        InvalidateRect(front, nullptr, FALSE);
        PumpMessages();
        EXPECT_EQ(TheJournal().Count(front, WM_PAINT), 1);
        EXPECT_EQ(TheJournal().Count(control, WM_PAINT), 0);

        c.show(view);
        PumpMessages();
        // What was kept while hidden and what showing adds must merge into one paint for each
        // window, not two.
        EXPECT_EQ(TheJournal().Count(view, WM_PAINT), 1);
        EXPECT_EQ(TheJournal().Count(control, WM_PAINT), 1);
        EXPECT_EQ(Pixel(150, 150), Rgb(blue));
        EXPECT_EQ(Pixel(115, 115), Rgb(green));
        EXPECT_FALSE(GetUpdateRect(control, nullptr, FALSE));
    }
}

TEST_F(CompositionTest, SetRedrawFalseHoldsBackPainting) {
    HWND hwnd = Keep(MakePainter(blue, 0, 30, 100, 100, nullptr, WS_VISIBLE));
    PumpMessages();
    TheJournal().Take();
    SendMessage(hwnd, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    PumpMessages();
    EXPECT_EQ(TheJournal().Count(hwnd, WM_PAINT), 0);
    SendMessage(hwnd, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    PumpMessages();
    // The count runs from before redraw was turned off, so the held-back invalidation must not add
    // a second paint.
    EXPECT_EQ(TheJournal().Count(hwnd, WM_PAINT), 1);
}

TEST_F(CompositionTest, TwoThreadsPaintOverlappingWindowsAtOnce) {
    // Each thread owns one window and repaints it over and over; the upper window's pixels
    // must never be overwritten by the lower one's painting, whichever thread runs when.
    constexpr int rounds = 200;
    // Three take part: the two painting threads and the main one. Each barrier starts a new phase
    // once all three have arrived, which lets done be used twice.
    std::barrier ready(3);
    std::barrier done(3);
    auto paintLoop = [&](COLORREF colour, int x, bool topmost) {
        // Created, pumped and destroyed on the same thread, because a window's messages go to the
        // thread that made it.
        HWND hwnd = MakePainter(colour, x, 40, 120, 120, nullptr, WS_VISIBLE);
        if (topmost)
            SetWindowLong(hwnd, GWL_EXSTYLE, WS_EX_TOPMOST);
        // Neither loop starts before both windows exist, so the painting really overlaps.
        ready.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) {
            InvalidateRect(hwnd, nullptr, TRUE);
            PumpMessages();
        }
        done.arrive_and_wait(); // main checks the pixels
        done.arrive_and_wait();
        DestroyWindow(hwnd);
    };
    std::thread lower(paintLoop, blue, 10, false);
    std::thread upper(paintLoop, green, 70, true);
    ready.arrive_and_wait();
    done.arrive_and_wait();
    // Give the last exposures (from the other thread's creation) a chance to be painted.
    EXPECT_EQ(Pixel(20, 100), Rgb(blue));
    // The lower window spans x 10 to 129 and the upper x 70 to 189, so x 100 is in both, while 20
    // and 180 each lie in one. These are EXPECT checks because an early return would destroy
    // threads not yet joined and end the process.
    EXPECT_EQ(Pixel(100, 100), Rgb(green)) << "the overlap belongs to the upper window";
    EXPECT_EQ(Pixel(180, 100), Rgb(green));
    // The second arrival lets the threads destroy their windows; until then both wait, so the
    // pixels hold still while they are read.
    done.arrive_and_wait();
    lower.join();
    upper.join();
}

} // namespace

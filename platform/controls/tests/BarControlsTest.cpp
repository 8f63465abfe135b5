// Up-down, track bar, progress bar and scroll bars: messages, taps and keys against positions
// and the scroll messages the parent hears.

#include "BasicControlTest.h"

#include "platform/controls/Edit.h"
#include "platform/controls/ListBox.h"
#include "platform/controls/ProgressCtrl.h"
#include "platform/controls/ScrollBar.h"
#include "platform/controls/SliderCtrl.h"
#include "platform/controls/SpinButtonCtrl.h"

using namespace controltest;

namespace {

// Adds nothing to ControlTest; the separate type gives these tests their own suite name. The other
// empty fixtures below do the same.
class UpDownTest : public ControlTest {};

TEST_F(UpDownTest, ArrowsMoveTheBuddysNumberWithinTheRange) {
    HWND buddy = Make(WC_EDIT, L"", ES_NUMBER, 108, 34, 40, 12, 1129);
    // UDS_AUTOBUDDY picks the window created just before, so the edit must be made first. The
    // position 0, 0 doesn't matter, since UDS_ALIGNRIGHT places the control at its buddy's edge.
    HWND spin =
        Make(UPDOWN_CLASS, L"", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_AUTOBUDDY, 0,
             0, 11, 12, 1128);
    EXPECT_EQ(SendMessage(spin, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(buddy));
    // Aligned right of its buddy, which gave up the room.
    RECT buddyRect{}, spinRect{};
    GetWindowRect(buddy, &buddyRect);
    GetWindowRect(spin, &spinRect);
    EXPECT_EQ(buddyRect.right, spinRect.left);
    // Together they still cover the 40 pixels the edit was created with.
    EXPECT_EQ(spinRect.right - buddyRect.left, 40);
    // The low word is the upper limit and the high word the lower one, so this is the range 0 to
    // 5.
    SendMessage(spin, UDM_SETRANGE, 0, MAKELPARAM(5, 0));
    SendMessage(spin, UDM_SETPOS, 0, MAKELPARAM(2, 0));
    EXPECT_EQ(platform::controls::WindowTextOf(buddy), L"2");
    // Drops what the setup made the parent hear, so that the next Take() returns only the effects
    // of the tap.
    Take();
    Tap(spin, 5, 2); // the upper half
    EXPECT_EQ(platform::controls::WindowTextOf(buddy), L"3");
    EXPECT_EQ(LOWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), 3);
    std::vector<Heard> heard;
    for (const auto& entry : Take())
        if (entry.from == spin) // the buddy's own EN_CHANGE aside
            heard.push_back(entry);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_NOTIFY));
    EXPECT_EQ(heard[0].code, UDN_DELTAPOS);
    // The fourth field is the position sent along, already the new value 3.
    EXPECT_EQ(heard[1], (Heard{WM_VSCROLL, SB_THUMBPOSITION, 0, 3, spin}));
    EXPECT_EQ(heard[2], (Heard{WM_VSCROLL, SB_ENDSCROLL, 0, 3, spin}));
    // Arrow keys on the buddy; the top of the range holds.
    SetFocus(buddy);
    // Starting at 3, four presses give 4, 5, 5, 5: without UDS_WRAP the value stops at the upper
    // limit.
    for (int i = 0; i < 4; ++i)
        Key(VK_UP);
    EXPECT_EQ(platform::controls::WindowTextOf(buddy), L"5");
    Key(VK_DOWN);
    EXPECT_EQ(LOWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), 4);
    // The parent may refuse a change.
    NotifyResult() = TRUE;
    // A nonzero answer to UDN_DELTAPOS vetoes the step. The tap is in the lower half and would
    // otherwise have taken 4 to 3.
    Tap(spin, 5, 10);
    EXPECT_EQ(LOWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), 4);
    // A buddy text that is no number reads as an error.
    SetWindowText(buddy, L"x");
    // UDM_GETPOS reports the position in the low word and an error flag in the high word.
    EXPECT_NE(HIWORD(SendMessage(spin, UDM_GETPOS, 0, 0)), 0);
}

TEST_F(UpDownTest, RangesWrapAndDefaults) {
    HWND spin = Make(UPDOWN_CLASS, L"", UDS_WRAP, 10, 10, 12, 24, 1130);
    EXPECT_EQ(SendMessage(spin, UDM_GETRANGE, 0, 0), MAKELONG(0, 100)); // upper 0, lower 100
    // The 32-bit message takes the lower limit first, the reverse of the word order in
    // UDM_SETRANGE.
    SendMessage(spin, UDM_SETRANGE32, 1, 3);
    SendMessage(spin, UDM_SETPOS32, 0, 3);
    // A step up from the maximum 3 wraps round to 1, because of UDS_WRAP.
    Tap(spin, 5, 4);
    // Starts as TRUE so that the later FALSE proves the control wrote to it.
    BOOL error = TRUE;
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 1);
    EXPECT_FALSE(error);
    // Returns the position before the change, 1, and not the clamped new one.
    EXPECT_EQ(SendMessage(spin, UDM_SETPOS32, 0, 99), 1);
    EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), 3); // clamped
    // Only bases 10 and 16 are accepted. The refused 7 returns 0 and leaves the base alone, which
    // is why the next call reports 10 as the previous one.
    EXPECT_EQ(SendMessage(spin, UDM_SETBASE, 7, 0), 0);
    EXPECT_EQ(SendMessage(spin, UDM_SETBASE, 16, 0), 10);
    CSpinButtonCtrl wrapper;
    wrapper.Attach(spin);
    int lower = 0, upper = 0;
    wrapper.GetRange32(lower, upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    // The control was made without UDS_AUTOBUDDY, so it has no buddy.
    EXPECT_EQ(wrapper.GetBuddy(), nullptr);
    // Releases the handle, so the wrapper goes out of scope without holding a window it didn't
    // create.
    wrapper.Detach();
}

class TrackBarTest : public ControlTest {};

TEST_F(TrackBarTest, TapsKeysAndDragsReportTheirCodes) {
    HWND slider = Make(TRACKBAR_CLASS, L"", TBS_AUTOTICKS, 10, 10, 110, 30, 131);
    SendMessage(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    SendMessage(slider, TBM_SETPOS, TRUE, 50);
    Take();
    RECT thumb{};
    SendMessage(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // A page is a fifth of the range of 100, so one tap takes 50 to 70.
    Tap(slider, 100, 15); // right of the thumb: a page
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 70);
    // Page codes carry no position, hence the zeros; a parent has to ask with TBM_GETPOS. Each
    // finished action closes with TB_ENDTRACK.
    EXPECT_EQ(Take(), (std::vector<Heard>{{WM_HSCROLL, TB_PAGEDOWN, 0, 0, slider},
                                          {WM_HSCROLL, TB_ENDTRACK, 0, 0, slider}}));
    // The tap has given the slider the focus, so the key reaches it and moves one line, 70 to 69.
    Key(VK_LEFT);
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 69);
    EXPECT_EQ(TakeCodes(WM_HSCROLL), (std::vector<UINT>{TB_LINEUP, TB_ENDTRACK}));
    // Dragging the thumb to the left end.
    SendMessage(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // The drag must begin on the thumb, or it would count as a page tap. That is why the rectangle
    // is fetched again after the thumb has moved.
    const POINT from = OnScreen(slider, (thumb.left + thumb.right) / 2, 15);
    const POINT to = OnScreen(slider, 0, 15);
    platform::ui::InjectPenDown(from.x, from.y);
    platform::ui::InjectPenMove(to.x, to.y);
    platform::ui::InjectPenUp(to.x, to.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 0);
    // Here the zero in the fourth field is a real position: the thumb codes carry it, and the drag
    // ends at the minimum.
    EXPECT_EQ(Take(), (std::vector<Heard>{{WM_HSCROLL, TB_THUMBTRACK, 0, 0, slider},
                                          {WM_HSCROLL, TB_THUMBPOSITION, 0, 0, slider},
                                          {WM_HSCROLL, TB_ENDTRACK, 0, 0, slider}}));
}

TEST_F(TrackBarTest, RangeTicksAndSizes) {
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, CRect(0, 0, 120, 30),
                              CWnd::FromHandle(parent), 132));
    slider.SetRange(0, 100, TRUE);
    slider.SetPos(150);
    EXPECT_EQ(slider.GetPos(), 100);
    slider.SetPos(-5);
    EXPECT_EQ(slider.GetPos(), 0);
    slider.SetTicFreq(25);
    // Ticks at 0, 25, 50, 75 and 100; both ends count.
    EXPECT_EQ(slider.GetNumTics(), 5u);
    // 101 lies outside the range and is refused, so the tick at 10 is the sixth.
    EXPECT_FALSE(slider.SetTic(101));
    EXPECT_TRUE(slider.SetTic(10));
    EXPECT_EQ(slider.GetNumTics(), 6u);
    EXPECT_EQ(slider.GetPageSize(), 20);
    // Returns the previous line size, whose default is 1.
    EXPECT_EQ(slider.SetLineSize(5), 1);
    slider.SetRange(10, 20);
    // The position was 0; narrowing the range to 10 to 20 pulls it up to the new minimum.
    EXPECT_EQ(slider.GetPos(), 10);
    slider.DestroyWindow();
}

class ProgressTest : public ControlTest {};

TEST_F(ProgressTest, PositionStaysWithinTheRange) {
    HWND bar = Make(PROGRESS_CLASS, L"", 0, 10, 10, 102, 12, 1007);
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected; // the previous position, or the message's own result
        int posAfter;
    };
    // The rows run in order on one bar, each starting where the last one ended. With range 0 to 50
    // and step 40 the position goes 0, 40, 50 (80 cut off), 0 (-20 cut off), 25, 50 (500 cut off).
    // Messages that move it return the position before the move, while PBM_GETRANGE returns the
    // lower limit for TRUE and the upper one for FALSE.
    const Case cases[] = {
        {PBM_SETRANGE32, 0, 50, MAKELONG(0, 100), 0},
        {PBM_SETSTEP, 40, 0, 10, 0},
        {PBM_STEPIT, 0, 0, 0, 40},
        {PBM_STEPIT, 0, 0, 40, 50}, // past the end: stays full
        {PBM_DELTAPOS, static_cast<WPARAM>(-70), 0, 50, 0},
        {PBM_SETPOS, 25, 0, 0, 25},
        {PBM_SETPOS, 500, 0, 25, 50},
        {PBM_GETRANGE, TRUE, 0, 0, 50},
        {PBM_GETRANGE, FALSE, 0, 50, 50},
    };
    // Both checks print the message number, which tells the failing row apart.
    for (const auto& c : cases) {
        EXPECT_EQ(SendMessage(bar, c.message, c.wParam, c.lParam), c.expected) << c.message;
        EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), c.posAfter) << c.message;
    }
}

TEST_F(ProgressTest, TheFilledPartFollowsThePosition) {
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, CRect(10, 10, 112, 22),
                           CWnd::FromHandle(parent), 1008));
    bar.SetRange(0, 100);
    bar.SetPos(50);
    // One-pixel frame, then 100 pixels inside: half of them filled.
    EXPECT_EQ(PixelOf(bar, 0, 6), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    // Half of the inner 100 pixels are columns 1 to 50, so 50 is the last filled column and 52 is
    // already background.
    EXPECT_EQ(PixelOf(bar, 2, 6), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(PixelOf(bar, 50, 6), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(PixelOf(bar, 52, 6), Rgb(GetSysColor(COLOR_WINDOW)));
    // Returns the old position and advances by the default step of 10. At 60 the fill reaches
    // column 60, which covers the pixel checked next.
    EXPECT_EQ(bar.StepIt(), 50);
    EXPECT_EQ(PixelOf(bar, 58, 6), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    bar.DestroyWindow();
}

class ScrollBarTest : public ControlTest {};

TEST_F(ScrollBarTest, ControlBarsReportTapsToTheParent) {
    HWND bar = Make(WC_SCROLLBAR, L"", SBS_VERT, 200, 10, 13, 100, 140);
    // Fields in order: size, mask, minimum, maximum, page, position, track position. The call
    // returns the resulting position.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 99, 10, 40, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 40);
    Take();
    struct Case {
        int y;
        UINT code;
    };
    // The first two points hit the arrows at either end; 15 and 80 fall on the track above and
    // below the thumb.
    const Case cases[] = {{3, SB_LINEUP}, {96, SB_LINEDOWN}, {15, SB_PAGEUP}, {80, SB_PAGEDOWN}};
    for (const auto& c : cases) {
        Tap(bar, 6, c.y);
        platform::ui::PumpMessages();
        const auto heard = Take();
        // ASSERT rather than EXPECT, because the lines below index heard[0] and heard[1].
        ASSERT_EQ(heard.size(), 2u) << c.y;
        EXPECT_EQ(heard[0], (Heard{WM_VSCROLL, c.code, 0, 0, bar}));
        EXPECT_EQ(heard[1].code, static_cast<UINT>(SB_ENDSCROLL));
        // A second tap far away, so the next one is no double tap.
        platform::ui::InjectTap(5, 300);
        platform::ui::PumpMessages();
        Take();
    }
    // The position is the owner's to set: the taps changed nothing.
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 40);
}

TEST_F(ScrollBarTest, InfoIsClampedAndBadCallsFail) {
    HWND bar = Make(WC_SCROLLBAR, L"", SBS_HORZ, 10, 10, 100, 13, 141);
    struct Case {
        UINT mask;
        int min;
        int max;
        UINT page;
        int pos;
        int expectedPos;
    };
    // One bar goes through all rows, so the clamping builds up: 50 is cut to the maximum 10, a
    // page of 4 then lowers it to 10 - 4 + 1 = 7, and the range 20 to 30 lifts 0 to 20 although no
    // position was given. Fields whose mask bit is missing are ignored.
    const Case cases[] = {
        {SIF_RANGE | SIF_POS, 0, 10, 0, 5, 5},
        {SIF_POS, 0, 0, 0, 50, 10},
        {SIF_PAGE, 0, 0, 4, 0, 7}, // the last page starts at max - page + 1
        {SIF_POS, 0, 0, 0, -3, 0},
        {SIF_RANGE, 20, 30, 0, 0, 20},
    };
    for (const auto& c : cases) {
        SCROLLINFO info{sizeof(SCROLLINFO), c.mask, c.min, c.max, c.page, c.pos, 0};
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, FALSE), c.expectedPos);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.expectedPos);
    }
    int low = 0, high = 0;
    EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &low, &high));
    EXPECT_EQ(low, 20);
    EXPECT_EQ(high, 30);
    // The size field is checked first: a structure of the wrong size is refused even though its
    // mask is valid.
    SCROLLINFO bad{sizeof(SCROLLINFO) + 1, SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GetScrollInfo(bar, SB_CTL, &bad));
    EXPECT_FALSE(GetScrollInfo(bar, SB_CTL, nullptr));
    EXPECT_FALSE(GetScrollRange(bar, SB_CTL, nullptr, &high));
    EXPECT_EQ(SetScrollInfo(nullptr, SB_VERT, &bad, TRUE), 0);
    // The minimum lies above the maximum, so the range is refused.
    EXPECT_FALSE(SetScrollRange(bar, SB_CTL, 5, 1, TRUE));
    // SB_CTL is only for scroll bar controls.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GetScrollInfo(parent, SB_CTL, &info));
    // A message meant for list boxes has to come back as LB_ERR, since 0 would read as an empty
    // list.
    EXPECT_EQ(SendMessage(bar, LB_GETCOUNT, 0, 0), LB_ERR);
}

TEST_F(ScrollBarTest, WindowBarsShowWhileTheRangeNeedsThemAndTakeRoomFromTheClient) {
    HWND window = Make(WC_STATIC, L"", 0, 10, 10, 100, 80, 142);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GetScrollInfo(window, SB_VERT, &info)); // no bar yet
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 100);
    SetScrollRange(window, SB_VERT, 0, 50, TRUE);
    // The style bit follows the bar, so it shows whether the bar is visible.
    EXPECT_NE(GetWindowLong(window, GWL_STYLE) & WS_VSCROLL, 0);
    GetClientRect(window, &client);
    // The window keeps its size; the bar's width comes off the client area.
    EXPECT_EQ(client.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 30, TRUE), 0);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 30);
    // The bar is drawn in the frame: its down arrow's frame at the bottom right.
    EXPECT_EQ(PixelOf(window, 99, 79), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    // An empty range hides it; SIF_DISABLENOSCROLL keeps it.
    SetScrollRange(window, SB_VERT, 0, 0, TRUE);
    EXPECT_EQ(GetWindowLong(window, GWL_STYLE) & WS_VSCROLL, 0);
    // The same empty range as before, but with the flag the bar stays instead of disappearing.
    SCROLLINFO keep{sizeof(SCROLLINFO), SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, 0, 0, 0};
    SetScrollInfo(window, SB_VERT, &keep, TRUE);
    EXPECT_NE(GetWindowLong(window, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_TRUE(ShowScrollBar(window, SB_VERT, FALSE));
    EXPECT_EQ(GetWindowLong(window, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_FALSE(ShowScrollBar(nullptr, SB_VERT, TRUE));
}

} // namespace

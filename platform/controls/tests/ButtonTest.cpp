// Buttons and statics: taps, keys and messages against their states, notifications and pixels.

#include "BasicControlTest.h"

#include "platform/controls/Button.h"
#include "platform/controls/Static.h"
#include "platform/ui/Dialog.h"

using namespace controltest;

namespace {

class ButtonTest : public ControlTest {};

// Each row creates one button and taps it once per listed value, so the list gives both the number
// of taps and the check state expected after each. For BS_AUTO3STATE the three taps run through
// checked, indeterminate and back to unchecked.
TEST_F(ButtonTest, TapsChangeTheStateOfEachKindAndNotifyTheParent) {
    struct Case {
        DWORD style;
        std::vector<LRESULT> checksAfterEachTap;
    };
    const Case cases[] = {
        {BS_PUSHBUTTON, {BST_UNCHECKED, BST_UNCHECKED}},
        {BS_DEFPUSHBUTTON, {BST_UNCHECKED}},
        {BS_CHECKBOX, {BST_UNCHECKED, BST_UNCHECKED}}, // the parent decides
        {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
        {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
        {BS_RADIOBUTTON, {BST_UNCHECKED}},
        {BS_AUTORADIOBUTTON, {BST_CHECKED}}, // a second quick tap is a double tap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        HWND button = Make(WC_BUTTON, L"Go", c.style, 10, 10, 80, 20, 100);
        // Drops whatever creation recorded, so that the first comparison below sees the tap alone.
        Take();
        for (LRESULT expected : c.checksAfterEachTap) {
            Tap(button, 40, 10);
            EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), expected);
            // Comparing the complete journal proves that a tap sends exactly one notification,
            // with the right id and sender. Take also empties it for the next tap.
            EXPECT_EQ(Take(), (std::vector<Heard>{{WM_COMMAND, BN_CLICKED, 100, 0, button}}));
        }
        // The next row puts its button in the same place with the same id, so this one has to go
        // first.
        DestroyWindow(button);
    }
}

// The journal is read only at the end, so one check covers both the tap on the group box and the
// stroke that leaves the push button.
TEST_F(ButtonTest, GroupBoxesIgnoreTapsAndAPenLeavingTheButtonClicksNothing) {
    HWND group = Make(WC_BUTTON, L"Ring", BS_GROUPBOX, 0, 0, 200, 100, 101);
    Tap(group, 100, 50);
    HWND button = Make(WC_BUTTON, L"Dial", BS_PUSHBUTTON, 10, 120, 80, 20, 102);
    const POINT inside = OnScreen(button, 40, 10);
    // The button is 20 high, so client y 60 lies 40 pixels below its lower edge.
    const POINT outside = OnScreen(button, 40, 60);
    platform::ui::InjectPenDown(inside.x, inside.y);
    platform::ui::PumpMessages();
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    platform::ui::InjectPenMove(outside.x, outside.y);
    platform::ui::PumpMessages();
    // The pushed look follows the pen while it is still down: leaving the button clears BST_PUSHED
    // before the pen lifts.
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    platform::ui::InjectPenUp(outside.x, outside.y);
    platform::ui::PumpMessages();
    EXPECT_TRUE(TakeCodes(WM_COMMAND).empty());
}

TEST_F(ButtonTest, GroupBoxesPaintTheParentsBackgroundWithTheLabelInTheTopBorder) {
    // Set before the box is created, so that its first paint already asks for this brush. TearDown
    // deletes it.
    ParentBrush() = CreateSolidBrush(RGB(0x20, 0x90, 0x40));
    const QRgb back = Rgb(RGB(0x20, 0x90, 0x40));
    // Whatever the screen held where the box lies (another page's controls) is painted over.
    HWND group = Make(WC_BUTTON, L"Ring Tone", BS_GROUPBOX, 10, 10, 200, 100, 103);
    HDC dc = GetDC(group);
    RECT stain{0, 0, 200, 100};
    // Blackens the box's whole area, then invalidates it with erasing on. A box that painted just
    // its border and label would leave black inside, and the pixel checks below would fail.
    FillRect(dc, &stain, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(group, dc);
    InvalidateRect(group, nullptr, TRUE);
    EXPECT_EQ(PixelOf(group, 80, 60), back) << "the inside";
    EXPECT_EQ(PixelOf(group, 5, 60), back);

    // The border: the left edge is drawn; the top edge runs beside the label, not under it.
    const QImage shot = platform::ui::GrabScreen();
    const POINT origin = OnScreen(group, 0, 0);
    int borderRow = -1;
    // Looks down column 190, near the right edge and clear of the label, for the first row that
    // isn't background. That row is the top border. If the first 20 rows hold none, borderRow
    // stays -1 and the assertion fails, as it does for a border in row 0.
    for (int y = 0; y < 20 && borderRow < 0; ++y)
        if ((shot.pixel(origin.x + 190, origin.y + y) | 0xFF000000u) != back)
            borderRow = y;
    ASSERT_GT(borderRow, 0) << "the top border sits at the label's middle, not at the top";
    EXPECT_NE(shot.pixel(origin.x, origin.y + 60) | 0xFF000000u, back) << "left border";
    int ink = 0;
    // Counts non-background pixels where the label is expected, in a band centred on the border
    // row. With the border in row 6, for example, y runs from 0 to 12.
    for (int x = 8; x < 60; ++x)
        for (int y = 0; y < borderRow * 2 + 1; ++y)
            if ((shot.pixel(origin.x + x, origin.y + y) | 0xFF000000u) != back)
                ++ink;
    EXPECT_GT(ink, 20) << "the label's text";
    // Column 2 lies left of the label area, which starts at column 8, so the border must show
    // there.
    EXPECT_NE(shot.pixel(origin.x + 2, origin.y + borderRow) | 0xFF000000u, back)
        << "the border before the label";
}

// WS_GROUP starts a group, so 201 to 203 belong together and 204 opens the next. One button
// outside the group and a check box are checked beforehand to show that a tap on 203 clears 201
// but leaves those two alone.
TEST_F(ButtonTest, AutoRadioButtonsClearTheOthersOfTheirGroupOnly) {
    HWND first = Make(WC_BUTTON, L"A", BS_AUTORADIOBUTTON | WS_GROUP, 10, 10, 80, 16, 201);
    HWND second = Make(WC_BUTTON, L"B", BS_AUTORADIOBUTTON, 10, 30, 80, 16, 202);
    HWND third = Make(WC_BUTTON, L"C", BS_AUTORADIOBUTTON, 10, 50, 80, 16, 203);
    HWND otherGroup = Make(WC_BUTTON, L"X", BS_AUTORADIOBUTTON | WS_GROUP, 10, 70, 80, 16, 204);
    HWND check = Make(WC_BUTTON, L"Y", BS_AUTOCHECKBOX, 10, 90, 80, 16, 205);
    SendMessage(first, BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(otherGroup, BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
    Tap(third, 5, 8);
    EXPECT_EQ(SendMessage(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessage(second, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessage(third, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(otherGroup, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The dialog function finds the button by its id among the parent's children, although the
    // parent is an ordinary window.
    EXPECT_EQ(IsDlgButtonChecked(parent, 203), BST_CHECKED);
    Take();
    // A second tap on the same spot right after the first counts as a double tap, so the parent
    // hears BN_DOUBLECLICKED and no further BN_CLICKED. The Take before it removes the first tap's
    // entry.
    Tap(third, 5, 8);
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{BN_DOUBLECLICKED}));
    // The dialog calls work on them too.
    CheckRadioButton(parent, 201, 203, 202);
    // The call names the range 201 to 203 and the button to check, 202, so the mark moves from the
    // third button to the second.
    EXPECT_EQ(SendMessage(second, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(third, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// BS_NOTIFY is what makes the button report focus changes. The codes are compared in order of
// arrival: focus gained, the click from the space key, focus lost.
TEST_F(ButtonTest, SpaceClicksTheFocusedButtonAndNotifyStyleReportsFocus) {
    HWND button = Make(WC_BUTTON, L"OK", BS_AUTOCHECKBOX | BS_NOTIFY, 10, 10, 80, 20, 300);
    SetFocus(button);
    platform::ui::PumpMessages();
    Key(VK_SPACE);
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), BST_CHECKED);
    SetFocus(parent);
    platform::ui::PumpMessages();
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{BN_SETFOCUS, BN_CLICKED, BN_KILLFOCUS}));
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
}

// The rows run in order on three shared buttons, so each row that reads depends on the rows above
// it that set something. Reordering them changes the expected results.
TEST_F(ButtonTest, MessagesAnswerAsTheHandheldDoes) {
    HWND push = Make(WC_BUTTON, L"P", BS_PUSHBUTTON, 10, 10, 80, 20, 400);
    HWND check = Make(WC_BUTTON, L"C", BS_CHECKBOX, 10, 40, 80, 20, 401);
    HWND def = Make(WC_BUTTON, L"D", BS_DEFPUSHBUTTON, 10, 70, 80, 20, 402);
    struct Case {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    };
    // The value 7 is no check state, and the box reads unchecked after it although it was checked
    // before. BM_SETSTYLE turns the default button into a plain one, which its dialog code then
    // shows.
    const Case cases[] = {
        {push, BM_SETCHECK, BST_CHECKED, 0},
        {push, BM_GETCHECK, 0, BST_UNCHECKED}, // push buttons keep no check
        {check, BM_SETCHECK, BST_INDETERMINATE, 0},
        {check, BM_GETCHECK, 0, BST_CHECKED}, // two-state: indeterminate reads as checked
        {check, BM_SETCHECK, 7, 0},
        {check, BM_GETCHECK, 0, BST_UNCHECKED},
        {push, WM_GETDLGCODE, 0, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {def, WM_GETDLGCODE, 0, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {def, BM_SETSTYLE, BS_PUSHBUTTON, 0},
        {def, WM_GETDLGCODE, 0, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        // Messages of other controls: their failure results.
        {push, LB_GETCURSEL, 0, LB_ERR},
        {push, CB_GETCURSEL, 0, CB_ERR},
        {push, 0x00B0 /* EM_GETSEL */, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SendMessage(c.hwnd, c.message, c.wParam, 0), c.expected);
    }
    // Clears the journal so that only BM_CLICK's own notification is counted.
    Take();
    SendMessage(push, BM_CLICK, 0, 0);
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{BN_CLICKED}));
    // The same message must have no effect once the button is disabled.
    EnableWindow(push, FALSE);
    SendMessage(push, BM_CLICK, 0, 0);
    EXPECT_TRUE(TakeCodes(WM_COMMAND).empty());
}

// The buttons have no text, so the centre pixel shows the face colour and can't land on a letter.
// In a 60 x 24 button the corner pixels are (0, 0) and (59, 23).
TEST_F(ButtonTest, PushButtonsDrawFlatAndInvertWhilePushed) {
    HWND button = Make(WC_BUTTON, L"", BS_PUSHBUTTON, 20, 20, 60, 24, 500);
    EXPECT_EQ(PixelOf(button, 0, 0), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(PixelOf(button, 59, 23), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(PixelOf(button, 30, 12), Rgb(GetSysColor(COLOR_BTNFACE)));
    // BM_SETSTATE changes the pushed look without a tap. PixelOf pumps first, so the repaint is
    // done before the pixel is read.
    SendMessage(button, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(PixelOf(button, 30, 12), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    SendMessage(button, BM_SETSTATE, FALSE, 0);
    EXPECT_EQ(PixelOf(button, 30, 12), Rgb(GetSysColor(COLOR_BTNFACE)));
    // A default button has a second frame inside the first.
    HWND def = Make(WC_BUTTON, L"", BS_DEFPUSHBUTTON, 100, 20, 60, 24, 501);
    // Pixel (1, 1) is one step inside the outer frame: frame colour for a default button, face
    // colour for a plain one.
    EXPECT_EQ(PixelOf(def, 1, 1), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(PixelOf(button, 1, 1), Rgb(GetSysColor(COLOR_BTNFACE)));
}

TEST_F(ButtonTest, CheckBoxesTakeTheParentsColourAndDrawTheirMark) {
    ParentBrush() = CreateSolidBrush(RGB(0, 160, 0));
    HWND check = Make(WC_BUTTON, L"", BS_AUTOCHECKBOX, 20, 20, 100, 20, 600);
    // Box 13 x 13 at the left, centred: from y 3 to 16.
    EXPECT_EQ(PixelOf(check, 90, 2), Rgb(RGB(0, 160, 0)));
    // With a height of 20 the box starts at (20 - 13) / 2 = 3, so (0, 3) is its top left corner
    // and (6, 9) its centre.
    EXPECT_EQ(PixelOf(check, 0, 3), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(PixelOf(check, 6, 9), Rgb(GetSysColor(COLOR_WINDOW)));
    SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
    int marked = 0;
    // Covers the 11 x 11 pixels inside the box's frame, so the frame itself can't count as part of
    // the mark. The test asks for more than 8 pixels in the text colour and doesn't fix the shape.
    for (int y = 4; y < 15; ++y)
        for (int x = 1; x < 12; ++x)
            marked += PixelOf(check, x, y) == Rgb(GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_GT(marked, 8);
}

TEST_F(ButtonTest, OwnerDrawnButtonsAskTheParentWithTheirState) {
    HWND button = Make(WC_BUTTON, L"", BS_OWNERDRAW, 10, 10, 50, 30, 700);
    // Make has pumped the first paint, so at least one request must be there. The assertion guards
    // the call to back, which needs a non-empty vector.
    ASSERT_FALSE(DrawItems().empty());
    // A copy, because the list is cleared further down while these values come from the first
    // paint.
    const DRAWITEMSTRUCT first = DrawItems().back();
    EXPECT_EQ(first.CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(first.CtlID, 700u);
    EXPECT_EQ(first.hwndItem, button);
    EXPECT_EQ(first.itemState & ODS_SELECTED, 0u);
    EXPECT_EQ(first.rcItem.right, 50);
    EXPECT_EQ(first.rcItem.bottom, 30);
    // Emptied so that a request found afterwards can only come from the state change.
    DrawItems().clear();
    SendMessage(button, BM_SETSTATE, TRUE, 0);
    platform::ui::PumpMessages();
    ASSERT_FALSE(DrawItems().empty());
    EXPECT_EQ(DrawItems().back().itemState & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
}

// The caller owns the returned bitmap. It is made compatible with the screen because a new memory
// context holds a monochrome bitmap, and one made to match that would lose its colour. The old
// bitmap is selected back before the context is deleted, which leaves the new one free for use in
// another context.
HBITMAP SolidBitmap(int width, int height, COLORREF colour) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

TEST_F(ButtonTest, BitmapButtonsShowTheBitmapOfTheirState) {
    // The framework reflects WM_DRAWITEM to the button only from a framework parent.
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, parentTop, 240, 200,
                               nullptr, nullptr));
    CBitmapButton button;
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 40, 40),
                              &owner, 800));
    // Attach hands the handles to the button's CBitmap members, so the test doesn't delete them
    // itself.
    button.m_bitmap.Attach(SolidBitmap(24, 16, RGB(255, 0, 0)));
    button.m_bitmapSel.Attach(SolidBitmap(24, 16, RGB(0, 0, 255)));
    // The button was created 30 x 30 and must shrink to the 24 x 16 of its bitmap.
    button.SizeToContent();
    CRect rect;
    button.GetClientRect(&rect);
    EXPECT_EQ(rect.Width(), 24);
    EXPECT_EQ(rect.Height(), 16);
    // The bitmaps arrived after creation, so the button is marked for repainting before its pixels
    // are read.
    button.Invalidate();
    EXPECT_EQ(PixelOf(button, 5, 5), qRgb(255, 0, 0));
    button.SetState(TRUE);
    EXPECT_EQ(PixelOf(button, 5, 5), qRgb(0, 0, 255));
    // A disabled button without its own bitmap falls back to the up one.
    button.SetState(FALSE);
    // The pushed state is taken back first, so red here shows the fallback for the disabled state;
    // a button still pushed could show blue.
    button.EnableWindow(FALSE);
    EXPECT_EQ(PixelOf(button, 5, 5), qRgb(255, 0, 0));
    EXPECT_FALSE(button.LoadBitmaps(static_cast<LPCTSTR>(nullptr)));
}

TEST_F(ButtonTest, CButtonWrapsTheMessages) {
    CButton button;
    ASSERT_TRUE(button.Create(L"Loud", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                              CRect(10, 10, 100, 30), CWnd::FromHandle(parent), 900));
    button.SetCheck(BST_CHECKED);
    EXPECT_EQ(button.GetCheck(), BST_CHECKED);
    // The mask leaves just the button kind, since the style value may hold other bits too.
    EXPECT_EQ(button.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_AUTOCHECKBOX));
    button.SetButtonStyle(BS_AUTORADIOBUTTON);
    EXPECT_EQ(button.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_AUTORADIOBUTTON));
    HBITMAP bitmap = SolidBitmap(4, 4, RGB(1, 2, 3));
    // Setting a bitmap returns the one it replaces, here none.
    EXPECT_EQ(button.SetBitmap(bitmap), nullptr);
    EXPECT_EQ(button.GetBitmap(), bitmap);
    // The button goes before the bitmap it shows. SetBitmap leaves the handle with the test, which
    // has to delete it.
    button.DestroyWindow();
    DeleteObject(bitmap);
}

class StaticTest : public ControlTest {};

// The first check also covers creation, as nothing was taken before it. With SS_NOTIFY a static
// reports being disabled as well as being tapped.
TEST_F(StaticTest, OnlyNotifyingStaticsReportTaps) {
    HWND quiet = Make(WC_STATIC, L"Name", SS_LEFT, 10, 10, 80, 16, 1000);
    HWND loud = Make(WC_STATIC, L"Link", SS_LEFT | SS_NOTIFY, 10, 40, 80, 16, 1001);
    Tap(quiet, 5, 5);
    EXPECT_TRUE(Take().empty());
    Tap(loud, 5, 5);
    EXPECT_EQ(Take(), (std::vector<Heard>{{WM_COMMAND, STN_CLICKED, 1001, 0, loud}}));
    EnableWindow(loud, FALSE);
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{STN_DISABLE}));
}

TEST_F(StaticTest, RectanglesFramesAndImagesDrawInTheirColours) {
    HWND black = Make(WC_STATIC, L"", SS_BLACKRECT, 10, 10, 20, 20, 1100);
    HWND frame = Make(WC_STATIC, L"", SS_GRAYFRAME, 40, 10, 20, 20, 1101);
    HWND picture = Make(WC_STATIC, L"", SS_BITMAP, 70, 10, 50, 50, 1102);
    HBITMAP bitmap = SolidBitmap(12, 8, RGB(250, 128, 0));
    // The result is the image held before, so 0 for a static that had none.
    EXPECT_EQ(SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)),
              0);
    EXPECT_EQ(SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(bitmap));
    // An icon request on a bitmap static is refused.
    EXPECT_EQ(SendMessage(picture, STM_GETIMAGE, IMAGE_ICON, 0), 0);
    RECT rect{};
    GetClientRect(picture, &rect);
    // The static was created 50 wide and takes the 12 of its bitmap.
    EXPECT_EQ(rect.right, 12); // sized to the bitmap
    EXPECT_EQ(PixelOf(black, 10, 10), Rgb(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(PixelOf(frame, 0, 10), Rgb(GetSysColor(COLOR_BTNSHADOW)));
    // The inside of the frame keeps the static's background, which shows that SS_GRAYFRAME draws
    // an outline and doesn't fill.
    EXPECT_EQ(PixelOf(frame, 10, 10), Rgb(GetSysColor(COLOR_STATIC)));
    EXPECT_EQ(PixelOf(picture, 6, 4), qRgb(250, 128, 0));
    // The window goes first, so that it can't paint with a deleted bitmap.
    DestroyWindow(picture);
    DeleteObject(bitmap);
}

// Two narrow letters in a label 200 wide leave most of it empty, so the columns that hold text
// colour reveal the alignment. Columns 0 to 29 stand for the left, 170 to 199 for the right and 80
// to 119 for the centre.
TEST_F(StaticTest, TextFollowsItsAlignment) {
    struct Case {
        DWORD style;
        bool inkLeft;
        bool inkRight;
    };
    const Case cases[] = {
        {SS_LEFT, true, false}, {SS_RIGHT, false, true}, {SS_CENTER, false, false}};
    for (const auto& c : cases) {
        HWND label = Make(WC_STATIC, L"ii", c.style, 10, 100, 200, 20, 1200);
        platform::ui::PumpMessages();
        const QImage screen = platform::ui::GrabScreen();
        // Searches one screen grab column by column and stops at the first pixel in the text
        // colour, so every range is judged on the same picture.
        auto inkIn = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < 20; ++y) {
                    const POINT at = OnScreen(label, x, y);
                    if ((screen.pixel(at.x, at.y) | 0xFF000000u) ==
                        Rgb(GetSysColor(COLOR_WINDOWTEXT)))
                        return true;
                }
            return false;
        };
        EXPECT_EQ(inkIn(0, 30), c.inkLeft) << c.style;
        EXPECT_EQ(inkIn(170, 200), c.inkRight) << c.style;
        // The middle is checked for SS_CENTER alone; for the other styles the first half of the
        // condition is already true.
        EXPECT_EQ(c.style != SS_CENTER || inkIn(80, 120), true);
        // The labels share one position, so text left from this one would spoil the next search.
        DestroyWindow(label);
    }
}

} // namespace

// The controls handed to the plug-ins: the label's accessors and timers, the text rotator's
// sizes, the stylus edit's menu, HTML link taps and the phone box popup.

#include "FacadelTestSupport.h"

#include "outside/facadel/FlatButton.h"
#include "outside/facadel/FlatPhoneBox.h"
#include "outside/facadel/HTMLCtrl.h"
#include "outside/facadel/KVMessageHandler.h"
#include "outside/facadel/MouseEdit.h"
#include "outside/facadel/NavbarIcon.h"
#include "outside/facadel/NewLabel.h"
#include "outside/facadel/TextRotator.h"

#include "platform/gdi/DC.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowDC.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

using namespace facadeltest;

namespace {

// A parent that records the notifications and commands of its children.
class RecordingParent : public CWnd {
public:
    // Records first and then passes the notification on, so the base class still handles it. The
    // codes and ids grow together, one entry each per notification, while targets grows for link
    // notifications alone.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        codes.push_back(header->code);
        ids.push_back(static_cast<UINT>(wParam));
        // The code decides what lParam points to: just a link notification carries the larger
        // NMHTMLLINK, so reading szTarget for another code would read past its header.
        if (header->code == CHTMLCtrl::kLinkNotification)
            targets.push_back(reinterpret_cast<const NMHTMLLINK*>(lParam)->szTarget);
        return CWnd::OnNotify(wParam, lParam, pResult);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // The command id is in the low word; the high word of wParam carries a notification code
        // and is left out of the record.
        commands.push_back(LOWORD(wParam));
        return CWnd::OnCommand(wParam, lParam);
    }
    std::vector<UINT> codes;
    std::vector<UINT> ids;
    std::vector<CString> targets;
    std::vector<UINT> commands;
};

class ControlsTest : public FacadelTest {
protected:
    void SetUp() override {
        FacadelTest::SetUp();
        // The parent has its top left corner at screen (0, 26). Tests that inject taps or read
        // pixels therefore add 26 to a y inside the parent, while x stays as it is.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, 0, 26, 240, 268,
                                    nullptr, nullptr));
    }
    void TearDown() override {
        // The window goes first, because the base class pumps the remaining messages and then puts
        // the registry settings back.
        parent.DestroyWindow();
        FacadelTest::TearDown();
    }
    RecordingParent parent;
};

TEST_F(ControlsTest, LabelCountsEveryHeavyWeightAsBold) {
    CNewLabel label;
    ASSERT_TRUE(label.Create(L"x", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), &parent, 77));
    // The cases close in on the threshold from both sides: 600 is still not bold and 700 is, so
    // the switch lies above 600 and no higher than 700.
    struct Case {
        int weight;
        bool bold;
    } cases[] = {{400, false}, {600, false}, {700, true}, {800, true}, {900, true}};
    for (const auto& c : cases) {
        // A dialog's font of that weight, given as dialogs give their controls fonts.
        CFont font;
        ASSERT_TRUE(font.CreateFont(12, 0, 0, 0, c.weight, 0, 0, 0, 0, 0, 0, 0, 0, L"Tahoma"));
        label.SetFont(&font);
        EXPECT_EQ(label.GetFontBold(), c.bold) << c.weight;
    }
    // The loop ends with weight 900, so the label is bold here and the call has something to turn
    // off.
    label.SetFontBold(false);
    EXPECT_FALSE(label.GetFontBold());
    label.SetFontBold(true);
    EXPECT_TRUE(label.GetFontBold());
}

TEST_F(ControlsTest, LabelTextTimersAndWindowText) {
    CNewLabel label;
    ASSERT_TRUE(label.Create(L"start", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), &parent, 77));
    EXPECT_EQ(label.GetText(), CString(L"start"));

    // A temporary text replaced before its time keeps the new text.
    label.SetTempText(L"temporary", 5000);
    EXPECT_EQ(label.GetText(), CString(L"temporary"));
    label.SetText(L"kept");
    // The timer message is sent by hand, so the test need not wait the 5000 ms. Here it stands for
    // a late tick that arrives after SetText has already replaced the temporary text.
    label.SendMessage(WM_TIMER, CNewLabel::kTempTextTimer);
    EXPECT_EQ(label.GetText(), CString(L"kept"));

    // A temporary text that runs out brings the earlier text back.
    label.SetTempText(L"for a moment", 5000);
    label.SendMessage(WM_TIMER, CNewLabel::kTempTextTimer);
    EXPECT_EQ(label.GetText(), CString(L"kept"));

    // Flashing off restores the text even after a tick left it empty.
    label.FlashText(true, 5000);
    // One tick blanks the shown text. GetWindowText still has to give the kept text, so a reader
    // from outside does not see the flashing.
    label.SendMessage(WM_TIMER, CNewLabel::kFlashTextTimer);
    EXPECT_TRUE(label.GetShownText().IsEmpty());
    CString fromOutside;
    label.GetWindowText(fromOutside);
    EXPECT_EQ(fromOutside, CString(L"kept"));
    label.FlashText(false);
    EXPECT_EQ(label.GetShownText(), CString(L"kept"));

    // Window text set from outside becomes the label's text; vertical text shows one character
    // a line.
    label.SetWindowText(L"abc");
    EXPECT_EQ(label.GetText(), CString(L"abc"));
    label.SetVerticalText(true);
    EXPECT_EQ(label.GetShownText(), CString(L"a\nb\nc"));
    label.SetVerticalText(false);
    EXPECT_EQ(label.GetShownText(), CString(L"abc"));
}

TEST_F(ControlsTest, LabelAlignmentTakesTheFirstFlagsInItsOrder) {
    CNewLabel label;
    // With contradictory flags, left wins over right and bottom wins over top, whatever order the
    // caller names them in. The index getters give the position on the axis: 1 for centred and 2
    // for bottom.
    label.SetAlignment(CNewLabel::kRight | CNewLabel::kLeft | CNewLabel::kBottom | CNewLabel::kTop);
    EXPECT_EQ(label.GetHorzAlignment(), CNewLabel::kLeft);
    EXPECT_EQ(label.GetVertAlignment(), CNewLabel::kBottom);
    EXPECT_EQ(label.GetVertAlignmentIndex(), 2);
    label.SetAlignment(CNewLabel::kCenter | CNewLabel::kVCenter);
    EXPECT_EQ(label.GetHorzAlignmentIndex(), 1);
    EXPECT_EQ(label.GetVertAlignmentIndex(), 1);
    // An over-long face name is cut to the field.
    label.SetFontName(CString(L'x', 100));
    // LF_FACESIZE counts the terminating null, so of the 100 characters one fewer than the field
    // size remains.
    EXPECT_EQ(label.GetFontName().GetLength(), LF_FACESIZE - 1);
}

TEST_F(ControlsTest, RotatorSizesLinesAndSwapsForSideways) {
    CClientDC dc(&parent);
    CTextRotator rotator(&dc, L"Wm\nW", 0, 0);
    ASSERT_TRUE(rotator.RotateText(0));
    CStringArray lines;
    lines.Add(L"Wm");
    lines.Add(L"W");
    // The measured size is the width of the widest line and the height of a single line. Two lines
    // therefore make a block size.cx wide and 2 * size.cy high, and a quarter turn swaps the two.
    const CSize size = CTextRotator::GetLengthlyTextSize(&dc, lines);
    EXPECT_EQ(rotator.GetRotatedRect().Width(), size.cx);
    EXPECT_EQ(rotator.GetRotatedRect().Height(), 2 * size.cy);
    ASSERT_TRUE(rotator.RotateText(90));
    EXPECT_EQ(rotator.GetRotatedRect().Width(), 2 * size.cy);
    EXPECT_EQ(rotator.GetRotatedRect().Height(), size.cx);
    // Drawing into a narrower rectangle keeps the rendered size for later blits.
    EXPECT_TRUE(rotator.BitBltText(CRect(0, 0, 3, 3)));
    EXPECT_EQ(rotator.GetRotatedRect().Width(), 2 * size.cy);
    // Clear drops the rendered text, so a later blit has nothing to draw and reports false until
    // RotateText runs again.
    rotator.Clear();
    EXPECT_FALSE(rotator.BitBltText(0, 0));

    // Without a device context the text cannot be rendered, and RotateText reports that with
    // false.
    CTextRotator orphan(nullptr, L"x", 0, 0);
    EXPECT_FALSE(orphan.RotateText(0));
}

class MouseEditTest : public ControlsTest {
protected:
    // The menu for a hold on the character at `index`, as (id, text, state) triples.
    struct Item {
        UINT id;
        CString text;
        UINT state;
    };
    // Building the menu has side effects that the tests rely on: it selects the number under the
    // point and sets what GetNumber returns. Call this before reading either of them.
    std::vector<Item> MenuAt(CMouseEdit& edit, int index) {
        CMenu menu;
        const CPoint at = edit.PosFromChar(static_cast<UINT>(index));
        // PosFromChar gives the corner of the character, so the small offset moves the point
        // inside its cell and away from the border with the neighbour.
        EXPECT_TRUE(edit.BuildContextMenu(CPoint(at.x + 1, at.y + 2), menu));
        std::vector<Item> items;
        for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
            CString text;
            menu.GetMenuString(i, text, MF_BYPOSITION);
            items.push_back({menu.GetMenuItemID(static_cast<int>(i)), text,
                             menu.GetMenuState(i, MF_BYPOSITION)});
        }
        return items;
    }
    bool Has(const std::vector<Item>& items, UINT id) {
        return std::any_of(items.begin(), items.end(), [id](const Item& i) { return i.id == id; });
    }
};

TEST_F(MouseEditTest, HoldOnANumberSelectsItAndOffersCallAndSms) {
    CMouseEdit edit(true);
    ASSERT_TRUE(
        edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 240, 60), &parent, 5));
    edit.SetWindowText(L"Call +4917012345 now");
    edit.SetSel(0, 0);
    // "Call " takes positions 0 to 4 and the number has eleven characters, so it fills 5 to 15 and
    // the selection ends at 16, one past its last digit. Index 8 is a digit in the middle, so the
    // search must extend both ways.
    const auto items = MenuAt(edit, 8);
    EXPECT_EQ(edit.GetNumber(), CString(L"+4917012345"));
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 16);
    ASSERT_TRUE(Has(items, CMouseEdit::kCallCommand));
    for (const auto& item : items) {
        if (item.id == CMouseEdit::kCallCommand) {
            EXPECT_EQ(item.text, CString(L"Call +4917012345"));
        }
        if (item.id == CMouseEdit::kSmsCommand) {
            EXPECT_EQ(item.text, CString(L"SMS +4917012345"));
        }
    }
    EXPECT_TRUE(Has(items, CMouseEdit::kAddContactCommand));

    // At the very start of the text.
    edit.SetWindowText(L"0301234567 office");
    edit.SetSel(0, 0);
    // Index 2 lies inside the ten digits. Extending to the left has to stop at position 0, which
    // gives the selection 0 to 10.
    MenuAt(edit, 2);
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 10);
}

TEST_F(MouseEditTest, ShortWordsBlanksAndReadOnly) {
    CMouseEdit edit(true);
    ASSERT_TRUE(
        edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 240, 60), &parent, 5));
    // Three holds that must not offer a call: on a number of five digits, on the group "030" that
    // a blank separates from the rest, and on a blank that is not next to the number.
    struct Case {
        const wchar_t* text;
        int index;
    } cases[] = {{L"pin 12345 ok", 5}, {L"030 1234567", 1}, {L"a  0301234567", 1}};
    for (const auto& c : cases) {
        edit.SetWindowText(c.text);
        edit.SetSel(0, 0);
        EXPECT_FALSE(Has(MenuAt(edit, c.index), CMouseEdit::kCallCommand)) << c.text;
    }
    edit.SetReadOnly(TRUE);
    // The comparison works in both directions: cut and paste must be grey, and the other items,
    // copy included, must not be.
    for (const auto& item : MenuAt(edit, 0)) {
        const bool grey = (item.state & MF_GRAYED) != 0;
        EXPECT_EQ(grey, item.id == CMouseEdit::kCutCommand || item.id == CMouseEdit::kPasteCommand)
            << item.id;
    }
}

TEST_F(MouseEditTest, CallerItemsShareTheNumberIdsAndReachTheParent) {
    CMouseEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 20), &parent, 5));
    // Ids are given out in the order of the calls, starting at 0x404. A caller has to keep the
    // returned id to recognise its command in the parent.
    EXPECT_EQ(edit.AddMenuItem(L"Insert"), 0x404u);
    EXPECT_EQ(edit.AddMenuItem(L"Template"), 0x405u);
    const auto items = MenuAt(edit, 0);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].text, CString(L"Insert"));
    EXPECT_FALSE(Has(items, CMouseEdit::kCallCommand + 2));
    // Both commands go to the edit itself. It passes the caller's 0x405 up to the parent but keeps
    // its own copy command, so the parent records a single entry.
    edit.SendMessage(WM_COMMAND, 0x405);
    edit.SendMessage(WM_COMMAND, CMouseEdit::kCopyCommand);
    platform::ui::PumpMessages();
    EXPECT_EQ(parent.commands, (std::vector<UINT>{0x405}));
}

TEST_F(ControlsTest, TappedLinkSendsCode100WithItsTarget) {
    CFeatureText text;
    ASSERT_TRUE(text.Create(WS_VISIBLE, CRect(5, 5, 235, 60), &parent, 2001));
    text.ShowText(L"<html><body><p>Change device in <a href=\"devicename\">Tandrel GSM</a>."
                  L"</p></body></html>");
    EXPECT_EQ(text.GetPlainText(), CString(L"Change device in Tandrel GSM."));
    // A negative x means not found yet, and both loops stop as soon as it changes. Scanning row by
    // row finds the topmost pixel of the link without assuming font metrics; 230 by 55 is the size
    // of the control.
    CPoint onLink(-1, -1);
    for (int y = 0; y < 55 && onLink.x < 0; ++y)
        for (int x = 0; x < 230 && onLink.x < 0; ++x)
            if (text.LinkAt(CPoint(x, y)) == CString(L"devicename"))
                onLink = CPoint(x, y);
    ASSERT_GE(onLink.x, 0);
    CPoint screen = onLink;
    // LinkAt works in client coordinates but InjectTap takes screen coordinates, so the point has
    // to be converted before the taps.
    text.ClientToScreen(&screen);
    platform::ui::PumpMessages();
    // A tap beside the link sends nothing.
    platform::ui::InjectTap(screen.x, screen.y + 40);
    platform::ui::PumpMessages();
    EXPECT_TRUE(parent.codes.empty());
    platform::ui::InjectTap(screen.x, screen.y);
    platform::ui::PumpMessages();
    ASSERT_EQ(parent.codes, (std::vector<UINT>{CHTMLCtrl::kLinkNotification}));
    EXPECT_EQ(parent.ids, (std::vector<UINT>{2001}));
    EXPECT_EQ(parent.targets, (std::vector<CString>{L"devicename"}));
}

// Drops the alpha byte, so that a pixel compares equal to a colour from Rgb whatever alpha the
// screen image carries.
QRgb ScreenAt(int x, int y) {
    return platform::ui::GrabScreen().pixel(x, y) & 0xFFFFFFu;
}

// COLORREF keeps red in the low byte and QRgb keeps it in the third, so the channels are taken
// apart and put together again. RGB(200, 20, 20) is 0x1414C8 as a COLORREF and becomes 0xC81414.
QRgb Rgb(COLORREF colour) {
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)) & 0xFFFFFFu;
}

TEST_F(ControlsTest, FlatButtonTapsReachTheParentOnlyWhileActive) {
    CFlatButton button;
    ASSERT_TRUE(button.Create(CRect(10, 10, 50, 40), &parent, 2101, WS_VISIBLE));
    EXPECT_FALSE(button.SetBitmap(0x7FF0)) << "no such bitmap resource";
    button.SetBgColor(RGB(10, 120, 30));
    button.SetSelColor(RGB(200, 20, 20));
    platform::ui::PumpMessages();
    // The button covers client y 10 to 40 and the parent starts at 26, so 26 + 25 is the middle
    // row of the button on the screen.
    EXPECT_EQ(ScreenAt(30, 26 + 25), Rgb(RGB(10, 120, 30)));

    struct Case {
        bool active;
        int x; // screen x of the tap
        std::vector<UINT> commands;
    };
    const Case cases[] = {
        {true, 30, {2101}},
        {true, 30, {2101}}, // a quick second tap counts as well
        {true, 100, {}},    // beside the button
        {false, 30, {}},
    };
    for (const Case& c : cases) {
        button.SetActive(c.active);
        // The record is emptied for each case, so a command left from the case before cannot
        // satisfy this one.
        parent.commands.clear();
        platform::ui::InjectTap(c.x, 26 + 25);
        platform::ui::PumpMessages();
        EXPECT_EQ(parent.commands, c.commands) << c.active << " " << c.x;
        EXPECT_FALSE(button.IsPressed());
    }
    // Held down, the button shows the selection colour; moved off, the lift sends nothing.
    button.SetActive(true);
    parent.commands.clear();
    platform::ui::InjectPenDown(30, 26 + 25);
    platform::ui::PumpMessages();
    EXPECT_EQ(ScreenAt(15, 26 + 12), Rgb(RGB(200, 20, 20)));
    // The pen went down on the button, but x = 100 is beyond its right edge at 50. The place of
    // the lift decides, so no command may follow.
    platform::ui::InjectPenMove(100, 26 + 25);
    platform::ui::InjectPenUp(100, 26 + 25);
    platform::ui::PumpMessages();
    EXPECT_TRUE(parent.commands.empty());
}

TEST_F(ControlsTest, NavbarIconShowsItsBitmapWhereItIsPutAndHandsBitmapsBack) {
    // Each pixel is 0x00RRGGBB, so these are 8 by 6 blocks of one colour, the first mostly red and
    // the second mostly blue.
    std::vector<DWORD> red(8 * 6, 0x00E01010);
    std::vector<DWORD> blue(8 * 6, 0x001010E0);
    HBITMAP first = CreateBitmap(8, 6, 1, 32, red.data());
    HBITMAP second = CreateBitmap(8, 6, 1, 32, blue.data());
    CNavbarIcon icon;
    // The icon is placed in screen coordinates: pixel (103, 7) lies three right and two down from
    // (100, 5), without the 26 that controls inside the parent need.
    ASSERT_TRUE(icon.Init(&parent, 0, 0, 100, 5, true, 0));
    EXPECT_EQ(icon.SetBitmap(first), nullptr);
    platform::ui::PumpMessages();
    EXPECT_EQ(ScreenAt(103, 7), Rgb(RGB(0xE0, 0x10, 0x10)));
    // SetBitmap returns the bitmap it replaces, null the first time, and RemoveBitmap returns the
    // current one. The icon does not delete them, so the test deletes both at the end.
    EXPECT_EQ(icon.SetBitmap(second), first);
    EXPECT_EQ(icon.GetBitmap(), second);
    icon.Move(150, 5);
    platform::ui::PumpMessages();
    EXPECT_EQ(ScreenAt(153, 7), Rgb(RGB(0x10, 0x10, 0xE0)));
    EXPECT_NE(ScreenAt(103, 7), Rgb(RGB(0xE0, 0x10, 0x10))) << "the old place is repainted";
    EXPECT_EQ(icon.RemoveBitmap(), second);
    EXPECT_FALSE(icon.IsWindowVisible());
    EXPECT_EQ(icon.GetBitmap(), nullptr);
    DeleteObject(first);
    DeleteObject(second);
}

TEST_F(ControlsTest, MessageBoxesAnswerWithThePressedButton) {
    // The application object outlives this test but parent does not, so the old main window is
    // remembered and put back at the end.
    CWnd* savedMain = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    if (AfxGetApp())
        AfxGetApp()->m_pMainWnd = &parent;
    struct Case {
        UINT flags;
        int pressed;
        bool throughHandler;
    };
    const Case cases[] = {{MB_YESNO, IDYES, false},
                          {MB_OKCANCEL, IDCANCEL, false},
                          {MB_YESNO | MB_ICONQUESTION, IDNO, true}};
    CKVMessageHandler handler;
    for (const Case& c : cases) {
        // Static, because the hook below captures nothing and can reach only variables with static
        // storage.
        static int press = 0;
        press = c.pressed;
        // The hook must be set before the box opens, since the call returns only with an answer.
        // It injects a tap on the middle of the wanted button while the box is showing.
        platform::ui::SetMessageBoxShownHook([](HWND box) {
            RECT button{};
            ASSERT_TRUE(platform::ui::GetMessageBoxButtonRect(box, press, &button));
            platform::ui::InjectTap((button.left + button.right) / 2,
                                    (button.top + button.bottom) / 2);
        });
        const int answer = c.throughHandler
                               ? handler.DoMessageBox(L"Delete all messages?", c.flags, L"    ")
                               : NMessageBox(L"Delete all messages?", c.flags, L"    ");
        EXPECT_EQ(answer, c.pressed);
    }
    // The hook is global to the process, so it is removed before another test opens a box.
    platform::ui::SetMessageBoxShownHook(nullptr);
    if (AfxGetApp())
        AfxGetApp()->m_pMainWnd = savedMain;
}

class FlatPhoneBoxTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // The box belongs to list and not to parent, so its notifications arrive in list.codes and
        // list.ids. Destroying parent in TearDown takes this child window with it.
        ASSERT_TRUE(list.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 268,
                                  parent.m_hWnd, nullptr));
        ASSERT_TRUE(box.Create(0, CRect(0, 0, 10, 10), &list, 900, false));
        box.AddPhoneNumber(L"0301", L"Home", L"H");
        box.AddPhoneNumber(L"0302", L"Work", L"W");
        box.AddPhoneNumber(L"0303", L"Mobile", L"M");
    }
    RecordingParent list;
    CFlatPhoneBox box;
};

TEST_F(FlatPhoneBoxTest, CursorKeysWrapAndReturnPicks) {
    box.Display(CPoint(10, 20));
    EXPECT_TRUE(box.IsWindowVisible());
    // The rows are 0 to 2, so up goes to the last row, down from 2 wraps to 0, and up from 0 wraps
    // to 2 again.
    box.SendMessage(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(box.GetTrackedRow(), 2);
    box.SendMessage(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(box.GetTrackedRow(), 0);
    box.SendMessage(WM_KEYDOWN, VK_UP);
    EXPECT_EQ(box.GetTrackedRow(), 2);
    box.SendMessage(WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(list.codes.empty());
    // The pick happens on the release of the return key. After the press alone the list has heard
    // nothing.
    box.SendMessage(WM_KEYUP, VK_RETURN);
    EXPECT_FALSE(box.IsWindowVisible());
    EXPECT_EQ(list.codes, (std::vector<UINT>{NM_CLICK}));
    EXPECT_EQ(list.ids, (std::vector<UINT>{900}));
    EXPECT_EQ(box.GetSelectedDescription(), CString(L"M"));
}

TEST_F(FlatPhoneBoxTest, SelectionOutOfRangeKeepsTheOldOne) {
    box.SelectPhoneNumber(1);
    // Three numbers make 2 the last valid index. Index 3 is ignored, and row 1 with description
    // "W" stays selected.
    box.SelectPhoneNumber(3);
    EXPECT_EQ(box.GetSelectedDescription(), CString(L"W"));
}

TEST_F(FlatPhoneBoxTest, OpensUpwardNearTheBottomAndClosesOnATapOutside) {
    // The point is in the list's client coordinates. At y = 260 of 268 there is no room below, so
    // the point becomes the bottom edge of the box; at y = 20 it is the top edge.
    box.Display(CPoint(10, 260));
    CRect placed;
    box.GetWindowRect(&placed);
    list.ScreenToClient(&placed);
    EXPECT_EQ(placed.bottom, 260);
    EXPECT_EQ(placed.right, CFlatPhoneBox::kRightEdge);

    box.Display(CPoint(10, 20));
    box.GetWindowRect(&placed);
    list.ScreenToClient(&placed);
    EXPECT_EQ(placed.top, 20);

    // A tap outside closes it without a pick.
    platform::ui::InjectTap(2, 300);
    platform::ui::PumpMessages();
    EXPECT_FALSE(box.IsWindowVisible());
    EXPECT_TRUE(list.codes.empty());

    // A tap on a row picks it.
    box.Display(CPoint(10, 20));
    box.GetWindowRect(&placed);
    // The rectangle is left in screen coordinates here, because InjectTap needs them. One row
    // height below the top, plus a few pixels, lands in the second row, which is "W".
    platform::ui::InjectTap(placed.left + 30, placed.top + 1 + box.RowHeight() + 2);
    platform::ui::PumpMessages();
    EXPECT_EQ(list.codes, (std::vector<UINT>{NM_CLICK}));
    EXPECT_EQ(box.GetSelectedDescription(), CString(L"W"));
}

} // namespace

// At namespace scope because Qt takes a plain function pointer as handler, so the lambda below
// cannot capture a local list.
std::vector<std::string> qtWarnings;

TEST_F(ControlsTest, AColourWrittenWithoutItsHashIsReadWithoutAWarning) {
    // The data monitor's status page writes its background as "ccdaec", which the handheld's
    // viewer reads; ours warned on every start.
    qtWarnings.clear();
    // The handler ignores the message type, so a Qt message of another kind would fail the test as
    // well. The previous handler is restored before the checks.
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            qtWarnings.push_back(text.toStdString());
        });
    CHTMLCtrl html;
    ASSERT_TRUE(html.Create(WS_VISIBLE, CRect(5, 100, 100, 130), &parent, 2002));
    html.ShowText(L"<html><body BGCOLOR=\"ccdaec\"><p><a href=\"devicename\">Tallyroot</a></p>"
                  L"</body></html>");
    html.ShowText(L"<p><font color=FF0000>red</font></p>");
    qInstallMessageHandler(previous);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(qtWarnings.empty()) << qtWarnings.front();
    EXPECT_EQ(html.GetPlainText(), CString(L"red"));
}

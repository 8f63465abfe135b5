// List boxes and combo boxes: items and data, selection by taps and keys, notifications, the
// drop-down, and the failure results of bad indexes.

#include "BasicControlTest.h"

#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListBox.h"
#include "platform/controls/ScrollBar.h"

using namespace controltest;

namespace {

// Items are added by message, so their indexes are the control's own: with LBS_SORT the order
// passed to MakeList is not the order in the list. Points from ItemCentre are in the list's client
// coordinates, which the tests pass straight to Tap.
class ListBoxTest : public ControlTest {
protected:
    HWND MakeList(DWORD style, std::initializer_list<LPCWSTR> items) {
        HWND list = Make(WC_LISTBOX, L"", style, 10, 10, 120, 100, 70);
        for (LPCWSTR item : items)
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // Creation and filling may leave messages behind; pumping them and discarding the record
        // here means a later Take or TakeCodes sees only what the test itself caused.
        platform::ui::PumpMessages();
        Take();
        return list;
    }
    static std::wstring ItemText(HWND list, int index) {
        // LB_GETTEXT passes no buffer size, so an item read through here must stay below 64
        // characters with its terminator.
        wchar_t buffer[64] = {};
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    static POINT ItemCentre(HWND list, int index) {
        RECT rect{};
        SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                    reinterpret_cast<LPARAM>(&rect));
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
};

// Sorting gives Apple 0, banana 1, pear 2. The finds ignore case: PEAR finds pear at 2, while the
// exact search refuses the mere prefix "pea".
TEST_F(ListBoxTest, ItemsSortFindAndKeepTheirData) {
    HWND list = MakeList(LBS_SORT, {L"pear", L"Apple", L"banana"});
    EXPECT_EQ(ItemText(list, 0), L"Apple");
    EXPECT_EQ(ItemText(list, 2), L"pear");
    SendMessage(list, LB_SETITEMDATA, 1, 0x1234);
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    const auto text = [](LPCWSTR value) { return reinterpret_cast<LPARAM>(value); };
    // The rows run in order against one list, and the later ones depend on the state the earlier
    // ones leave. Selecting "ban" picks index 1, inserting zebra at 0 pushes that item to 2, and
    // deleting index 2 leaves three of four items and no selection. Moving a row can therefore
    // change the right answer of those after it.
    const Case cases[] = {
        {LB_GETCOUNT, 0, 0, 3},
        {LB_GETITEMDATA, 1, 0, 0x1234},
        {LB_FINDSTRING, static_cast<WPARAM>(-1), text(L"b"), 1},
        {LB_FINDSTRING, 1, text(L"a"), 0}, // wraps round after the start
        {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(L"PEAR"), 2},
        {LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(L"pea"), LB_ERR},
        {LB_FINDSTRING, 0, 0, LB_ERR}, // a null text
        {LB_GETTEXTLEN, 2, 0, 4},
        {LB_GETTEXTLEN, 3, 0, LB_ERR},
        {LB_GETTEXT, 0, 0, LB_ERR}, // a null buffer
        {LB_GETTEXT, 9, text(L""), LB_ERR},
        {LB_GETITEMDATA, static_cast<WPARAM>(-1), 0, LB_ERR},
        {LB_SETITEMDATA, 3, 1, LB_ERR},
        {LB_DELETESTRING, 5, 0, LB_ERR},
        {LB_INSERTSTRING, 9, text(L"x"), LB_ERR},
        {LB_SETCURSEL, 7, 0, LB_ERR},
        {LB_GETCURSEL, 0, 0, LB_ERR},
        {LB_GETSELCOUNT, 0, 0, LB_ERR}, // single selection
        {LB_SETSEL, TRUE, 0, LB_ERR},
        {LB_SELECTSTRING, static_cast<WPARAM>(-1), text(L"ban"), 1},
        {LB_GETCURSEL, 0, 0, 1},
        {LB_INSERTSTRING, 0, text(L"zebra"), 0}, // inserting keeps its place, sorted or not
        {LB_GETCURSEL, 0, 0, 2},                 // the selection moved with its item
        {LB_DELETESTRING, 2, 0, 3},
        {LB_GETCURSEL, 0, 0, LB_ERR},
        {EM_GETSEL, 0, 0, 0},
        {CB_GETCOUNT, 0, 0, CB_ERR},
    };
    // The message number is printed in hex on failure, because the table rows have no names of
    // their own.
    for (const auto& c : cases)
        EXPECT_EQ(SendMessage(list, c.message, c.wParam, c.lParam), c.expected)
            << std::hex << c.message << " " << c.wParam;
}

TEST_F(ListBoxTest, TapsAndKeysSelectAndNotifyOnlyWithNotifyStyle) {
    HWND quiet = MakeList(0, {L"one", L"two"});
    POINT at = ItemCentre(quiet, 1);
    Tap(quiet, at.x, at.y);
    EXPECT_EQ(SendMessage(quiet, LB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(Take().empty());
    // Both lists are made at the same place with the same id, so the first has to go before the
    // second is tapped.
    DestroyWindow(quiet);

    HWND list = MakeList(LBS_NOTIFY, {L"one", L"two", L"three"});
    at = ItemCentre(list, 1);
    Tap(list, at.x, at.y);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    Tap(list, at.x, at.y); // the second tap at the same place is a double tap
    Key(VK_DOWN);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    Key(VK_DOWN); // already at the end: no change, no notification
    // A typed letter selects an item that begins with it. The selection stands at index 2, so
    // reaching "one" at 0 means the search wraps past the end.
    Type(L"o");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
    // Selection by message does not notify.
    SendMessage(list, LB_SETCURSEL, 2, 0);
    // The first tap gives the focus and a change, the second the double click, VK_DOWN a change to
    // 2 and the letter a change to 0. The extra VK_DOWN and LB_SETCURSEL must add nothing, so a
    // sixth code here means one of them notified.
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_DBLCLK,
                                                        LBN_SELCHANGE, LBN_SELCHANGE}));
}

// Each tap toggles only its own row, so tapping rows 0 and 2 leaves both selected. The list has no
// single current selection to set, which is why LB_SETCURSEL fails at the end.
TEST_F(ListBoxTest, MultipleSelectionTogglesAndReportsItsItems) {
    HWND list = MakeList(LBS_MULTIPLESEL | LBS_NOTIFY, {L"a", L"b", L"c", L"d"});
    POINT at = ItemCentre(list, 0);
    Tap(list, at.x, at.y);
    at = ItemCentre(list, 2);
    Tap(list, at.x, at.y);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 2);
    int items[4] = {};
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[0], 0);
    EXPECT_EQ(items[1], 2);
    EXPECT_EQ(SendMessage(list, LB_GETSELITEMS, 4, 0), LB_ERR);
    // An index of -1 applies the change to every item, so this clears the whole selection.
    SendMessage(list, LB_SETSEL, FALSE, -1);
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 0);
    // The range includes both ends: 1 to 3 selects three items and leaves item 0 alone.
    SendMessage(list, LB_SELITEMRANGE, TRUE, MAKELPARAM(1, 3));
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 0, 0), 0);
    EXPECT_GT(SendMessage(list, LB_GETSEL, 1, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), LB_ERR);
}

TEST_F(ListBoxTest, LongListsScrollWithTheirBar) {
    HWND list = Make(WC_LISTBOX, L"", WS_VSCROLL, 10, 10, 120, 60, 71);
    for (int i = 0; i < 30; ++i)
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
    // The number of whole rows is worked out from the item height, so the expectations hold for
    // whatever font the control uses.
    const int perPage = 60 / static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    SendMessage(list, LB_SETCURSEL, 20, 0);
    // The selected row is scrolled in just far enough to be the last on the page. With four rows
    // to a page, item 20 gives a top index of 17.
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 20 - perPage + 1);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 20 - perPage + 1);
    SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
    // A tap on the bar's down arrow scrolls a line.
    RECT client{};
    GetClientRect(list, &client);
    // The client area leaves out the bar, so a point 5 pixels beyond its right edge lies on the
    // bar, and 5 pixels above its bottom lies in the lower arrow.
    Tap(list, client.right + 5, client.bottom - 5);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 1);
    // Item 29 cannot become the top row, since the list stops at its last full page: with four
    // rows to a page the top is 26.
    SendMessage(list, LB_SETTOPINDEX, 29, 0);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 30 - perPage);
    // A short list needs no bar: it goes, and the client area grows back.
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(GetWindowLong(list, GWL_STYLE) & WS_VSCROLL, 0);
}

TEST_F(ListBoxTest, SelectedItemsDrawHighlighted) {
    HWND list = MakeList(0, {L"first", L"second"});
    SendMessage(list, LB_SETCURSEL, 1, 0);
    const POINT selected = ItemCentre(list, 1);
    RECT rect{};
    SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect));
    // At x 115 of a 120 pixel wide list the sample lies to the right of these short texts, so it
    // reads the row's background and not a letter.
    EXPECT_EQ(PixelOf(list, 115, selected.y), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(PixelOf(list, 115, rect.top + 1), Rgb(GetSysColor(COLOR_WINDOW)));
}

// The drop-down is looked up as a top-level window, not as a child of the combo, so DroppedList
// finds it only while it is open and visible.
class ComboBoxTest : public ControlTest {
protected:
    HWND MakeCombo(DWORD style, std::initializer_list<LPCWSTR> items) {
        // The height of 100 covers the field and the drop-down together; the window itself stays
        // as low as the field.
        HWND combo = Make(WC_COMBOBOX, L"", style, 10, 20, 140, 100, 80);
        for (LPCWSTR item : items)
            SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        platform::ui::PumpMessages();
        Take();
        return combo;
    }
    static HWND DroppedList() {
        HWND found = nullptr;
        // The callback has no captures, so that it converts to the plain function pointer
        // EnumWindows takes; the result travels back through the LPARAM. If no visible list box
        // turns up, the result stays null.
        EnumWindows(
            [](HWND hwnd, LPARAM out) {
                if (IsControlOfClassForTest(hwnd) && IsWindowVisible(hwnd)) {
                    *reinterpret_cast<HWND*>(out) = hwnd;
                    // Returning FALSE ends the enumeration, so the first match is kept.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    static bool IsControlOfClassForTest(HWND hwnd) {
        return platform::controls::IsControlOfClass(hwnd, WC_LISTBOX);
    }
};

TEST_F(ComboBoxTest, DropListChoosesByTapAndTellsTheParentInOrder) {
    HWND combo = MakeCombo(CBS_DROPDOWNLIST, {L"Select tel", L"Home", L"Work", L"Mobile"});
    RECT window{};
    GetWindowRect(combo, &window);
    EXPECT_LT(window.bottom - window.top, 40); // the field, not the drop-down
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(Take().empty()); // no notification for the program's own choice
    Tap(combo, 20, 5);
    EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    HWND list = DroppedList();
    // Later steps send messages to this window, so the test stops here if the drop-down did not
    // open.
    ASSERT_NE(list, nullptr);
    RECT item{};
    SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    Tap(list, 20, (item.top + item.bottom) / 2);
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Closing destroys the list window and does not merely hide it, so a handle from one opening
    // is no use for the next.
    EXPECT_FALSE(IsWindow(list));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(platform::controls::WindowTextOf(combo), L"Work");
    // The end of the choice and the closing are reported before the change of selection. A parent
    // that acts on CBN_SELCHANGE therefore finds the drop-down already closed.
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELENDOK,
                                                        CBN_CLOSEUP, CBN_SELCHANGE}));
    // A tap outside the drop-down closes it and chooses nothing.
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // The combo covers only x 10 to 150 of its parent, so this tap is meant to miss both the field
    // and the drop-down.
    platform::ui::InjectTap(200, 300);
    platform::ui::PumpMessages();
    EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(TakeCodes(WM_COMMAND),
              (std::vector<UINT>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
    // Keys move the selection and notify.
    Key(VK_DOWN);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(TakeCodes(WM_COMMAND), (std::vector<UINT>{CBN_SELCHANGE}));
}

// Sorted, the items are "1 day" 0, "1 hour" 1 and "5 minutes" 2, which explains the text lengths
// of 5 and 9.
TEST_F(ComboBoxTest, MessagesKeepItemsAndFailOnBadIndexes) {
    HWND combo = MakeCombo(CBS_DROPDOWNLIST | CBS_SORT, {L"5 minutes", L"1 hour", L"1 day"});
    const auto text = [](LPCWSTR value) { return reinterpret_cast<LPARAM>(value); };
    wchar_t buffer[32] = {};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    };
    // The order of the rows matters. The failed CB_SETCURSEL leaves no selection, "1 h" then
    // selects index 1, and deleting index 0 moves that selection to 0. CB_RESETCONTENT has to stay
    // near the end, because it empties the list.
    const Case cases[] = {
        {CB_GETCOUNT, 0, 0, 3},
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(L"1 HOUR"), 1},
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(L"1 week"), CB_ERR},
        {CB_FINDSTRING, static_cast<WPARAM>(-1), text(L"5"), 2},
        {CB_SETITEMDATA, 1, 11, CB_OKAY},
        {CB_GETITEMDATA, 1, 0, 11},
        {CB_GETITEMDATA, 3, 0, CB_ERR},
        {CB_SETITEMDATA, static_cast<WPARAM>(-2), 1, CB_ERR},
        {CB_GETLBTEXT, 0, text(buffer), 5},
        {CB_GETLBTEXT, 0, 0, CB_ERR},
        {CB_GETLBTEXT, 7, text(buffer), CB_ERR},
        {CB_GETLBTEXTLEN, 2, 0, 9},
        {CB_GETLBTEXTLEN, 3, 0, CB_ERR},
        {CB_SETCURSEL, 5, 0, CB_ERR},
        {CB_GETCURSEL, 0, 0, CB_ERR},
        {CB_SELECTSTRING, static_cast<WPARAM>(-1), text(L"1 h"), 1},
        {CB_GETCURSEL, 0, 0, 1},
        {CB_DELETESTRING, 0, 0, 2},
        {CB_GETCURSEL, 0, 0, 0},
        {CB_DELETESTRING, 9, 0, CB_ERR},
        {CB_LIMITTEXT, 5, 0, CB_ERR}, // a drop list has no edit
        {CB_INSERTSTRING, 3, text(L"x"), CB_ERR},
        {LB_GETCOUNT, 0, 0, LB_ERR},
        {CB_RESETCONTENT, 0, 0, CB_OKAY},
        {CB_GETCOUNT, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendMessage(combo, c.message, c.wParam, c.lParam), c.expected)
            << std::hex << c.message << " " << c.wParam;
}

TEST_F(ComboBoxTest, DropDownComboEditsItsTextAndReportsChanges) {
    HWND combo = MakeCombo(CBS_DROPDOWN, {L"115200", L"9600"});
    HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetDlgCtrlID(edit), 1001);
    SendMessage(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(platform::controls::WindowTextOf(combo), L"9600");
    SetFocus(combo);
    platform::ui::PumpMessages();
    // The combo hands the focus to its edit child, so typed keys arrive there.
    EXPECT_EQ(GetFocus(), edit);
    Take();
    // A range from 0 to -1 selects the whole text, so typing replaces "9600" instead of adding to
    // it.
    SendMessage(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    Type(L"57600");
    EXPECT_EQ(platform::controls::WindowTextOf(combo), L"57600");
    const auto codes = TakeCodes(WM_COMMAND);
    // Five typed characters can report several pairs; only the first is checked, with the update
    // before the change.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], static_cast<UINT>(CBN_EDITUPDATE));
    EXPECT_EQ(codes[1], static_cast<UINT>(CBN_EDITCHANGE));
    EXPECT_TRUE(SendMessage(combo, CB_LIMITTEXT, 3, 0));
    // The field still holds five characters, more than the new limit of three, so it is emptied
    // before typing. Of "12345" only "123" then gets in.
    SetWindowText(combo, L"");
    Type(L"12345");
    EXPECT_EQ(platform::controls::WindowTextOf(combo), L"123");
}

TEST_F(ComboBoxTest, CComboBoxWrapsTheMessages) {
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 100, 80),
                             CWnd::FromHandle(parent), 90));
    EXPECT_EQ(combo.AddString(L"Maximum"), 0);
    // Inserting at 0 pushes "Maximum" to index 1, where the item data, the selection and the text
    // are then checked.
    EXPECT_EQ(combo.InsertString(0, L"5 minutes"), 0);
    combo.SetItemData(1, 255);
    EXPECT_EQ(combo.GetItemData(1), 255u);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    CString text;
    combo.GetLBText(1, text);
    EXPECT_EQ(text, L"Maximum");
    // A bad index empties the string, so the "Maximum" read before does not survive as a false
    // result.
    combo.GetLBText(9, text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(combo.FindStringExact(-1, L"5 MINUTES"), 0);
    combo.ShowDropDown();
    EXPECT_TRUE(combo.GetDroppedState());
    combo.ShowDropDown(FALSE);
    EXPECT_FALSE(combo.GetDroppedState());
    combo.DestroyWindow();
}

} // namespace

// The list view: items and columns, owner data, custom draw stages, check boxes, the stylus,
// keys, scrolling, the header, deletion notifications and the failure answers.

#include "ListTestSupport.h"

#include "platform/controls/ListCtrl.h"
#include "platform/gdi/ImageList.h"

#include <map>
#include <string>

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace listtest::list_view_test {

using platform::ui::InjectKey;
using platform::ui::InjectTap;
using platform::ui::InjectTapAndHold;
using platform::ui::PumpMessages;

namespace {

constexpr int listId = 100;
// The parent sits at the screen's origin without a border, so adding listX and listY turns a
// list's client coordinates into the screen coordinates that the injected taps need.
constexpr int listX = 10;
constexpr int listY = 40;

// MakeReport is the usual start: two columns, numbered rows and an emptied record. The other
// helpers wrap single messages and leave the record alone, so notices they cause show up in the
// next Take.
class ListViewTest : public ControlTest {
protected:
    HWND MakeList(DWORD style, int width = 200, int height = 200) {
        HWND list = CreateWindowEx(
            0, WC_LISTVIEW, L"", WS_CHILD | WS_VISIBLE | style, listX, listY, width, height, parent,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(listId)), nullptr, nullptr);
        EXPECT_NE(list, nullptr);
        return list;
    }
    static void AddColumn(HWND list, int at, const wchar_t* title, int width) {
        LVCOLUMN column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<LPWSTR>(title);
        column.cx = width;
        // A failed assertion here only leaves this helper; the calling test carries on.
        ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMN, at, reinterpret_cast<LPARAM>(&column)), at);
    }
    // Returns the index the control gave the item, which can differ from the one asked for, or -1
    // when the insertion is refused.
    static int AddItem(HWND list, int at, const wchar_t* text, LPARAM param = 0) {
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text);
        item.lParam = param;
        return static_cast<int>(
            SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    }
    static std::wstring Text(HWND list, int index, int subItem = 0) {
        // The buffer starts zeroed, so a cell that yields no text reads as an empty string. Longer
        // texts are cut to 63 characters.
        wchar_t buffer[64] = {};
        LVITEM item{};
        item.iSubItem = subItem;
        item.pszText = buffer;
        item.cchTextMax = 64;
        SendMessage(list, LVM_GETITEMTEXT, index, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    static UINT State(HWND list, int index) {
        // Only the selected and focused bits are asked for, so check box images never disturb a
        // comparison with these values.
        return static_cast<UINT>(
            SendMessage(list, LVM_GETITEMSTATE, index, LVIS_SELECTED | LVIS_FOCUSED));
    }
    // The centre of an item's rectangle, or of a part of it, on the screen.
    static POINT ScreenPoint(HWND list, int index, int code = LVIR_LABEL) {
        RECT rect{};
        // The left field carries the wanted part into the call and the left edge out of it, so it
        // has to be set again before each use of the same rectangle.
        rect.left = code;
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect)));
        POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ClientToScreen(list, &point);
        return point;
    }
    // Columns of 120 and 60 pixels leave some of the 200 pixel width free. Row i holds 1000 + i as
    // its data, and the insertions are dropped from the record at the end.
    HWND MakeReport(int rows, DWORD style = LVS_SINGLESEL | LVS_SHOWSELALWAYS) {
        HWND list = MakeList(LVS_REPORT | style);
        AddColumn(list, 0, L"Name", 120);
        AddColumn(list, 1, L"Number", 60);
        for (int i = 0; i < rows; ++i)
            AddItem(list, i, (L"Row " + std::to_wstring(i)).c_str(), 1000 + i);
        PumpMessages();
        Take();
        return list;
    }
};

TEST_F(ListViewTest, ItemsKeepTextsSubItemsParamsAndOrder) {
    HWND list = MakeReport(0);
    EXPECT_EQ(AddItem(list, 0, L"b", 2), 0);
    // Inserting at an occupied position pushes the rest down, so "b" moves to 1. Position 99 is
    // taken as the end, which is index 2.
    EXPECT_EQ(AddItem(list, 0, L"a", 1), 0);
    EXPECT_EQ(AddItem(list, 99, L"c", 3), 2) << "a position past the end appends";
    LVITEM sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(L"0123");
    // The row goes in wParam and the column in iSubItem; the structure's own iItem is not what
    // picks the row here.
    EXPECT_TRUE(SendMessage(list, LVM_SETITEMTEXT, 1, reinterpret_cast<LPARAM>(&sub)));

    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Text(list, 0), L"a");
    EXPECT_EQ(Text(list, 1), L"b");
    EXPECT_EQ(Text(list, 1, 1), L"0123");
    // A cell whose text was never set reads as empty.
    EXPECT_EQ(Text(list, 2, 1), L"");
    LVITEM param{};
    param.mask = LVIF_PARAM;
    param.iItem = 2;
    ASSERT_TRUE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&param)));
    EXPECT_EQ(param.lParam, 3);

    // A small buffer gets the start of the text, terminated.
    wchar_t small[3] = {L'x', L'x', L'x'};
    // Three characters have to hold the text and its terminator, and the answer counts the text
    // alone: 1 for "b".
    LVITEM cut{};
    cut.pszText = small;
    cut.cchTextMax = 3;
    EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXT, 1, reinterpret_cast<LPARAM>(&cut)), 1);
    EXPECT_EQ(std::wstring(small), L"b");

    const auto notices = Take();
    // All three insertions are reported, the one with the corrected position included.
    EXPECT_EQ(Of(notices, LVN_INSERTITEM).size(), 3u);
}

// There are two rows, so index 2 is the first one past the end. Each broken structure is a copy of
// a working one with a single field spoiled, so a failure points at that field.
TEST_F(ListViewTest, BadIndexesAndNullBuffersGetTheFailureAnswers) {
    HWND list = MakeReport(2);
    wchar_t buffer[16] = {};
    LVITEM valid{};
    valid.mask = LVIF_TEXT;
    valid.pszText = buffer;
    valid.cchTextMax = 16;
    LVITEM badItem = valid;
    badItem.iItem = 7;
    LVITEM nullText = valid;
    nullText.pszText = nullptr;
    LVCOLUMN nullTitle{};
    nullTitle.mask = LVCF_TEXT;
    LVITEM ownerOnly{};
    ownerOnly.mask = LVIF_TEXT;
    // A position past the end appends, but a negative one is refused with -1.
    ownerOnly.iItem = -3;
    RECT rect{};
    // The failure answer depends on the message: FALSE for those that report success, -1 for those
    // that return an index and 0 for a text length. Messages belonging to other control classes
    // need their answers too, -1 for the list and combo box ones and 0 for the button one.
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } cases[] = {
        {"get item past the end", LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&badItem), FALSE},
        {"get item with null text", LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&nullText), FALSE},
        {"get item text with null", LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&nullText), 0},
        {"get item text, null item", LVM_GETITEMTEXT, 0, 0, 0},
        {"get item, null", LVM_GETITEM, 0, 0, FALSE},
        {"insert at a negative index", LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&ownerOnly), -1},
        {"insert null", LVM_INSERTITEM, 0, 0, -1},
        {"delete past the end", LVM_DELETEITEM, 2, 0, FALSE},
        {"delete -1", LVM_DELETEITEM, static_cast<WPARAM>(-1), 0, FALSE},
        {"rect past the end", LVM_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&rect), FALSE},
        {"rect into null", LVM_GETITEMRECT, 0, 0, FALSE},
        {"column past the end", LVM_GETCOLUMN, 4, reinterpret_cast<LPARAM>(&nullTitle), FALSE},
        {"column title into null", LVM_GETCOLUMN, 0, reinterpret_cast<LPARAM>(&nullTitle), FALSE},
        {"width of a missing column", LVM_SETCOLUMNWIDTH, 9, 50, FALSE},
        {"next after the last", LVM_GETNEXTITEM, 1, LVNI_ALL, -1},
        {"no selected item", LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, -1},
        {"ensure visible past the end", LVM_ENSUREVISIBLE, 10, FALSE, FALSE},
        {"hit test into null", LVM_HITTEST, 0, 0, -1},
        {"state past the end", LVM_SETITEMSTATE, 5, reinterpret_cast<LPARAM>(&valid), FALSE},
        {"a list box message", 0x0188 /* LB_GETCURSEL */, 0, 0, -1},
        {"a combo box message", 0x0147 /* CB_GETCURSEL */, 0, 0, -1},
        {"a button message", 0x00F0 /* BM_GETCHECK */, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendMessage(list, c.message, c.wParam, c.lParam), c.expected) << c.what;
    // The refused deletions and insertions must leave the two rows as they were.
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2) << "nothing was lost";
}

TEST_F(ListViewTest, OwnerDataAsksTheParentForTheVisibleRowsOnly) {
    HWND list = MakeList(LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL);
    AddColumn(list, 0, L"Name", 120);
    AddColumn(list, 1, L"Number", 60);
    auto& recorder = TheRecorder();
    // The map is ordered by row, so its first and last keys are the lowest and highest row the
    // control asked for.
    std::map<int, int> asked;
    // The string lives outside the callback because the control reads the text after the callback
    // has returned; a local in there would be gone by then.
    std::wstring answer;
    recorder.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != LVN_GETDISPINFO)
            return 0;
        auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
        ++asked[info->item.iItem];
        answer = L"Row " + std::to_wstring(info->item.iItem) + L"." +
                 std::to_wstring(info->item.iSubItem);
        // Pointing at the parent's own text is allowed, as is copying into the buffer.
        info->item.pszText = answer.data();
        return 0;
    };
    EXPECT_EQ(SendMessage(list, LVM_SETITEMCOUNT, 1000, 0), TRUE);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 1000);
    LVITEM item{};
    item.mask = LVIF_TEXT;
    EXPECT_EQ(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), -1)
        << "owner data lists have no items of their own";
    // Row 734 is far off the page, so its text can only come from a request made for this call.
    EXPECT_EQ(Text(list, 734, 1), L"Row 734.1");

    // Earlier requests, such as the one for row 734, would spoil the range, so only those of the
    // following paint are counted.
    asked.clear();
    UpdateWindow(list);
    const int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 3);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.begin()->first, 0);
    // The whole rows are 0 to perPage - 1, so an index equal to perPage is the one row that may be
    // cut off at the bottom.
    EXPECT_LE(asked.rbegin()->first, perPage) << "only the page (and a partly shown row)";

    // States live in the control even without items.
    LVITEM select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    EXPECT_TRUE(SendMessage(list, LVM_SETITEMSTATE, 500, reinterpret_cast<LPARAM>(&select)));
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 500);
    // With 100 rows left, index 500 no longer exists, so no selected row may be found.
    EXPECT_EQ(SendMessage(list, LVM_SETITEMCOUNT, 100, LVSICF_NOSCROLL), TRUE);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1)
        << "a row cut off by a smaller count takes its selection with it";
}

// The answer to each stage decides which further stages are sent. CDRF_NOTIFYITEMDRAW at the start
// asks for one per row, and CDRF_NOTIFYPOSTPAINT asks for a closing one, for the whole list or for
// a row depending on where it is given. With four rows, the case with post-paint for each item
// gives 1 + 4 * 2 = 9 stages.
TEST_F(ListViewTest, CustomDrawStagesFollowTheAnswers) {
    HWND list = MakeReport(4);
    struct Case {
        const char* what;
        LRESULT prePaint;
        LRESULT itemPrePaint;
        std::vector<DWORD> stages;
    } cases[] = {
        {"default: one pre-paint only", CDRF_DODEFAULT, CDRF_DODEFAULT, {CDDS_PREPAINT}},
        {"item notifications",
         CDRF_NOTIFYITEMDRAW,
         CDRF_DODEFAULT,
         {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT,
          CDDS_ITEMPREPAINT}},
        {"items and post-paint",
         CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT,
         CDRF_SKIPDEFAULT,
         {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT,
          CDDS_POSTPAINT}},
        {"item post-paint",
         CDRF_NOTIFYITEMDRAW,
         CDRF_NOTIFYPOSTPAINT,
         {CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT,
          CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT,
          CDDS_ITEMPOSTPAINT}},
        {"skip everything", CDRF_SKIPDEFAULT, CDRF_DODEFAULT, {CDDS_PREPAINT}},
    };
    for (const auto& c : cases) {
        // Each round installs its own answer, which refers to the current case; the one before is
        // replaced first, so it never outlives its case.
        TheRecorder().answer = [&](NMHDR* header) -> LRESULT {
            if (header->code != NM_CUSTOMDRAW)
                return 0;
            const DWORD stage = reinterpret_cast<NMCUSTOMDRAW*>(header)->dwDrawStage;
            return stage == CDDS_PREPAINT       ? c.prePaint
                   : stage == CDDS_ITEMPREPAINT ? c.itemPrePaint
                                                : 0;
        };
        // Anything painted earlier is dropped, so the stages collected below belong to the one
        // paint forced here.
        Take();
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
        std::vector<DWORD> stages;
        int expectedItem = 0;
        for (const auto& notice : Of(Take(), NM_CUSTOMDRAW)) {
            stages.push_back(notice.stage);
            if (notice.stage == CDDS_ITEMPREPAINT) {
                // Only the item pre-paints advance the counter, so a row drawn twice, left out or
                // out of order shows up here.
                EXPECT_EQ(notice.item, expectedItem++) << c.what << ": rows in order";
            }
        }
        EXPECT_EQ(stages, c.stages) << c.what;
    }
}

TEST_F(ListViewTest, SkippingTheDefaultLeavesTheRowToTheParent) {
    HWND list = MakeReport(3);
    LVITEM select{};
    select.state = select.stateMask = LVIS_SELECTED;
    SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
    const POINT row1 = ScreenPoint(list, 1, LVIR_BOUNDS);
    // Column 0 reaches from 10 to 130 on the screen, so 125 is inside it and to the right of the
    // short texts.
    const int x = listX + 115; // right part of column 0, clear of the text
    UpdateWindow(parent);
    UpdateWindow(list);
    // The list has not been given the focus, so this highlight depends on LVS_SHOWSELALWAYS.
    EXPECT_EQ(Pixel(x, row1.y), Rgb(GetSysColor(COLOR_HIGHLIGHT)))
        << "a selected row in a list showing its selection always is highlighted";

    const COLORREF own = RGB(10, 200, 30);
    TheRecorder().answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != NM_CUSTOMDRAW)
            return 0;
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        // Without this answer the control would send no item stages, and the code below would not
        // be reached.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwItemSpec == 1) {
            HBRUSH brush = CreateSolidBrush(own);
            FillRect(draw->nmcd.hdc, &draw->nmcd.rc, brush);
            DeleteObject(brush);
            // Skipping the default keeps the control from drawing over the parent's fill, and the
            // selection highlight is left out with it.
            return CDRF_SKIPDEFAULT;
        }
        // Here the parent only changes a colour in the structure and lets the control draw, which
        // then has to read the colour back.
        draw->clrTextBk = RGB(250, 250, 0);
        return CDRF_DODEFAULT;
    };
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    EXPECT_EQ(Pixel(x, row1.y), Rgb(own));
    const POINT row2 = ScreenPoint(list, 2, LVIR_BOUNDS);
    EXPECT_EQ(Pixel(x, row2.y), Rgb(RGB(250, 250, 0))) << "the parent's text background";
}

TEST_F(ListViewTest, CheckBoxesToggleByTapAndSpaceAndReportTheChange) {
    HWND list = MakeReport(3);
    // The first parameter is the mask of the styles to change and the second their new values;
    // giving both bits in both turns them on and leaves any others alone.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(SendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
              LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    auto checked = [&](int index) {
        // The state image number sits in bits 12 to 15. Image 1 is the empty box and 2 the checked
        // one, so a checked row gives 0x2000, which shifts down to 2.
        return (SendMessage(list, LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK) >> 12) == 2;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK),
                  static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)))
            << "every row starts with an empty box";
    // Turning the boxes on changes every row's state, so those notices are cleared before the tap.
    PumpMessages();
    Take();

    const POINT box = ScreenPoint(list, 1, LVIR_BOUNDS);
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&bounds));
    // Six pixels from the row's left edge falls on the box. The offset is added for x only,
    // because box.y is already a screen coordinate.
    InjectTap(listX + bounds.left + 6, box.y);
    PumpMessages();
    EXPECT_TRUE(checked(1));
    EXPECT_FALSE(checked(0));
    auto changes = Of(Take(), LVN_ITEMCHANGED);
    ASSERT_FALSE(changes.empty());
    // The toggle has to be the first change reported, and it carries the old and the new state:
    // from image 1 to image 2.
    EXPECT_EQ(changes[0].item, 1);
    EXPECT_EQ(changes[0].newState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(changes[0].oldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));

    // A tap on the label selects without touching the box; space toggles the focused row.
    InjectTap(listX + 100, box.y);
    PumpMessages();
    EXPECT_TRUE(checked(1));
    // Space acts on the focused row, which is row 1 because of the tap on its label just before.
    // Its box was checked, so it is now emptied.
    InjectKey(VK_SPACE, true);
    InjectKey(VK_SPACE, false);
    PumpMessages();
    EXPECT_FALSE(checked(1));

    UpdateWindow(list);
    LVITEM check{};
    check.state = INDEXTOSTATEIMAGEMASK(2);
    check.stateMask = LVIS_STATEIMAGEMASK;
    // Setting the state image by message does the same as a tap, here on a row without focus or
    // selection.
    SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&check));
    EXPECT_TRUE(checked(2));
}

TEST_F(ListViewTest, ATapSelectsTheRowAndReportsTheClickOnRelease) {
    HWND list = MakeReport(5);
    // The tap is given in screen coordinates at the middle of the label, so it counts as a hit on
    // the item even without full-row select.
    InjectTap(ScreenPoint(list, 2).x, ScreenPoint(list, 2).y);
    PumpMessages();
    EXPECT_EQ(State(list, 2), static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(GetFocus(), list);
    auto notices = Take();
    auto clicks = Of(notices, NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, 2);
    auto changes = Of(notices, LVN_ITEMCHANGED);
    ASSERT_FALSE(changes.empty());
    // One tap can change several states, so only the last change is required to name the tapped
    // row.
    EXPECT_EQ(changes.back().item, 2);
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 2);

    // Single selection: another row takes the selection over.
    InjectTap(ScreenPoint(list, 4).x, ScreenPoint(list, 4).y);
    PumpMessages();
    EXPECT_EQ(State(list, 2), 0u);
    EXPECT_EQ(State(list, 4), static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    Take();

    // Below the rows: no item, the selection goes.
    InjectTap(listX + 50, listY + 190);
    PumpMessages();
    clicks = Of(Take(), NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, -1);
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);

    // Without full-row select the second column is not the row.
    InjectTap(listX + 150, ScreenPoint(list, 1).y);
    PumpMessages();
    EXPECT_EQ(State(list, 1), 0u);
}

TEST_F(ListViewTest, TapAndHoldRaisesTheContextNotificationsInsteadOfAClick) {
    HWND list = MakeReport(3);
    const POINT at = ScreenPoint(list, 1);
    // Holding the stylus gives a GN_CONTEXTMENU and an NM_RCLICK for the same row. NM_CLICK must
    // stay away, or a parent would act on the item as well as open its menu.
    InjectTapAndHold(at.x, at.y);
    PumpMessages();
    const auto notices = Take();
    const auto context = Of(notices, GN_CONTEXTMENU);
    ASSERT_EQ(context.size(), 1u);
    EXPECT_EQ(context[0].item, 1);
    const auto right = Of(notices, NM_RCLICK);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].item, 1);
    EXPECT_TRUE(Of(notices, NM_CLICK).empty());
    EXPECT_EQ(State(list, 1), static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED))
        << "the held row is selected first";
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndScrollItIntoView) {
    HWND list = MakeReport(40);
    SetFocus(list);
    const int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 2);
    // The list must be longer than a page, or the scrolling checked below could not happen.
    ASSERT_LT(perPage, 40);
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    PumpMessages();
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0)
        << "from no selection the first row";
    auto keys = Of(Take(), LVN_KEYDOWN);
    // Only the press is reported as LVN_KEYDOWN; the release adds nothing.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].item, VK_DOWN);

    // The focus starts at row 0, so perPage presses bring it to row perPage, the first one below
    // the page. The list then scrolls by just one row, to top index 1.
    for (int i = 0; i < perPage; ++i) {
        InjectKey(VK_DOWN, true);
        InjectKey(VK_DOWN, false);
    }
    PumpMessages();
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), perPage);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 1) << "the focused row came into view";
    InjectKey(VK_END, true);
    PumpMessages();
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 39);
    // The last row sits at the bottom of a full page: with 10 rows to a page the top index would
    // be 30.
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 40 - perPage);
    InjectKey(VK_HOME, true);
    InjectKey(VK_RETURN, true);
    PumpMessages();
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
    // Both keys were pressed before the pump, and the one VK_RETURN gives exactly one NM_RETURN.
    EXPECT_EQ(Of(Take(), NM_RETURN).size(), 1u);
}

TEST_F(ListViewTest, ScrollingByPixelsPagesAndEnsureVisible) {
    HWND list = MakeReport(30);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // LVM_SCROLL counts in pixels, so the table needs the measured row height to express its
    // distances in rows.
    const int height = row.bottom - row.top;
    const int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    const int maxTop = 30 - perPage;
    // Each case starts from the top row the one before it left, so the order counts. The top goes
    // 2, 3, 2, 0 and stays at 0, where the answer turns FALSE because nothing moved. With 10 rows
    // to a page, ensuring row 20 gives top 11, and row 19 is then already in view.
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        int top;
    } cases[] = {
        {"two rows down", LVM_SCROLL, 0, 2 * height, TRUE, 2},
        {"less than a row still moves one", LVM_SCROLL, 0, 1, TRUE, 3},
        {"one up", LVM_SCROLL, 0, -height, TRUE, 2},
        {"past the top stops at 0", LVM_SCROLL, 0, -100 * height, TRUE, 0},
        {"nothing above the top", LVM_SCROLL, 0, -height, FALSE, 0},
        {"ensure a row below the page", LVM_ENSUREVISIBLE, 20, FALSE, TRUE, 20 - perPage + 1},
        {"ensure a visible row keeps the top", LVM_ENSUREVISIBLE, 19, FALSE, TRUE,
         20 - perPage + 1},
        {"ensure a row above", LVM_ENSUREVISIBLE, 2, FALSE, TRUE, 2},
        {"past the bottom stops at the last page", LVM_SCROLL, 0, 100 * height, TRUE, maxTop},
        {"page down by WM_VSCROLL at the end", WM_VSCROLL, 3 /* SB_PAGEDOWN */, 0, 0, maxTop},
        {"line up by WM_VSCROLL", WM_VSCROLL, 0 /* SB_LINEUP */, 0, 0, maxTop - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendMessage(list, c.message, c.wParam, c.lParam), c.answer) << c.what;
        EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), c.top) << c.what;
    }
    // The rows follow the scroll position.
    RECT top{};
    top.left = LVIR_BOUNDS;
    const int first = static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
    SendMessage(list, LVM_GETITEMRECT, first, reinterpret_cast<LPARAM>(&top));
    // Whatever row is on top must stand where row 0 stood before the scrolling, just below the
    // header.
    EXPECT_EQ(top.top, row.top);
    LVHITTESTINFO hit{};
    // Half a row below the header is inside the top row, so the hit test must return that row's
    // index and not its place on the page.
    hit.pt = {20, row.top + height / 2};
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), first);
    EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMLABEL));
}

TEST_F(ListViewTest, TapsOnTheScrollBarMoveByLinePageAndDrag) {
    HWND list = MakeReport(30);
    RECT client{};
    GetClientRect(list, &client);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const int perPage = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    const int arrow = GetSystemMetrics(SM_CXVSCROLL);
    // The bar lies inside the client area here, drawn by the list itself, so its middle is half an
    // arrow in from the right edge.
    const int x = client.right - arrow / 2;
    // The messages go straight to the list in client coordinates, so the capture can be checked
    // between press and release.
    auto press = [list](UINT message, int px, int py) {
        SendMessage(list, message, 0, MAKELPARAM(px, py));
    };
    // The bar starts below the header, which puts the up arrow at row.top. The point just above
    // the down arrow is in the track below the thumb, so it moves a whole page, from 0 to perPage.
    struct Case {
        const char* what;
        int y;
        int top;
    } cases[] = {
        {"down arrow", client.bottom - 2, 1},
        {"up arrow", row.top + 2, 0},
        {"up arrow at the top", row.top + 2, 0},
        {"track below the thumb", client.bottom - arrow - 2, perPage},
    };
    for (const auto& c : cases) {
        press(WM_LBUTTONDOWN, x, c.y);
        press(WM_LBUTTONUP, x, c.y);
        EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), c.top) << c.what;
        // A capture kept after the release would send later taps elsewhere on the screen to this
        // list.
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
    }
    // The thumb follows the stylus and lets it go at pen-up.
    SendMessage(list, LVM_ENSUREVISIBLE, 0, FALSE);
    // With the list at its top, the thumb begins right under the up arrow, and two pixels further
    // down take hold of it.
    press(WM_LBUTTONDOWN, x, row.top + arrow + 2);
    EXPECT_EQ(GetCapture(), list);
    // Dragging to the very bottom goes beyond the thumb's range, so the position must stop at the
    // last full page.
    press(WM_MOUSEMOVE, x, client.bottom);
    press(WM_LBUTTONUP, x, client.bottom);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 30 - perPage);
    EXPECT_EQ(GetCapture(), nullptr);
    for (const auto& notice : Take())
        EXPECT_NE(notice.code, static_cast<UINT>(NM_CLICK)) << "a tap on the bar is no click";
}

TEST_F(ListViewTest, ColumnWidthsAutoSizeToTheTexts) {
    HWND list = MakeReport(0);
    AddItem(list, 0, L"short");
    AddItem(list, 1, L"a longer name");
    // The width is a signed number in the low word; the negative constant goes through MAKELONG so
    // that its sign does not fill the upper half.
    EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 0, MAKELONG(LVSCW_AUTOSIZE, 0)));
    const int autoWidth = static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0));
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE longest{};
    // The expected width is measured with the stock font on the list's own device context, and 13
    // is the length of the longer text. The column may add up to 16 pixels of margin.
    GetTextExtentPoint32(dc, L"a longer name", 13, &longest);
    // The old font goes back before the context is released, so that the context is not handed
    // back with a changed selection.
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    EXPECT_GE(autoWidth, longest.cx);
    EXPECT_LE(autoWidth, longest.cx + 16);

    // The last column with the header rule fills the rest of the width.
    EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 1, MAKELONG(LVSCW_AUTOSIZE_USEHEADER, 0)));
    // The list is 200 pixels wide and two rows need no scroll bar, so the last column gets all
    // that column 0 leaves: an automatic width of 90 would give 110.
    EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0), 200 - autoWidth);
    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    HDITEM item{};
    item.mask = HDI_WIDTH;
    // The header is a window of its own with its own copy of the widths, and titles and rows would
    // drift apart if it were not kept in step.
    ASSERT_TRUE(SendMessage(header, HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.cxy, autoWidth) << "the header follows";
}

TEST_F(ListViewTest, HeaderTapsAndDragsReachTheParent) {
    HWND list = MakeReport(3);
    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(IsWindowVisible(header));
    RECT title{};
    ASSERT_TRUE(SendMessage(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&title)));
    // The header lies at the list's top left corner, so its client coordinates need the same
    // offset as the list's.
    InjectTap(listX + (title.left + title.right) / 2, listY + title.bottom / 2);
    PumpMessages();
    auto notices = Take();
    // One tap gives two notifications, the header's own and the list view's LVN_COLUMNCLICK; the
    // latter names the column.
    EXPECT_EQ(Of(notices, HDN_ITEMCLICK).size(), 1u);
    auto columns = Of(notices, LVN_COLUMNCLICK);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].item, 1);

    // Drag the divider after column 0 from 120 to 90.
    const int y = listY + title.bottom / 2;
    // The divider stands at the right edge of column 0, at 120. The pen goes down on it and comes
    // up 30 pixels to the left, so the width ends at 90; the move in between makes it a drag and
    // not a tap.
    platform::ui::InjectPenDown(listX + 120, y);
    platform::ui::InjectPenMove(listX + 100, y);
    platform::ui::InjectPenUp(listX + 90, y);
    PumpMessages();
    notices = Take();
    EXPECT_EQ(Of(notices, HDN_BEGINTRACK).size(), 1u);
    EXPECT_EQ(Of(notices, HDN_ENDTRACK).size(), 1u);
    EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 90);

    // A parent refusing the start keeps the width.
    TheRecorder().answer = [](NMHDR* header) -> LRESULT { return header->code == HDN_BEGINTRACK; };
    // The divider has moved, so the second drag has to start at 90. The non-zero answer to
    // HDN_BEGINTRACK refuses it, and the width stays 90 although the pen travels to 60.
    platform::ui::InjectPenDown(listX + 90, y);
    platform::ui::InjectPenMove(listX + 60, y);
    platform::ui::InjectPenUp(listX + 60, y);
    PumpMessages();
    EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 90);

    // Without a header the rows start at the top.
    SetWindowLong(list, GWL_STYLE, GetWindowLong(list, GWL_STYLE) | LVS_NOCOLUMNHEADER);
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // Setting the style on a live window has to hide the header and move the rows up at once,
    // without the list being made anew.
    EXPECT_EQ(row.top, 0);
    EXPECT_FALSE(IsWindowVisible(header));
}

TEST_F(ListViewTest, DeletionsAreReportedWithTheItemData) {
    HWND list = MakeReport(4);
    EXPECT_TRUE(SendMessage(list, LVM_DELETEITEM, 1, 0));
    auto deleted = Of(Take(), LVN_DELETEITEM);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].item, 1);
    // The rows behind the deleted one close up, so the former row 2 is now at index 1.
    EXPECT_EQ(Text(list, 1), L"Row 2");

    EXPECT_TRUE(SendMessage(list, LVM_DELETEALLITEMS, 0, 0));
    auto notices = Take();
    EXPECT_EQ(Of(notices, LVN_DELETEALLITEMS).size(), 1u);
    // Row 1 is already gone, so three of the four rows are left to report.
    EXPECT_EQ(Of(notices, LVN_DELETEITEM).size(), 3u) << "one each unless the parent declines";
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);

    AddItem(list, 0, L"x");
    AddItem(list, 1, L"y");
    Take();
    TheRecorder().answer = [](NMHDR* header) -> LRESULT {
        // A non-zero answer to LVN_DELETEALLITEMS declines the notices for the single items. A
        // parent that frees its data in LVN_DELETEITEM must not give it, or that data is never
        // released.
        return header->code == LVN_DELETEALLITEMS;
    };
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_TRUE(Of(Take(), LVN_DELETEITEM).empty());
}

TEST_F(ListViewTest, SelectionWalksFindsAndSorts) {
    // Leaving out LVS_SINGLESEL is what lets two rows be selected at once.
    HWND list = MakeReport(0, LVS_SHOWSELALWAYS);
    const wchar_t* names[] = {L"delta", L"alpha", L"charlie", L"bravo"};
    for (int i = 0; i < 4; ++i)
        AddItem(list, i, names[i], 10 * (i + 1));
    LVITEM select{};
    select.state = select.stateMask = LVIS_SELECTED;
    SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
    SendMessage(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&select));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 2) << "multiple selection";
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    // The search starts after the given index and does not include it, so passing the last result
    // back in walks through the selection until -1.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_SELECTED), 3);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 3, LVNI_SELECTED), -1);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_BELOW), 2);
    // The only row above index 1 is row 0, which is not selected.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 1, LVNI_ABOVE | LVNI_SELECTED), -1);

    LVFINDINFO find{};
    find.flags = LVFI_STRING;
    // The stored text is in lower case, so this also shows that the search ignores case.
    find.psz = L"CHARLIE";
    EXPECT_EQ(
        SendMessage(list, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
        2);
    // A partial search matches the beginning of the text: "br" finds bravo at 3.
    find.flags = LVFI_PARTIAL;
    find.psz = L"br";
    EXPECT_EQ(
        SendMessage(list, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
        3);
    // The search now compares the item data, which is 10 for delta, 20 for alpha, 30 for charlie
    // and 40 for bravo; the string left in the structure plays no part.
    find.flags = LVFI_PARAM;
    find.lParam = 10;
    EXPECT_EQ(
        SendMessage(list, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
        0);
    find.lParam = 99;
    EXPECT_EQ(
        SendMessage(list, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
        -1);

    // The comparison receives the data of two items, not their indexes. Taking a from b puts the
    // largest first, which gives bravo, charlie, alpha, delta. The values are small, so the
    // difference fits an int.
    PFNLVCOMPARE descending = [](LPARAM a, LPARAM b, LPARAM) -> int {
        return static_cast<int>(b - a);
    };
    EXPECT_TRUE(SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(descending)));
    EXPECT_EQ(Text(list, 0), L"bravo");
    EXPECT_EQ(Text(list, 3), L"delta");
    // Bravo was selected at index 3 and is still selected after moving to 0; a state tied to the
    // position would have stayed behind.
    EXPECT_EQ(State(list, 0), static_cast<UINT>(LVIS_SELECTED)) << "states move with the items";
}

TEST_F(ListViewTest, ListAndIconViewsLayItemsOutInTheirGrid) {
    struct Case {
        const char* what;
        DWORD view;
        bool columnMajor; // the second item below the first
    } cases[] = {
        {"list", LVS_LIST, true},
        {"small icons", LVS_SMALLICON, false},
        {"icons", LVS_ICON, false},
    };
    for (const auto& c : cases) {
        // The two icon views need room for at least two cells side by side, or their second item
        // would wrap to the next line.
        HWND list = MakeList(c.view, 230, 200);
        for (int i = 0; i < 30; ++i)
            AddItem(list, i, (L"I" + std::to_wstring(i)).c_str());
        RECT first{}, second{};
        first.left = second.left = LVIR_BOUNDS;
        SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
        SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
        if (c.columnMajor) {
            EXPECT_EQ(second.left, first.left) << c.what;
            // The cells touch without a gap: the second begins exactly where the first ends,
            // downwards in the list view and to the right in the icon views.
            EXPECT_EQ(second.top, first.bottom) << c.what;
        } else {
            EXPECT_EQ(second.top, first.top) << c.what;
            EXPECT_EQ(second.left, first.right) << c.what;
        }
        LVHITTESTINFO hit{};
        hit.pt = {(second.left + second.right) / 2, (second.top + second.bottom) / 2};
        // The hit test must agree with the layout, so the middle of the second cell has to give
        // index 1.
        EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1) << c.what;
        // Every view is created at the same place with the same id, so the old one goes before the
        // next case.
        DestroyWindow(list);
    }
}

TEST_F(ListViewTest, TheFrameworkWrapperDrivesTheControl) {
    CWnd* owner = CWnd::FromHandle(parent);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL,
                            CRect(listX, listY, listX + 200, listY + 200), owner, listId));
    EXPECT_EQ(list.InsertColumn(0, L"Connections", LVCFMT_LEFT, 170), 0);
    EXPECT_EQ(list.InsertItem(0, L"New..."), 0);
    EXPECT_EQ(list.InsertItem(1, L"Work"), 1);
    EXPECT_TRUE(list.SetItemData(1, 42));
    EXPECT_EQ(list.GetItemData(1), 42u);
    EXPECT_EQ(list.GetItemText(1, 0), CString(L"Work"));
    EXPECT_EQ(list.GetItemText(5, 0), CString(L"")) << "a missing row reads empty";
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    EXPECT_FALSE(list.GetCheck(1));
    EXPECT_TRUE(list.SetCheck(1));
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
    POSITION position = list.GetFirstSelectedItemPosition();
    ASSERT_NE(position, nullptr);
    // The call returns the current row and moves the position on; it becomes null here because no
    // further row is selected, which is what ends a caller's loop.
    EXPECT_EQ(list.GetNextSelectedItem(position), 1);
    EXPECT_EQ(position, nullptr);
    ASSERT_NE(list.GetHeaderCtrl(), nullptr);
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 1);
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR | ILC_MASK, 2, 0));
    EXPECT_EQ(list.SetImageList(&images, LVSIL_SMALL), nullptr);
    EXPECT_EQ(list.GetImageList(LVSIL_SMALL), &images);
    // Setting a list returns the one it replaces. Taking the images off again matters because this
    // local object is destroyed before the list object declared above it.
    EXPECT_EQ(list.SetImageList(nullptr, LVSIL_SMALL), &images);
    list.DestroyWindow();
}

} // namespace

} // namespace listtest::list_view_test

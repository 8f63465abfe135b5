// The tree view: insertion order under parents and positions, expanding and collapsing with
// their notifications, the caret, deletion, the stylus and keys, and stale handles.

#include "ListTestSupport.h"

#include "platform/controls/TreeCtrl.h"

#include <string>

using namespace listtest;
using platform::ui::InjectKey;
using platform::ui::InjectTap;
using platform::ui::PumpMessages;

namespace {

// Exercises a tree control through its wrapper, raw messages and injected input, and checks
// structure, selection, notifications and pixels. The base fixture supplies the parent window, and
// a shared recorder gathers what the control reports to it. Tests call Take to drop the notices of
// their preparation, act, and call Take again to see only what the action caused. Input that is
// injected takes effect when messages are pumped, while direct calls and sent messages have acted
// by the time they return.
class TreeViewTest : public ControlTest {
protected:
    void SetUp() override {
        // Comes first because the tree needs the parent window that the base creates.
        ControlTest::SetUp();
        // The buttons and the lines at the root give top-level items a button that can be tapped.
        // TVS_SHOWSELALWAYS keeps the highlight without the focus, which the highlight test relies
        // on.
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                CRect(10, 40, 210, 240), CWnd::FromHandle(parent), 200));
        // Focus and drawing notices come at times the tests do not control and would upset the
        // exact counts.
        TheRecorder().ignored = {NM_SETFOCUS, NM_KILLFOCUS, NM_CUSTOMDRAW};
    }
    void TearDown() override {
        // The tree goes before the base takes down its parent.
        tree.DestroyWindow();
        ControlTest::TearDown();
    }
    // Lists one level in sibling order, without descending; null stands for the top level.
    std::vector<std::wstring> Children(HTREEITEM parentItem) {
        std::vector<std::wstring> names;
        for (HTREEITEM at = parentItem ? tree.GetChildItem(parentItem) : tree.GetRootItem(); at;
             at = tree.GetNextSiblingItem(at))
            names.push_back(static_cast<LPCTSTR>(tree.GetItemText(at)));
        return names;
    }
    POINT LabelOnScreen(HTREEITEM item) {
        RECT rect{};
        // TRUE asks for the label's rectangle alone, so the centre lies on the text and a tap
        // there cannot hit the button. FALSE would give the whole row.
        EXPECT_TRUE(tree.GetItemRect(item, &rect, TRUE));
        POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ClientToScreen(tree.m_hWnd, &point);
        return point;
    }
    CTreeCtrl tree;
};

TEST_F(TreeViewTest, InsertPositionsKeepTheirOrderUnderEachParent) {
    HTREEITEM inbox = tree.InsertItem(L"Inbox");
    HTREEITEM drafts = tree.InsertItem(L"Drafts");
    HTREEITEM archive = tree.InsertItem(L"Archive", TVI_ROOT, TVI_FIRST);
    // An item handle as the position means directly after that item. Archive went to the front, so
    // Sent lands between Inbox and Drafts.
    HTREEITEM sent = tree.InsertItem(L"Sent", TVI_ROOT, inbox);
    EXPECT_EQ(Children(nullptr),
              (std::vector<std::wstring>{L"Archive", L"Inbox", L"Sent", L"Drafts"}));

    tree.InsertItem(L"zeta", inbox, TVI_SORT);
    tree.InsertItem(L"Alpha", inbox, TVI_SORT);
    // A sorted insertion looks for its place among the siblings already there, so "mid" goes
    // between "Alpha" and "zeta" though it came last.
    tree.InsertItem(L"mid", inbox, TVI_SORT);
    EXPECT_EQ(Children(inbox), (std::vector<std::wstring>{L"Alpha", L"mid", L"zeta"}));
    EXPECT_EQ(tree.GetParentItem(tree.GetChildItem(inbox)), inbox);
    EXPECT_EQ(tree.GetParentItem(inbox), nullptr);
    EXPECT_EQ(tree.GetPrevSiblingItem(sent), inbox);
    // Four top-level items and three under Inbox, which count although Inbox is collapsed.
    EXPECT_EQ(tree.GetCount(), 7u);
    EXPECT_TRUE(tree.ItemHasChildren(inbox));
    EXPECT_FALSE(tree.ItemHasChildren(drafts));

    EXPECT_EQ(tree.InsertItem(L"x", inbox, archive), nullptr)
        << "insert after an item of another parent";
    EXPECT_TRUE(tree.SetItemData(sent, 77));
    EXPECT_EQ(tree.GetItemData(sent), 77u);
    // Neither -1 is an expected result, so a value that was not filled in would show.
    int image = -1, selected = -1;
    HTREEITEM pictured = tree.InsertItem(L"pic", 3, 4, drafts);
    ASSERT_TRUE(tree.GetItemImage(pictured, image, selected));
    EXPECT_EQ(image, 3);
    EXPECT_EQ(selected, 4);
}

TEST_F(TreeViewTest, ExpandingAsksTheParentAndCollapsingMovesTheCaretUp) {
    HTREEITEM folder = tree.InsertItem(L"Folder");
    HTREEITEM child = tree.InsertItem(L"Child", folder);
    HTREEITEM leaf = tree.InsertItem(L"Leaf");
    EXPECT_EQ(tree.GetNextVisibleItem(folder), leaf) << "children of a collapsed item are hidden";
    // Drops whatever the insertions reported.
    Take();

    EXPECT_TRUE(tree.Expand(folder, TVE_EXPAND));
    auto notices = Take();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, TVN_ITEMEXPANDING);
    EXPECT_EQ(notices[1].code, TVN_ITEMEXPANDED);
    EXPECT_EQ(tree.GetItemState(folder, TVIS_EXPANDED), static_cast<UINT>(TVIS_EXPANDED));
    EXPECT_EQ(tree.GetNextVisibleItem(folder), child);
    // Expanding an open item succeeds but tells the parent nothing, unlike an item without
    // children, which fails.
    EXPECT_TRUE(tree.Expand(folder, TVE_EXPAND)) << "already expanded";
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(tree.Expand(leaf, TVE_EXPAND)) << "nothing to expand";

    EXPECT_TRUE(tree.SelectItem(child));
    notices = Take();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, TVN_SELCHANGING);
    EXPECT_EQ(notices[1].code, TVN_SELCHANGED);
    // The folder is open, so the toggle closes it and hides the selected child.
    EXPECT_TRUE(tree.Expand(folder, TVE_TOGGLE));
    EXPECT_EQ(tree.GetSelectedItem(), folder) << "the hidden caret moved to the collapsed item";

    // A parent answering TRUE keeps the item as it is.
    TheRecorder().answer = [](NMHDR* header) -> LRESULT {
        // Refuses both "about to" notifications. The comparison gives 1 for these two codes and 0
        // for the others, and it stays in force for the rest of the test.
        return header->code == TVN_ITEMEXPANDING || header->code == TVN_SELCHANGING;
    };
    EXPECT_FALSE(tree.Expand(folder, TVE_EXPAND));
    EXPECT_EQ(tree.GetItemState(folder, TVIS_EXPANDED), 0u);
    EXPECT_FALSE(tree.SelectItem(leaf));
    EXPECT_EQ(tree.GetSelectedItem(), folder);
}

TEST_F(TreeViewTest, DeletingReportsEveryItemAndKeepsACaret) {
    HTREEITEM first = tree.InsertItem(L"First");
    HTREEITEM second = tree.InsertItem(L"Second");
    tree.InsertItem(L"a", second);
    tree.InsertItem(L"b", second);
    HTREEITEM third = tree.InsertItem(L"Third");
    tree.SelectItem(second);
    Take();
    EXPECT_TRUE(tree.DeleteItem(second));
    const auto notices = Take();
    // One each for Second and its children a and b.
    EXPECT_EQ(Of(notices, TVN_DELETEITEM).size(), 3u);
    EXPECT_EQ(tree.GetSelectedItem(), third) << "the next sibling takes the caret";
    // The handle's item is gone, so each call must answer with its own failure value: false, an
    // empty text or null.
    EXPECT_FALSE(tree.DeleteItem(second)) << "a stale handle";
    EXPECT_EQ(tree.GetItemText(second), CString(L""));
    EXPECT_FALSE(tree.SelectItem(second));
    EXPECT_EQ(tree.GetNextItem(second, TVGN_NEXT), nullptr);
    EXPECT_EQ(tree.GetCount(), 2u);
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    // Deleting all items has made this handle stale too.
    EXPECT_FALSE(tree.Expand(first, TVE_EXPAND));
}

TEST_F(TreeViewTest, ATapSelectsAndTheButtonToggles) {
    HTREEITEM folder = tree.InsertItem(L"Folder");
    HTREEITEM child = tree.InsertItem(L"Child", folder);
    HTREEITEM leaf = tree.InsertItem(L"Leaf");
    // Lets pending messages run before positions are asked for and tapped.
    PumpMessages();
    Take();
    const POINT at = LabelOnScreen(leaf);
    InjectTap(at.x, at.y);
    PumpMessages();
    EXPECT_EQ(tree.GetSelectedItem(), leaf);
    auto notices = Take();
    auto changed = Of(notices, TVN_SELCHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(Of(notices, NM_CLICK).size(), 1u);

    TVHITTESTINFO hit{};
    RECT row{};
    ASSERT_TRUE(tree.GetItemRect(folder, &row, FALSE));
    const int indent = static_cast<int>(tree.GetIndent());
    // Half an indent from the left is the middle of the first column, where a top-level item has
    // its button; the label starts further right.
    hit.pt = {indent / 2, (row.top + row.bottom) / 2};
    EXPECT_EQ(tree.HitTest(&hit), folder);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMBUTTON));
    POINT button = hit.pt;
    ClientToScreen(tree.m_hWnd, &button);
    InjectTap(button.x, button.y);
    PumpMessages();
    EXPECT_EQ(tree.GetItemState(folder, TVIS_EXPANDED), static_cast<UINT>(TVIS_EXPANDED));
    EXPECT_EQ(tree.GetSelectedItem(), leaf) << "the button does not move the caret";

    // Keys walk the visible items.
    tree.SetFocus();
    // The button has opened the folder, so the rows are Folder, Child, Leaf, and up from Leaf
    // reaches Child.
    InjectKey(VK_UP, true);
    PumpMessages();
    EXPECT_EQ(tree.GetSelectedItem(), child);
    InjectKey(VK_LEFT, true);
    PumpMessages();
    EXPECT_EQ(tree.GetSelectedItem(), folder) << "left from a child goes to its parent";
    InjectKey(VK_LEFT, true);
    PumpMessages();
    EXPECT_EQ(tree.GetItemState(folder, TVIS_EXPANDED), 0u) << "left on an open item closes it";
    // The first press opens the folder again, the second steps to its first child.
    InjectKey(VK_RIGHT, true);
    InjectKey(VK_RIGHT, true);
    PumpMessages();
    EXPECT_EQ(tree.GetSelectedItem(), child);
    // Up, left twice and right twice since the last Take, whether a key moved the caret or only
    // opened or closed the folder.
    EXPECT_EQ(Of(Take(), TVN_KEYDOWN).size(), 5u);
}

TEST_F(TreeViewTest, TapsOnTheScrollBarMoveByLinePageAndDrag) {
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(tree.InsertItem((L"Item " + std::to_wstring(i)).c_str()));
    PumpMessages();
    Take();
    const int perPage = static_cast<int>(tree.GetVisibleCount());
    // With all 40 items in view there would be no scroll bar to press.
    ASSERT_LT(perPage, 40);
    RECT client{};
    GetClientRect(tree.m_hWnd, &client);
    // The width of the bar also serves as the length of its arrow buttons.
    const int arrow = GetSystemMetrics(SM_CXVSCROLL);
    const int x = client.right - arrow / 2;
    // Sends straight to the tree in its client coordinates, so no pump is needed; the bar lies
    // inside the client area.
    auto press = [this](UINT message, int px, int py) {
        SendMessage(tree.m_hWnd, message, 0, MAKELPARAM(px, py));
    };
    // The presses build on each other: the first visible item goes 0, 1, 0, 0 and then one page
    // down. The last press lands just above the down arrow, on the track.
    struct Case {
        const char* what;
        int y;
        int top;
    } cases[] = {
        {"down arrow", client.bottom - 2, 1},
        {"up arrow", client.top + 2, 0},
        {"up arrow at the top", client.top + 2, 0},
        {"track below the thumb", client.bottom - arrow - 2, perPage},
    };
    for (const auto& c : cases) {
        press(WM_LBUTTONDOWN, x, c.y);
        press(WM_LBUTTONUP, x, c.y);
        EXPECT_EQ(tree.GetFirstVisibleItem(), items[static_cast<std::size_t>(c.top)]) << c.what;
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
    }
    // The thumb follows the stylus and lets it go at pen-up.
    tree.EnsureVisible(items[0]);
    press(WM_LBUTTONDOWN, x, client.top + arrow + 2);
    EXPECT_EQ(GetCapture(), tree.m_hWnd);
    press(WM_MOUSEMOVE, x, client.bottom);
    press(WM_LBUTTONUP, x, client.bottom);
    // Dragging past the end of the track stops at the last full page: with 10 rows in view, the
    // first visible item would be 30.
    EXPECT_EQ(tree.GetFirstVisibleItem(), items[static_cast<std::size_t>(40 - perPage)]);
    EXPECT_EQ(GetCapture(), nullptr);
    for (const auto& notice : Take())
        EXPECT_NE(notice.code, static_cast<UINT>(NM_CLICK)) << "a tap on the bar is no click";
}

TEST_F(TreeViewTest, TheSelectedItemIsHighlighted) {
    HTREEITEM item = tree.InsertItem(L"Highlighted");
    tree.SelectItem(item);
    UpdateWindow(parent);
    UpdateWindow(tree.m_hWnd);
    RECT label{};
    ASSERT_TRUE(tree.GetItemRect(item, &label, TRUE));
    // Near the label's corner, to meet its background; the second point, 10 pixels right of the
    // label, shows that the highlight does not fill the row.
    POINT inside{label.right - 2, label.top + 1};
    ClientToScreen(tree.m_hWnd, &inside);
    EXPECT_EQ(Pixel(inside.x, inside.y), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
    POINT beside{label.right + 10, label.top + 1};
    ClientToScreen(tree.m_hWnd, &beside);
    EXPECT_EQ(Pixel(beside.x, beside.y), Rgb(GetSysColor(COLOR_WINDOW)));
}

TEST_F(TreeViewTest, NullAndForeignArgumentsFail) {
    HWND hwnd = tree.m_hWnd;
    // Has a proper buffer, so the missing handle is the only reason to fail.
    TVITEM noHandle{};
    noHandle.mask = TVIF_TEXT;
    wchar_t buffer[8];
    noHandle.pszText = buffer;
    noHandle.cchTextMax = 8;
    HTREEITEM item = tree.InsertItem(L"x");
    // The reverse: the handle is valid and only the text pointer is null.
    TVITEM nullText{};
    nullText.mask = TVIF_TEXT;
    nullText.hItem = item;
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
    } cases[] = {
        {"insert null", TVM_INSERTITEM, 0, 0, 0},
        {"get item without a handle", TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&noHandle), FALSE},
        {"get text into null", TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&nullText), FALSE},
        {"get item null", TVM_GETITEM, 0, 0, FALSE},
        {"set item null", TVM_SETITEM, 0, 0, FALSE},
        {"rect null", TVM_GETITEMRECT, 0, 0, FALSE},
        {"hit test null", TVM_HITTEST, 0, 0, 0},
        {"expand a made-up handle", TVM_EXPAND, TVE_EXPAND, 0x12345, FALSE},
        {"a list box message", 0x0188, 0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendMessage(hwnd, c.message, c.wParam, c.lParam), c.expected) << c.what;
    // Only "x" is in the tree: the failed insertion added nothing.
    EXPECT_EQ(tree.GetCount(), 1u);
}

} // namespace

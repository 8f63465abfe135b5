// The skinned drop-down tree and the skinned scroll bar driving a list.

#include "SkinTestSupport.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinDropTree.h"
#include "outside/wkf/SkinListCtrl.h"
#include "platform/controls/ScrollBar.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"

using namespace wkftest;
using platform::ui::InjectTap;
using platform::ui::PumpMessages;

namespace {

bool NoThumb(CSkinScrollList& bar) {
    const RECT thumb = bar.GetThumbRect();
    return IsRectEmpty(&thumb);
}

constexpr int top = 60; // the test window's place, below the shell's top bar

class SkinListTest : public SkinParentTest {
protected:
    void SetUp() override {
        WriteText(Skins() / "box" / "Box.sdf", "[Object 1300]\nPosition = 0, 0, 200, 20\n"
                                               "[Object 100]\nPosition = 228, 20, 240, 180\n"
                                               "[Object 200]\nWindowColor = #2E7DD7\n"
                                               "[Object 1400]\nPosition = 0, 150, 60, 170\n");
        ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
        ASSERT_TRUE(repository.LoadSkin(L"box?.sdf"));
        ASSERT_TRUE(parent.CreateAt(0, top, 240, 180));
    }
    void Tap(int x, int y) {
        InjectTap(x, y);
        PumpMessages();
    }
};

TEST_F(SkinListTest, TheDropTreeOpensAndReportsAChosenEntryWithItsId) {
    CSkinDropTree folders;
    ASSERT_TRUE(folders.Create(&parent, L"Box", 1300, &repository, 0, 0));
    CTreeCtrl* tree = folders.GetTreeCtrl();
    ASSERT_NE(tree->m_hWnd, nullptr);
    EXPECT_NE(folders.GetImageList()->GetSafeHandle(), nullptr);
    HTREEITEM inbox = tree->InsertItem(L"Inbox");
    tree->InsertItem(L"Old", inbox);
    HTREEITEM outbox = tree->InsertItem(L"Outbox");
    folders.SetLabel(L"Inbox");
    folders.SetDropLabel(L"Folders");
    folders.SetDropSize(200, 3 * 18);
    EXPECT_TRUE(folders.SelectItem(L"Inbox"));
    EXPECT_TRUE(folders.SelectItem(L"Old")) << "entries under a closed entry are found too";
    EXPECT_FALSE(folders.SelectItem(L"Nowhere"));
    EXPECT_TRUE(folders.SelectItem(L"Inbox"));
    PumpMessages();
    parent.Take();

    Tap(50, top + 10);
    ASSERT_TRUE(folders.IsDropped());
    RECT row{};
    ASSERT_TRUE(tree->GetItemRect(outbox, &row, TRUE));
    tree->ClientToScreen(&row);
    Tap(row.left + 3, (row.top + row.bottom) / 2);
    EXPECT_FALSE(folders.IsDropped());
    const auto heard = parent.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(heard[0].wParam, MAKEWPARAM(1300, 0));
    EXPECT_EQ(tree->GetSelectedItem(), outbox);

    // Choosing by program says nothing; the box toggles the drop-down.
    folders.SelectItem(L"Inbox");
    Tap(50, top + 10);
    EXPECT_TRUE(folders.IsDropped());
    Tap(50, top + 10);
    EXPECT_FALSE(folders.IsDropped());
    folders.DropDown(TRUE);
    EXPECT_TRUE(folders.IsDropped());
    folders.DropDown(FALSE);
    EXPECT_TRUE(parent.Take().empty());
}

TEST_F(SkinListTest, AnOpenDropTreeClosesOnATapElsewhereWhichReachesNothingBelow) {
    CSkinDropTree folders;
    ASSERT_TRUE(folders.Create(&parent, L"Box", 1300, &repository, TVS_LINESATROOT, 0));
    CSkinButton send;
    ASSERT_TRUE(send.Create(&parent, L"Box", 1400, &repository));
    CTreeCtrl* tree = folders.GetTreeCtrl();
    HTREEITEM inbox = tree->InsertItem(L"Inbox");
    HTREEITEM old = tree->InsertItem(L"Old", inbox);
    tree->InsertItem(L"Outbox");
    folders.SetDropLabel(L"Folders");
    folders.SetDropSize(200, 3 * 18);
    folders.SelectItem(L"Inbox");
    PumpMessages();
    parent.Take();

    // Taps anywhere but the tree: on a button below the open tree, on the parent, on the box.
    const POINT outside[] = {{30, top + 160}, {230, top + 170}, {50, top + 10}};
    for (const POINT& at : outside) {
        folders.DropDown(TRUE);
        ASSERT_TRUE(folders.IsDropped());
        Tap(at.x, at.y);
        EXPECT_FALSE(folders.IsDropped()) << at.x << "," << at.y;
        EXPECT_TRUE(parent.Take().empty()) << "the closing tap pressed what lay below";
        EXPECT_EQ(tree->GetSelectedItem(), inbox);
    }
    // With the tree closed the same tap presses the button.
    Tap(30, top + 160);
    ASSERT_EQ(parent.Take().size(), 1u);

    // Inside the open tree: the heading and an entry's expand button keep it open; an entry
    // chooses.
    folders.DropDown(TRUE);
    RECT popup{};
    tree->GetParent()->GetWindowRect(&popup);
    Tap(popup.left + 100, popup.top + 5);
    EXPECT_TRUE(folders.IsDropped()) << "the heading chooses nothing";
    RECT row{};
    ASSERT_TRUE(tree->GetItemRect(inbox, &row, TRUE));
    POINT button{-1, (row.top + row.bottom) / 2};
    for (int x = 0; x < row.left && button.x < 0; ++x) {
        UINT flags = 0;
        if (tree->HitTest(CPoint(x, button.y), &flags) == inbox && flags == TVHT_ONITEMBUTTON)
            button.x = x;
    }
    ASSERT_GE(button.x, 0);
    tree->ClientToScreen(&button);
    Tap(button.x, button.y);
    EXPECT_TRUE(folders.IsDropped()) << "expanding is no choice";
    ASSERT_TRUE(tree->GetItemState(inbox, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(parent.Take().empty());
    ASSERT_TRUE(tree->GetItemRect(old, &row, TRUE));
    tree->ClientToScreen(&row);
    Tap(row.left + 3, (row.top + row.bottom) / 2);
    EXPECT_FALSE(folders.IsDropped());
    EXPECT_EQ(tree->GetSelectedItem(), old);
    const auto heard = parent.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].wParam, MAKEWPARAM(1300, 0));

    // The entry already chosen: a tap on it chooses it again and closes the tree. (The heading
    // is tapped first, so the tap is no double tap of the previous one.)
    folders.DropDown(TRUE);
    Tap(popup.left + 100, popup.top + 5);
    ASSERT_TRUE(folders.IsDropped());
    ASSERT_TRUE(tree->GetItemRect(old, &row, TRUE));
    tree->ClientToScreen(&row);
    Tap(row.left + 3, (row.top + row.bottom) / 2);
    EXPECT_FALSE(folders.IsDropped()) << "the entry shown already was tapped";
    EXPECT_EQ(tree->GetSelectedItem(), old);
    EXPECT_EQ(parent.Take().size(), 1u);
}

// The program's window comes forward while the tree is open (a call comes in, the program is
// started again): the tree stays over it, and the user chooses from it. Old fault: the window
// covered the open tree, which kept the stylus, so the user saw no list and lost the next tap.
TEST_F(SkinListTest, AnOpenDropTreeStaysOverItsWindowWhenTheWindowComesForward) {
    CSkinDropTree folders;
    ASSERT_TRUE(folders.Create(&parent, L"Box", 1300, &repository, 0, 0));
    CTreeCtrl* tree = folders.GetTreeCtrl();
    tree->InsertItem(L"Inbox");
    HTREEITEM outbox = tree->InsertItem(L"Outbox");
    folders.SetDropSize(200, 2 * 18);
    folders.SelectItem(L"Inbox");
    PumpMessages();
    parent.Take();

    Tap(50, top + 10);
    ASSERT_TRUE(folders.IsDropped());
    parent.SetForegroundWindow();
    PumpMessages();
    RECT row{};
    ASSERT_TRUE(tree->GetItemRect(outbox, &row, TRUE));
    tree->ClientToScreen(&row);
    const POINT entry{row.left + 3, (row.top + row.bottom) / 2};
    EXPECT_EQ(WindowFromPoint(entry), tree->m_hWnd) << "the window came over the open tree";
    Tap(entry.x, entry.y);
    EXPECT_FALSE(folders.IsDropped());
    EXPECT_EQ(tree->GetSelectedItem(), outbox);
    EXPECT_EQ(parent.Take().size(), 1u);
}

TEST_F(SkinListTest, TheScrollBarMovesTheListAndFollowsItsRows) {
    CSkinListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER,
                            CRect(0, 20, 228, 180), &parent, 1301));
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 200);
    CSkinScrollList bar;
    ASSERT_TRUE(bar.Create(&parent, L"Box", 100, 200, &repository));
    list.SetScrollList(&bar);
    EXPECT_EQ(bar.GetListCtrl(), &list);
    EXPECT_TRUE(NoThumb(bar)) << "nothing to scroll yet";

    for (int i = 0; i < 50; ++i)
        list.InsertItem(i, (L"Row " + std::to_wstring(i)).c_str());
    const int page = list.GetPageSize();
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 50);
    EXPECT_EQ(list.GetTotalSize(), 50);
    EXPECT_GT(list.GetItemSize(), 1);
    RECT thumb = bar.GetThumbRect();
    EXPECT_FALSE(IsRectEmpty(&thumb)) << "inserting rows updated the bar";
    EXPECT_EQ(thumb.top, 12) << "the thumb starts under the up arrow";

    Tap(234, top + 175); // the down arrow
    EXPECT_EQ(list.GetScrollIndex(), 1);
    Tap(234, top + 150); // the track below the thumb: a page
    EXPECT_EQ(list.GetScrollIndex(), 1 + page);
    Tap(234, top + 25); // the up arrow
    EXPECT_EQ(list.GetScrollIndex(), page);
    thumb = bar.GetThumbRect();
    EXPECT_GT(thumb.top, 12);

    list.SetPosition(1000);
    EXPECT_EQ(list.GetScrollIndex(), 50 - page) << "clamped to the last page";
    list.DoScroll(SB_TOP);
    EXPECT_EQ(list.GetScrollIndex(), 0);
    list.DeleteAllItems();
    EXPECT_TRUE(NoThumb(bar));
    Tap(234, top + 175);
    EXPECT_EQ(list.GetScrollIndex(), 0);
}

} // namespace

// The box view: its layout, the folder tree and its drop-down size, showing, switching,
// deleting and renaming folders, item notifications, commands and the service menu.

#include "BoxTestSupport.h"

#include "platform/controls/ListCtrl.h"

#include <QImage>

#include <fstream>

using namespace boxtest;

namespace {

// Copies the view's folder array as it stands, null slots included, so a test can compare order
// and gaps in one go.
std::vector<CBaseItemFolder*> Folders(CBoxDlg* box) {
    std::vector<CBaseItemFolder*> folders;
    for (int i = 0; i < box->GetFolders().GetSize(); ++i)
        folders.push_back(box->GetFolders()[i]);
    return folders;
}

} // namespace

TEST_F(BoxTest, LaysOutTheSelectorListAndLines) {
    CRect rect;
    List().GetWindowRect(&rect);
    // GetWindowRect answers in screen coordinates; converting them takes the frame's position out
    // of the expected numbers.
    box->ScreenToClient(&rect);
    EXPECT_EQ(rect, CRect(0, 22, 240, 182));
    EXPECT_EQ(List().GetStyle(), 0x50005061u);
    EXPECT_EQ(List().GetColumnWidth(0), 227);
    EXPECT_EQ(List().GetDlgCtrlID(), 1301);
    ASSERT_NE(box->GetFolderSelector()->m_hWnd, nullptr);
    EXPECT_EQ(box->GetFolderSelector()->GetDlgCtrlID(), 1300);

    box->Invalidate();
    platform::ui::PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    // The list covers y 22 to 181, as a rectangle's bottom is exclusive, so 21 and 182 are the
    // lines touching it above and below. Each is sampled at both ends and in the middle, and the
    // mask drops the alpha byte.
    for (int y : {21, 182})
        for (int x : {0, 120, 239})
            EXPECT_EQ(screen.pixel(x, kTop + y) & 0xFFFFFFu, 0u) << x << "," << y;
}

TEST_F(BoxTest, FolderTreeDepthFirstWithItsDropDownSize) {
    // The tree is put together before the view sees it, so the single AddItemFolder call must
    // bring in all the descendants too.
    TestFolder top(L"Messages", 3), inbox(L"Inbox"), old(L"Old"), sent(L"Sent"), archive(L"Ar");
    inbox.AddSubItemFolder(&old);
    sent.AddSubItemFolder(&archive);
    top.AddSubItemFolder(&inbox);
    top.AddSubItemFolder(&sent);
    box->AddItemFolder(&top);

    // Two sub-folders each with one sub-folder: five entries of 18 px.
    EXPECT_EQ(box->GetDropHeight(), 90);
    EXPECT_EQ(Folders(box), (std::vector<CBaseItemFolder*>{&top, &inbox, &old, &sent, &archive}));
    CTreeCtrl* tree = box->GetFolderSelector()->GetTreeCtrl();
    EXPECT_EQ(tree->GetParentItem(old.m_hTreeItem), inbox.m_hTreeItem);
    // An entry's data is its folder's index in the array: top 0, inbox 1, old 2, sent 3.
    EXPECT_EQ(tree->GetItemData(sent.m_hTreeItem), 3u);
    EXPECT_EQ(box->GetShownFolder(), &top);
    EXPECT_EQ(List().GetItemCount(), 3);
    EXPECT_EQ(box->GetFolderSelector()->GetLabel(), CString(L"Messages"));

    // Under the root the text plus 50, below it plus 85: "Messages" + 50 against "Old" + 85.
    const int width = box->GetDropWidth();
    EXPECT_GT(width, 85);
    // The drop-down width only grows: a shorter name leaves it, a longer one widens it, and going
    // back to "Old" keeps the wider value.
    EXPECT_TRUE(box->RenameSubItemFolder(&old, L"O"));
    EXPECT_EQ(box->GetDropWidth(), width);
    EXPECT_EQ(tree->GetItemText(old.m_hTreeItem), CString(L"O"));
    EXPECT_TRUE(box->RenameSubItemFolder(&old, L"A much longer folder name than any other"));
    const int wider = box->GetDropWidth();
    EXPECT_GT(wider, width);
    EXPECT_TRUE(box->RenameSubItemFolder(&old, L"Old"));
    EXPECT_EQ(box->GetDropWidth(), wider);

    // A later top folder adds its own height and is not shown.
    TestFolder second(L"Calls", 1);
    box->AddItemFolder(&second);
    // Six entries of 18 pixels.
    EXPECT_EQ(box->GetDropHeight(), 108);
    EXPECT_EQ(box->GetShownFolder(), &top);

    // This folder was never added, so both calls must find nothing and report false.
    TestFolder unknown(L"Nowhere");
    EXPECT_FALSE(box->RenameSubItemFolder(&unknown, L"x"));
    EXPECT_FALSE(box->DeleteSubItemFolder(&unknown));
}

TEST_F(BoxTest, AddingBeforeTheWindowOrTwiceDoesNothing) {
    CBoxDlg* unopened = new CBoxDlg;
    TestFolder folder(L"Early", 2);
    unopened->AddItemFolder(&folder);
    // A null tree handle and an empty array show that the early call left no trace in the folder
    // or in the view.
    EXPECT_EQ(folder.m_hTreeItem, nullptr);
    EXPECT_EQ(unopened->GetFolders().GetSize(), 0);
    delete unopened;

    box->AddItemFolder(&folder);
    // The repeat is ignored for a top folder and for a sub-folder alike: two entries remain, and
    // the height is 2 * 18 = 36, not 72.
    box->AddItemFolder(&folder);
    TestFolder child(L"Child");
    box->AddSubItemFolder(&child, &folder);
    box->AddSubItemFolder(&child, &folder);
    EXPECT_EQ(Folders(box), (std::vector<CBaseItemFolder*>{&folder, &child}));
    EXPECT_EQ(box->GetDropHeight(), 36);
}

TEST_F(BoxTest, DeletingTheShownFolderClosesItsDetailViewAndShowsTheNext) {
    TestFolder first(L"First", 2), second(L"Second", 5), third(L"Third", 1);
    box->AddItemFolder(&first);
    box->AddItemFolder(&second);
    box->AddItemFolder(&third);
    box->SwitchToFolder(&second);
    ASSERT_EQ(box->GetShownFolder(), &second);
    // With the detail view open, deleting has to close it first; closeCalls checks that this
    // happens exactly once.
    second.detailOpen = true;

    EXPECT_TRUE(box->DeleteSubItemFolder(&second));
    EXPECT_FALSE(second.detailOpen);
    EXPECT_EQ(second.closeCalls, 1);
    EXPECT_EQ(second.m_hTreeItem, nullptr);
    // Which of the other folders takes over is left open; it must only be another one, and not
    // none.
    EXPECT_NE(box->GetShownFolder(), &second);
    EXPECT_NE(box->GetShownFolder(), nullptr);
    // The slot becomes null instead of closing up, so the third folder keeps index 2. The drop
    // height isn't reduced either: it stays at 3 * 18 = 54.
    EXPECT_EQ(Folders(box), (std::vector<CBaseItemFolder*>{&first, nullptr, &third}));
    EXPECT_EQ(box->GetDropHeight(), 54);

    // Later commands skip the empty slot.
    third.handles = 777;
    EXPECT_TRUE(box->OnCommand(777, 0));
    EXPECT_TRUE(second.commands.empty());
}

TEST_F(BoxTest, DeletingTheOnlyFolderLeavesTheListEmptyAndFolderless) {
    TestFolder only(L"Only", 4);
    box->AddItemFolder(&only);
    ASSERT_EQ(List().GetItemCount(), 4);
    EXPECT_TRUE(box->DeleteSubItemFolder(&only));
    EXPECT_EQ(box->GetShownFolder(), nullptr);
    EXPECT_EQ(List().GetItemCount(), 0);
    // With no folder shown, asking for the selection must fail rather than reach for the deleted
    // one.
    CTypedPtrArray<CPtrArray, CBaseItem*> items;
    EXPECT_FALSE(box->GetSelectedItems(items));
    // Painting and commands after it reach no folder.
    box->Invalidate();
    platform::ui::PumpMessages();
    // Counted after the deletion, since closing the folder may itself have called its OnOK; only a
    // call caused by the IDOK below would change it.
    const int okCalls = only.okCalls;
    box->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(only.okCalls, okCalls);
}

TEST_F(BoxTest, SwitchToFolderSelectsItsOwnEntryWhenNamesRepeat) {
    // Both folders carry the same name, so a lookup by text would stop at the first. The different
    // item counts, 2 and 6, show whose rows the list holds.
    TestFolder outbox(L"Outbox", 2), user(L"Outbox", 6);
    box->AddItemFolder(&outbox);
    box->AddItemFolder(&user);
    box->SwitchToFolder(&user);
    EXPECT_EQ(box->GetShownFolder(), &user);
    EXPECT_EQ(box->GetFolderSelector()->GetTreeCtrl()->GetSelectedItem(), user.m_hTreeItem);
    EXPECT_EQ(List().GetItemCount(), 6);
    EXPECT_EQ(outbox.okCalls, 1); // the folder shown before was asked to close first
    // Choosing in the selector shows the chosen entry's folder.
    box->GetFolderSelector()->GetTreeCtrl()->SelectItem(outbox.m_hTreeItem);
    box->OnBox();
    EXPECT_EQ(box->GetShownFolder(), &outbox);
}

TEST_F(BoxTest, RowsTakeTheFoldersHeightAndATinyHeightCountsAsTwo) {
    // The last argument is the row height: 40 is taken as it is, while 0 would be no usable
    // height.
    TestFolder tall(L"Tall", 3, 40), flat(L"Flat", 3, 0);
    box->AddItemFolder(&tall);
    box->AddItemFolder(&flat);
    CRect row;
    List().GetItemRect(1, &row, LVIR_BOUNDS);
    EXPECT_EQ(row.Height(), 40);
    box->SwitchToFolder(&flat);
    // The list keeps rows tall enough for its font; the folder's 0 made no empty image list.
    List().GetItemRect(1, &row, LVIR_BOUNDS);
    EXPECT_GE(row.Height(), 2);
    // The exact height depends on the font, so only a range is checked; the upper bound also
    // proves that the 40-pixel rows are gone.
    EXPECT_LT(row.Height(), 32);
    platform::ui::PumpMessages();
}

TEST_F(BoxTest, ItemNotificationsActOnlyForTheShownFolder) {
    TestFolder shown(L"Shown", 3), hidden(L"Hidden", 3);
    box->AddItemFolder(&shown);
    box->AddItemFolder(&hidden);
    CTypedPtrArray<CPtrArray, CBaseItem*> items;
    // The same two items go into the calls for both folders, so only the folder argument decides
    // whether the list reacts.
    items.Add(shown.GetItem(0));
    items.Add(shown.GetItem(1));

    // The folder changes first and the view is told afterwards. The list must still show 3 rows
    // after the call for the hidden folder, and 5 after the one for the shown folder.
    shown.SetCount(5);
    box->ItemsInserted(items, &hidden);
    EXPECT_EQ(List().GetItemCount(), 3);
    box->ItemsInserted(items, &shown);
    EXPECT_EQ(List().GetItemCount(), 5);

    // An updated item in an open detail view closes it, once for the whole batch.
    shown.detailOpen = true;
    hidden.detailOpen = true;
    box->ItemsUpdated(items, &hidden);
    EXPECT_EQ(hidden.closeCalls, 0);
    box->ItemsUpdated(items, &shown);
    EXPECT_EQ(shown.closeCalls, 1);
    EXPECT_FALSE(shown.detailOpen);

    // The batch has two items but the folder drops from 5 to 1. The list must show 1, not 5 - 2 =
    // 3: it follows the folder's count, not the size of the batch.
    shown.SetCount(1);
    box->ItemsDeleted(items, &shown);
    EXPECT_EQ(List().GetItemCount(), 1);
    shown.SetCount(2);
    box->Refresh(&shown);
    EXPECT_EQ(List().GetItemCount(), 2);
    box->RemoveAll(&hidden);
    EXPECT_EQ(List().GetItemCount(), 2);
    // The folder still counts 2 items here, so the 0 comes from RemoveAll emptying the list, not
    // from reading the count again.
    box->RemoveAll(&shown);
    EXPECT_EQ(List().GetItemCount(), 0);
}

TEST_F(BoxTest, CommandsReachTheShownFolderFirstThenEveryFolder) {
    TestFolder first(L"First"), second(L"Second"), third(L"Third");
    box->AddItemFolder(&first);
    box->AddItemFolder(&second);
    box->AddItemFolder(&third);
    box->SwitchToFolder(&second);
    // Forgets whatever arrived during the set-up, so that the exact lists below hold only the
    // commands sent here.
    first.commands.clear();
    second.commands.clear();

    third.handles = 4242;
    EXPECT_TRUE(box->OnCommand(4242, 0));
    // The shown folder is asked once ahead of the pass and again at its place in it: second, then
    // first, second, third. That is why it has the command twice and the others once.
    EXPECT_EQ(second.commands, (std::vector<UINT>{4242, 4242}));
    EXPECT_EQ(first.commands, (std::vector<UINT>{4242}));
    EXPECT_EQ(third.commands, (std::vector<UINT>{4242}));

    // The shown folder handling it ends the pass at once.
    second.handles = 4343;
    first.commands.clear();
    EXPECT_TRUE(box->OnCommand(4343, 0));
    EXPECT_TRUE(first.commands.empty());

    // Nobody handles IDOK: the view's own handling asks the shown folder for OnOK.
    const int before = second.okCalls;
    box->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(second.okCalls, before + 1);
}

TEST_F(BoxTest, ServiceMenuHoldsTheFoldersEntriesOrNothing) {
    // The menu is null both with no folders and with folders that add no entry, so a caller must
    // check before using it.
    EXPECT_EQ(box->ActivateServiceMenu(), nullptr);
    TestFolder silent(L"Silent"), first(L"First"), second(L"Second");
    first.menuId = 501;
    second.menuId = 502;
    box->AddItemFolder(&silent);
    EXPECT_EQ(box->ActivateServiceMenu(), nullptr);
    box->AddItemFolder(&first);
    box->AddItemFolder(&second);
    CMenu* menu = box->ActivateServiceMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    // The entries come in the order the folders were added.
    EXPECT_EQ(menu->GetMenuItemID(0), 501u);
    EXPECT_EQ(menu->GetMenuItemID(1), 502u);
    // The caller owns the menu: the handle is destroyed first, then the object.
    menu->DestroyMenu();
    delete menu;
}

TEST_F(BoxTest, ShowCtrlsHidesAndShowsTheControls) {
    box->ShowCtrls(false);
    EXPECT_FALSE(List().IsWindowVisible());
    EXPECT_FALSE(box->GetFolderSelector()->IsWindowVisible());
    box->ShowCtrls(true);
    EXPECT_TRUE(List().IsWindowVisible());
    EXPECT_TRUE(box->GetFolderSelector()->IsWindowVisible());
}

// Stands apart from BoxTest so that the test can load a skin of its own before it creates the
// view.
class BoxWithoutSkinTest : public ::testing::Test {
protected:
    // Runs once before the first test, so the variable is set before a window is created.
    static void SetUpTestSuite() { setenv("KV_HEADLESS", "1", 1); }
    platform::testing::TempDeviceRoot root;
};

TEST_F(BoxWithoutSkinTest, MissingSkinObjectsLeaveDefaultsAndFoldersStillShow) {
    // A skin whose "Box" section has none of the view's objects.
    std::filesystem::create_directories(root.path() / "skins" / "bare");
    { std::ofstream(root.path() / "skins" / "bare" / "Box.sdf") << "[Object 7]\nText = x\n"; }
    CSkinRepository repository;
    ASSERT_TRUE(repository.SetSkinsFolder(L"\\skins"));
    ASSERT_TRUE(repository.LoadSkin(L"bare?.sdf"));
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, kTop, 240, 194,
                               nullptr, nullptr));
    auto* box = new CBoxDlg;
    ASSERT_TRUE(box->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 240, 194), &frame,
                            AFX_IDW_PANE_FIRST, nullptr));
    box->OnInitialUpdate();
    TestFolder folder(L"Folder", 2);
    box->AddItemFolder(&folder);
    // The missing skin objects may cost the view its look, but the folder must still be shown with
    // both its items.
    EXPECT_EQ(box->GetShownFolder(), &folder);
    EXPECT_EQ(box->GetListCtrl()->GetItemCount(), 2);
    box->Invalidate();
    platform::ui::PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    // A COLORREF holds red in its lowest byte and a QImage pixel holds blue there, so the bytes
    // are swapped: red C0, green 80, blue 40 is 4080C0 as a COLORREF and C08040 as a pixel.
    EXPECT_EQ(
        screen.pixel(5, kTop + 5) & 0xFFFFFFu,
        static_cast<unsigned>((GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face)));
    // The view holds a pointer to the folder, and the folder is the first of these locals to be
    // destroyed, so the windows have to go before the scope ends.
    frame.DestroyWindow();
    platform::ui::PumpMessages();
}

// The box's item list under the pen and the keys, on the headless screen: taps, tap and hold,
// double taps, range drags that scroll, the selection read back after scrolling, Enter, the
// arrow keys, and what it paints.

#include "BoxTestSupport.h"

#include "platform/controls/CustomDraw.h"
#include "platform/controls/ListCtrl.h"
#include "platform/ui/WindowDC.h"

#include <QImage>

using namespace boxtest;
using platform::ui::InjectPenDown;
using platform::ui::InjectPenMove;
using platform::ui::InjectPenUp;
using platform::ui::PumpMessages;

namespace {

class BoxListTest : public BoxTest {
protected:
    void SetUp() override {
        BoxTest::SetUp();
        box->AddItemFolder(&folder);
        Unpair();
    }
    // A tap on the view's background, so the next pen-down never pairs with an earlier one
    // into a double tap.
    void Unpair() {
        platform::ui::InjectTap(5, kTop + 188);
        PumpMessages();
    }
    void Key(UINT key) {
        platform::ui::InjectKey(key, true);
        PumpMessages();
        platform::ui::InjectKey(key, false);
        PumpMessages();
    }
    std::vector<int> SelectedRows() {
        CTypedPtrArray<CPtrArray, CBaseItem*> items;
        std::vector<int> rows;
        if (!box->GetSelectedItems(items))
            return rows;
        for (int i = 0; i < items.GetSize(); ++i)
            rows.push_back(static_cast<TestItem*>(items[i])->row);
        return rows;
    }
    static std::vector<int> Rows(int from, int to) {
        std::vector<int> rows;
        for (int row = from; row <= to; ++row)
            rows.push_back(row);
        return rows;
    }
    // Drags from the anchor row past an edge, one step at a time, until the list stops moving.
    void DragPastEdge(CPoint start, int outsideY) {
        for (int step = 0; step < 60; ++step) {
            InjectPenMove(start.x + (step % 2 ? 4 : 0), outsideY + (step % 2 ? 3 : 0));
            PumpMessages();
        }
    }

    TestFolder folder{L"Folder", 30};
};

} // namespace

TEST_F(BoxListTest, ATapEndingUnder30PixelsAwayOnTheSameRowIsAClick) {
    struct Case {
        int dx;
        bool click;
    } cases[] = {{0, true}, {29, true}, {30, false}, {-29, true}, {-30, false}};
    int row = 0;
    for (const auto& c : cases) {
        folder.clicks.clear();
        const CPoint down = RowPoint(row++, 100);
        InjectPenDown(down.x, down.y);
        InjectPenMove(down.x + c.dx, down.y);
        InjectPenUp(down.x + c.dx, down.y);
        PumpMessages();
        ASSERT_EQ(folder.clicks.size(), c.click ? 1u : 0u) << c.dx;
        if (c.click) {
            // The folder hears the pen-down point in screen coordinates.
            EXPECT_EQ(folder.clicks[0].x, down.x);
            EXPECT_EQ(folder.clicks[0].y, down.y);
            EXPECT_EQ(SelectedRows(), std::vector<int>{row - 1});
        }
    }
    // A tap that ends on another row is no click either.
    folder.clicks.clear();
    Unpair();
    const CPoint down = RowPoint(1), other = RowPoint(2);
    InjectPenDown(down.x, down.y);
    InjectPenUp(other.x, other.y);
    PumpMessages();
    EXPECT_TRUE(folder.clicks.empty());
}

TEST_F(BoxListTest, TapAndHoldSurvivesFivePixelsNotSix) {
    const CPoint down = RowPoint(2);
    InjectPenDown(down.x, down.y);
    InjectPenMove(down.x + 5, down.y - 5);
    ASSERT_TRUE(PumpUntil([&] { return !folder.holds.empty(); }));
    EXPECT_EQ(folder.holds[0].x, down.x);
    EXPECT_EQ(folder.holds[0].y, down.y);
    InjectPenUp(down.x + 5, down.y);
    PumpMessages();
    EXPECT_TRUE(folder.clicks.empty()); // the hold took the pen

    folder.holds.clear();
    Unpair();
    InjectPenDown(down.x, down.y);
    InjectPenMove(down.x, down.y + 6);
    // Well past the hold time, nothing has fired.
    EXPECT_FALSE(PumpUntil([&] { return !folder.holds.empty(); }, std::chrono::milliseconds(1200)));
    InjectPenUp(down.x, down.y + 6);
    PumpMessages();
}

TEST_F(BoxListTest, DoubleTapReachesTheFolder) {
    const CPoint point = RowPoint(0);
    platform::ui::InjectTap(point.x, point.y);
    platform::ui::InjectTap(point.x, point.y);
    PumpMessages();
    ASSERT_EQ(folder.doubles.size(), 1u);
    EXPECT_EQ(folder.doubles[0].y, point.y);
    EXPECT_TRUE(folder.holds.empty());
}

TEST_F(BoxListTest, RangeDragScrollsAndStopsAtTheLastRowAndAtRowZero) {
    const CPoint start = RowPoint(1);
    InjectPenDown(start.x, start.y);
    InjectPenMove(start.x, RowPoint(3).y);
    PumpMessages();
    EXPECT_EQ(List().GetAnchor(), 1);
    EXPECT_EQ(List().GetExtent(), 2);

    // Down to the last row shown, then past the bottom edge: one row per scroll.
    CRect listRect;
    List().GetWindowRect(&listRect);
    InjectPenMove(start.x, RowPoint(4).y);
    DragPastEdge(start, listRect.bottom + 10);
    EXPECT_EQ(List().GetAnchor() + List().GetExtent(), 29);
    EXPECT_EQ(List().GetTopIndex(), 30 - List().GetCountPerPage());

    InjectPenMove(start.x, RowPoint(List().GetTopIndex()).y);
    DragPastEdge(start, listRect.top - 10);
    EXPECT_EQ(List().GetAnchor() + List().GetExtent(), 0);
    EXPECT_EQ(List().GetTopIndex(), 0);
    InjectPenUp(start.x, listRect.top - 10);
    PumpMessages();
    EXPECT_EQ(SelectedRows(), Rows(0, 1));
    EXPECT_TRUE(folder.clicks.empty());
}

TEST_F(BoxListTest, SelectionAfterScrollingAnswersExactlyTheSelectedItems) {
    // Scroll down, paint, scroll back up a little, paint: the cache must keep every row's item.
    List().Scroll(CSize(0, 10 * 32));
    PumpMessages();
    ASSERT_EQ(List().GetTopIndex(), 10);
    List().Scroll(CSize(0, -3 * 32));
    PumpMessages();
    ASSERT_EQ(List().GetTopIndex(), 7);
    const CPoint start = RowPoint(8);
    InjectPenDown(start.x, start.y);
    InjectPenMove(start.x + 10, RowPoint(10).y);
    InjectPenUp(start.x + 10, RowPoint(10).y);
    PumpMessages();
    EXPECT_EQ(SelectedRows(), Rows(8, 10));
    for (int i = 0; i < List().GetCache().GetSize(); ++i)
        if (CBaseItem* item = List().GetCache()[i]) {
            EXPECT_EQ(static_cast<TestItem*>(item)->row, List().GetFirstCachedRow() + i);
        }

    // A range longer than the page is answered whole, rows off the page from the folder.
    CRect listRect;
    List().GetWindowRect(&listRect);
    Unpair();
    InjectPenDown(start.x, start.y);
    InjectPenMove(start.x, RowPoint(List().GetTopIndex() + 4).y);
    DragPastEdge(start, listRect.bottom + 10);
    InjectPenUp(start.x, listRect.bottom + 10);
    PumpMessages();
    EXPECT_EQ(SelectedRows(), Rows(8, 29));
}

TEST_F(BoxListTest, ASelectedRowNoOneCanReadAnswersNothing) {
    const CPoint start = RowPoint(1);
    InjectPenDown(start.x, start.y);
    InjectPenMove(start.x + 10, RowPoint(3).y);
    InjectPenUp(start.x + 10, RowPoint(3).y);
    PumpMessages();
    ASSERT_EQ(SelectedRows(), Rows(1, 3));
    // The folder loses its items behind the list's back: nothing is answered, not a part.
    folder.SetCount(2);
    List().ResetList();
    folder.SetCount(30);
    CTypedPtrArray<CPtrArray, CBaseItem*> items;
    EXPECT_FALSE(box->GetSelectedItems(items));
    EXPECT_EQ(items.GetSize(), 0);
}

TEST_F(BoxListTest, EnterIsTheSameClickAsATapAndNeverTheDefaultButton) {
    const CPoint centre = RowPoint(2, 120);
    CRect row;
    List().GetItemRect(2, &row, LVIR_BOUNDS);
    CPoint middle = row.CenterPoint();
    List().ClientToScreen(&middle);
    platform::ui::InjectTap(middle.x, middle.y);
    PumpMessages();
    ASSERT_EQ(folder.clicks.size(), 1u);
    const int okCalls = folder.okCalls;
    List().SetFocus();
    Key(VK_RETURN);
    ASSERT_EQ(folder.clicks.size(), 2u);
    EXPECT_EQ(folder.clicks[1].x, folder.clicks[0].x);
    EXPECT_EQ(folder.clicks[1].y, folder.clicks[0].y);
    EXPECT_EQ(folder.okCalls, okCalls);
    (void)centre;
}

TEST_F(BoxListTest, ArrowKeysMoveTheAnchorInsideTheRows) {
    List().SetFocus();
    Key(VK_UP);
    EXPECT_EQ(List().GetAnchor(), -1);
    Key(VK_DOWN);
    EXPECT_EQ(List().GetAnchor(), 0);
    Key(VK_UP);
    EXPECT_EQ(List().GetAnchor(), 0);
    for (int i = 0; i < 40; ++i)
        Key(VK_DOWN);
    EXPECT_EQ(List().GetAnchor(), 29);
    EXPECT_EQ(List().GetExtent(), 0);
    EXPECT_TRUE(List().IsRange());
    // The anchor was scrolled into view.
    EXPECT_EQ(List().GetTopIndex() + List().GetCountPerPage() - 1, 29);
}

TEST_F(BoxListTest, AFolderThatIsNotMultiSelectableKeepsOneRow) {
    folder.multiSelectable = false;
    const CPoint start = RowPoint(1);
    InjectPenDown(start.x, start.y);
    InjectPenMove(start.x + 10, RowPoint(3).y);
    InjectPenMove(start.x + 20, RowPoint(4).y);
    InjectPenUp(start.x + 20, RowPoint(4).y);
    PumpMessages();
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
}

TEST_F(BoxListTest, AFolderDrawingNothingResetsTheListOnceNeverForEver) {
    folder.drawsNothing = true;
    List().Invalidate();
    PumpMessages();
    const int drawn = folder.drawn;
    PumpMessages();
    PumpMessages();
    EXPECT_EQ(folder.drawn, drawn);
    EXPECT_LT(drawn, 30);
    // A folder whose count shrank behind the list's back is read again.
    folder.drawsNothing = false;
    folder.SetCount(3);
    List().Invalidate();
    PumpMessages();
    EXPECT_EQ(List().GetItemCount(), 3);
}

TEST_F(BoxListTest, PaintsTheRangeHighlightAndTheRowLines) {
    const CPoint start = RowPoint(1);
    InjectPenDown(start.x, start.y);
    InjectPenMove(start.x + 10, RowPoint(2).y);
    InjectPenUp(start.x + 10, RowPoint(2).y);
    PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    auto colour = [](int index) {
        const COLORREF c = GetSysColor(index);
        return static_cast<unsigned>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    auto at = [&](int row, int dy) {
        CRect rect;
        List().GetItemRect(row, &rect, LVIR_BOUNDS);
        CPoint point(2, rect.top + dy);
        List().ClientToScreen(&point);
        return screen.pixel(point.x, point.y) & 0xFFFFFFu;
    };
    EXPECT_EQ(at(1, 3), colour(COLOR_HIGHLIGHT));
    EXPECT_EQ(at(2, 3), colour(COLOR_HIGHLIGHT));
    EXPECT_EQ(at(0, 3), colour(COLOR_WINDOW));
    EXPECT_EQ(at(3, 3), colour(COLOR_WINDOW));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(at(row, 31), colour(COLOR_BTNSHADOW)) << row;
    platform::ui::SaveScreenshot(nullptr);
}

TEST_F(BoxListTest, CacheEntriesKeepTheirRowsWhenTheTopMovesUp) {
    List().Scroll(CSize(0, 10 * 32));
    PumpMessages();
    ASSERT_EQ(List().GetFirstCachedRow(), 10);
    // The top moves up and only the new top row is painted, as a partial repaint does.
    List().Scroll(CSize(0, -3 * 32));
    CClientDC dc(&List());
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = List().m_hWnd;
    draw.nmcd.hdr.idFrom = CBoxDlg::kListId;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.hdc = dc.GetSafeHdc();
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = 7;
    box->SendMessage(WM_NOTIFY, CBoxDlg::kListId, reinterpret_cast<LPARAM>(&draw));
    ASSERT_EQ(List().GetFirstCachedRow(), 7);
    int kept = 0;
    for (int i = 0; i < List().GetCache().GetSize(); ++i)
        if (CBaseItem* item = List().GetCache()[i]) {
            EXPECT_EQ(static_cast<TestItem*>(item)->row, 7 + i);
            ++kept;
        }
    EXPECT_GE(kept, 4);
    PumpMessages();
}

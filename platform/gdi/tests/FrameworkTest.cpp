/*
 * Tests rectangle arithmetic, device contexts, the lifetime of GDI objects and masked image lists,
 * judging the drawing by pixels read back from a Canvas. Wrapper classes and plain GDI calls work
 * side by side on the same handles: CDC::FromHandle puts a wrapper over a canvas's context, and
 * the result is then read from the canvas itself. Pens, brushes and bitmaps are selected out of a
 * context before they are deleted, and the tests share only the colour constants.
 */
#include "Canvas.h"

#include "platform/base/Error.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/ImageList.h"

#include <gtest/gtest.h>

namespace framework_test {

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

TEST(Framework, RectangleOperations) {
    CRect r(10, 20, 30, 50);
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 30);
    EXPECT_EQ(r.CenterPoint(), CPoint(20, 35));
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(30, 20))); // the right edge is outside
    EXPECT_FALSE(r.PtInRect(CPoint(10, 50)));
    r.OffsetRect(5, -5);
    EXPECT_EQ(r, CRect(15, 15, 35, 45));
    // Inflating moves both opposite sides outward, so a size grows by twice the amount: 15 - 1 =
    // 14 and 35 + 1 = 36 across, 15 - 2 = 13 and 45 + 2 = 47 down.
    r.InflateRect(1, 2);
    EXPECT_EQ(r, CRect(14, 13, 36, 47));
    r.DeflateRect(1, 2, 3, 4);
    EXPECT_EQ(r, CRect(15, 15, 33, 43));

    struct Case {
        RECT a, b;
        BOOL intersects;
        RECT intersection, united;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}}, // touching
        {{0, 0, 10, 10}, {3, 3, 3, 8}, FALSE, {0, 0, 0, 0}, {0, 0, 10, 10}},    // empty b
    };
    for (const Case& c : cases) {
        // Filled with ones so that a call that leaves it untouched cannot pass for the all-zero
        // rectangle of an empty intersection.
        RECT out{1, 1, 1, 1};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.intersects);
        EXPECT_EQ(out, c.intersection);
        UnionRect(&out, &c.a, &c.b);
        EXPECT_EQ(out, c.united);
    }
    EXPECT_TRUE(IsRectEmpty(nullptr));
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
}

TEST(Framework, DcDrawsThroughItsObjectsAndRestoresThem) {
    Canvas canvas(10, 10);
    CDC* dc = CDC::FromHandle(canvas.dc);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->GetSafeHdc(), canvas.dc);
    {
        CPen pen(PS_SOLID, 1, kRed);
        CBrush brush(kBlue);
        CPen* oldPen = dc->SelectObject(&pen);
        CBrush* oldBrush = dc->SelectObject(&brush);
        ASSERT_NE(oldPen, nullptr);
        EXPECT_EQ(oldPen->m_hObject, GetStockObject(BLACK_PEN));
        EXPECT_EQ(dc->GetCurrentPen(), &pen); // the owning object comes back
        dc->Rectangle(CRect(0, 0, 4, 4));
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
    } // the pen and brush are deleted here, after being selected out
    EXPECT_EQ(canvas.At(0, 0), kRed);
    EXPECT_EQ(canvas.At(1, 1), kBlue);

    dc->FillSolidRect(5, 5, 3, 2, kMagenta);
    // The box around everything not white spans both drawings: the rectangle starts it at 0, and
    // the fill ends it at 5 + 3 = 8 across and 5 + 2 = 7 down.
    EXPECT_EQ(canvas.Bounds(kWhite), (RECT{0, 0, 8, 7}));
    EXPECT_EQ(canvas.At(7, 6), kMagenta);

    canvas.Clear(kWhite);
    dc->Draw3dRect(CRect(1, 1, 5, 5), kRed, kBlue);
    EXPECT_EQ(canvas.At(1, 1), kRed);
    EXPECT_EQ(canvas.At(3, 1), kRed);
    EXPECT_EQ(canvas.At(4, 1), kBlue); // the corner belongs to the bottom-right colour
    EXPECT_EQ(canvas.At(4, 4), kBlue);
    EXPECT_EQ(canvas.At(1, 4), kBlue);
    EXPECT_EQ(canvas.At(2, 2), kWhite);
}

TEST(Framework, OwnedDcAndObjectsAreReleased) {
    HDC handle;
    HBITMAP bitmapHandle;
    {
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
        handle = memory.GetSafeHdc();
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(4, 4, 1, 32, nullptr));
        bitmapHandle = bitmap;
        CBitmap* old = memory.SelectObject(&bitmap);
        memory.SetPixel(1, 1, kRed);
        EXPECT_EQ(memory.GetPixel(1, 1), kRed);
        // The bitmap is declared after the context and so destroyed before it; it has to be out of
        // the context by then.
        memory.SelectObject(old);
    }
    SetLastError(0);
    EXPECT_EQ(GetObjectType(handle), 0u);
    EXPECT_EQ(GetObjectType(bitmapHandle), 0u);

    // A detached handle survives its object.
    CFont font;
    LOGFONT log{};
    log.lfHeight = -12;
    ASSERT_TRUE(font.CreateFontIndirect(&log));
    HGDIOBJ kept = font.Detach();
    EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_FONT));
    EXPECT_TRUE(DeleteObject(kept));
}

TEST(Framework, ImageListsDrawWithTheirMaskColour) {
    // Two 2 x 1 images in one bitmap; magenta is the mask colour.
    Canvas strip(4, 1, kMagenta);
    SetPixel(strip.dc, 0, 0, kRed);
    SetPixel(strip.dc, 3, 0, kBlue);
    HBITMAP pictures = CreateBitmap(4, 1, 1, 32, nullptr);
    HDC copyDc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(copyDc, pictures);
    BitBlt(copyDc, 0, 0, 4, 1, strip.dc, 0, 0, SRCCOPY);
    SelectObject(copyDc, old);
    DeleteDC(copyDc);

    CImageList list;
    ASSERT_TRUE(list.Create(2, 1, ILC_COLOR | ILC_MASK, 2, 1));
    // A bitmap 4 pixels wide over an image width of 2 gives two images in one call, which returns
    // the index of the first.
    EXPECT_EQ(ImageList_AddMasked(list, pictures, kMagenta), 0);
    EXPECT_EQ(list.GetImageCount(), 2);

    Canvas target(4, 1, kBlack);
    CDC* dc = CDC::FromHandle(target.dc);
    EXPECT_TRUE(list.Draw(dc, 0, CPoint(0, 0), ILD_TRANSPARENT));
    // No background colour has been set yet, so even ILD_NORMAL leaves the masked pixel at x 2 as
    // it was.
    EXPECT_TRUE(list.Draw(dc, 1, CPoint(2, 0), ILD_NORMAL));
    EXPECT_EQ(target.At(0, 0), kRed);
    EXPECT_EQ(target.At(1, 0), kBlack); // masked: the destination shows
    EXPECT_EQ(target.At(2, 0), kBlack);
    EXPECT_EQ(target.At(3, 0), kBlue);

    list.SetBkColor(kWhite);
    // Image 0 now lands on x 2 and 3, and its masked second pixel turns the earlier blue white.
    list.Draw(dc, 0, CPoint(2, 0), ILD_NORMAL);
    EXPECT_EQ(target.At(3, 0), kWhite); // drawn on the list's background colour

    EXPECT_FALSE(list.Draw(dc, 5, CPoint(0, 0), ILD_NORMAL));
    EXPECT_TRUE(list.Remove(0));
    EXPECT_EQ(list.GetImageCount(), 1);
    DeleteObject(pictures);

    // The raw handle is kept past the end of the list to check that calls on it fail cleanly once
    // the list is destroyed.
    HIMAGELIST stale = list.GetSafeHandle();
    list.DeleteImageList();
    EXPECT_EQ(ImageList_GetImageCount(stale), 0);
    EXPECT_FALSE(ImageList_Draw(stale, 0, target.dc, 0, 0, ILD_NORMAL));
}

} // namespace

} // namespace framework_test

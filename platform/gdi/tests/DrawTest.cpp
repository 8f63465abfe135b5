/*
 * Checks which pixels the drawing calls touch, how clipping and regions limit them, and how long
 * DCs and the objects selected into them live. The tests draw on a small white Canvas and compare
 * its bounds, pixel counts or a text picture with the expected result, mostly as tables of cases
 * with a new canvas for each. Rectangles include their left and top edges and exclude right and
 * bottom. The later tests turn to handles: an object in use by a DC refuses deletion, and a
 * deleted handle makes calls fail with ERROR_INVALID_HANDLE.
 */
#include "Canvas.h"

#include "platform/base/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace draw_test {

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

TEST(Draw, ShapesTouchExactlyTheirPixels) {
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        // Compared with Canvas::Bounds, which counts any pixel that is not white, so a shape has
        // to be drawn in another colour to be seen.
        RECT bounds;
    };
    // The lambdas capture this brush by reference, so it must stay alive until the loop over the
    // cases has finished.
    HBRUSH red = CreateSolidBrush(kRed);
    const Case cases[] = {
        {"FillRect excludes right and bottom",
         [&](HDC dc) {
             RECT r{2, 3, 7, 9};
             FillRect(dc, &r, red);
         },
         {2, 3, 7, 9}},
        {"FrameRect",
         [&](HDC dc) {
             RECT r{1, 1, 5, 4};
             FrameRect(dc, &r, red);
         },
         {1, 1, 5, 4}},
        {"Rectangle", [](HDC dc) { Rectangle(dc, 4, 2, 10, 8); }, {4, 2, 10, 8}},
        {"Rectangle without pen stops a pixel short",
         [](HDC dc) {
             // Without a pen the shape loses its last column and row: 4, 2, 10, 8 fills only up to
             // 9 and 7. The black brush is needed because the DC's default white one would leave
             // no trace on the white canvas.
             SelectObject(dc, GetStockObject(NULL_PEN));
             SelectObject(dc, GetStockObject(BLACK_BRUSH));
             Rectangle(dc, 4, 2, 10, 8);
         },
         {4, 2, 9, 7}},
        {"Ellipse", [](HDC dc) { Ellipse(dc, 2, 2, 12, 10); }, {2, 2, 12, 10}},
        {"RoundRect", [](HDC dc) { RoundRect(dc, 1, 2, 13, 11, 4, 4); }, {1, 2, 13, 11}},
        {"empty FillRect",
         [&](HDC dc) {
             // Left equals right, so no pixel is covered and Bounds returns its all-zero rectangle
             // for an untouched canvas.
             RECT r{5, 5, 5, 9};
             FillRect(dc, &r, red);
         },
         {0, 0, 0, 0}},
        {"SetPixel", [](HDC dc) { SetPixel(dc, 3, 4, kBlue); }, {3, 4, 4, 5}},
        {"Polyline leaves out the last point",
         [](HDC dc) {
             // The line runs along row 1 to x = 6 and then down that column, stopping before (6,
             // 5). Rows 1 to 4 are touched, so the bottom bound is 5 and not 6.
             POINT points[] = {{1, 1}, {6, 1}, {6, 5}};
             Polyline(dc, points, 3);
         },
         {1, 1, 7, 5}},
    };
    for (const Case& c : cases) {
        Canvas canvas(16, 12);
        c.draw(canvas.dc);
        EXPECT_EQ(canvas.Bounds(), c.bounds) << c.name << "\n" << canvas.Picture(kWhite);
    }
    DeleteObject(red);
}

TEST(Draw, RectangleOutlinesWithThePenAndFillsInsideWithTheBrush) {
    Canvas canvas(8, 8);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    HGDIOBJ oldPen = SelectObject(canvas.dc, pen);
    HGDIOBJ oldBrush = SelectObject(canvas.dc, brush);
    // Covers columns 1 to 5 and rows 1 to 4. The pen takes the outer ring, which leaves 3 x 2
    // pixels for the brush.
    Rectangle(canvas.dc, 1, 1, 6, 5);
    EXPECT_EQ(canvas.Picture(kRed), "........\n"
                                    ".#####..\n"
                                    ".#...#..\n"
                                    ".#...#..\n"
                                    ".#####..\n"
                                    "........\n"
                                    "........\n"
                                    "........\n");
    EXPECT_EQ(canvas.Count(kBlue), 3 * 2);
    EXPECT_EQ(canvas.At(2, 2), kBlue);
    EXPECT_EQ(canvas.At(4, 3), kBlue);
    // Both objects have to leave the DC before they can be deleted.
    SelectObject(canvas.dc, oldPen);
    SelectObject(canvas.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(Draw, LinesLeaveOutTheirEndPointInEveryDirection) {
    struct Case {
        POINT to;
        int expectedPixels;
    };
    const POINT from{8, 8};
    // All targets are five steps away. A diagonal also draws five pixels, since it advances in x
    // and y at once: (8, 8) to (12, 12) on the way to (13, 13).
    const Case cases[] = {
        {{13, 8}, 5},  {{3, 8}, 5}, {{8, 13}, 5}, {{8, 3}, 5},
        {{13, 13}, 5}, {{3, 3}, 5}, {{13, 3}, 5}, {{3, 13}, 5},
    };
    for (const Case& c : cases) {
        Canvas canvas(17, 17);
        MoveToEx(canvas.dc, from.x, from.y, nullptr);
        LineTo(canvas.dc, c.to.x, c.to.y);
        EXPECT_EQ(canvas.At(from.x, from.y), kBlack);
        EXPECT_EQ(canvas.At(c.to.x, c.to.y), kWhite)
            << "end point drawn to " << c.to.x << "," << c.to.y;
        EXPECT_EQ(canvas.Count(kBlack), c.expectedPixels) << canvas.Picture(kBlack);
        // The last pixel drawn is the one next to the end point.
        int sx = c.to.x > from.x ? 1 : (c.to.x < from.x ? -1 : 0);
        int sy = c.to.y > from.y ? 1 : (c.to.y < from.y ? -1 : 0);
        EXPECT_EQ(canvas.At(c.to.x - sx, c.to.y - sy), kBlack);
        POINT current;
        // MoveToEx hands back the position it replaces, which shows that LineTo moved to the end
        // point although it did not paint it.
        MoveToEx(canvas.dc, 0, 0, &current);
        EXPECT_EQ(current.x, c.to.x);
        EXPECT_EQ(current.y, c.to.y);
    }
}

TEST(Draw, ClippingWithRegionsAndRectangles) {
    Canvas canvas(10, 10);
    HRGN left = CreateRectRgn(0, 0, 5, 10);
    EXPECT_EQ(SelectClipRgn(canvas.dc, left), SIMPLEREGION);
    // Cuts a 2 x 2 hole into the 5 x 10 clip, leaving 46 pixels. A region with a hole is no longer
    // a single rectangle, hence COMPLEXREGION, yet its bounding box stays the same.
    EXPECT_EQ(ExcludeClipRect(canvas.dc, 1, 1, 3, 3), COMPLEXREGION);
    RECT box;
    EXPECT_EQ(GetClipBox(canvas.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{0, 0, 5, 10}));
    RECT all{0, 0, 10, 10};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(canvas.Count(kBlack), 5 * 10 - 4);
    EXPECT_EQ(canvas.At(1, 1), kWhite);
    EXPECT_EQ(canvas.At(5, 0), kWhite);

    // Changing the region after selecting it does not move the DC's clip.
    SetRectRgn(left, 0, 0, 10, 10);
    // This fill goes through the DC and is clipped as well, but the black pixels all lie inside
    // the same clip, so the canvas is white again.
    canvas.Clear(kWhite);
    // The top left 2 x 2 square meets the hole at (1, 1), and the three pixels left form an L. Had
    // the clip followed the region's change, all four would be painted.
    EXPECT_EQ(IntersectClipRect(canvas.dc, 0, 0, 2, 2), COMPLEXREGION);
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(canvas.Count(kBlack), 3); // (0,0), (1,0), (0,1); (1,1) stays excluded

    // A null region removes the clip, and the box becomes the whole surface.
    SelectClipRgn(canvas.dc, nullptr);
    EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 10, 10}));
    DeleteObject(left);
}

TEST(Draw, RegionQueries) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into a region that must already exist; its contents are replaced in each
    // case.
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int complexity;
        RECT box;
        POINT inside, outside;
    };
    // The outside points lie where a bounding box alone would mislead. For RGN_OR, (14, 0) is
    // inside the box but in neither square; for RGN_XOR, (7, 7) is in both squares and so cancels
    // out. For RGN_AND, (10, 10) is the excluded corner.
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {9, 9}, {10, 10}},
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {14, 14}, {14, 0}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {0, 0}, {7, 7}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {4, 9}, {5, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.complexity) << c.mode;
        RECT box;
        GetRgnBox(result, &box);
        EXPECT_EQ(box, c.box) << c.mode;
        EXPECT_TRUE(PtInRegion(result, c.inside.x, c.inside.y)) << c.mode;
        EXPECT_FALSE(PtInRegion(result, c.outside.x, c.outside.y)) << c.mode;
    }
    // The first rectangle begins at x = 10, the column that region a excludes, so they only touch.
    // The second shares the single pixel (9, 9).
    RECT touching{10, 0, 12, 2}, overlapping{9, 9, 12, 12};
    EXPECT_FALSE(RectInRegion(a, &touching));
    EXPECT_TRUE(RectInRegion(a, &overlapping));
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(result);
}

TEST(Draw, RaisedAndSunkenEdgesUseTheSystemColours) {
    struct Case {
        UINT edge, flags;
        COLORREF outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    const Case cases[] = {
        {EDGE_RAISED, BF_RECT, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW),
         GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)},
        {EDGE_SUNKEN, BF_RECT, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT),
         GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)},
        {EDGE_SUNKEN, BF_RECT | BF_FLAT, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW),
         GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE)},
        {EDGE_RAISED, BF_RECT | BF_MONO, kBlack, kBlack, kWhite, kWhite},
    };
    for (const Case& c : cases) {
        Canvas canvas(10, 10, kRed);
        RECT r{1, 1, 9, 9};
        // The edge is two rings, each one pixel wide: the outer at 1 and 8, the inner at 2 and 7.
        // BF_ADJUST then shrinks the rectangle by both, from 1..9 to 3..7.
        EXPECT_TRUE(DrawEdge(canvas.dc, &r, c.edge, c.flags | BF_ADJUST));
        EXPECT_EQ(r, (RECT{3, 3, 7, 7}));
        EXPECT_EQ(canvas.At(1, 4), c.outerTopLeft);
        EXPECT_EQ(canvas.At(4, 1), c.outerTopLeft);
        EXPECT_EQ(canvas.At(8, 4), c.outerBottomRight);
        EXPECT_EQ(canvas.At(8, 1), c.outerBottomRight); // the corner belongs to the right side
        EXPECT_EQ(canvas.At(1, 8), c.outerBottomRight);
        EXPECT_EQ(canvas.At(2, 4), c.innerTopLeft);
        EXPECT_EQ(canvas.At(7, 4), c.innerBottomRight);
        EXPECT_EQ(canvas.At(4, 4), kRed); // no BF_MIDDLE
        EXPECT_EQ(canvas.At(0, 0), kRed);
        EXPECT_EQ(canvas.At(9, 9), kRed);
    }
}

TEST(Draw, FocusRectangleIsADottedFrameThatASecondCallRemoves) {
    Canvas canvas(8, 8);
    RECT r{1, 1, 7, 6};
    DrawFocusRect(canvas.dc, &r);
    // The dots are the border pixels whose x + y is even: (1, 1), (3, 1) and (5, 1) in the top
    // row, then (6, 2) on the right and (1, 3) on the left.
    EXPECT_EQ(canvas.Picture(kBlack), "........\n"
                                      ".#.#.#..\n"
                                      "......#.\n"
                                      ".#......\n"
                                      "......#.\n"
                                      ".#.#.#..\n"
                                      "........\n"
                                      "........\n");
    // Drawing inverts the pixels, so the same rectangle drawn again restores all 64 to white.
    DrawFocusRect(canvas.dc, &r);
    EXPECT_EQ(canvas.Count(kWhite), 64);
}

TEST(Draw, SystemColoursOfTheHandheldScheme) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), kBlack);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), kWhite);
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
    // An index that carries the flag has to give the same colour as the bare one.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG), RGB(192, 192, 192));

    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    // Repeated calls return one shared handle, which is why a deletion by one user must not take
    // the brush from the others.
    EXPECT_EQ(face, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_TRUE(DeleteObject(face)); // system brushes survive deletion
    Canvas canvas(2, 2);
    RECT all{0, 0, 2, 2};
    EXPECT_TRUE(FillRect(canvas.dc, &all, face));
    EXPECT_EQ(canvas.At(1, 1), RGB(192, 192, 192));
}

TEST(Draw, SelectObjectReturnsThePreviousObjectAndSelectedObjectsStay) {
    Canvas canvas(4, 4);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ original = SelectObject(canvas.dc, red);
    EXPECT_EQ(original, GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(canvas.dc, original), red);
    // Selected again on purpose, since the deletion below must meet a pen in use.
    SelectObject(canvas.dc, red);

    // Deleting a selected pen fails and leaves it working.
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    MoveToEx(canvas.dc, 0, 0, nullptr);
    LineTo(canvas.dc, 3, 0);
    EXPECT_EQ(canvas.At(0, 0), kRed);

    // A saved state holds its objects too; restoring brings them back.
    int saved = SaveDC(canvas.dc);
    // The red pen is now held only by the saved state, and that alone must keep it from being
    // deleted.
    SelectObject(canvas.dc, GetStockObject(WHITE_PEN));
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_TRUE(RestoreDC(canvas.dc, saved));
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), red);

    // Takes the pen out of its last use, after which it can be deleted exactly once.
    SelectObject(canvas.dc, original);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))); // stock objects ignore deletion
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST(Draw, ABitmapIsInOneMemoryDcAtATime) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    HGDIOBJ original = SelectObject(first, bitmap);
    ASSERT_NE(original, nullptr);
    // The bitmap still belongs to the first DC, so the second refuses it and returns null. Putting
    // the first DC's original bitmap back is what frees it.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));
    SelectObject(first, original);
    EXPECT_NE(SelectObject(second, bitmap), nullptr);
    DeleteDC(second); // deleting the DC lets the bitmap go
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(first);
}

TEST(Draw, StaleHandlesFailWithInvalidHandle) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(kRed);
    // Only the DC dies here. The brush stays valid, so the failures in the table come from the DC
    // alone.
    ASSERT_TRUE(DeleteDC(dc));
    RECT r{0, 0, 1, 1};
    // The calls signal failure in different ways, by 0, FALSE, CLR_INVALID or null; each lambda
    // turns its own into false so that one loop can check them all.
    const std::function<bool()> calls[] = {
        [&] { return FillRect(dc, &r, brush) != 0; },
        [&] { return Rectangle(dc, 0, 0, 2, 2) != FALSE; },
        [&] { return LineTo(dc, 2, 2) != FALSE; },
        [&] { return SetPixel(dc, 0, 0, kRed) != CLR_INVALID; },
        [&] { return TextOut(dc, 0, 0, L"x", 1) != FALSE; },
        [&] { return DrawText(dc, L"x", 1, &r, DT_CALCRECT) != 0; },
        [&] { return BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY) != FALSE; },
        [&] { return SelectObject(dc, brush) != nullptr; },
        [&] { return SetTextColor(dc, kRed) != CLR_INVALID; },
        [&] { return DeleteDC(dc) != FALSE; },
        [&] { return SaveDC(dc) != 0; },
    };
    for (const auto& call : calls) {
        SetLastError(0);
        EXPECT_FALSE(call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    Canvas canvas(2, 2);
    // Now the other way round: the DC is good and the brush is gone. The fill must fail with the
    // same error and leave all four pixels white.
    DeleteObject(brush);
    SetLastError(0);
    EXPECT_EQ(FillRect(canvas.dc, &r, brush), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(canvas.Count(kWhite), 4);
    EXPECT_EQ(FillRect(canvas.dc, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
}

} // namespace

} // namespace draw_test

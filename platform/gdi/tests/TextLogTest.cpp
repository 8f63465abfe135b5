// The record of drawn texts that journeys read the screen by: where a text is, what covers it,
// and how a double-buffered control's texts reach the screen.

#include "Canvas.h"

#include "platform/gdi/TextLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TextLogTest : public ::testing::Test {
protected:
    void SetUp() override { platform::gdi::RecordDrawnText(true); }
    void TearDown() override { platform::gdi::RecordDrawnText(false); }

    static const QImage* SurfaceOf(const Canvas& canvas) {
        return platform::gdi::BitmapImage(canvas.bitmap);
    }
    static std::vector<std::wstring> TextsOn(const Canvas& canvas) {
        std::vector<std::wstring> texts;
        for (const auto& run : platform::gdi::DrawnTexts(SurfaceOf(canvas)))
            texts.push_back(run.text);
        return texts;
    }
    static void Fill(Canvas& canvas, RECT area) {
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(canvas.dc, &area, brush);
        DeleteObject(brush);
    }
};

using Texts = std::vector<std::wstring>;

TEST_F(TextLogTest, TextIsRecordedWhereItIsDrawnAndDrawnOverTextIsForgotten) {
    Canvas canvas(200, 100);
    TextOut(canvas.dc, 10, 10, L"Ready", 5);
    RECT box{10, 40, 150, 60};
    DrawText(canvas.dc, L"Kestrune Mobile", -1, &box, DT_LEFT | DT_SINGLELINE);
    const auto runs = platform::gdi::DrawnTexts(SurfaceOf(canvas));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, L"Ready");
    EXPECT_EQ(runs[0].box.left, 10);
    EXPECT_EQ(runs[0].box.top, 10);
    EXPECT_GT(runs[0].box.right, 30);
    // The pixels of the text lie inside the recorded box.
    const RECT ink = canvas.Bounds();
    EXPECT_GE(ink.left, runs[0].box.left);
    EXPECT_LE(ink.bottom, runs[1].box.bottom);

    // A fill over the first text's centre takes it; the second stays.
    Fill(canvas, RECT{0, 0, 200, 30});
    EXPECT_EQ(TextsOn(canvas), (Texts{L"Kestrune Mobile"}));
    // A new text in the same place replaces the old one, as its pixels do.
    DrawText(canvas.dc, L"Calling...", -1, &box, DT_LEFT | DT_SINGLELINE);
    EXPECT_EQ(TextsOn(canvas), (Texts{L"Calling..."}));
}

TEST_F(TextLogTest, OnlyTheVisiblePartOfAClippedTextIsRecorded) {
    Canvas canvas(200, 100);
    HRGN clip = CreateRectRgn(0, 0, 100, 100);
    SelectClipRgn(canvas.dc, clip);
    DeleteObject(clip);
    TextOut(canvas.dc, 80, 10, L"A long label", 12);
    TextOut(canvas.dc, 150, 40, L"Hidden", 6);
    const auto runs = platform::gdi::DrawnTexts(SurfaceOf(canvas));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, L"A long label");
    EXPECT_EQ(runs[0].box.right, 100);
}

// A popup over a key's edge closes and the key repaints only what it covered: the screen shows
// one label, and so does the record. A label of a window beneath, drawn there but clipped away
// entirely, changes no pixel and forgets nothing.
TEST_F(TextLogTest, AKeyRepaintedInPartIsOneRunAndTextClippedAwayForgetsNothing) {
    Canvas canvas(200, 100);
    TextOut(canvas.dc, 10, 10, L"8", 1);
    auto runs = platform::gdi::DrawnTexts(SurfaceOf(canvas));
    ASSERT_EQ(runs.size(), 1u);
    const RECT whole = runs[0].box;
    const int edge = whole.bottom - 2;
    Fill(canvas, RECT{0, edge, 200, 100}); // the popup, below the label's centre
    EXPECT_EQ(TextsOn(canvas), (Texts{L"8"}));

    HRGN clip = CreateRectRgn(0, edge, 200, 100);
    SelectClipRgn(canvas.dc, clip);
    DeleteObject(clip);
    TextOut(canvas.dc, 10, 10, L"8", 1);
    runs = platform::gdi::DrawnTexts(SurfaceOf(canvas));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].box.top, whole.top);
    EXPECT_EQ(runs[0].box.bottom, whole.bottom);

    clip = CreateRectRgn(150, 0, 200, 100);
    SelectClipRgn(canvas.dc, clip);
    DeleteObject(clip);
    TextOut(canvas.dc, 10, 10, L"Address Book", 12);
    EXPECT_EQ(TextsOn(canvas), (Texts{L"8"}));
}

TEST_F(TextLogTest, BlitsCarryTextsFromABufferAndCopiesReplaceWhatWasBeneath) {
    Canvas screen(240, 100);
    TextOut(screen.dc, 10, 10, L"Old row", 7);
    TextOut(screen.dc, 10, 70, L"Beside", 6);
    {
        Canvas buffer(120, 40);
        TextOut(buffer.dc, 5, 5, L"New row", 7);
        BitBlt(screen.dc, 0, 0, 120, 40, buffer.dc, 0, 0, SRCCOPY);
    }
    // The buffer is gone; what it carried stays on the screen.
    const auto runs = platform::gdi::DrawnTexts(SurfaceOf(screen));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, L"Beside");
    EXPECT_EQ(runs[1].text, L"New row");
    EXPECT_EQ(runs[1].box.left, 5);

    // A stretched blit scales the box with the pixels.
    Canvas large(240, 200);
    StretchBlt(large.dc, 0, 0, 240, 200, screen.dc, 0, 0, 240, 100, SRCCOPY);
    for (const auto& run : platform::gdi::DrawnTexts(SurfaceOf(large))) {
        if (run.text == L"Beside") {
            EXPECT_EQ(run.box.top, 140);
        }
    }
    EXPECT_EQ(TextsOn(large).size(), 2u);

    // An inversion (a selection) leaves the text where it is.
    PatBlt(screen.dc, 0, 0, 240, 100, DSTINVERT);
    EXPECT_EQ(TextsOn(screen).size(), 2u);
}

TEST_F(TextLogTest, NothingIsRecordedWhileRecordingIsOff) {
    platform::gdi::RecordDrawnText(false);
    Canvas canvas(100, 40);
    TextOut(canvas.dc, 0, 0, L"Ready", 5);
    EXPECT_TRUE(TextsOn(canvas).empty());
}

} // namespace

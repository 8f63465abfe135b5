/*
 * Checks font metrics, text extents, alignment, DrawText layout, rotation and face mapping against
 * exact pixel numbers. A TextCanvas holds a drawing surface with a font selected; a test draws on
 * it or measures with it, then compares the returned sizes or the box and count of coloured
 * pixels. The numbers hold only for the face pinned through KV_FONT_FAMILY before the tests start,
 * so the one test that lifts the pin sets it again at its end. Many expectations rest on the
 * 12-pixel font's 14-pixel line with its baseline 11 pixels down.
 */
#include "Canvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace text_test {

namespace {

// The layout cases below were measured in DejaVu Sans, so their pixels stay what they were;
// the handheld's own face has a test of its own.
const bool pinnedFace = [] {
    // Runs while the namespace's variables are initialised, before any test makes a font; the last
    // argument replaces a value already in the environment.
    setenv("KV_FONT_FAMILY", "DejaVu Sans", 1);
    return true;
}();

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// A negative height asks for the character height, a positive one for the whole cell; the
// escapement is in tenths of a degree. The caller owns the font and deletes it once it is selected
// out.
HFONT MakeFont(LONG height, LONG weight = FW_NORMAL, LONG escapement = 0,
               const wchar_t* face = L"Tahoma") {
    LOGFONT log{};
    log.lfHeight = height;
    log.lfWeight = weight;
    log.lfEscapement = escapement;
    // At most LF_FACESIZE - 1 characters are copied into a zeroed structure, so the last one stays
    // a terminator however long the name is.
    std::wcsncpy(log.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&log);
}

// A canvas with the test font selected: "Tahoma", 12-pixel characters.
class TextCanvas : public Canvas {
public:
    // The base class is built first, so its context exists by the time the body selects the font
    // into it.
    TextCanvas(int width, int height, LONG fontHeight = -12, LONG escapement = 0)
        : Canvas(width, height), font(MakeFont(fontHeight, FW_NORMAL, escapement)) {
        oldFont = SelectObject(dc, font);
    }
    // The old font goes back before the test font is deleted, as a selected object must not be
    // deleted. The base destructor runs after this body, so the context is still there to select
    // into.
    ~TextCanvas() {
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    int Width(const wchar_t* text) {
        SIZE size{};
        GetTextExtentPoint32(dc, text, static_cast<int>(std::wcslen(text)), &size);
        return size.cx;
    }
    HFONT font;
    HGDIOBJ oldFont;
};

TEST(Text, MetricsOfTheTestFont) {
    struct Case {
        LONG height, weight;
        LONG tmHeight, ascent, descent, internalLeading;
    };
    const Case cases[] = {
        {-12, FW_NORMAL, 14, 11, 3, 2}, // character height
        {14, FW_NORMAL, 14, 11, 3, 2},  // cell height
        {16, FW_NORMAL, 16, 13, 3, 2},  {-11, FW_NORMAL, 13, 10, 3, 2},
        {-12, FW_BOLD, 14, 11, 3, 2},
    };
    // The cell is the character height plus the internal leading: -12 gives 12 + 2 = 14, the same
    // font as a height of 14, and -11 gives 11 + 2 = 13. Ascent and descent add up to the cell, 11
    // + 3 = 14.
    for (const Case& c : cases) {
        Canvas canvas(1, 1);
        HFONT font = MakeFont(c.height, c.weight);
        HGDIOBJ old = SelectObject(canvas.dc, font);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(canvas.dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.tmHeight) << c.height;
        EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
        EXPECT_EQ(tm.tmDescent, c.descent) << c.height;
        EXPECT_EQ(tm.tmInternalLeading, c.internalLeading) << c.height;
        EXPECT_EQ(tm.tmWeight, c.weight);
        SelectObject(canvas.dc, old);
        DeleteObject(font);
    }
}

// Drawn where the handheld draws Tahoma, the face made to its metrics measures as the handheld
// does: the cell from the face's own ascent and descent, a positive height being the cell.
TEST(Text, TheHandheldsFaceHasTahomasMetrics) {
    ASSERT_TRUE(pinnedFace);
    // These numbers belong to the face chosen without the pin: at -12 the cell is still 14 but
    // splits into 12 and 2, where the pinned face gives 11 and 3.
    unsetenv("KV_FONT_FAMILY");
    struct Case {
        LONG height, weight;
        LONG tmHeight, ascent, descent;
        const wchar_t* text;
        LONG width;
    };
    const Case cases[] = {
        {-11, FW_NORMAL, 13, 11, 2, L"When not answered:", 101},
        {-11, FW_BOLD, 13, 11, 2, L"Normal", 39},
        {16, FW_NORMAL, 16, 13, 3, L"lmn", 21},
        {-12, FW_NORMAL, 14, 12, 2, L"IMEI 351234567890123", 133},
    };
    for (const Case& c : cases) {
        Canvas canvas(1, 1);
        HFONT font = MakeFont(c.height, c.weight);
        HGDIOBJ old = SelectObject(canvas.dc, font);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(canvas.dc, &tm));
        EXPECT_EQ(tm.tmHeight, c.tmHeight) << c.height;
        EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
        EXPECT_EQ(tm.tmDescent, c.descent) << c.height;
        SIZE size{};
        GetTextExtentPoint32(canvas.dc, c.text, static_cast<int>(std::wcslen(c.text)), &size);
        EXPECT_EQ(size.cx, c.width) << c.height;
        SelectObject(canvas.dc, old);
        DeleteObject(font);
    }
    // Tests that run later in the same process measure in the pinned face, so it has to be back
    // before they start.
    setenv("KV_FONT_FAMILY", "DejaVu Sans", 1);
}

TEST(Text, ExtentsAreTheSumsOfCharacterWidths) {
    TextCanvas canvas(1, 1);
    const wchar_t* text = L"Hello, world";
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(canvas.dc, text, 12, &size));
    EXPECT_EQ(size.cx, 72);
    EXPECT_EQ(size.cy, 14);
    int sum = 0;
    // Passing the same character as first and last asks for one width; adding them up shows that
    // no kerning or overhang enters the extent of 72.
    for (const wchar_t* p = text; *p; ++p) {
        int width = 0;
        GetCharWidth32(canvas.dc, *p, *p, &width);
        sum += width;
    }
    EXPECT_EQ(sum, size.cx);
    int abc[3];
    ASSERT_TRUE(GetCharWidth32(canvas.dc, 'a', 'c', abc));
    EXPECT_EQ(abc[0], 8);
    EXPECT_EQ(abc[1], 8);
    EXPECT_EQ(abc[2], 7);

    int fit = 0, partial[12];
    SIZE total{};
    // Each entry of partial is the width up to and including that character, and fit counts those
    // within 40 pixels. As the whole text takes 72, fit stays below 12 and partial[fit] is the
    // first width that goes over.
    ASSERT_TRUE(GetTextExtentExPoint(canvas.dc, text, 12, 40, &fit, partial, &total));
    EXPECT_EQ(total.cx, 72);
    EXPECT_EQ(partial[11], 72);
    EXPECT_LE(partial[fit - 1], 40);
    EXPECT_GT(partial[fit], 40);
    EXPECT_EQ(canvas.Width(L""), 0);
}

TEST(Text, GlyphsAreNotAntialiased) {
    TextCanvas canvas(80, 20);
    SetTextColor(canvas.dc, kRed);
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOut(canvas.dc, 2, 2, L"Quick brown fox", 15);
    int red = canvas.Count(kRed), white = canvas.Count(kWhite);
    EXPECT_GT(red, 50);
    // Every one of the 1600 pixels must be pure red or pure white; a single blended edge pixel
    // would leave the sum short.
    EXPECT_EQ(red + white, 80 * 20); // no in-between shades
}

TEST(Text, TextOutAlignsOnItsReferencePoint) {
    struct Case {
        UINT align;
        int x, y;
        RECT cell; // where the opaque background lands
    };
    // "Hi" is 8 + 3 pixels wide... measured below; the table uses the width w.
    TextCanvas probe(1, 1);
    const int w = probe.Width(L"Hi");
    // With the 11-pixel ascent, a baseline at 20 puts the cell's top at 9 and its bottom at 9 + 14
    // = 23, while TA_BOTTOM at 20 puts the top at 20 - 14 = 6. Centring halves the width rounding
    // down and then adds all of it, so an odd width keeps its last pixel: a width of 11 would run
    // from 30 - 5 = 25 to 36.
    const Case cases[] = {
        {TA_LEFT | TA_TOP, 10, 5, {10, 5, 10 + w, 19}},
        {TA_RIGHT | TA_TOP, 40, 5, {40 - w, 5, 40, 19}},
        {TA_CENTER | TA_TOP, 30, 5, {30 - w / 2, 5, 30 - w / 2 + w, 19}},
        {TA_LEFT | TA_BASELINE, 10, 20, {10, 9, 10 + w, 23}},
        {TA_LEFT | TA_BOTTOM, 10, 20, {10, 6, 10 + w, 20}},
    };
    for (const Case& c : cases) {
        TextCanvas canvas(50, 30);
        SetBkMode(canvas.dc, OPAQUE);
        SetBkColor(canvas.dc, kYellow);
        SetTextAlign(canvas.dc, c.align);
        TextOut(canvas.dc, c.x, c.y, L"Hi", 2);
        RECT yellowAndInk = canvas.Bounds(kWhite);
        EXPECT_EQ(yellowAndInk, c.cell) << "align " << c.align;
    }

    // TA_UPDATECP writes at the current position and moves it along.
    TextCanvas canvas(60, 20);
    SetTextAlign(canvas.dc, TA_UPDATECP);
    MoveToEx(canvas.dc, 5, 2, nullptr);
    // The coordinates passed here are ignored under TA_UPDATECP; the second call starts where the
    // first one ended.
    TextOut(canvas.dc, 0, 0, L"Hi", 2);
    TextOut(canvas.dc, 0, 0, L"Hi", 2);
    POINT current;
    // MoveToEx serves to read the position, since it hands back the one it replaces: 5 plus two
    // widths, with y unchanged.
    MoveToEx(canvas.dc, 0, 0, &current);
    EXPECT_EQ(current.x, 5 + 2 * w);
    EXPECT_EQ(current.y, 2);
}

TEST(Text, ExtTextOutFillsAndClipsToItsRectangle) {
    TextCanvas canvas(40, 20);
    SetBkColor(canvas.dc, kYellow);
    // With the background mode transparent, yellow can only come from ETO_OPAQUE. It fills the
    // whole rectangle, which the check on row 17 shows: the text cell ends at 2 + 14 = 16, above
    // that row.
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT r{2, 2, 12, 18};
    ExtTextOut(canvas.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, L"WWWWWW", 6, nullptr);
    EXPECT_EQ(canvas.Bounds(kWhite), r); // text beyond the rectangle is cut off
    EXPECT_GT(canvas.Count(kBlack), 0);
    EXPECT_EQ(canvas.At(2, 17), kYellow);
}

TEST(Text, DrawTextLayoutFlags) {
    TextCanvas probe(1, 1);
    const int ab = probe.Width(L"ab");
    const int line = 14;
    struct Case {
        const char* name;
        const wchar_t* text;
        UINT format;
        RECT box;
        RECT expected; // DT_CALCRECT result, or the inked cell with an opaque background
        int height;    // return value
    };
    // The returned height runs from the top of the box to the bottom of the text, not just over
    // the text. Centred in a box 28 high, the line starts (28 - 14) / 2 = 7 down and the result is
    // 7 + 14 = 21; at the bottom it is the full 28.
    const Case cases[] = {
        {"calc single line",
         L"ab",
         DT_CALCRECT | DT_SINGLELINE,
         {5, 5, 100, 100},
         {5, 5, 5 + ab, 5 + line},
         line},
        {"calc two lines",
         L"ab\nab",
         DT_CALCRECT,
         {5, 5, 100, 100},
         {5, 5, 5 + ab, 5 + 2 * line},
         2 * line},
        {"calc CR LF is one break",
         L"ab\r\nab",
         DT_CALCRECT,
         {0, 0, 100, 100},
         {0, 0, ab, 2 * line},
         2 * line},
        {"calc single line ignores breaks",
         L"a\nb",
         DT_CALCRECT | DT_SINGLELINE,
         {0, 0, 100, 100},
         {0, 0, ab, line},
         line},
        {"calc prefix is not measured",
         L"&a&b",
         DT_CALCRECT,
         {0, 0, 100, 100},
         {0, 0, ab, line},
         line},
        {"calc empty text is one line high",
         L"",
         DT_CALCRECT,
         {3, 4, 50, 50},
         {3, 4, 3, 4 + line},
         line},
        {"left", L"ab", DT_SINGLELINE, {10, 2, 60, 30}, {10, 2, 10 + ab, 2 + line}, line},
        {"right",
         L"ab",
         DT_SINGLELINE | DT_RIGHT,
         {10, 2, 60, 30},
         {60 - ab, 2, 60, 2 + line},
         line},
        {"centre",
         L"ab",
         DT_SINGLELINE | DT_CENTER,
         {10, 2, 60, 30},
         {10 + (50 - ab) / 2, 2, 10 + (50 - ab) / 2 + ab, 2 + line},
         line},
        {"vertical centre",
         L"ab",
         DT_SINGLELINE | DT_VCENTER,
         {10, 2, 60, 30},
         {10, 2 + (28 - line) / 2, 10 + ab, 2 + (28 - line) / 2 + line},
         (28 - line) / 2 + line},
        {"bottom",
         L"ab",
         DT_SINGLELINE | DT_BOTTOM,
         {10, 2, 60, 30},
         {10, 30 - line, 10 + ab, 30},
         30 - 2},
        {"clipped to the box",
         L"ab ab ab ab",
         DT_SINGLELINE,
         {10, 2, 20, 30},
         {10, 2, 20, 16},
         line},
    };
    for (const Case& c : cases) {
        TextCanvas canvas(64, 40);
        SetBkMode(canvas.dc, OPAQUE);
        SetBkColor(canvas.dc, kYellow);
        RECT box = c.box;
        int height = DrawText(canvas.dc, c.text, -1, &box, c.format);
        EXPECT_EQ(height, c.height) << c.name;
        // DT_CALCRECT reports through the box it rewrites, so the canvas must stay white. The
        // other cases are read from the canvas, where the opaque background makes the whole cell
        // visible and not just the ink.
        if (c.format & DT_CALCRECT) {
            EXPECT_EQ(box, c.expected) << c.name;
            EXPECT_EQ(canvas.Count(kWhite), 64 * 40) << c.name << ": calc draws nothing";
        } else {
            EXPECT_EQ(canvas.Bounds(kWhite), c.expected) << c.name;
        }
    }
}

TEST(Text, WordBreakAndEllipsis) {
    TextCanvas canvas(100, 60);
    const int word = canvas.Width(L"word");
    RECT box{0, 0, canvas.Width(L"word word"), 60};
    int height = DrawText(canvas.dc, L"word word word", -1, &box, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(height, 2 * 14); // "word word" fits in exactly, "word" follows
    EXPECT_EQ(box.right, canvas.Width(L"word word"));

    // A word longer than the line keeps its own line and is not split.
    RECT narrow{0, 0, word / 2, 60};
    // The measured rectangle may come out wider than the one passed in: its right edge moves from
    // half a word to a whole one.
    EXPECT_EQ(DrawText(canvas.dc, L"word word", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 2 * 14);
    EXPECT_EQ(narrow.right, word);

    // The ellipsis keeps as much as fits, then "...".
    const wchar_t* long_text = L"abcdefghijklmnop";
    int limit = canvas.Width(L"abcd...");
    RECT cut{0, 0, limit, 20};
    EXPECT_EQ(
        DrawText(canvas.dc, long_text, -1, &cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS),
        14);
    EXPECT_EQ(cut.right, limit);
    RECT roomy{0, 0, 1000, 20};
    // Text that fits is measured whole, with no dots added.
    DrawText(canvas.dc, long_text, -1, &roomy, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(roomy.right, canvas.Width(long_text));
}

TEST(Text, PrefixesUnderlineUnlessDisabled) {
    struct Case {
        const wchar_t* text;
        UINT format;
        const wchar_t* shown;
        bool underlined;
    };
    const Case cases[] = {
        {L"&File", 0, L"File", true},
        {L"A&&B", 0, L"A&B", false},
        {L"&File", DT_NOPREFIX, L"&File", false},
    };
    for (const Case& c : cases) {
        TextCanvas canvas(60, 20);
        RECT box{0, 0, 60, 20};
        DrawText(canvas.dc, c.text, -1, &box, c.format | DT_SINGLELINE | DT_CALCRECT);
        EXPECT_EQ(box.right, canvas.Width(c.shown));
        // The measuring call has shrunk the box to the text, so it is set afresh before drawing.
        box = {0, 0, 60, 20};
        DrawText(canvas.dc, c.text, -1, &box, c.format | DT_SINGLELINE);
        // The underline sits one pixel below the baseline, under the first character.
        int underY = 11 + 1;
        int firstWidth = canvas.Width(std::wstring(c.shown, 1).c_str());
        bool line = true;
        // One pixel that is not black clears the flag, so glyph ink that merely touches this row
        // does not count as an underline.
        for (int x = 0; x < firstWidth; ++x) {
            line = line && canvas.At(x, underY) == kBlack;
        }
        EXPECT_EQ(line, c.underlined);
    }
}

TEST(Text, TabsExpandToEightAverageCharacters) {
    TextCanvas canvas(200, 20);
    TEXTMETRIC tm{};
    GetTextMetrics(canvas.dc, &tm);
    RECT box{0, 0, 200, 20};
    DrawText(canvas.dc, L"a\tb", -1, &box, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    // The tab moves to the next stop rather than adding a fixed width, so the width of "a" drops
    // out: "b" starts at eight average widths.
    EXPECT_EQ(box.right, 8 * tm.tmAveCharWidth + canvas.Width(L"b"));
}

TEST(Text, RotatedTextLandsInTheRotatedBox) {
    // At 90 degrees the text runs upwards from the reference point, its cell to the right of x.
    TextCanvas canvas(40, 80, -12, 900);
    SetTextColor(canvas.dc, kRed);
    SetBkMode(canvas.dc, TRANSPARENT);
    // An unrotated font gives the length of the text, which becomes its height on the rotated
    // canvas; the checks below allow one pixel of rounding at either end.
    TextCanvas probe(1, 1);
    int w = probe.Width(L"Rotate");
    TextOut(canvas.dc, 10, 70, L"Rotate", 6);
    RECT ink = canvas.Bounds(kWhite);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + 14);
    EXPECT_LE(ink.bottom, 70 + 1);
    EXPECT_GE(ink.top, 70 - w - 1);
    EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left); // taller than wide
}

TEST(Text, FacesAreMappedAndNamesKept) {
    for (const wchar_t* face : {L"Tahoma", L"System", L"Courier New", L""}) {
        Canvas canvas(1, 1);
        HFONT font = MakeFont(-12, FW_NORMAL, 0, face);
        ASSERT_NE(font, nullptr);
        SelectObject(canvas.dc, font);
        wchar_t name[LF_FACESIZE];
        GetTextFace(canvas.dc, LF_FACESIZE, name);
        EXPECT_STREQ(name, face);
        SIZE size{};
        GetTextExtentPoint32(canvas.dc, L"ab", 2, &size);
        EXPECT_EQ(size.cx, 16) << "every face draws with the same font";
        // A stock font takes the test font's place so that the latter can be deleted while the
        // canvas still exists.
        SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    // An unterminated face name is cut, not read past.
    LOGFONT log{};
    log.lfHeight = -12;
    // All LF_FACESIZE characters are filled, leaving no terminator; the name read back must be one
    // character shorter to make room for it.
    std::wmemset(log.lfFaceName, L'x', LF_FACESIZE);
    HFONT font = CreateFontIndirect(&log);
    LOGFONT back{};
    ASSERT_EQ(GetObject(font, sizeof(back), &back), static_cast<int>(sizeof(back)));
    EXPECT_EQ(std::wcslen(back.lfFaceName), static_cast<size_t>(LF_FACESIZE - 1));
    DeleteObject(font);
}

TEST(Text, ThreadsDrawTheSameTextAtOnce) {
    // Fonts and text work on any thread, each drawing on its own bitmap.
    constexpr int kThreads = 4;
    // Sized before the threads start and never resized, so each thread writes its own element
    // without a lock. Only the last of the 20 rounds is kept; the others make the threads overlap
    // for longer.
    std::vector<std::string> pictures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&pictures, i] {
            for (int round = 0; round < 20; ++round) {
                TextCanvas canvas(60, 16);
                TextOut(canvas.dc, 1, 1, L"Threads", 7);
                pictures[i] = canvas.Picture(kBlack);
            }
        });
    }
    for (auto& thread : threads) {
        // Every thread is joined before the pictures are read, and before the vector of threads
        // goes away, as destroying a joinable thread ends the program.
        thread.join();
    }
    TextCanvas reference(60, 16);
    TextOut(reference.dc, 1, 1, L"Threads", 7);
    for (const std::string& picture : pictures) {
        EXPECT_EQ(picture, reference.Picture(kBlack));
    }
}

} // namespace

} // namespace text_test

// The handheld's look as a user meets it on the composed screen, in the face it ships: bold
// drawn bold, texts inside their boxes, each kind of call drawn with its own picture, and the
// title bar keeping the program's title while a box with a blank caption is up.

#include "journeys/tests/RowIcon.h"
#include "journeys/tests/ToolBar.h"

#include "tools/testkit/BoxFolders.h"
#include "tools/testkit/Journey.h"
#include "tools/testkit/ProgramProcess.h"
#include "tools/testkit/ScreenJourney.h"
#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace {

class HandheldLookJourney : public testkit::ScreenJourney {
protected:
    // The top bar, as the screen reports it.
    RECT TitleBar() { return Screen().FindControl(L"TopBar").value_or(RECT{}); }
};

// A missed call, an answered one and one the user made: the call log's rows show three
// different pictures. A box asking about all of them keeps the program's title in the bar.
TEST_F(HandheldLookJourney, EachKindOfCallHasItsOwnPictureAndABoxKeepsTheTitle) {
    const std::wstring missed = L"+46709876541";
    const std::wstring answered = L"+46709876542";
    const std::wstring made = L"46709876543";
    ASSERT_TRUE(journeys::MissedCall(suite, "+46709876541")) << Screen().Describe();
    // The next call comes once the phone has told of this one.
    ASSERT_TRUE(testkit::StripShows(Screen(), L"Missed call", true)) << Screen().Describe();

    ASSERT_EQ(suite.Sim().Ctl("call +46709876542"), "");
    ASSERT_TRUE(Screen().WaitFor(L"Incoming Call")) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TTALK));
    ASSERT_TRUE(testkit::StripShows(Screen(), L"Connected", true)) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TEND));
    ASSERT_TRUE(testkit::StripShows(Screen(), L"Connected", false)) << Screen().Describe();

    ASSERT_TRUE(Screen().Tap(L"Menu") && Screen().Tap(L"Dialpad")) << Screen().Describe();
    for (wchar_t digit : made)
        ASSERT_TRUE(Screen().Key(static_cast<UINT>(digit)));
    ASSERT_TRUE(Screen().WaitFor(made)) << Screen().Describe();
    ASSERT_TRUE(Screen().Key(VK_TTALK));
    ASSERT_TRUE(suite.Sim().WaitForLog("ATD" + std::string(made.begin(), made.end())));
    ASSERT_TRUE(Screen().Key(VK_TEND));
    ASSERT_TRUE(suite.Sim().WaitForLog("ATH"));

    ASSERT_TRUE(Screen().Tap(L"Menu") && Screen().Tap(L"Box Manager")) << Screen().Describe();
    std::vector<QImage> pictures;
    for (const std::wstring& number : {missed, answered, made}) {
        ASSERT_TRUE(journeys::WaitForExactly(Screen(), number)) << Screen().Describe();
        const std::string shot = (suite.Root() / "calls.png").string();
        ASSERT_TRUE(journeys::RowShowsIcon(Screen(), number, shot)) << shot;
        pictures.push_back(journeys::StripLeftOf(Screen(), number, shot));
        ASSERT_FALSE(pictures.back().isNull());
    }
    EXPECT_NE(pictures[0], pictures[1]) << "a missed call looks like an answered one";
    EXPECT_NE(pictures[0], pictures[2]) << "a missed call looks like one the user made";
    EXPECT_NE(pictures[1], pictures[2]) << "an answered call looks like one the user made";

    // "Delete all" asks under a blank caption: the bar keeps the program's title.
    ASSERT_TRUE(Screen().WaitForTextsIn(TitleBar(), {L"Start", L"Kestrune GSM"}))
        << Screen().Describe();
    ASSERT_TRUE(Screen().TapAndHold(made)) << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"Delete all")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"This will delete all items. Continue?")) << Screen().Describe();
    EXPECT_TRUE(Screen().WaitForTextsIn(TitleBar(), {L"Start", L"Kestrune GSM"}))
        << Screen().Describe();
    ASSERT_TRUE(Screen().Tap(L"No")) << Screen().Describe();
}

// The run equal to `text`, once the screen shows one.
std::optional<RECT> RunOf(testkit::ProgramScreen& screen, const std::wstring& text) {
    std::optional<RECT> found;
    screen.WaitUntil([&] {
        for (const testkit::ScreenText& run : screen.Texts())
            if (run.text == text)
                found = run.box;
        return found.has_value();
    });
    return found;
}

// Texts that overran their boxes: the SIM manager's first step in its popup, and the port
// panel's labels beside their values, each with room to spare.
TEST_F(HandheldLookJourney, TextsLieInsideTheirBoxes) {
    constexpr int kPopup = 12345;
    constexpr int kSpare = 2;
    ASSERT_TRUE(Screen().Tap(L"Start") && Screen().Tap(L"Settings") && Screen().Tap(L"tandrel"))
        << Screen().Describe();
    struct Beside {
        const wchar_t* label;
        const wchar_t* value;
    };
    for (const Beside& pair :
         {Beside{L"Tandrel Phone:", L"Connected"}, Beside{L"Tandrel version:", L"1.1.3"},
          Beside{L"Switch version:", L"1.2.2"}, Beside{L"Driver version:", L"1.1.10"}}) {
        const auto label = RunOf(Screen(), pair.label);
        const auto value = RunOf(Screen(), pair.value);
        ASSERT_TRUE(label && value) << Screen().Describe();
        EXPECT_LE(label->right + kSpare, value->left) << Screen().Describe();
    }
    ASSERT_TRUE(Screen().Key(VK_ESCAPE));

    // Every answer of the phone comes late: the popup shows its first step a while.
    suite.Sim().Ctl("fault slow 1500");
    testkit::ProgramProcess simManager(L"\\Program Files\\Quorvane\\Cardvale\\Cardvale.exe");
    ASSERT_TRUE(simManager.Start());
    const auto step = RunOf(Screen(), L"Connecting to phone.");
    ASSERT_TRUE(step) << Screen().Describe();
    const auto popup = Screen().FindControl(kPopup);
    ASSERT_TRUE(popup) << Screen().DescribeControls();
    EXPECT_GE(step->left, popup->left + kSpare) << Screen().DescribeControls();
    EXPECT_LE(step->right + kSpare, popup->right) << Screen().DescribeControls();
    EXPECT_GE(step->top, popup->top) << Screen().DescribeControls();
    EXPECT_LE(step->bottom, popup->bottom) << Screen().DescribeControls();
}

// The mean width of the ink's horizontal strokes inside `box`: about one pixel for plain
// glyphs, more for bold ones.
double StrokeWidth(const QImage& image, const RECT& box) {
    int ink = 0;
    int strokes = 0;
    for (int y = box.top; y < box.bottom && y < image.height(); ++y) {
        bool inStroke = false;
        for (int x = box.left; x < box.right && x < image.width(); ++x) {
            const bool dark = qGray(image.pixel(x, y)) < 128;
            ink += dark;
            strokes += dark && !inStroke;
            inStroke = dark;
        }
    }
    return strokes > 0 ? static_cast<double>(ink) / strokes : 0.0;
}

// A word made bold in the message writer is drawn in heavier strokes than the plain word above
// it, in the face the handheld ships.
TEST_F(HandheldLookJourney, ABoldWordIsDrawnHeavierThanAPlainOne) {
    constexpr int kBody = 19206;
    constexpr int kFormatButton = 19008;
    ASSERT_TRUE(journeys::TapToolButton(Screen(), journeys::View::Writer)) << Screen().Describe();
    ASSERT_TRUE(Screen().TapControl(kBody)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Type(L"plain"));
    ASSERT_TRUE(Screen().Key(VK_RETURN));
    ASSERT_TRUE(Screen().Type(L"heavy"));
    ASSERT_TRUE(Screen().KeyDown(VK_SHIFT));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Screen().Key(VK_LEFT));
    ASSERT_TRUE(Screen().KeyUp(VK_SHIFT));
    ASSERT_TRUE(Screen().TapControl(kFormatButton)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Tap(L"Bold")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitUntilGone(L"Italic")) << Screen().Describe();
    // Both words large: the size whose bold the face's own bold glyphs left plain.
    ASSERT_TRUE(Screen().KeyDown(VK_CONTROL) && Screen().KeyDown(VK_SHIFT));
    ASSERT_TRUE(Screen().Key(VK_HOME));
    ASSERT_TRUE(Screen().KeyUp(VK_SHIFT) && Screen().KeyUp(VK_CONTROL));
    ASSERT_TRUE(Screen().TapControl(kFormatButton)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Tap(L"Large")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitUntilGone(L"Italic")) << Screen().Describe();
    ASSERT_TRUE(Screen().KeyDown(VK_CONTROL));
    ASSERT_TRUE(Screen().Key(VK_END));
    ASSERT_TRUE(Screen().KeyUp(VK_CONTROL));
    const std::string shot = (suite.Root() / "bold.png").string();
    double plainWidth = 0;
    double boldWidth = 0;
    // The words are drawn again a moment after the menu closes.
    Screen().WaitUntil([&] {
        const auto plain = Screen().Find(L"plain");
        const auto heavy = Screen().Find(L"heavy");
        if (!plain || !heavy || !Screen().Save(shot))
            return false;
        const QImage image(QString::fromStdString(shot));
        plainWidth = StrokeWidth(image, *plain);
        boldWidth = StrokeWidth(image, *heavy);
        return boldWidth > plainWidth * 1.3;
    });
    EXPECT_GT(boldWidth, plainWidth * 1.3)
        << "plain " << plainWidth << ", bold " << boldWidth << " in " << shot << "\n"
        << Screen().Describe();
}

// The screen as a picture, the area `area` of it; null when the screen could not be saved.
QImage Picture(testkit::ProgramScreen& screen, const std::string& shot, const RECT& area) {
    if (!screen.Save(shot))
        return {};
    return QImage(QString::fromStdString(shot))
        .copy(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
}

// The whole screen once two pictures in a row are the same.
QImage SettledPicture(testkit::ProgramScreen& screen, const std::string& shot) {
    QImage last, now;
    screen.WaitUntil([&] {
        now = screen.Save(shot) ? QImage(QString::fromStdString(shot)) : QImage();
        const bool same = !now.isNull() && now == last;
        last = now;
        return same;
    });
    return now;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A drop-down or a box that closes leaves nothing of itself on the screen: what it covered
// shows as before it opened, the box view's list and what lies below it under the folder
// tree, the writer's scroll bar under a message box.
TEST_F(HandheldLookJourney, AClosedDropDownOrBoxLeavesNoPixelsBehind) {
    const std::string shot = ::testing::TempDir() + "/kv-closed-pixels.png";
    const auto showsAgain = [&](const QImage& before, const RECT& area) {
        const QImage wanted =
            before.copy(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
        if (Screen().WaitUntil([&] { return Picture(Screen(), shot, area) == wanted; }))
            return true;
        before.save(QString::fromStdString(shot + ".before.png"));
        return false;
    };

    ASSERT_TRUE(journeys::TapToolButton(Screen(), journeys::View::Boxes)) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitForControl(testkit::kBoxFolderSelector))
        << Screen().DescribeControls();
    QImage before = SettledPicture(Screen(), shot);
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(Screen().TapControl(testkit::kBoxFolderSelector)) << Screen().DescribeControls();
    std::optional<RECT> tree;
    ASSERT_TRUE(Screen().WaitUntil([&] {
        return (tree = Screen().FindControl(testkit::kBoxFolderSelector, testkit::kBoxFolderTree))
            .has_value();
    })) << Screen().DescribeControls();
    // A tap outside the tree closes it and reaches nothing else.
    ASSERT_TRUE(Screen().TapControl(testkit::kBoxFolderSelector)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().WaitUntil([&] {
        return !Screen().FindControl(testkit::kBoxFolderSelector, testkit::kBoxFolderTree);
    })) << Screen().DescribeControls();
    EXPECT_TRUE(showsAgain(before, *tree))
        << "the tree's pixels stay in " << shot << " over " << tree->left << "," << tree->top << "-"
        << tree->right << "," << tree->bottom;

    // The writer with more lines than its body shows: its scroll bar, at the body's right.
    constexpr int kRecipients = 19201;
    constexpr int kBody = 19206;
    ASSERT_TRUE(journeys::TapToolButton(Screen(), journeys::View::Writer)) << Screen().Describe();
    ASSERT_TRUE(Screen().TapControl(kRecipients)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Type(L"abc"));
    ASSERT_TRUE(Screen().TapControl(kBody)) << Screen().DescribeControls();
    for (int line = 0; line < 12; ++line)
        ASSERT_TRUE(Screen().Type(L"line") && Screen().Key(VK_RETURN));
    ASSERT_TRUE(Screen().WaitFor(L"line")) << Screen().Describe();
    const RECT body = Screen().FindControl(kBody).value_or(RECT{});
    const RECT bar{body.right - 12, body.top, body.right, body.bottom};
    before = SettledPicture(Screen(), shot);
    ASSERT_FALSE(before.isNull());
    // Not a number: a box says so, over the bar.
    ASSERT_TRUE(Screen().Tap(L"Send")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitFor(L"is not a phone number.")) << Screen().Describe();
    const auto box = Screen().FindControl(L"Error");
    ASSERT_TRUE(box && Overlap(*box, bar)) << Screen().DescribeControls();
    ASSERT_TRUE(Screen().Tap(L"OK")) << Screen().Describe();
    ASSERT_TRUE(Screen().WaitUntilGone(L"is not a phone number.")) << Screen().Describe();
    EXPECT_TRUE(showsAgain(before, bar)) << "the box's pixels stay on the scroll bar in " << shot;
}

} // namespace

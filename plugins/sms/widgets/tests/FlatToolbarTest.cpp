// The flat toolbar and the collapse chevrons on the screen: where buttons and separators land,
// clicks reaching the parent, button states, and the chevrons pixel for pixel.

#include "WidgetTestSupport.h"

#include "plugins/sms/widgets/FlatToolbar.h"

#include "outside/facadel/FlatButton.h"

#include <QImage>

#include <algorithm>

using namespace widgettest;
using platform::ui::PumpMessages;

namespace {

unsigned Rgb(COLORREF colour) {
    return static_cast<unsigned>((GetRValue(colour) << 16) | (GetGValue(colour) << 8) |
                                 GetBValue(colour));
}

// This file's own suite, so that its cases can be run apart from the other files' ones.
class FlatToolbarTest : public WidgetTest {};

} // namespace

TEST_F(FlatToolbarTest, ToolbarPlacesButtonsAndSeparatorsAndPassesClicksOn) {
    CFlatToolbar toolbar;
    ASSERT_TRUE(toolbar.Create(WS_VISIBLE, CRect(0, 200, 240, 225), &parent, 18025));
    toolbar.AddButton(18014, 18015, RGB(0, 0, 128), RGB(255, 255, 255), 18009, true);
    toolbar.AddButton(18016, 18017, RGB(0, 0, 128), RGB(255, 255, 255), 18010, false);
    toolbar.AddSeparator();
    toolbar.AddButton(18020, 18022, RGB(0, 0, 128), RGB(255, 255, 255), 18012, true);
    struct Case {
        UINT id;
        int x;
    } cases[] = {{18009, 10}, {18010, 35}, {18012, 66}};
    for (const auto& c : cases) {
        CFlatButton* button = toolbar.GetButton(c.id);
        ASSERT_NE(button, nullptr);
        CRect rect;
        button->GetWindowRect(&rect);
        toolbar.ScreenToClient(&rect);
        EXPECT_EQ(rect, CRect(c.x, 1, c.x + 20, 25)) << c.id;
        EXPECT_EQ(button->GetStyle() & 0xFFFF0000u, 0x10400000u | WS_CHILD) << c.id;
    }
    EXPECT_FALSE(toolbar.GetButton(18010)->IsActive());

    // An id no button has changes nothing; a known one changes its button.
    toolbar.EnableButton(18099, false);
    EXPECT_TRUE(toolbar.GetButton(18009)->IsActive());
    EXPECT_TRUE(toolbar.GetButton(18012)->IsActive());
    toolbar.EnableButton(18010, true);
    EXPECT_TRUE(toolbar.GetButton(18010)->IsActive());

    toolbar.Invalidate();
    PumpMessages();
    const QImage screen = platform::ui::GrabScreen();
    CRect window;
    toolbar.GetWindowRect(&window);
    for (int y = window.top + 2; y < window.bottom - 2; ++y)
        EXPECT_EQ(screen.pixel(window.left + 60, y) & 0xFFFFFFu, Rgb(RGB(132, 130, 132))) << y;
    EXPECT_NE(screen.pixel(window.left + 60, window.top + 1) & 0xFFFFFFu, Rgb(RGB(132, 130, 132)));

    // A tap on a button reaches the toolbar's parent as its command.
    parent.commands.clear();
    platform::ui::InjectTap(window.left + 20, window.top + 12);
    PumpMessages();
    EXPECT_EQ(parent.commands, std::vector<UINT>{18009});
}

TEST_F(FlatToolbarTest, ArrowsDrawTheirChevronsPixelForPixel) {
    CFlatArrows arrows;
    ASSERT_TRUE(arrows.Create(WS_VISIBLE, CRect(100, 10, 113, 60), &parent, 18034));
    arrows.SetDownPos(10);
    arrows.SetUpPos(30);
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    auto drawn = [&]() {
        PumpMessages();
        const QImage screen = platform::ui::GrabScreen();
        CRect window;
        arrows.GetWindowRect(&window);
        std::vector<std::pair<int, int>> pixels;
        for (int y = 0; y < window.Height(); ++y)
            for (int x = 0; x < window.Width(); ++x)
                if ((screen.pixel(window.left + x, window.top + y) & 0xFFFFFFu) == Rgb(ink))
                    pixels.push_back({x, y});
        return pixels;
    };
    // One chevron: the outline (3, y) (6, y+3) (9, y) (8, y) (6, y+2) (4, y) back to (3, y).
    auto chevron = [](int y, bool down) {
        std::vector<std::pair<int, int>> pixels;
        auto at = [&](int x, int dy) { pixels.push_back({x, down ? y + dy : y + 3 - dy}); };
        for (int x : {3, 4, 5, 6, 7, 8, 9})
            at(x, x <= 6 ? x - 3 : 9 - x);
        for (auto [x, dy] : {std::pair{4, 0}, {5, 1}, {6, 2}, {7, 1}, {8, 0}})
            at(x, dy);
        return pixels;
    };
    auto sorted = [](std::vector<std::pair<int, int>> pixels) {
        std::sort(pixels.begin(), pixels.end(), [](auto a, auto b) {
            return a.second != b.second ? a.second < b.second : a < b;
        });
        pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
        return pixels;
    };
    arrows.SetCollapsed(true);
    auto expected = chevron(10, true);
    auto second = chevron(14, true);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(sorted(drawn()), sorted(expected));

    arrows.SetCollapsed(false);
    expected = chevron(30, false);
    second = chevron(34, false);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(sorted(drawn()), sorted(expected));
}

TEST_F(FlatToolbarTest, ArrowsPostTheirCommandOnlyForAReleaseAfterAPress) {
    CFlatArrows arrows;
    ASSERT_TRUE(arrows.Create(WS_VISIBLE, CRect(100, 10, 113, 60), &parent, 18034));
    PumpMessages();
    arrows.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PumpMessages();
    EXPECT_TRUE(parent.commands.empty());
    CRect window;
    arrows.GetWindowRect(&window);
    platform::ui::InjectTap(window.left + 5, window.top + 20);
    PumpMessages();
    EXPECT_EQ(parent.commands, std::vector<UINT>{18034});
    // A second copy of the widgets registering the class finds it there and still works.
    WNDCLASS info{};
    EXPECT_TRUE(GetClassInfo(nullptr, CFlatArrows::kClassName, &info));
    CFlatArrows another;
    EXPECT_TRUE(another.Create(WS_VISIBLE, CRect(120, 10, 133, 60), &parent, 18035));
}

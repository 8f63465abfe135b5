// The one screen of a device root, composed from what its programs publish. Nothing republishes
// on a timer: whatever changes what a program shows must reach the composed screen by itself.
// One program here, which publishes and composes; the journeys compose several.

#include "UiTestSupport.h"

#include "platform/ui/UiInternal.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace uitest::shared_screen_test {

using platform::ui::PumpMessages;

namespace {

constexpr COLORREF blue = RGB(0, 0, 200);
constexpr COLORREF green = RGB(0, 180, 0);
constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kLook = std::chrono::milliseconds(5);

class SharedScreenTest : public UiTest {
protected:
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        setenv("KV_SHARED_SCREEN", "1", 1);
        setenv("KV_SCREENSHOT_DIR", "composed", 1); // the owner writes the composed screen
    }
    static void TearDownTestSuite() {
        unsetenv("KV_SHARED_SCREEN");
        unsetenv("KV_SCREENSHOT_DIR");
    }

    // The composed screen's pixel, as its owner last wrote it; black before it wrote any.
    QRgb ComposedPixel(int x, int y) {
        const QImage composed((root.path() / ".screenshots" / "screen.png").c_str());
        return composed.isNull() ? qRgb(0, 0, 0) : composed.pixel(x, y) | 0xFF000000u;
    }

    // Pumps this program's messages until the composed screen shows `colour` at the point.
    bool Composes(int x, int y, QRgb colour) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            PumpMessages();
            if (ComposedPixel(x, y) == colour)
                return true;
            std::this_thread::sleep_for(kLook);
        }
        return false;
    }
};

} // namespace

TEST_F(SharedScreenTest, EveryChangeOfWhatTheProgramShowsReachesTheComposedScreen) {
    HWND window = Keep(MakePainter(blue, 20, 60, 100, 100, nullptr, WS_VISIBLE));
    ASSERT_TRUE(Composes(50, 90, Rgb(blue)));
    const QRgb beneath = ComposedPixel(200, 100); // never covered
    const auto published = platform::ui::detail::SharedScreenPublications(std::nullopt);
    ASSERT_TRUE(published.has_value());

    // Drawn outside a paint, as a meter or a caret draws.
    HDC dc = GetDC(window);
    RECT corner{0, 0, 30, 30};
    HBRUSH brush = CreateSolidBrush(green);
    FillRect(dc, &corner, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    EXPECT_TRUE(Composes(25, 65, Rgb(green)));
    // A test waiting for the program's screen to change is woken by that publication: the
    // count it is given has moved on (each wait ends within half a second).
    std::optional<std::uint64_t> now = published;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (now == published && std::chrono::steady_clock::now() < until)
        now = platform::ui::detail::SharedScreenPublications(published);
    EXPECT_NE(now, published);

    // Moved where nothing of the program lies beneath: both places change.
    SetWindowPos(window, nullptr, 130, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(Composes(160, 230, Rgb(blue)));
    EXPECT_TRUE(Composes(50, 90, beneath));

    // Hidden: the screen beneath shows again.
    ShowWindow(window, SW_HIDE);
    EXPECT_TRUE(Composes(160, 230, beneath));
}

} // namespace uitest::shared_screen_test

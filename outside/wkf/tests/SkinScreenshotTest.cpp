// The default skin's phone strip as it lands on the screen, checked region by region against
// the skin's own images.

#include "SkinTestSupport.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinDropList.h"
#include "outside/wkf/SkinSlider.h"
#include "outside/wkf/SkinStatic.h"
#include "platform/ui/Input.h"

// Inside the helpers' namespace, so that they are found before a neighbour's names in a batch.
namespace wkftest::skin_screenshot_test {

using platform::ui::PumpMessages;

namespace {

constexpr int stripTop = 194;

QImage SkinImage(const char* name) {
    QImage image(QString::fromStdString((ShippedSkins() / "default" / name).string()));
    return image.convertToFormat(QImage::Format_RGB32);
}

// Every pixel of `region` (strip coordinates) matches the background with `overlay` (if any)
// laid on it at the region's corner, magenta left out.
void ExpectRegion(const QImage& screen, const QRect& region, const QImage& background,
                  const QImage& overlay, const char* what) {
    int wrong = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            QRgb expected = background.pixel(x, y);
            if (!overlay.isNull()) {
                const QRgb over = overlay.pixel(x - region.left(), y - region.top());
                if ((over & 0xFFFFFFu) != 0xFF00FFu)
                    expected = over;
            }
            const QRgb actual = screen.pixel(x, stripTop + y);
            if ((actual & 0xFFFFFFu) != (expected & 0xFFFFFFu) && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << actual
                              << ", expected " << expected;
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

class SkinScreenshotTest : public SkinTest {};

TEST_F(SkinScreenshotTest, ThePhoneStripShowsTheDefaultSkinsImagesAtTheirPlaces) {
    UseShippedSkins();
    ASSERT_TRUE(repository.LoadSkin(L"default?.sdf"));
    CRecordingWnd view;
    ASSERT_TRUE(view.CreateAt(0, stripTop, 240, 75));
    CSkinWindow window;
    ASSERT_TRUE(window.Create(&view, L"Phone", 100, &repository));
    CSkinButton call, hangup, switchView, down, up;
    ASSERT_TRUE(call.Create(&window, L"Phone", 110, &repository));
    ASSERT_TRUE(hangup.Create(&window, L"Phone", 111, &repository));
    ASSERT_TRUE(switchView.Create(&window, L"Phone", 112, &repository));
    ASSERT_TRUE(down.Create(&window, L"Phone", 200, &repository));
    ASSERT_TRUE(up.Create(&window, L"Phone", 201, &repository));
    CSkinStatic line1, line2;
    ASSERT_TRUE(line1.Create(&window, L"Phone", 120, &repository));
    ASSERT_TRUE(line2.Create(&window, L"Phone", 121, &repository));
    line1.SetText(L"Kestrune GSM");
    CSkinImage signal;
    ASSERT_TRUE(signal.Create(&window, L"Phone", 133, &repository));
    ASSERT_TRUE(signal.SetImage(5));
    CSkinSlider volume;
    ASSERT_TRUE(volume.Create(&window, L"Phone", 131, &repository));
    volume.SetRange(0, 100);
    volume.SetPos(0);
    CSkinDropList profiles;
    ASSERT_TRUE(profiles.Create(&window, L"Phone", 130, &repository));
    PumpMessages();

    const QImage screen = platform::ui::GrabScreen();
    ASSERT_TRUE(platform::ui::SaveScreenshot((root.path() / "phone-strip.png").string().c_str()));
    const QImage background = SkinImage("phone_bg.png");
    ASSERT_EQ(background.size(), QSize(240, 75));

    // Background where no control sits: the top edge, the left margin, the gap of the keys.
    ExpectRegion(screen, QRect(0, 0, 240, 3), background, {}, "top edge");
    ExpectRegion(screen, QRect(0, 0, 4, 57), background, {}, "left margin");
    ExpectRegion(screen, QRect(176, 19, 64, 5), background, {}, "above the keys");
    ExpectRegion(screen, QRect(206, 24, 2, 22), background, {}, "between the keys");

    ExpectRegion(screen, QRect(178, 24, 28, 22), background, SkinImage("call.png"), "call");
    ExpectRegion(screen, QRect(208, 24, 28, 22), background, SkinImage("hangup.png"), "hang up");
    ExpectRegion(screen, QRect(178, 52, 58, 20), background, SkinImage("switch.png"), "switch");
    ExpectRegion(screen, QRect(4, 57, 16, 14), background, SkinImage("vol_down.png"), "down");
    ExpectRegion(screen, QRect(100, 57, 16, 14), background, SkinImage("vol_up.png"), "up");
    ExpectRegion(screen, QRect(178, 5, 24, 14), background,
                 SkinImage("signal.png").copy(5 * 24, 0, 24, 14), "signal at five bars");

    // The slider: the track, with the thumb at its left end for position 0.
    QImage slider = SkinImage("slider_track.png");
    {
        const QImage thumb = SkinImage("slider_thumb.png");
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x)
                slider.setPixel(x, y, thumb.pixel(x, y));
    }
    ExpectRegion(screen, QRect(22, 57, 76, 14), background, slider, "volume slider");

    // The drop list's frame row (its text is the font's business).
    ExpectRegion(screen, QRect(120, 57, 56, 1), background, SkinImage("droplist.png"), "drop list");

    // Line 1 shows dark text on the display; line 2, empty, shows the display only.
    const QRgb ink = qRgb(0x10, 0x20, 0x10);
    int inked = 0;
    for (int y = 5; y < 21; ++y)
        for (int x = 8; x < 170; ++x)
            inked += (screen.pixel(x, stripTop + y) & 0xFFFFFFu) == (ink & 0xFFFFFFu);
    EXPECT_GT(inked, 20) << "the text of line 1 is drawn in the skin's ink";
    ExpectRegion(screen, QRect(8, 21, 162, 15), background, {}, "empty line 2");
}

} // namespace

} // namespace wkftest::skin_screenshot_test

// What the first screen looks like, read from its pixels where its texts cannot tell.

#include "tools/testkit/Suite.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>

namespace {

constexpr QRgb kMagenta = 0xFF00FF;
// The tool bar under the views, with the services' pictures.
constexpr int kToolbarTop = 300;

TEST(LookJourney, TheToolBarsPicturesShowTheBarThroughTheirBackground) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& phone = suite.Phone();
    ASSERT_TRUE(phone.WaitFor(L"Ready")) << phone.Describe();
    const std::string shot = suite.Root().string() + "/look.png";
    ASSERT_TRUE(phone.Save(shot));
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    int keyed = 0;
    for (int y = kToolbarTop; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            keyed += (screen.pixel(x, y) & 0xFFFFFF) == kMagenta;
    EXPECT_EQ(keyed, 0);
}

} // namespace

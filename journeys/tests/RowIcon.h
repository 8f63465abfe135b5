#pragma once

// A row's icon as a journey reads it from the screen's pixels: the strip left of the row's
// first text, from its top down one row's height, holds more than its background.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <QImage>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace journeys {

constexpr int kRowHeight = 28;
// Pixels that differ from the strip's commonest colour: an icon has a good many of them.
constexpr int kLeastIconPixels = 12;

// Where a row shows `text`: above the phone strip, which may show the same number.
inline std::optional<RECT> RowText(testkit::ProgramScreen& screen, const std::wstring& text) {
    const auto strip = testkit::PhoneStripArea(screen);
    std::optional<RECT> where;
    for (const auto& run : screen.Texts())
        if (run.text == text && (!strip || run.box.bottom <= strip->top))
            where = run.box;
    return where;
}

// The pixels of the strip left of `text` (drawn above the phone strip, which may show the
// same number) that are not its background; -1 when the text or the screen is not there.
inline int IconPixelsLeftOf(testkit::ProgramScreen& screen, const std::wstring& text,
                            const std::string& shot) {
    const std::optional<RECT> where = RowText(screen, text);
    if (!where || !screen.Save(shot))
        return -1;
    const QImage image(QString::fromStdString(shot));
    if (image.isNull())
        return -1;
    std::map<QRgb, int> colours;
    for (int y = where->top; y < where->top + kRowHeight && y < image.height(); ++y)
        for (int x = 0; x < where->left && x < image.width(); ++x)
            ++colours[image.pixel(x, y)];
    int most = 0, all = 0;
    for (const auto& [colour, count] : colours) {
        most = std::max(most, count);
        all += count;
    }
    return all - most;
}

// The strip left of `text`'s row (above the phone strip), one row high, as the screen shows it;
// a null image when the text or the screen is not there.
inline QImage StripLeftOf(testkit::ProgramScreen& screen, const std::wstring& text,
                          const std::string& shot) {
    const std::optional<RECT> where = RowText(screen, text);
    if (!where || !screen.Save(shot))
        return {};
    const QImage image(QString::fromStdString(shot));
    return image.isNull() ? QImage() : image.copy(0, where->top, where->left, kRowHeight);
}

// Whether the row of `text` shows an icon; the row may be drawn a moment before its icon,
// so the screen is read again until it does or the guard ends.
inline bool RowShowsIcon(testkit::ProgramScreen& screen, const std::wstring& text,
                         const std::string& shot) {
    return screen.WaitUntil(
        [&] { return IconPixelsLeftOf(screen, text, shot) >= kLeastIconPixels; });
}

} // namespace journeys

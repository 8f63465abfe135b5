/*
 * Supplies the program's menu, its two dialog templates and the message box icons, and registers
 * them under the ids that the rest of the program loads them by. The templates are constant
 * tables; the icons are painted with QPainter, turned into PNG bytes and kept in memory.
 * Registration hands out pointers into this data, so it is all static.
 */
#include "statistics/StatResources.h"

#include "common/PngImage.h"

#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace {

// The menu bar's one button; its menu is filled by the frame.
const platform::ui::MenuTemplateItem mainMenu[] = {
    {MF_POPUP | MF_END, 0, L"View"},
    {MF_STRING | MF_END, ID_STAT_PLACEHOLDER, L"-"},
};

// The message box: icon, text, two buttons; the box sizes itself to the text.
const platform::ui::DialogItemTemplate messageItems[] = {
    {L"STATIC", L"", 3602, SS_LEFT, 0, 4, 4, 22, 22},
    {L"EDIT", L"", 3601, ES_MULTILINE | ES_READONLY | WS_VISIBLE, 0, 30, 4, 120, 40},
    {L"BUTTON", L"OK", 1, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 20, 50, 50, 14},
    {L"BUTTON", L"Cancel", 2, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 90, 50, 50, 14},
};
// The item ids must match kIcon, kTextField and the button ids 1 and 2 that CStatMessageBox
// attaches to. The height of 70 is just a start, as OnInitDialog resizes the window; the width of
// the text field stays and decides where lines wrap.
const platform::ui::DialogTemplate messageBox = {DS_MODALFRAME | WS_POPUP | WS_CAPTION,
                                                 0,
                                                 0,
                                                 0,
                                                 156,
                                                 70,
                                                 L"",
                                                 L"System",
                                                 8,
                                                 messageItems,
                                                 std::size(messageItems)};

// About: the version and the build text over an OK button.
const platform::ui::DialogItemTemplate aboutItems[] = {
    {L"STATIC", L"Version: 1.0", IDC_STAT_VERSION, SS_CENTER | WS_VISIBLE, 0, 4, 12, 150, 10},
    {L"STATIC", L"", IDC_STAT_BUILD, SS_CENTER | WS_VISIBLE, 0, 4, 28, 150, 10},
    {L"BUTTON", L"OK", 1, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 57, 48, 45, 14}, // IDOK
};
// The OK button is centred by hand: (160 - 45) / 2 gives its x of 57. A change to either width
// needs a new x.
const platform::ui::DialogTemplate aboutBox = {DS_MODALFRAME | WS_POPUP | WS_CAPTION,
                                               0,
                                               0,
                                               0,
                                               160,
                                               68,
                                               L"About",
                                               L"System",
                                               8,
                                               aboutItems,
                                               std::size(aboutItems)};

// The four message kinds' signs: a red stop disc, a blue "i", a blue "?" and a yellow "!".
// Drawn with lines only: the images are made before the program has any fonts.
enum class Mark { Stop, Information, Question, Exclamation };

// Draws one 22 x 22 sign. The format has no alpha channel, so the area around the shape is filled
// with a fixed grey that does not follow the system colours.
QImage Sign(Mark mark) {
    QImage image(22, 22, QImage::Format_RGB32);
    image.fill(QColor(0xD4, 0xD0, 0xC8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor body = mark == Mark::Stop          ? QColor(200, 30, 30)
                        : mark == Mark::Exclamation ? QColor(240, 200, 0)
                                                    : QColor(40, 90, 200);
    // darker(150) divides the brightness by 1.5, which gives the shape an outline in its own hue.
    p.setPen(body.darker(150));
    p.setBrush(body);
    if (mark == Mark::Exclamation) {
        const QPointF corners[] = {{11, 1}, {21, 20}, {1, 20}};
        p.drawPolygon(corners, 3);
    } else {
        p.drawEllipse(1, 1, 20, 20);
    }
    // Black for the yellow triangle, white for the red and blue discs. At a width of 2, a single
    // drawPoint is large enough to serve as the dot of the sign.
    p.setPen(QPen(mark == Mark::Exclamation ? Qt::black : Qt::white, 2));
    switch (mark) {
    case Mark::Stop:
        p.drawLine(7, 7, 15, 15);
        p.drawLine(15, 7, 7, 15);
        break;
    case Mark::Information:
        p.drawPoint(11, 6);
        p.drawLine(11, 9, 11, 16);
        break;
    case Mark::Question:
        // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. The
        // first arc is the upper half of the hook; the second runs from six o'clock to three
        // o'clock and closes the lower right. Its lower end, at x = 7 + 4 and y = 4 + 7, is the
        // point (11, 11) where the stem starts.
        p.drawArc(7, 4, 8, 7, 0, 180 * 16);
        p.drawArc(7, 4, 8, 7, 270 * 16, 90 * 16);
        p.drawLine(11, 11, 11, 13);
        p.drawPoint(11, 16);
        break;
    case Mark::Exclamation:
        p.drawLine(11, 7, 11, 13);
        p.drawPoint(11, 16);
        break;
    }
    return image;
}

struct Image {
    unsigned id;
    // Binary data that may contain zero bytes, so its length must come from size().
    std::string png;
};

// Painted on the first call and kept until the program ends, so the pointers given out at
// registration stay valid.
const std::vector<Image>& Images() {
    static const std::vector<Image> images = {
        {361, PngBytes(Sign(Mark::Stop))},
        {362, PngBytes(Sign(Mark::Information))},
        {363, PngBytes(Sign(Mark::Question))},
        {364, PngBytes(Sign(Mark::Exclamation))},
    };
    return images;
}

} // namespace

KV_RESOURCES(statisticsResources) {
    resources.Menu(IDR_STAT_MAINFRAME, mainMenu);
    // 360 is CStatMessageBox::kTemplate, and the image ids 361 to 364 are those IconBitmap
    // returns.
    resources.Dialog(360, messageBox);
    resources.Dialog(IDD_STAT_ABOUT, aboutBox);
    for (const Image& image : Images())
        resources.Bitmap(image.id, image.png.data(), image.png.size());
}

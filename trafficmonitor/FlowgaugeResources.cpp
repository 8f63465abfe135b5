// The monitor's images, drawn here at start-up: the speed-band bars of the task-bar icon
// (magenta shows the bar beneath), the alarm icon, the check boxes and the close box.

#include "trafficmonitor/FlowgaugeResources.h"

#include "common/PngImage.h"

#include "platform/ui/Resource.h"

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace {

const QColor kTransparent(255, 0, 255);

// A signal-style row of five bars; `lit` of them green, the others grey; none lit draws the
// bars hollow, the image of a connection that went quiet.
QImage SpeedBars(int lit) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kTransparent);
    QPainter painter(&image);
    for (int bar = 0; bar < 5; ++bar) {
        const int height = 4 + bar * 3;
        const QRect rect(bar * 3 + 1, 16 - height, 2, height);
        if (lit == 0)
            painter.setPen(QColor(255, 255, 255));
        if (lit == 0)
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        else
            painter.fillRect(rect, bar < lit ? QColor(0, 200, 0) : QColor(128, 128, 128));
    }
    return image;
}

QImage AlarmIcon() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF triangle[] = {{8, 1}, {15, 14}, {1, 14}};
    painter.setBrush(QColor(255, 204, 0));
    painter.setPen(QColor(0, 0, 0));
    painter.drawPolygon(triangle, 3);
    painter.fillRect(QRect(7, 5, 2, 5), Qt::black);
    painter.fillRect(QRect(7, 11, 2, 2), Qt::black);
    return image;
}

QImage CheckBox(bool checked) {
    QImage image(9, 9, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 8, 8);
    if (checked) {
        painter.drawLine(2, 4, 3, 6);
        painter.drawLine(3, 6, 6, 2);
    }
    return image;
}

QImage CloseBox() {
    QImage image(11, 12, QImage::Format_RGB32);
    image.fill(QColor(204, 218, 236));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 10, 11);
    painter.drawLine(3, 3, 7, 8);
    painter.drawLine(7, 3, 3, 8);
    return image;
}

struct Image {
    unsigned id;
    std::string png;
};

const std::vector<Image>& Images() {
    static const std::vector<Image> images = {
        {IDB_SPEED_ZERO, PngBytes(SpeedBars(0))},   {IDB_SPEED_8, PngBytes(SpeedBars(1))},
        {IDB_SPEED_20, PngBytes(SpeedBars(2))},     {IDB_SPEED_40, PngBytes(SpeedBars(3))},
        {IDB_SPEED_80, PngBytes(SpeedBars(4))},     {IDB_SPEED_MAX, PngBytes(SpeedBars(5))},
        {IDB_UNCHECKED, PngBytes(CheckBox(false))}, {IDB_CHECKED, PngBytes(CheckBox(true))},
        {IDB_CLOSE, PngBytes(CloseBox())},
    };
    return images;
}

const std::string& AlarmIconPng() {
    static const std::string png = PngBytes(AlarmIcon());
    return png;
}

} // namespace

KV_RESOURCES(flowgaugeResources) {
    for (const Image& image : Images())
        resources.Bitmap(image.id, image.png.data(), image.png.size());
    resources.Icon(IDI_ALARM, AlarmIconPng().data(), AlarmIconPng().size());
}

#pragma once

// The programs draw their icons and bitmaps at start-up with Qt and hand the resource table
// PNG files of them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string>

inline std::string PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

/*
 * Draws small images in memory and turns them into BMP file bytes that a resource table can serve.
 * A Picture holds one 32-bit value for each pixel, row by row from the top, with blue in the low
 * byte, green in the next and red in the third. Fill and Frame both end in Set, which does the
 * clipping, and Bmp then writes the pixels out. AddPicture takes finished file bytes and keeps
 * them in a static store before it registers their address.
 */
#include "plugins/phone/Picture.h"

#include "platform/ui/Resource.h"

#include <deque>

namespace dialmere {

Picture::Picture(int width, int height, std::uint32_t background)
    : width(width), height(height), pixels(static_cast<std::size_t>(width * height), background) {}

void Picture::Set(int x, int y, std::uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height)
        pixels[static_cast<std::size_t>(y * width + x)] = colour;
}

// The right and bottom edges are exclusive: (0, 0, 2, 1) sets two pixels. An empty or reversed
// rectangle draws nothing.
void Picture::Fill(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            Set(x, y, colour);
}

void Picture::Frame(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    Fill(x0, y0, x1, y0 + 1, colour);
    Fill(x0, y1 - 1, x1, y1, colour);
    Fill(x0, y0, x0 + 1, y1, colour);
    Fill(x1 - 1, y0, x1, y1, colour);
}

std::vector<std::uint8_t> Picture::Bmp() const {
    constexpr std::uint32_t kHeaderBytes = 54;
    constexpr std::uint32_t kInfoBytes = 40;
    constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dots an inch
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + imageBytes);
    const auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&put16](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    for (std::uint32_t v : {kHeaderBytes + imageBytes, 0u, kHeaderBytes, kInfoBytes,
                            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        put32(v);
    put16(1);  // planes
    put16(24); // bits a pixel
    for (std::uint32_t v : {0u, imageBytes, kPixelsPerMetre, kPixelsPerMetre, 0u, 0u})
        put32(v);
    // A positive height in the header means the bottom row comes first, so the rows are written in
    // reverse.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixels[static_cast<std::size_t>(y * width + x)];
            out.push_back(static_cast<std::uint8_t>(c));       // blue
            out.push_back(static_cast<std::uint8_t>(c >> 8));  // green
            out.push_back(static_cast<std::uint8_t>(c >> 16)); // red
        }
        for (int pad = width * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

void AddPicture(platform::ui::ResourceSet& resources, UINT id, std::vector<std::uint8_t> bytes,
                bool icon) {
    // A deque: adding one never moves those the table already points into.
    static std::deque<std::vector<std::uint8_t>> kept;
    const auto& stored = kept.emplace_back(std::move(bytes));
    if (icon)
        resources.Icon(id, stored.data(), stored.size());
    else
        resources.Bitmap(id, stored.data(), stored.size());
}

} // namespace dialmere

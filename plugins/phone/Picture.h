#pragma once

// A small picture drawn pixel by pixel for a plug-in's resources and written out as a 24-bit
// bottom-up BMP file.

#include "platform/base/Types.h"

#include <cstdint>
#include <vector>

namespace platform::ui {
class ResourceSet;
}

namespace dialmere {

class Picture {
public:
    Picture(int width, int height, std::uint32_t background);

    // Pixels outside the picture are left out.
    void Set(int x, int y, std::uint32_t colour);
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t colour);
    // A one-pixel border just inside the rectangle.
    void Frame(int x0, int y0, int x1, int y1, std::uint32_t colour);

    std::vector<std::uint8_t> Bmp() const;

private:
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// Adds a picture's file as a bitmap or an icon. The resource table points into the bytes, so
// they are kept for the life of the library.
void AddPicture(platform::ui::ResourceSet& resources, UINT id, std::vector<std::uint8_t> bytes,
                bool icon = false);

} // namespace dialmere

#pragma once

// A memory DC over a 32-bit bitmap, for pixel checks.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"

#include <QImage>

#include <algorithm>
#include <ostream>
#include <string>

class Canvas {
public:
    Canvas(int width, int height, COLORREF background = RGB(255, 255, 255)) : w(width), h(height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(width, height, 1, 32, nullptr);
        previous = SelectObject(dc, bitmap);
        Clear(background);
    }
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void Clear(COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    // Read from the image, so pixels outside a DC's clip can be checked too.
    COLORREF At(int x, int y) const {
        QRgb pixel = platform::gdi::BitmapImage(bitmap)->pixel(x, y);
        return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
    }

    // The smallest rectangle holding every pixel that is not `background`, as [l, r) x [t, b).
    RECT Bounds(COLORREF background = RGB(255, 255, 255)) const {
        RECT r{w, h, 0, 0};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (At(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
            }
        }
        return r.right == 0 ? RECT{0, 0, 0, 0} : r;
    }
    int Count(COLORREF colour) const {
        int n = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                n += At(x, y) == colour;
            }
        }
        return n;
    }
    // Rows as text, '#' for `ink`, '.' otherwise: failures show the picture.
    std::string Picture(COLORREF ink) const {
        std::string text;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                text += At(x, y) == ink ? '#' : '.';
            }
            text += '\n';
        }
        return text;
    }

    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    int w, h;
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

/*
 * Checks, pixel by pixel, what the blitting calls draw and what bitmaps and icons look like once
 * created or loaded. Most tests paint a small source Canvas, blit it to another one and read the
 * result with At, which looks at the image itself and so also sees pixels outside the clip.
 * Monochrome and DIB bitmaps are selected into a bare memory DC and read with GetPixel. For
 * loading, Fixture makes a picture, Qt encodes it, and ExpectFixture checks the bitmap that comes
 * back.
 */
#include "Canvas.h"

#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// The source, destination and pattern bits of a 2 x 2 table: each pixel holds one combination
// of a source bit and a destination bit, in every channel, so one blit checks a whole ROP.
TEST(Blit, EveryRasterOperationPerPixel) {
    struct Case {
        const char* name;
        DWORD rop;
        // Works on single bits, 0 for black and 1 for white, so NOT is written as 1 - x. PATPAINT
        // with p 0, s 1 and d 0, for instance, gives 0 | 0 | 0, a black pixel. The lambdas capture
        // nothing, which lets them convert to this plain function pointer.
        int (*expected)(int p, int s, int d);
    };
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](int, int s, int) { return s; }},
        {"SRCAND", SRCAND, [](int, int s, int d) { return s & d; }},
        {"SRCPAINT", SRCPAINT, [](int, int s, int d) { return s | d; }},
        {"SRCINVERT", SRCINVERT, [](int, int s, int d) { return s ^ d; }},
        {"SRCERASE", SRCERASE, [](int, int s, int d) { return s & (1 - d); }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](int, int s, int) { return 1 - s; }},
        {"NOTSRCERASE", NOTSRCERASE, [](int, int s, int d) { return 1 - (s | d); }},
        {"MERGECOPY", MERGECOPY, [](int p, int s, int) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](int, int s, int d) { return (1 - s) | d; }},
        {"PATCOPY", PATCOPY, [](int p, int, int) { return p; }},
        {"PATINVERT", PATINVERT, [](int p, int, int d) { return p ^ d; }},
        {"PATPAINT", PATPAINT, [](int p, int s, int d) { return p | (1 - s) | d; }},
        {"DSTINVERT", DSTINVERT, [](int, int, int d) { return 1 - d; }},
        {"BLACKNESS", BLACKNESS, [](int, int, int) { return 0; }},
        {"WHITENESS", WHITENESS, [](int, int, int) { return 1; }},
    };
    auto colourOf = [](int bit) { return bit ? kWhite : kBlack; };
    // Operations that ignore the pattern run with both brushes too, so one that let the brush leak
    // into its result would fail in one of the two rounds.
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (const Case& c : cases) {
            // The blit overwrites the destination, so each case starts from new canvases.
            Canvas source(2, 2), destination(2, 2);
            // Bit 0 of i is the source bit and also the column, bit 1 is the destination bit and
            // also the row: i = 2 is pixel (0, 1) with a black source and a white destination.
            for (int i = 0; i < 4; ++i) {
                SetPixel(source.dc, i % 2, i / 2, colourOf(i & 1));
                SetPixel(destination.dc, i % 2, i / 2, colourOf((i >> 1) & 1));
            }
            HBRUSH brush = CreateSolidBrush(colourOf(pattern));
            HGDIOBJ old = SelectObject(destination.dc, brush);
            EXPECT_TRUE(BitBlt(destination.dc, 0, 0, 2, 2, source.dc, 0, 0, c.rop)) << c.name;
            for (int i = 0; i < 4; ++i) {
                int s = i & 1, d = (i >> 1) & 1;
                EXPECT_EQ(destination.At(i % 2, i / 2), colourOf(c.expected(pattern, s, d)))
                    << c.name << " pattern " << pattern << " source " << s << " dest " << d;
            }
            // The brush has to leave the DC first, as a selected object refuses deletion.
            SelectObject(destination.dc, old);
            DeleteObject(brush);
        }
    }
}

TEST(Blit, RasterOperationsWorkOnEveryBitOfAColour) {
    Canvas source(1, 1, RGB(0x0F, 0xF0, 0x55)), destination(1, 1, RGB(0x33, 0x33, 0xAA));
    BitBlt(destination.dc, 0, 0, 1, 1, source.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(destination.At(0, 0), RGB(0x0F ^ 0x33, 0xF0 ^ 0x33, 0x55 ^ 0xAA));
    // This blit reads what the first one left behind, 0x3C, 0xC3 and 0xFF, so the AND gives 0x0C,
    // 0xC0 and 0x55. Black and white alone could not tell a bitwise operation from one that treats
    // a channel as merely on or off.
    BitBlt(destination.dc, 0, 0, 1, 1, source.dc, 0, 0, SRCAND);
    EXPECT_EQ(destination.At(0, 0), RGB(0x0F & 0x3C, 0xF0 & 0xC3, 0x55 & 0xFF));
}

TEST(Blit, CopiesAreClippedAndOffsetExactly) {
    Canvas source(4, 4, kBlue), destination(8, 8);
    SetPixel(source.dc, 0, 0, kRed);
    // The copy would cover 3 to 6 in both directions, but the clip ends before 5, so only the four
    // pixels from (3, 3) to (4, 4) change. Pixel (4, 4) comes from source pixel (1, 1), which is
    // blue.
    IntersectClipRect(destination.dc, 0, 0, 5, 5);
    BitBlt(destination.dc, 3, 3, 4, 4, source.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(destination.At(3, 3), kRed);
    EXPECT_EQ(destination.At(4, 4), kBlue);
    EXPECT_EQ(destination.At(5, 5), kWhite); // outside the clip
    EXPECT_EQ(destination.Bounds(), (RECT{3, 3, 5, 5}));
}

TEST(Blit, OverlappingScrollWithinOneBitmapReadsTheOldPixels) {
    Canvas canvas(6, 1);
    for (int x = 0; x < 6; ++x) {
        SetPixel(canvas.dc, x, 0, RGB(x * 10, 0, 0));
    }
    // Source and destination share columns 1 to 4. A plain left-to-right copy would read pixels it
    // had just written and spread column 0 over the whole row; the right result is 0, 0, 10, 20,
    // 30, 40 in the red channel.
    BitBlt(canvas.dc, 1, 0, 5, 1, canvas.dc, 0, 0, SRCCOPY);
    for (int x = 1; x < 6; ++x) {
        EXPECT_EQ(canvas.At(x, 0), RGB((x - 1) * 10, 0, 0));
    }
}

TEST(Blit, TransparentBlitSkipsExactlyTheKeyColour) {
    Canvas source(3, 1, kMagenta), destination(3, 1, kWhite);
    SetPixel(source.dc, 0, 0, kRed);
    SetPixel(source.dc, 2, 0, RGB(255, 0, 254)); // one step from the key: drawn
    EXPECT_TRUE(TransparentBlt(destination.dc, 0, 0, 3, 1, source.dc, 0, 0, 3, 1, kMagenta));
    EXPECT_EQ(destination.At(0, 0), kRed);
    EXPECT_EQ(destination.At(1, 0), kWhite);
    EXPECT_EQ(destination.At(2, 0), RGB(255, 0, 254));

    // TransparentImage takes a bitmap that is selected nowhere as well as a DC.
    HBITMAP loose = CreateBitmap(3, 1, 1, 32, nullptr);
    {
        // This canvas only lends its DC. Selecting the loose bitmap replaces the 1 x 1 one, which
        // is why drawing at x = 2 works here.
        Canvas paint(1, 1);
        HGDIOBJ old = SelectObject(paint.dc, loose);
        SetPixel(paint.dc, 0, 0, kGreen);
        SetPixel(paint.dc, 1, 0, kMagenta);
        SetPixel(paint.dc, 2, 0, kMagenta);
        // Puts the canvas's own bitmap back, so that the loose one really is selected nowhere when
        // TransparentImage gets it.
        SelectObject(paint.dc, old);
    }
    Canvas target(3, 1, kBlue);
    EXPECT_TRUE(TransparentImage(target.dc, 0, 0, 3, 1, loose, 0, 0, 3, 1, kMagenta));
    EXPECT_EQ(target.At(0, 0), kGreen);
    EXPECT_EQ(target.At(1, 0), kBlue);
    DeleteObject(loose);
}

TEST(Blit, StretchingPicksTheNearestSourcePixel) {
    Canvas source(2, 1), destination(4, 2);
    SetPixel(source.dc, 0, 0, kRed);
    SetPixel(source.dc, 1, 0, kBlue);
    // Each source pixel becomes a 2 x 2 block: destination columns 0 and 1 come from column 0,
    // columns 2 and 3 from column 1. Any blending at the border would give a colour that is
    // neither pure red nor pure blue and leave dots in both pictures.
    EXPECT_TRUE(StretchBlt(destination.dc, 0, 0, 4, 2, source.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(destination.Picture(kRed), "##..\n##..\n");
    EXPECT_EQ(destination.Picture(kBlue), "..##\n..##\n");

    // A negative width mirrors.
    Canvas mirrored(2, 1);
    // With a width of -2 the destination starts at x = 1 and runs left, so the red source column 0
    // lands on 1 and the blue column 1 lands on 0.
    StretchBlt(mirrored.dc, 1, 0, -2, 1, source.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(mirrored.At(0, 0), kBlue);
    EXPECT_EQ(mirrored.At(1, 0), kRed);
}

TEST(Blit, MonochromeBitmapsMeetColourThroughTheDcColours) {
    // Colour to monochrome: the source's background colour becomes white, the rest black.
    Canvas colour(2, 1, kRed);
    SetPixel(colour.dc, 1, 0, kBlue);
    // The background colour that counts is the one of the source DC. Blue matches it and turns
    // white in the mask, red does not and turns black.
    SetBkColor(colour.dc, kBlue);
    HDC maskDc = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(maskDc, mask);
    BitBlt(maskDc, 0, 0, 2, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(maskDc, 0, 0), kBlack);
    EXPECT_EQ(GetPixel(maskDc, 1, 0), kWhite);

    // Monochrome to colour: black takes the text colour, white the background colour.
    Canvas target(2, 1);
    // In this direction the colours come from the destination DC. The mask holds black then white,
    // so the target gets green then magenta.
    SetTextColor(target.dc, kGreen);
    SetBkColor(target.dc, kMagenta);
    BitBlt(target.dc, 0, 0, 2, 1, maskDc, 0, 0, SRCCOPY);
    EXPECT_EQ(target.At(0, 0), kGreen);
    EXPECT_EQ(target.At(1, 0), kMagenta);

    // A bitmap compatible with a fresh memory DC is monochrome, as on the handheld.
    HDC fresh = CreateCompatibleDC(nullptr);
    // The new bitmap takes its depth from what the DC holds: a fresh memory DC has a monochrome
    // default bitmap, while target.dc below has a 32-bit one selected.
    HBITMAP compatible = CreateCompatibleBitmap(fresh, 4, 4);
    BITMAP info{};
    ASSERT_EQ(GetObject(compatible, sizeof(info), &info), static_cast<int>(sizeof(info)));
    EXPECT_EQ(info.bmBitsPixel, 1);
    HBITMAP screenLike = CreateCompatibleBitmap(target.dc, 4, 4);
    GetObject(screenLike, sizeof(info), &info);
    EXPECT_EQ(info.bmBitsPixel, 32);
    DeleteObject(compatible);
    DeleteObject(screenLike);
    DeleteDC(fresh);
    SelectObject(maskDc, old);
    DeleteObject(mask);
    DeleteDC(maskDc);
}

TEST(Blit, MonochromeBitsAreReadHighBitFirstWithRowsOfSixteenBits) {
    // The highest bit is the leftmost pixel, so 0xA0, or 1010 0000, starts with white, black,
    // white, black. A row is padded to 16 bits, which makes the second byte of each pair filler;
    // reading rows as single bytes would take 0x00 for the second row.
    const BYTE bits[] = {0xA0, 0x00, 0x40, 0x00}; // rows "1010" and "0100"
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 1, bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const char* rows[] = {"#.#.", ".#.."};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(GetPixel(dc, x, y), rows[y][x] == '#' ? kWhite : kBlack) << x << "," << y;
        }
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST(Blit, DibSectionBitsAreSharedWithDrawing) {
    for (int height : {2, -2}) { // bottom-up and top-down rows
        for (WORD bitCount : {WORD{24}, WORD{32}}) {
            BITMAPINFO info{};
            info.bmiHeader = {
                sizeof(BITMAPINFOHEADER), 3, height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
            void* bits = nullptr;
            HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            ASSERT_NE(dib, nullptr);
            ASSERT_NE(bits, nullptr);
            // Rows are padded to a multiple of four bytes. Three pixels of 24 bits need 9 bytes
            // and get (72 + 31) / 32 * 4 = 12; three of 32 bits need exactly 12.
            int stride = ((3 * bitCount + 31) / 32) * 4;
            // A positive height stores the bottom row first, so the picture's row 0 is the second
            // row in memory; a negative height stores it first.
            int topRow = height > 0 ? 1 : 0;
            auto* bytes = static_cast<BYTE*>(bits);
            // The caller writes pixel (0, 0) in blue-green-red order...
            BYTE* first = bytes + topRow * stride;
            first[0] = 0x30;
            first[1] = 0x20;
            first[2] = 0x10;
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, dib);
            EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x10, 0x20, 0x30)) << height << " " << bitCount;
            // ...and sees what is drawn at (2, 1).
            SetPixel(dc, 2, 1, RGB(1, 2, 3));
            // Row 1 of the picture is the other memory row, and x = 2 lies 6 bytes into it at 24
            // bits per pixel or 8 bytes at 32.
            BYTE* drawn = bytes + (1 - topRow) * stride + 2 * (bitCount / 8);
            EXPECT_EQ(drawn[0], 3);
            EXPECT_EQ(drawn[1], 2);
            EXPECT_EQ(drawn[2], 1);
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(dib);
        }
    }
    BITMAPINFO bad{};
    bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 7, BI_RGB, 0, 0, 0, 0, 0};
    // Starts as a non-null value, so the check below proves that the failing call, refused for its
    // depth of 7 bits, resets the pointer itself.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
}

// Encodes the image in memory. The buffer writes straight into bytes and must be open for writing
// before save can use it.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Red and blue sit in opposite corners, so swapped colour channels, a flipped picture or a
// mirrored one all show up in the three pixels that ExpectFixture reads.
QImage Fixture() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(2, 1, qRgb(0, 0, 255));
    return image;
}

// Leaves the bitmap with the caller, who deletes it. The bitmap is deselected before returning, or
// that deletion would fail. A null bitmap ends only this helper, not the calling test.
void ExpectFixture(HBITMAP bitmap, const char* what) {
    ASSERT_NE(bitmap, nullptr) << what;
    BITMAP info{};
    GetObject(bitmap, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 3) << what;
    EXPECT_EQ(info.bmHeight, 2) << what;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), kRed) << what;
    EXPECT_EQ(GetPixel(dc, 2, 1), kBlue) << what;
    EXPECT_EQ(GetPixel(dc, 1, 0), kWhite) << what;
    SelectObject(dc, old);
    DeleteDC(dc);
}

TEST(Blit, ImagesLoadFromFilesAndResources) {
    platform::testing::TempDeviceRoot root;
    std::filesystem::create_directories(root.path() / "Skins");
    for (const char* format : {"PNG", "BMP"}) {
        std::string name = std::string("fixture.") + format;
        Fixture().save(QString::fromStdString((root.path() / "Skins" / name).string()), format);
        // The handheld path is written in lower case although the folder is called Skins, so the
        // load also shows that the lookup ignores case.
        std::wstring handheld = L"\\skins\\" + std::wstring(name.begin(), name.end());
        HANDLE loaded = LoadImage(nullptr, handheld.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        ExpectFixture(static_cast<HBITMAP>(loaded), format);
        DeleteObject(loaded);
    }

    // A made-up module handle: the resource is registered under this value and the number 18068,
    // and is found again only by the same pair.
    auto instance = reinterpret_cast<HINSTANCE>(0x4000);
    QByteArray png = Encoded(Fixture(), "PNG");
    platform::RegisterBitmapResource(instance, 18068, png.constData(),
                                     static_cast<SIZE_T>(png.size()));
    HBITMAP resource = LoadBitmap(instance, MAKEINTRESOURCE(18068));
    ExpectFixture(resource, "resource");
    DeleteObject(resource);

    struct Failure {
        const char* what;
        HANDLE (*load)();
        DWORD error;
    };
    // The first two cases each get one half of the resource's key wrong, the number or the module.
    // The file cases separate a path that leads nowhere from having no path at all.
    const Failure failures[] = {
        {"missing resource",
         [] {
             return static_cast<HANDLE>(
                 LoadBitmap(reinterpret_cast<HINSTANCE>(0x4000), MAKEINTRESOURCE(18070)));
         },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"other module",
         [] { return static_cast<HANDLE>(LoadBitmap(nullptr, MAKEINTRESOURCE(18068))); },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"missing file",
         [] {
             return LoadImage(nullptr, L"\\Skins\\none.png", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
         },
         ERROR_FILE_NOT_FOUND},
        {"null name",
         [] { return LoadImage(nullptr, nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Failure& f : failures) {
        // Cleared first, so an error code left by an earlier case cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(f.load(), nullptr) << f.what;
        EXPECT_EQ(GetLastError(), f.error) << f.what;
    }

    // A damaged file fails cleanly.
    std::FILE* damaged = std::fopen((root.path() / "Skins" / "damaged.png").c_str(), "wb");
    // The bytes begin with a correct PNG signature and then go wrong, so the file is found and
    // recognised but cannot be decoded. That must give ERROR_BAD_FORMAT, not ERROR_FILE_NOT_FOUND.
    std::fputs("\x89PNG\r\n\x1a\nnot really", damaged);
    // Closing writes out the buffered bytes; before that the loader could see an empty file.
    std::fclose(damaged);
    SetLastError(0);
    EXPECT_EQ(LoadImage(nullptr, L"\\Skins\\damaged.png", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
}

TEST(Blit, IconsDrawThroughTheirMask) {
    // A PNG with transparency becomes an icon whose clear pixels leave the background.
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    // Fully transparent but green, so an icon drawn without its mask would show up as a wrong
    // colour at x = 2 instead of the blue background.
    picture.setPixel(1, 0, qRgba(0, 255, 0, 0));
    auto instance = reinterpret_cast<HINSTANCE>(0x5000);
    QByteArray png = Encoded(picture, "PNG");
    platform::RegisterIconResource(instance, 7, png.constData(), static_cast<SIZE_T>(png.size()));
    HICON icon = LoadIcon(instance, MAKEINTRESOURCE(7));
    ASSERT_NE(icon, nullptr);
    Canvas canvas(3, 1, kBlue);
    EXPECT_TRUE(DrawIcon(canvas.dc, 1, 0, icon));
    EXPECT_EQ(canvas.At(0, 0), kBlue);
    EXPECT_EQ(canvas.At(1, 0), kRed);
    EXPECT_EQ(canvas.At(2, 0), kBlue);
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle is dead after DestroyIcon, and drawing with it has to report failure.
    EXPECT_FALSE(DrawIcon(canvas.dc, 0, 0, icon));
}

} // namespace

#pragma once

// The seam between drawing and the window layer: device contexts onto a surface the caller
// owns (a window's backing image, the screen), the process's Qt Gui application, and regions
// as Qt regions.

#include "platform/gdi/Gdi.h"

#include <QStringList>

#include <mutex>

class QFont;
class QGuiApplication;
class QImage;
class QRegion;

namespace platform::gdi {

// The process's QGuiApplication, created on first use from any thread: on the display's own
// thread when the window layer has set a maker (see below), else on the first caller's. Without
// DISPLAY/WAYLAND_DISPLAY, or with KV_HEADLESS=1, Qt's "offscreen" platform is chosen unless
// QT_QPA_PLATFORM says otherwise. The faces are registered by file from their Debian packages
// (a file found in the folder KV_FONT_DIR names is taken first), so text does not depend on the
// machine's font configuration.
QGuiApplication* EnsureGuiApplication();
// Makes the application on the calling thread (what EnsureGuiApplication does when no maker is
// set), for the maker's own thread.
QGuiApplication* MakeGuiApplication();
// Reads the system's font set ahead of the application's start (a program's start does it on a
// helper thread while it sets itself up).
void LoadFontSetAhead();
// The families every text is drawn with: the handheld's "Tahoma" (or the family KV_FONT_FAMILY
// pins, for tests whose pixels were made with another face), then the fallbacks for the scripts
// it lacks.
QStringList TextFontFamilies();
// A font of those families, `pixelSize` pixels high, for text that Qt lays out itself.
QFont TextFont(int pixelSize);
// The window layer's maker: called once, by the first EnsureGuiApplication, from whatever
// thread; it makes the application on the thread that runs the display, so that drawing can
// start on any thread before a window shows. A null answer makes it on the calling thread.
using GuiApplicationMaker = QGuiApplication* (*)();
void SetGuiApplicationMaker(GuiApplicationMaker maker);

// A DC drawing on `surface` (32 bits a pixel; not owned, it must outlive the DC) whose point
// (0, 0) is `origin` in surface pixels and which never draws outside `clip` (surface pixels).
// When several threads draw on one surface, they pass the same `surfaceLock`; every call on the
// DC holds it while it touches pixels. Released with DeleteDC or ReleaseSurfaceDC.
HDC CreateSurfaceDC(QImage* surface, POINT origin, const QRegion& clip,
                    std::mutex* surfaceLock = nullptr);
BOOL ReleaseSurfaceDC(HDC hdc);

// Moves a DC made by CreateSurfaceDC, for a window moved or uncovered while its DC is out.
BOOL SetSurfaceOrigin(HDC hdc, POINT origin, const QRegion& clip);

// The image of a bitmap, for the window layer's screen and the skins; null for a bad handle.
// Bitmaps with caller-visible bits (DIB sections) are brought up to date first.
QImage* BitmapImage(HBITMAP bitmap);
// A new bitmap holding a copy of `image`.
HBITMAP CreateBitmapFromImage(const QImage& image);

// Regions: a copy of the region of a handle (empty for a bad one), and a new handle.
QRegion RegionOf(HRGN region);
HRGN CreateRegion(const QRegion& region);

} // namespace platform::gdi

namespace platform {

// The module's bitmaps, filled by the resource compiler: `bytes` is a whole BMP or PNG file.
// A later registration of the same instance and id replaces the earlier one.
void RegisterBitmapResource(HINSTANCE instance, UINT id, const void* bytes, SIZE_T size);
void RegisterIconResource(HINSTANCE instance, UINT id, const void* bytes, SIZE_T size);

} // namespace platform

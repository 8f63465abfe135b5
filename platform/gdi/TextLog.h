#pragma once

// What text was drawn where: tests read the screen by its text, so that a journey finds "Ready"
// or a menu entry and taps it without knowing a control's pixels.
//
// Each surface (the screen, a bitmap drawn on and then blitted) keeps the runs of text drawn on
// it in surface pixels. Painting over a run's centre forgets it; a blit carries the runs of its
// source rectangle along to the destination, so double-buffered controls are read too. Off
// until a program turns it on, so a normal run pays nothing.

#include "platform/gdi/Gdi.h"

#include <string>
#include <vector>

class QImage;
class QRect;
class QRegion;
class QString;
class QPoint;
class QTextDocument;

namespace platform::gdi {

struct DrawnText {
    std::wstring text;
    RECT box{}; // surface pixels, the part of the run the clip let through
};

void RecordDrawnText(bool on);
bool RecordingDrawnText();

// The runs on `surface`, oldest first.
std::vector<DrawnText> DrawnTexts(const QImage* surface);
// Forgets the runs whose centre lies in `area`, for pixels changed outside the drawing calls.
void ForgetDrawnText(const QImage* surface, const QRegion& area);

// Text painted on a bitmap by Qt directly rather than through a DC (a laid-out document, a
// bubble's title), in bitmap pixels: recorded as if drawn there.
void RecordBitmapText(HBITMAP bitmap, const QRect& box, const QString& text);
// Every laid-out line of `document` drawn on `bitmap` with its origin at `offset`.
void RecordDocumentText(HBITMAP bitmap, const QTextDocument& document, const QPoint& offset);

} // namespace platform::gdi

namespace platform::gdi::detail {

// The drawing calls report here; each is a no-op while recording is off.
void NoteText(const QImage* surface, const QRect& run, const QRegion& clip, const QString& text);
void NoteCovered(const QImage* surface, const QRegion& area);
void NoteCopied(const QImage* from, const QRect& fromRect, const QImage* to, const QRect& toRect,
                const QRegion& toClip);
void NoteSurfaceGone(const QImage* surface);

} // namespace platform::gdi::detail

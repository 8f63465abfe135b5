/*
 * Keeps, for each surface, a list of the text runs visible on it, so that drawn text can be read
 * back as strings with boxes instead of pixels. Drawing code reports text, covered areas, copies
 * and the end of a surface through the Note functions, and DrawnTexts returns what is left. All of
 * them share one map under `logLock`, and the noting calls return early while recording is off.
 * Boxes are in surface pixels, already cut to the clip.
 */
#include "platform/gdi/TextLog.h"

#include "platform/gdi/Surface.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace platform::gdi {
namespace {

struct Run {
    QString text;
    QRect box;
};

// Read before `logLock` is taken, so drawing with recording off costs one atomic load and no lock.
std::atomic<bool> recording{false};

// Guards `runsBySurface`; taken after a DC's and its surface's locks, never before them.
std::mutex logLock;
// Callers hold `logLock` for as long as they use the returned map or a list in it.
std::map<const QImage*, std::vector<Run>>& RunsBySurface() {
    static auto* runs = new std::map<const QImage*, std::vector<Run>>; // painting may outlive exit
    return *runs;
}

// A run counts as covered once the centre pixel of its box lies in the area; one covered only at
// an edge stays whole. The caller holds `logLock`.
void ForgetLocked(std::vector<Run>& runs, const QRegion& area) {
    std::erase_if(runs, [&](const Run& run) { return area.contains(run.box.center()); });
}

} // namespace

void RecordDrawnText(bool on) {
    recording = on;
    if (!on) {
        std::scoped_lock guard(logLock);
        RunsBySurface().clear();
    }
}

bool RecordingDrawnText() {
    return recording.load();
}

std::vector<DrawnText> DrawnTexts(const QImage* surface) {
    std::scoped_lock guard(logLock);
    std::vector<DrawnText> texts;
    auto found = RunsBySurface().find(surface);
    if (found == RunsBySurface().end())
        return texts;
    // QRect's right and bottom are the last pixels inside, RECT's are one past them: a box at left
    // 10, 5 wide, has right() 14 and gives 15.
    for (const Run& run : found->second) {
        const QRect& box = run.box;
        texts.push_back({run.text.toStdWString(),
                         RECT{box.left(), box.top(), box.right() + 1, box.bottom() + 1}});
    }
    return texts;
}

void ForgetDrawnText(const QImage* surface, const QRegion& area) {
    detail::NoteCovered(surface, area);
}

void RecordBitmapText(HBITMAP bitmap, const QRect& box, const QString& text) {
    if (!recording)
        return;
    if (const QImage* image = BitmapImage(bitmap))
        detail::NoteText(image, box, QRegion(image->rect()), text);
}

void RecordDocumentText(HBITMAP bitmap, const QTextDocument& document, const QPoint& offset) {
    if (!recording)
        return;
    auto* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Line rectangles are relative to their block, so the block's place in the document and
        // the caller's offset are added.
        const QPointF blockOrigin = layout->blockBoundingRect(block).topLeft() + QPointF(offset);
        const QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        for (int index = 0; index < lines->lineCount(); ++index) {
            const QTextLine line = lines->lineAt(index);
            const QRectF box = line.naturalTextRect().translated(blockOrigin);
            RecordBitmapText(bitmap, box.toAlignedRect(),
                             block.text().mid(line.textStart(), line.textLength()));
        }
    }
}

} // namespace platform::gdi

namespace platform::gdi::detail {

void NoteText(const QImage* surface, const QRect& run, const QRegion& clip, const QString& text) {
    if (!recording)
        return;
    const QRect shown = clip.intersected(run).boundingRect();
    if (shown.isEmpty())
        return; // clipped away: no pixel changed
    std::scoped_lock guard(logLock);
    auto& runs = RunsBySurface()[surface];
    // The same run drawn again in part (a repaint clipped to what a closed popup covered) is
    // one run on the screen: its box grows instead of a second run appearing beside it.
    QRect box = shown;
    // The old box is tested against the unclipped run. With a run over x 0..99, an old box 0..39
    // and a repaint showing 60..99, the entry becomes 0..99. The old entry is erased by hand,
    // since its centre lies outside the repainted part.
    if (auto same =
            std::find_if(runs.begin(), runs.end(),
                         [&](const Run& old) { return old.text == text && run.contains(old.box); });
        same != runs.end()) {
        box |= same->box;
        runs.erase(same);
    }
    // A run drawn where another was replaces it, as its pixels do.
    ForgetLocked(runs, QRegion(shown));
    // Blank text still removes the runs it was drawn over, but adds none.
    if (!text.trimmed().isEmpty())
        runs.push_back({text, box});
}

void NoteCovered(const QImage* surface, const QRegion& area) {
    if (!recording || area.isEmpty())
        return;
    std::scoped_lock guard(logLock);
    auto found = RunsBySurface().find(surface);
    if (found != RunsBySurface().end())
        ForgetLocked(found->second, area);
}

void NoteCopied(const QImage* from, const QRect& fromRect, const QImage* to, const QRect& toRect,
                const QRegion& toClip) {
    if (!recording)
        return;
    const QRegion covered = toClip.intersected(toRect);
    std::scoped_lock guard(logLock);
    auto& map = RunsBySurface();
    // Collected before the target's runs are forgotten, because `from` and `to` may be the same
    // surface, as in a scroll.
    std::vector<Run> carried;
    if (auto source = map.find(from);
        source != map.end() && fromRect.width() > 0 && fromRect.height() > 0) {
        for (const Run& run : source->second) {
            if (!fromRect.contains(run.box.center()))
                continue;
            // Stretched blits scale the run with the pixels.
            auto mapX = [&](int x) {
                return toRect.left() + (x - fromRect.left()) * toRect.width() / fromRect.width();
            };
            auto mapY = [&](int y) {
                return toRect.top() + (y - fromRect.top()) * toRect.height() / fromRect.height();
            };
            // The edge one past the box is mapped, then 1 taken off, so adjoining runs stay
            // adjoining. Halving 100 pixels to 50 at left 10 turns 20..39 into 20..29.
            const QRect box(QPoint(mapX(run.box.left()), mapY(run.box.top())),
                            QPoint(mapX(run.box.right() + 1) - 1, mapY(run.box.bottom() + 1) - 1));
            const QRect shown = covered.intersected(box).boundingRect();
            if (!shown.isEmpty())
                carried.push_back({run.text, shown});
        }
    }
    // With nothing carried, a target that has a list must still lose its covered runs; one without
    // gets no empty entry.
    if (carried.empty() && map.find(to) == map.end())
        return;
    auto& runs = map[to];
    ForgetLocked(runs, covered);
    runs.insert(runs.end(), carried.begin(), carried.end());
}

// The map is keyed by address, so a later image at the same address would otherwise inherit these
// runs.
void NoteSurfaceGone(const QImage* surface) {
    if (!recording)
        return;
    std::scoped_lock guard(logLock);
    RunsBySurface().erase(surface);
}

} // namespace platform::gdi::detail

#pragma once

// The scroll bar a list view or tree view draws inside its own client area when its lines do
// not fit: arrows at both ends, a track and a thumb sized to the page, in the flat look.

#include "platform/gdi/Gdi.h"

#include <optional>

namespace platform::controls {

enum class ScrollBarPart { None, LineBack, PageBack, Thumb, PageForward, LineForward };

class ListScrollBar {
public:
    bool shown = false;

    void Set(int total, int page, int position, bool horizontal);
    void Draw(HDC dc, const RECT& bar) const;
    ScrollBarPart PartAt(const RECT& bar, POINT point) const;

    void BeginDrag(POINT point);
    bool Dragging() const { return m_dragging; }
    // The first line the thumb shows when dragged to `point`.
    int DragTo(const RECT& bar, POINT point) const;
    void EndDrag() { m_dragging = false; }

    // A tap on `part` by the owner's stylus: the lines an arrow or the track moves, for a page
    // of `page` lines. A tap on the thumb starts a drag, with the stylus captured by `owner`.
    std::optional<int> Tap(HWND owner, ScrollBarPart part, POINT point, int page);
    // At pen-up a drag ends and the owner lets the stylus go.
    void PenUp(HWND owner);

    // Lines to move for a WM_VSCROLL / WM_HSCROLL code.
    static int LinesFor(int code, int thumbPosition, int position, int total, int page);

private:
    struct Geometry {
        RECT back{};
        RECT forward{};
        RECT track{};
        RECT thumb{};
    };
    Geometry Measure(const RECT& bar) const;

    int m_total = 0;
    int m_page = 1;
    int m_position = 0;
    bool m_horizontal = false;
    bool m_dragging = false;
    POINT m_dragFrom{};
    int m_dragPosition = 0;
};

} // namespace platform::controls

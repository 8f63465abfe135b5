#pragma once

// The scroll bar a list view or tree view draws inside its own client area when its lines do
// not fit: arrows at both ends, a track and a thumb sized to the page, in the flat look.

#include "platform/gdi/Gdi.h"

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

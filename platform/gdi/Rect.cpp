// Rectangle helpers. A rectangle whose right is not beyond its left (or bottom beyond top) is
// empty; a null pointer is refused with FALSE instead of being written through.

#include "platform/gdi/Rect.h"

#include <algorithm>

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) {
        return FALSE;
    }
    *rect = {left, top, right, bottom};
    return TRUE;
}

// Goes through SetRect, so a null pointer gives FALSE here too.
BOOL SetRectEmpty(LPRECT rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT destination, const RECT* source) {
    if (!destination || !source) {
        return FALSE;
    }
    *destination = *source;
    return TRUE;
}

// A null pointer counts as empty, and so does a rectangle with reversed sides: left 10, right 4 is
// empty, not 6 wide.
BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// Compares the four sides, not the area, so two empty rectangles at different places are unequal.
// Two null pointers are unequal as well.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

// The left and top edges belong to the rectangle, the right and bottom do not: with left 0 and
// right 10, x = 9 is inside and x = 10 is outside.
BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) {
        return FALSE;
    }
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Each side moves by the full amount, so the width changes by twice dx. Negative amounts shrink,
// and shrinking too far reverses the sides instead of stopping at zero.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) {
        return FALSE;
    }
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b) {
    if (!destination || !a || !b) {
        return FALSE;
    }
    // Built in a local first, so destination may be the same rectangle as a or b. Rectangles that
    // only touch, such as 0..10 and 10..20, give left 10 and right 10, which is empty.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *destination = {0, 0, 0, 0};
        return FALSE;
    }
    *destination = r;
    return TRUE;
}

BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b) {
    if (!destination || !a || !b) {
        return FALSE;
    }
    // Empty inputs are left out of the union: {0,0,0,0} with {50,50,60,60} gives the second
    // rectangle, not one stretched back to the origin.
    bool emptyA = IsRectEmpty(a), emptyB = IsRectEmpty(b);
    if (emptyA && emptyB) {
        *destination = {0, 0, 0, 0};
        return FALSE;
    }
    if (emptyA) {
        *destination = *b;
    } else if (emptyB) {
        *destination = *a;
    } else {
        *destination = {std::min(a->left, b->left), std::min(a->top, b->top),
                        std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

// The result has to be one rectangle, so b is removed only where it spans a's full height or width
// and reaches one of its edges. From {0,0,10,10}, taking {6,0,20,10} leaves {0,0,6,10}; a hole or
// a middle strip leaves a unchanged.
BOOL SubtractRect(LPRECT destination, const RECT* a, const RECT* b) {
    if (!destination || !a || !b) {
        return FALSE;
    }
    RECT result = *a;
    RECT overlap;
    if (IntersectRect(&overlap, a, b)) {
        // Only a side cut off whole shrinks the rectangle.
        if (overlap.top == a->top && overlap.bottom == a->bottom) {
            // When b covers a completely this branch runs and moves left onto a's right side, so
            // the result is empty and the call returns FALSE.
            if (overlap.left == a->left) {
                result.left = overlap.right;
            } else if (overlap.right == a->right) {
                result.right = overlap.left;
            }
        } else if (overlap.left == a->left && overlap.right == a->right) {
            if (overlap.top == a->top) {
                result.top = overlap.bottom;
            } else if (overlap.bottom == a->bottom) {
                result.bottom = overlap.top;
            }
        }
    }
    if (IsRectEmpty(&result)) {
        *destination = {0, 0, 0, 0};
        return FALSE;
    }
    *destination = result;
    return TRUE;
}

void CRect::NormalizeRect() {
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
}

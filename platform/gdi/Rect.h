/*
 * Gives POINT, SIZE and RECT constructors, operators and conversions without adding any data, so
 * the objects can be passed where the plain structures are expected. CRect does most of its work
 * by calling the global rectangle functions on itself, so their rules on empty and null input
 * apply here as well. The global calls need the leading :: because members of the same name hide
 * them. Sides are stored as given: only NormalizeRect puts reversed ones in order.
 */
#pragma once

// The framework's point, size and rectangle value types over POINT, SIZE and RECT.

#include "platform/gdi/Gdi.h"

class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx, int cy) : SIZE{cx, cy} {}
    CSize(SIZE size) : SIZE(size) {}
    bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
    CSize operator+(SIZE other) const { return {cx + other.cx, cy + other.cy}; }
    CSize operator-(SIZE other) const { return {cx - other.cx, cy - other.cy}; }
};

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
    CPoint(POINT point) : POINT(point) {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    void Offset(POINT point) { Offset(point.x, point.y); }
    bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
    CPoint operator+(SIZE size) const { return {x + size.cx, y + size.cy}; }
    CPoint operator-(SIZE size) const { return {x - size.cx, y - size.cy}; }
    // The difference of two points is a size, while a point minus a size is a point; the
    // argument's type picks the overload.
    CSize operator-(POINT point) const { return {x - point.x, y - point.y}; }
    CPoint& operator+=(SIZE size) {
        Offset(size.cx, size.cy);
        return *this;
    }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rect) : RECT(rect) {}
    // A null pointer gives the zero rectangle instead of being read.
    CRect(const RECT* rect) : RECT(rect ? *rect : RECT{0, 0, 0, 0}) {}
    CRect(POINT point, SIZE size) : RECT{point.x, point.y, point.x + size.cx, point.y + size.cy} {}
    CRect(POINT topLeft, POINT bottomRight)
        : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    // Negative when the sides are reversed; call NormalizeRect first if the rectangle may come
    // from two arbitrary corners.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    // Refers to left and top in place, so writing through it moves that corner of the rectangle.
    // This depends on CPoint having the layout of POINT: give it no fields or virtual methods.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // Integer division rounds toward zero: sides 0 and 5 give 2, sides -5 and 0 give -2.
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }

    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }

    BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
    // Stricter than IsRectEmpty: {5,5,5,5} is empty but not null.
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    BOOL PtInRect(POINT point) const { return ::PtInRect(this, point); }
    BOOL EqualRect(const RECT* rect) const { return ::EqualRect(this, rect); }
    void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
    void SetRectEmpty() { ::SetRectEmpty(this); }
    // With a null argument the rectangle keeps its old value, unlike the pointer constructor,
    // which zeroes it.
    void CopyRect(const RECT* rect) { ::CopyRect(this, rect); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT point) { ::OffsetRect(this, point.x, point.y); }
    void OffsetRect(SIZE size) { ::OffsetRect(this, size.cx, size.cy); }
    void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
    void InflateRect(SIZE size) { ::InflateRect(this, size.cx, size.cy); }
    // Positive amounts push each side outward, so left and top are subtracted while right and
    // bottom are added.
    void InflateRect(int l, int t, int r, int b) {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    // Does not stop at zero size: 0..10 deflated by 6 becomes left 6, right 4, which counts as
    // empty but has a width of -2.
    void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
    void DeflateRect(SIZE size) { ::InflateRect(this, -size.cx, -size.cy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void NormalizeRect();
    // Replaces this rectangle with the overlap of a and b; its old value plays no part unless one
    // of them points to it.
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
    BOOL SubtractRect(const RECT* a, const RECT* b) { return ::SubtractRect(this, a, b); }

    bool operator==(const RECT& other) const { return ::EqualRect(this, &other) != FALSE; }
    CRect& operator=(const RECT& rect) {
        RECT::operator=(rect);
        return *this;
    }
    // This rectangle is both input and destination, which works because the global function
    // finishes its result before writing it.
    CRect& operator&=(const RECT& rect) {
        ::IntersectRect(this, this, &rect);
        return *this;
    }
    CRect& operator|=(const RECT& rect) {
        ::UnionRect(this, this, &rect);
        return *this;
    }
    CRect operator&(const RECT& rect) const {
        CRect result;
        ::IntersectRect(&result, this, &rect);
        return result;
    }
    // An empty operand adds nothing, so a union can be gathered by starting from a default CRect.
    CRect operator|(const RECT& rect) const {
        CRect result;
        ::UnionRect(&result, this, &rect);
        return result;
    }
    CRect operator+(POINT point) const {
        CRect result(*this);
        result.OffsetRect(point);
        return result;
    }
    CRect operator-(POINT point) const {
        CRect result(*this);
        // Calls the two-integer overload, as a POINT has no negation of its own.
        result.OffsetRect(-point.x, -point.y);
        return result;
    }
    void operator+=(POINT point) { OffsetRect(point); }
    void operator-=(POINT point) { OffsetRect(-point.x, -point.y); }
};

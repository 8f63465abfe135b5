#pragma once

// Points, sizes and rectangles shared by messages, windows and drawing. A rectangle covers
// [left, right) x [top, bottom): its right and bottom edges lie outside it.

#include "platform/base/Types.h"

struct POINT {
    LONG x;
    LONG y;
};
using PPOINT = POINT*;
using LPPOINT = POINT*;

struct SIZE {
    LONG cx;
    LONG cy;
};
using PSIZE = SIZE*;
using LPSIZE = SIZE*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using PRECT = RECT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

#pragma once

// The automation library's fixed-point currency type and the conversions the programs use:
// from and to a double, and text parsed with the locale's signs and separators.

#include "platform/base/Types.h"

#define DISP_E_TYPEMISMATCH (static_cast<HRESULT>(0x80020005u))
#define DISP_E_OVERFLOW (static_cast<HRESULT>(0x8002000Au))

// An amount scaled by 10,000: four decimals, exact.
struct CY {
    LONGLONG int64;
};

// Rounds to four decimals, halves to even; DISP_E_OVERFLOW outside the type's range (and for
// a value that is not a number).
HRESULT VarCyFromR8(double value, CY* out);
HRESULT VarR8FromCy(CY value, double* out);

// Text of the locale (LOCALE_USER_DEFAULT or a locale id; `flags` LOCALE_NOUSEROVERRIDE leaves
// the user's overrides out): blanks around it, a sign in front or behind or parentheses, the
// thousands separator between digits, the decimal separator once. VarCyFromStr also takes the
// currency symbol before or after the number. DISP_E_TYPEMISMATCH for anything else,
// DISP_E_OVERFLOW for a number out of range.
HRESULT VarCyFromStr(LPCWSTR text, LCID locale, ULONG flags, CY* out);
HRESULT VarR8FromStr(LPCWSTR text, LCID locale, ULONG flags, double* out);
// Rounds a fraction to even; a negative number (but -0) is DISP_E_OVERFLOW.
HRESULT VarUI4FromStr(LPCWSTR text, LCID locale, ULONG flags, ULONG* out);

#pragma once

// The locale queries of the user's settings, in the en-US defaults the platform uses for
// dates.

#include "platform/base/Time.h"
#include "platform/base/Types.h"

#define LOCALE_SCURRENCY 0x00000014u
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu

// Copies the item's text with its terminator into `data` (room for `size` characters) and
// answers the characters copied; with `size` 0 answers the room needed. 0 with
// ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER on failure.
int GetLocaleInfo(LCID locale, DWORD item, LPWSTR data, int size);

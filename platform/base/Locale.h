#pragma once

// The locale queries and the number and currency formatting of the user's settings. The device
// knows English (United States), the default, and a few European locales; the user's locale is
// HKEY_CURRENT_USER "Control Panel\International" "Locale" (the locale id as a DWORD or as
// hexadecimal text), and the same key's "sCurrency", "sDecimal", "sThousand", "sShortDate" and
// "sTimeFormat" override its texts. A program reads the choice once, at its first use; day and
// month names are English in every locale.

#include "platform/base/Time.h"
#include "platform/base/Types.h"

#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_SGROUPING 0x00000010u
#define LOCALE_IDIGITS 0x00000011u
#define LOCALE_ILZERO 0x00000012u
#define LOCALE_SCURRENCY 0x00000014u
#define LOCALE_ICURRDIGITS 0x00000019u
#define LOCALE_ICURRENCY 0x0000001Bu
#define LOCALE_INEGCURR 0x0000001Cu
#define LOCALE_SSHORTDATE 0x0000001Fu
#define LOCALE_SLONGDATE 0x00000020u
#define LOCALE_STIMEFORMAT 0x00001003u
#define LOCALE_INEGNUMBER 0x00001010u

#define KV_LCID_GERMAN_GERMANY 0x0407u
#define KV_LCID_ENGLISH_UK 0x0809u
#define KV_LCID_FRENCH_FRANCE 0x040Cu
#define KV_LCID_SWEDISH_SWEDEN 0x041Du

// Copies the item's text with its terminator into `data` (room for `size` characters) and
// answers the characters copied; with `size` 0 answers the room needed. 0 with
// ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER on failure.
int GetLocaleInfo(LCID locale, DWORD item, LPWSTR data, int size);
#define GetLocaleInfoW GetLocaleInfo

struct NUMBERFMT {
    UINT NumDigits;
    UINT LeadingZero;
    UINT Grouping; // 0 or 3
    LPWSTR lpDecimalSep;
    LPWSTR lpThousandSep;
    UINT NegativeOrder; // 0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -"
};

struct CURRENCYFMT {
    UINT NumDigits;
    UINT LeadingZero;
    UINT Grouping;
    LPWSTR lpDecimalSep;
    LPWSTR lpThousandSep;
    UINT NegativeOrder; // 0 "($1.1)" ... 15 "(1.1 $)"
    UINT PositiveOrder; // 0 "$1.1", 1 "1.1$", 2 "$ 1.1", 3 "1.1 $"
    LPWSTR lpCurrencySymbol;
};
using NUMBERFMTW = NUMBERFMT;
using CURRENCYFMTW = CURRENCYFMT;

// `value`: an optional '-', digits and an optional '.' with more digits. Rounded to the
// format's digits, grouped and given the locale's (or `format`'s) separators and signs. The
// output follows GetLocaleInfo's rules; a malformed value or format fails with
// ERROR_INVALID_PARAMETER. `format` needs `flags` 0.
int GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMT* format, LPWSTR number,
                    int size);
int GetCurrencyFormat(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMT* format,
                      LPWSTR currency, int size);
#define GetNumberFormatW GetNumberFormat
#define GetCurrencyFormatW GetCurrencyFormat

namespace platform {
// Reads the user's locale choice again (after the registry changed it).
void ReloadUserLocale();
} // namespace platform

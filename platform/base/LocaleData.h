#pragma once

// The locales the device knows and the user's choice among them, for the platform's own
// formatting calls (dates and times, numbers and currency amounts). Not for programs: they use
// GetLocaleInfo and the formatting calls.

#include "platform/base/Types.h"

#include <optional>
#include <string>

namespace platform::detail {

struct LocaleData {
    LCID id = 0;
    std::wstring shortDate;
    std::wstring longDate;
    std::wstring timeFormat;
    std::wstring am;
    std::wstring pm;
    std::wstring era;
    std::wstring currency;
    std::wstring decimal;
    std::wstring thousand;
    int digits = 2; // of numbers
    int currencyDigits = 2;
    int leadingZero = 1;
    int grouping = 3;         // 0: none
    int negativeNumber = 1;   // NUMBERFMT NegativeOrder
    int positiveCurrency = 0; // CURRENCYFMT PositiveOrder
    int negativeCurrency = 0; // CURRENCYFMT NegativeOrder
};

// The locale `locale` names (LOCALE_USER_DEFAULT and LOCALE_NEUTRAL: the user's, with the
// user's overrides unless `flags` holds LOCALE_NOUSEROVERRIDE); nothing for an unknown one.
std::optional<LocaleData> ResolveLocale(LCID locale, DWORD flags);

} // namespace platform::detail

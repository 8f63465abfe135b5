/*
 * Answers locale queries and formats numbers and currency amounts from a fixed table of locales,
 * one of which is the user's and may carry texts from the registry. ResolveLocale turns a locale
 * id into a full set of settings, which the public calls then read. The two formatters share one
 * path: Split parses and rounds the decimal text, Body adds the separators, Apply places sign and
 * symbol, and CopyOut hands over the result or its length. The user's choice is shared state
 * behind one mutex, kept from its first use until ReloadUserLocale drops it.
 */
#include "platform/base/Locale.h"

#include "platform/base/Error.h"
#include "platform/base/LocaleData.h"
#include "platform/base/Registry.h"

#include <array>
#include <cwchar>
#include <cwctype>
#include <mutex>

using platform::detail::LocaleData;

namespace {

// An id carries its sort order above the low word. Masking makes ids that differ only there name
// the same locale: 0x00010407 finds the 0x0407 row.
constexpr DWORD kLanguageMask = 0xFFFF;
constexpr LCID kInvariantLocale = 0x007F;
constexpr const wchar_t* kInternationalKey = L"Control Panel\\International";
constexpr wchar_t kNoBreakSpace = 0x00A0;

// Fields without a parameter keep LocaleData's defaults, so each row built here has two decimals,
// a leading zero, groups of three and "-1.1" for negative numbers.
LocaleData Make(LCID id, const wchar_t* shortDate, const wchar_t* longDate, const wchar_t* time,
                const wchar_t* currency, const wchar_t* decimal, const wchar_t* thousand,
                int positiveCurrency, int negativeCurrency) {
    LocaleData data;
    data.id = id;
    data.shortDate = shortDate;
    data.longDate = longDate;
    data.timeFormat = time;
    data.am = L"AM";
    data.pm = L"PM";
    data.era = L"A.D.";
    data.currency = currency;
    data.decimal = decimal;
    data.thousand = thousand;
    data.positiveCurrency = positiveCurrency;
    data.negativeCurrency = negativeCurrency;
    return data;
}

// Built on the first call and unchanged afterwards, so the pointers Find returns into it stay good
// while the program runs. The English (United States) row must remain: ReadChoice and
// ResolveLocale dereference its lookup without a check.
const std::array<LocaleData, 5>& Known() {
    static const std::array<LocaleData, 5> known = {
        Make(KV_LCID_ENGLISH_US, L"M/d/yy", L"dddd, MMMM dd, yyyy", L"h:mm:ss tt", L"$", L".", L",",
             0, 0),
        Make(KV_LCID_ENGLISH_UK, L"dd/MM/yyyy", L"dd MMMM yyyy", L"HH:mm:ss", L"\u00A3", L".", L",",
             0, 1),
        Make(KV_LCID_GERMAN_GERMANY, L"dd.MM.yyyy", L"dddd, d. MMMM yyyy", L"HH:mm:ss", L"\u20AC",
             L",", L".", 3, 8),
        Make(KV_LCID_FRENCH_FRANCE, L"dd/MM/yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"\u20AC",
             L",", L"\u00A0", 3, 8),
        Make(KV_LCID_SWEDISH_SWEDEN, L"yyyy-MM-dd", L"d MMMM yyyy", L"HH:mm:ss", L"kr", L",",
             L"\u00A0", 3, 8),
    };
    return known;
}

const LocaleData* Find(LCID id) {
    for (const LocaleData& data : Known())
        if (data.id == (id & kLanguageMask))
            return &data;
    return nullptr;
}

// The user's choice, read once.
struct UserChoice {
    LCID id = KV_LCID_ENGLISH_US;
    LocaleData withOverrides;
};

// Guards Choice; User and ReloadUserLocale hold it for as long as they touch the value.
std::mutex& ChoiceLock() {
    static std::mutex lock;
    return lock;
}

std::optional<UserChoice>& Choice() {
    static std::optional<UserChoice> choice;
    return choice;
}

// When the query fails or the value is not REG_SZ, `out` keeps what it had. An empty string is
// different: it clears `out` and still answers false, so an empty "sThousand" removes the locale's
// separator.
bool ReadText(HKEY key, const wchar_t* name, std::wstring& out) {
    wchar_t text[80] = {};
    DWORD type = 0;
    // One element is held back and the array starts zeroed, so the text ends in a terminator even
    // if the stored string has none.
    DWORD bytes = (std::size(text) - 1) * 2; // counted in UTF-16 bytes
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    out = text;
    return !out.empty();
}

UserChoice ReadChoice() {
    UserChoice choice;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kInternationalKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD bytes = sizeof value;
        std::wstring text;
        if (RegQueryValueEx(key, L"Locale", nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                            &bytes) == ERROR_SUCCESS &&
            type == REG_DWORD) {
            // A DWORD that names no known locale leaves the default in place, and the text form is
            // not tried. Only a failed query or another type leads on to it.
            if (Find(value))
                choice.id = value & kLanguageMask;
        } else if (ReadText(key, L"Locale", text)) {
            wchar_t* end = nullptr;
            const unsigned long id = std::wcstoul(text.c_str(), &end, 16);
            // The whole text has to be hexadecimal: "0407" and "00000407" both give 0x0407, while
            // "0407x" is ignored.
            if (end != nullptr && *end == 0 && Find(static_cast<LCID>(id)))
                choice.id = static_cast<LCID>(id) & kLanguageMask;
        }
        // Has to come after the id is settled and before the overrides, which it would otherwise
        // overwrite. The lookup cannot fail, since the id is either the default or one that Find
        // has just accepted.
        choice.withOverrides = *Find(choice.id);
        ReadText(key, L"sCurrency", choice.withOverrides.currency);
        ReadText(key, L"sDecimal", choice.withOverrides.decimal);
        ReadText(key, L"sThousand", choice.withOverrides.thousand);
        ReadText(key, L"sShortDate", choice.withOverrides.shortDate);
        ReadText(key, L"sTimeFormat", choice.withOverrides.timeFormat);
        RegCloseKey(key);
    } else {
        choice.withOverrides = *Find(choice.id);
    }
    return choice;
}

// Reading under the lock means that threads arriving together cause one registry read. The result
// is a copy because ReloadUserLocale may destroy the shared value as soon as the lock is released.
UserChoice User() {
    std::scoped_lock guard(ChoiceLock());
    if (!Choice())
        Choice() = ReadChoice();
    return *Choice();
}

int CopyOut(const std::wstring& text, LPWSTR buffer, int size) {
    const int needed = static_cast<int>(text.size()) + 1;
    // Tested before the buffer, so a caller asking for the room needed may pass null. For "1,234"
    // the answer is 6, terminator included.
    if (size == 0)
        return needed;
    if (size < 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A buffer that is too small is left untouched; there is no partial copy.
    if (needed > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(buffer, text.c_str(), static_cast<std::size_t>(needed));
    return needed;
}

// A number as the formatting calls take it, split and rounded to `digits` decimals.
struct Digits {
    bool negative = false;
    std::wstring whole;
    std::wstring fraction;
};

// Accepts "5." and ".5", but not a lone "-" or ".", a plus sign, spaces or grouping. Null and more
// than 9 decimals also give nothing.
std::optional<Digits> Split(LPCWSTR value, UINT digits) {
    if (value == nullptr)
        return std::nullopt;
    Digits out;
    const wchar_t* at = value;
    if (*at == L'-') {
        out.negative = true;
        ++at;
    }
    while (*at >= L'0' && *at <= L'9')
        out.whole += *at++;
    std::wstring fraction;
    if (*at == L'.') {
        ++at;
        while (*at >= L'0' && *at <= L'9')
            fraction += *at++;
    }
    if (*at != 0 || (out.whole.empty() && fraction.empty()) || digits > 9)
        return std::nullopt;
    // Round half away from zero on the decimal text itself: no binary fractions in between.
    const bool up = fraction.size() > digits && fraction[digits] >= L'5';
    fraction.resize(digits, L'0');
    std::wstring all = out.whole + fraction;
    if (up) {
        // Carries through trailing nines. "1.995" to two decimals becomes "199", then "200", and
        // splits into "2" and "00".
        int i = static_cast<int>(all.size()) - 1;
        for (; i >= 0 && all[static_cast<std::size_t>(i)] == L'9'; --i)
            all[static_cast<std::size_t>(i)] = L'0';
        // The carry ran off the front, as when "9.995" turns "999" into "000" and needs a 1 before
        // it. Rounding ".5" to no decimals also lands here, with no digits left, and gives "1".
        if (i < 0)
            all.insert(all.begin(), L'1');
        else
            ++all[static_cast<std::size_t>(i)];
    }
    // Cut from the right, so a digit added by the carry falls to the whole part.
    out.whole = all.substr(0, all.size() - digits);
    out.fraction = all.substr(all.size() - digits);
    const auto first = out.whole.find_first_not_of(L'0');
    out.whole = first == std::wstring::npos ? std::wstring() : out.whole.substr(first);
    if (out.whole.empty() && out.fraction.find_first_not_of(L'0') == std::wstring::npos)
        out.negative = false; // no "-0.00"
    return out;
}

std::wstring Body(const Digits& digits, UINT leadingZero, UINT grouping,
                  const std::wstring& decimal, const std::wstring& thousand) {
    std::wstring whole = digits.whole;
    // The zero is also forced when there is no fraction, because the number would otherwise have
    // no digits at all.
    if (whole.empty() && (leadingZero != 0 || digits.fraction.empty()))
        whole = L"0";
    std::wstring out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Counts the digits still to come, so "1234567" gets separators before the 2 and the 5.
        // Any non-zero grouping means groups of three here.
        if (grouping != 0 && i > 0 && (whole.size() - i) % 3 == 0)
            out += thousand;
        out += whole[i];
    }
    if (!digits.fraction.empty())
        out += decimal + digits.fraction;
    return out;
}

// '$' stands for the symbol and 'n' for the number.
std::wstring Apply(const wchar_t* pattern, const std::wstring& number, const std::wstring& symbol) {
    std::wstring out;
    for (const wchar_t* c = pattern; *c != 0; ++c) {
        if (*c == L'n')
            out += number;
        else if (*c == L'$')
            out += symbol;
        else
            out += *c;
    }
    return out;
}

// Indexed directly by the order values. The format checks in GetNumberFormat and GetCurrencyFormat
// (at most 4, 3 and 15) match the lengths of these tables and must change with them.
constexpr const wchar_t* kNegativeNumber[] = {L"(n)", L"-n", L"- n", L"n-", L"n -"};
constexpr const wchar_t* kPositiveCurrency[] = {L"$n", L"n$", L"$ n", L"n $"};
constexpr const wchar_t* kNegativeCurrency[] = {
    L"($n)", L"-$n",  L"$-n",  L"$n-",  L"(n$)", L"-n$",  L"n-$",   L"n$-",
    L"-n $", L"-$ n", L"n $-", L"$ n-", L"$ -n", L"n- $", L"($ n)", L"(n $)"};

bool ValidFlags(DWORD flags) {
    return (flags & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) == 0;
}

} // namespace

namespace platform::detail {

std::optional<LocaleData> ResolveLocale(LCID locale, DWORD flags) {
    const DWORD language = locale & kLanguageMask;
    if (language == LOCALE_USER_DEFAULT || language == LOCALE_NEUTRAL) {
        const UserChoice user = User();
        // Leaves out only the registry's texts; the locale is still the one the user chose.
        if (flags & LOCALE_NOUSEROVERRIDE)
            return *Find(user.id);
        return user.withOverrides;
    }
    // These take the plain table row, so the user's overrides do not show here even when the
    // user's locale is English (United States).
    if (language == LOCALE_SYSTEM_DEFAULT || language == kInvariantLocale)
        return *Find(KV_LCID_ENGLISH_US);
    if (const LocaleData* data = Find(language)) {
        // A locale named by its id is the user's own when it is the user's choice.
        const UserChoice user = User();
        if (data->id == user.id && !(flags & LOCALE_NOUSEROVERRIDE))
            return user.withOverrides;
        return *data;
    }
    return std::nullopt;
}

} // namespace platform::detail

namespace platform {

// Nothing is read here; the next call that needs the user's locale goes to the registry.
void ReloadUserLocale() {
    std::scoped_lock guard(ChoiceLock());
    Choice().reset();
}

} // namespace platform

LCID GetUserDefaultLCID() {
    return User().id;
}

int GetLocaleInfo(LCID locale, DWORD item, LPWSTR data, int size) {
    const auto info = platform::detail::ResolveLocale(locale, item & LOCALE_NOUSEROVERRIDE);
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring text;
    // `item` carries both the item number and option bits, so the options are removed before the
    // comparison.
    switch (item & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
    case LOCALE_SCURRENCY:
        text = info->currency;
        break;
    case LOCALE_SDECIMAL:
        text = info->decimal;
        break;
    case LOCALE_STHOUSAND:
        text = info->thousand;
        break;
    case LOCALE_SGROUPING:
        // In the locale API's notation "3;0" repeats groups of three and "0" means no grouping.
        text = info->grouping != 0 ? L"3;0" : L"0";
        break;
    case LOCALE_IDIGITS:
        text = std::to_wstring(info->digits);
        break;
    case LOCALE_ILZERO:
        text = std::to_wstring(info->leadingZero);
        break;
    case LOCALE_ICURRDIGITS:
        text = std::to_wstring(info->currencyDigits);
        break;
    case LOCALE_ICURRENCY:
        text = std::to_wstring(info->positiveCurrency);
        break;
    case LOCALE_INEGCURR:
        text = std::to_wstring(info->negativeCurrency);
        break;
    case LOCALE_INEGNUMBER:
        text = std::to_wstring(info->negativeNumber);
        break;
    case LOCALE_SSHORTDATE:
        text = info->shortDate;
        break;
    case LOCALE_SLONGDATE:
        text = info->longDate;
        break;
    case LOCALE_STIMEFORMAT:
        text = info->timeFormat;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size < 0 || (size > 0 && data == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(text, data, size);
}

int GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMT* format, LPWSTR number,
                    int size) {
    // The locale is resolved even when `format` supplies every setting, so an unknown id fails in
    // that case too.
    const auto info = platform::detail::ResolveLocale(locale, flags);
    if (!info || size < 0 || (size > 0 && number == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!ValidFlags(flags) || (format != nullptr && flags != 0)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // The separator pointers stay null because the strings below hold the separators; only the
    // numeric fields of `use` are read later.
    NUMBERFMT use{static_cast<UINT>(info->digits),
                  static_cast<UINT>(info->leadingZero),
                  static_cast<UINT>(info->grouping),
                  nullptr,
                  nullptr,
                  static_cast<UINT>(info->negativeNumber)};
    std::wstring decimal = info->decimal;
    std::wstring thousand = info->thousand;
    if (format != nullptr) {
        // NumDigits is not checked here, since Split rejects more than 9.
        if (format->lpDecimalSep == nullptr || format->lpThousandSep == nullptr ||
            format->NegativeOrder > 4 || (format->Grouping != 0 && format->Grouping != 3)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        use = *format;
        decimal = format->lpDecimalSep;
        thousand = format->lpThousandSep;
    }
    const auto digits = Split(value, use.NumDigits);
    if (!digits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring body = Body(*digits, use.LeadingZero, use.Grouping, decimal, thousand);
    // Split has taken the sign off, so the pattern puts it back. With the English (United States)
    // row "-1234.567" becomes "-1,234.57", and CopyOut counts 10 characters.
    const std::wstring text =
        digits->negative ? Apply(kNegativeNumber[use.NegativeOrder], body, L"") : body;
    return CopyOut(text, number, size);
}

int GetCurrencyFormat(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMT* format,
                      LPWSTR currency, int size) {
    const auto info = platform::detail::ResolveLocale(locale, flags);
    if (!info || size < 0 || (size > 0 && currency == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!ValidFlags(flags) || (format != nullptr && flags != 0)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // The negative order comes before the positive one, the reverse of Make's parameters. Both are
    // UINT, so a swap would compile unnoticed.
    CURRENCYFMT use{static_cast<UINT>(info->currencyDigits),
                    static_cast<UINT>(info->leadingZero),
                    static_cast<UINT>(info->grouping),
                    nullptr,
                    nullptr,
                    static_cast<UINT>(info->negativeCurrency),
                    static_cast<UINT>(info->positiveCurrency),
                    nullptr};
    std::wstring decimal = info->decimal;
    std::wstring thousand = info->thousand;
    std::wstring symbol = info->currency;
    if (format != nullptr) {
        // Both orders are checked whatever the sign of the value, as either may become a table
        // index below.
        if (format->lpDecimalSep == nullptr || format->lpThousandSep == nullptr ||
            format->lpCurrencySymbol == nullptr || format->NegativeOrder > 15 ||
            format->PositiveOrder > 3 || (format->Grouping != 0 && format->Grouping != 3)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        use = *format;
        decimal = format->lpDecimalSep;
        thousand = format->lpThousandSep;
        symbol = format->lpCurrencySymbol;
    }
    const auto digits = Split(value, use.NumDigits);
    if (!digits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring body = Body(*digits, use.LeadingZero, use.Grouping, decimal, thousand);
    // "-1234.5" gives "($1,234.50)" with the English (United States) row and "-1.234,50 €" with
    // the German one. A negative value that rounds to zero has lost its sign in Split and takes
    // the positive pattern.
    const wchar_t* pattern = digits->negative ? kNegativeCurrency[use.NegativeOrder]
                                              : kPositiveCurrency[use.PositiveOrder];
    return CopyOut(Apply(pattern, body, symbol), currency, size);
}

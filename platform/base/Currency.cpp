/*
 * Converts between doubles, 64-bit currency counts of ten-thousandths and numbers typed in a
 * locale's format. The three string conversions share one parser, which rewrites the text as plain
 * digits with an optional minus and point; strtod then reads that, and the caller checks the
 * range. Bad arguments, text that is no number and values out of range come back as different
 * error codes, and the output is written only on success.
 */
#include "platform/base/Currency.h"

#include "platform/base/Locale.h"
#include "platform/base/LocaleData.h"

#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr double kScale = 10000.0;
// The largest magnitudes a 64-bit count of ten-thousandths holds, as doubles that are exact.
constexpr double kLargest = 922337203685477.5807;

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == 0x00A0;
}

std::wstring Trim(std::wstring text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool StartsWith(const std::wstring& text, std::size_t at, const std::wstring& what) {
    // An empty separator must never match: the digit loop would advance by zero and not end.
    return !what.empty() && text.compare(at, what.size(), what) == 0;
}

// A number of the locale as plain text for strtod ("-1234.5"); nothing when it is not one.
std::optional<std::string> Plain(const wchar_t* input, LCID locale, ULONG flags, bool withSymbol) {
    if (input == nullptr)
        return std::nullopt;
    // Of the caller's flags only the user-override bit reaches the lookup. A locale that can't be
    // resolved ends up as a type mismatch, like malformed text.
    const auto info = platform::detail::ResolveLocale(locale, flags & LOCALE_NOUSEROVERRIDE);
    if (!info)
        return std::nullopt;
    std::wstring text = Trim(input);
    bool negative = false;
    if (text.size() >= 2 && text.front() == L'(' && text.back() == L')') {
        negative = true;
        text = Trim(text.substr(1, text.size() - 2));
    }
    // Takes at most one sign, the front before the back, and fails on a second minus: "(-5)" is
    // rejected, while "(+5)" stays negative.
    auto takeSign = [&]() {
        if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
            if (negative && text.front() == L'-')
                return false;
            negative = negative || text.front() == L'-';
            text = Trim(text.substr(1));
        } else if (!text.empty() && (text.back() == L'-' || text.back() == L'+')) {
            if (negative && text.back() == L'-')
                return false;
            negative = negative || text.back() == L'-';
            text = Trim(text.substr(0, text.size() - 1));
        }
        return true;
    };
    if (!takeSign())
        return std::nullopt;
    // The symbol is optional, at either end. Once the number is negative no further sign is taken
    // here, so in "-$-5" the second minus is left for the digit loop to reject.
    if (withSymbol && !info->currency.empty()) {
        if (StartsWith(text, 0, info->currency))
            text = Trim(text.substr(info->currency.size()));
        else if (text.size() > info->currency.size() &&
                 text.compare(text.size() - info->currency.size(), info->currency.size(),
                              info->currency) == 0)
            text = Trim(text.substr(0, text.size() - info->currency.size()));
        // "$-5" and "5- kr": the sign may stand inside the symbol too.
        if (!negative && !takeSign())
            return std::nullopt;
    }
    // A blank-like thousands separator is typed as a plain blank as often as not.
    const bool blankThousands = info->thousand.size() == 1 && IsBlank(info->thousand[0]);
    // With "." for thousands and "," for decimals, "1.234,5-" has lost its minus by now and
    // becomes "-1234.5". Group lengths are not checked, so "1.2.3" reads as 123.
    std::string plain = negative ? "-" : "";
    bool digits = false;
    bool point = false;
    for (std::size_t at = 0; at < text.size();) {
        const wchar_t c = text[at];
        if (c >= L'0' && c <= L'9') {
            plain += static_cast<char>(c);
            digits = true;
            ++at;
        } else if (!point && StartsWith(text, at, info->decimal)) {
            plain += '.';
            point = true;
            // From here on separators are refused: thousands may stand only after a digit and
            // before the decimal.
            at += info->decimal.size();
        } else if (!point && digits && StartsWith(text, at, info->thousand)) {
            at += info->thousand.size();
        } else if (!point && digits && blankThousands && IsBlank(c)) {
            ++at;
        } else {
            return std::nullopt;
        }
    }
    // Catches empty text, a lone sign and a lone decimal separator.
    if (!digits)
        return std::nullopt;
    return plain;
}

} // namespace

HRESULT VarCyFromR8(double value, CY* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    // NaN needs the isfinite test, since it compares false with any limit.
    if (!std::isfinite(value) || std::fabs(value) > kLargest)
        return DISP_E_OVERFLOW;
    // 1.23456 becomes 12345.6 and is stored as 12346.
    out->int64 = static_cast<LONGLONG>(std::nearbyint(value * kScale));
    return S_OK;
}

HRESULT VarR8FromCy(CY value, double* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = static_cast<double>(value.int64) / kScale;
    return S_OK;
}

HRESULT VarR8FromStr(LPCWSTR text, LCID locale, ULONG flags, double* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    const auto plain = Plain(text, locale, flags, false);
    if (!plain)
        return DISP_E_TYPEMISMATCH;
    const double value = std::strtod(plain->c_str(), nullptr);
    // A very long run of digits makes strtod return infinity.
    if (!std::isfinite(value))
        return DISP_E_OVERFLOW;
    *out = value;
    return S_OK;
}

HRESULT VarCyFromStr(LPCWSTR text, LCID locale, ULONG flags, CY* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    const auto plain = Plain(text, locale, flags, true);
    if (!plain)
        return DISP_E_TYPEMISMATCH;
    return VarCyFromR8(std::strtod(plain->c_str(), nullptr), out);
}

HRESULT VarUI4FromStr(LPCWSTR text, LCID locale, ULONG flags, ULONG* out) {
    if (out == nullptr)
        return E_INVALIDARG;
    const auto plain = Plain(text, locale, flags, false);
    if (!plain)
        return DISP_E_TYPEMISMATCH;
    // Rounding comes before the range test, so "-0.4" is accepted as 0 and "4294967295.4" still
    // fits. In the default rounding mode ties go to even: "2.5" gives 2, "3.5" gives 4.
    const double value = std::nearbyint(std::strtod(plain->c_str(), nullptr));
    if (!(value >= 0.0) || value > std::numeric_limits<std::uint32_t>::max())
        return DISP_E_OVERFLOW;
    *out = static_cast<ULONG>(value);
    return S_OK;
}

/*
 * Cuts texts into fields and lines, trims and unquotes them, joins them again and reads numbers
 * from them. The split functions share one walk, which differs only in whether a quote character
 * can shield separators. The number readers report no errors: malformed input still yields a
 * number, so a caller that must tell 0 from garbage has to check the text itself.
 */
#include "framework/StringHelpers.h"

#include <cstdint>
#include <cwchar>

namespace {

constexpr wchar_t kLineFeed = 10;

// Splitting "a,,b," at the comma gives "a", "" and "b". With honourQuotes set, each quote flips
// the state and separators between a pair are ordinary text; the quotes themselves stay in the
// field. The array is emptied before the text is read, so the text must not be one of its
// elements.
void SplitWalk(const CString& text, wchar_t separator, CStringArray& fields, bool honourQuotes,
               wchar_t quote) {
    fields.RemoveAll();
    const std::wstring_view view = text.View();
    bool quoted = false;
    std::size_t fieldStart = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        const wchar_t ch = view[i];
        if (honourQuotes && ch == quote) {
            quoted = !quoted;
        } else if (ch == separator && !quoted) {
            fields.Add(CString(std::wstring(view.substr(fieldStart, i - fieldStart))));
            fieldStart = i + 1;
        }
    }
    // A trailing separator adds no empty field.
    if (fieldStart < view.size())
        fields.Add(CString(std::wstring(view.substr(fieldStart))));
}

} // namespace

void split(const CString& text, wchar_t separator, CStringArray& fields) {
    SplitWalk(text, separator, fields, false, 0);
}

void splitquoted(const CString& text, wchar_t separator, CStringArray& fields, wchar_t quote) {
    SplitWalk(text, separator, fields, true, quote);
}

void splitlines(const CString& text, CStringArray& lines) {
    split(text, kLineFeed, lines);
}

CString strip(const CString& text) {
    CString copy = text;
    copy.TrimRight();
    copy.TrimLeft();
    return copy;
}

// Keeps what lies between the first and the last quote: x="ab" has them at 2 and 5, so Mid(3, 2)
// gives ab. Without a quote the text comes back unchanged; a single quote gives an empty string.
CString stripquotes(const CString& text, wchar_t quote) {
    const int first = text.Find(quote);
    if (first < 0)
        return text;
    const int last = text.ReverseFind(quote);
    if (last <= first)
        return CString();
    return text.Mid(first + 1, last - first - 1);
}

// An empty array leaves the target text as it was.
void join(const CStringArray& parts, CString& text) {
    if (parts.GetSize() == 0)
        return;
    CString joined = parts.GetAt(0);
    for (int i = 1; i < parts.GetSize(); ++i) {
        joined += kLineFeed;
        joined += parts.GetAt(i);
    }
    text = joined;
}

int convert2int(const CString& text) {
    // As _wtol: white space, a sign, then decimal digits; saturates rather than overflowing.
    const std::wstring_view view = text.View();
    std::size_t i = 0;
    while (i < view.size() && platform::IsSpace(view[i]))
        ++i;
    bool negative = false;
    if (i < view.size() && (view[i] == L'+' || view[i] == L'-')) {
        negative = view[i] == L'-';
        ++i;
    }
    std::int64_t value = 0;
    // The limit is the magnitude of the lowest int, so "-2147483648" comes through exactly, while
    // the positive value is cut to 2147483647 below. Clamping after each digit keeps the next
    // multiplication well inside 64 bits.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    for (; i < view.size() && view[i] >= L'0' && view[i] <= L'9'; ++i) {
        value = value * 10 + (view[i] - L'0');
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int>(value);
}

// "C1" gives 12 * 16 + 1 = 193. Beyond eight digits the leading ones are shifted out of the 32
// bits.
int hex2dec(const CString& text) {
    std::uint32_t value = 0;
    const std::wstring_view view = text.View();
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (i > 0)
            value <<= 4;
        const wchar_t ch = view[i];
        if (ch >= L'A' && ch <= L'F')
            value += static_cast<std::uint32_t>(ch - L'A' + 10);
        else if (ch >= L'a' && ch <= L'f')
            value += static_cast<std::uint32_t>(ch - L'a' + 10);
        else if (ch >= L'0' && ch <= L'9')
            value += static_cast<std::uint32_t>(ch - L'0');
        // Anything else counts as the digit 0.
    }
    return static_cast<int>(value);
}

int strfindchr(const char* text, const char* character, int length) {
    if (length == 0 || text == nullptr || character == nullptr)
        return -1;
    // The comparison comes first, so searching for the NUL byte finds the terminator.
    for (int i = 0; length == -1 || i < length; ++i) {
        if (text[i] == character[0])
            return i;
        if (text[i] == '\0')
            return -1;
    }
    return -1;
}

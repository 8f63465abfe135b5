/*
 * Builds wide strings from printf-style formats, with one parser and one conversion routine
 * serving two kinds of argument source. FormatWith copies plain text, hands the text after a '%'
 * to ParseDirective, and passes the resulting Directive to AppendConversion, which pulls values
 * from the source and appends the formatted text. VaListSource reads a C argument list and has to
 * trust the format for the types, while CheckedSource reads tagged FormatArg values and can refuse
 * a missing or mismatched one. Both offer the same calls, so the templates work with either.
 * Arguments are taken strictly in format order: starred width, starred precision, then the value.
 */
#include "platform/base/Format.h"

#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// No real message needs more; a hostile "%*d" must not allocate gigabytes.
constexpr int kMaxFieldWidth = 4096;
// A larger precision is clamped rather than refused, so "%.5000s" reads at most 4096 characters,
// while a plain "%s" has no limit.
constexpr int kMaxPrecision = 4096;

// Several spellings share a value: LongLong stands for ll, q, j and I64, and Size for z, t and a
// bare I. Wide (w) matters only to the character and string conversions; an integer with it is
// read as 32 bits.
enum class Length { Default, Char, Short, Long, LongLong, Size, LongDouble, Wide };

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alternate = false;
    bool widthFromArg = false;
    bool precisionFromArg = false;
    int width = 0;
    // -1 means no precision was given, which differs from 0: "%s" prints the whole text, "%.0s"
    // and "%.s" print none of it.
    int precision = -1;
    Length length = Length::Default;
    wchar_t conversion = 0;
};

// The test for 0 is needed because wcschr also finds the terminator. Without it a format ending in
// a bare '%' would count as complete and parsing would continue past its end.
bool IsConversion(wchar_t c) {
    return c != 0 && std::wcschr(L"diouxXcCsSfFeEgGaAp%", c);
}

// Advances the caller's pointer over the digits and returns their value, at most cap; no digits
// give 0.
int ParseNumber(const wchar_t*& p, int cap) {
    int value = 0;
    while (*p >= L'0' && *p <= L'9') {
        // Accumulation stops once the value exceeds cap, so a long digit run cannot overflow int,
        // yet the remaining digits are still skipped. With cap 4096, "99999" reaches 9999 after
        // four digits, ignores the fifth and returns 4096.
        if (value <= cap)
            value = value * 10 + (*p - L'0');
        ++p;
    }
    return value > cap ? cap : value;
}

// Parses the conversion after '%'. Returns the character after it, or nullptr when the text
// is no complete conversion we know (it is then copied as it stands).
const wchar_t* ParseDirective(const wchar_t* p, Directive& directive) {
    // Flags may come in any order and may repeat. A leading 0 is taken here as a flag, so "%08d"
    // gives zero = true and leaves 8 for the width.
    for (;; ++p) {
        if (*p == L'-')
            directive.left = true;
        else if (*p == L'+')
            directive.plus = true;
        else if (*p == L' ')
            directive.space = true;
        else if (*p == L'0')
            directive.zero = true;
        else if (*p == L'#')
            directive.alternate = true;
        else
            break;
    }
    // A star is only noted here. AppendConversion fetches its value later, because parsing has no
    // access to the arguments.
    if (*p == L'*') {
        directive.widthFromArg = true;
        ++p;
    } else {
        directive.width = ParseNumber(p, kMaxFieldWidth);
    }
    if (*p == L'.') {
        ++p;
        if (*p == L'*') {
            directive.precisionFromArg = true;
            ++p;
        } else {
            directive.precision = ParseNumber(p, kMaxPrecision);
        }
    }
    switch (*p) {
    case L'h':
        ++p;
        directive.length = Length::Short;
        if (*p == L'h') {
            directive.length = Length::Char;
            ++p;
        }
        break;
    case L'l':
        ++p;
        directive.length = Length::Long;
        if (*p == L'l') {
            directive.length = Length::LongLong;
            ++p;
        }
        break;
    case L'L':
    case L'q':
    case L'j':
        ++p;
        // p has already moved past the letter, hence the look back to tell L from q and j.
        directive.length = *(p - 1) == L'L' ? Length::LongDouble : Length::LongLong;
        break;
    case L'z':
    case L't':
        ++p;
        directive.length = Length::Size;
        break;
    case L'w':
        ++p;
        directive.length = Length::Wide;
        break;
    case L'I':
        ++p;
        if (p[0] == L'6' && p[1] == L'4') {
            directive.length = Length::LongLong;
            p += 2;
        } else if (p[0] == L'3' && p[1] == L'2') {
            directive.length = Length::Long;
            p += 2;
        } else {
            directive.length = Length::Size;
        }
        break;
    default:
        break;
    }
    // The end of the format also lands here, so a cut-off "%-5l" is reported as no conversion.
    if (!IsConversion(*p))
        return nullptr;
    directive.conversion = *p;
    return p + 1;
}

// Gives the width an integer argument is read and trimmed to. L counts as 64 bits here, so "%Ld"
// acts like "%lld".
int IntegerBits(Length length) {
    switch (length) {
    case Length::Char:
        return 8;
    case Length::Short:
        return 16;
    case Length::LongLong:
    case Length::LongDouble:
        return 64;
    case Length::Size:
        return static_cast<int>(sizeof(std::size_t) * 8);
    default:
        return 32; // int, and the handheld's 32-bit long
    }
}

// Text of a string conversion, as an 8-bit or wide pointer; both null means a null pointer.
struct TextArg {
    const wchar_t* wide = nullptr;
    const char* ansi = nullptr;
};

// Takes arguments from a va_list owned by the caller, which must outlive this object. A va_list
// carries no types or count, so these calls never return nullopt; the optional results only match
// the interface of CheckedSource.
class VaListSource {
public:
    explicit VaListSource(va_list* args) : args(args) {}

    std::optional<int> Star() { return va_arg(*args, int); }

    std::optional<std::uint64_t> Integer(int bits, bool isSigned) {
        if (bits == 64)
            return static_cast<std::uint64_t>(va_arg(*args, unsigned long long));
        if (bits > 32 && bits == static_cast<int>(sizeof(std::size_t) * 8))
            return static_cast<std::uint64_t>(va_arg(*args, std::size_t));
        // Variadic char and short values arrive promoted to int, so all widths up to 32 are read
        // as one unsigned int and cut down afterwards. A "%ld" argument must therefore be passed
        // as a 32-bit value.
        const unsigned int raw = va_arg(*args, unsigned int);
        return Narrow(raw, bits, isSigned);
    }

    std::optional<long double> Floating(bool longDouble) {
        if (longDouble)
            return va_arg(*args, long double);
        // A float passed through "..." arrives as a double, so no separate case is needed.
        return va_arg(*args, double);
    }

    std::optional<TextArg> Text(bool wide) {
        TextArg text;
        if (wide)
            text.wide = va_arg(*args, const wchar_t*);
        else
            text.ansi = va_arg(*args, const char*);
        return text;
    }

    std::optional<wchar_t> Character(bool wide) {
        const unsigned int raw = va_arg(*args, unsigned int);
        return wide ? static_cast<wchar_t>(raw)
                    : FromAnsiByte(static_cast<unsigned char>(raw & 0xFF));
    }

    std::optional<std::uintptr_t> Pointer() {
        return reinterpret_cast<std::uintptr_t>(va_arg(*args, const void*));
    }

    // Keeps the low bits of raw and, for signed conversions, copies the top kept bit upwards. With
    // raw 0x1FF and 8 bits the masked value is 0xFF: signed, that becomes -1; unsigned, it stays
    // 255.
    static std::uint64_t Narrow(std::uint64_t raw, int bits, bool isSigned) {
        // Returning early also avoids a shift by 64, which is undefined for a 64-bit type.
        if (bits >= 64)
            return raw;
        const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
        std::uint64_t value = raw & mask;
        if (isSigned && (value >> (bits - 1)) & 1)
            value |= ~mask; // sign-extend so the 64-bit print shows the same number
        return value;
    }

    static wchar_t FromAnsiByte(unsigned char byte) {
        const char c = static_cast<char>(byte);
        return FromAnsi(std::string_view(&c, 1))[0];
    }

private:
    va_list* args;
};

// A negative value keeps its two's complement pattern (-1 becomes all ones), so Narrow can trim
// both kinds in the same way.
std::uint64_t IntegerBitsOf(const FormatArg& arg) {
    return arg.kind == FormatArg::Kind::Signed ? static_cast<std::uint64_t>(arg.i) : arg.u;
}

bool IsInteger(const FormatArg& arg) {
    return arg.kind == FormatArg::Kind::Signed || arg.kind == FormatArg::Kind::Unsigned;
}

// Takes arguments from a tagged list, which is viewed and not copied, so the array must outlive
// this object. nullopt means the list ran out or the kind does not suit the conversion. A
// mismatched argument is still used up, which keeps the later conversions lined up with their own
// arguments.
class CheckedSource {
public:
    explicit CheckedSource(std::span<const FormatArg> args) : args(args) {}

    std::optional<int> Star() {
        const FormatArg* arg = Next();
        if (!arg || !IsInteger(*arg))
            return std::nullopt;
        return static_cast<int>(IntegerBitsOf(*arg));
    }

    // The directive decides the width, not the argument: 0x100000005 prints as 5 under "%d" and in
    // full under "%lld". A double loses its fraction first, so 3.9 becomes 3.
    std::optional<std::uint64_t> Integer(int bits, bool isSigned) {
        const FormatArg* arg = Next();
        if (!arg)
            return std::nullopt;
        switch (arg->kind) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            return VaListSource::Narrow(IntegerBitsOf(*arg), bits, isSigned);
        case FormatArg::Kind::Double:
            return VaListSource::Narrow(
                static_cast<std::uint64_t>(static_cast<std::int64_t>(arg->d)), bits, isSigned);
        default:
            return std::nullopt;
        }
    }

    // The argument's own kind decides how it is read, so the long double flag is ignored. Signed
    // and unsigned integers convert separately so that negative values stay negative.
    std::optional<long double> Floating(bool) {
        const FormatArg* arg = Next();
        if (!arg)
            return std::nullopt;
        switch (arg->kind) {
        case FormatArg::Kind::Signed:
            return static_cast<long double>(arg->i);
        case FormatArg::Kind::Unsigned:
            return static_cast<long double>(arg->u);
        case FormatArg::Kind::Double:
            return arg->d;
        default:
            return std::nullopt;
        }
    }

    // The tag tells wide from 8-bit text, so the requested width is ignored and a wide string
    // prints correctly even under "%hs". A null Pointer argument is accepted and leaves both
    // members null; other pointers are refused.
    std::optional<TextArg> Text(bool) {
        const FormatArg* arg = Next();
        if (!arg)
            return std::nullopt;
        TextArg text;
        if (arg->kind == FormatArg::Kind::WideString)
            text.wide = arg->ws;
        else if (arg->kind == FormatArg::Kind::AnsiString)
            text.ansi = arg->as;
        else if (!(arg->kind == FormatArg::Kind::Pointer && arg->p == nullptr))
            return std::nullopt;
        return text;
    }

    // Unlike Text, this needs the wide flag, since an integer does not say whether it holds a wide
    // character or an 8-bit one.
    std::optional<wchar_t> Character(bool wide) {
        const FormatArg* arg = Next();
        if (!arg || !IsInteger(*arg))
            return std::nullopt;
        const std::uint64_t bits = IntegerBitsOf(*arg);
        return wide ? static_cast<wchar_t>(bits)
                    : VaListSource::FromAnsiByte(static_cast<unsigned char>(bits & 0xFF));
    }

    std::optional<std::uintptr_t> Pointer() {
        const FormatArg* arg = Next();
        if (!arg)
            return std::nullopt;
        switch (arg->kind) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            return static_cast<std::uintptr_t>(IntegerBitsOf(*arg));
        case FormatArg::Kind::WideString:
            return reinterpret_cast<std::uintptr_t>(arg->ws);
        case FormatArg::Kind::AnsiString:
            return reinterpret_cast<std::uintptr_t>(arg->as);
        case FormatArg::Kind::Pointer:
            return reinterpret_cast<std::uintptr_t>(arg->p);
        default:
            return std::nullopt;
        }
    }

private:
    const FormatArg* Next() { return next < args.size() ? &args[next++] : nullptr; }

    std::span<const FormatArg> args;
    std::size_t next = 0;
};

// A negative count is normal: it means the text is already longer than the field, which then grows
// instead of cutting the text.
void Pad(std::wstring& out, int count, wchar_t fill) {
    if (count > 0)
        out.append(static_cast<std::size_t>(count), fill);
}

// Strings and characters pad with zeros under the '0' flag, as the handheld's library does.
void AppendField(std::wstring& out, const Directive& directive, std::wstring_view text) {
    const int padding = directive.width - static_cast<int>(text.size());
    if (!directive.left)
        Pad(out, padding, directive.zero ? L'0' : L' ');
    out.append(text);
    // Left-aligned fields are filled with spaces even under the '0' flag, since zeros on the right
    // would read as part of the text.
    if (directive.left)
        Pad(out, padding, L' ');
}

// Numbers go through snprintf one conversion at a time; the result is plain ASCII.
template <typename Value>
void AppendNumber(std::wstring& out, const Directive& directive, const char* lengthModifier,
                  char conversion, Value value) {
    // The longest pattern is '%', five flags, "*.*", "ll", the conversion and the terminator, 13
    // characters in all.
    char pattern[32];
    char* p = pattern;
    *p++ = '%';
    if (directive.left)
        *p++ = '-';
    if (directive.plus)
        *p++ = '+';
    if (directive.space)
        *p++ = ' ';
    if (directive.zero)
        *p++ = '0';
    if (directive.alternate)
        *p++ = '#';
    *p++ = '*';
    *p++ = '.';
    *p++ = '*';
    for (const char* m = lengthModifier; *m; ++m)
        *p++ = *m;
    *p++ = conversion;
    *p = '\0';

    char small[128];
    // Width and precision are passed through the stars. A precision of -1 is taken by snprintf as
    // none given, so the same pattern serves both cases.
    int written =
        std::snprintf(small, sizeof small, pattern, directive.width, directive.precision, value);
    if (written < 0)
        return;
    // snprintf returns the full length without the terminator, so 127 characters still fit and 128
    // do not. The longer case formats again into a buffer of the exact size.
    if (static_cast<std::size_t>(written) < sizeof small) {
        out.append(small, small + written);
        return;
    }
    std::string large(static_cast<std::size_t>(written) + 1, '\0');
    std::snprintf(large.data(), large.size(), pattern, directive.width, directive.precision, value);
    out.append(large.begin(), large.begin() + written);
}

// Appends one conversion, or returns false with out untouched so that the caller can copy the
// directive's text instead. The directive is taken by value because starred values and "%p" change
// it.
template <typename Source>
bool AppendConversion(std::wstring& out, Directive directive, Source& source) {
    if (directive.widthFromArg) {
        const std::optional<int> width = source.Star();
        if (!width)
            return false;
        // A negative starred width means left alignment with its magnitude: -10 acts like "%-10d".
        // The negation is done in long long because the lowest int has no positive counterpart.
        directive.left = directive.left || *width < 0;
        const long long magnitude = *width < 0 ? -static_cast<long long>(*width) : *width;
        directive.width = static_cast<int>(std::min<long long>(magnitude, kMaxFieldWidth));
    }
    if (directive.precisionFromArg) {
        const std::optional<int> precision = source.Star();
        if (!precision)
            return false;
        directive.precision = *precision < 0 ? -1 : std::min(*precision, kMaxPrecision);
    }

    switch (directive.conversion) {
    case L'%':
        // Width and flags have no effect here: "%5%" gives a single '%'.
        out.push_back(L'%');
        return true;
    case L'd':
    case L'i':
    case L'u':
    case L'o':
    case L'x':
    case L'X': {
        const bool isSigned = directive.conversion == L'd' || directive.conversion == L'i';
        const std::optional<std::uint64_t> value =
            source.Integer(IntegerBits(directive.length), isSigned);
        if (!value)
            return false;
        const char conversion = static_cast<char>(directive.conversion);
        // The source has already cut and sign-extended the value, so "ll" is right for all
        // lengths. Under "%hd", 65535 arrives here as -1 and prints as "-1".
        if (isSigned)
            AppendNumber(out, directive, "ll", conversion, static_cast<long long>(*value));
        else
            AppendNumber(out, directive, "ll", conversion, static_cast<unsigned long long>(*value));
        return true;
    }
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
    case L'a':
    case L'A': {
        const std::optional<long double> value =
            source.Floating(directive.length == Length::LongDouble);
        if (!value)
            return false;
        const char conversion = static_cast<char>(directive.conversion);
        if (directive.length == Length::LongDouble)
            AppendNumber(out, directive, "L", conversion, *value);
        else
            AppendNumber(out, directive, "", conversion, static_cast<double>(*value));
        return true;
    }
    case L'p': {
        const std::optional<std::uintptr_t> value = source.Pointer();
        if (!value)
            return false;
        // Pointers print as upper-case hex without a prefix, filled with zeros to the full pointer
        // size: on a 64-bit build 0x1A2B gives 0000000000001A2B.
        wchar_t digits[sizeof(std::uintptr_t) * 2];
        std::uintptr_t rest = *value;
        for (std::size_t i = std::size(digits); i-- > 0; rest >>= 4)
            digits[i] = L"0123456789ABCDEF"[rest & 0xF];
        // Extra width is filled with spaces, so that the field does not look like a longer
        // address.
        directive.zero = false;
        AppendField(out, directive, std::wstring_view(digits, std::size(digits)));
        return true;
    }
    case L'c':
    case L'C': {
        // The lower-case letter means wide and the upper-case one 8-bit, unless a length overrides
        // it: h makes "%hc" 8-bit, l or w makes "%lC" wide. The string conversions below follow
        // the same rule.
        const bool wide = directive.length == Length::Long || directive.length == Length::Wide ||
                          (directive.conversion == L'c' && directive.length != Length::Short);
        const std::optional<wchar_t> value = source.Character(wide);
        if (!value)
            return false;
        // The view has a fixed length of 1, so a zero character is appended too and does not end
        // the result.
        AppendField(out, directive, std::wstring_view(&*value, 1));
        return true;
    }
    case L's':
    case L'S': {
        const bool wide = directive.length == Length::Long || directive.length == Length::Wide ||
                          (directive.conversion == L's' && directive.length != Length::Short);
        const std::optional<TextArg> text = source.Text(wide);
        if (!text)
            return false;
        // A precision also bounds how far the text is read: it need not be terminated.
        const std::size_t limit = directive.precision < 0
                                      ? static_cast<std::size_t>(-1)
                                      : static_cast<std::size_t>(directive.precision);
        if (text->wide) {
            AppendField(out, directive,
                        std::wstring_view(text->wide, ::wcsnlen(text->wide, limit)));
        } else if (text->ansi) {
            // For 8-bit text the precision counts bytes before conversion, not the wide characters
            // produced.
            AppendField(out, directive,
                        FromAnsi(std::string_view(text->ansi, strnlen(text->ansi, limit))));
        } else {
            const std::wstring_view null = L"(null)";
            // The placeholder obeys the precision as well: "%.3s" with a null pointer gives "(nu".
            AppendField(out, directive, null.substr(0, std::min(null.size(), limit)));
        }
        return true;
    }
    default:
        return false;
    }
}

// Walks the format from one '%' to the next. A null format gives an empty string.
template <typename Source> std::wstring FormatWith(const wchar_t* format, Source& source) {
    std::wstring out;
    if (!format)
        return out;
    out.reserve(std::wcslen(format) + 32);
    const wchar_t* p = format;
    while (*p) {
        const wchar_t* percent = std::wcschr(p, L'%');
        if (!percent) {
            out.append(p);
            break;
        }
        out.append(p, percent);
        Directive directive;
        const wchar_t* after = ParseDirective(percent + 1, directive);
        if (!after) {
            // Unknown or cut-off conversion: keep the '%' and carry on after it.
            out.push_back(L'%');
            // Only the '%' is consumed, so the text behind it is scanned again: in "%y%d" the "%y"
            // is kept as written and "%d" still converts. A lone '%' at the end is kept too.
            p = percent + 1;
            continue;
        }
        // A refused conversion shows its own source text, so "%d" with no argument left prints as
        // "%d".
        if (!AppendConversion(out, directive, source))
            out.append(percent, after);
        p = after;
    }
    return out;
}

} // namespace

// Works on a copy, so the caller's list is not advanced and can be used again. The copy also gives
// a real va_list to point at: where that type is an array, the parameter itself is only a pointer.
// The arguments must match the types the format names.
std::wstring FormatV(const wchar_t* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    VaListSource source(&copy);
    std::wstring result = FormatWith(format, source);
    va_end(copy);
    return result;
}

std::wstring Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring result = FormatV(format, args);
    va_end(args);
    return result;
}

// Arguments beyond those the format uses are ignored, and too few leave the unmatched conversions
// as text.
std::wstring FormatArgs(const wchar_t* format, std::span<const FormatArg> args) {
    CheckedSource source(args);
    return FormatWith(format, source);
}

} // namespace platform

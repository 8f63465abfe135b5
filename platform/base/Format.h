#pragma once

// The layer's printf-style formatter, with the handheld's rules for wide formats: %s and %c take
// wide text, %S and %C 8-bit (Windows-1252) text; %hs/%hc force 8-bit, %ls/%lc/%ws/%wc wide.
// `l` is 32 bits as on the handheld (LONG, DWORD); 64-bit values need %I64 or %ll.
//
// Two entry points share one engine:
// - FormatV reads a va_list. The types of a va_list cannot be inspected, so an argument of the
//   wrong type, or too few arguments, still misreads there, as with any C variadic call; what
//   the engine can do it does: a malformed or unknown conversion (including %n and a format
//   ending in '%') is copied literally without consuming an argument, a null string prints
//   "(null)", a precision bounds how far a string is read, and widths are capped.
// - FormatArgs/FormatChecked know the arguments' types: a missing argument or one of the wrong
//   kind leaves the conversion text in the output instead of misreading memory, and wide and
//   8-bit strings are accepted by either %s or %S.

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace platform {

std::wstring FormatV(const wchar_t* format, va_list args);
std::wstring Format(const wchar_t* format, ...);

// One argument of a checked call, captured with its kind.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Double, WideString, AnsiString, Pointer };
    Kind kind;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const wchar_t* ws;
        const char* as;
        const void* p;
    };
};

std::wstring FormatArgs(const wchar_t* format, std::span<const FormatArg> args);

template <typename T> FormatArg MakeFormatArg(const T& value) {
    using Decayed = std::decay_t<T>;
    FormatArg arg{};
    if constexpr (std::is_convertible_v<const T&, const wchar_t*>) {
        // Wide arrays, pointers and anything that presents itself as wide text (CString).
        arg.kind = FormatArg::Kind::WideString;
        arg.ws = static_cast<const wchar_t*>(value);
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        arg.kind = FormatArg::Kind::AnsiString;
        arg.as = static_cast<const char*>(value);
    } else if constexpr (std::is_enum_v<Decayed>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<Decayed>>(value));
    } else if constexpr (std::is_integral_v<Decayed> && std::is_signed_v<Decayed>) {
        arg.kind = FormatArg::Kind::Signed;
        arg.i = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<Decayed>) {
        arg.kind = FormatArg::Kind::Unsigned;
        arg.u = static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_floating_point_v<Decayed>) {
        arg.kind = FormatArg::Kind::Double;
        arg.d = static_cast<double>(value);
    } else if constexpr (std::is_pointer_v<Decayed> || std::is_null_pointer_v<Decayed>) {
        arg.kind = FormatArg::Kind::Pointer;
        arg.p = static_cast<const void*>(value);
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be formatted");
    }
    return arg;
}

template <typename... Args> std::wstring FormatChecked(const wchar_t* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return FormatArgs(format, {});
    } else {
        const FormatArg captured[] = {MakeFormatArg(args)...};
        return FormatArgs(format, captured);
    }
}

} // namespace platform

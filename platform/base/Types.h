/*
 * Maps Win32 type names onto C++ types and supplies the small structs, handles, macros and result
 * codes that go with them. Many names are bare aliases, so a DWORD, a COLORREF and an LCID are
 * interchangeable and the compiler will not catch a mix-up. Callers split and join integers with
 * the byte and word macros, and test an HRESULT by its sign.
 */
#pragma once

// The handheld's basic types, sized as on the handheld: DWORD and LONG are 32 bits even
// though Linux's long is 64. Text is wchar_t (32 bits here); wherever it meets bytes the
// layer converts to UTF-16LE, see TextCodec.h.

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;
using COLORREF = DWORD;
using LCID = DWORD;
using LANGID = WORD;
using REGSAM = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using LPCBYTE = const BYTE*;
using PWORD = WORD*;
using LPWORD = WORD*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;
using LPINT = int*;

using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using PWSTR = wchar_t*;
using PCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using PTSTR = wchar_t*;
using PCTSTR = const wchar_t*;

// Each use makes a struct type of its own, so passing an HWND where an HMENU is expected fails to
// compile, while either still converts implicitly to HANDLE, a void pointer. HMODULE and HCURSOR
// are aliases and get no such separation.
#define DECLARE_KV_HANDLE(name)                                                                    \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    using name = name##__*

using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
DECLARE_KV_HANDLE(HKEY);
using PHKEY = HKEY*;
DECLARE_KV_HANDLE(HINSTANCE);
using HMODULE = HINSTANCE;
DECLARE_KV_HANDLE(HWND);
DECLARE_KV_HANDLE(HMENU);
DECLARE_KV_HANDLE(HICON);
using HCURSOR = HICON;
DECLARE_KV_HANDLE(HBRUSH);

#undef DECLARE_KV_HANDLE

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define TEXT(quote) L##quote
#define _T(quote) L##quote
#define _TEXT(quote) L##quote

// All bits set, hence not null: a plain null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// Takes integers only, since static_cast refuses a pointer. LOBYTE(0x1234) is 0x34 and
// HIBYTE(0x1234) is 0x12.
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKEWORD(a, b)                                                                             \
    (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The low half comes first: MAKELONG(0x5678, 0x1234) is 0x12345678. The high half is widened to
// DWORD before the shift so that its top bit never lands in the sign bit of an int; a high half of
// 0x8000 or more gives a negative LONG.
#define MAKELONG(a, b)                                                                             \
    (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))

// Only the sign counts, so S_FALSE (1) succeeds too and comparing with S_OK is a stricter test.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))

// Windows' struct for a 64-bit count of 100 ns intervals since 1601-01-01 (UTC).
struct FILETIME {
    // The two halves need only 4-byte alignment, so build the 64-bit count by shifting the high
    // half left 32 bits rather than by casting the struct's address.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

// The day of the week stands between month and day, which a positional initializer must allow for.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// On a little-endian machine both views show the same number: a QuadPart of -1 reads as LowPart
// 0xFFFFFFFF and HighPart -1, the sign living in the high half.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Position in the framework's lists and maps; opaque to callers.
struct __POSITION {};
using POSITION = __POSITION*;

// A marker distinct from null; it points at no node and must not be dereferenced.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<std::intptr_t>(-1)))

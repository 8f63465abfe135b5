#pragma once

// Conversions between the layer's wide text (wchar_t, 32 bits on Linux) and the byte forms it
// meets: UTF-16 (what the handheld stores and sends), UTF-8 (Linux file names, terminals) and the
// ANSI code page (Windows-1252, the handheld's 8-bit text). Nothing here throws or reads past the
// input; text that cannot be represented becomes U+FFFD (or '?' in 8-bit output).

#include "platform/base/Types.h"

#include <cstddef>
#include <string>
#include <string_view>

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define KV_CP_WINDOWS_1252 1252u

#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_COMPOSITECHECK 0x00000200u
#define WC_DISCARDNS 0x00000010u
#define WC_SEPCHARS 0x00000020u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

namespace platform {

inline constexpr wchar_t kReplacementCharacter = 0xFFFD;

std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// UTF-16LE as raw bytes, the form of archives, WM_COPYDATA blocks and registry data.
std::string ToUtf16LeBytes(std::wstring_view text);
std::wstring FromUtf16LeBytes(const void* data, std::size_t byteCount);

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

// Windows-1252.
std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);

} // namespace platform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount,
                        LPSTR multiByteStr, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);

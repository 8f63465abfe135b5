#pragma once

// What the handheld says about itself: its platform type, its maker's OEM text and its OS
// version. They live in the device registry, HKLM "System\Device" ("PlatformType",
// "OemInfo", "OSVersionMajor", "OSVersionMinor", "OSVersionBuild"), and are seeded with a
// Pocket PC 2002 on CE 3.0 the first time a device root is asked, so a test or a user can
// make the device another one by changing those values.

#include "platform/base/Types.h"

#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258

#define VER_PLATFORM_WIN32_CE 3

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFO = OSVERSIONINFO*;
using OSVERSIONINFOW = OSVERSIONINFO;

// dwOSVersionInfoSize must be sizeof(OSVERSIONINFO) (ERROR_INVALID_PARAMETER otherwise).
BOOL GetVersionEx(LPOSVERSIONINFO info);
#define GetVersionExW GetVersionEx

namespace platform {

inline constexpr const wchar_t* kDeviceIdentityKey = L"System\\Device";

// SPI_GETPLATFORMTYPE and SPI_GETOEMINFO for SystemParametersInfo: the text, terminated, into
// `buffer` of `bytes` bytes. ERROR_INSUFFICIENT_BUFFER when it does not fit (the buffer is
// then left empty), ERROR_INVALID_PARAMETER for another action or a null buffer.
BOOL GetDeviceIdentityText(UINT action, UINT bytes, void* buffer);

} // namespace platform

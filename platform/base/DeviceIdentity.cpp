/*
 * Answers queries for the OS version and for the platform and OEM texts from values in the device
 * registry. Both public functions go through OpenIdentity, which creates and fills the key when it
 * cannot be opened, then read by ReadNumber or ReadText and close the key themselves. Registry
 * calls return their error as a LONG; the public functions turn it into FALSE plus SetLastError.
 */
#include "platform/base/DeviceIdentity.h"

#include "platform/base/Error.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>

namespace {

constexpr const wchar_t* kDefaultPlatformType = L"PocketPC";
constexpr const wchar_t* kDefaultOemInfo = L"Kestrune Handheld";
constexpr DWORD kDefaultMajor = 3;
constexpr DWORD kDefaultMinor = 0;
constexpr DWORD kDefaultBuild = 11171;

// The size covers the terminator and counts two bytes a character: "PocketPC" has 8 characters, so
// (8 + 1) * 2 = 18.
LONG SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>((std::wcslen(text) + 1) * 2));
}

LONG SetNumber(HKEY key, const wchar_t* name, DWORD number) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                         sizeof(number));
}

// Opens the identity key, writing the defaults when the device root has none yet.
LONG OpenIdentity(HKEY& key) {
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, platform::kDeviceIdentityKey, 0, KEY_READ, &key) ==
        ERROR_SUCCESS)
        return ERROR_SUCCESS;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, platform::kDeviceIdentityKey, 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Another process may have seeded the key in between; its values stay.
    if (disposition == REG_CREATED_NEW_KEY) {
        SetText(key, L"PlatformType", kDefaultPlatformType);
        SetText(key, L"OemInfo", kDefaultOemInfo);
        SetNumber(key, L"OSVersionMajor", kDefaultMajor);
        SetNumber(key, L"OSVersionMinor", kDefaultMinor);
        SetNumber(key, L"OSVersionBuild", kDefaultBuild);
        // Runs only for a key created here, so opening an existing identity does not seed the
        // handheld settings again.
        platform::SeedHandheldSettings();
    }
    return ERROR_SUCCESS;
}

LONG ReadText(HKEY key, const wchar_t* name, std::wstring& text) {
    // Zero-filled, and the size passed below is 255 * 2 = 510 bytes, leaving the last element out.
    // The wcsnlen further down is bounded too, so a value stored without a terminator still ends
    // inside the buffer.
    wchar_t buffer[256] = {};
    // Sizes of text count UTF-16 bytes: two a character.
    DWORD size = (std::size(buffer) - 1) * 2;
    DWORD type = 0;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ)
        return ERROR_INVALID_DATA;
    text.assign(buffer, wcsnlen(buffer, std::size(buffer) - 1));
    return ERROR_SUCCESS;
}

LONG ReadNumber(HKEY key, const wchar_t* name, DWORD& number) {
    DWORD type = 0;
    DWORD size = sizeof(number);
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    // A value of another type or width is invalid data, even though the query itself succeeded.
    return type == REG_DWORD && size == sizeof(number) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

} // namespace

BOOL GetVersionEx(LPOSVERSIONINFO info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY key = nullptr;
    LONG rc = OpenIdentity(key);
    // Read into locals first, so a failure at any of the three leaves the caller's version fields
    // untouched. The first error stops the later reads and stays in rc across RegCloseKey.
    DWORD major = 0, minor = 0, build = 0;
    if (rc == ERROR_SUCCESS) {
        rc = ReadNumber(key, L"OSVersionMajor", major);
        if (rc == ERROR_SUCCESS)
            rc = ReadNumber(key, L"OSVersionMinor", minor);
        if (rc == ERROR_SUCCESS)
            rc = ReadNumber(key, L"OSVersionBuild", build);
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion[0] = L'\0';
    return TRUE;
}

BOOL platform::GetDeviceIdentityText(UINT action, UINT bytes, void* buffer) {
    const wchar_t* name = action == SPI_GETPLATFORMTYPE ? L"PlatformType"
                          : action == SPI_GETOEMINFO    ? L"OemInfo"
                                                        : nullptr;
    if (!name || !buffer || bytes < sizeof(wchar_t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<wchar_t*>(buffer);
    // Emptied before the registry is touched, so each failure from here on leaves the caller an
    // empty string.
    out[0] = L'\0';
    HKEY key = nullptr;
    LONG rc = OpenIdentity(key);
    std::wstring text;
    if (rc == ERROR_SUCCESS) {
        rc = ReadText(key, name, text);
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return FALSE;
    }
    // Here the size is in native wchar_t units, unlike the registry's: with a four-byte wchar_t
    // "PocketPC" needs (8 + 1) * 4 = 36 bytes. A text that does not fit is refused, not cut.
    if ((text.size() + 1) * sizeof(wchar_t) > bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    return TRUE;
}

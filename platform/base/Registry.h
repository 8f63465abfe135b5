#pragma once

// The handheld's registry, kept in <device root>/registry.db and shared by every program of
// the device root.
//
// Text and sizes: callers hand strings over as wchar_t buffers (32 bits here) but count them as
// the handheld does, in bytes of UTF-16. For the string types (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ):
// - RegSetValueEx reads cbData / 2 wchar_t from the caller's buffer (an odd last byte is
//   ignored) and stores them as UTF-16LE, so (length + 1) * 2 stores the text with its
//   terminator, as on the handheld;
// - RegQueryValueEx and RegEnumValue take *lpcbData / 2 as the number of wchar_t the caller's
//   buffer holds, report sizes as the stored UTF-16 byte count, and fail with ERROR_MORE_DATA
//   when that count exceeds *lpcbData. A character outside the BMP takes two UTF-16 units but
//   one wchar_t, so a value that fits by the UTF-16 count always fits the buffer.
// All other types are stored and returned byte for byte. Name lengths (RegEnumKeyEx,
// RegEnumValue, RegQueryInfoKey) count wchar_t characters.

#include "platform/base/Types.h"

#include <cstdint>
#include <filesystem>
#include <string>

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u

#define REG_OPTION_RESERVED 0x00000000u
#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u

#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Access rights are accepted and not enforced, as on the handheld.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE 0x20019u
#define KEY_ALL_ACCESS 0xF003Fu

LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                    LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
// Deletes the subkey with all its subkeys and values, as the handheld does. Handles open on any
// of them then fail with ERROR_KEY_DELETED.
LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName);
LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                     LPBYTE lpData, LPDWORD lpcbData);
LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName, LPDWORD lpReserved,
                  LPWSTR lpClass, LPDWORD lpcClass, PFILETIME lpftLastWriteTime);
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcValueName,
                  LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKey(HKEY hKey, LPWSTR lpClass, LPDWORD lpcClass, LPDWORD lpReserved,
                     LPDWORD lpcSubKeys, LPDWORD lpcMaxSubKeyLen, LPDWORD lpcMaxClassLen,
                     LPDWORD lpcValues, LPDWORD lpcMaxValueNameLen, LPDWORD lpcMaxValueLen,
                     LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
LONG RegFlushKey(HKEY hKey);

// The wide-character names the code of the suite calls.
inline LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                          PHKEY phkResult) {
    return RegOpenKeyEx(hKey, lpSubKey, ulOptions, samDesired, phkResult);
}
inline LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                            DWORD dwOptions, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    return RegCreateKeyEx(hKey, lpSubKey, Reserved, lpClass, dwOptions, samDesired,
                          lpSecurityAttributes, phkResult, lpdwDisposition);
}
inline LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    return RegDeleteKey(hKey, lpSubKey);
}
inline LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return RegDeleteValue(hKey, lpValueName);
}
inline LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    return RegQueryValueEx(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}
inline LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                           const BYTE* lpData, DWORD cbData) {
    return RegSetValueEx(hKey, lpValueName, Reserved, dwType, lpData, cbData);
}
inline LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcName,
                          LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcClass,
                          PFILETIME lpftLastWriteTime) {
    return RegEnumKeyEx(hKey, dwIndex, lpName, lpcName, lpReserved, lpClass, lpcClass,
                        lpftLastWriteTime);
}
inline LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return RegEnumValue(hKey, dwIndex, lpValueName, lpcValueName, lpReserved, lpType, lpData,
                        lpcbData);
}
inline LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcClass, LPDWORD lpReserved,
                             LPDWORD lpcSubKeys, LPDWORD lpcMaxSubKeyLen, LPDWORD lpcMaxClassLen,
                             LPDWORD lpcValues, LPDWORD lpcMaxValueNameLen, LPDWORD lpcMaxValueLen,
                             LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return RegQueryInfoKey(hKey, lpClass, lpcClass, lpReserved, lpcSubKeys, lpcMaxSubKeyLen,
                           lpcMaxClassLen, lpcValues, lpcMaxValueNameLen, lpcMaxValueLen,
                           lpcbSecurityDescriptor, lpftLastWriteTime);
}

namespace platform {

// Longest key name (one path component) and value name, in characters.
inline constexpr std::size_t kMaxRegistryKeyNameLength = 255;
inline constexpr std::size_t kMaxRegistryValueNameLength = 16383;

// The registry's text form, used to seed a device root (factory configuration, tests).
// One item a line, UTF-8 in files:
//
//   ; a comment (also '#'); blank lines are ignored
//   [HKEY_LOCAL_MACHINE\Software\Quorvane\Kestrune GSM]   the key the next values go to,
//                                                          created when missing
//   "AppName"=sz:\Program Files\Kestrune GSM\kvgsm.exe    REG_SZ, the text as it stands up to
//                                                          the end of the line (no escapes)
//   "Quoted"=sz:"two\nlines"      a text that starts with '"' is quoted, with the escapes
//                                 \\ \" \n \r \t \0 and \xHHHH (one UTF-16 unit)
//   "Path"=expand:%windir%\x      REG_EXPAND_SZ, as sz
//   "List"=multi:"a","b"          REG_MULTI_SZ, a list of quoted texts (stored a\0b\0\0)
//   "Volume"=dword:00000005       REG_DWORD, hexadecimal
//   "Profile"=hex:01,02,ff        REG_BINARY
//   "Raw"=hex(7):61,00,00,00      any type as raw bytes (what the dump writes for data that
//                                 the forms above cannot give back exactly)
//   @=sz:text                     the key's default (unnamed) value
//
// Value names are quoted with the escapes \\ and \". The roots are HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT. A text is applied in one transaction: either every
// line takes effect or, on the first bad line, none does.
struct RegistryTextError {
    int line = 0; // 1-based; 0 when the failure is not on a line (file, database)
    std::wstring message;
};

// ERROR_SUCCESS, ERROR_INVALID_DATA for a bad line (error filled in), or the registry's error.
LONG LoadRegistryText(const std::wstring& text, RegistryTextError* error = nullptr);
LONG LoadRegistryFile(const std::filesystem::path& file, RegistryTextError* error = nullptr);

// Writes the key `path` of the predefined `root` ("" for the whole root) with all its subkeys
// in the form above, keys and values in the registry's enumeration order.
LONG DumpRegistryText(HKEY root, const std::wstring& path, std::wstring& text);
LONG DumpRegistryFile(HKEY root, const std::wstring& path, const std::filesystem::path& file);

// The registry writes this thread makes while it lives are one transaction: the other programs
// see all of them or none, and they cost one commit instead of one each. Each call still
// succeeds or fails by itself, and reads on this thread see the writes already made. The
// process's registry calls on other threads wait while it is open: keep it short, and wait on no
// other thread inside it. Commit() tells whether the writes were kept (a failure that undid the
// group's transaction fails every later write of the group and the commit); a group left
// without it keeps none. A group made inside another joins it, and only the outer one commits.
class RegistryWriteGroup {
public:
    RegistryWriteGroup();
    ~RegistryWriteGroup();
    RegistryWriteGroup(const RegistryWriteGroup&) = delete;
    RegistryWriteGroup& operator=(const RegistryWriteGroup&) = delete;

    LONG Commit();

private:
    bool finished = false;
    LONG result = 0;
};

// Opens the device root's registry file before its first use (a program's start does it on a
// helper thread while it sets itself up). A file that cannot be opened is told as on any use,
// and the next use tries again.
void OpenRegistryAhead();

} // namespace platform

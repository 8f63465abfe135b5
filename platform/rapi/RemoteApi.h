#pragma once

// The remote API of the desktop synchronisation link: what a desktop program does on the
// connected handheld. The handheld is a device root; a link program runs in it and carries
// out every call there, so the desktop program keeps a device root (and a registry) of its
// own. The root is the one given to SetRemoteDeviceRoot, else KV_DEVICE_ROOT's.

#include "platform/base/FileApi.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/base/Types.h"

#include <filesystem>

struct RAPIINIT {
    DWORD cbSize;
    HANDLE heRapiInit; // signalled when the connection attempt is over
    HRESULT hrRapiInit;
};

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_MIPS = 1;
inline constexpr WORD PROCESSOR_ARCHITECTURE_SHX = 4;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;

// Starts the link. The attempt ends at once: heRapiInit is signalled and hrRapiInit holds
// S_OK, or E_FAIL when the device root does not exist or the link cannot start.
HRESULT CeRapiInitEx(RAPIINIT* init);
HRESULT CeRapiUninit();

void CeGetSystemInfo(LPSYSTEM_INFO info);
BOOL CeGetSpecialFolderPath(int folder, DWORD characters, LPWSTR path);

BOOL CeCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
HANDLE CeCreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                    LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                    DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CeWriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                 LPOVERLAPPED overlapped);
BOOL CeSetEndOfFile(HANDLE file);
BOOL CeCloseHandle(HANDLE object);
BOOL CeDeleteFile(LPCWSTR fileName);
BOOL CeMoveFile(LPCWSTR existingFileName, LPCWSTR newFileName);
// No wait for the program's end; the handles in `information` are 0 (nothing to close).
BOOL CeCreateProcess(LPCWSTR applicationName, LPCWSTR commandLine,
                     LPSECURITY_ATTRIBUTES processAttributes,
                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                     DWORD creationFlags, LPVOID environment, LPWSTR currentDirectory,
                     LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION information);

LONG CeRegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                      REGSAM samDesired, LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                      LPDWORD disposition);
LONG CeRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
LONG CeRegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                       LPDWORD dataSize);
LONG CeRegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                     DWORD dataSize);
LONG CeRegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameCharacters,
                    LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG CeRegCloseKey(HKEY key);

// The handheld's last error after a file, folder or process call.
DWORD CeGetLastError();
// A failure of the link itself (S_OK while it works).
HRESULT CeRapiGetError();

namespace platform {

// The desktop's HKEY_CURRENT_USER key where the connected handheld's "DeviceType" and
// "DeviceOemInfo" are kept when the link comes up.
inline constexpr const wchar_t* kConnectedDeviceKey = L"Software\\Microsoft\\Windows CE Services";

// The device root the next CeRapiInitEx connects to; empty: KV_DEVICE_ROOT's.
void SetRemoteDeviceRoot(const std::filesystem::path& root);
std::filesystem::path RemoteDeviceRoot();

} // namespace platform

#pragma once

// Stream device drivers ("MUX1:" ...) as the handheld's device manager loads them.
//
// A driver is a library named in HKEY_LOCAL_MACHINE "Drivers\BuiltIn\<key>": "Dll" (the file,
// "Name.dll" standing for libName.so in the program folder), "Prefix" (three letters), "Index"
// (the device number) and "Order" (load order, low first). The device manager, `kvdevmgr`, one
// per device root, loads each such driver whose prefix is not "COM" (serial ports are the
// layer's own), publishes "Drivers\Active\NN" with "Name" "<prefix><index>:" and "Key" the
// driver key, and calls <prefix>_Init with the path of that active key. The exports are looked
// up by those names and have C linkage.
//
// Every program reaches the devices through CreateFile, ReadFile, WriteFile, DeviceIoControl and
// the comm calls, which travel to the device manager; there each call runs on a thread of its
// own, so a blocking wait never holds up another caller. The opens of a program that ends are
// closed for it.
//
// Contexts are pointer-sized (on the handheld they are DWORDs holding pointers).

#include "platform/base/Types.h"

#include <string>

extern "C" {
using StreamInitProc = DWORD_PTR (*)(LPCWSTR activeKey);
using StreamDeinitProc = BOOL (*)(DWORD_PTR deviceContext);
using StreamOpenProc = DWORD_PTR (*)(DWORD_PTR deviceContext, DWORD access, DWORD shareMode);
using StreamCloseProc = BOOL (*)(DWORD_PTR openContext);
// Bytes read or written, or 0xFFFFFFFF (-1) on failure with the last error set.
using StreamReadProc = DWORD (*)(DWORD_PTR openContext, LPVOID buffer, DWORD count);
using StreamWriteProc = DWORD (*)(DWORD_PTR openContext, LPCVOID buffer, DWORD count);
using StreamSeekProc = DWORD (*)(DWORD_PTR openContext, LONG distance, DWORD moveMethod);
using StreamPowerProc = void (*)(DWORD_PTR deviceContext);
using StreamIoControlProc = BOOL (*)(DWORD_PTR openContext, DWORD code, PBYTE in, DWORD inSize,
                                     PBYTE out, DWORD outSize, PDWORD bytesReturned);
}

namespace platform {

// The device manager's program name ("kvdevmgr"), and the name of the mutex the running one
// holds.
inline constexpr const wchar_t* kDeviceManagerProgram = L"kvdevmgr";
inline constexpr const wchar_t* kDeviceManagerMutex = L"kvdevmgr running";

// True when a built-in driver other than a serial port serves `name` ("MUX2:"), i.e. when
// CreateFile on it goes to the device manager.
bool IsStreamDeviceName(std::wstring_view name);

} // namespace platform

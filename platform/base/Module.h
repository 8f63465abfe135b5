#pragma once

// Libraries and the program's own module.
//
// A handheld library name ("Dialmere.dll", "\Program Files\Kestrune GSM\Dialmere.dll") is the
// shared library lib<stem>.so or <stem>.so, looked up ignoring case, first in the program folder
// (where the build puts programs and plug-ins together), then in the handheld folder the name
// gives, mapped under the device root ("\Windows" for a bare name); in a device-root folder a
// file of exactly the handheld name is taken too. Libraries are opened with RTLD_NOW |
// RTLD_LOCAL and counted: each LoadLibrary needs its FreeLibrary.
//
// Module file names are handheld paths. A file inside the device root gives its handheld path
// with the name the suite uses: <root>/Program Files/Kestrune GSM/kvgsm gives
// "\Program Files\Kestrune GSM\kvgsm.exe" and .../libDialmere.so gives "...\Dialmere.dll". A file
// outside the device root (the build folder) is shown as if it lay in "\Windows".

#include "platform/base/Types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Callers cast it to the function's real type; void (*)() is the type the compiler lets them
// cast from without a warning.
using FARPROC = void (*)();

HMODULE LoadLibrary(LPCWSTR libraryName);
#define LoadLibraryW LoadLibrary
BOOL FreeLibrary(HMODULE module);

// By name only; an ordinal (a "name" below 0x10000) is not supported and answers
// ERROR_PROC_NOT_FOUND like a missing name.
FARPROC GetProcAddress(HMODULE module, LPCWSTR procName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
#define GetProcAddressW GetProcAddress

// Null gives the program's own module; a name gives a library this process has loaded (the
// count is not raised), or null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandle(LPCWSTR moduleName);
#define GetModuleHandleW GetModuleHandle

// Characters copied without the terminator. A buffer too small gets the path cut short but
// still terminated, the answer is `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size);
#define GetModuleFileNameW GetModuleFileName

namespace platform {

// Names the handheld path a program was started from (CreateProcess sets it for the child): the
// file GetModuleFileName reports for the program when the Linux file that runs lies elsewhere.
inline constexpr const char* kProgramPathVariable = "KV_PROGRAM_PATH";

// The folder of the running executable, unless SetProgramFolder named another one (tests whose
// programs are built elsewhere than the plug-ins they load).
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

// The dynamic loader's text for this thread's last failed LoadLibrary or GetProcAddress.
std::string LastModuleError();

// The Linux file behind a module (empty for an unknown one): for the few callers that must
// read their own file rather than name it.
std::filesystem::path ModuleLinuxPath(HMODULE module);

// The module (program or loaded library) whose code or data holds `address`, or null: how a
// library finds its own module handle.
HMODULE ModuleFromAddress(const void* address);

// Moves on each time LoadLibrary gives a library its first handle, so that a library that had
// none (linked at build time) can look again once it is loaded too.
std::uint64_t ModuleLoadGeneration();

namespace detail {

// A file of one of `names` in `folder`, ignoring case (an exact name wins; earlier names win
// over later ones); with `executable`, only files the user may run. Empty when none.
std::filesystem::path FindFileIgnoringCase(const std::filesystem::path& folder,
                                           const std::vector<std::wstring>& names, bool executable);

// The handheld folder part of a name ("\Program Files\Kestrune GSM" of
// "\Program Files\Kestrune GSM\Dialmere.dll") as a device-root folder; "\Windows" for a bare
// name. Empty when the folder does not map.
std::filesystem::path DeviceFolderOf(std::wstring_view handheldName);

} // namespace detail

} // namespace platform

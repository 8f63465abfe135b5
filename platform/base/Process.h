#pragma once

// Programs started from a program.
//
// A handheld program name ("\Windows\ctlpnl.exe", "kvgsm.exe", "\Program Files\Kestrune
// GSM\Cardvale.exe") is the Linux executable of that name without ".exe", looked up ignoring case
// in the program folder (platform::ProgramFolder), then in the handheld folder the name gives,
// mapped under the device root ("\Windows" for a bare name).
//
// Process and primary-thread handles are signalled when the program ends.
//
// The handheld hands a program one command-line string, not a list of arguments. The child gets
// that string whole as its only argument (argv[1]; none for an empty command line), and
// platform::CommandLineFromArguments gives it back. The child runs against the same device root
// (KV_DEVICE_ROOT is set for it).

#include "platform/base/Types.h"
#include "platform/base/Waitable.h"

#include <filesystem>
#include <string>

#define CREATE_SUSPENDED 0x00000004u

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using PPROCESS_INFORMATION = PROCESS_INFORMATION*;
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The handheld takes no start-up information (the argument must be null); the type exists for
// the signature.
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using STARTUPINFO = STARTUPINFOW;
using LPSTARTUPINFOW = STARTUPINFOW*;
using LPSTARTUPINFO = STARTUPINFOW*;

// Security attributes, handle inheritance, environment, current folder and start-up
// information are not used, as on the handheld. A suspended start is refused
// (ERROR_NOT_SUPPORTED). ERROR_FILE_NOT_FOUND when no program has the name. The handles in
// `processInformation` (when given) belong to the caller: close them with CloseHandle.
BOOL CreateProcess(LPCWSTR applicationName, LPWSTR commandLine,
                   LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                   BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                   LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                   LPPROCESS_INFORMATION processInformation);
#define CreateProcessW CreateProcess

// STILL_ACTIVE while the program runs. A program's exit code is what it gave ExitProcess (Linux
// keeps its low 8 bits); a program ended by a signal reports 128 + the signal, one ended by
// TerminateProcess the code given there.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// FALSE with ERROR_ACCESS_DENIED when the program has already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

DWORD GetCurrentProcessId();
// A pseudo handle that means "this process" wherever a process handle is taken.
HANDLE GetCurrentProcess();
[[noreturn]] void ExitProcess(UINT exitCode);

namespace platform {

// Waits until the program behind a process (or its primary thread's) handle ends: WAIT_OBJECT_0,
// WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE. The handles are waitable objects, so
// WaitForSingleObject does the same.
DWORD WaitForProcessExit(HANDLE process, DWORD milliseconds);

// The Linux executable a handheld program name stands for, or empty.
std::filesystem::path FindProgram(const wchar_t* handheldName);

// The command line a program was started with (see above). Started by hand with several
// arguments, it gets them joined by blanks.
std::wstring CommandLineFromArguments(int argc, const char* const* argv);

} // namespace platform

#pragma once

// Threads: creation (also suspended), priorities, exit codes, and waiting on a thread's end
// through its handle.
//
// Linux cannot stop a running thread from outside safely, so SuspendThread of another,
// running thread only counts (the thread runs on until ResumeThread brings the count back);
// a suspended start and a thread suspending itself really wait. TerminateThread of another
// thread is refused for the same reason (its locks and heap would be left half-changed).

#include "platform/base/Types.h"
#include "platform/base/Waitable.h"

#include <functional>

#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

// The handheld's eight levels, 0 the most urgent.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
// CeSetThreadPriority's 0..255 scale; its last eight values are the levels above.
#define CE_THREAD_PRIORITY_BASE 248

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

namespace platform {

struct StartedThread {
    HANDLE handle = nullptr; // null when the thread could not be made (last error set)
    DWORD id = 0;
};

// Runs `body` on a new thread whose exit code is its result; `suspended` holds it until
// ResumeThread. The handle belongs to the caller. The framework's thread classes build on it.
StartedThread StartThread(std::function<DWORD()> body, bool suspended,
                          int priority = THREAD_PRIORITY_NORMAL);

} // namespace platform

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
// Both answer the previous suspend count, or 0xFFFFFFFF on failure.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);

// Never fails for a valid handle: levels above normal are kept but run at normal priority
// (an unprivileged Linux user cannot raise one), lower levels raise the thread's nice value.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL CeSetThreadPriority(HANDLE thread, int priority);
int CeGetThreadPriority(HANDLE thread);

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);
// Ends the calling thread when given its own handle; another thread: FALSE, ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

DWORD GetCurrentThreadId();
// A pseudo handle meaning "the calling thread" to the calls of this header.
HANDLE GetCurrentThread();

/*
 * Reads the kernel's own record of a thread's current system call from /proc to tell whether that
 * thread sleeps in a futex wait.
 */
#include "platform/testing/ThreadState.h"

#include <fstream>
#include <string>
#include <sys/syscall.h>

namespace platform::testing {

bool WaitsOnLock(pid_t thread) {
    constexpr unsigned long kFutexCommand = 0x7F; // without the private and clock flags
    constexpr unsigned long kFutexWait = 0;
    constexpr unsigned long kFutexWaitBitset = 9;
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string address, operation;
    // A running thread's file starts with a word, not a number, so this parse fails and gives
    // false.
    if (!(syscall >> number >> address >> operation) || number != SYS_futex)
        return false;
    const unsigned long command = std::stoul(operation, nullptr, 16) & kFutexCommand;
    return command == kFutexWait || command == kFutexWaitBitset;
}

} // namespace platform::testing

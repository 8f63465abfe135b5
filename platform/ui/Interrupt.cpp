/*
 * Turns SIGINT and SIGTERM into an orderly close of the program's window. The handler only writes
 * the signal's number to a pipe; a detached thread reads it and posts WM_CLOSE if the window
 * belongs to this process. Without such a window, or at a second signal, it ends the process with
 * _exit.
 */
#include "platform/ui/Interrupt.h"

#include "platform/base/Process.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace platform::ui {
namespace {

int interruptPipe[2] = {-1, -1}; // written by the handler, read by the watcher thread

extern "C" void OnInterrupt(int signal) {
    // A handler may call only async-signal-safe functions; write is one, window calls are not.
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(interruptPipe[1], &number, 1);
}

int NextInterrupt() {
    unsigned char number = 0;
    ssize_t got = 0;
    do
        got = read(interruptPipe[0], &number, 1);
    while (got < 0 && errno == EINTR);
    return got == 1 ? number : 0;
}

} // namespace

void CloseWindowOnInterrupt(const wchar_t* windowClass) {
    if (pipe2(interruptPipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::thread([windowClass] {
        int signal = NextInterrupt();
        if (signal == 0)
            return;
        HWND window = FindWindow(windowClass, nullptr);
        DWORD owner = 0;
        if (window)
            GetWindowThreadProcessId(window, &owner);
        if (window && owner == GetCurrentProcessId() && PostMessage(window, WM_CLOSE, 0, 0))
            signal = NextInterrupt();
        // SIGINT is 2, so the status is 130, as shells report it.
        _exit(128 + signal);
    }).detach();
}

} // namespace platform::ui

// Tallyroot: the traffic and cost statistics program.

#include "statistics/MainFrame.h"
#include "statistics/StatApp.h"

#include "platform/base/Process.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

CStatApp theApp;

namespace {

int interruptPipe[2] = {-1, -1};

extern "C" void OnInterrupt(int signal) {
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

// A TERM or Ctrl-C closes the frame, so that the store unregisters from the port switch and the
// mutex is released; a second signal ends the program at once.
void WatchInterrupts() {
    if (pipe2(interruptPipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::thread([] {
        int signal = NextInterrupt();
        if (signal == 0)
            return;
        HWND window = FindWindow(CMainFrame::kWindowClass, nullptr);
        DWORD owner = 0;
        if (window)
            GetWindowThreadProcessId(window, &owner);
        if (window && owner == GetCurrentProcessId() && PostMessage(window, WM_CLOSE, 0, 0))
            signal = NextInterrupt();
        _exit(128 + signal);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    WatchInterrupts();
    return platform::ui::RunApplication(argc, argv);
}

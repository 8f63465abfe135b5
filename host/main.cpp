// The host program kvgsm: the application object and the program's entry.

#include "host/GSMApp.h"

#include "platform/base/Process.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

CGSMApp theApp;

namespace {

int interruptPipe[2] = {-1, -1}; // written by the handler, read by the watcher thread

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

// Ctrl-C in the terminal that started the host (headless, the only way to end it) or a TERM
// closes this program's frame as a tap on its close would: the services shut down and the
// mutex is released, even with a modal box up. Without a frame of its own yet, or at a second
// signal when the close hangs, the program ends at once as the signal would have ended it.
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
        HWND frame = FindWindow(CGSMApp::kFrameWindowClass, nullptr);
        DWORD owner = 0;
        if (frame)
            GetWindowThreadProcessId(frame, &owner);
        if (frame && owner == GetCurrentProcessId() && PostMessage(frame, WM_CLOSE, 0, 0))
            signal = NextInterrupt();
        _exit(128 + signal);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    WatchInterrupts();
    return platform::ui::RunApplication(argc, argv);
}

// kvdevmgr: the device manager of a device root. One runs per root (a named mutex keeps it
// single); `make run` starts it, and so does the first open of a device it serves.

#include "platform/devmgr/DeviceManager.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/win/DeviceManagerProtocol.h"
#include "platform/win/Sync.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = write(stopPipe[1], &byte, 1);
}

int Listen() {
    const std::string name = platform::devmgr::SocketName(platform::DeviceRoot());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto count = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), count);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + count);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main() {
    HANDLE running = CreateMutex(nullptr, TRUE, platform::kDeviceManagerMutex);
    if (running == nullptr)
        return 1;
    // An existing mutex is either held by a running device manager or abandoned by one that
    // died; only the second may be taken over.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD taken = WaitForSingleObject(running, 0);
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED)
            return 0;
    }
    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        return 1;
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);

    platform::devmgr::DeviceManager manager;
    manager.LoadDrivers();
    // Listening comes last, so a program that connects finds every driver loaded.
    const int listener = Listen();
    if (listener < 0) {
        std::fprintf(stderr, "kvdevmgr: cannot listen\n");
        return 1;
    }
    // A device root that goes away (a test's temporary one) ends its device manager.
    // The root's folder is watched for its removal (a watch on the root itself only fires when
    // nothing holds it open any more).
    const std::filesystem::path root = platform::DeviceRoot();
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        inotify_add_watch(watch, root.parent_path().c_str(), IN_DELETE | IN_MOVED_FROM);
    while (true) {
        pollfd fds[3] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}, {watch, POLLIN, 0}};
        if (poll(fds, watch >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (watch >= 0 && fds[2].revents) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
            if (!std::filesystem::exists(root))
                break;
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                std::thread([&manager, client] { manager.Serve(client); }).detach();
        }
    }
    close(listener);
    manager.UnloadDrivers();
    ReleaseMutex(running);
    CloseHandle(running);
    // Threads still inside a driver call are not waited for.
    std::fflush(nullptr);
    _exit(0);
}

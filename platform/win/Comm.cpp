#include "platform/win/Comm.h"

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/base/StreamObject.h"
#include "platform/base/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const wchar_t* kBuiltInKey = L"Drivers\\BuiltIn";
constexpr const wchar_t* kSerialKeyFormat = L"Drivers\\BuiltIn\\Serial";
constexpr const wchar_t* kPortPrefix = L"COM";
constexpr const wchar_t* kPrefixValue = L"Prefix";
constexpr const wchar_t* kIndexValue = L"Index";
constexpr const wchar_t* kLinuxDeviceValue = L"LinuxDevice";

// The XON/XOFF characters and limits a fresh port reports, as the handheld's serial driver.
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
constexpr WORD kXonLimit = 512;
constexpr WORD kXoffLimit = 128;

// The port number of "COM<n>:" (the ':' optional), or nothing.
std::optional<DWORD> PortIndex(std::wstring_view name) {
    const std::wstring_view prefix = kPortPrefix;
    if (name.size() <= prefix.size())
        return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (static_cast<wchar_t>(std::towupper(name[i])) != prefix[i])
            return std::nullopt;
    name.remove_prefix(prefix.size());
    if (!name.empty() && name.back() == L':')
        name.remove_suffix(1);
    if (name.empty() || name.size() > 3)
        return std::nullopt;
    DWORD index = 0;
    for (wchar_t c : name) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        index = index * 10 + static_cast<DWORD>(c - L'0');
    }
    return index;
}

std::wstring QueryString(HKEY key, const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer / sizeof(wchar_t) * 2;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    buffer[MAX_PATH - 1] = 0;
    return buffer;
}

std::optional<DWORD> QueryDword(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// The Linux path of port `index`: the first "Drivers\BuiltIn" key with Prefix "COM" and that
// Index, as the handheld's device manager finds its drivers.
std::string LookupDevicePath(DWORD index) {
    HKEY builtIn = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kBuiltInKey, 0, KEY_READ, &builtIn) != ERROR_SUCCESS)
        return {};
    std::string path;
    for (DWORD i = 0; path.empty(); ++i) {
        wchar_t name[MAX_PATH] = {};
        DWORD nameLength = MAX_PATH;
        if (RegEnumKeyEx(builtIn, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY driver = nullptr;
        if (RegOpenKeyEx(builtIn, name, 0, KEY_READ, &driver) != ERROR_SUCCESS)
            continue;
        std::wstring prefix = QueryString(driver, kPrefixValue);
        std::transform(prefix.begin(), prefix.end(), prefix.begin(), ::towupper);
        if (prefix == kPortPrefix && QueryDword(driver, kIndexValue) == index)
            path = ToUtf8(QueryString(driver, kLinuxDeviceValue));
        RegCloseKey(driver);
    }
    RegCloseKey(builtIn);
    return path;
}

// Every blocking call of a thread sleeps on this thread's own eventfd, registered with the port
// while it waits, so that a wake-up meant for several waiters reaches each of them.
int ThreadWakeFd() {
    struct WakeFd {
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~WakeFd() {
            if (fd >= 0)
                close(fd);
        }
    };
    thread_local WakeFd wake;
    return wake.fd;
}

void DrainWakeFd(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = read(fd, &count, sizeof count);
}

std::optional<speed_t> SpeedFor(DWORD baud) {
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return std::nullopt;
    }
}

DWORD BaudFor(speed_t speed) {
    for (DWORD baud : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u,
                       230400u, 460800u, 921600u})
        if (SpeedFor(baud) == speed)
            return baud;
    return CBR_9600;
}

std::mutex openPortsLock;        // guards openPorts
std::set<std::string> openPorts; // Linux paths with an open handle in this process
constexpr const char* kMonitorSlot = "#monitor";

class SerialPort : public StreamObject {
public:
    // A port takes one handle with read or write access and one monitor handle without either.
    static std::shared_ptr<SerialPort> Open(const std::string& path, DWORD desiredAccess,
                                            DWORD& error) {
        const bool monitor = (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0;
        const std::string slot = monitor ? path + kMonitorSlot : path;
        {
            std::scoped_lock guard(openPortsLock);
            if (!openPorts.insert(slot).second) {
                error = ERROR_ACCESS_DENIED;
                return nullptr;
            }
        }
        auto port = std::shared_ptr<SerialPort>(new SerialPort(path, slot, desiredAccess));
        error = port->Init();
        if (error != ERROR_SUCCESS)
            return nullptr; // the destructor gives the path back
        return port;
    }

    ~SerialPort() override {
        if (fd >= 0)
            close(fd);
        if (arrivals >= 0)
            close(arrivals);
        if (arrivalsWake >= 0)
            close(arrivalsWake);
        if (farEndLines >= 0)
            close(farEndLines);
        if (farEndWatch >= 0)
            close(farEndWatch);
        std::scoped_lock guard(openPortsLock);
        openPorts.erase(slot);
    }

    DWORD Read(void* buffer, DWORD size, DWORD& bytesRead) override;
    DWORD Write(const void* data, DWORD size, DWORD& bytesWritten) override;
    DWORD Seek(LONGLONG, DWORD, ULONGLONG&) override { return ERROR_INVALID_FUNCTION; }
    DWORD SetEnd() override { return ERROR_INVALID_FUNCTION; }
    DWORD Size(ULONGLONG&) override { return ERROR_INVALID_FUNCTION; }
    DWORD Flush() override {
        if (IsGone())
            return ERROR_DEV_NOT_EXIST;
        return tcdrain(fd) == 0 || errno == EIO ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    }
    // The standard serial codes, as the comm calls; the multiplexer's own codes and every
    // other code are not supported by a plain port.
    DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD& bytesReturned) override;
    bool CanRead() const { return (access & GENERIC_READ) != 0; }
    bool CanWrite() const { return (access & GENERIC_WRITE) != 0; }

    DWORD GetState(DCB& out) {
        std::scoped_lock guard(lock);
        out = dcb;
        return ERROR_SUCCESS;
    }
    DWORD SetState(const DCB& wanted);
    DWORD GetTimeouts(COMMTIMEOUTS& out) {
        std::scoped_lock guard(lock);
        out = timeouts;
        return ERROR_SUCCESS;
    }
    DWORD SetTimeouts(const COMMTIMEOUTS& wanted) {
        std::scoped_lock guard(lock);
        timeouts = wanted;
        return ERROR_SUCCESS;
    }
    DWORD SetMask(DWORD wanted) {
        std::scoped_lock guard(lock);
        mask = wanted;
        ++maskChanges;
        WakeLocked();
        return ERROR_SUCCESS;
    }
    DWORD GetMask(DWORD& out) {
        std::scoped_lock guard(lock);
        out = mask;
        return ERROR_SUCCESS;
    }
    DWORD WaitEvent(DWORD& events);
    // A comm-event wait pending on another thread ends with the handle, as on the handheld;
    // without this the closing thread's stop would leave it asleep for ever.
    void HandleClosed() override {
        std::scoped_lock guard(lock);
        handleClosed = true;
        WakeLocked();
    }
    DWORD Purge(DWORD flags);
    DWORD ClearErrors(DWORD& errorsOut, COMSTAT* status);
    DWORD ModemStatus(DWORD& status) {
        std::scoped_lock guard(lock);
        status = ModemLinesLocked();
        return ERROR_SUCCESS;
    }
    DWORD Escape(DWORD function);
    DWORD RaiseErrors(DWORD errors) {
        std::scoped_lock guard(lock);
        lineErrors |= errors;
        errorEventPending = true;
        WakeLocked();
        return ERROR_SUCCESS;
    }

private:
    SerialPort(std::string devicePath, std::string openSlot, DWORD desiredAccess)
        : path(std::move(devicePath)), slot(std::move(openSlot)), access(desiredAccess) {}

    DWORD Init();
    bool IsGone() {
        std::scoped_lock guard(lock);
        return vanished;
    }
    // Bytes received and not yet read (no lock needed: the descriptor lives as long as this).
    DWORD InQueue() const {
        int count = 0;
        return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<DWORD>(count) : 0;
    }
    bool HungUp() const {
        pollfd p{fd, 0, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
    }
    DWORD ModemLinesLocked() { return vanished ? 0 : ModemLines(); }
    // The lines as the device reports them now; no lock needed.
    DWORD ModemLines() const;
    void OpenFarEndLines();
    // The far end's record; all zero when there is none or its publisher is gone. Reads only
    // descriptors that live as long as the port: needs no lock.
    TerminalLines FarEndLocked() const;
    // The same for the comm-event wait, from the record as last read: it is read again only
    // after a change notice, and its publisher is looked up only while that matters (ringing,
    // or a new rise), so that an answer's wake-up does not pay for the ring line.
    TerminalLines FarEndWatchedLocked();
    void PollLineErrorsLocked();
    static void Signal(int wakeFd) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
    }
    void WakeLocked() {
        for (int waiter : waiters)
            if (waiter != arrivalsWake)
                Signal(waiter);
        // Always, waiting or not: the next comm-event wait may begin with a sleep, and the
        // eventfd keeps the wake-up for it.
        if (arrivalsWake >= 0)
            Signal(arrivalsWake);
    }
    void MarkVanishedLocked() {
        if (!vanished) {
            vanished = true;
            WakeLocked();
        }
    }
    // Sleeps until the device has something for `events` (POLLIN / POLLOUT; 0 only notices a
    // hang-up), the port is woken, or `timeoutMs` (-1: none) passes. Called with `guard` held;
    // returns with it held.
    void SleepLocked(std::unique_lock<std::mutex>& guard, short events, int timeoutMs);
    // The comm-event wait's sleep: until bytes arrive (edge-triggered, so bytes already there
    // and reported do not keep it awake, and their reader need not wake it), the device hangs
    // up, or the port is woken. Same locking as SleepLocked.
    void SleepForArrivalLocked(std::unique_lock<std::mutex>& guard);
    void WaitEventFallbackSleepLocked(std::unique_lock<std::mutex>& guard, bool watchInput);

    const std::string path;
    const std::string slot; // the entry in openPorts
    const DWORD access;
    int fd = -1;
    bool isTerminalPair = false; // a pseudo-terminal: no modem lines, no error counters
    int farEndLines = -1;        // the lines file the far end of a pseudo-terminal publishes
    int farEndWatch = -1;        // inotify on it, so a change wakes a wait

    std::mutex lock; // guards everything below
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    DWORD mask = 0;
    std::uint64_t maskChanges = 0;  // a change releases a pending WaitCommEvent
    std::uint64_t abortChanges = 0; // PurgeComm's aborts release pending reads and writes
    std::uint64_t consumed = 0;     // bytes read (or purged) so far
    std::uint64_t reported = 0;     // consumed + queued when EV_RXCHAR was last reported
    DWORD lineErrors = 0;
    bool errorEventPending = false;
    bool vanished = false;
    bool vanishReported = false;
    bool handleClosed = false;
    DWORD lastModemLines = 0;
    std::uint32_t lastRingRises = 0; // the far end's count of rises last looked at
    TerminalLines farEndSeen{};      // the far end's record as last read
    bool farEndStale = true;         // a change notice came since (or nothing was read yet)
    serial_icounter_struct lastCounts{};
    bool haveCounts = false;
    std::vector<int> waiters; // wake fds of the threads sleeping in this port
    // A comm-event wait that sleeps without watching the input (its bytes are reported and not
    // yet read) needs the reader to wake it; only a second wait at the same time does that.
    std::vector<int> drainWaiters;
    // The arrivals watch: an epoll set with the device edge-triggered and arrivalsWake, owned
    // by one comm-event wait at a time (arrivalsBusy).
    int arrivals = -1;
    int arrivalsWake = -1;
    bool arrivalsBusy = false;
    // The last comm-event wait ended with EV_RXCHAR: the next one sleeps before it looks,
    // since everything that could end it since then has left a wake-up in the arrivals watch,
    // and looking at once would only meet the reader that report has just woken.
    bool arrivalJustReported = false;
};

DWORD SerialPort::Init() {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EBUSY ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return ERROR_DEV_NOT_EXIST; // not a terminal device
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &mode) != 0)
        return ERROR_GEN_FAILURE;

    int lines = 0;
    isTerminalPair = ioctl(fd, TIOCMGET, &lines) != 0;
    haveCounts = !isTerminalPair && ioctl(fd, TIOCGICOUNT, &lastCounts) == 0;
    if (isTerminalPair)
        OpenFarEndLines();

    // Without the arrivals watch every comm-event wait sleeps as a second one would.
    arrivals = epoll_create1(EPOLL_CLOEXEC);
    arrivalsWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event device{};
    device.events = EPOLLIN | EPOLLET;
    device.data.fd = fd;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = arrivalsWake;
    epoll_event farEnd{};
    farEnd.events = EPOLLIN;
    farEnd.data.fd = farEndWatch;
    if (arrivals < 0 || arrivalsWake < 0 || epoll_ctl(arrivals, EPOLL_CTL_ADD, fd, &device) != 0 ||
        epoll_ctl(arrivals, EPOLL_CTL_ADD, arrivalsWake, &wake) != 0 ||
        (farEndWatch >= 0 && epoll_ctl(arrivals, EPOLL_CTL_ADD, farEndWatch, &farEnd) != 0)) {
        if (arrivals >= 0)
            close(arrivals);
        arrivals = -1;
    }

    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = BaudFor(cfgetospeed(&mode));
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.XonLim = kXonLimit;
    dcb.XoffLim = kXoffLimit;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = kXonChar;
    dcb.XoffChar = kXoffChar;
    std::scoped_lock guard(lock);
    lastModemLines = ModemLinesLocked();
    lastRingRises = FarEndLocked().rises;
    return ERROR_SUCCESS;
}

DWORD SerialPort::ModemLines() const {
    if (isTerminalPair) {
        // No modem lines on a pseudo-terminal: the line is up while the other end is open, and
        // the ring line is what the far end publishes.
        return HungUp() ? 0
                        : MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | (FarEndLocked().lines & MS_RING_ON);
    }
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return 0;
    DWORD status = 0;
    if (lines & TIOCM_CTS)
        status |= MS_CTS_ON;
    if (lines & TIOCM_DSR)
        status |= MS_DSR_ON;
    if (lines & TIOCM_RNG)
        status |= MS_RING_ON;
    if (lines & TIOCM_CAR)
        status |= MS_RLSD_ON;
    return status;
}

void SerialPort::OpenFarEndLines() {
    struct stat terminal {};
    if (fstat(fd, &terminal) != 0)
        return;
    const std::string file = TerminalLinesPath(major(terminal.st_rdev), minor(terminal.st_rdev));
    farEndLines = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (farEndLines < 0)
        return; // nobody publishes lines for this terminal
    farEndWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (farEndWatch >= 0 && inotify_add_watch(farEndWatch, file.c_str(), IN_MODIFY) < 0) {
        close(farEndWatch);
        farEndWatch = -1;
    }
}

namespace {

TerminalLines ReadTerminalLines(int file) {
    TerminalLines published{};
    if (file < 0 ||
        pread(file, &published, sizeof published, 0) != static_cast<ssize_t>(sizeof published))
        return {};
    return published;
}

// A publisher that died with the ring line on must not ring for ever.
bool PublisherGone(const TerminalLines& published) {
    return published.publisher <= 0 || (kill(published.publisher, 0) != 0 && errno == ESRCH);
}

} // namespace

TerminalLines SerialPort::FarEndLocked() const {
    const TerminalLines published = ReadTerminalLines(farEndLines);
    return PublisherGone(published) ? TerminalLines{} : published;
}

TerminalLines SerialPort::FarEndWatchedLocked() {
    if (farEndLines < 0)
        return {};
    if (farEndStale || farEndWatch < 0) {
        farEndSeen = ReadTerminalLines(farEndLines);
        farEndStale = false;
    }
    if (farEndSeen.publisher <= 0)
        return {};
    // A dead publisher's record only matters when it would ring; otherwise the record reads
    // the same as none.
    const bool wouldRing = (farEndSeen.lines & MS_RING_ON) || farEndSeen.rises != lastRingRises;
    return wouldRing && PublisherGone(farEndSeen) ? TerminalLines{} : farEndSeen;
}

void SerialPort::PollLineErrorsLocked() {
    if (!haveCounts)
        return;
    serial_icounter_struct counts{};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return;
    DWORD found = 0;
    if (counts.frame != lastCounts.frame)
        found |= CE_FRAME;
    if (counts.parity != lastCounts.parity)
        found |= CE_RXPARITY;
    if (counts.overrun != lastCounts.overrun)
        found |= CE_OVERRUN;
    if (counts.buf_overrun != lastCounts.buf_overrun)
        found |= CE_RXOVER;
    if (counts.brk != lastCounts.brk)
        found |= CE_BREAK;
    lastCounts = counts;
    if (found) {
        lineErrors |= found;
        errorEventPending = true;
    }
}

void SerialPort::SleepLocked(std::unique_lock<std::mutex>& guard, short events, int timeoutMs) {
    const int wake = ThreadWakeFd();
    waiters.push_back(wake);
    guard.unlock();
    pollfd fds[3] = {{fd, events, 0}, {wake, POLLIN, 0}, {farEndWatch, POLLIN, 0}};
    const int ready = poll(fds, 3, timeoutMs); // a negative descriptor is left out
    guard.lock();
    waiters.erase(std::find(waiters.begin(), waiters.end(), wake));
    if (wake >= 0)
        DrainWakeFd(wake);
    if (farEndWatch >= 0 && (fds[2].revents & POLLIN)) {
        // The change notice is shared by every thread sleeping in this port: whoever takes it
        // wakes the others, also one about to sleep that has not looked yet.
        char events[1024];
        bool taken = false;
        while (read(farEndWatch, events, sizeof events) > 0)
            taken = true;
        if (taken) {
            farEndStale = true;
            WakeLocked();
        }
    }
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
        MarkVanishedLocked();
}

void SerialPort::SleepForArrivalLocked(std::unique_lock<std::mutex>& guard) {
    waiters.push_back(arrivalsWake);
    guard.unlock();
    epoll_event ready[3] = {};
    const int count = epoll_wait(arrivals, ready, 3, -1);
    guard.lock();
    waiters.erase(std::find(waiters.begin(), waiters.end(), arrivalsWake));
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.fd == arrivalsWake) {
            DrainWakeFd(arrivalsWake);
        } else if (ready[i].data.fd == farEndWatch) {
            // Shared with the threads sleeping in SleepLocked: taken here, passed on to them.
            char notices[1024];
            bool taken = false;
            while (read(farEndWatch, notices, sizeof notices) > 0)
                taken = true;
            if (taken) {
                farEndStale = true;
                WakeLocked();
            }
        } else if (ready[i].events & (EPOLLHUP | EPOLLERR)) {
            MarkVanishedLocked();
        }
    }
}

void SerialPort::WaitEventFallbackSleepLocked(std::unique_lock<std::mutex>& guard,
                                              bool watchInput) {
    const int wake = ThreadWakeFd();
    if (!watchInput)
        drainWaiters.push_back(wake);
    SleepLocked(guard, watchInput ? POLLIN : 0, -1);
    if (!watchInput)
        drainWaiters.erase(std::find(drainWaiters.begin(), drainWaiters.end(), wake));
}

int RemainingMs(std::optional<Clock::time_point> deadline) {
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, INT32_MAX)) : 0;
}

DWORD SerialPort::Read(void* buffer, DWORD size, DWORD& bytesRead) {
    bytesRead = 0;
    if (!CanRead())
        return ERROR_ACCESS_DENIED;
    std::unique_lock guard(lock);
    if (vanished)
        return ERROR_DEV_NOT_EXIST;
    if (size == 0)
        return ERROR_SUCCESS;
    const COMMTIMEOUTS t = timeouts;
    const bool atOnce = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                        t.ReadTotalTimeoutConstant == 0;
    const bool firstByte =
        t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
    std::optional<Clock::time_point> totalDeadline;
    if (firstByte)
        totalDeadline = Clock::now() + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
    else if (!atOnce && (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0))
        totalDeadline = Clock::now() + std::chrono::milliseconds(
                                           std::uint64_t{t.ReadTotalTimeoutMultiplier} * size +
                                           t.ReadTotalTimeoutConstant);
    const bool useInterval = !atOnce && !firstByte && t.ReadIntervalTimeout != 0;
    std::optional<Clock::time_point> intervalDeadline;
    const std::uint64_t aborts = abortChanges;

    auto* bytes = static_cast<char*>(buffer);
    while (true) {
        const ssize_t n = ::read(fd, bytes + bytesRead, size - bytesRead);
        if (n > 0) {
            bytesRead += static_cast<DWORD>(n);
            consumed += static_cast<std::uint64_t>(n);
            for (int waiter : drainWaiters)
                Signal(waiter);
            // An at-once read hands back what one read found; its caller reads again for more.
            if (bytesRead == size || firstByte || atOnce)
                return ERROR_SUCCESS;
            if (useInterval)
                intervalDeadline = Clock::now() + std::chrono::milliseconds(t.ReadIntervalTimeout);
            continue;
        }
        // With VMIN and VTIME 0 an empty line reads as 0 bytes, and so does a hung-up one.
        if ((n == 0 && HungUp()) || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            MarkVanishedLocked();
            return bytesRead > 0 ? ERROR_SUCCESS : ERROR_DEV_NOT_EXIST;
        }
        if (atOnce)
            return ERROR_SUCCESS;
        int waitMs = RemainingMs(totalDeadline);
        if (intervalDeadline) {
            const int interval = RemainingMs(intervalDeadline);
            waitMs = waitMs < 0 ? interval : std::min(waitMs, interval);
        }
        if (waitMs == 0)
            return ERROR_SUCCESS;
        SleepLocked(guard, POLLIN, waitMs);
        if (vanished)
            return bytesRead > 0 ? ERROR_SUCCESS : ERROR_DEV_NOT_EXIST;
        if (abortChanges != aborts)
            return ERROR_OPERATION_ABORTED;
    }
}

DWORD SerialPort::Write(const void* data, DWORD size, DWORD& bytesWritten) {
    bytesWritten = 0;
    if (!CanWrite())
        return ERROR_ACCESS_DENIED;
    std::unique_lock guard(lock);
    if (vanished)
        return ERROR_DEV_NOT_EXIST;
    std::optional<Clock::time_point> deadline;
    if (timeouts.WriteTotalTimeoutMultiplier != 0 || timeouts.WriteTotalTimeoutConstant != 0)
        deadline = Clock::now() + std::chrono::milliseconds(
                                      std::uint64_t{timeouts.WriteTotalTimeoutMultiplier} * size +
                                      timeouts.WriteTotalTimeoutConstant);
    const std::uint64_t aborts = abortChanges;
    const auto* bytes = static_cast<const char*>(data);
    while (bytesWritten < size) {
        const ssize_t n = ::write(fd, bytes + bytesWritten, size - bytesWritten);
        if (n > 0) {
            bytesWritten += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            MarkVanishedLocked();
            return ERROR_DEV_NOT_EXIST;
        }
        const int waitMs = RemainingMs(deadline);
        if (waitMs == 0)
            return ERROR_SUCCESS; // a write time-out hands back the count written
        SleepLocked(guard, POLLOUT, waitMs);
        if (vanished)
            return ERROR_DEV_NOT_EXIST;
        if (abortChanges != aborts)
            return ERROR_OPERATION_ABORTED;
    }
    return ERROR_SUCCESS;
}

DWORD SerialPort::SetState(const DCB& wanted) {
    std::scoped_lock guard(lock);
    if (vanished)
        return ERROR_DEV_NOT_EXIST;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return ERROR_GEN_FAILURE;
    const auto speed = SpeedFor(wanted.BaudRate);
    if (!speed || wanted.ByteSize < 5 || wanted.ByteSize > 8 || wanted.Parity > SPACEPARITY ||
        wanted.StopBits > TWOSTOPBITS || (wanted.StopBits == ONE5STOPBITS && wanted.ByteSize != 5))
        return ERROR_INVALID_PARAMETER;
    cfsetispeed(&mode, *speed);
    cfsetospeed(&mode, *speed);
    mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    mode.c_cflag |= sizes[wanted.ByteSize - 5] | CLOCAL | CREAD;
    switch (wanted.Parity) {
    case ODDPARITY:
        mode.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        mode.c_cflag |= PARENB;
        break;
    case MARKPARITY:
        mode.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        mode.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (wanted.StopBits != ONESTOPBIT)
        mode.c_cflag |= CSTOPB;
    if (wanted.fOutxCtsFlow || wanted.fRtsControl == RTS_CONTROL_HANDSHAKE)
        mode.c_cflag |= CRTSCTS;
    mode.c_iflag &= ~(IXON | IXOFF | INPCK);
    if (wanted.fOutX)
        mode.c_iflag |= IXON;
    if (wanted.fInX)
        mode.c_iflag |= IXOFF;
    if (wanted.fParity && wanted.Parity != NOPARITY)
        mode.c_iflag |= INPCK;
    mode.c_cc[VSTART] = static_cast<cc_t>(wanted.XonChar);
    mode.c_cc[VSTOP] = static_cast<cc_t>(wanted.XoffChar);
    if (tcsetattr(fd, TCSANOW, &mode) != 0)
        return ERROR_INVALID_PARAMETER;
    if (!isTerminalPair) {
        int dtr = TIOCM_DTR;
        int rts = TIOCM_RTS;
        ioctl(fd, wanted.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
        if (wanted.fRtsControl != RTS_CONTROL_HANDSHAKE)
            ioctl(fd, wanted.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rts);
    }
    dcb = wanted;
    dcb.DCBlength = sizeof(DCB);
    return ERROR_SUCCESS;
}

DWORD SerialPort::WaitEvent(DWORD& events) {
    events = 0;
    std::unique_lock guard(lock);
    const std::uint64_t myMask = maskChanges;
    const bool ownsArrivals = arrivals >= 0 && !arrivalsBusy;
    if (ownsArrivals)
        arrivalsBusy = true;
    struct Release {
        bool& busy;
        bool owned;
        ~Release() {
            if (owned)
                busy = false; // declared after the guard, this goes while it is held
        }
    } release{arrivalsBusy, ownsArrivals};
    bool sleepFirst = ownsArrivals && arrivalJustReported;
    arrivalJustReported = false;
    while (true) {
        if (handleClosed)
            return ERROR_INVALID_HANDLE;
        if (maskChanges != myMask)
            return ERROR_SUCCESS; // released by SetCommMask: the mask 0
        if (vanished) {
            if (vanishReported)
                return ERROR_DEV_NOT_EXIST;
            vanishReported = true;
            if (mask & EV_DISC) {
                events = EV_DISC;
                return ERROR_SUCCESS;
            }
            if (mask & EV_ERR) {
                events = EV_ERR;
                return ERROR_SUCCESS;
            }
            return ERROR_DEV_NOT_EXIST;
        }
        if (mask == 0)
            return ERROR_INVALID_PARAMETER; // nothing could ever end the wait
        if (sleepFirst) {
            sleepFirst = false;
            SleepForArrivalLocked(guard);
            continue;
        }

        // The device is asked outside the lock, so that the reader a report has just woken
        // does not find this wait holding it. A read in between makes the queue count stale
        // (the bytes would count twice): then it is asked again.
        const std::uint64_t consumedBefore = consumed;
        guard.unlock();
        const DWORD queued = InQueue();
        const DWORD deviceLines = isTerminalPair ? 0 : ModemLines();
        guard.lock();
        if (consumed != consumedBefore || maskChanges != myMask || vanished || handleClosed)
            continue;
        // A pseudo-terminal's lines are up until it hangs up, and a hang-up reaches this wait
        // through its sleep, which marks the port vanished: no need to ask on every pass.
        const TerminalLines farEnd = FarEndWatchedLocked();
        const DWORD lines = isTerminalPair
                                ? MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | (farEnd.lines & MS_RING_ON)
                                : deviceLines;
        const std::uint64_t arrived = consumed + queued;
        if ((mask & EV_RXCHAR) && arrived > reported) {
            events |= EV_RXCHAR;
            reported = arrived;
        }
        PollLineErrorsLocked();
        if ((mask & EV_ERR) && errorEventPending) {
            events |= EV_ERR;
            errorEventPending = false;
        }
        const DWORD changed = lines ^ lastModemLines;
        lastModemLines = lines;
        if (changed & MS_CTS_ON)
            events |= mask & EV_CTS;
        if (changed & MS_DSR_ON)
            events |= mask & EV_DSR;
        if (changed & MS_RLSD_ON)
            events |= mask & EV_RLSD;
        if ((changed & MS_RING_ON) && (lines & MS_RING_ON))
            events |= mask & EV_RING;
        if (farEndLines >= 0) {
            if (farEnd.publisher != 0 && farEnd.rises != lastRingRises) {
                lastRingRises = farEnd.rises;
                events |= mask & EV_RING;
            }
        }
        if (events != 0) {
            arrivalJustReported = ownsArrivals && (events & EV_RXCHAR);
            return ERROR_SUCCESS;
        }
        if (vanished)
            continue;

        if (ownsArrivals) {
            SleepForArrivalLocked(guard);
            continue;
        }
        // Bytes already reported and still unread would not let poll sleep; the reader wakes
        // this wait when it takes them.
        WaitEventFallbackSleepLocked(guard, (mask & EV_RXCHAR) && queued == 0);
    }
}

DWORD SerialPort::Purge(DWORD flags) {
    std::scoped_lock guard(lock);
    if (vanished)
        return ERROR_DEV_NOT_EXIST;
    if (flags & PURGE_RXCLEAR) {
        // Counted as taken, so that a comm-event wait asking the queue meanwhile asks again.
        consumed += InQueue();
        tcflush(fd, TCIFLUSH);
        reported = consumed; // purged bytes must not hide the next arrival
    }
    if (flags & PURGE_TXCLEAR)
        tcflush(fd, TCOFLUSH);
    if (flags & (PURGE_RXABORT | PURGE_TXABORT)) {
        ++abortChanges;
        WakeLocked();
    }
    return ERROR_SUCCESS;
}

DWORD SerialPort::ClearErrors(DWORD& errorsOut, COMSTAT* status) {
    std::scoped_lock guard(lock);
    if (vanished && vanishReported)
        return ERROR_INVALID_HANDLE;
    PollLineErrorsLocked();
    errorsOut = lineErrors;
    lineErrors = 0;
    errorEventPending = false;
    if (status) {
        *status = COMSTAT{};
        status->cbInQue = vanished ? 0 : InQueue();
        int pending = 0;
        if (!vanished && ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0)
            status->cbOutQue = static_cast<DWORD>(pending);
    }
    return ERROR_SUCCESS;
}

DWORD SerialPort::Escape(DWORD function) {
    std::scoped_lock guard(lock);
    if (vanished)
        return ERROR_DEV_NOT_EXIST;
    int bits = 0;
    unsigned long request = 0;
    switch (function) {
    case SETDTR:
        bits = TIOCM_DTR;
        request = TIOCMBIS;
        break;
    case CLRDTR:
        bits = TIOCM_DTR;
        request = TIOCMBIC;
        break;
    case SETRTS:
        bits = TIOCM_RTS;
        request = TIOCMBIS;
        break;
    case CLRRTS:
        bits = TIOCM_RTS;
        request = TIOCMBIC;
        break;
    case SETXOFF:
        return tcflow(fd, TCOOFF) == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    case SETXON:
        return tcflow(fd, TCOON) == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    case SETBREAK:
        ioctl(fd, TIOCSBRK);
        return ERROR_SUCCESS;
    case CLRBREAK:
        ioctl(fd, TIOCCBRK);
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // A pseudo-terminal has no modem lines to set; the request is done as far as it can be.
    if (isTerminalPair)
        return ERROR_SUCCESS;
    return ioctl(fd, request, &bits) == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

namespace {

// Copies a value into a control call's output when it fits.
template <typename T> DWORD Output(const T& value, void* out, DWORD outSize, DWORD& returned) {
    if (out == nullptr || outSize < sizeof(T))
        return ERROR_INVALID_PARAMETER;
    std::memcpy(out, &value, sizeof(T));
    returned = sizeof(T);
    return ERROR_SUCCESS;
}

template <typename T> bool Input(const void* in, DWORD inSize, T& value) {
    if (in == nullptr || inSize < sizeof(T))
        return false;
    std::memcpy(&value, in, sizeof(T));
    return true;
}

} // namespace

DWORD SerialPort::IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                            DWORD& bytesReturned) {
    bytesReturned = 0;
    switch (code) {
    case IOCTL_SERIAL_SET_BREAK_ON:
        return Escape(SETBREAK);
    case IOCTL_SERIAL_SET_BREAK_OFF:
        return Escape(CLRBREAK);
    case IOCTL_SERIAL_SET_DTR:
        return Escape(SETDTR);
    case IOCTL_SERIAL_CLR_DTR:
        return Escape(CLRDTR);
    case IOCTL_SERIAL_SET_RTS:
        return Escape(SETRTS);
    case IOCTL_SERIAL_CLR_RTS:
        return Escape(CLRRTS);
    case IOCTL_SERIAL_SET_XOFF:
        return Escape(SETXOFF);
    case IOCTL_SERIAL_SET_XON:
        return Escape(SETXON);
    case IOCTL_SERIAL_GET_WAIT_MASK: {
        DWORD value = 0;
        GetMask(value);
        return Output(value, out, outSize, bytesReturned);
    }
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        DWORD value = 0;
        return Input(in, inSize, value) ? SetMask(value) : ERROR_INVALID_PARAMETER;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK: {
        if (out == nullptr || outSize < sizeof(DWORD))
            return ERROR_INVALID_PARAMETER;
        DWORD events = 0;
        const DWORD error = WaitEvent(events);
        if (error == ERROR_SUCCESS)
            Output(events, out, outSize, bytesReturned);
        return error;
    }
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        SERIAL_DEV_STATUS status{};
        const DWORD error = ClearErrors(status.Errors, &status.ComStat);
        return error != ERROR_SUCCESS ? error : Output(status, out, outSize, bytesReturned);
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
        DWORD status = 0;
        ModemStatus(status);
        return Output(status, out, outSize, bytesReturned);
    }
    case IOCTL_SERIAL_GET_PROPERTIES: {
        COMMPROP properties{};
        properties.wPacketLength = sizeof(COMMPROP);
        properties.dwMaxBaud = 0x10000000u; // user-settable
        properties.dwSettableBaud = 0x10000000u;
        properties.wSettableData = 0x000F;
        return Output(properties, out, outSize, bytesReturned);
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
        COMMTIMEOUTS value{};
        return Input(in, inSize, value) ? SetTimeouts(value) : ERROR_INVALID_PARAMETER;
    }
    case IOCTL_SERIAL_GET_TIMEOUTS: {
        COMMTIMEOUTS value{};
        GetTimeouts(value);
        return Output(value, out, outSize, bytesReturned);
    }
    case IOCTL_SERIAL_PURGE: {
        DWORD flags = 0;
        if (!Input(in, inSize, flags) ||
            (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)))
            return ERROR_INVALID_PARAMETER;
        return Purge(flags);
    }
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
        return ERROR_SUCCESS; // the kernel sizes its buffers
    case IOCTL_SERIAL_IMMEDIATE_CHAR: {
        char c = 0;
        DWORD written = 0;
        return Input(in, inSize, c) ? Write(&c, 1, written) : ERROR_INVALID_PARAMETER;
    }
    case IOCTL_SERIAL_GET_DCB: {
        DCB value{};
        GetState(value);
        return Output(value, out, outSize, bytesReturned);
    }
    case IOCTL_SERIAL_SET_DCB: {
        DCB value{};
        return Input(in, inSize, value) ? SetState(value) : ERROR_INVALID_PARAMETER;
    }
    default:
        return ERROR_NOT_SUPPORTED;
    }
}

std::shared_ptr<StreamObject> OpenSerialPort(std::wstring_view name, DWORD desiredAccess, DWORD,
                                             DWORD, DWORD flags, DWORD& error) {
    if (flags & FILE_FLAG_OVERLAPPED) {
        error = ERROR_INVALID_PARAMETER; // the handheld has no overlapped I/O
        return nullptr;
    }
    const auto index = PortIndex(name);
    const std::string path = index ? LookupDevicePath(*index) : std::string();
    if (path.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return SerialPort::Open(path, desiredAccess, error);
}

const bool registered = [] {
    RegisterDeviceName(kPortPrefix, OpenSerialPort);
    return true;
}();

std::shared_ptr<SerialPort> PortOf(HANDLE file) {
    auto port = LookupHandleAs<SerialPort>(file);
    if (!port)
        SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

BOOL Answer(DWORD error) {
    if (error == ERROR_SUCCESS)
        return TRUE;
    SetLastError(error);
    return FALSE;
}

} // namespace

bool SetSerialPortDevice(std::wstring_view portName, std::string_view linuxPath) {
    (void)registered;
    const auto index = PortIndex(portName);
    if (!index)
        return false;
    const std::wstring keyName = kSerialKeyFormat + std::to_wstring(*index);
    if (linuxPath.empty())
        return RegDeleteKey(HKEY_LOCAL_MACHINE, keyName.c_str()) == ERROR_SUCCESS;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &key, &disposition) != ERROR_SUCCESS)
        return false;
    const std::wstring prefix = kPortPrefix;
    const std::wstring device = FromUtf8(linuxPath);
    const DWORD portIndex = *index;
    bool ok =
        RegSetValueEx(key, kPrefixValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(prefix.c_str()),
                      static_cast<DWORD>((prefix.size() + 1) * 2)) == ERROR_SUCCESS &&
        RegSetValueEx(key, kIndexValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&portIndex),
                      sizeof portIndex) == ERROR_SUCCESS &&
        RegSetValueEx(key, kLinuxDeviceValue, 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(device.c_str()),
                      static_cast<DWORD>((device.size() + 1) * 2)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

std::string TerminalLinesPath(unsigned major, unsigned minor) {
    return "/tmp/kv-tty-lines-" + std::to_string(getuid()) + "/" + std::to_string(major) + "." +
           std::to_string(minor);
}

bool RaiseCommErrors(HANDLE port, DWORD errors) {
    auto serial = PortOf(port);
    return serial && serial->RaiseErrors(errors) == ERROR_SUCCESS;
}

} // namespace platform

using platform::Answer;
using platform::PortOf;

namespace {

// The comm calls on a handle that is not a plain serial port (a multiplexer port) become
// device control with the standard serial codes, as on the handheld.
bool IsOtherStream(HANDLE file) {
    return platform::LookupHandleAs<platform::SerialPort>(file) == nullptr &&
           platform::LookupHandleAs<platform::StreamObject>(file) != nullptr;
}

BOOL CommIo(HANDLE file, DWORD code, const void* in, DWORD inSize, void* out = nullptr,
            DWORD outSize = 0) {
    DWORD returned = 0;
    return DeviceIoControl(file, code, const_cast<void*>(in), inSize, out, outSize, &returned,
                           nullptr);
}

} // namespace

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    if (IsOtherStream(file))
        return dcb ? CommIo(file, IOCTL_SERIAL_GET_DCB, nullptr, 0, dcb, sizeof(DCB))
                   : Answer(ERROR_INVALID_PARAMETER);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!dcb)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->GetState(*dcb));
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    if (IsOtherStream(file))
        return dcb ? CommIo(file, IOCTL_SERIAL_SET_DCB, dcb, sizeof(DCB))
                   : Answer(ERROR_INVALID_PARAMETER);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!dcb)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->SetState(*dcb));
}

BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    if (IsOtherStream(file))
        return timeouts ? CommIo(file, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, timeouts,
                                 sizeof(COMMTIMEOUTS))
                        : Answer(ERROR_INVALID_PARAMETER);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!timeouts)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->GetTimeouts(*timeouts));
}

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    if (IsOtherStream(file))
        return timeouts ? CommIo(file, IOCTL_SERIAL_SET_TIMEOUTS, timeouts, sizeof(COMMTIMEOUTS))
                        : Answer(ERROR_INVALID_PARAMETER);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!timeouts)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->SetTimeouts(*timeouts));
}

BOOL SetCommMask(HANDLE file, DWORD eventMask) {
    if (IsOtherStream(file))
        return CommIo(file, IOCTL_SERIAL_SET_WAIT_MASK, &eventMask, sizeof eventMask);
    auto port = PortOf(file);
    return port ? Answer(port->SetMask(eventMask)) : FALSE;
}

BOOL GetCommMask(HANDLE file, LPDWORD eventMask) {
    if (IsOtherStream(file))
        return eventMask
                   ? CommIo(file, IOCTL_SERIAL_GET_WAIT_MASK, nullptr, 0, eventMask, sizeof(DWORD))
                   : Answer(ERROR_INVALID_PARAMETER);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!eventMask)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->GetMask(*eventMask));
}

BOOL WaitCommEvent(HANDLE file, LPDWORD eventMask, OVERLAPPED* overlapped) {
    if (IsOtherStream(file)) {
        if (!eventMask || overlapped)
            return Answer(ERROR_INVALID_PARAMETER);
        *eventMask = 0;
        return CommIo(file, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, eventMask, sizeof(DWORD));
    }
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!eventMask || overlapped)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->WaitEvent(*eventMask));
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    if (IsOtherStream(file))
        return CommIo(file, IOCTL_SERIAL_PURGE, &flags, sizeof flags);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->Purge(flags));
}

BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status) {
    if (IsOtherStream(file)) {
        SERIAL_DEV_STATUS device{};
        const BOOL ok =
            CommIo(file, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &device, sizeof device);
        if (ok && errors)
            *errors = device.Errors;
        if (ok && status)
            *status = device.ComStat;
        return ok;
    }
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    DWORD found = 0;
    const DWORD result = port->ClearErrors(found, status);
    if (errors)
        *errors = found;
    return Answer(result);
}

BOOL GetCommModemStatus(HANDLE file, LPDWORD modemStatus) {
    if (IsOtherStream(file))
        return modemStatus ? CommIo(file, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, modemStatus,
                                    sizeof(DWORD))
                           : Answer(ERROR_INVALID_PARAMETER);
    auto port = PortOf(file);
    if (!port)
        return FALSE;
    if (!modemStatus)
        return Answer(ERROR_INVALID_PARAMETER);
    return Answer(port->ModemStatus(*modemStatus));
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    if (IsOtherStream(file)) {
        static constexpr std::pair<DWORD, DWORD> codes[] = {
            {SETXOFF, IOCTL_SERIAL_SET_XOFF},      {SETXON, IOCTL_SERIAL_SET_XON},
            {SETRTS, IOCTL_SERIAL_SET_RTS},        {CLRRTS, IOCTL_SERIAL_CLR_RTS},
            {SETDTR, IOCTL_SERIAL_SET_DTR},        {CLRDTR, IOCTL_SERIAL_CLR_DTR},
            {SETBREAK, IOCTL_SERIAL_SET_BREAK_ON}, {CLRBREAK, IOCTL_SERIAL_SET_BREAK_OFF}};
        for (const auto& [escape, code] : codes)
            if (escape == function)
                return CommIo(file, code, nullptr, 0);
        return Answer(ERROR_INVALID_PARAMETER);
    }
    auto port = PortOf(file);
    return port ? Answer(port->Escape(function)) : FALSE;
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) {
    if (IsOtherStream(file)) {
        const SERIAL_QUEUE_SIZES sizes{inQueue, outQueue};
        return CommIo(file, IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes, sizeof sizes);
    }
    return PortOf(file) ? TRUE : FALSE;
}

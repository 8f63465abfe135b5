// Windows between the programs of one device root.
//
// <root>/.run/window-handles holds the next free window handle value; each program takes a
// block of values under flock, so handles are unique across the device root and never reused.
// <root>/.run/windows lists every program's top-level windows (handle, owner pid and start
// time, thread, visibility, class, title and program file as UTF-16), rewritten whole under flock;
// entries of programs that ended are dropped by whoever reads them. Each program that has a
// top-level window listens on a Unix-domain socket in the abstract namespace, named after a hash of
// the device root and its pid: nothing is left on disk when a program dies, and a dead peer refuses
// the connection at once. A request carries values only (and WM_COPYDATA's copied block), never
// pointers.

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/Module.h"
#include "platform/base/TextCodec.h"
#include "platform/win/DeviceManagerProtocol.h"
#include "platform/win/WindowInternal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

namespace platform::detail {
namespace {

constexpr DWORD firstWindowValue = 0x00010000;
constexpr DWORD lastWindowValue = 0xFFFE0000; // above: procedure tokens, see Window.cpp
constexpr DWORD handleBlock = 64;
constexpr std::size_t maxTextUnits = 0xFFFF;
constexpr std::uint32_t maxCopyBytes = 64u * 1024u * 1024u;

struct TableEntry {
    DWORD value = 0;
    int pid = 0;
    std::uint64_t started = 0;
    DWORD threadId = 0;
    std::uint32_t flags = 0; // kEntryVisible
    std::u16string className;
    std::u16string title;
    std::u16string programFile;
};

constexpr std::uint32_t kEntryVisible = 1;

struct RequestHeader {
    std::uint32_t kind;
    std::uint32_t hwnd;
    std::uint32_t message;
    std::uint32_t flags;
    std::uint64_t wParam;
    std::int64_t lParam;
    std::uint64_t copyTag;
    std::uint32_t copyLength;
    std::uint32_t reserved;
};

struct ReplyHeader {
    std::int64_t result;
    std::uint32_t ok;
    std::uint32_t error;
};

std::filesystem::path RunDirectory() {
    auto run = DeviceRoot() / ".run";
    std::error_code ignored;
    std::filesystem::create_directories(run, ignored);
    return run;
}

// Start time of a process in clock ticks since boot (0 when it does not exist), so that a
// pid reused by a new program is not taken for the old one.
std::uint64_t ProcessStartTime(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Fields after the command name start with the state (field 3); start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field))
            return 0;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

std::uint64_t OwnStartTime() {
    static const std::uint64_t started = ProcessStartTime(getpid());
    return started;
}

bool IsAlive(const TableEntry& entry) {
    return entry.pid > 0 && ProcessStartTime(entry.pid) == entry.started;
}

// Whether a process can still answer a call: gone (or a zombie), stopped, or running.
enum class Peer { Gone, Stopped, Running };

Peer PeerState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return Peer::Gone;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return Peer::Gone;
    switch (line[close + 2]) {
    case 'Z':
    case 'X':
        return Peer::Gone;
    case 'T':
    case 't':
        return Peer::Stopped;
    default:
        return Peer::Running;
    }
}

bool CanAnswer(int pid) {
    return PeerState(pid) == Peer::Running;
}

// Fails a call to a peer that cannot answer: a gone one's window is invalid (and its route
// goes), a stopped one times out (it may be continued).
bool FailUnanswerable(const RemoteWindow& target);

// An open file held under flock for the life of the object. A program stopped while it holds
// the lock (SIGSTOP, a debugger) must not stop every other program of the device root: after
// kLockWaitMs the file counts as unavailable and the call fails as if it could not be opened.
class LockedFile {
public:
    static constexpr int kLockWaitMs = 2000;

    explicit LockedFile(const std::filesystem::path& path)
        : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd < 0)
            return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
        while (flock(fd, LOCK_EX | LOCK_NB) < 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                close(fd);
                fd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LockedFile() {
        if (fd >= 0)
            close(fd); // releases the lock
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool ok() const { return fd >= 0; }

    std::string ReadAll() const {
        std::string bytes;
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const auto got = pread(fd, buffer, sizeof buffer, offset);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        return bytes;
    }

    // Written over in place and cut to its new length after: emptying the file first gave its
    // blocks back at every change, and on a file system that discards freed blocks at once each
    // change then waited for the disk.
    bool WriteAll(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto wrote =
                pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        struct stat status {};
        if (fstat(fd, &status) < 0)
            return false;
        return status.st_size <= static_cast<off_t>(bytes.size()) ||
               ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    }

private:
    int fd;
};

template <class T> void Append(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T> bool Take(const std::string& bytes, std::size_t& at, T* value) {
    if (bytes.size() - at < sizeof(T))
        return false;
    std::memcpy(value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return true;
}

std::string Serialize(const std::vector<TableEntry>& entries) {
    std::string bytes;
    for (const auto& entry : entries) {
        Append(bytes, entry.value);
        Append(bytes, static_cast<std::int32_t>(entry.pid));
        Append(bytes, entry.started);
        Append(bytes, entry.threadId);
        Append(bytes, entry.flags);
        Append(bytes, static_cast<std::uint16_t>(entry.className.size()));
        Append(bytes, static_cast<std::uint16_t>(entry.title.size()));
        Append(bytes, static_cast<std::uint16_t>(entry.programFile.size()));
        for (const auto* text : {&entry.className, &entry.title, &entry.programFile})
            bytes.append(reinterpret_cast<const char*>(text->data()),
                         text->size() * sizeof(char16_t));
    }
    return bytes;
}

// A damaged tail (a writer that died mid-write) ends the list; what came before is kept.
std::vector<TableEntry> Parse(const std::string& bytes) {
    std::vector<TableEntry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        TableEntry entry;
        std::int32_t pid = 0;
        std::uint16_t classLength = 0;
        std::uint16_t titleLength = 0;
        std::uint16_t programLength = 0;
        if (!Take(bytes, at, &entry.value) || !Take(bytes, at, &pid) ||
            !Take(bytes, at, &entry.started) || !Take(bytes, at, &entry.threadId) ||
            !Take(bytes, at, &entry.flags) || !Take(bytes, at, &classLength) ||
            !Take(bytes, at, &titleLength) || !Take(bytes, at, &programLength))
            break;
        const std::size_t textBytes =
            (std::size_t{classLength} + titleLength + programLength) * sizeof(char16_t);
        if (bytes.size() - at < textBytes)
            break;
        entry.pid = pid;
        for (auto [text, length] :
             {std::pair{&entry.className, classLength}, std::pair{&entry.title, titleLength},
              std::pair{&entry.programFile, programLength}}) {
            text->resize(length);
            std::memcpy(text->data(), bytes.data() + at, length * sizeof(char16_t));
            at += length * sizeof(char16_t);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Runs change on the table under its lock; writes back when change answers true.
// False when the table's lock was not had in time (a program stopped or hung holding it).
template <class Change> bool EditTable(const std::filesystem::path& run, Change change) {
    LockedFile file(run / "windows");
    if (!file.ok())
        return false;
    auto entries = Parse(file.ReadAll());
    if (change(entries))
        file.WriteAll(Serialize(entries));
    return true;
}

// The live entries of the table, dropping those of programs that ended; none when the table
// could not be read.
std::optional<std::vector<TableEntry>> ReadLiveEntries() {
    std::vector<TableEntry> live;
    const bool read = EditTable(RunDirectory(), [&](std::vector<TableEntry>& entries) {
        const auto before = entries.size();
        std::erase_if(entries, [](const TableEntry& entry) { return !IsAlive(entry); });
        live = entries;
        return entries.size() != before;
    });
    if (!read)
        return std::nullopt;
    return live;
}

std::u16string Clip(const std::wstring& text) {
    auto utf16 = ToUtf16(text);
    if (utf16.size() > maxTextUnits)
        utf16.resize(maxTextUnits);
    return utf16;
}

// What another program's GetWindowModuleFileName answers for this program's windows.
const std::u16string& OwnProgramFile() {
    static const std::u16string file = [] {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileName(nullptr, path, MAX_PATH);
        return Clip(std::wstring(path, length < MAX_PATH ? length : 0));
    }();
    return file;
}

std::string SocketName(const std::filesystem::path& root, int pid) {
    std::ostringstream name;
    name << "kvwin-" << std::hex << std::hash<std::string>{}(root.string()) << std::dec << "-"
         << pid;
    return name.str();
}

sockaddr_un SocketAddress(const std::string& name, socklen_t* length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract namespace: a leading NUL, no file.
    const auto count = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), count);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + count);
    return address;
}

using devmgr::ReadExactly;
using devmgr::WriteExactly;

ReplyHeader Serve(const RequestHeader& request, std::vector<char>& data) {
    ReplyHeader reply{0, 0, 0};
    const HWND hwnd = ToHwnd(request.hwnd);
    auto window = FindLocalWindow(hwnd);
    if (!window) {
        reply.error = ERROR_INVALID_WINDOW_HANDLE;
        return reply;
    }
    const auto wParam = static_cast<WPARAM>(request.wParam);
    auto lParam = static_cast<LPARAM>(request.lParam);
    COPYDATASTRUCT copy{};
    if (request.message == WM_COPYDATA) {
        copy.dwData = static_cast<ULONG_PTR>(request.copyTag);
        copy.cbData = request.copyLength;
        copy.lpData = data.empty() ? nullptr : data.data();
        lParam = reinterpret_cast<LPARAM>(&copy);
    }
    BOOL ok = FALSE;
    switch (static_cast<RemoteKind>(request.kind)) {
    case RemoteKind::Post:
        ok = PostMessage(hwnd, request.message, wParam, lParam);
        break;
    case RemoteKind::Notify:
        ok = SendNotifyMessage(hwnd, request.message, wParam, lParam);
        break;
    case RemoteKind::Send: {
        if ((request.flags & SMTO_ABORTIFHUNG) && IsHung(*window->queue)) {
            SetLastError(ERROR_TIMEOUT);
            break;
        }
        DWORD_PTR result = 0;
        ok = static_cast<BOOL>(SendMessageTimeout(hwnd, request.message, wParam, lParam,
                                                  SMTO_NORMAL, INFINITE, &result));
        reply.result = static_cast<std::int64_t>(result);
        break;
    }
    case RemoteKind::Foreground:
        ok = SetForegroundWindow(hwnd);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    }
    reply.ok = ok ? 1 : 0;
    reply.error = ok ? 0 : GetLastError();
    return reply;
}

void ServeConnection(int fd) {
    for (;;) {
        RequestHeader request{};
        if (!ReadExactly(fd, &request, sizeof request))
            break;
        if (request.copyLength > maxCopyBytes)
            break; // not one of ours
        std::vector<char> data(request.copyLength);
        if (!data.empty() && !ReadExactly(fd, data.data(), data.size()))
            break;
        const ReplyHeader reply = Serve(request, data);
        if (!WriteExactly(fd, &reply, sizeof reply))
            break;
    }
    close(fd);
}

struct Server {
    std::mutex lock;                         // guards listening
    std::set<std::string> listening;         // device roots served
    std::set<std::filesystem::path> runDirs; // where our windows were listed
};

Server& server() {
    static auto* state = new Server; // never destroyed: its threads outlive static objects
    return *state;
}

void StartServing(const std::filesystem::path& root, const std::filesystem::path& run) {
    auto& state = server();
    std::scoped_lock guard(state.lock);
    state.runDirs.insert(run);
    if (!state.listening.insert(root.string()).second)
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    socklen_t length = 0;
    auto address = SocketAddress(SocketName(root, getpid()), &length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) < 0 || listen(fd, 16) < 0) {
        close(fd);
        state.listening.erase(root.string());
        return;
    }
    std::thread([fd] {
        for (;;) {
            const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            std::thread(ServeConnection, connection).detach();
        }
    }).detach();
}

// Takes our entries out of the tables when the program ends normally; after a crash the
// readers drop them.
struct ExitCleanup {
    ~ExitCleanup() {
        std::set<std::filesystem::path> runDirs;
        {
            auto& state = server();
            std::scoped_lock guard(state.lock);
            runDirs = state.runDirs;
        }
        const int pid = getpid();
        for (const auto& run : runDirs) {
            if (!std::filesystem::exists(run))
                continue;
            EditTable(run, [&](std::vector<TableEntry>& entries) {
                return std::erase_if(entries,
                                     [&](const TableEntry& entry) { return entry.pid == pid; }) > 0;
            });
        }
    }
} exitCleanup;

// Open connections to other programs, reused between calls; a connection is out of the pool
// while a call uses it, so nested calls open their own.
struct ConnectionPool {
    std::mutex lock; // guards idle
    std::multimap<std::string, int> idle;
};

ConnectionPool& pool() {
    static auto* connections = new ConnectionPool;
    return *connections;
}

// A call that only hands a message over is answered by the peer's listening thread at once; a
// peer that has not answered within this time is hung, whatever the caller's time-out.
constexpr DWORD handOverAnswerMs = 5000;
// How often a waiting call looks whether the peer can still answer.
constexpr int peerCheckMs = 100;

int Connect(const std::string& name) {
    {
        auto& connections = pool();
        std::scoped_lock guard(connections.lock);
        auto found = connections.idle.find(name);
        if (found != connections.idle.end()) {
            const int fd = found->second;
            connections.idle.erase(found);
            return fd;
        }
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    socklen_t length = 0;
    auto address = SocketAddress(name, &length);
    // Non-blocking: a peer that stopped accepting has a full backlog, and a blocking connect
    // would wait for it for ever.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), length) < 0 ||
        fcntl(fd, F_SETFL, flags) < 0) {
        const int error = errno; // EAGAIN: the peer's backlog is full, it may accept later
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Writes the request, giving up when the peer cannot answer or the deadline passes (a peer
// that reads nothing more fills the socket's buffer); `stalled` tells that from a broken
// connection.
bool SendRequest(int fd, const char* data, std::size_t size, int pid, Clock::time_point deadline,
                 bool* stalled = nullptr) {
    if (stalled)
        *stalled = false;
    std::size_t done = 0;
    while (done < size) {
        const auto wrote = send(fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!CanAnswer(pid) || Clock::now() >= deadline) {
            if (stalled)
                *stalled = true;
            return false;
        }
        pollfd entry{fd, POLLOUT, 0};
        poll(&entry, 1, peerCheckMs);
    }
    return true;
}

void GiveBack(const std::string& name, int fd) {
    auto& connections = pool();
    std::scoped_lock guard(connections.lock);
    connections.idle.emplace(name, fd);
}

// Waits for the reply while still handling messages sent to the calling thread, so two
// programs sending to each other do not deadlock.
// A peer that stops or dies meanwhile ends the wait: it is treated as gone.
bool AwaitReply(int fd, int pid, Clock::time_point deadline, ReplyHeader* reply) {
    auto queue = CurrentQueue();
    for (;;) {
        while (HandleIncomingSent(queue)) {
        }
        int waitMs = peerCheckMs;
        if (deadline != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                SetLastError(ERROR_TIMEOUT);
                return false;
            }
            waitMs = static_cast<int>(std::min<std::int64_t>(left + 1, peerCheckMs));
        }
        pollfd entries[2] = {{fd, POLLIN, 0}, {queue->wakeFd, POLLIN, 0}};
        const int ready = poll(entries, 2, waitMs);
        if (ready < 0 && errno != EINTR) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (ready > 0 && (entries[1].revents & POLLIN))
            queue->DrainWake();
        if (ready > 0 && (entries[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!ReadExactly(fd, reply, sizeof *reply)) {
                // The peer ended in the middle of the call.
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
            return true;
        }
        if (ready == 0 && !CanAnswer(pid)) {
            SetLastError(PeerState(pid) == Peer::Gone ? ERROR_INVALID_WINDOW_HANDLE
                                                      : ERROR_TIMEOUT);
            return false;
        }
    }
}

// A message handed over to another program (posted, or sent without waiting) is not lost
// while that program lives, however slow it is: when the peer is stopped, or has not answered
// within handOverAnswerMs, the message is left with a thread that delivers it once the peer
// answers, and later hand-overs to that peer queue behind it, so they arrive in order.
constexpr std::size_t mostWaitingHandOvers = 10000; // as many as a thread's queue holds

struct Backlog {
    int pid = 0;
    std::vector<int> awaiting;        // connections whose request went out, not yet answered
    std::deque<RequestHeader> queued; // requests not sent yet, oldest first
};

struct Backlogs {
    std::mutex lock;                       // guards byPeer
    std::map<std::string, Backlog> byPeer; // by the peer's socket name
};

Backlogs& backlogs() {
    static auto* state = new Backlogs; // never destroyed: its threads outlive static objects
    return *state;
}

bool Gone(int pid) {
    return PeerState(pid) == Peer::Gone;
}

int ConnectWhileAlive(const std::string& name, int pid) {
    for (;;) {
        const int fd = Connect(name);
        if (fd >= 0)
            return fd;
        if (errno != EAGAIN || Gone(pid))
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(peerCheckMs));
    }
}

bool WriteWhileAlive(int fd, const RequestHeader& request, int pid) {
    const auto* data = reinterpret_cast<const char*>(&request);
    std::size_t done = 0;
    while (done < sizeof request) {
        const auto wrote =
            send(fd, data + done, sizeof request - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if ((wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || Gone(pid))
            return false;
        pollfd entry{fd, POLLOUT, 0};
        poll(&entry, 1, peerCheckMs);
    }
    return true;
}

bool AwaitReplyWhileAlive(int fd, int pid, ReplyHeader* reply) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, peerCheckMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0)
            return ReadExactly(fd, reply, sizeof *reply);
        if (Gone(pid))
            return false;
    }
}

void DeliverBacklog(const std::string& name) {
    auto& state = backlogs();
    int connection = -1;
    for (;;) {
        int earlier = -1;
        RequestHeader request{};
        int pid = 0;
        {
            std::scoped_lock guard(state.lock);
            auto& backlog = state.byPeer.at(name);
            pid = backlog.pid;
            if (!backlog.awaiting.empty()) {
                // Answered before anything queued goes out: each was made before them.
                earlier = backlog.awaiting.back();
                backlog.awaiting.pop_back();
            } else if (!backlog.queued.empty()) {
                request = backlog.queued.front();
                backlog.queued.pop_front();
            } else {
                state.byPeer.erase(name);
                break;
            }
        }
        ReplyHeader reply{};
        if (earlier >= 0) {
            if (AwaitReplyWhileAlive(earlier, pid, &reply))
                GiveBack(name, earlier);
            else
                close(earlier);
        } else {
            if (connection < 0)
                connection = ConnectWhileAlive(name, pid);
            if (connection >= 0 && WriteWhileAlive(connection, request, pid) &&
                AwaitReplyWhileAlive(connection, pid, &reply))
                continue;
            if (connection >= 0)
                close(connection);
            connection = -1;
        }
        if (Gone(pid)) {
            // Nothing more can arrive: what waits goes with the peer.
            std::scoped_lock guard(state.lock);
            for (int fd : state.byPeer.at(name).awaiting)
                close(fd);
            state.byPeer.erase(name);
            if (connection >= 0)
                close(connection);
            return;
        }
    }
    if (connection >= 0)
        GiveBack(name, connection);
}

enum class Queued { No, Yes, Full };

// Puts the request behind what already waits for the peer; No when nothing waits.
Queued QueueBehind(const std::string& name, const RequestHeader& request) {
    auto& state = backlogs();
    std::scoped_lock guard(state.lock);
    auto found = state.byPeer.find(name);
    if (found == state.byPeer.end())
        return Queued::No;
    auto& backlog = found->second;
    if (backlog.queued.size() + backlog.awaiting.size() >= mostWaitingHandOvers)
        return Queued::Full;
    backlog.queued.push_back(request);
    return Queued::Yes;
}

// Leaves a request not sent yet, or a connection whose request awaits its answer, to the
// peer's delivery thread, starting it when none runs.
void HandOver(const std::string& name, int pid, int awaiting, const RequestHeader* request) {
    auto& state = backlogs();
    bool start = false;
    {
        std::scoped_lock guard(state.lock);
        auto [backlog, created] = state.byPeer.try_emplace(name);
        backlog->second.pid = pid;
        start = created;
        if (awaiting >= 0)
            backlog->second.awaiting.push_back(awaiting);
        if (request)
            backlog->second.queued.push_back(*request);
    }
    if (start)
        std::thread(DeliverBacklog, name).detach();
}

std::mutex handleLock;  // guards the three below
std::string handleRoot; // device root the block below belongs to
DWORD nextHandle = 0;
DWORD handleBlockEnd = 0;

// Which program took each block of handle values, so that a message reaches a child window of
// another program, which the table of top-level windows does not list (a window registered with
// a driver for its notices). Appended under the handle file's lock; a later record of the same
// block (the values started again from the bottom) wins.
struct BlockOwner {
    DWORD first = 0;
    std::int32_t pid = 0;
    std::uint64_t started = 0;
};

std::filesystem::path BlockOwnersPath() {
    return RunDirectory() / "window-blocks";
}

void NoteBlockOwner(DWORD first) {
    const BlockOwner owner{first, getpid(), OwnStartTime()};
    const int fd = open(BlockOwnersPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = write(fd, &owner, sizeof owner);
    close(fd);
}

// The live program that took the block holding `value`; 0 when none is known.
int BlockOwnerOf(DWORD value) {
    std::ifstream file(BlockOwnersPath(), std::ios::binary);
    BlockOwner owner;
    BlockOwner found;
    while (file.read(reinterpret_cast<char*>(&owner), sizeof owner))
        if (value >= owner.first && value - owner.first < handleBlock)
            found = owner;
    return found.pid > 0 && ProcessStartTime(found.pid) == found.started ? found.pid : 0;
}

} // namespace

DWORD AllocateWindowValue() {
    const auto root = DeviceRoot();
    std::scoped_lock guard(handleLock);
    if (handleRoot != root.string() || nextHandle >= handleBlockEnd) {
        LockedFile file(RunDirectory() / "window-handles");
        if (!file.ok())
            return 0;
        const auto bytes = file.ReadAll();
        DWORD next = firstWindowValue;
        if (bytes.size() == sizeof next)
            std::memcpy(&next, bytes.data(), sizeof next);
        if (next < firstWindowValue || next > lastWindowValue - handleBlock)
            next = firstWindowValue; // damaged or used up: start again from the bottom
        DWORD after = next + handleBlock;
        if (!file.WriteAll(std::string(reinterpret_cast<const char*>(&after), sizeof after)))
            return 0;
        NoteBlockOwner(next);
        handleRoot = root.string();
        nextHandle = next;
        handleBlockEnd = after;
    }
    return nextHandle++;
}

void PublishWindow(DWORD value, const std::wstring& className, const std::wstring& title,
                   DWORD threadId, bool visible) {
    const auto root = DeviceRoot();
    const auto run = RunDirectory();
    StartServing(root, run);
    TableEntry entry;
    entry.value = value;
    entry.pid = getpid();
    entry.started = OwnStartTime();
    entry.threadId = threadId;
    entry.className = Clip(className);
    entry.title = Clip(title);
    entry.flags = visible ? kEntryVisible : 0;
    entry.programFile = OwnProgramFile();
    EditTable(run, [&](std::vector<TableEntry>& entries) {
        std::erase_if(entries, [&](const TableEntry& e) { return e.value == value; });
        entries.push_back(entry);
        return true;
    });
}

void UpdatePublishedTitle(DWORD value, const std::wstring& title) {
    const auto clipped = Clip(title);
    EditTable(RunDirectory(), [&](std::vector<TableEntry>& entries) {
        for (auto& entry : entries) {
            if (entry.value == value && entry.pid == getpid()) {
                entry.title = clipped;
                return true;
            }
        }
        return false;
    });
}

void UpdatePublishedVisibility(DWORD value, bool visible) {
    EditTable(RunDirectory(), [&](std::vector<TableEntry>& entries) {
        for (auto& entry : entries) {
            if (entry.value == value && entry.pid == getpid()) {
                entry.flags =
                    visible ? (entry.flags | kEntryVisible) : (entry.flags & ~kEntryVisible);
                return true;
            }
        }
        return false;
    });
}

void UnpublishWindow(DWORD value) {
    EditTable(RunDirectory(), [&](std::vector<TableEntry>& entries) {
        return std::erase_if(entries, [&](const TableEntry& entry) {
                   return entry.value == value && entry.pid == getpid();
               }) > 0;
    });
}

std::optional<std::vector<RemoteWindow>> ReadRemoteWindows() {
    const auto entries = ReadLiveEntries();
    if (!entries)
        return std::nullopt;
    std::vector<RemoteWindow> windows;
    const int self = getpid();
    for (const auto& entry : *entries) {
        if (entry.pid == self)
            continue;
        windows.push_back(RemoteWindow{entry.value, entry.pid, entry.threadId,
                                       FromUtf16(entry.className), FromUtf16(entry.title),
                                       (entry.flags & kEntryVisible) != 0,
                                       FromUtf16(entry.programFile)});
    }
    return windows;
}

std::vector<RemoteWindow> RemoteWindows() {
    return ReadRemoteWindows().value_or(std::vector<RemoteWindow>{});
}

bool FindRemoteWindow(HWND hwnd, RemoteWindow* found) {
    const DWORD value = FromHwnd(hwnd);
    if (value == 0)
        return false;
    for (auto& window : RemoteWindows()) {
        if (window.value == value) {
            *found = std::move(window);
            return true;
        }
    }
    return false;
}

namespace {

// Where messages to other programs' windows go, so that a message does not read the table.
// Handle values are never reused within a device root, so an entry can only go stale by its
// window or program ending, which the call itself then reports.
// Never destroyed: a thread may still send to another program's window while this one exits.
std::mutex routeLock; // guards routes
auto& routes = *new std::map<std::pair<std::string, DWORD>, RemoteWindow>;

} // namespace

bool RouteToRemote(HWND hwnd, RemoteWindow* found) {
    const auto key = std::make_pair(DeviceRoot().string(), FromHwnd(hwnd));
    {
        std::scoped_lock guard(routeLock);
        auto known = routes.find(key);
        if (known != routes.end()) {
            *found = known->second;
            return true;
        }
    }
    if (!FindRemoteWindow(hwnd, found)) {
        // A child window: its program serves it as any of its windows.
        const int owner = BlockOwnerOf(FromHwnd(hwnd));
        if (owner == 0 || owner == getpid())
            return false;
        *found = RemoteWindow{};
        found->value = FromHwnd(hwnd);
        found->pid = owner;
    }
    std::scoped_lock guard(routeLock);
    routes[key] = *found;
    return true;
}

void ForgetRoute(DWORD value) {
    std::scoped_lock guard(routeLock);
    routes.erase(std::make_pair(DeviceRoot().string(), value));
}

namespace {

bool FailUnanswerable(const RemoteWindow& target) {
    if (PeerState(target.pid) == Peer::Gone) {
        ForgetRoute(target.value);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    } else {
        SetLastError(ERROR_TIMEOUT);
    }
    return false;
}

} // namespace

bool RemoteCall(const RemoteWindow& target, RemoteKind kind, UINT message, WPARAM wParam,
                LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
    RequestHeader request{};
    request.kind = static_cast<std::uint32_t>(kind);
    request.hwnd = target.value;
    request.message = message;
    request.flags = flags;
    request.wParam = static_cast<std::uint64_t>(wParam);
    request.lParam = static_cast<std::int64_t>(lParam);
    const char* data = nullptr;
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy || (copy->cbData > 0 && !copy->lpData) || copy->cbData > maxCopyBytes) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        request.lParam = 0;
        request.copyTag = static_cast<std::uint64_t>(copy->dwData);
        request.copyLength = copy->cbData;
        data = static_cast<const char*>(copy->lpData);
    }
    if (kind != RemoteKind::Send)
        timeout = std::min(timeout, handOverAnswerMs);
    const auto deadline = timeout == INFINITE ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(timeout);
    const auto name = SocketName(DeviceRoot(), target.pid);
    // A copy's data is not kept for a later delivery: only plain messages are handed over.
    const bool handOver =
        (kind == RemoteKind::Post || kind == RemoteKind::Notify) && request.copyLength == 0;
    auto leftWithPeer = [&](int awaiting, const RequestHeader* waiting) {
        HandOver(name, target.pid, awaiting, waiting);
        *result = 0;
        return true;
    };
    if (handOver) {
        switch (QueueBehind(name, request)) {
        case Queued::Yes:
            *result = 0;
            return true;
        case Queued::Full:
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        case Queued::No:
            break;
        }
    }
    if (!CanAnswer(target.pid)) {
        if (handOver && !Gone(target.pid))
            return leftWithPeer(-1, &request);
        return FailUnanswerable(target);
    }
    const int fd = Connect(name);
    if (fd < 0) {
        if (handOver && errno == EAGAIN && !Gone(target.pid))
            return leftWithPeer(-1, &request);
        ForgetRoute(target.value);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool stalled = false;
    if (!SendRequest(fd, reinterpret_cast<const char*>(&request), sizeof request, target.pid,
                     deadline, &stalled) ||
        (request.copyLength > 0 &&
         !SendRequest(fd, data, request.copyLength, target.pid, deadline))) {
        close(fd);
        // Whatever part went out is dropped with the connection: all of it goes again.
        if (handOver && stalled && !Gone(target.pid))
            return leftWithPeer(-1, &request);
        if (!CanAnswer(target.pid))
            return FailUnanswerable(target);
        ForgetRoute(target.value);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    ReplyHeader reply{};
    if (!AwaitReply(fd, target.pid, deadline, &reply)) {
        // The peer has the message, or will read it once it runs again: it is answered later.
        if (handOver && GetLastError() == ERROR_TIMEOUT)
            return leftWithPeer(fd, nullptr);
        if (GetLastError() == ERROR_INVALID_WINDOW_HANDLE)
            ForgetRoute(target.value);
        // A late reply would be read as the answer to the next call: drop the connection.
        close(fd);
        return false;
    }
    GiveBack(name, fd);
    if (!reply.ok) {
        if (reply.error == ERROR_INVALID_WINDOW_HANDLE)
            ForgetRoute(target.value);
        SetLastError(reply.error);
        return false;
    }
    *result = static_cast<LRESULT>(reply.result);
    return true;
}

} // namespace platform::detail

using namespace platform::detail;

HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName) {
    const std::wstring className = lpClassName ? lpClassName : L"";
    const std::wstring title = lpWindowName ? lpWindowName : L"";
    auto matches = [&](const std::wstring& windowClass, const std::wstring& windowTitle) {
        return (!lpClassName || EqualNoCase(windowClass, className)) &&
               (!lpWindowName || EqualNoCase(windowTitle, title));
    };
    const auto local = LocalTopLevelWindows();
    for (HWND hwnd : local) {
        auto window = FindLocalWindow(hwnd);
        if (!window)
            continue;
        std::wstring windowTitle;
        {
            std::scoped_lock guard(WindowsLock());
            windowTitle = window->text;
        }
        if (matches(window->windowClass->name, windowTitle))
            return hwnd;
    }
    const auto remotes = ReadRemoteWindows();
    if (!remotes) {
        // Not known: the program holding the table answers no more.
        SetLastError(ERROR_TIMEOUT);
        return nullptr;
    }
    for (const auto& remote : *remotes)
        if (matches(remote.className, remote.title))
            return ToHwnd(remote.value);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

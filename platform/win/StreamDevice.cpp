// CreateFile on a device a built-in stream driver serves ("MUX1:" ...): the handle stands for
// an open in the device manager, and every call on it travels there.

#include "platform/win/Comm.h"
#include "platform/win/DeviceManagerProtocol.h"
#include "platform/win/StreamDriver.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/base/StreamObject.h"
#include "platform/base/TextCodec.h"
#include "platform/base/Time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace devmgr {

std::string SocketName(const std::filesystem::path& root) {
    std::ostringstream name;
    name << "kvdevmgr-" << std::hex << std::hash<std::string>{}(root.string());
    return name.str();
}

bool ReadExactly(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const auto got = recv(fd, bytes + done, size - done, MSG_DONTWAIT);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // Asleep in poll, not in recv: a thread asleep in recv on a Unix socket also wakes
            // each time the peer takes in what this end sent (room to send again), which made
            // every exchange wake both ends twice. Poll for input only wakes for input.
            // A receive time-out set on the socket still holds.
            timeval limit{};
            socklen_t limitSize = sizeof limit;
            int patience = -1;
            if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, &limitSize) == 0 &&
                (limit.tv_sec > 0 || limit.tv_usec > 0))
                patience = static_cast<int>(limit.tv_sec * 1000 + (limit.tv_usec + 999) / 1000);
            pollfd wait{fd, POLLIN, 0};
            const int ready = poll(&wait, 1, patience);
            if (ready == 0 || (ready < 0 && errno != EINTR))
                return false;
            continue;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteExactly(int fd, const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const auto wrote = send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool WriteMessage(int fd, const void* header, std::size_t headerSize, const void* data,
                  std::size_t dataSize) {
    iovec parts[2] = {{const_cast<void*>(header), headerSize}, {const_cast<void*>(data), dataSize}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = dataSize > 0 ? 2 : 1;
    ssize_t wrote = 0;
    do
        wrote = sendmsg(fd, &message, MSG_NOSIGNAL);
    while (wrote < 0 && errno == EINTR);
    if (wrote < 0)
        return false;
    // A send cut short (a signal while the socket was full) is finished piece by piece.
    const auto done = static_cast<std::size_t>(wrote);
    if (done < headerSize)
        return WriteExactly(fd, static_cast<const char*>(header) + done, headerSize - done) &&
               WriteExactly(fd, data, dataSize);
    return WriteExactly(fd, static_cast<const char*>(data) + (done - headerSize),
                        dataSize - (done - headerSize));
}

} // namespace devmgr

namespace {

constexpr const wchar_t* kBuiltInDriversKey = L"Drivers\\BuiltIn";
constexpr const wchar_t* kDevicePrefix = L"MUX";
// How long an open waits for a device manager it started to listen.
constexpr DWORD kStartWaitMs = 5000;
constexpr DWORD kStartPollMs = 5;

std::optional<std::wstring> ReadDriverString(HKEY key, const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = (MAX_PATH - 1) * 2;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::wstring(buffer);
}

std::optional<DWORD> ReadDriverNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

std::wstring UpperCased(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// "MUX2:" -> {"MUX", 2}.
std::optional<std::pair<std::wstring, DWORD>> SplitName(std::wstring_view name) {
    if (!name.empty() && name.back() == L':')
        name.remove_suffix(1);
    std::size_t letters = 0;
    while (letters < name.size() && std::iswalpha(name[letters]))
        ++letters;
    if (letters == 0 || letters == name.size() || name.size() - letters > 3)
        return std::nullopt;
    DWORD index = 0;
    for (std::size_t i = letters; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return std::nullopt;
        index = index * 10 + static_cast<DWORD>(name[i] - L'0');
    }
    return std::make_pair(UpperCased(std::wstring(name.substr(0, letters))), index);
}

int ConnectToManager() {
    const std::string name = devmgr::SocketName(DeviceRoot());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto count = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), count);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + count);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects, starting the device manager when none listens yet.
int ConnectOrStart() {
    int fd = ConnectToManager();
    if (fd >= 0)
        return fd;
    std::wstring program = kDeviceManagerProgram;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       nullptr, &info))
        return -1;
    CloseHandle(info.hThread);
    const DWORD start = GetTickCount();
    while ((fd = ConnectToManager()) < 0 && GetTickCount() - start < kStartWaitMs) {
        if (WaitForSingleObject(info.hProcess, kStartPollMs) == WAIT_OBJECT_0) {
            // It ended at once: another device manager was starting; it listens soon.
            fd = ConnectToManager();
            if (fd >= 0)
                break;
            Sleep(kStartPollMs);
        }
    }
    CloseHandle(info.hProcess);
    return fd;
}

// One exchange on a connection. False when the device manager is gone.
bool Exchange(int fd, const devmgr::RequestHeader& request, const void* data,
              devmgr::ReplyHeader& reply, std::vector<std::uint8_t>& replyData) {
    if (!devmgr::WriteMessage(fd, &request, sizeof request, data, request.length))
        return false;
    if (!devmgr::ReadExactly(fd, &reply, sizeof reply) || reply.length > devmgr::kMaxTransfer)
        return false;
    replyData.resize(reply.length);
    return reply.length == 0 || devmgr::ReadExactly(fd, replyData.data(), reply.length);
}

class StreamDevice : public StreamObject {
public:
    StreamDevice(int ownerFd, std::uint32_t id) : owner(ownerFd), handleId(id) {}
    ~StreamDevice() override {
        CloseOpen();
        close(owner);
        for (int fd : idle)
            close(fd);
    }

    // A call pending on another thread (a comm-event wait) holds this object, so the close
    // goes out with the handle, not with the object: the driver's close ends that call.
    void HandleClosed() override { CloseOpen(); }

    DWORD Read(void* buffer, DWORD size, DWORD& bytesRead) override {
        bytesRead = 0;
        const DWORD wanted = std::min(size, devmgr::kMaxTransfer);
        if (wanted > 0 && SeenEmpty())
            return ERROR_SUCCESS;
        const std::uint64_t before = changes.load();
        std::vector<std::uint8_t> data;
        DWORD value = 0;
        const DWORD error = Call({devmgr::kRead, handleId, wanted, 0, 0}, nullptr, value, data);
        const DWORD got = std::min<DWORD>(static_cast<DWORD>(data.size()), wanted);
        if (got > 0)
            std::memcpy(buffer, data.data(), got);
        bytesRead = got;
        // A read that came back short left the port empty (its time-out ran out, or it took
        // all there was), unless something else happened on the handle meanwhile.
        if (error == ERROR_SUCCESS && got < wanted)
            emptyAt.store(before);
        return error;
    }

    DWORD Write(const void* bytes, DWORD size, DWORD& bytesWritten) override {
        Changed changed(changes);
        bytesWritten = 0;
        const auto* next = static_cast<const std::uint8_t*>(bytes);
        while (bytesWritten < size) {
            const DWORD piece = std::min(size - bytesWritten, devmgr::kMaxTransfer);
            std::vector<std::uint8_t> data;
            DWORD written = 0;
            const DWORD error = Call({devmgr::kWrite, handleId, 0, 0, piece}, next, written, data);
            bytesWritten += std::min(written, piece);
            if (error != ERROR_SUCCESS || written < piece)
                return error;
            next += piece;
        }
        return ERROR_SUCCESS;
    }

    DWORD Seek(LONGLONG distance, DWORD moveMethod, ULONGLONG& newPosition) override {
        Changed changed(changes);
        std::vector<std::uint8_t> data;
        DWORD value = 0;
        const DWORD error =
            Call({devmgr::kSeek, handleId, static_cast<std::uint32_t>(distance), moveMethod, 0},
                 nullptr, value, data);
        newPosition = value;
        return error != ERROR_SUCCESS ? error : value == 0xFFFFFFFFu ? ERROR_INVALID_FUNCTION : 0;
    }
    DWORD SetEnd() override { return ERROR_INVALID_FUNCTION; }
    DWORD Size(ULONGLONG&) override { return ERROR_INVALID_FUNCTION; }
    DWORD Flush() override { return ERROR_SUCCESS; }

    DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD& bytesReturned) override {
        bytesReturned = 0;
        if (inSize > devmgr::kMaxTransfer || outSize > devmgr::kMaxTransfer)
            return ERROR_INVALID_PARAMETER;
        // Starting a comm-event wait changes nothing on the port; every other call may.
        const bool arrivalWait = code == IOCTL_SERIAL_WAIT_ON_MASK;
        std::optional<Changed> changed;
        if (!arrivalWait)
            changed.emplace(changes);
        if (code == IOCTL_SERIAL_SET_WAIT_MASK && in != nullptr && inSize >= sizeof(DWORD)) {
            DWORD mask = 0;
            std::memcpy(&mask, in, sizeof mask);
            watchedEvents.store(mask);
        }
        WaitScope wait(arrivalWait ? &waitsInFlight : nullptr, changes);
        std::vector<std::uint8_t> data;
        DWORD returned = 0;
        const DWORD error =
            Call({devmgr::kIoControl, handleId, code, out ? outSize : 0, in ? inSize : 0}, in,
                 returned, data);
        bytesReturned = returned;
        if (out != nullptr && !data.empty())
            std::memcpy(out, data.data(), std::min<std::size_t>(data.size(), outSize));
        return error;
    }

private:
    // Counts a call that may change what the port holds, as it starts and as it ends.
    class Changed {
    public:
        explicit Changed(std::atomic<std::uint64_t>& counter) : changes(counter) { ++changes; }
        ~Changed() { ++changes; }
        Changed(const Changed&) = delete;
        Changed& operator=(const Changed&) = delete;

    private:
        std::atomic<std::uint64_t>& changes;
    };
    // A comm-event wait in flight; its end (bytes came, or it was released) is a change.
    class WaitScope {
    public:
        WaitScope(std::atomic<int>* inFlight, std::atomic<std::uint64_t>& counter)
            : waits(inFlight), changes(counter) {
            if (waits != nullptr)
                ++*waits;
        }
        ~WaitScope() {
            if (waits == nullptr)
                return;
            ++changes;
            --*waits;
        }
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        std::atomic<int>* waits;
        std::atomic<std::uint64_t>& changes;
    };

    // The client reads until a read returns nothing. When the read before came back short and
    // nothing happened on the handle since, while a wait for arriving bytes is in flight, the
    // port is known empty: this read returns nothing without the round trip through the device
    // manager and the driver's owner. Bytes that come meanwhile end that wait, which sends the
    // client to read again. Only one read is answered so: the next goes through.
    bool SeenEmpty() {
        if (waitsInFlight.load() == 0 || (watchedEvents.load() & EV_RXCHAR) == 0)
            return false;
        const std::uint64_t seen = emptyAt.exchange(kNotSeen);
        return seen != kNotSeen && seen == changes.load();
    }

    void CloseOpen() {
        if (closeSent.exchange(true))
            return;
        devmgr::RequestHeader request{devmgr::kClose, handleId, 0, 0, 0};
        devmgr::ReplyHeader reply{};
        std::vector<std::uint8_t> data;
        Exchange(owner, request, nullptr, reply, data);
    }

    // Runs one call on an idle connection of this handle, or on a new one.
    DWORD Call(devmgr::RequestHeader request, const void* data, DWORD& value,
               std::vector<std::uint8_t>& replyData) {
        int fd = -1;
        {
            std::scoped_lock guard(lock);
            if (!idle.empty()) {
                fd = idle.back();
                idle.pop_back();
            }
        }
        if (fd < 0) {
            fd = ConnectToManager();
            devmgr::ReplyHeader reply{};
            std::vector<std::uint8_t> none;
            if (fd >= 0 &&
                (!Exchange(fd, {devmgr::kAttach, handleId, 0, 0, 0}, nullptr, reply, none) ||
                 reply.error != ERROR_SUCCESS)) {
                close(fd);
                return reply.error != ERROR_SUCCESS ? reply.error : ERROR_DEV_NOT_EXIST;
            }
            if (fd < 0)
                return ERROR_DEV_NOT_EXIST;
        }
        devmgr::ReplyHeader reply{};
        if (!Exchange(fd, request, data, reply, replyData)) {
            close(fd);
            return ERROR_DEV_NOT_EXIST; // the device manager ended
        }
        {
            std::scoped_lock guard(lock);
            idle.push_back(fd);
        }
        value = reply.value;
        return reply.error;
    }

    const int owner;
    const std::uint32_t handleId;
    std::atomic<bool> closeSent{false};
    std::mutex lock;       // guards idle
    std::vector<int> idle; // connections attached to this handle, not in a call

    static constexpr std::uint64_t kNotSeen = ~std::uint64_t{0};
    std::atomic<std::uint64_t> changes{0};        // calls other than reads, at start and end
    std::atomic<std::uint64_t> emptyAt{kNotSeen}; // `changes` when a read came back short
    std::atomic<int> waitsInFlight{0};
    std::atomic<DWORD> watchedEvents{0}; // the last wait mask set through this handle
};

std::shared_ptr<StreamObject> OpenStreamDevice(std::wstring_view name, DWORD access,
                                               DWORD shareMode, DWORD, DWORD flags, DWORD& error) {
    if (flags & FILE_FLAG_OVERLAPPED) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (!IsStreamDeviceName(name)) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    const int fd = ConnectOrStart();
    if (fd < 0) {
        error = ERROR_DEV_NOT_EXIST;
        return nullptr;
    }
    std::wstring device(name);
    if (device.back() != L':')
        device += L':';
    const std::string bytes = ToUtf8(UpperCased(device));
    devmgr::ReplyHeader reply{};
    std::vector<std::uint8_t> none;
    if (!Exchange(fd,
                  {devmgr::kOpen, 0, access, shareMode, static_cast<std::uint32_t>(bytes.size())},
                  bytes.data(), reply, none)) {
        close(fd);
        error = ERROR_DEV_NOT_EXIST;
        return nullptr;
    }
    if (reply.error != ERROR_SUCCESS) {
        close(fd);
        error = reply.error;
        return nullptr;
    }
    return std::make_shared<StreamDevice>(fd, reply.value);
}

const bool registered = [] {
    RegisterDeviceName(kDevicePrefix, OpenStreamDevice);
    return true;
}();

} // namespace

bool IsStreamDeviceName(std::wstring_view name) {
    (void)registered;
    const auto parts = SplitName(name);
    if (!parts || parts->first == L"COM")
        return false;
    HKEY builtIn = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kBuiltInDriversKey, 0, KEY_READ, &builtIn) !=
        ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        wchar_t keyName[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        if (RegEnumKeyEx(builtIn, i, keyName, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY driver = nullptr;
        if (RegOpenKeyEx(builtIn, keyName, 0, KEY_READ, &driver) != ERROR_SUCCESS)
            continue;
        found = UpperCased(ReadDriverString(driver, L"Prefix").value_or(L"")) == parts->first &&
                ReadDriverNumber(driver, L"Index") == parts->second &&
                ReadDriverString(driver, L"Dll");
        RegCloseKey(driver);
    }
    RegCloseKey(builtIn);
    return found;
}

} // namespace platform

/*
 * Carries each remote call to a child process over two pipes and waits for its answer.
 * CeRapiInitEx spawns the child and CeRapiUninit ends it; between them the Ce functions pack their
 * arguments into a request, and Exchange or Simple sends it and unpacks the result, the last error
 * and further fields. The pipes, the process id and both error codes live in a single Link behind
 * a mutex. A broken pipe closes the link, and calls then fail until CeRapiInitEx starts another.
 * Handles and keys given to callers are the child's ids in pointer form, not desktop objects.
 */
#include "platform/rapi/RemoteApi.h"

#include "platform/base/Error.h"
#include "platform/base/TextCodec.h"
#include "platform/rapi/LinkProtocol.h"
#include "platform/win/Sync.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using platform::FromUtf8;
using platform::ToUtf8;
using platform::rapi::MessageReader;
using platform::rapi::MessageWriter;
using platform::rapi::Operation;

namespace {

bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Registry text crosses the link as this layer's characters; its sizes count UTF-16 bytes.
std::uint32_t BufferBytes(DWORD type, DWORD size) {
    // With a four-byte wchar_t, text of size 12 is 6 characters and fills 24 bytes; an odd size
    // loses its half character. Other types keep their size, since their bytes cross unchanged.
    return IsText(type) ? size / 2 * sizeof(wchar_t) : size;
}

constexpr const char* kLinkProgram = "kvrapilink";

// One link per process, as the desktop has one connected handheld.
struct Link {
    std::mutex lock; // guards everything below; one call at a time crosses the link
    fs::path root;
    pid_t pid = -1;
    int toLink = -1;
    int fromLink = -1;
    DWORD lastError = ERROR_SUCCESS;
    // Stays at a failure until the next CeRapiInitEx sets it again, while lastError is replaced by
    // each answer.
    HRESULT linkError = S_OK;
};

Link& TheLink() {
    static Link link;
    return link;
}

// KV_RAPI_LINK wins without a check that the file exists. Otherwise the program is looked for
// beside the running executable, then in the neighbouring bin folder.
fs::path LinkProgram() {
    if (const char* named = std::getenv("KV_RAPI_LINK"); named && *named)
        return named;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = self.parent_path();
    for (const fs::path& candidate : {folder / kLinkProgram, folder / ".." / "bin" / kLinkProgram})
        if (fs::is_regular_file(candidate, error))
            return candidate;
    // Neither place has it: the path is returned all the same, and the spawn in StartLink is left
    // to fail.
    return folder / kLinkProgram;
}

// An empty variable counts as unset. XDG_DATA_HOME=/data gives /data/kestrune/device; with none of
// the three set the root is /tmp/.local/share/kestrune/device.
fs::path RootFromEnvironment() {
    if (const char* root = std::getenv("KV_DEVICE_ROOT"); root && *root)
        return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "kestrune" / "device";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "kestrune" / "device";
}

// The caller holds the link's lock. Both pipe ends must be closed before the wait, because the
// child leaves its loop only when its input ends. Calling this on a closed link does nothing, as
// the descriptors and the pid are then -1.
void CloseLink(Link& link) {
    if (link.toLink >= 0)
        close(link.toLink);
    if (link.fromLink >= 0)
        close(link.fromLink);
    link.toLink = link.fromLink = -1;
    if (link.pid > 0) {
        int status = 0;
        // The link ends when its input closes; a link that hangs is not waited for long.
        for (int round = 0; round < 200; ++round) {
            // Nonzero means the child has been reaped or there is no such child; 0 means it still
            // runs. The loop polls every 10 ms, so 200 rounds give it about two seconds.
            if (waitpid(link.pid, &status, WNOHANG) != 0)
                break;
            usleep(10000);
            if (round == 199) {
                // The second waitpid blocks, but only until the kill takes effect; without it the
                // child would stay behind as a zombie.
                kill(link.pid, SIGKILL);
                waitpid(link.pid, &status, 0);
            }
        }
    }
    link.pid = -1;
}

// Fills in the link's pid and pipe ends only on success; each failure closes what was opened and
// leaves the link as it was. The caller holds the lock and has made sure no link is open.
bool StartLink(Link& link, const fs::path& root) {
    int down[2];
    int up[2];
    // Close-on-exec keeps the child from inheriting the desktop's ends. If it held the write end
    // of its own input, it would never see that input close.
    if (pipe2(down, O_CLOEXEC) != 0)
        return false;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0 and 1 do not carry close-on-exec, so these two ends survive into the
    // link program as its input and output.
    posix_spawn_file_actions_adddup2(&actions, down[0], 0);
    posix_spawn_file_actions_adddup2(&actions, up[1], 1);

    std::vector<std::string> environment;
    // An inherited KV_DEVICE_ROOT is dropped so the child sees just the one added below; its name
    // with the equals sign is 15 characters long.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).substr(0, 15) != "KV_DEVICE_ROOT=")
            environment.emplace_back(*entry);
    environment.push_back("KV_DEVICE_ROOT=" + root.string());
    std::vector<char*> envp;
    // The pointers refer into the strings of environment, so that vector must not change from here
    // until the spawn.
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = LinkProgram().string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies now. While the desktop kept up[1] open, a read from the link
    // could not end when the child dies.
    close(down[0]);
    close(up[1]);
    if (rc != 0) {
        close(down[1]);
        close(up[0]);
        return false;
    }
    link.pid = pid;
    link.toLink = down[1];
    link.fromLink = up[0];
    return true;
}

// One request and its answer; nullopt (and a link error) when the link is down or breaks.
std::optional<std::vector<std::uint8_t>> Call(Link& link, const MessageWriter& request) {
    if (link.toLink < 0) {
        link.linkError = E_FAIL;
        link.lastError = ERROR_NOT_READY;
        return std::nullopt;
    }
    // A failed transfer may have stopped inside a message, so the pipes cannot be used for another
    // one and the link is closed.
    if (!platform::rapi::SendMessage(link.toLink, request.Data())) {
        link.linkError = E_FAIL;
        link.lastError = ERROR_NOT_READY;
        CloseLink(link);
        return std::nullopt;
    }
    auto answer = platform::rapi::ReceiveMessage(link.fromLink);
    if (!answer) {
        link.linkError = E_FAIL;
        link.lastError = ERROR_NOT_READY;
        CloseLink(link);
    }
    return answer;
}

struct Answer {
    std::int32_t result = 0;
    std::optional<std::vector<std::uint8_t>> message;
};

// Sends the request; the answer's reader stands behind its result and last error.
template <typename Body>
bool Exchange(const MessageWriter& request, std::int32_t failure, std::int32_t& result,
              Body&& body) {
    Link& link = TheLink();
    std::scoped_lock guard(link.lock);
    auto answer = Call(link, request);
    if (!answer) {
        result = failure;
        return false;
    }
    MessageReader reader(*answer);
    // Result and last error lead each answer, and body goes on from there in the order in which
    // the link wrote its fields.
    result = static_cast<std::int32_t>(reader.U32());
    link.lastError = reader.U32();
    body(reader);
    // Tested after body, because a missing field shows only once it is read. The fields body has
    // stored may then be 0 or empty, and result is set to failure so callers do not take them for
    // an answer. The link stays open.
    if (!reader.Ok()) {
        link.linkError = E_FAIL;
        result = failure;
        return false;
    }
    return true;
}

// For calls whose answer has no fields beyond the result. The failure value must fit the caller's
// return type: FALSE for a BOOL, an error code for a registry LONG, 0 for a file id.
std::int32_t Simple(const MessageWriter& request, std::int32_t failure) {
    std::int32_t result = failure;
    Exchange(request, failure, result, [](MessageReader&) {});
    return result;
}

// Null and empty text become the same on the link, which turns an empty value name back into null
// for the registry.
std::string Utf8(LPCWSTR text) {
    return text ? ToUtf8(text) : std::string();
}

// Works for keys from the link and for predefined roots alike: an id was widened by KeyOf and is
// narrowed back here, and a root crosses as its low 32 bits.
std::uint32_t KeyId(HKEY key) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key));
}

HKEY KeyOf(std::uint32_t id) {
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(id));
}

std::uint32_t HandleId(HANDLE handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

} // namespace

namespace {

// What the synchronisation software keeps of the connected handheld on the desktop.
void KeepDeviceIdentity() {
    std::int32_t ok = FALSE;
    std::wstring platformType;
    std::wstring oemInfo;
    Exchange(MessageWriter().U8(static_cast<std::uint8_t>(Operation::DeviceIdentity)), FALSE, ok,
             [&](MessageReader& reader) {
                 platformType = FromUtf8(reader.Text());
                 oemInfo = FromUtf8(reader.Text());
             });
    if (!ok)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, platform::kConnectedDeviceKey, 0, nullptr, 0, 0, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    // Sizes count two bytes a character with the terminator: a text of 3 characters is stored with
    // size 8.
    RegSetValueEx(key, L"DeviceType", 0, REG_SZ,
                  reinterpret_cast<const BYTE*>(platformType.c_str()),
                  static_cast<DWORD>((platformType.size() + 1) * 2));
    RegSetValueEx(key, L"DeviceOemInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(oemInfo.c_str()),
                  static_cast<DWORD>((oemInfo.size() + 1) * 2));
    RegCloseKey(key);
}

} // namespace

namespace platform {

// Takes effect when a link is next started; one that is already running keeps the root it was
// started with.
void SetRemoteDeviceRoot(const fs::path& root) {
    Link& link = TheLink();
    std::scoped_lock guard(link.lock);
    link.root = root;
}

fs::path RemoteDeviceRoot() {
    Link& link = TheLink();
    std::scoped_lock guard(link.lock);
    return link.root.empty() ? RootFromEnvironment() : link.root;
}

} // namespace platform

// Returns S_OK even when no link came up: the outcome is in hrRapiInit, and an error return means
// just that the structure was unusable. If a link is already open it is kept and no second one is
// started.
HRESULT CeRapiInitEx(RAPIINIT* init) {
    if (!init || init->cbSize != sizeof(RAPIINIT))
        return E_INVALIDARG;
    const fs::path root = platform::RemoteDeviceRoot();
    // A link that ended shows as a failed call, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    Link& link = TheLink();
    HRESULT result = S_OK;
    {
        // The lock ends with this block because KeepDeviceIdentity makes a remote call and takes
        // it again.
        std::scoped_lock guard(link.lock);
        std::error_code error;
        if (link.toLink < 0) {
            // An empty folder is an empty handheld; no folder is no handheld.
            if (!fs::is_directory(root, error) || !StartLink(link, root))
                result = E_FAIL;
        }
        // Clears the errors of an earlier link too, so a new connection starts with a clean state.
        link.linkError = result;
        link.lastError = ERROR_SUCCESS;
    }
    if (SUCCEEDED(result))
        KeepDeviceIdentity();
    // Stored before the event is set, so a thread that waits on the event finds the outcome in
    // place.
    init->hrRapiInit = result;
    // The created event is manual-reset and stays signalled for late waiters. It is not closed
    // here, not even by CeRapiUninit.
    if (!init->heRapiInit)
        init->heRapiInit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (init->heRapiInit)
        SetEvent(init->heRapiInit);
    return S_OK;
}

// Ends the child and with it the files and keys it held open. A new link counts its ids from the
// start again, so handles and keys from before must not be used afterwards.
HRESULT CeRapiUninit() {
    Link& link = TheLink();
    std::scoped_lock guard(link.lock);
    CloseLink(link);
    return S_OK;
}

// Only the architecture is asked of the link; the other values are fixed. Without a link the field
// is 0, which equals PROCESSOR_ARCHITECTURE_INTEL, so CeRapiGetError has to tell the two apart.
void CeGetSystemInfo(LPSYSTEM_INFO info) {
    if (!info)
        return;
    *info = SYSTEM_INFO{};
    std::int32_t architecture = 0;
    Exchange(MessageWriter().U8(static_cast<std::uint8_t>(Operation::SystemInfo)), 0, architecture,
             [](MessageReader&) {});
    info->wProcessorArchitecture = static_cast<WORD>(architecture);
    info->dwPageSize = 4096;
    info->dwNumberOfProcessors = 1;
    info->dwAllocationGranularity = 65536;
}

BOOL CeGetSpecialFolderPath(int folder, DWORD characters, LPWSTR path) {
    std::int32_t found = FALSE;
    std::wstring text;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::SpecialFolder))
                 .U32(static_cast<std::uint32_t>(folder)),
             FALSE, found, [&](MessageReader& reader) { text = FromUtf8(reader.Text()); });
    // The buffer must also hold the terminator: a path of 13 characters needs characters to be at
    // least 14.
    if (!found || !path || characters <= text.size())
        return FALSE;
    std::wmemcpy(path, text.c_str(), text.size() + 1);
    return TRUE;
}

BOOL CeCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    return Simple(
        MessageWriter().U8(static_cast<std::uint8_t>(Operation::CreateDirectory)).Text(Utf8(path)),
        FALSE);
}

HANDLE CeCreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                    DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    const std::int32_t id = Simple(MessageWriter()
                                       .U8(static_cast<std::uint8_t>(Operation::CreateFile))
                                       .Text(Utf8(fileName))
                                       .U32(desiredAccess)
                                       .U32(shareMode)
                                       .U32(creationDisposition)
                                       .U32(flagsAndAttributes),
                                   0);
    // The link never gives out id 0, which leaves it free to mean failure.
    return id == 0 ? INVALID_HANDLE_VALUE
                   : reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id));
}

// The whole buffer goes in one message: 10 bytes make 19 with the operation, the handle id and the
// length. Large files must therefore be written in chunks below kMaxMessage.
BOOL CeWriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                 LPOVERLAPPED) {
    if (bytesWritten)
        *bytesWritten = 0;
    std::int32_t ok = FALSE;
    std::uint32_t written = 0;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::WriteFile))
                 .U32(HandleId(file))
                 .Bytes(buffer, buffer ? bytesToWrite : 0),
             FALSE, ok, [&](MessageReader& reader) { written = reader.U32(); });
    if (bytesWritten)
        *bytesWritten = written;
    return ok;
}

BOOL CeSetEndOfFile(HANDLE file) {
    return Simple(
        MessageWriter().U8(static_cast<std::uint8_t>(Operation::SetEndOfFile)).U32(HandleId(file)),
        FALSE);
}

// More than a release: on close the link makes an .exe runnable and gives a .dll its library name,
// so a copied program is ready only after this call.
BOOL CeCloseHandle(HANDLE object) {
    return Simple(
        MessageWriter().U8(static_cast<std::uint8_t>(Operation::CloseHandle)).U32(HandleId(object)),
        FALSE);
}

BOOL CeDeleteFile(LPCWSTR fileName) {
    return Simple(
        MessageWriter().U8(static_cast<std::uint8_t>(Operation::DeleteFile)).Text(Utf8(fileName)),
        FALSE);
}

BOOL CeMoveFile(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return Simple(MessageWriter()
                      .U8(static_cast<std::uint8_t>(Operation::MoveFile))
                      .Text(Utf8(existingFileName))
                      .Text(Utf8(newFileName)),
                  FALSE);
}

// Only the two texts reach the link; the other arguments are ignored. An empty command line
// arrives there as none at all.
BOOL CeCreateProcess(LPCWSTR applicationName, LPCWSTR commandLine, LPSECURITY_ATTRIBUTES,
                     LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPWSTR, LPSTARTUPINFOW,
                     LPPROCESS_INFORMATION information) {
    std::int32_t ok = FALSE;
    std::uint32_t processId = 0;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::CreateProcess))
                 .Text(Utf8(applicationName))
                 .Text(Utf8(commandLine)),
             FALSE, ok, [&](MessageReader& reader) { processId = reader.U32(); });
    if (information) {
        *information = PROCESS_INFORMATION{};
        information->dwProcessId = processId;
    }
    return ok;
}

LONG CeRegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                      PHKEY result, LPDWORD disposition) {
    std::int32_t rc = ERROR_GEN_FAILURE;
    std::uint32_t id = 0;
    std::uint32_t created = 0;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::RegCreateKey))
                 .U32(KeyId(key))
                 .Text(Utf8(subKey)),
             ERROR_GEN_FAILURE, rc, [&](MessageReader& reader) {
                 id = reader.U32();
                 created = reader.U32();
             });
    // The caller's key is set to null on failure, so a stale value is not mistaken for an open
    // key.
    if (result)
        *result = rc == ERROR_SUCCESS ? KeyOf(id) : nullptr;
    if (disposition)
        *disposition = created;
    return rc;
}

LONG CeRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    std::int32_t rc = ERROR_GEN_FAILURE;
    std::uint32_t id = 0;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::RegOpenKey))
                 .U32(KeyId(key))
                 .Text(Utf8(subKey)),
             ERROR_GEN_FAILURE, rc, [&](MessageReader& reader) { id = reader.U32(); });
    if (result)
        *result = rc == ERROR_SUCCESS ? KeyOf(id) : nullptr;
    return rc;
}

// With null data the call asks for type and size alone. Both are also filled in on
// ERROR_MORE_DATA, so the caller can enlarge its buffer and try again.
LONG CeRegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                       LPDWORD dataSize) {
    std::int32_t rc = ERROR_GEN_FAILURE;
    std::uint32_t valueType = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;
    // Data without dataSize counts as no room, since there is no length to trust.
    const std::uint32_t room = dataSize && data ? *dataSize : 0;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::RegQueryValue))
                 .U32(KeyId(key))
                 .Text(Utf8(valueName))
                 .U32(room)
                 .U8(data != nullptr),
             ERROR_GEN_FAILURE, rc, [&](MessageReader& reader) {
                 valueType = reader.U32();
                 size = reader.U32();
                 bytes = reader.Bytes();
             });
    if (type && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA))
        *type = valueType;
    if (dataSize && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA))
        *dataSize = size;
    // A room of 20 means 10 characters, so up to 40 bytes are copied for text and up to 20 for
    // other types; the smaller of that and the bytes received is taken.
    if (rc == ERROR_SUCCESS && data)
        std::memcpy(data, bytes.data(),
                    std::min<std::size_t>(bytes.size(), BufferBytes(valueType, room)));
    return rc;
}

LONG CeRegSetValueEx(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                     DWORD dataSize) {
    // A text of 2 characters and its terminator comes with dataSize 6 and is sent as 12 bytes; the
    // link turns the length back into 6.
    return Simple(MessageWriter()
                      .U8(static_cast<std::uint8_t>(Operation::RegSetValue))
                      .U32(KeyId(key))
                      .Text(Utf8(valueName))
                      .U32(type)
                      .Bytes(data, data ? BufferBytes(type, dataSize) : 0),
                  ERROR_GEN_FAILURE);
}

LONG CeRegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameCharacters, LPDWORD,
                    LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    std::int32_t rc = ERROR_GEN_FAILURE;
    std::wstring name;
    std::uint32_t valueType = 0;
    std::vector<std::uint8_t> bytes;
    Exchange(MessageWriter()
                 .U8(static_cast<std::uint8_t>(Operation::RegEnumValue))
                 .U32(KeyId(key))
                 .U32(index),
             ERROR_GEN_FAILURE, rc, [&](MessageReader& reader) {
                 name = FromUtf8(reader.Text());
                 valueType = reader.U32();
                 bytes = reader.Bytes();
             });
    if (rc != ERROR_SUCCESS)
        return rc;
    // The name needs room for its terminator, so a count equal to its length is too small. Nothing
    // has been written to the caller's variables at this point.
    if (!valueName || !valueNameCharacters || *valueNameCharacters <= name.size())
        return ERROR_MORE_DATA;
    std::wmemcpy(valueName, name.c_str(), name.size() + 1);
    *valueNameCharacters = static_cast<DWORD>(name.size());
    if (type)
        *type = valueType;
    if (dataSize) {
        // The reverse of BufferBytes: 16 bytes of text are 4 characters and are reported as 8.
        const std::uint32_t size =
            IsText(valueType) ? static_cast<std::uint32_t>(bytes.size() / sizeof(wchar_t) * 2)
                              : static_cast<std::uint32_t>(bytes.size());
        // Compared before dataSize is overwritten with the needed size. If the data does not fit,
        // the name and type are already filled in and only the data is withheld.
        const bool fits = data && *dataSize >= size;
        if (fits)
            std::memcpy(data, bytes.data(), bytes.size());
        *dataSize = size;
        if (data && !fits)
            return ERROR_MORE_DATA;
    }
    return ERROR_SUCCESS;
}

LONG CeRegCloseKey(HKEY key) {
    return Simple(
        MessageWriter().U8(static_cast<std::uint8_t>(Operation::RegCloseKey)).U32(KeyId(key)),
        ERROR_INVALID_HANDLE);
}

// Registry answers carry ERROR_SUCCESS here and report their error by return value, so the error
// of a file call must be read before the next registry call.
DWORD CeGetLastError() {
    Link& link = TheLink();
    std::scoped_lock guard(link.lock);
    return link.lastError;
}

HRESULT CeRapiGetError() {
    Link& link = TheLink();
    std::scoped_lock guard(link.lock);
    return link.linkError;
}

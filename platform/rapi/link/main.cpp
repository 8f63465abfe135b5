// kvrapilink: the handheld's side of the synchronisation link. It runs in the device root the
// desktop connects to and carries out the remote API's calls there, one message at a time,
// until the desktop closes the link.

#include "platform/base/DeviceIdentity.h"
#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Path.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/rapi/HandheldFolders.h"
#include "platform/rapi/LinkProtocol.h"
#include "platform/rapi/RemoteApi.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FromUtf8;
using platform::ToUtf8;
using platform::rapi::MessageReader;
using platform::rapi::MessageWriter;
using platform::rapi::Operation;

namespace {

// Ids handed to the desktop; key ids stay below the predefined roots' values.
constexpr std::uint32_t kFirstId = 0x1000;

// An open file with the handheld path it was opened by; closing needs the path to decide on the
// program mark and the library name.
struct OpenFile {
    HANDLE handle;
    std::wstring name;
};

// Both tables draw on nextId, so a file and a key never share an id. Requests are handled one
// after another on a single thread, so there is no lock.
std::map<std::uint32_t, OpenFile> files;
std::map<std::uint32_t, HKEY> keys;
std::uint32_t nextId = kFirstId;

bool EndsWithIgnoringCase(const std::wstring& text, std::wstring_view end) {
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= end.size() &&
           platform::NamesEqualIgnoringCase(
               std::wstring_view(text).substr(text.size() - end.size()), end);
}

// An id missing from the table passes through as a key value. That is how predefined roots arrive,
// and why handed-out ids must not reach their range.
HKEY KeyOf(std::uint32_t id) {
    if (auto found = keys.find(id); found != keys.end())
        return found->second;
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(id)); // a predefined root
}

// A library in the object store is loaded by the handheld name the package gave it; programs
// linked against it name it as the build made it (libName.so), so that name points at it.
void LinkLibraryName(const std::wstring& handheldName) {
    if (!EndsWithIgnoringCase(handheldName, L".dll"))
        return;
    const fs::path file = platform::HandheldToLinuxPath(handheldName.c_str());
    if (file.empty())
        return;
    const std::string stem = file.stem().string();
    // Foo.dll gets a link libFoo.so in its own folder.
    const fs::path link = file.parent_path() / ("lib" + stem + ".so");
    std::error_code error;
    // An old link is replaced, even a dangling one, for which exists reports false. A regular file
    // of that name is left alone.
    if (fs::is_symlink(link, error) || !fs::exists(link, error)) {
        fs::remove(link, error);
        // The target is the bare file name, so the link still holds when the device root is moved.
        fs::create_symlink(file.filename(), link, error);
    }
}

void UnlinkLibraryName(const std::wstring& handheldName) {
    if (!EndsWithIgnoringCase(handheldName, L".dll"))
        return;
    const fs::path file = platform::HandheldToLinuxPath(handheldName.c_str());
    std::error_code error;
    const fs::path link = file.parent_path() / ("lib" + file.stem().string() + ".so");
    // The link goes only when the library itself is gone, and only if it is a symbolic link and
    // not a real file.
    if (fs::is_symlink(link, error) && !fs::exists(file, error))
        fs::remove(link, error);
}

// A file that carries a program's name can be run.
void MarkProgram(const std::wstring& handheldName) {
    if (!EndsWithIgnoringCase(handheldName, L".exe"))
        return;
    const fs::path file = platform::HandheldToLinuxPath(handheldName.c_str());
    std::error_code error;
    // Adds the execute bits and keeps the others. An error is dropped, so the close or move that
    // led here still reports its own result.
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
}

// A loaded library is in use as a running program is: some process maps it.
bool MappedByAProcess(const fs::path& file) {
    struct stat target {};
    // The file is identified by device and inode, so another path to the same file also counts. A
    // file that does not exist is not in use.
    if (stat(file.c_str(), &target) != 0)
        return false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // Only the folders named by digits are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The maps of a process that has ended or may not be read yield no lines, and the search
        // goes on.
        std::ifstream maps(entry.path() / "maps");
        std::string line;
        while (std::getline(maps, line)) {
            // address perms offset major:minor inode path
            std::istringstream fields(line);
            std::string address, perms, offset, device;
            unsigned long long inode = 0;
            fields >> address >> perms >> offset >> device >> inode;
            // The cheap number test comes first, so stat runs for few lines. Inode 0 marks memory
            // with no file behind it.
            if (inode == static_cast<unsigned long long>(target.st_ino) && inode != 0) {
                std::string path;
                // Takes the rest of the line, so a path with spaces stays whole.
                std::getline(fields >> std::ws, path);
                struct stat mapped {};
                // Inode numbers repeat across file systems, so the device must match as well.
                if (stat(path.c_str(), &mapped) == 0 && mapped.st_dev == target.st_dev &&
                    mapped.st_ino == target.st_ino)
                    return true;
            }
        }
    }
    return false;
}

bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Opening for writing without truncation leaves the content untouched; the system refuses it with
// ETXTBSY while the file runs as a program. A loaded library is not refused that way, so for a
// .dll the process maps are searched too.
bool InUse(const fs::path& file, bool library) {
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    else if (errno == ETXTBSY)
        return true;
    return library && MappedByAProcess(file);
}

// Writes the two fields Exchange reads first, so each case calls this before it adds fields of its
// own.
void Answer(MessageWriter& answer, std::int32_t result, DWORD lastError) {
    answer.U32(static_cast<std::uint32_t>(result)).U32(lastError);
}

// Runs one request and returns its answer. Each case reads its fields in the order the matching Ce
// function wrote them, and must write the same fields whether the call worked or not: a missing
// one makes the desktop treat the whole answer as broken.
MessageWriter Handle(MessageReader& request) {
    MessageWriter answer;
    const auto operation = static_cast<Operation>(request.U8());
    // Clears what an earlier request left, so an old error is not reported for this one.
    SetLastError(ERROR_SUCCESS);
    switch (operation) {
    case Operation::SystemInfo:
        // A fixed answer, whatever processor the link really runs on.
        Answer(answer, PROCESSOR_ARCHITECTURE_ARM, ERROR_SUCCESS);
        break;
    case Operation::SpecialFolder: {
        const wchar_t* path = platform::SpecialFolderPath(static_cast<int>(request.U32()));
        Answer(answer, path != nullptr, path ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        // Sent even for an unknown folder, as an empty text, because the desktop reads it before
        // it looks at the result.
        answer.Text(path ? ToUtf8(path) : std::string());
        break;
    }
    case Operation::CreateDirectory: {
        const std::wstring path = FromUtf8(request.Text());
        const BOOL ok = CreateDirectoryW(path.c_str(), nullptr);
        Answer(answer, ok, ok ? ERROR_SUCCESS : GetLastError());
        break;
    }
    case Operation::CreateFile: {
        const std::wstring name = FromUtf8(request.Text());
        const DWORD access = request.U32();
        const DWORD share = request.U32();
        const DWORD disposition = request.U32();
        const DWORD flags = request.U32();
        // A running program (ETXTBSY) or a loaded library is in use: the handheld answers a
        // sharing violation.
        if ((access & GENERIC_WRITE) && disposition != CREATE_NEW) {
            // CREATE_NEW skips this test since it fails on an existing file anyway. For the rest
            // it must run before CreateFileW: a disposition that truncates would change a library
            // under the process that has it mapped.
            const fs::path file = platform::HandheldToLinuxPath(name.c_str());
            if (!file.empty() && InUse(file, EndsWithIgnoringCase(name, L".dll"))) {
                Answer(answer, 0, ERROR_SHARING_VIOLATION);
                break;
            }
        }
        HANDLE handle =
            CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            Answer(answer, 0, GetLastError());
            break;
        }
        // Ids only count up, so a closed file's id does not come to mean another file while this
        // link runs.
        const std::uint32_t id = nextId++;
        files[id] = {handle, name};
        Answer(answer, static_cast<std::int32_t>(id), ERROR_SUCCESS);
        break;
    }
    case Operation::WriteFile: {
        const std::uint32_t id = request.U32();
        const auto bytes = request.Bytes();
        auto found = files.find(id);
        DWORD written = 0;
        BOOL ok = FALSE;
        // Stands when the id is unknown; the written count is then 0 and still goes into the
        // answer.
        DWORD error = ERROR_INVALID_HANDLE;
        if (found != files.end()) {
            ok = WriteFile(found->second.handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                           &written, nullptr);
            error = ok ? ERROR_SUCCESS : GetLastError();
        }
        Answer(answer, ok, error);
        answer.U32(written);
        break;
    }
    case Operation::SetEndOfFile: {
        auto found = files.find(request.U32());
        const BOOL ok = found != files.end() && SetEndOfFile(found->second.handle);
        Answer(answer, ok,
               ok ? ERROR_SUCCESS : (found == files.end() ? ERROR_INVALID_HANDLE : GetLastError()));
        break;
    }
    case Operation::CloseHandle: {
        auto found = files.find(request.U32());
        if (found == files.end()) {
            Answer(answer, FALSE, ERROR_INVALID_HANDLE);
            break;
        }
        // The file is closed before it is made runnable, because a program still open for writing
        // cannot be started.
        const BOOL ok = CloseHandle(found->second.handle);
        MarkProgram(found->second.name);
        LinkLibraryName(found->second.name);
        // Comes last, since the two calls above use the name stored in this entry.
        files.erase(found);
        Answer(answer, ok, ok ? ERROR_SUCCESS : GetLastError());
        break;
    }
    case Operation::DeleteFile: {
        const std::wstring name = FromUtf8(request.Text());
        const BOOL ok = DeleteFileW(name.c_str());
        // Kept before the library link is touched, so that work cannot change the reported error.
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (ok)
            UnlinkLibraryName(name);
        Answer(answer, ok, error);
        break;
    }
    case Operation::MoveFile: {
        const std::wstring from = FromUtf8(request.Text());
        const std::wstring to = FromUtf8(request.Text());
        const BOOL ok = MoveFileW(from.c_str(), to.c_str());
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (ok) {
            // Renaming Foo.dll to Bar.dll removes libFoo.so and makes libBar.so. A file copied
            // under a temporary name and then moved to an .exe name becomes runnable here.
            UnlinkLibraryName(from);
            MarkProgram(to);
            LinkLibraryName(to);
        }
        Answer(answer, ok, error);
        break;
    }
    case Operation::CreateProcess: {
        const std::wstring program = FromUtf8(request.Text());
        // Not const, because CreateProcess takes a writable command line.
        std::wstring line = FromUtf8(request.Text());
        PROCESS_INFORMATION information{};
        const BOOL ok =
            CreateProcess(program.c_str(), line.empty() ? nullptr : line.data(), nullptr, nullptr,
                          FALSE, 0, nullptr, nullptr, nullptr, &information);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (ok) {
            // The desktop gets only the process id, so nobody could close these handles later; the
            // program itself runs on.
            CloseHandle(information.hProcess);
            CloseHandle(information.hThread);
        }
        Answer(answer, ok, error);
        answer.U32(information.dwProcessId);
        break;
    }
    case Operation::RegCreateKey:
    // Both operations share a request layout and differ in the call made and in the disposition
    // field at the end.
    case Operation::RegOpenKey: {
        const HKEY parent = KeyOf(request.U32());
        const std::wstring subKey = FromUtf8(request.Text());
        HKEY key = nullptr;
        DWORD disposition = 0;
        const LONG rc = operation == Operation::RegCreateKey
                            ? RegCreateKeyEx(parent, subKey.c_str(), 0, nullptr, 0, 0, nullptr,
                                             &key, &disposition)
                            : RegOpenKeyEx(parent, subKey.c_str(), 0, 0, &key);
        std::uint32_t id = 0;
        // Only an opened key enters the table; otherwise id 0 goes back, and the desktop ignores
        // it for its error code.
        if (rc == ERROR_SUCCESS) {
            id = nextId++;
            keys[id] = key;
        }
        Answer(answer, rc, ERROR_SUCCESS);
        answer.U32(id);
        if (operation == Operation::RegCreateKey)
            answer.U32(disposition);
        break;
    }
    case Operation::RegQueryValue: {
        const HKEY key = KeyOf(request.U32());
        const std::wstring name = FromUtf8(request.Text());
        // A room of 20 gives 10 + 5 + 1 = 16 characters, or 64 bytes with a four-byte wchar_t:
        // enough for 10 characters of text or 20 plain bytes. The added one keeps the buffer from
        // being empty.
        const DWORD room = request.U32();
        const bool wantsData = request.U8() != 0;
        // Room for `room` bytes, or for room / 2 characters of text.
        std::vector<wchar_t> data(room / 2 + room / sizeof(wchar_t) + 1);
        DWORD type = 0;
        // Goes in as the room and comes back as the value's size, which the desktop needs also
        // when no data was asked for.
        DWORD size = room;
        const LONG rc =
            RegQueryValueEx(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                            wantsData ? reinterpret_cast<LPBYTE>(data.data()) : nullptr, &size);
        Answer(answer, rc, ERROR_SUCCESS);
        answer.U32(type).U32(size);
        if (rc == ERROR_SUCCESS && wantsData) {
            const DWORD used = std::min<DWORD>(size, room);
            // Text of size 12 is 6 characters and leaves as 24 bytes, while the size field before
            // it still says 12.
            answer.Bytes(data.data(), IsText(type) ? used / 2 * sizeof(wchar_t) : used);
        } else {
            answer.Bytes(nullptr, 0);
        }
        break;
    }
    case Operation::RegSetValue: {
        const HKEY key = KeyOf(request.U32());
        const std::wstring name = FromUtf8(request.Text());
        const DWORD type = request.U32();
        auto data = request.Bytes();
        // Text arrives as this layer's characters; the registry counts it in UTF-16 bytes.
        const DWORD size = IsText(type) ? static_cast<DWORD>(data.size() / sizeof(wchar_t) * 2)
                                        : static_cast<DWORD>(data.size());
        // The added zero character is not part of size, which was worked out above: 12 bytes that
        // arrived are stored as size 6.
        if (IsText(type))
            data.resize(data.size() + sizeof(wchar_t), 0); // aligned room for the reader
        const LONG rc =
            RegSetValueEx(key, name.empty() ? nullptr : name.c_str(), 0, type, data.data(), size);
        Answer(answer, rc, ERROR_SUCCESS);
        break;
    }
    case Operation::RegEnumValue: {
        const HKEY key = KeyOf(request.U32());
        const DWORD index = request.U32();
        // The name has room for 255 characters and its terminator. The data buffer holds 4096
        // characters, which the registry counts as 8192 bytes, hence the two different numbers.
        wchar_t name[256] = {};
        DWORD nameCharacters = 256;
        std::vector<wchar_t> data(4096);
        DWORD size = 8192;
        DWORD type = 0;
        const LONG rc = RegEnumValue(key, index, name, &nameCharacters, nullptr, &type,
                                     reinterpret_cast<LPBYTE>(data.data()), &size);
        Answer(answer, rc, ERROR_SUCCESS);
        answer.Text(rc == ERROR_SUCCESS ? ToUtf8(name) : std::string()).U32(type);
        // On an error the data length is 0, so the unused buffer is not sent.
        answer.Bytes(data.data(),
                     rc != ERROR_SUCCESS ? 0 : (IsText(type) ? size / 2 * sizeof(wchar_t) : size));
        break;
    }
    case Operation::RegCloseKey: {
        const std::uint32_t id = request.U32();
        auto found = keys.find(id);
        LONG rc = ERROR_SUCCESS; // closing a predefined root is harmless
        // An unknown id also ends in success, so closing a key twice does no harm. A known one
        // leaves the table whatever RegCloseKey returns.
        if (found != keys.end()) {
            rc = RegCloseKey(found->second);
            keys.erase(found);
        }
        Answer(answer, rc, ERROR_SUCCESS);
        break;
    }
    case Operation::DeviceIdentity: {
        wchar_t platformType[128] = {};
        wchar_t oemInfo[128] = {};
        // The second text is not asked for if the first fails; the buffers start zeroed, so a text
        // that was not filled in is sent as empty.
        const BOOL ok = platform::GetDeviceIdentityText(SPI_GETPLATFORMTYPE, sizeof platformType,
                                                        platformType) &&
                        platform::GetDeviceIdentityText(SPI_GETOEMINFO, sizeof oemInfo, oemInfo);
        Answer(answer, ok, ok ? ERROR_SUCCESS : GetLastError());
        answer.Text(ToUtf8(platformType)).Text(ToUtf8(oemInfo));
        break;
    }
    default:
        // Carries only the two leading fields, so a desktop call that expects more takes it as a
        // broken answer.
        Answer(answer, 0, ERROR_NOT_SUPPORTED);
        break;
    }
    return answer;
}

// The handheld's factory value for where programs go, written when the root has not got the key
// yet (a handheld whose key lacks the value keeps it so).
void SeedFactoryValues() {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"PMail\\Attachments", 0, nullptr, 0, 0, nullptr, &key,
                       &disposition) != ERROR_SUCCESS)
        return;
    // Written only for a key just made here, so a value changed or removed later is not put back
    // at the next start.
    if (disposition == REG_CREATED_NEW_KEY) {
        const std::wstring topDir = L"Program Files";
        // The 13 characters and the terminator are counted as 28 bytes.
        RegSetValueEx(key, L"TopDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(topDir.c_str()),
                      static_cast<DWORD>((topDir.size() + 1) * 2));
    }
    RegCloseKey(key);
}

// A handheld comes with its special folders ("\My Documents" and the rest): programs save
// into them without making them first.
void MakeSpecialFolders() {
    for (int folder : {platform::kFolderPrograms, platform::kFolderDocuments,
                       platform::kFolderStartup, platform::kFolderStartMenu}) {
        std::error_code ignored;
        // Folders that exist are no error, and one that cannot be made does not stop the link from
        // starting.
        fs::create_directories(platform::HandheldToLinuxPath(platform::SpecialFolderPath(folder)),
                               ignored);
    }
}

} // namespace

// Sets up the device root, then answers each message before it reads the next. The loop ends when
// the input closes or an answer cannot be sent.
int main() {
    // Makes writing to a closed pipe a failed send, so the loop is left and the open files are
    // still closed.
    std::signal(SIGPIPE, SIG_IGN);
    // The link's own ends move away from 0 and 1, so the programs it starts do not hold them
    // (the desktop would never see the link end while one of them runs).
    const int input = fcntl(0, F_DUPFD_CLOEXEC, 3);
    // The lowest free descriptor from 3 up is taken, so 0, 1 and 2 stay out of it; close-on-exec
    // keeps it from started programs.
    const int output = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (input < 0 || output < 0)
        return 1;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        // Started programs inherit 0 and 1, so their output goes nowhere instead of into the
        // messages. This must follow the duplication above, as it closes the original pipe ends.
        dup2(null, 0);
        dup2(null, 1);
        // If the open itself returned 0 or 1, that descriptor is now in use and must stay open.
        if (null > 1)
            close(null);
    }
    // Both steps come before the first read; a request sent meanwhile waits in the pipe.
    SeedFactoryValues();
    MakeSpecialFolders();
    while (auto request = platform::rapi::ReceiveMessage(input)) {
        MessageReader reader(*request);
        MessageWriter answer = Handle(reader);
        if (!platform::rapi::SendMessage(output, answer.Data()))
            break;
    }
    // Files the desktop left open are only closed here, without the program mark or library name a
    // regular close gives.
    for (auto& [id, file] : files)
        CloseHandle(file.handle);
    for (auto& [id, key] : keys)
        RegCloseKey(key);
    return 0;
}

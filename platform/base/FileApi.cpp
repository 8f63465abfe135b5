/*
 * Provides the Win32 file calls of the handheld on top of Linux system calls. A name is first
 * resolved to a Linux path and examined with stat, which picks the Windows error code before the
 * system call is tried. CreateFileW turns a name into a stream object, from a registered device
 * opener or as a DiskFile, and returns a handle; ReadFile, SetFilePointer and their like look that
 * handle up and forward to the object. Objects return error codes, and the outer calls turn these
 * into a result plus the last error. Two tables are shared between threads, open files and device
 * openers, each behind its own mutex.
 */
#include "platform/base/FileApi.h"

#include "platform/base/DeviceRoot.h"
#include "platform/base/MissingFiles.h"
#include "platform/base/Path.h"
#include "platform/base/TextCodec.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Lock order: shareLock and deviceLock are never held together, nor across a call out of
// this file.

constexpr DWORD readAccess = GENERIC_READ | GENERIC_ALL;
// GENERIC_ALL is part of both masks, so a handle opened with it alone passes the read checks and
// the write checks.
constexpr DWORD writeAccess = GENERIC_WRITE | GENERIC_ALL;
// A file counts as read-only when none of these three bits is set: 0444 is read-only, 0644 and
// 0464 are not.
constexpr mode_t anyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// The process umask still takes bits away from these modes, so under umask 022 a new file ends up
// as 0644.
constexpr mode_t newFileMode = 0666;
constexpr mode_t newReadOnlyFileMode = 0444;
constexpr mode_t newDirectoryMode = 0777;
constexpr std::size_t copyChunk = 64 * 1024;

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr LONGLONG unixEpochAsFileTime = 116444736000000000LL;
constexpr LONGLONG fileTimeTicksPerSecond = 10000000LL;
constexpr LONGLONG nanosecondsPerTick = 100;

// Expects errno as the failed call left it, so no other system call may come in between. ENOENT
// becomes "file not found" even when a folder on the way is missing; callers that must tell the
// two apart ask missingError or examine the parent folder themselves.
DWORD errorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EXDEV:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// The way back for the calls that report through errno. It is not an exact inverse: EROFS becomes
// ERROR_ACCESS_DENIED and comes back as EACCES, and a code without a case here, such as
// ERROR_NOT_ENOUGH_MEMORY, becomes EIO.
int errnoFromError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

// Sets the last error and hands back the caller's failure value, so a check can end in one return
// statement. Calls with a DWORD sentinel name the type explicitly to match the function's own
// result.
template <class Result> Result fail(DWORD error, Result result) {
    SetLastError(error);
    return result;
}

BOOL fail(DWORD error) {
    return fail<BOOL>(error, FALSE);
}

HANDLE failHandle(DWORD error) {
    return fail<HANDLE>(error, INVALID_HANDLE_VALUE);
}

// Counts in whole 100 ns ticks and drops the rest: 1 s and 250 ns after 1970 gives 10000000 + 2 +
// 116444736000000000 = 116444736010000002, which is then split into two 32-bit halves.
FILETIME toFileTime(const timespec& time) {
    const LONGLONG ticks = static_cast<LONGLONG>(time.tv_sec) * fileTimeTicksPerSecond +
                           time.tv_nsec / nanosecondsPerTick + unixEpochAsFileTime;
    // Clamped while still signed; a time before 1601 would otherwise wrap round to one in the far
    // future.
    const auto value = static_cast<ULONGLONG>(std::max<LONGLONG>(ticks, 0));
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

timespec toTimespec(const FILETIME& time) {
    const auto ticks = static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                             time.dwLowDateTime) -
                       unixEpochAsFileTime;
    // Division rounds toward zero, but a timespec needs nanoseconds from 0 to 999999999 even
    // before 1970. One tick before the epoch gives seconds 0 and remainder -1, which the
    // correction turns into -1 s and 9999999 ticks, that is 999999900 ns.
    auto seconds = ticks / fileTimeTicksPerSecond;
    auto remainder = ticks % fileTimeTicksPerSecond;
    if (remainder < 0) {
        remainder += fileTimeTicksPerSecond;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(remainder * nanosecondsPerTick)};
}

// What stat said at one moment. The predicates test `exists` first because `info` holds nothing
// useful when stat failed. Another process may change the file right afterwards, so callers still
// check the result of the system call that follows.
struct Entry {
    bool exists = false;
    struct stat info {};

    bool directory() const { return exists && S_ISDIR(info.st_mode); }
    bool regular() const { return exists && S_ISREG(info.st_mode); }
    bool readOnly() const { return exists && (info.st_mode & anyWrite) == 0; }
};

// Follows symbolic links, so a link is described by its target and a dangling one counts as
// missing. So does a path that stat cannot reach for some other reason, such as a folder that may
// not be searched.
Entry examine(const fs::path& path) {
    Entry entry;
    entry.exists = stat(path.c_str(), &entry.info) == 0;
    return entry;
}

// What a name that does not exist reports: the file is missing, or a folder on the way.
DWORD missingError(const fs::path& path) {
    return examine(path.parent_path()).directory() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Compares the two paths as text and reads nothing from the disk. Deleting, moving and the folder
// calls use it to keep the top of the handheld's tree in place.
bool isRoot(const fs::path& path) {
    return path.lexically_normal() == DeviceRoot().lexically_normal();
}

// A ".cfg" file with mode 0444 comes out as archive, read-only and hidden. A folder is not
// reported as read-only whatever its mode, which agrees with SetFileAttributesW leaving folders
// alone.
DWORD attributesOf(const Entry& entry, std::string_view name) {
    DWORD attributes = entry.directory() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!entry.directory() && entry.readOnly())
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.starts_with('.'))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// --- share modes -------------------------------------------------------------------------

struct FileIdentity {
    // Device and inode name the file itself and not a path to it, so two spellings or two hard
    // links of one file meet in the same records. The defaulted comparison supplies the ordering
    // the map key needs.
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

// Access and share mode as the opener asked for them. A truncation at open is not recorded, since
// it is over once the handle exists.
struct OpenRecord {
    DWORD access;
    DWORD share;
};

std::mutex shareLock; // guards openFiles
// One record for each claimed DiskFile. A file opened several times has several, perhaps with
// equal contents; equal records are interchangeable, so it does not matter which of them a closing
// handle removes.
std::multimap<FileIdentity, OpenRecord> openFiles;

// The check runs both ways: each side's access must be allowed by the other side's share mode. If
// the first handle reads with FILE_SHARE_READ and the second wants to write, the second clause
// finds no FILE_SHARE_WRITE and reports a conflict. An access of 0 asks nothing of others, but its
// share mode still restricts them.
bool conflicts(DWORD access, DWORD share, const OpenRecord& other) {
    return ((access & readAccess) && !(other.share & FILE_SHARE_READ)) ||
           ((access & writeAccess) && !(other.share & FILE_SHARE_WRITE)) ||
           ((other.access & readAccess) && !(share & FILE_SHARE_READ)) ||
           ((other.access & writeAccess) && !(share & FILE_SHARE_WRITE));
}

// The caller must hold shareLock, also while it acts on the answer, or a handle could be added in
// between.
bool conflictsWithOpenHandles(const FileIdentity& identity, DWORD access, DWORD share) {
    auto [first, last] = openFiles.equal_range(identity);
    return std::any_of(first, last,
                       [&](const auto& open) { return conflicts(access, share, open.second); });
}

// Another process holds the file in a way that `lockKind` cannot share.
bool lockedElsewhere(const fs::path& path, int lockKind) {
    // A flock belongs to the open file description, so a separate open is needed to test for one
    // held through another. O_NONBLOCK keeps the open from waiting on a pipe. A file that cannot
    // be opened for reading is reported as not locked, and the caller's own operation then meets
    // the real error.
    const int probe = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (probe < 0)
        return false;
    // LOCK_NB makes flock answer at once. An exclusive probe fails against either kind of lock, a
    // shared probe only against an exclusive one. If the probe wins the lock, closing the
    // descriptor gives it up again.
    const bool locked = flock(probe, lockKind | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(probe);
    return locked;
}

// A file that a handle holds (here or in another process) cannot be deleted or renamed.
bool inUse(const fs::path& path, const Entry& entry, DWORD access, DWORD share, int lockKind) {
    {
        // The table knows the exact modes of the handles opened here, so it is asked first. The
        // guard's scope ends before the probe, so the mutex is not held during the file calls.
        std::scoped_lock guard(shareLock);
        if (conflictsWithOpenHandles({entry.info.st_dev, entry.info.st_ino}, access, share))
            return true;
    }
    return lockedElsewhere(path, lockKind);
}

// A file on disk behind a handle. It owns the descriptor from construction on, so whoever creates
// one must not close the descriptor as well. Claim has to succeed before the object is handed out.
// The methods return an error code and leave the last error to their callers; Read, Write, SetEnd
// and SetTimes check the requested access first.
class DiskFile final : public StreamObject {
public:
    DiskFile(int fd, DWORD access, DWORD share, FileIdentity identity)
        : fd(fd), access(access), share(share), identity(identity) {}

    ~DiskFile() override {
        // A handle whose Claim was refused has no record; without this test its destructor could
        // remove an equal record that belongs to another handle.
        if (claimed) {
            std::scoped_lock guard(shareLock);
            auto [first, last] = openFiles.equal_range(identity);
            for (auto it = first; it != last; ++it) {
                if (it->second.access == access && it->second.share == share) {
                    openFiles.erase(it);
                    // Exactly one record goes, since other open handles may have the same access
                    // and share mode.
                    break;
                }
            }
        }
        close(fd); // also drops the flock
    }

    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Registers this handle's access and share mode; ERROR_SHARING_VIOLATION when an open
    // handle (here or, coarsely, in another process) does not allow it. `truncating` counts as
    // writing, so a file shared for reading only is never emptied under its reader.
    DWORD Claim(bool truncating) {
        // A CREATE_ALWAYS open that asks only for reading still empties the file, so for this
        // check it needs the others' permission to write.
        const DWORD effective = access | (truncating ? GENERIC_WRITE : 0);
        // Held from the check to the insertion, so two threads opening the same file cannot both
        // pass with modes that exclude each other.
        std::scoped_lock guard(shareLock);
        if (conflictsWithOpenHandles(identity, effective, share))
            return ERROR_SHARING_VIOLATION;
        if (access != 0) {
            // flock knows just two kinds, which is why other processes are judged coarsely:
            // sharing nothing takes the exclusive lock, any sharing at all the shared one. Only
            // EWOULDBLOCK counts as a conflict, so a file system that does not support flock does
            // not stop the open.
            const int kind = share == 0 ? LOCK_EX : LOCK_SH;
            if (flock(fd, kind | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                return ERROR_SHARING_VIOLATION;
        }
        openFiles.emplace(identity, OpenRecord{access, share});
        claimed = true;
        return ERROR_SUCCESS;
    }

    // Repeats until the buffer is full or the file ends, since one read may deliver less than
    // asked. For 16 bytes from a 10-byte file the first read gives 10 and the second 0, and the
    // result is success with bytesRead 10. After an error bytesRead still tells how much had
    // arrived.
    DWORD Read(void* buffer, DWORD size, DWORD& bytesRead) override {
        bytesRead = 0;
        if (!(access & readAccess))
            return ERROR_ACCESS_DENIED;
        auto* bytes = static_cast<char*>(buffer);
        while (bytesRead < size) {
            const ssize_t got = read(fd, bytes + bytesRead, size - bytesRead);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return errorFromErrno(errno);
            if (got == 0)
                break;
            bytesRead += static_cast<DWORD>(got);
        }
        return ERROR_SUCCESS;
    }

    // Goes on after a short write until the whole block is out, so success means bytesWritten
    // equals size. On an error, for example a full disk, bytesWritten holds the part already
    // written.
    DWORD Write(const void* data, DWORD size, DWORD& bytesWritten) override {
        bytesWritten = 0;
        if (!(access & writeAccess))
            return ERROR_ACCESS_DENIED;
        const auto* bytes = static_cast<const char*>(data);
        while (bytesWritten < size) {
            const ssize_t put = write(fd, bytes + bytesWritten, size - bytesWritten);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errorFromErrno(errno);
            bytesWritten += static_cast<DWORD>(put);
        }
        return ERROR_SUCCESS;
    }

    // Works out the absolute target itself, so that a bad distance gets its own error and leaves
    // the position alone. At position 100 a distance of -150 gives -50 and ERROR_NEGATIVE_SEEK. A
    // target past the end is accepted; the file grows only with a later write or SetEnd.
    // newPosition is set on success only.
    DWORD Seek(LONGLONG distance, DWORD moveMethod, ULONGLONG& newPosition) override {
        LONGLONG base = 0;
        if (moveMethod == FILE_CURRENT) {
            base = lseek(fd, 0, SEEK_CUR);
        } else if (moveMethod == FILE_END) {
            ULONGLONG size = 0;
            if (const DWORD error = Size(size); error != ERROR_SUCCESS)
                return error;
            base = static_cast<LONGLONG>(size);
        } else if (moveMethod != FILE_BEGIN) {
            return ERROR_INVALID_PARAMETER;
        }
        // Only the lseek for FILE_CURRENT can leave a negative base here, so errno is still the
        // one it set.
        if (base < 0)
            return errorFromErrno(errno);
        LONGLONG target = 0;
        if (__builtin_add_overflow(base, distance, &target))
            return ERROR_INVALID_PARAMETER;
        if (target < 0)
            return ERROR_NEGATIVE_SEEK;
        if (lseek(fd, target, SEEK_SET) < 0)
            return errorFromErrno(errno);
        newPosition = static_cast<ULONGLONG>(target);
        return ERROR_SUCCESS;
    }

    // Cuts or extends the file at the current position: after a seek to 100 in a 40-byte file it
    // becomes 100 bytes long, and the added bytes read as zeros.
    DWORD SetEnd() override {
        if (!(access & writeAccess))
            return ERROR_ACCESS_DENIED;
        const off_t position = lseek(fd, 0, SEEK_CUR);
        if (position < 0 || ftruncate(fd, position) != 0)
            return errorFromErrno(errno);
        return ERROR_SUCCESS;
    }

    DWORD Size(ULONGLONG& size) override {
        struct stat info {};
        if (fstat(fd, &info) != 0)
            return errorFromErrno(errno);
        size = static_cast<ULONGLONG>(info.st_size);
        return ERROR_SUCCESS;
    }

    // A handle without write access has nothing of its own to bring to the disk and succeeds at
    // once. EINVAL means that the descriptor does not support syncing, and counts as done.
    DWORD Flush() override {
        if ((access & writeAccess) && fsync(fd) != 0 && errno != EINVAL)
            return errorFromErrno(errno);
        return ERROR_SUCCESS;
    }

    // Uses statx because struct stat has no creation time; AT_EMPTY_PATH makes it describe the
    // descriptor itself. Null pointers are skipped, so a caller can ask for one time alone.
    DWORD Times(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
        struct statx info {};
        if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
            return errorFromErrno(errno);
        const auto toTime = [](const statx_timestamp& stamp) {
            return toFileTime({static_cast<time_t>(stamp.tv_sec), stamp.tv_nsec});
        };
        // The returned mask says whether the file system supplied a creation time; where it did
        // not, the last write time stands in.
        if (creation)
            *creation = toTime((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime);
        if (lastAccess)
            *lastAccess = toTime(info.stx_atime);
        if (lastWrite)
            *lastWrite = toTime(info.stx_mtime);
        return ERROR_SUCCESS;
    }

    // The creation time cannot be set on Linux and is left as it is.
    DWORD SetTimes(const FILETIME* lastAccess, const FILETIME* lastWrite) {
        if (!(access & writeAccess))
            return ERROR_ACCESS_DENIED;
        // UTIME_OMIT leaves a time as it is, so a null argument changes nothing.
        timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (lastAccess)
            times[0] = toTimespec(*lastAccess);
        if (lastWrite)
            times[1] = toTimespec(*lastWrite);
        if (futimens(fd, times) != 0)
            return errorFromErrno(errno);
        return ERROR_SUCCESS;
    }

private:
    const int fd;
    const DWORD access;
    const DWORD share;
    const FileIdentity identity;
    bool claimed = false;
};

// --- device names ------------------------------------------------------------------------

std::mutex deviceLock; // guards deviceOpeners
std::map<std::wstring, DeviceOpener> deviceOpeners;

// Changes a to z only and so does not depend on the locale. Registration and lookup both go
// through it, so an opener registered as "com" is found for "Com1:".
std::wstring upperAscii(std::wstring_view text) {
    std::wstring upper(text);
    for (auto& c : upper) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return upper;
}

// "COM1:" -> "COM"; empty when the name is not a device name.
std::wstring devicePrefix(std::wstring_view name) {
    const auto isLetter = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    };
    const auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    std::size_t letters = 0;
    while (letters < name.size() && isLetter(name[letters]))
        ++letters;
    std::size_t digits = letters;
    while (digits < name.size() && isDigit(name[digits]))
        ++digits;
    // The name must be letters, then at least one digit, then a colon as its last character, so
    // "COM:", "COM1" and "COM1:x" are all refused. The length test stands before name[digits]
    // because for "COM1" that index would lie past the end.
    if (letters == 0 || digits == letters || digits + 1 != name.size() || name[digits] != L':')
        return {};
    return upperAscii(name.substr(0, letters));
}

HANDLE openDevice(std::wstring_view name, const std::wstring& prefix, DWORD access, DWORD share,
                  DWORD disposition, DWORD flags) {
    // The opener is copied under the lock and called after its release. It may therefore take its
    // time, or register a device name itself, without blocking on deviceLock.
    DeviceOpener opener;
    {
        std::scoped_lock guard(deviceLock);
        if (auto found = deviceOpeners.find(prefix); found != deviceOpeners.end())
            opener = found->second;
    }
    // A name of device form without an opener ends here as not found; it is not tried as a file on
    // disk.
    if (!opener)
        return failHandle(ERROR_FILE_NOT_FOUND);
    DWORD error = ERROR_SUCCESS;
    auto stream = opener(name, access, share, disposition, flags, error);
    // An opener may return no stream without naming a cause; the caller must still see an error
    // code, so one is filled in.
    if (!stream)
        return failHandle(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::move(stream));
}

// --- handles -----------------------------------------------------------------------------

std::shared_ptr<StreamObject> streamOf(HANDLE handle) {
    // Sets the last error itself, so callers just return their failure value. The shared pointer
    // keeps the object alive until the call is over, even if another thread closes the handle
    // meanwhile.
    auto stream = LookupHandleAs<StreamObject>(handle);
    if (!stream)
        SetLastError(ERROR_INVALID_HANDLE);
    return stream;
}

// What FindFirstFile found, handed out one entry at a time.
class FindObject final : public KernelObject {
public:
    // Filled completely before the handle is given out, so files added or deleted during the
    // search do not change what it returns.
    std::vector<WIN32_FIND_DATAW> found;
    // Index of the entry for the next FindNextFileW; it equals found.size() when the search is
    // used up.
    std::size_t next = 0;
    std::mutex lock; // guards next
};

std::shared_ptr<FindObject> findOf(HANDLE handle) {
    auto search = LookupHandleAs<FindObject>(handle);
    if (!search)
        SetLastError(ERROR_INVALID_HANDLE);
    return search;
}

// A text stream converts wide characters to UTF-8 whatever the process locale is. glibc
// fixes a stream's conversion when it becomes wide, from the calling thread's locale, so the
// stream is made wide here under a UTF-8 locale. (The ",ccs=UTF-8" mode of fopen would do the
// same but leaks its converter on every fclose.)
void orientAsUtf8Text(FILE* stream) {
    // Created once, on first use, and kept for the life of the process, because streams opened
    // later need it too.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8)
        return; // then the stream converts as the process locale says
    // uselocale affects the calling thread alone. The previous locale must be put back, or the
    // thread's other conversions would change as well.
    const locale_t previous = uselocale(utf8);
    fwide(stream, 1);
    uselocale(previous);
}

// Accepts both kinds of slash and ignores trailing ones: "\a\b\" gives "b". A path of slashes only
// gives an empty string, which callers must expect.
std::wstring lastComponent(std::wstring_view path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.remove_suffix(1);
    const auto slash = path.find_last_of(L"\\/");
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// Compares whole components. Seen from "/r/a", the path "/r/a/b" is "b" and lies inside; "/r/ab"
// is "../ab" and does not, though a plain prefix comparison would say so. The folder itself gives
// "." and is not inside.
bool inside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

} // namespace

// The prefix is given without number and colon, as in "COM". Registering it again replaces the
// opener, and an empty opener removes it; streams that are already open are not touched.
void RegisterDeviceName(std::wstring_view prefix, DeviceOpener opener) {
    std::scoped_lock guard(deviceLock);
    if (opener)
        deviceOpeners[upperAscii(prefix)] = std::move(opener);
    else
        deviceOpeners.erase(upperAscii(prefix));
}

} // namespace platform

using namespace platform;

// Device names are tried first, then the path is resolved and checked, opened, claimed and, last
// of all, emptied. That order matters: nothing in an existing file changes until the share modes
// have allowed it. Security attributes and the template file are ignored.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    // The range test relies on the five dispositions being consecutive numbers from CREATE_NEW to
    // TRUNCATE_EXISTING.
    if (!fileName || creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
        return failHandle(ERROR_INVALID_PARAMETER);
    if (auto prefix = devicePrefix(fileName); !prefix.empty())
        return openDevice(fileName, prefix, desiredAccess, shareMode, creationDisposition,
                          flagsAndAttributes);
    if (*fileName == L'\0')
        return failHandle(ERROR_PATH_NOT_FOUND);

    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(fileName, resolved); error != ERROR_SUCCESS)
        return failHandle(error);
    const auto& path = resolved.linuxPath;

    const bool wantsWrite = (desiredAccess & writeAccess) != 0;
    const bool truncates =
        creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    Entry entry = examine(path);
    if (entry.exists) {
        if (creationDisposition == CREATE_NEW)
            return failHandle(ERROR_FILE_EXISTS);
        if (!entry.regular()) // folders and anything that is not a plain file
            return failHandle(ERROR_ACCESS_DENIED);
        // Checked here and not left to open, because a privileged process may open a file for
        // writing whatever its permission bits say.
        if ((wantsWrite || truncates) && entry.readOnly())
            return failHandle(ERROR_ACCESS_DENIED);
        if (creationDisposition == TRUNCATE_EXISTING && !wantsWrite)
            return failHandle(ERROR_ACCESS_DENIED);
    } else {
        // A missing folder is reported before a missing file, since callers can tell the two codes
        // apart.
        if (!examine(path.parent_path()).directory()) {
            NoteMissingFile(path);
            return failHandle(ERROR_PATH_NOT_FOUND);
        }
        if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING) {
            NoteMissingFile(path);
            return failHandle(ERROR_FILE_NOT_FOUND);
        }
        // A name that ends in a separator can only mean a folder, so no file is created for it.
        if (resolved.trailingSeparator)
            return failHandle(ERROR_INVALID_NAME);
    }

    int flags = O_CLOEXEC | O_NOCTTY;
    const bool wantsRead = (desiredAccess & readAccess) != 0;
    // An access of 0 also opens with O_RDONLY, as Linux needs some mode. DiskFile keeps the
    // requested access, so reading through such a handle is still refused while its size and times
    // can be queried.
    flags |= (wantsRead && wantsWrite) ? O_RDWR : wantsWrite ? O_WRONLY : O_RDONLY;
    const mode_t mode =
        (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? newReadOnlyFileMode : newFileMode;
    bool existed = entry.exists;
    // O_EXCL makes sure that `existed` is right: if this open succeeds, this call made the file.
    // The mode applies to later opens, so a file created as read-only can still be filled through
    // this descriptor.
    int fd = open(path.c_str(), existed ? flags : flags | O_CREAT | O_EXCL, mode);
    // CREATE_NEW is left out because EEXIST is then the proper outcome and is reported as
    // ERROR_FILE_EXISTS.
    if (fd < 0 && errno == EEXIST && creationDisposition != CREATE_NEW) {
        existed = true; // made by someone else a moment ago
        fd = open(path.c_str(), flags);
    }
    if (fd < 0)
        return failHandle(errorFromErrno(errno));

    // Asks the descriptor and not the path, which may lead to something else since the first look.
    // The identity for the share modes comes from here as well, so it belongs to the file really
    // opened.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return failHandle(ERROR_ACCESS_DENIED);
    }
    // From here on the object owns fd, so the failure paths below just return and its destructor
    // closes the descriptor.
    auto file = std::make_shared<DiskFile>(fd, desiredAccess, shareMode,
                                           FileIdentity{info.st_dev, info.st_ino});
    const bool emptying = existed && truncates;
    // Must come before ftruncate, or a file that someone else holds would be emptied before the
    // refusal.
    if (const DWORD error = file->Claim(emptying); error != ERROR_SUCCESS)
        return failHandle(error);
    if (emptying && ftruncate(fd, 0) != 0)
        return failHandle(errorFromErrno(errno));

    // These two dispositions succeed whether or not the file was there; the last error is how the
    // caller learns which it was.
    const bool reportsExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return RegisterHandle(std::move(file));
}

// The count is cleared before the first check, so it is valid on each failure path. It is required
// because overlapped calls are refused. At the end of the file the result is TRUE with a count of
// 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    if (bytesRead)
        *bytesRead = 0;
    if (!bytesRead || overlapped || (!buffer && bytesToRead > 0))
        return fail(ERROR_INVALID_PARAMETER);
    auto stream = streamOf(file);
    if (!stream)
        return FALSE;
    DWORD done = 0;
    // The count is stored before the error is looked at, so bytes that arrived before a failure
    // are reported.
    const DWORD error = stream->Read(buffer, bytesToRead, done);
    *bytesRead = done;
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

// Follows the same rules as ReadFile: the count is required, is cleared first, and after a failure
// tells how much was written.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten)
        *bytesWritten = 0;
    if (!bytesWritten || overlapped || (!buffer && bytesToWrite > 0))
        return fail(ERROR_INVALID_PARAMETER);
    auto stream = streamOf(file);
    if (!stream)
        return FALSE;
    DWORD done = 0;
    const DWORD error = stream->Write(buffer, bytesToWrite, done);
    *bytesWritten = done;
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    auto stream = streamOf(file);
    if (!stream)
        return INVALID_SET_FILE_POINTER;
    if (moveMethod > FILE_END)
        return fail<DWORD>(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    // With a high part the low part is an unsigned half: high 0 and low -1 mean 4294967295
    // forward. Without one the distance is a plain signed LONG, and -1 means one byte back. The
    // casts through DWORD keep the sign of the low half from spilling into the high half.
    const LONGLONG distance =
        distanceToMoveHigh
            ? static_cast<LONGLONG>(
                  (static_cast<ULONGLONG>(static_cast<DWORD>(*distanceToMoveHigh)) << 32) |
                  static_cast<DWORD>(distanceToMove))
            : distanceToMove;
    ULONGLONG position = 0;
    if (const DWORD error = stream->Seek(distance, moveMethod, position); error != ERROR_SUCCESS)
        return fail<DWORD>(error, INVALID_SET_FILE_POINTER);
    if (distanceToMoveHigh)
        *distanceToMoveHigh = static_cast<LONG>(position >> 32);
    // A low part of 0xFFFFFFFF is a valid position; callers tell it apart by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
    auto stream = streamOf(file);
    if (!stream)
        return FALSE;
    const DWORD error = stream->SetEnd();
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

// A file of 4 GiB and 5 bytes gives high 1 and low 5. The low half can equal INVALID_FILE_SIZE for
// a valid size, so success clears the last error to let callers tell the two apart.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    auto stream = streamOf(file);
    if (!stream)
        return INVALID_FILE_SIZE;
    ULONGLONG size = 0;
    if (const DWORD error = stream->Size(size); error != ERROR_SUCCESS)
        return fail<DWORD>(error, INVALID_FILE_SIZE);
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime) {
    auto stream = streamOf(file);
    if (!stream)
        return FALSE;
    // File times exist for disk files alone; a device stream gets ERROR_NOT_SUPPORTED.
    auto disk = std::dynamic_pointer_cast<DiskFile>(stream);
    if (!disk)
        return fail(ERROR_NOT_SUPPORTED);
    const DWORD error = disk->Times(creationTime, lastAccessTime, lastWriteTime);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

// A null time leaves that time unchanged. As with GetFileTime, streams other than disk files are
// refused.
BOOL SetFileTime(HANDLE file, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
    auto stream = streamOf(file);
    if (!stream)
        return FALSE;
    auto disk = std::dynamic_pointer_cast<DiskFile>(stream);
    if (!disk)
        return fail(ERROR_NOT_SUPPORTED);
    const DWORD error = disk->SetTimes(lastAccessTime, lastWriteTime);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL FlushFileBuffers(HANDLE file) {
    auto stream = streamOf(file);
    if (!stream)
        return FALSE;
    const DWORD error = stream->Flush();
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

// Unlike ReadFile this accepts a null bytesReturned, so the stream writes to a local count that is
// passed on if wanted. A null buffer is fine as long as its size is 0.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped) {
    if (bytesReturned)
        *bytesReturned = 0;
    if (overlapped || (!inBuffer && inBufferSize > 0) || (!outBuffer && outBufferSize > 0))
        return fail(ERROR_INVALID_PARAMETER);
    auto stream = streamOf(device);
    if (!stream)
        return FALSE;
    DWORD returned = 0;
    const DWORD error = stream->IoControl(ioControlCode, inBuffer, inBufferSize, outBuffer,
                                          outBufferSize, returned);
    if (bytesReturned)
        *bytesReturned = returned;
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

BOOL DeleteFileW(LPCWSTR fileName) {
    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(fileName, resolved); error != ERROR_SUCCESS)
        return fail(error);
    const auto& path = resolved.linuxPath;
    if (isRoot(path))
        return fail(ERROR_ACCESS_DENIED);
    const Entry entry = examine(path);
    if (!entry.exists)
        return fail(missingError(path));
    // unlink asks for write permission on the folder and not on the file, so without this test a
    // read-only file would be deleted.
    if (entry.directory() || entry.readOnly())
        return fail(ERROR_ACCESS_DENIED);
    // Asking for reading and writing while sharing nothing conflicts with any handle here that
    // reads or writes. The probe applies to plain files only.
    if (entry.regular() && inUse(path, entry, GENERIC_READ | GENERIC_WRITE, 0, LOCK_EX))
        return fail(ERROR_SHARING_VIOLATION);
    if (unlink(path.c_str()) != 0)
        return fail(errorFromErrno(errno));
    return TRUE;
}

// Moves or renames a file or a folder without replacing anything at the target. Both names are
// resolved and checked before the rename.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
    ResolvedPath source;
    ResolvedPath target;
    if (const DWORD error = ResolveHandheldPath(existingFileName, source); error != ERROR_SUCCESS)
        return fail(error);
    if (const DWORD error = ResolveHandheldPath(newFileName, target); error != ERROR_SUCCESS)
        return fail(error);
    if (isRoot(source.linuxPath) || isRoot(target.linuxPath))
        return fail(ERROR_ACCESS_DENIED);

    const Entry from = examine(source.linuxPath);
    if (!from.exists)
        return fail(missingError(source.linuxPath));
    if (from.regular() && inUse(source.linuxPath, from, GENERIC_READ | GENERIC_WRITE, 0, LOCK_EX))
        return fail(ERROR_SHARING_VIOLATION);
    // Has to be caught here: the kernel answers EINVAL to moving a folder into itself, and below
    // that value is taken for missing RENAME_NOREPLACE support.
    if (from.directory() && inside(target.linuxPath, source.linuxPath))
        return fail(ERROR_ACCESS_DENIED);

    fs::path destination = target.linuxPath;
    const Entry to = examine(destination);
    if (to.exists) {
        // An existing target is acceptable only if it is the source itself, found under another
        // spelling. For "Notes.txt" to "NOTES.TXT" both names lead to one inode, and the new
        // spelling is taken from the name as the caller typed it. A name that ends in "." or ".."
        // carries no new spelling.
        const bool sameEntry =
            to.info.st_dev == from.info.st_dev && to.info.st_ino == from.info.st_ino;
        const auto givenName = lastComponent(newFileName);
        if (!sameEntry || givenName.empty() || givenName == L"." || givenName == L"..")
            return fail(ERROR_FILE_EXISTS);
        // The new name differs from the old one only in case: a rename, not a collision.
        destination = destination.parent_path() / ToUtf8(givenName);
        // Old and new name are the same, so there is nothing left to do.
        if (destination == source.linuxPath)
            return TRUE;
    } else if (!examine(destination.parent_path()).directory()) {
        return fail(ERROR_PATH_NOT_FOUND);
    }

    // RENAME_NOREPLACE lets the kernel refuse a target that appeared after the check above. A move
    // to another file system is not turned into a copy; EXDEV comes back as ERROR_ACCESS_DENIED.
    if (renameat2(AT_FDCWD, source.linuxPath.c_str(), AT_FDCWD, destination.c_str(),
                  to.exists ? 0 : RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno == EINVAL || errno == ENOSYS) { // a file system without RENAME_NOREPLACE
        if (rename(source.linuxPath.c_str(), destination.c_str()) == 0)
            return TRUE;
    }
    return fail(errorFromErrno(errno));
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    if (!existingFileName || !newFileName)
        return fail(ERROR_INVALID_PARAMETER);
    // Through CreateFile so that share modes hold: copying a file onto itself meets its own
    // reader and fails instead of emptying the source.
    HANDLE source = CreateFileW(existingFileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return FALSE;
    FILETIME lastWrite{};
    GetFileTime(source, nullptr, nullptr, &lastWrite);
    const bool readOnly = (GetFileAttributesW(existingFileName) & FILE_ATTRIBUTE_READONLY) != 0;

    // The target shares nothing, so nobody can open it through CreateFileW while it is half
    // written.
    HANDLE target = CreateFileW(newFileName, GENERIC_WRITE, 0, nullptr,
                                failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        // Saved before CloseHandle, which may set a last error of its own.
        const DWORD error = GetLastError();
        CloseHandle(source);
        return fail(error);
    }

    std::vector<char> chunk(copyChunk);
    DWORD error = ERROR_SUCCESS;
    // A file of 150000 bytes takes reads of 65536, 65536 and 18928 bytes and a last one of 0 that
    // ends the loop. `put` needs no check, as a successful write has taken the whole block.
    for (;;) {
        DWORD got = 0;
        DWORD put = 0;
        if (!ReadFile(source, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) ||
            (got > 0 && !WriteFile(target, chunk.data(), got, &put, nullptr))) {
            error = GetLastError();
            break;
        }
        if (got == 0)
            break;
    }
    // Done after the last write, since each write would set the time to now again.
    if (error == ERROR_SUCCESS)
        SetFileTime(target, nullptr, nullptr, &lastWrite);
    // Both handles are closed before the clean-up below, because DeleteFileW refuses a file that a
    // handle still holds.
    CloseHandle(target);
    CloseHandle(source);
    if (error != ERROR_SUCCESS) {
        DeleteFileW(newFileName); // a half copy is worse than none
        return fail(error);
    }
    // Comes after the contents are complete, and its result does not change that of the copy.
    if (readOnly)
        SetFileAttributesW(newFileName, FILE_ATTRIBUTE_READONLY);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Creates one level only; the folder above must exist already.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*securityAttributes*/) {
    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(pathName, resolved); error != ERROR_SUCCESS)
        return fail(error);
    const auto& path = resolved.linuxPath;
    if (examine(path).exists || isRoot(path))
        return fail(ERROR_ALREADY_EXISTS);
    if (!examine(path.parent_path()).directory())
        return fail(ERROR_PATH_NOT_FOUND);
    // Someone else may have made the folder since the check. For folders that is
    // ERROR_ALREADY_EXISTS, and not the ERROR_FILE_EXISTS that the general mapping gives.
    if (mkdir(path.c_str(), newDirectoryMode) != 0)
        return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : errorFromErrno(errno));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(pathName, resolved); error != ERROR_SUCCESS)
        return fail(error);
    const auto& path = resolved.linuxPath;
    if (isRoot(path))
        return fail(ERROR_ACCESS_DENIED);
    const Entry entry = examine(path);
    if (!entry.exists)
        return fail(missingError(path));
    if (!entry.directory())
        return fail(ERROR_DIRECTORY);
    // rmdir removes empty folders only. POSIX lets a system report a filled one as EEXIST or as
    // ENOTEMPTY, so both lead to ERROR_DIR_NOT_EMPTY.
    if (rmdir(path.c_str()) != 0)
        return fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : errorFromErrno(errno));
    return TRUE;
}

// Does the work of the whole search at once: it reads the folder, keeps the names that match,
// sorts them and builds a record for each. The first record is returned directly, the rest wait in
// the FindObject behind the handle. Wildcards are accepted in the last component only.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData) {
    if (!fileName || !findFileData)
        return failHandle(ERROR_INVALID_PARAMETER);
    ResolvedPath resolved;
    if (const DWORD error =
            ResolveHandheldPath(fileName, resolved, Wildcards::AllowInLastComponent);
        error != ERROR_SUCCESS)
        return failHandle(error);
    const auto& path = resolved.linuxPath;
    // The root and a name with a trailing separator leave no last component to match against.
    if (isRoot(path) || resolved.trailingSeparator)
        return failHandle(ERROR_FILE_NOT_FOUND);
    const auto folder = path.parent_path();
    if (!examine(folder).directory())
        return failHandle(ERROR_PATH_NOT_FOUND);

    const std::wstring pattern = FromUtf8(path.filename().native());
    auto search = std::make_shared<FindObject>();
    std::vector<std::string> names;
    {
        // The smart pointer closes the folder on every way out of this block, also when building a
        // name throws.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (!dir)
            return failHandle(errorFromErrno(errno));
        while (const dirent* item = readdir(dir.get())) {
            const std::string_view name(item->d_name);
            if (name != "." && name != ".." && NameMatchesPattern(pattern, FromUtf8(name)))
                names.emplace_back(name);
        }
    }
    // readdir promises no order; sorting by bytes makes repeated searches of an unchanged folder
    // agree.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::wstring wideName = FromUtf8(name);
        // The name field holds MAX_PATH (260) characters with the terminator, so 259 characters
        // still fit and 260 do not.
        if (wideName.size() >= MAX_PATH)
            continue; // no handheld caller could hold it
        Entry entry = examine(folder / name);
        if (!entry.exists) { // a dangling link is still an entry of the folder
            if (lstat((folder / name).c_str(), &entry.info) != 0)
                continue;
            entry.exists = true;
        }
        WIN32_FIND_DATAW data{};
        data.dwFileAttributes = attributesOf(entry, name);
        // stat gives no creation time, so the last write time is reported in its place.
        data.ftCreationTime = toFileTime(entry.info.st_mtim);
        data.ftLastAccessTime = toFileTime(entry.info.st_atim);
        data.ftLastWriteTime = toFileTime(entry.info.st_mtim);
        // Folders keep the size 0 from the initialisation; the size Linux gives for a folder means
        // nothing to the caller.
        if (!entry.directory()) {
            const auto size = static_cast<ULONGLONG>(entry.info.st_size);
            data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            data.nFileSizeLow = static_cast<DWORD>(size);
        }
        data.dwOID = static_cast<DWORD>(entry.info.st_ino);
        // The extra character is the terminating zero.
        std::wmemcpy(data.cFileName, wideName.c_str(), wideName.size() + 1);
        search->found.push_back(data);
    }
    if (search->found.empty())
        return failHandle(ERROR_FILE_NOT_FOUND);
    *findFileData = search->found.front();
    // Entry 0 has just been given to the caller, so FindNextFileW goes on with entry 1.
    search->next = 1;
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData) {
    if (!findFileData)
        return fail(ERROR_INVALID_PARAMETER);
    auto search = findOf(findFile);
    if (!search)
        return FALSE;
    // Two threads using one search each get a different entry. Once the list is used up, further
    // calls keep answering ERROR_NO_MORE_FILES.
    std::scoped_lock guard(search->lock);
    if (search->next >= search->found.size())
        return fail(ERROR_NO_MORE_FILES);
    *findFileData = search->found[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    // The lookup comes first, so a handle that is not a search is refused with
    // ERROR_INVALID_HANDLE and not released.
    if (!findOf(findFile))
        return FALSE;
    return ReleaseHandle(findFile) ? TRUE : FALSE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(fileName, resolved); error != ERROR_SUCCESS)
        return fail<DWORD>(error, INVALID_FILE_ATTRIBUTES);
    const auto& path = resolved.linuxPath;
    const Entry entry = examine(path);
    if (!entry.exists)
        return fail<DWORD>(missingError(path), INVALID_FILE_ATTRIBUTES);
    // "a.txt\" asks for a folder of that name, so finding a file there is an error.
    if (resolved.trailingSeparator && !entry.directory())
        return fail<DWORD>(ERROR_INVALID_NAME, INVALID_FILE_ATTRIBUTES);
    // The root's own folder name belongs to Linux and not to the handheld, so it is left out and
    // cannot make the root look hidden.
    return attributesOf(entry, isRoot(path) ? std::string() : path.filename().native());
}

// Only the read-only attribute is stored; other flags are accepted and ignored.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes) {
    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(fileName, resolved); error != ERROR_SUCCESS)
        return fail(error);
    const auto& path = resolved.linuxPath;
    const Entry entry = examine(path);
    if (!entry.exists)
        return fail(missingError(path));
    if (entry.directory())
        return TRUE; // folders keep no read-only bit on the handheld either
    // Setting the attribute clears all three write bits, clearing it gives back the owner's alone:
    // 0664 becomes 0444 and then 0644.
    const mode_t mode = (fileAttributes & FILE_ATTRIBUTE_READONLY)
                            ? (entry.info.st_mode & ~anyWrite)
                            : (entry.info.st_mode | S_IWUSR);
    // st_mode also carries the file type; the mask leaves just the bits that chmod takes.
    if (chmod(path.c_str(), mode & 07777) != 0)
        return fail(errorFromErrno(errno));
    return TRUE;
}

// Opens a C stream by handheld name, with the checks and error codes of CreateFileW where they
// apply. The mode letter r, w or a must come first, the others may follow in any order, and an
// unknown one is refused. Without "b" the stream is a text stream, with or without "t".
FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode) {
    // Callers of a C function look at errno, others at the last error, so a failure sets both.
    const auto refuse = [](DWORD error) -> FILE* {
        SetLastError(error);
        errno = errnoFromError(error);
        return nullptr;
    };
    if (!fileName || !mode)
        return refuse(ERROR_INVALID_PARAMETER);

    const wchar_t kind = *mode;
    if (kind != L'r' && kind != L'w' && kind != L'a')
        return refuse(ERROR_INVALID_PARAMETER);
    bool update = false;
    bool binary = false;
    bool text = false;
    for (const wchar_t* m = mode + 1; *m; ++m) {
        switch (*m) {
        case L'+':
            update = true;
            break;
        case L'b':
            binary = true;
            break;
        case L't':
            text = true;
            break;
        case L'c': // every flush reaches the system at once here
        case L'n':
            break;
        default:
            return refuse(ERROR_INVALID_PARAMETER);
        }
    }
    if (binary && text)
        return refuse(ERROR_INVALID_PARAMETER);

    ResolvedPath resolved;
    if (const DWORD error = ResolveHandheldPath(fileName, resolved); error != ERROR_SUCCESS)
        return refuse(error);
    const auto& path = resolved.linuxPath;
    const Entry entry = examine(path);
    const bool writes = kind != L'r' || update;
    if (entry.exists) {
        if (!entry.regular() || (writes && entry.readOnly()))
            return refuse(ERROR_ACCESS_DENIED);
        // Tests as an opener that shares reading and writing, so just two things stand in the way:
        // an open handle that denies this access, or an exclusive lock.
        const DWORD access = GENERIC_READ | (writes ? GENERIC_WRITE : 0);
        if (inUse(path, entry, access, FILE_SHARE_READ | FILE_SHARE_WRITE, LOCK_SH))
            return refuse(ERROR_SHARING_VIOLATION);
    } else {
        if (!examine(path.parent_path()).directory())
            return refuse(ERROR_PATH_NOT_FOUND);
        if (kind == L'r')
            return refuse(ERROR_FILE_NOT_FOUND);
        if (resolved.trailingSeparator)
            return refuse(ERROR_INVALID_NAME);
    }

    // The mode is rebuilt and not passed on: "r+b" becomes "r+e" and "wt" becomes "we". "b" makes
    // no difference on Linux, and "e" closes the descriptor on exec, as O_CLOEXEC does in
    // CreateFileW.
    std::string openMode(1, static_cast<char>(kind));
    if (update)
        openMode += '+';
    openMode += 'e';
    FILE* stream = std::fopen(path.c_str(), openMode.c_str());
    if (!stream)
        return refuse(errorFromErrno(errno));
    // Has to happen before any input or output, because the first operation fixes whether a stream
    // is wide.
    if (!binary)
        orientAsUtf8Text(stream);
    SetLastError(ERROR_SUCCESS);
    return stream;
}

// DeleteFileW does the work with all its checks; its last error is translated into errno for C
// callers. A file that is in use gives EACCES.
int _wremove(const wchar_t* fileName) {
    if (DeleteFileW(fileName))
        return 0;
    errno = errnoFromError(GetLastError());
    return -1;
}

// Like MoveFileW it does not replace an existing target, unlike rename on Linux; that case gives
// EEXIST.
int _wrename(const wchar_t* oldName, const wchar_t* newName) {
    if (MoveFileW(oldName, newName))
        return 0;
    errno = errnoFromError(GetLastError());
    return -1;
}

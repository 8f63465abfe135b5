#pragma once

// The handheld's file calls over the device root (Path.h maps the names). Failures set the
// handheld's last-error codes: 2 file not found, 3 path not found, 5 access denied, 32 sharing
// violation, 80 file exists, 87 invalid parameter, 183 already exists, ...
//
// Share modes are honoured between handles of this process and, coarsely, between processes:
// a handle opened with no sharing holds an exclusive flock on the file, any other a shared one.
// The read-only attribute is the file's write permission bits, checked by this layer itself so
// that it holds even for root; files also report FILE_ATTRIBUTE_ARCHIVE, and names starting
// with '.' FILE_ATTRIBUTE_HIDDEN. A C stream from _wfopen is checked against the open handles
// when it is opened (as one sharing reading and writing) but holds nothing itself.

#include "platform/base/Error.h"
#include "platform/base/StreamObject.h"
#include "platform/base/Types.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_INROM 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
using WIN32_FIND_DATA = WIN32_FIND_DATAW;
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using PWIN32_FIND_DATA = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAW*;

namespace platform {

// Opens a device such as "COM1:" for CreateFile. Returns the stream, or null with `error` set.
using DeviceOpener = std::function<std::shared_ptr<StreamObject>(
    std::wstring_view name, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
    DWORD flagsAndAttributes, DWORD& error)>;

// CreateFile on a name made of `prefix` (letters, any case), one or more digits and ':', with no
// folder, goes to `opener`. A null opener removes the prefix. Unregistered device names fail
// with ERROR_FILE_NOT_FOUND.
void RegisterDeviceName(std::wstring_view prefix, DeviceOpener opener);

} // namespace platform

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Overlapped I/O does not exist on the handheld; the OVERLAPPED argument must be null.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime);
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);
BOOL FlushFileBuffers(HANDLE file);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped);

BOOL DeleteFileW(LPCWSTR fileName);
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
BOOL RemoveDirectoryW(LPCWSTR pathName);

// Wildcards '*' and '?' in the last component, matched ignoring case ("*.*" matches every
// name). "." and ".." are never reported, as on the handheld.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData);
BOOL FindClose(HANDLE findFile);

DWORD GetFileAttributesW(LPCWSTR fileName);
// Only FILE_ATTRIBUTE_READONLY is kept; the other bits are accepted and not stored.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD fileAttributes);

// The names without the W, as the handheld's headers spell them for wide builds.
inline HANDLE CreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                         DWORD flagsAndAttributes, HANDLE templateFile) {
    return CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                       flagsAndAttributes, templateFile);
}
inline BOOL DeleteFile(LPCWSTR fileName) {
    return DeleteFileW(fileName);
}
inline BOOL MoveFile(LPCWSTR existingFileName, LPCWSTR newFileName) {
    return MoveFileW(existingFileName, newFileName);
}
inline BOOL CopyFile(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    return CopyFileW(existingFileName, newFileName, failIfExists);
}
inline BOOL CreateDirectory(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) {
    return CreateDirectoryW(pathName, securityAttributes);
}
inline BOOL RemoveDirectory(LPCWSTR pathName) {
    return RemoveDirectoryW(pathName);
}
inline HANDLE FindFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData) {
    return FindFirstFileW(fileName, findFileData);
}
inline BOOL FindNextFile(HANDLE findFile, LPWIN32_FIND_DATAW findFileData) {
    return FindNextFileW(findFile, findFileData);
}
inline DWORD GetFileAttributes(LPCWSTR fileName) {
    return GetFileAttributesW(fileName);
}
inline BOOL SetFileAttributes(LPCWSTR fileName, DWORD fileAttributes) {
    return SetFileAttributesW(fileName, fileAttributes);
}

// The handheld C library's wide stream calls, on the device root.
//
// Modes: "r", "w", "a", each with an optional "+", then any of "b" (binary), "t" (text, the
// default), "c" (commit: a flush hands the data to the system at once, which every flush does
// here) and "n" (no commit); for example "wct". Text streams are wide-oriented with UTF-8 as
// their file encoding: write them with fputws / fputwc (format with the layer's formatter first,
// as the C library's fwprintf reads "%s" as 8-bit text) and read them with fgetws / fgetwc; the
// 8-bit calls (fputs, fwrite, fprintf) are refused by the C library on such a stream. Line ends
// are written as given ("\n" stays "\n"). Binary streams are plain byte streams for fread and
// fwrite. On failure the result is null, errno is set and so is the last error.
FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode);
// 0 on success, else -1 with errno and the last error set.
int _wremove(const wchar_t* fileName);
int _wrename(const wchar_t* oldName, const wchar_t* newName);

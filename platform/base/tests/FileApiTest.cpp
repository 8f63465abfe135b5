/*
 * Checks Win32-style file calls that work on a Linux folder standing in for the device's root. The
 * fixture prepares and inspects files through the standard library, so the calls under test are
 * measured against the real disk and not against themselves. A typical test makes a call with a
 * backslash path, reads the last error before any other call can change it, closes the handle and
 * then looks at the file. Tables of cases cover error codes; separate tests cover sharing, also
 * across processes, wildcard searches, registered devices and wide-character streams.
 */
#include "platform/base/FileApi.h"
#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/TextCodec.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Gives UTF-8 for messages and comparisons. Callers replace a null name with some text first,
// because a string view cannot be built from a null pointer.
std::string narrow(std::wstring_view text) {
    return platform::ToUtf8(text);
}

class FileApiTest : public ::testing::Test {
protected:
    // Writes `content` to a Linux file under the root, making its folders.
    void put(const fs::path& relative, const std::string& content) {
        // Goes to the Linux path directly and with exact case, so a wrong translation of names in
        // the calls under test cannot hide.
        const auto path = root.path() / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before a test opens the file. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << content;
    }

    // A missing file gives an empty string just like an empty one, so tests that care check
    // existence separately.
    std::string contentOf(const fs::path& relative) {
        std::ifstream in(root.path() / relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // By default nothing is shared, so a second open of the same file is refused until the first
    // handle is closed.
    HANDLE open(const wchar_t* name, DWORD access = readWrite, DWORD share = 0,
                DWORD disposition = OPEN_EXISTING) {
        return CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    // Reads from the current position to the end. A successful read of zero bytes marks the end;
    // "hello world" arrives as 7, 4 and then 0 bytes. A failed read also stops the loop, and what
    // came before it is returned.
    std::string readAll(HANDLE file) {
        std::string data;
        char chunk[7]; // small on purpose: several reads per file
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
            data.append(chunk, got);
        return data;
    }

    // Success means that every byte was taken; a short write counts as a failure.
    bool write(HANDLE file, std::string_view data) {
        DWORD put = 0;
        return WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) &&
               put == data.size();
    }

    // GoogleTest builds a new fixture for each test, so every test begins with its own root.
    platform::testing::TempDeviceRoot root;
};

TEST_F(FileApiTest, CreationDispositionsAndTheirLastErrors) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD lastError;
        const char* contentAfter; // null: the file does not exist afterwards
    };
    // The last error carries news even on success: CREATE_ALWAYS and OPEN_ALWAYS open an existing
    // file and still report ERROR_ALREADY_EXISTS. CREATE_NEW on an existing file fails with a
    // different code, ERROR_FILE_EXISTS, and leaves the content alone.
    const Case cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        // Removes what the previous case left, so the starting state depends on this case alone.
        fs::remove(root.path() / "Data.bin");
        if (c.exists)
            put("Data.bin", "old");
        // A value that no case expects, so a successful open has to set the last error itself, to
        // ERROR_SUCCESS where nothing special happened.
        SetLastError(12345);
        HANDLE file = open(L"\\Data.bin", readWrite, 0, c.disposition);
        EXPECT_EQ(GetLastError(), c.lastError);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        EXPECT_EQ(fs::exists(root.path() / "Data.bin"), c.contentAfter != nullptr);
        if (c.contentAfter) {
            EXPECT_EQ(contentOf("Data.bin"), c.contentAfter);
        }
    }
}

TEST_F(FileApiTest, NamesThatCannotBeOpened) {
    put("Folder/file.txt", "x");
    struct Case {
        const wchar_t* name;
        DWORD disposition;
        DWORD error;
    };
    // A missing last part is "file not found", but a missing folder on the way, or a file used as
    // a folder, is "path not found". Folders cannot be opened as files, in whatever case they are
    // written. The dispositions 0 and 6 lie just outside the valid range of 1 to 5.
    const Case cases[] = {
        {L"\\Missing\\file.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {L"\\Missing\\file.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {L"\\Folder\\file.txt\\below", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {L"\\Folder\\absent.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {L"\\Folder", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {L"\\folder", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {L"\\", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {L"\\Folder\\new\\", CREATE_ALWAYS, ERROR_INVALID_NAME},
        {L"\\Folder\\a*.txt", CREATE_ALWAYS, ERROR_INVALID_NAME},
        {L"\\Folder\\a|b", CREATE_ALWAYS, ERROR_INVALID_NAME},
        {L"", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {L"\\Folder\\file.txt", 0, ERROR_INVALID_PARAMETER},
        {L"\\Folder\\file.txt", 6, ERROR_INVALID_PARAMETER},
        {nullptr, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.name ? c.name : L"(null)"));
        SetLastError(0);
        EXPECT_EQ(open(c.name, readWrite, 0, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // None of the refused calls may have emptied or changed the existing file.
    EXPECT_EQ(contentOf("Folder/file.txt"), "x");
}

TEST_F(FileApiTest, DotDotNeverLeavesTheRoot) {
    // Going up from the root stays at the root, so the three steps up are dropped and the file
    // becomes \escape.txt inside the root.
    HANDLE file = open(L"\\..\\..\\..\\escape.txt", readWrite, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(root.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(root.path().parent_path() / "escape.txt"));
}

TEST_F(FileApiTest, ReadWriteSeekAndTruncate) {
    HANDLE file = open(L"\\My File.dat", readWrite, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(write(file, "hello world"));

    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    char buffer[5];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "hello");
    // The read left the position at 5; one step further skips the blank and stands at 6, the start
    // of "world".
    EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_CURRENT), 6u);
    EXPECT_EQ(readAll(file), "world");
    // Reading at the end is a success with zero bytes, not an error; readAll depends on that to
    // stop.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr)); // at the end
    EXPECT_EQ(got, 0u);

    // Counted from the end: 11 - 5 = 6.
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(readAll(file), "world");

    // A seek before the start fails and leaves the position alone.
    SetFilePointer(file, 3, nullptr, FILE_BEGIN);
    // 3 - 4 would be -1. Moving by zero from the current position, as below, is the way to ask for
    // the position, and it must still be 3.
    EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 3u);
    // Method 3 is one past FILE_END, the last valid one.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Writing past the end fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(file, 13, nullptr, FILE_BEGIN), 13u);
    // The text ends at 11, so bytes 11 and 12 become zeros, the mark goes to 13 and the size is
    // 14.
    ASSERT_TRUE(write(file, "!"));
    // Starts at a wrong value, so the zero checked below must have been written by the call.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 14u);
    EXPECT_EQ(high, 0u);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    // The length is given because the zeros inside would otherwise end the literal early.
    EXPECT_EQ(readAll(file), std::string("hello world\0\0!", 14));

    // Cut at the position; the tail is gone.
    SetFilePointer(file, 5, nullptr, FILE_BEGIN);
    // The file is cut at the current position, so the seek to 5 has to come first.
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 5u);
    ASSERT_TRUE(FlushFileBuffers(file));
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(contentOf("My File.dat"), "hello");
}

TEST_F(FileApiTest, SixtyFourBitPositions) {
    HANDLE file = open(L"\\big", readWrite, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The distance is split in two: the high half is 1 and the low half 16, which makes
    // 0x100000010. The high half is both input and output.
    LONG high = 1; // 4 GiB + 16
    EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    high = -1; // back by 32 bytes, as a 64-bit distance
    // 0x100000010 - 32 = 0xFFFFFFF0, so the high half drops to 0. With a high half in use, a low
    // half of 0xFFFFFFFF can be a valid position, so a caller must look at the last error to tell
    // success from failure.
    EXPECT_EQ(SetFilePointer(file, -32, &high, FILE_CURRENT), 0xFFFFFFF0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(high, 0);
    CloseHandle(file);
}

TEST_F(FileApiTest, AccessOfTheHandleAndTheReadOnlyAttribute) {
    put("file.txt", "data");
    char byte;
    DWORD count = 0;

    HANDLE reader = open(L"\\file.txt", GENERIC_READ, shareAll);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The file itself is writable here; the refusal comes from the access the handle was opened
    // with. Cutting the file counts as writing it.
    EXPECT_FALSE(write(reader, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);

    HANDLE writer = open(L"\\file.txt", GENERIC_WRITE, shareAll);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(writer);

    // Refused by this layer itself, so it holds for a test run as root too.
    ASSERT_TRUE(SetFileAttributesW(L"\\FILE.TXT", FILE_ATTRIBUTE_READONLY));
    // The attribute was set under an upper-case name and is read under the lower-case one, so both
    // must reach the same file. The archive bit is reported although the call did not set it.
    EXPECT_EQ(GetFileAttributesW(L"\\file.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // No way of opening for writing may get past the attribute, and the truncating ones must be
    // refused before they empty the file; the read further down still finds "data".
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(open(L"\\file.txt", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(DeleteFileW(L"\\file.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The stream functions report the same refusal through errno, with EACCES for access denied.
    EXPECT_EQ(_wfopen(L"\\file.txt", L"a"), nullptr);
    EXPECT_EQ(errno, EACCES);
    reader = open(L"\\file.txt", GENERIC_READ, shareAll);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readAll(reader), "data");
    CloseHandle(reader);

    // The attribute has to be cleared before the file can be deleted.
    ASSERT_TRUE(SetFileAttributesW(L"\\file.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(L"\\file.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileW(L"\\file.txt"));
}

TEST_F(FileApiTest, ShareModesBetweenHandles) {
    put("shared.txt", "keep me");
    struct Case {
        DWORD firstAccess, firstShare;
        DWORD secondAccess, secondShare, secondDisposition;
        bool secondOpens;
    };
    // The check goes both ways: the first handle must share what the second wants to do, and the
    // second must share what the first already does. In the fourth case the first handle allows
    // writing, but it reads, and the second shares only writing, so the second open fails. In the
    // third, the second shares reading and succeeds.
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, shareAll, OPEN_EXISTING, false},
        {GENERIC_READ, shareAll, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, true},
        {GENERIC_READ, shareAll, GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING, false},
        {readWrite, 0, GENERIC_READ, shareAll, OPEN_EXISTING, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, shareAll, OPEN_EXISTING, true},
        {readWrite, shareAll, readWrite, shareAll, OPEN_ALWAYS, true},
        // Emptying a file counts as writing it, whatever access the second handle asks for.
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, shareAll, CREATE_ALWAYS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare
                                        << " then " << c.secondAccess << "/" << c.secondShare);
        HANDLE first = open(L"\\shared.txt", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0);
        // The name differs in case, so sharing has to be tracked by file and not by spelling.
        HANDLE second = open(L"\\SHARED.txt", c.secondAccess, c.secondShare, c.secondDisposition);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        CloseHandle(first);
        // Holds also for the refused CREATE_ALWAYS: the sharing check must come before the file is
        // emptied.
        EXPECT_EQ(contentOf("shared.txt"), "keep me");
    }

    // Closing the holder frees the file.
    HANDLE holder = open(L"\\shared.txt", readWrite, 0);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(L"\\shared.txt", GENERIC_READ, shareAll), INVALID_HANDLE_VALUE);
    // Deleting, moving and opening as a stream respect the same lock as CreateFileW, so none of
    // them can get round an exclusive handle.
    EXPECT_FALSE(DeleteFileW(L"\\shared.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileW(L"\\shared.txt", L"\\moved.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(_wfopen(L"\\shared.txt", L"r"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(holder);
    HANDLE again = open(L"\\shared.txt", GENERIC_READ, shareAll);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(FileApiTest, AFileHeldWithoutSharingInAnotherProcessIsRefused) {
    put("port.lock", "x");
    // Two pipes set the order between the processes. Through the first the child says that it
    // holds the file; through the second the parent lets it go. Without them the parent could try
    // the file before the child has opened it or after it has ended.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened after the fork, so the hold belongs to the child alone. The fixture was copied
        // with the process, so the same root is in use.
        HANDLE held = open(L"\\port.lock", readWrite, 0);
        const char state = held != INVALID_HANDLE_VALUE ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        char go;
        (void)!::read(release[0], &go, 1);
        // Ends the child without destructors or exit handlers, so the copied fixture and the test
        // report are left to the parent. The kernel closes the child's files as the process ends.
        _exit(0);
    }
    char state = 0;
    // Blocks until the child has reported, and fails if it could not get the file.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');

    EXPECT_EQ(open(L"\\port.lock", GENERIC_READ, shareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(L"\\port.lock"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    ASSERT_EQ(::write(release[1], "g", 1), 1);
    int status = 0;
    // Waits until the child is really gone; the open that follows needs its hold released.
    waitpid(child, &status, 0);
    HANDLE after = open(L"\\port.lock", GENERIC_READ, shareAll);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(FileApiTest, Directories) {
    EXPECT_TRUE(CreateDirectoryW(L"\\My Documents", nullptr));
    EXPECT_TRUE(fs::is_directory(root.path() / "My Documents"));
    struct Case {
        const wchar_t* name;
        DWORD error;
    };
    // An existing name counts in any case, and the root counts as existing. Missing parents are
    // not created: a path with an absent parent fails.
    const Case createFailures[] = {
        {L"\\my documents", ERROR_ALREADY_EXISTS},
        {L"\\", ERROR_ALREADY_EXISTS},
        {L"\\No\\Such\\Parent", ERROR_PATH_NOT_FOUND},
        {L"\\bad<name", ERROR_INVALID_NAME},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : createFailures) {
        SetLastError(0);
        EXPECT_FALSE(CreateDirectoryW(c.name, nullptr)) << narrow(c.name ? c.name : L"");
        EXPECT_EQ(GetLastError(), c.error) << narrow(c.name ? c.name : L"");
    }
    put("file.txt", "x");
    // A file with the same name blocks a new folder just as another folder would.
    EXPECT_FALSE(CreateDirectoryW(L"\\FILE.txt", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // The parent is found despite its different case, so the new folder must land in the existing
    // "My Documents", where the next line puts a file under the exact spelling.
    ASSERT_TRUE(CreateDirectoryW(L"\\MY DOCUMENTS\\Sub", nullptr));
    put("My Documents/Sub/inner.txt", "x");
    // An absent last part and an absent parent give different codes, as they do for files. "\\.."
    // resolves to the root, which cannot be removed.
    const Case removeFailures[] = {
        {L"\\My Documents", ERROR_DIR_NOT_EMPTY},
        {L"\\absent", ERROR_FILE_NOT_FOUND},
        {L"\\absent\\deeper", ERROR_PATH_NOT_FOUND},
        {L"\\file.txt", ERROR_DIRECTORY},
        {L"\\", ERROR_ACCESS_DENIED},
        {L"\\..", ERROR_ACCESS_DENIED},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : removeFailures) {
        SetLastError(0);
        EXPECT_FALSE(RemoveDirectoryW(c.name)) << narrow(c.name ? c.name : L"");
        EXPECT_EQ(GetLastError(), c.error) << narrow(c.name ? c.name : L"");
    }
    EXPECT_TRUE(fs::exists(root.path() / "My Documents/Sub/inner.txt"));
    // A folder must be empty before it can go, so the file inside is deleted first.
    EXPECT_TRUE(DeleteFileW(L"\\my documents\\sub\\INNER.TXT"));
    EXPECT_TRUE(RemoveDirectoryW(L"\\my documents\\SUB"));
    EXPECT_FALSE(fs::exists(root.path() / "My Documents/Sub"));
}

TEST_F(FileApiTest, AttributesNeverCallAFolderAFile) {
    put("Skins/blue.skn", "x");
    put(".hidden", "x");
    struct Case {
        const wchar_t* name;
        DWORD attributes;
        DWORD error; // when the attributes are INVALID_FILE_ATTRIBUTES
    };
    // A trailing backslash is accepted after a folder but makes the name of a file invalid. A name
    // that starts with a dot is reported as hidden, and wildcards are no valid name here.
    const Case cases[] = {
        {L"\\skins", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\SKINS\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\Skins\\Blue.skn", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"\\.hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0},
        {L"\\Skins\\blue.skn\\", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {L"\\Skins\\red.skn", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {L"\\Nothing\\red.skn", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {L"\\Skins\\*.skn", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {nullptr, INVALID_FILE_ATTRIBUTES, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.name ? c.name : L"(null)"));
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.name), c.attributes);
        // The last error is compared just for failures; the success rows carry a 0 that is not
        // checked.
        if (c.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_FALSE(SetFileAttributesW(L"\\Skins\\red.skn", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetFileAttributesW(nullptr, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FileApiTest, FindFilesWithWildcards) {
    put("Sounds/ring.WAV", "12345");
    put("Sounds/alarm.wav", "1");
    put("Sounds/readme", "");
    put("Sounds/notes.txt", "");
    put("Sounds/.cache", "");
    // A folder whose name fits the pattern *.wav, so the searches must return folders too.
    fs::create_directories(root.path() / "Sounds" / "Extra.wav");

    // Collects the names of a search in sorted order, because the order of a folder listing is not
    // part of the contract. The error is that of the first call if it fails, otherwise that of the
    // last FindNextFileW, which ends the search.
    const auto findAll = [](const wchar_t* pattern, DWORD& error) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data{};
        SetLastError(0);
        HANDLE search = FindFirstFileW(pattern, &data);
        if (search == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return names;
        }
        do
            names.push_back(narrow(data.cFileName));
        while (FindNextFileW(search, &data));
        // Read before FindClose, which might change it.
        error = GetLastError();
        EXPECT_TRUE(FindClose(search));
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    struct Case {
        const wchar_t* pattern;
        Names names;
        DWORD error;
    };
    // Names come back as stored on disk, whatever case the pattern used. The order is by character
    // code: the dot, then capitals, then small letters.
    const Names everything = {".cache",    "Extra.wav", "alarm.wav",
                              "notes.txt", "readme",    "ring.WAV"};
    // "*.*" also matches names without a dot, and "readme.*" matches plain "readme". Four question
    // marks match "ring" but not the five letters of "alarm" or "Extra". Wildcards may stand only
    // in the last part of the path. A search without any match fails on the first call with "file
    // not found"; "no more files" is for a search that had results.
    const Case cases[] = {
        {L"\\Sounds\\*.*", everything, ERROR_NO_MORE_FILES},
        {L"\\sounds\\*", everything, ERROR_NO_MORE_FILES},
        {L"\\Sounds\\*.wav", {"Extra.wav", "alarm.wav", "ring.WAV"}, ERROR_NO_MORE_FILES},
        {L"/SOUNDS/R*", {"readme", "ring.WAV"}, ERROR_NO_MORE_FILES},
        {L"\\Sounds\\????.wav", {"ring.WAV"}, ERROR_NO_MORE_FILES},
        {L"\\Sounds\\readme.*", {"readme"}, ERROR_NO_MORE_FILES},
        {L"\\Sounds\\NOTES.TXT", {"notes.txt"}, ERROR_NO_MORE_FILES},
        {L"\\Sounds", {"Sounds"}, ERROR_NO_MORE_FILES},
        {L"\\Sounds\\*.mp3", {}, ERROR_FILE_NOT_FOUND},
        {L"\\Sounds\\absent.txt", {}, ERROR_FILE_NOT_FOUND},
        {L"\\Nothing\\*.*", {}, ERROR_PATH_NOT_FOUND},
        {L"\\So*\\*.*", {}, ERROR_INVALID_NAME},
        {nullptr, {}, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.pattern ? c.pattern : L"(null)"));
        DWORD error = 0;
        EXPECT_EQ(findAll(c.pattern, error), c.names);
        EXPECT_EQ(error, c.error);
    }

    // What each entry reports.
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(L"\\Sounds\\*.wav", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::set<std::string> seen;
    // The first call has already filled in an entry, so the loop handles it before asking for the
    // next.
    do {
        const std::string name = narrow(data.cFileName);
        seen.insert(name);
        if (name == "Extra.wav") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        } else {
            EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            // The sizes are those of the contents written at the start: "12345" has 5 bytes and
            // "1" has one.
            EXPECT_EQ(data.nFileSizeLow, name == "ring.WAV" ? 5u : 1u);
            EXPECT_EQ(data.nFileSizeHigh, 0u);
            // A FILETIME counts 100 ns steps from 1601, and its low half overflows after about 429
            // seconds, so any present-day time has a high half other than zero.
            EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
        }
    } while (FindNextFileW(search, &data));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_FALSE(FindNextFileW(search, &data)); // stays at the end
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_FALSE(FindNextFileW(search, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(FindClose(search));
    // The first close ended the handle, so the second one must find it invalid.
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(FindFirstFileW(L"\\Sounds\\*", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FileApiTest, DeleteMoveAndCopyErrors) {
    put("Docs/a.txt", "alpha");
    put("Docs/b.txt", "beta");
    struct Case {
        const char* call;
        const wchar_t* from;
        const wchar_t* to;
        DWORD error;
    };
    // One table serves three calls; the target is unused for a delete. The move onto B.TXT must
    // notice the existing b.txt. A folder cannot be moved into itself, and neither folders nor the
    // root can be deleted or copied with the file calls.
    const Case cases[] = {
        {"delete", L"\\Docs\\absent.txt", nullptr, ERROR_FILE_NOT_FOUND},
        {"delete", L"\\Nowhere\\a.txt", nullptr, ERROR_PATH_NOT_FOUND},
        {"delete", L"\\Docs", nullptr, ERROR_ACCESS_DENIED},
        {"delete", L"\\", nullptr, ERROR_ACCESS_DENIED},
        {"delete", nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"move", L"\\Docs\\absent.txt", L"\\Docs\\c.txt", ERROR_FILE_NOT_FOUND},
        {"move", L"\\Docs\\a.txt", L"\\Docs\\B.TXT", ERROR_FILE_EXISTS},
        {"move", L"\\Docs\\a.txt", L"\\Nowhere\\c.txt", ERROR_PATH_NOT_FOUND},
        {"move", L"\\Docs", L"\\Docs\\Inner", ERROR_ACCESS_DENIED},
        {"move", L"\\", L"\\Elsewhere", ERROR_ACCESS_DENIED},
        {"move", L"\\Docs\\a.txt", L"\\Docs\\c|d", ERROR_INVALID_NAME},
        {"move", L"\\Docs\\a.txt", nullptr, ERROR_INVALID_PARAMETER},
        {"move", nullptr, L"\\Docs\\c.txt", ERROR_INVALID_PARAMETER},
        {"copy", L"\\Docs\\absent.txt", L"\\Docs\\c.txt", ERROR_FILE_NOT_FOUND},
        {"copy", L"\\Docs\\a.txt", L"\\Docs\\b.txt", ERROR_FILE_EXISTS}, // fail if exists
        {"copy", L"\\Docs\\a.txt", L"\\Nowhere\\c.txt", ERROR_PATH_NOT_FOUND},
        {"copy", L"\\Docs", L"\\Docs2", ERROR_ACCESS_DENIED},
        {"copy", L"\\Docs\\a.txt", L"\\Docs", ERROR_FILE_EXISTS},
        {"copy", nullptr, L"\\Docs\\c.txt", ERROR_INVALID_PARAMETER},
        {"copy", L"\\Docs\\a.txt", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " " << narrow(c.from ? c.from : L"(null)")
                                        << " " << narrow(c.to ? c.to : L"(null)"));
        SetLastError(0);
        const std::string call = c.call;
        // The TRUE passed to CopyFileW means "fail if the target exists", which explains
        // ERROR_FILE_EXISTS even where the target is a folder.
        const BOOL result = call == "delete" ? DeleteFileW(c.from)
                            : call == "move" ? MoveFileW(c.from, c.to)
                                             : CopyFileW(c.from, c.to, TRUE);
        EXPECT_FALSE(result);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Failed calls must leave both source and target as they were.
    EXPECT_EQ(contentOf("Docs/a.txt"), "alpha");
    EXPECT_EQ(contentOf("Docs/b.txt"), "beta");
    EXPECT_FALSE(fs::exists(root.path() / "Docs/c.txt"));
}

TEST_F(FileApiTest, CopyOntoItselfKeepsTheSource) {
    put("Docs/a.txt", "alpha");
    // Overwriting is allowed here and the two names differ in case only, so the call has to see
    // that both are one file. Emptying the target first would destroy the source.
    EXPECT_FALSE(CopyFileW(L"\\Docs\\a.txt", L"\\DOCS\\A.TXT", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(contentOf("Docs/a.txt"), "alpha");
    // Without the "fail if exists" flag a folder as target gives "access denied", not "file
    // exists".
    EXPECT_FALSE(CopyFileW(L"\\Docs\\a.txt", L"\\Docs", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileApiTest, MoveAndCopySucceed) {
    put("Docs/a.txt", "alpha");
    put("Docs/b.txt", "beta");

    ASSERT_TRUE(MoveFileW(L"\\docs\\A.txt", L"\\Docs\\moved.txt"));
    EXPECT_FALSE(fs::exists(root.path() / "Docs/a.txt"));
    EXPECT_EQ(contentOf("Docs/moved.txt"), "alpha");

    // Only the case differs: a rename, not "file exists".
    ASSERT_TRUE(MoveFileW(L"\\Docs\\moved.txt", L"\\Docs\\MOVED.TXT"));
    EXPECT_EQ(contentOf("Docs/MOVED.TXT"), "alpha");
    // Checked with exact Linux names: the new spelling exists and the old one is gone.
    EXPECT_FALSE(fs::exists(root.path() / "Docs/moved.txt"));

    // A folder moves with its contents, and the later steps use the files under the new name.
    ASSERT_TRUE(MoveFileW(L"\\Docs", L"\\Archive"));
    EXPECT_EQ(contentOf("Archive/b.txt"), "beta");

    ASSERT_TRUE(SetFileAttributesW(L"\\Archive\\b.txt", FILE_ATTRIBUTE_READONLY));
    // A copy takes over the read-only attribute and the last write time as well as the bytes.
    ASSERT_TRUE(CopyFileW(L"\\Archive\\b.txt", L"\\copy.txt", TRUE));
    EXPECT_EQ(contentOf("copy.txt"), "beta");
    EXPECT_EQ(GetFileAttributesW(L"\\copy.txt") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    // Same last write time, to the 100 ns grain of a FILETIME.
    const auto copied = fs::last_write_time(root.path() / "copy.txt");
    const auto original = fs::last_write_time(root.path() / "Archive/b.txt");
    // Linux times can be finer than a FILETIME. A time ending in 789 ns may be stored as 700, so
    // the two can differ by up to 99 ns.
    EXPECT_LT(std::chrono::abs(copied - original), std::chrono::nanoseconds(100));

    ASSERT_TRUE(CopyFileW(L"\\Archive\\MOVED.TXT", L"\\other.txt", TRUE));
    put("other.txt", "a much longer old content");
    // The old content is longer than the new one, so leftover bytes after "alpha" would show that
    // the target was not cut. The different case must still find other.txt and not create a second
    // file.
    ASSERT_TRUE(CopyFileW(L"\\Archive\\MOVED.TXT", L"\\Other.txt", FALSE));
    EXPECT_EQ(contentOf("other.txt"), "alpha");
    // A read-only target is not overwritten.
    EXPECT_FALSE(CopyFileW(L"\\Archive\\MOVED.TXT", L"\\copy.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(contentOf("copy.txt"), "beta");

    EXPECT_EQ(_wrename(L"\\other.txt", L"\\renamed.txt"), 0);
    // The first rename took the source away, so the same call now fails with -1 and errno, the way
    // the C functions report errors.
    EXPECT_EQ(_wrename(L"\\other.txt", L"\\renamed.txt"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wremove(L"\\renamed.txt"), 0);
    EXPECT_EQ(_wremove(L"\\renamed.txt"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileApiTest, FileTimes) {
    HANDLE file = open(L"\\stamp", readWrite, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME written = {0x12345670u, 0x01D00000u}; // a time in 2014, 100 ns grain
    // Null means "leave this time alone", so just the last write time is set.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    FILETIME creation{}, access{}, lastWrite{};
    ASSERT_TRUE(GetFileTime(file, &creation, &access, &lastWrite));
    // Both halves must come back exactly, so no precision may be lost on the way through the file
    // system.
    EXPECT_EQ(lastWrite.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(lastWrite.dwHighDateTime, written.dwHighDateTime);
    EXPECT_NE(creation.dwHighDateTime, 0u);
    // All outputs are optional; asking for none of them is still a success on a valid handle.
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, nullptr));
    CloseHandle(file);

    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(L"\\stamp", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Read by name after the handle was closed: closing must not stamp a new time on the file.
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    FindClose(search);

    HANDLE reader = open(L"\\stamp", GENERIC_READ, shareAll);
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
}

// A valid kernel object that is neither a stream nor a search, so its handle exists but has the
// wrong type for the file calls.
struct NotAStream : platform::KernelObject {};

TEST_F(FileApiTest, BadHandlesAndNullPointersAreRefused) {
    HANDLE closed = open(L"\\closed", readWrite, 0, CREATE_NEW);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    CloseHandle(closed);
    HANDLE other = platform::RegisterHandle(std::make_shared<NotAStream>());

    char buffer[4] = {};
    // Not zero, so the check after the first failed ReadFile shows that the count is reset even on
    // failure.
    DWORD count = 99;
    FILETIME time{};
    WIN32_FIND_DATAW data{};
    // Four ways to be wrong: null, the invalid value, a handle already closed, and a live handle
    // of another type. All must give the same error.
    for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, closed, other}) {
        // The call runs while the argument is evaluated, so its last error is still fresh inside.
        // It is cleared afterwards, so the next call cannot pass on an old value.
        const auto expectInvalid = [](bool failed, const char* call) {
            EXPECT_TRUE(failed) << call;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << call;
            SetLastError(0);
        };
        expectInvalid(!ReadFile(bad, buffer, 4, &count, nullptr), "ReadFile");
        EXPECT_EQ(count, 0u);
        expectInvalid(!WriteFile(bad, buffer, 4, &count, nullptr), "WriteFile");
        // Some calls signal failure by a special value instead of FALSE, so each one is turned
        // into a "failed" flag here.
        expectInvalid(SetFilePointer(bad, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER,
                      "SetFilePointer");
        expectInvalid(!SetEndOfFile(bad), "SetEndOfFile");
        expectInvalid(GetFileSize(bad, nullptr) == INVALID_FILE_SIZE, "GetFileSize");
        expectInvalid(!GetFileTime(bad, &time, &time, &time), "GetFileTime");
        expectInvalid(!SetFileTime(bad, &time, &time, &time), "SetFileTime");
        expectInvalid(!FlushFileBuffers(bad), "FlushFileBuffers");
        expectInvalid(!DeviceIoControl(bad, 1, nullptr, 0, nullptr, 0, &count, nullptr),
                      "DeviceIoControl");
        expectInvalid(!FindNextFileW(bad, &data), "FindNextFile");
        expectInvalid(!FindClose(bad), "FindClose");
    }
    CloseHandle(other);

    HANDLE file = open(L"\\nulls", readWrite, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(file, buffer, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(ReadFile(file, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WriteFile(file, nullptr, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WriteFile(file, buffer, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    OVERLAPPED overlapped{};
    // Overlapped writing is not supported: a request for it is refused, not carried out
    // synchronously.
    EXPECT_FALSE(WriteFile(file, buffer, 4, &count, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The null buffer is accepted because the size is zero; with size 4 it was refused above. The
    // file size of 0 checked next shows that the refused writes left nothing behind.
    EXPECT_TRUE(WriteFile(file, nullptr, 0, &count, nullptr)); // nothing to write is fine
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    CloseHandle(file);

    EXPECT_EQ(_wfopen(nullptr, L"r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_wfopen(L"\\nulls", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_wremove(nullptr), -1);
    EXPECT_EQ(_wrename(nullptr, L"\\x"), -1);
}

// A device that echoes what is written to it, standing for a serial port.
class LoopbackDevice : public platform::StreamObject {
public:
    // Hands out the oldest bytes first and removes them. It returns at once with what there is: 3
    // pending bytes for a request of 8 give 3, and an empty queue gives 0 with success.
    DWORD Read(void* buffer, DWORD size, DWORD& bytesRead) override {
        bytesRead = static_cast<DWORD>(std::min<std::size_t>(size, pending.size()));
        std::copy_n(pending.begin(), bytesRead, static_cast<char*>(buffer));
        pending.erase(pending.begin(), pending.begin() + bytesRead);
        return ERROR_SUCCESS;
    }
    DWORD Write(const void* data, DWORD size, DWORD& bytesWritten) override {
        const auto* bytes = static_cast<const char*>(data);
        pending.insert(pending.end(), bytes, bytes + size);
        bytesWritten = size;
        return ERROR_SUCCESS;
    }
    // An echo has no position, end or size, so these three report an error, which the calls under
    // test have to pass on as a failure.
    DWORD Seek(LONGLONG, DWORD, ULONGLONG&) override { return ERROR_INVALID_FUNCTION; }
    DWORD SetEnd() override { return ERROR_INVALID_FUNCTION; }
    DWORD Size(ULONGLONG&) override { return ERROR_INVALID_FUNCTION; }
    DWORD Flush() override { return ERROR_SUCCESS; }

    // Bytes written but not yet read, oldest at the front.
    std::deque<char> pending;
};

TEST_F(FileApiTest, DeviceNamesGoToTheirOpener) {
    // Without a registered opener, a device name fails like a missing file.
    EXPECT_EQ(open(L"TST1:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The opener below holds a reference to this local variable, so it must be unregistered before
    // the test ends.
    std::wstring openedName;
    platform::RegisterDeviceName(L"tst",
                                 [&](std::wstring_view name, DWORD, DWORD, DWORD, DWORD,
                                     DWORD& error) -> std::shared_ptr<platform::StreamObject> {
                                     // The opener gets the name as the caller wrote it, with its
                                     // case, although the prefix was registered in small letters.
                                     openedName = name;
                                     if (name == L"TST9:") {
                                         // A null result together with an error code makes the
                                         // open fail, and the code becomes the last error.
                                         error = ERROR_DEV_NOT_EXIST;
                                         return nullptr;
                                     }
                                     return std::make_shared<LoopbackDevice>();
                                 });

    HANDLE port = open(L"Tst1:");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openedName, L"Tst1:");
    EXPECT_TRUE(write(port, "AT\r"));
    char reply[8];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, reply, sizeof reply, &got, nullptr));
    EXPECT_EQ(std::string(reply, got), "AT\r");
    EXPECT_TRUE(FlushFileBuffers(port));
    EXPECT_EQ(GetFileSize(port, nullptr), INVALID_FILE_SIZE);
    // The device does not override anything for times or control codes, so these failures come
    // from its base class.
    EXPECT_FALSE(GetFileTime(port, nullptr, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(port, 0x1234, nullptr, 0, nullptr, 0, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(port);

    EXPECT_EQ(open(L"TST9:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    // Not device names: a folder, no digit, something after the colon.
    EXPECT_EQ(open(L"\\TST1:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(open(L"TST:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(open(L"TST1:x"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

    // A null opener removes the registration, here under a different case than it was made with,
    // and the name is unknown again.
    platform::RegisterDeviceName(L"TST", nullptr);
    EXPECT_EQ(open(L"TST1:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileApiTest, WideTextStreams) {
    ASSERT_TRUE(CreateDirectoryW(L"\\My Documents", nullptr));
    // The two characters outside ASCII take two and three bytes in UTF-8, so a wrong encoding
    // would show in the file.
    const std::wstring line = L"Tracing to file. \u00C4\u20AC\n";

    FILE* log = _wfopen(L"\\my documents\\kvdebug.txt", L"wct");
    ASSERT_NE(log, nullptr);
    EXPECT_GE(fputws(line.c_str(), log), 0);
    EXPECT_EQ(fflush(log), 0);
    // Flushed text is in the file while the stream is still open.
    EXPECT_EQ(contentOf("My Documents/kvdebug.txt"), platform::ToUtf8(line));
    fclose(log);

    // "wct" empties an existing file; "a" appends.
    log = _wfopen(L"\\My Documents\\KVDEBUG.TXT", L"wct");
    ASSERT_NE(log, nullptr);
    fputws(L"first\n", log);
    fclose(log);
    log = _wfopen(L"\\My Documents\\kvdebug.txt", L"a");
    ASSERT_NE(log, nullptr);
    fputws(line.c_str(), log);
    fclose(log);
    // The old long line is gone, and the appended one follows the new first line.
    EXPECT_EQ(contentOf("My Documents/kvdebug.txt"), "first\n" + platform::ToUtf8(line));

    FILE* in = _wfopen(L"\\My Documents\\kvdebug.txt", L"r");
    ASSERT_NE(in, nullptr);
    wchar_t buffer[64];
    ASSERT_NE(fgetws(buffer, 64, in), nullptr);
    EXPECT_EQ(std::wstring(buffer), L"first\n");
    // fgetws stops after a newline and keeps it, so each call gives one whole line. The third call
    // finds the end and returns null.
    ASSERT_NE(fgetws(buffer, 64, in), nullptr);
    EXPECT_EQ(std::wstring(buffer), line);
    EXPECT_EQ(fgetws(buffer, 64, in), nullptr);
    fclose(in);

    // Binary streams are bytes.
    FILE* raw = _wfopen(L"\\data.bin", L"w+b");
    ASSERT_NE(raw, nullptr);
    // These bytes are not valid UTF-8 and include a zero, so any text conversion would change or
    // cut them.
    const char bytes[] = {'\xFF', '\xFE', 'A', '\0'};
    EXPECT_EQ(fwrite(bytes, 1, sizeof bytes, raw), sizeof bytes);
    // The C standard requires a reposition between writing and reading on the same stream.
    rewind(raw);
    char back[4] = {};
    EXPECT_EQ(fread(back, 1, sizeof back, raw), sizeof back);
    EXPECT_EQ(std::string(back, 4), std::string(bytes, 4));
    fclose(raw);

    struct Case {
        const wchar_t* name;
        const wchar_t* mode;
        int error;
        DWORD lastError;
    };
    // "r" and "r+" do not create a file. Unknown letters, an empty mode and "b" together with "t"
    // are refused as invalid parameters. Each failure is reported twice, in errno for C callers
    // and in the last error, where a missing file and a missing folder stay distinct although both
    // give ENOENT.
    const Case failures[] = {
        {L"\\absent.txt", L"r", ENOENT, ERROR_FILE_NOT_FOUND},
        {L"\\absent.txt", L"r+", ENOENT, ERROR_FILE_NOT_FOUND},
        {L"\\No Folder\\log.txt", L"wct", ENOENT, ERROR_PATH_NOT_FOUND},
        {L"\\My Documents", L"r", EACCES, ERROR_ACCESS_DENIED},
        {L"\\My Documents", L"w", EACCES, ERROR_ACCESS_DENIED},
        {L"\\bad|name", L"w", EINVAL, ERROR_INVALID_NAME},
        {L"\\log.txt", L"x", EINVAL, ERROR_INVALID_PARAMETER},
        {L"\\log.txt", L"wq", EINVAL, ERROR_INVALID_PARAMETER},
        {L"\\log.txt", L"wbt", EINVAL, ERROR_INVALID_PARAMETER},
        {L"\\log.txt", L"", EINVAL, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(narrow(c.name) + " " + narrow(c.mode));
        errno = 0;
        SetLastError(0);
        EXPECT_EQ(_wfopen(c.name, c.mode), nullptr);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    // A refused mode must be noticed before the file is created, even where the mode starts with a
    // valid "w".
    EXPECT_FALSE(fs::exists(root.path() / "log.txt"));
}

} // namespace

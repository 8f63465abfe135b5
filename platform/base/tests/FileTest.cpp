/*
 * Checks in-memory files, disk files and the archive on top of them by driving them through write,
 * seek, resize and reopen, then comparing bytes, lengths and positions. Failures arrive either as
 * a false return with a filled-in exception object or as an exception thrown by pointer, and one
 * helper turns the thrown file kind into a plain cause number. A second helper reads a whole file
 * back, which moves its position to the end. The disk tests share a fixture that supplies a
 * temporary device root, and the archive test writes records through one file object before
 * reading them through another.
 */
#include "platform/base/File.h"
#include "platform/base/Archive.h"
#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The cause of the CFileException the call throws, or -1.
template <class Call> int fileFailure(Call call) {
    try {
        call();
    } catch (CFileException* e) {
        // Copied out first, because the exception object must not be touched after Delete().
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// Leaves the position at the end of the file, so a caller that wants to read on must seek first.
// Bytes are sized from GetLength(), and a short read fails the expectation.
Bytes contentOf(CFile& file) {
    Bytes bytes(file.GetLength());
    file.SeekToBegin();
    EXPECT_EQ(file.Read(bytes.data(), static_cast<UINT>(bytes.size())), bytes.size());
    return bytes;
}

TEST(MemFile, GrowsReadsSeeksAndZeroFillsGaps) {
    CMemFile file(4);
    // Six bytes do not fit in one growth step of 4, so this write has to enlarge the buffer more
    // than one step.
    file.Write("abcdef", 6);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetPosition(), 6u);

    EXPECT_EQ(file.Seek(-2, CFile::end), 4);
    char tail[8] = {};
    // Reading starts at 4 of 6, leaving two bytes; the zeroed array then terminates the text for
    // the string comparison.
    EXPECT_EQ(file.Read(tail, 8), 2u); // only what is there
    EXPECT_STREQ(tail, "ef");
    EXPECT_EQ(file.Read(tail, 8), 0u);

    // The position goes from 6 to 9 while the length stays 6, so the write fills index 9 and bytes
    // 6 to 8 must read as zero.
    file.Seek(3, CFile::current); // past the end
    file.Write("z", 1);
    EXPECT_EQ(contentOf(file), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 'z'}));

    file.SetLength(2);
    EXPECT_EQ(contentOf(file), (Bytes{'a', 'b'}));
    file.SetLength(4);
    EXPECT_EQ(contentOf(file), (Bytes{'a', 'b', 0, 0}));

    EXPECT_EQ(fileFailure([&] { file.Seek(-1, CFile::begin); }), CFileException::badSeek);
    // 7 is none of the three seek origins begin, current and end.
    EXPECT_EQ(fileFailure([&] { file.Seek(0, 7); }), CFileException::badSeek);
    // The 4 comes from the last contentOf(), which read all four bytes.
    EXPECT_EQ(file.GetPosition(), 4u); // unchanged by the refused seeks
}

TEST(MemFile, AttachedBuffersStayTheCallers) {
    BYTE fixed[4] = {1, 2, 3, 4};
    CMemFile file(fixed, sizeof fixed); // no grow bytes: a full file of fixed size
    EXPECT_EQ(file.GetLength(), 4u);
    file.Write("\x09", 1);
    EXPECT_EQ(fixed[0], 9);
    file.SeekToEnd();
    bool refused = false;
    // fileFailure() catches only CFileException, so the memory exception needs its own handler
    // here.
    try {
        file.Write("x", 1);
    } catch (CMemoryException* e) {
        refused = true;
        e->Delete();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(file.GetLength(), 4u);

    BYTE lent[2] = {0x55, 0x55};
    CMemFile growing;
    growing.Attach(lent, sizeof lent, 16); // starts empty, may outgrow the buffer
    EXPECT_EQ(growing.GetLength(), 0u);
    growing.Write("abcd", 4);
    EXPECT_EQ(lent[0], 0x55); // moved to memory of its own rather than reallocating ours
    EXPECT_EQ(growing.GetLength(), 4u);

    // Detach() hands the block to the caller, who must release it with free(); the file is left
    // empty.
    BYTE* detached = growing.Detach();
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(std::memcmp(detached, "abcd", 4), 0);
    EXPECT_EQ(growing.GetLength(), 0u);
    std::free(detached);

    CMemFile empty;
    EXPECT_EQ(empty.Detach(), nullptr);
    EXPECT_FALSE(empty.Open(L"\\x", CFile::modeRead));
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another. Files
// declared in a test body are destroyed before the root is.
class DiskFile : public ::testing::Test {
protected:
    platform::testing::TempDeviceRoot root;
};

TEST_F(DiskFile, WritesReadsAndResizesARealFile) {
    ASSERT_TRUE(CreateDirectory(L"\\My Documents", nullptr));
    CFile file;
    CFileException error;
    ASSERT_TRUE(
        file.Open(L"\\My Documents\\notes.dat", CFile::modeCreate | CFile::modeReadWrite, &error));
    EXPECT_EQ(file.GetFilePath(), L"\\My Documents\\notes.dat");
    EXPECT_EQ(file.GetFileName(), L"notes.dat");
    EXPECT_EQ(file.GetFileTitle(), L"notes");

    file.Write("hello world", 11);
    EXPECT_EQ(file.GetLength(), 11u);
    EXPECT_EQ(file.Seek(6, CFile::begin), 6);
    char word[6] = {};
    EXPECT_EQ(file.Read(word, 5), 5u);
    EXPECT_STREQ(word, "world");
    file.SetLength(5);
    EXPECT_EQ(file.GetLength(), 5u);
    EXPECT_EQ(file.SeekToEnd(), 5u);
    file.Flush();
    file.Close();
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);

    // Reads through the standard library at the real path, so the result does not depend on CFile
    // agreeing with itself.
    std::ifstream onDisk(root.path() / "My Documents" / "notes.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(onDisk), {}), "hello");

    // Reopening without truncation keeps the content; with modeCreate alone it is emptied.
    CFile kept(L"\\my documents\\NOTES.DAT",
               CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead);
    // The path was spelled in different case; a length of 5 shows it reached the same file, since
    // a newly created one would be empty.
    EXPECT_EQ(kept.GetLength(), 5u);
    kept.Close();
    CFile emptied(L"\\My Documents\\notes.dat", CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(emptied.GetLength(), 0u);
}

TEST_F(DiskFile, FailuresComeWithTheirCause) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(L"\\missing.dat", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(error.m_strFileName, L"\\missing.dat");
    EXPECT_FALSE(file.Open(nullptr, CFile::modeRead, &error));
    EXPECT_FALSE(file.Open(L"", CFile::modeRead));
    EXPECT_FALSE(
        file.Open(L"\\x.dat", CFile::modeWrite | CFile::modeReadWrite | CFile::modeCreate));

    // The constructor has no return value to report failure with, so it throws where Open()
    // returns false.
    EXPECT_EQ(fileFailure([] { CFile missing(L"\\No Folder\\x.dat", CFile::modeRead); }),
              CFileException::badPath);

    // Must stay open during the next Open(): its exclusive mode causes the refusal, even though
    // the second open denies nothing.
    CFile exclusive(L"\\locked.dat", CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    CFile second;
    EXPECT_FALSE(second.Open(L"\\locked.dat", CFile::modeRead | CFile::shareDenyNone, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);

    // A closed file refuses work instead of touching a stale handle.
    CFile closed;
    char byte;
    EXPECT_EQ(fileFailure([&] { closed.Read(&byte, 1); }), CFileException::invalidFile);
    EXPECT_EQ(fileFailure([&] { closed.Write("x", 1); }), CFileException::invalidFile);
    closed.Abort(); // never throws
}

// The phone book cache layout: an i32 count, then name, number (archived strings), index and
// memory (i32) per entry, through an archive with a 512-byte buffer.
TEST_F(DiskFile, ArchiveRoundTripThroughARealFile) {
    struct Entry {
        const wchar_t* name;
        const wchar_t* number;
        int index;
        int memory;
    };
    const Entry entries[] = {{L"Anna \u00D6berg", L"+46701234567", 1, 0},
                             {L"Ben", L"0171 2345", 250, 1}};
    {
        CFile file(L"\\kv_simadrbook.dat", CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store, 512);
        ar << static_cast<int>(std::size(entries));
        for (const auto& e : entries)
            ar << CString(e.name) << CString(e.number) << e.index << e.memory;
        // The archive is closed before the file because closing it writes out what is still in its
        // buffer.
        ar.Close();
        file.Close();
    }
    {
        CFile file(L"\\kv_simadrbook.dat", CFile::modeRead | CFile::shareDenyWrite);
        const Bytes bytes = contentOf(file);
        // The count 2 as four little-endian bytes, then the FF FE FF mark of a Unicode string, its
        // length of 10 characters for the first name, and the text in two-byte units.
        const Bytes head = {0x02, 0, 0, 0, 0xFF, 0xFE, 0xFF, 10, 'A', 0, 'n', 0};
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
        // contentOf() left the position at the end, and the archive loads from the current
        // position.
        file.SeekToBegin();

        CArchive ar(&file, CArchive::load, 512);
        int count = 0;
        ar >> count;
        // Stops here on a wrong count, since the loop below extracts one record per expected
        // entry.
        ASSERT_EQ(count, 2);
        for (const auto& e : entries) {
            CString name;
            CString number;
            int index = 0;
            int memory = 0;
            ar >> name >> number >> index >> memory;
            EXPECT_EQ(name, e.name);
            EXPECT_EQ(number, e.number);
            EXPECT_EQ(index, e.index);
            EXPECT_EQ(memory, e.memory);
        }
    }
}

} // namespace

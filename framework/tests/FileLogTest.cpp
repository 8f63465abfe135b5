/*
 * Runs FileLog against real files below a temporary device root, where the device path \log.txt is
 * log.txt in root.path(). Tests of the written text read the raw bytes back and search them as
 * UTF-8, mostly while the log is still open, so they depend on every write reaching the file at
 * once. The later tests cover sharing: copies of one log on one stream, four threads on one log,
 * and two logs opened separately on one file.
 */
#include "framework/FileLog.h"

#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class FileLogTest : public ::testing::Test {
protected:
    // Binary mode keeps line ends and UTF-8 bytes as they were written. A file that can't be
    // opened gives an empty string, so a wrong name shows up as a failed search in the caller.
    std::string Contents(const char* name) {
        std::ifstream in(root.path() / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    platform::testing::TempDeviceRoot root;
};

TEST_F(FileLogTest, OpenTruncatesAndWritesTheFirstLine) {
    std::ofstream(root.path() / "log.txt") << "old content\n";
    FileLog log;
    EXPECT_FALSE(log.isopen());
    ASSERT_TRUE(log.open(L"\\log.txt"));
    EXPECT_TRUE(log.isopen());
    log.write(L"a");
    log.writeline(L"b");
    // The percent sign must come through as plain text, not as a format directive, and the one
    // wide character U+00E9 must become the two bytes C3 A9.
    log.write(L"100% \u00E9\n");
    const std::string text = Contents("log.txt");
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(text.rfind("Log created ", 0), 0u) << text;
    EXPECT_EQ(text.find("old content"), std::string::npos);
    const CString time = log.getcurrenttime();
    EXPECT_GE(time.Find(L'/'), 0) << "a date";
    // Find gives -1 for a missing character, so a text without a colon fails here too.
    EXPECT_GT(time.Find(L':'), time.Find(L' ')) << "then a time";
    // Each write is flushed at once: the file holds it while the log is still open.
    EXPECT_NE(text.find("\nab\n100% \xC3\xA9\n"), std::string::npos) << text;
    log.close();
    EXPECT_FALSE(log.isopen());
}

TEST_F(FileLogTest, ClosedLogIgnoresWrites) {
    FileLog log;
    // Covers a log that was never opened; the write after the failed open below covers the other
    // closed state. Neither may crash, and close must accept both.
    log.write(L"nowhere");
    log.writeline(L"nowhere");
    EXPECT_FALSE(log.open(L"\\No Such Folder\\log.txt"));
    EXPECT_FALSE(log.isopen());
    log.writeline(L"still nowhere");
    log.close();
}

TEST_F(FileLogTest, CopiesShareTheStreamAndCloseItOnce) {
    // Held by pointer so that reset() can destroy the original, the last holder of the stream,
    // before the file is read.
    auto log = std::make_unique<FileLog>(L"\\shared.txt");
    ASSERT_TRUE(log->isopen());
    {
        FileLog copy(*log);
        EXPECT_TRUE(copy.isopen());
        copy.writeline(L"from the copy");
        FileLog assigned;
        assigned = copy;
        assigned.writeline(L"from the assigned one");
    } // two closes here must leave the original's stream usable
    log->writeline(L"from the original");
    log.reset();
    const std::string text = Contents("shared.txt");
    EXPECT_NE(text.find("from the copy\nfrom the assigned one\nfrom the original\n"),
              std::string::npos)
        << text;
}

TEST_F(FileLogTest, LinesFromSeveralThreadsStayWhole) {
    FileLog log(L"\\threads.txt");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            // Each thread repeats one letter 20 times, so a line broken into by another thread has
            // a wrong length or mixed letters.
            for (int i = 0; i < 100; ++i)
                log.writeline(CString(static_cast<wchar_t>(L'A' + t), 20));
        });
    for (auto& thread : threads)
        thread.join();
    std::istringstream lines(Contents("threads.txt"));
    std::string line;
    std::getline(lines, line); // "Log created"
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.size(), 20u) << line;
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    }
    EXPECT_EQ(count, 400);
}

// Two programs sharing one trace file open it each on its own; their lines are appended whole,
// never cut into by the other's, and none is lost. Two logs on two threads stand for them: they
// share no stream and no lock, as two processes would not.
TEST_F(FileLogTest, TwoWritersOfOneFileKeepEveryLineWhole) {
    FileLog first(L"\shared.txt");
    FileLog second;
    ASSERT_TRUE(second.open(L"\shared.txt", true));
    constexpr int kLines = 2000;
    const auto writeLines = [](FileLog& log, wchar_t letter) {
        // 90 letters, U+00E9 and the line end are 92 wide characters but 93 bytes in the file.
        for (int i = 0; i < kLines; ++i)
            log.write(CString(letter, 90) + L"\u00E9\n"); // a wide character: more bytes than units
    };
    std::thread other([&] { writeLines(second, L'B'); });
    writeLines(first, L'A');
    other.join();

    std::istringstream lines(Contents("shared.txt"));
    std::string line;
    int counts[2] = {};
    while (std::getline(lines, line)) {
        // Header lines are skipped wherever they stand, so the counts hold only what the two
        // writers wrote.
        if (line.rfind("Log created ", 0) == 0)
            continue;
        ASSERT_EQ(line.size(), 92u) << "a line cut into: " << line;
        // 90 equal letters fill indexes 0 to 89, so the first different byte is the lead byte of
        // U+00E9 at index 90.
        ASSERT_EQ(line.find_first_not_of(line[0]), 90u) << line;
        ASSERT_TRUE(line[0] == 'A' || line[0] == 'B') << line;
        // 'A' gives index 0 and 'B' index 1; the assertion above keeps other bytes from indexing
        // outside counts.
        ++counts[line[0] - 'A'];
    }
    EXPECT_EQ(counts[0], kLines);
    EXPECT_EQ(counts[1], kLines);
}

TEST_F(FileLogTest, ExistsAndRemove) {
    FileLog log;
    EXPECT_FALSE(log.exists(L"\\gone.txt"));
    // The temporary stream closes at the end of the statement, so the file is complete before
    // exists looks for it.
    std::ofstream(root.path() / "gone.txt") << "x";
    EXPECT_TRUE(log.exists(L"\\GONE.TXT")) << "names ignore case, as on the handheld";
    EXPECT_TRUE(log.remove(L"\\gone.txt"));
    EXPECT_FALSE(log.exists(L"\\gone.txt"));
    EXPECT_FALSE(log.remove(L"\\gone.txt"));
}

} // namespace

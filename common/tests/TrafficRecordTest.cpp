// The records file as both programs see it: where it lies, the hourly rule of the writer, the
// closing of an open record, and a reader that survives any file.

#include "common/TrafficRecord.h"

#include "platform/base/FileApi.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using traffic::CTrafficRecordsFile;
using traffic::FromLocal;

namespace {

constexpr const wchar_t* kAppName = L"\\Program Files\\Tallyroot\\Tallyroot.exe";

void WriteAppName(const wchar_t* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, nullptr, 0, 0, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    const DWORD bytes = static_cast<DWORD>((std::wcslen(value) + 1) * 2);
    ASSERT_EQ(
        RegSetValueEx(key, L"AppName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

class TrafficRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAppName(kAppName);
        std::filesystem::create_directories(root.path() / "Program Files" / "Tallyroot");
        path = traffic::RecordsFilePath();
    }

    std::filesystem::path LinuxFile() const {
        return root.path() / "Program Files" / "Tallyroot" / "DataStore1.dat";
    }

    std::vector<TrafficRecord> Records() const {
        std::vector<TrafficRecord> records;
        EXPECT_EQ(traffic::ReadRecords(path, records), traffic::ReadResult::Ok);
        return records;
    }

    void WriteBytes(const std::string& bytes) const {
        std::ofstream out(LinuxFile(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string RecordBytes(const std::vector<TrafficRecord>& records) const {
        return std::string(reinterpret_cast<const char*>(records.data()),
                           records.size() * sizeof(TrafficRecord));
    }

    platform::testing::TempDeviceRoot root;
    CString path;
};

} // namespace

TEST_F(TrafficRecordTest, PathFollowsTheStatisticsProgramsFolder) {
    EXPECT_EQ(path, CString(L"\\Program Files\\Tallyroot\\.\\DataStore1.dat"));
    CTrafficRecordsFile file(path);
    ASSERT_TRUE(file.AddTraffic(FromLocal(2026, 3, 1, 10), false, 1, 2));
    EXPECT_TRUE(std::filesystem::is_regular_file(LinuxFile()));

    // No value, or no key: no file name, so nothing is ever written.
    HKEY key = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey, 0, 0, &key);
    RegDeleteValue(key, L"AppName");
    RegCloseKey(key);
    EXPECT_TRUE(traffic::RecordsFilePath().IsEmpty());
    RegDeleteKey(HKEY_LOCAL_MACHINE, traffic::kStatisticsKey);
    EXPECT_TRUE(traffic::RecordsFilePath().IsEmpty());
    EXPECT_FALSE(CTrafficRecordsFile(CString()).AddTraffic(1, false, 1, 1));
}

TEST_F(TrafficRecordTest, SameHourAddsClosedRecordsAndNewHoursAppend) {
    CTrafficRecordsFile file(path);
    const std::uint32_t at1000 = FromLocal(2026, 3, 1, 10, 0, 5);
    const std::uint32_t at1030 = FromLocal(2026, 3, 1, 10, 30);
    const std::uint32_t at1040 = FromLocal(2026, 3, 1, 10, 40);
    const std::uint32_t at1059 = FromLocal(2026, 3, 1, 10, 59, 59);
    const std::uint32_t at1100 = FromLocal(2026, 3, 1, 11, 0, 0);

    // An empty file gets the first record; the same hour adds into it and the end closes it.
    ASSERT_TRUE(file.AddTraffic(at1000, false, 100, 1000));
    TrafficRecord written;
    ASSERT_TRUE(file.AddTraffic(at1030, true, 10, 20, &written));
    EXPECT_EQ(written, (TrafficRecord{at1000, 110, 1020, 1}));
    // A closed record is never reopened: a new connection in the same hour starts another.
    ASSERT_TRUE(file.AddTraffic(at1040, false, 5, 6));
    ASSERT_TRUE(file.AddTraffic(at1059, false, 1, 1));
    // 10:59 and 11:00 of one connection are two records.
    ASSERT_TRUE(file.AddTraffic(at1100, false, 7, 8));
    // The same hour a day later is another hour.
    ASSERT_TRUE(file.AddTraffic(FromLocal(2026, 3, 2, 11, 5), false, 9, 9));

    const std::vector<TrafficRecord> expected = {
        {at1000, 110, 1020, 1},
        {at1040, 6, 7, 0},
        {at1100, 7, 8, 0},
        {FromLocal(2026, 3, 2, 11, 5), 9, 9, 0},
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(std::filesystem::file_size(LinuxFile()), 4 * sizeof(TrafficRecord));
}

TEST_F(TrafficRecordTest, ClosingTheLastRecordOnlyTouchesAnOpenOne) {
    CTrafficRecordsFile file(path);
    // Missing and empty files stay as they are.
    EXPECT_FALSE(file.CloseLastRecord());
    EXPECT_FALSE(std::filesystem::exists(LinuxFile()));
    WriteBytes("");
    file.CloseLastRecord();
    EXPECT_EQ(std::filesystem::file_size(LinuxFile()), 0u);

    const std::uint32_t at = FromLocal(2026, 3, 1, 9, 10);
    ASSERT_TRUE(file.AddTraffic(at, false, 1, 2));
    ASSERT_TRUE(file.CloseLastRecord());
    EXPECT_EQ(Records(), (std::vector<TrafficRecord>{{at, 1, 2, 1}}));
    const auto before = std::filesystem::last_write_time(LinuxFile());
    ASSERT_TRUE(file.CloseLastRecord());
    EXPECT_EQ(std::filesystem::last_write_time(LinuxFile()), before);
    // Traffic after the close, in the same hour, starts a record of its own.
    ASSERT_TRUE(file.AddTraffic(at + 60, false, 3, 4));
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(TrafficRecordTest, ATornAppendIsCutOffBeforeTheNextWrite) {
    const std::uint32_t at = FromLocal(2026, 3, 1, 9, 10);
    // The last whole record is open; a killed writer left 7 bytes of the next one.
    WriteBytes(RecordBytes({{at, 1, 2, 0}}) + std::string(7, '\x55'));
    std::vector<TrafficRecord> read;
    ASSERT_EQ(traffic::ReadRecords(path, read), traffic::ReadResult::Ok);
    EXPECT_EQ(read, (std::vector<TrafficRecord>{{at, 1, 2, 0}}));

    CTrafficRecordsFile file(path);
    ASSERT_TRUE(file.AddTraffic(at + 5, false, 10, 20));
    EXPECT_EQ(std::filesystem::file_size(LinuxFile()), sizeof(TrafficRecord));
    EXPECT_EQ(Records(), (std::vector<TrafficRecord>{{at, 11, 22, 0}}));

    // The close at start repairs the same way.
    WriteBytes(RecordBytes({{at, 1, 2, 0}}) + "abc");
    ASSERT_TRUE(file.CloseLastRecord());
    EXPECT_EQ(Records(), (std::vector<TrafficRecord>{{at, 1, 2, 1}}));
    EXPECT_EQ(std::filesystem::file_size(LinuxFile()), sizeof(TrafficRecord));
}

TEST_F(TrafficRecordTest, CountsSaturateInsteadOfWrapping) {
    CTrafficRecordsFile file(path);
    const std::uint32_t at = FromLocal(2026, 3, 1, 9, 10);
    ASSERT_TRUE(file.AddTraffic(at, false, 0xFFFFFFF0u, 0xFFFFFFFFu));
    TrafficRecord written;
    ASSERT_TRUE(file.AddTraffic(at + 1, false, 0x20, 1, &written));
    EXPECT_EQ(written.Sent, 0xFFFFFFFFu);
    EXPECT_EQ(written.Received, 0xFFFFFFFFu);
}

TEST_F(TrafficRecordTest, UnwritableFilesAreSkippedWithoutHarm) {
    CTrafficRecordsFile file(path);
    // A directory of that name.
    std::filesystem::create_directory(LinuxFile());
    EXPECT_FALSE(file.AddTraffic(1000, false, 1, 1));
    EXPECT_FALSE(file.CloseLastRecord());
    std::vector<TrafficRecord> read;
    EXPECT_EQ(traffic::ReadRecords(path, read), traffic::ReadResult::Missing);
    std::filesystem::remove(LinuxFile());

    // A read-only file is read but never written.
    const std::uint32_t at = FromLocal(2026, 3, 1, 9, 10);
    WriteBytes(RecordBytes({{at, 1, 2, 0}}));
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(file.AddTraffic(at + 1, false, 1, 1));
    EXPECT_FALSE(file.CloseLastRecord());
    EXPECT_EQ(Records(), (std::vector<TrafficRecord>{{at, 1, 2, 0}}));
}

TEST_F(TrafficRecordTest, ReaderTakesWholeRecordsAndTheNewestOfHugeFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t records;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"40 bytes", std::string(40, '\x01'), 2},
        {"15 bytes", std::string(15, '\x7f'), 0},
        {"all ones", std::string(64, '\xff'), 4},
    };
    for (const Case& c : cases) {
        WriteBytes(c.bytes);
        EXPECT_EQ(Records().size(), c.records) << c.name;
    }
    // Above the bound the newest records that fit are read: the file's end, on a record
    // boundary whatever fragment trails.
    std::filesystem::resize_file(LinuxFile(), traffic::kMaxRecordsFileBytes + 32);
    const TrafficRecord first{7, 7, 7, 1};
    const TrafficRecord last{9, 9, 9, 1};
    {
        std::fstream out(LinuxFile(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(32);
        out.write(reinterpret_cast<const char*>(&first), sizeof first);
        out.seekp(static_cast<std::streamoff>(traffic::kMaxRecordsFileBytes + 16));
        out.write(reinterpret_cast<const char*>(&last), sizeof last);
        out.write("torn", 4);
    }
    std::vector<TrafficRecord> read = {{1, 1, 1, 1}};
    EXPECT_EQ(traffic::ReadRecords(path, read), traffic::ReadResult::TooLarge);
    ASSERT_EQ(read.size(), traffic::kMaxRecordsFileBytes / 16);
    EXPECT_EQ(read.front(), first);
    EXPECT_EQ(read.back(), last);
    std::filesystem::remove(LinuxFile());
    EXPECT_EQ(traffic::ReadRecords(path, read), traffic::ReadResult::Missing);
}

TEST(TrafficRecordCalendar, HoursCompareByLocalFields) {
    EXPECT_TRUE(traffic::SameHour(FromLocal(2026, 1, 5, 10, 0), FromLocal(2026, 1, 5, 10, 59)));
    EXPECT_FALSE(traffic::SameHour(FromLocal(2026, 1, 5, 10, 59), FromLocal(2026, 1, 5, 11, 0)));
    EXPECT_FALSE(traffic::SameHour(FromLocal(2025, 1, 5, 10, 0), FromLocal(2026, 1, 5, 10, 0)));
    const traffic::LocalFields rolled = traffic::ToLocal(FromLocal(2026, 4, 31));
    EXPECT_EQ(rolled.month, 5);
    EXPECT_EQ(rolled.day, 1);
}

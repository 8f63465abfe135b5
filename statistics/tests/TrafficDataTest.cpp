// The store's reading of the records file and its queries: whole records only, empty ones
// dropped, the latest record current, hostile files loaded without harm, and the exact windows
// of the day, billing period, year and last-twelve-hours queries.

#include "statistics/TrafficData.h"

#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using traffic::FromLocal;

namespace {

// Each test gets its own device root and an unloaded store. A test writes the records file first
// and then calls Load, and may repeat the pair on the same store.
class TrafficDataTest : public ::testing::Test {
protected:
    void Write(const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed when the statement ends and Load
        // finds the complete file.
        std::ofstream(root.path() / "DataStore1.dat", std::ios::binary | std::ios::trunc) << bytes;
    }
    // The records go out as their raw memory, so the file's layout is that of TrafficRecord, 16
    // bytes each.
    void Write(const std::vector<TrafficRecord>& records) {
        Write(std::string(reinterpret_cast<const char*>(records.data()),
                          records.size() * sizeof(TrafficRecord)));
    }
    void Load() { data.LoadFrom(L"\\DataStore1.dat"); }

    platform::testing::TempDeviceRoot root;
    // Declared after root, so it is destroyed first, while the directory still exists.
    CData data;
};

} // namespace

TEST_F(TrafficDataTest, LoadKeepsWholeNonEmptyRecordsAndTheLatestIsCurrent) {
    const std::uint32_t t1 = FromLocal(2025, 3, 3, 9);
    const std::uint32_t t2 = FromLocal(2025, 3, 2, 9);
    const std::uint32_t t3 = FromLocal(2025, 3, 4, 9);
    // The record at t3 + 5 has the latest time but moved no bytes: if it were kept, it would be
    // current. The times are out of order, so the current record can't simply be the last in the
    // file.
    std::vector<TrafficRecord> records = {
        {t1, 1, 2, 0}, {t3 + 5, 0, 0, 0}, {t2, 3, 0, 1}, {t3, 0, 7, 0}, {t3, 1, 1, 0}};
    std::string bytes(reinterpret_cast<const char*>(records.data()), records.size() * 16);
    // Half a record at the end: 88 bytes hold five whole records, and without the empty one four
    // remain.
    Write(bytes + std::string(8, '\x11'));
    Load();
    ASSERT_EQ(data.GetRecordCount(), 4u);
    ASSERT_NE(data.GetCurrent(), nullptr);
    EXPECT_EQ(data.GetCurrent()->Received, 7u) << "on equal times the earlier record stays";
    tallyroot::RecordList day;
    data.QueryDay(day, FromLocal(2025, 3, 4, 20));
    EXPECT_EQ(day.size(), 2u);
    day.clear();
    data.QueryDay(day, FromLocal(2025, 3, 5, 9));
    EXPECT_TRUE(day.empty()) << "after the latest record";
}

TEST_F(TrafficDataTest, HostileFilesLoadWithoutHarm) {
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    std::string noise(100003, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    // Lengths of 40, 17 and 100003 bytes leave a partial record at the end; the 0xff bytes set
    // every field to its maximum.
    const std::vector<std::string> files = {
        "", std::string(40, '\0'), std::string(17, '\x01'), std::string(64, '\xff'), noise,
    };
    for (const std::string& bytes : files) {
        Write(bytes);
        Load();
        tallyroot::RecordList out;
        data.QueryYear(out, 2025);
        data.QueryLast12Hours(out);
        data.QueryPeriod(out, FromLocal(2025, 3, 15), FromLocal(2025, 4, 14));
        // The store is reused, so this also fails if records of an earlier file pile up: 17 bytes
        // allow one record at most.
        EXPECT_LE(data.GetRecordCount(), bytes.size() / 16);
    }
    std::filesystem::remove(root.path() / "DataStore1.dat");
    // A directory under the file's name can't be read as a file. The count of 0 shows that a
    // failed load also drops the noise records loaded before.
    std::filesystem::create_directory(root.path() / "DataStore1.dat");
    Load();
    EXPECT_EQ(data.GetRecordCount(), 0u);
    std::filesystem::remove(root.path() / "DataStore1.dat");
    std::ofstream(root.path() / "DataStore1.dat").close();
    // Growing the file fills it with zeros, which read as empty records, so only the record
    // appended below can count.
    std::filesystem::resize_file(root.path() / "DataStore1.dat",
                                 traffic::kMaxRecordsFileBytes + 16);
    {
        // The monitor went on appending past the bound: its newest record is shown.
        const TrafficRecord newest{FromLocal(2025, 3, 20, 9), 10, 2048, 1};
        std::ofstream(root.path() / "DataStore1.dat", std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(&newest), sizeof newest);
    }
    Load();
    ASSERT_EQ(data.GetRecordCount(), 1u) << "the newest records that fit are read";
    EXPECT_EQ(data.GetCurrent()->Received, 2048u);
}

TEST_F(TrafficDataTest, QueriesTakeTheirExactWindows) {
    // Pairs of records lie just inside and just outside each window's edges.
    Write({
        {FromLocal(2025, 3, 14, 23, 59), 1, 1, 0},
        {FromLocal(2025, 3, 15, 0, 1), 1, 1, 0},
        {FromLocal(2025, 4, 14, 22), 1, 1, 0},
        {FromLocal(2025, 4, 15, 1), 1, 1, 0},
        {FromLocal(2025, 6, 1, 3, 10), 1, 1, 0},
        {FromLocal(2025, 6, 1, 2, 59), 1, 1, 0},
        {FromLocal(2025, 6, 1, 14, 35), 1, 1, 0},
        {FromLocal(2025, 6, 1, 14, 36), 1, 1, 0},
        {FromLocal(2024, 12, 31, 9), 1, 1, 0},
    });
    Load();
    tallyroot::RecordList period;
    // The last day counts in full: 22:00 on 14 April is in, 01:00 on the 15th is out.
    data.QueryPeriod(period, FromLocal(2025, 3, 15), FromLocal(2025, 4, 14));
    ASSERT_EQ(period.size(), 2u);
    EXPECT_EQ(period[0]->Time, FromLocal(2025, 3, 15, 0, 1));
    EXPECT_EQ(period[1]->Time, FromLocal(2025, 4, 14, 22));

    // At 14:35 the last twelve hours begin at 03:00:00.
    tallyroot::RecordList hours;
    // The given minute is included, so 14:35 is in and 14:36 is out; at the other end 02:59 is
    // out.
    data.QueryLast12Hours(hours, FromLocal(2025, 6, 1, 14, 35));
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[0]->Time, FromLocal(2025, 6, 1, 3, 10));
    EXPECT_EQ(hours[1]->Time, FromLocal(2025, 6, 1, 14, 35));

    tallyroot::RecordList year;
    data.QueryYear(year, 2024);
    EXPECT_EQ(year.size(), 1u);
    year.clear();
    data.QueryYear(year, 2026);
    EXPECT_TRUE(year.empty());
}

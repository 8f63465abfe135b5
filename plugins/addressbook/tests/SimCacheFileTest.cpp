// The SIM cache file: archived strings in each length form, a round trip, and damaged files
// discarded whole.

#include "plugins/addressbook/SimCacheFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace sim_cache_file_test {

using namespace namestow;

namespace {

// Gives two uppercase digits per byte, the high half first, so byte 0x2C becomes "2C". The loop
// takes each byte as unsigned char because a negative char would index before the digit table.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Overwrites the bytes in place, in the machine's own byte order, and never grows the string, so
// `at` plus the size of T must lie within it.
template <class T> void PutAt(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

} // namespace

TEST(SimCacheFileTest, ArchivedStringLengthForms) {
    std::string shortForm;
    AppendArchivedString(shortForm, L"Ab");
    // Marker FF FE FF, a one-byte count of 2 characters, then two bytes per character, low byte
    // first.
    EXPECT_EQ(Hex(shortForm), "FFFEFF0241006200");
    std::string wordForm;
    AppendArchivedString(wordForm, CString(std::wstring(300, L'x').c_str()));
    // 300 is 0x012C and does not fit one byte, so the count byte is FF and a 16-bit count follows,
    // 2C 01.
    EXPECT_EQ(Hex(wordForm.substr(0, 6)), "FFFEFFFF2C01");
    EXPECT_EQ(wordForm.size(), 6u + 600u);
    std::string longForm;
    AppendArchivedString(longForm, CString(std::wstring(0x10000, L'y').c_str()));
    // 0x10000 does not fit 16 bits either: after the FF comes FFFF, and then the count in four
    // bytes, 00 00 01 00.
    EXPECT_EQ(Hex(longForm.substr(0, 10)), "FFFEFFFFFFFF00000100");
}

TEST(SimCacheFileTest, RoundTripInStoredOrder) {
    CExtractorContactArray written;
    written.Add(new CExtractorContact(L"Zed", L"+46701234567", 3, MEMORYTYPE_SIM));
    written.Add(new CExtractorContact(L"Ärla", L"0701", 12, MEMORYTYPE_PHONE));
    // 400 characters need the 16-bit count, and the empty number covers a string without
    // characters.
    written.Add(
        new CExtractorContact(CString(std::wstring(400, L'n').c_str()), L"", 1, MEMORYTYPE_SIM));
    CExtractorContactArray read;
    ASSERT_TRUE(ReadSimCache(WriteSimCache(written), read));
    ASSERT_EQ(read.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i]->m_strName, written[i]->m_strName);
        EXPECT_EQ(read[i]->m_strNumber, written[i]->m_strNumber);
        EXPECT_EQ(read[i]->m_nIndex, written[i]->m_nIndex);
        EXPECT_EQ(read[i]->m_memoryType, written[i]->m_memoryType);
    }
    DeleteSimEntries(read);
    DeleteSimEntries(written);
}

TEST(SimCacheFileTest, EightBitStringsOfOlderArchivesRead) {
    std::string bytes;
    const std::int32_t count = 1;
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    // Without the FF FE FF marker a string is a count byte and one byte per character. The
    // literals are split because "\x03Bob" would take the B as another hex digit.
    bytes += std::string("\x03"
                         "Bob"
                         "\x02"
                         "12",
                         7);
    const std::int32_t fields[2] = {5, 0};
    bytes.append(reinterpret_cast<const char*>(fields), 8);
    CExtractorContactArray read;
    ASSERT_TRUE(ReadSimCache(bytes, read));
    ASSERT_EQ(read.GetSize(), 1);
    EXPECT_EQ(read[0]->m_strName, L"Bob");
    EXPECT_EQ(read[0]->m_strNumber, L"12");
    DeleteSimEntries(read);
}

TEST(SimCacheFileTest, DamagedFilesAreDiscardedWhole) {
    CExtractorContactArray entries;
    entries.Add(new CExtractorContact(L"Ann", L"070", 1, MEMORYTYPE_SIM));
    entries.Add(new CExtractorContact(L"Bo", L"08", 2, MEMORYTYPE_PHONE));
    const std::string valid = WriteSimCache(entries);
    DeleteSimEntries(entries);
    // Layout: count 0; "Ann" at 4 (FF FEFF 03 + 6 bytes); "070" at 14; index 24, memory 28.
    struct Case {
        const char* fault;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each case damages its own copy of the valid bytes, so one fault cannot hide another.
    auto with = [&](const char* fault, auto change) {
        std::string bytes = valid;
        change(bytes);
        cases.push_back({fault, bytes});
    };
    with("negative count", [](std::string& b) { PutAt<std::int32_t>(b, 0, -5); });
    with("huge count", [](std::string& b) { PutAt<std::int32_t>(b, 0, 0x7FFFFFFF); });
    // Only two entries follow, so reading fails after both were parsed, and the array must still
    // end up empty.
    with("count beyond the entries", [](std::string& b) { PutAt<std::int32_t>(b, 0, 3); });
    with("truncated", [](std::string& b) { b.resize(b.size() - 1); });
    with("three bytes", [](std::string& b) { b.resize(3); });
    // Byte 7 is the count of "Ann", after the marker at 4 to 6. 200 characters would take 400
    // bytes, far more than the file has.
    with("string longer than the file", [](std::string& b) { PutAt<std::uint8_t>(b, 7, 200); });
    // One count byte becomes seven: FF, FFFF, then 0x7FFFFFFF as the 32-bit count. Doubled into
    // bytes, that number leaves the signed 32-bit range.
    with("huge string count",
         [](std::string& b) { b.replace(7, 1, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7)); });
    with("unknown memory", [](std::string& b) { PutAt<std::int32_t>(b, 28, 7); });
    for (const Case& c : cases) {
        CExtractorContactArray read;
        EXPECT_FALSE(ReadSimCache(c.bytes, read)) << c.fault;
        EXPECT_EQ(read.GetSize(), 0) << c.fault;
    }
}

TEST(SimCacheFileTest, SortsByNameOrNumberWithoutCase) {
    CExtractorContactArray entries;
    entries.Add(new CExtractorContact(L"bob", L"3", 1, MEMORYTYPE_SIM));
    entries.Add(new CExtractorContact(L"Anna", L"2", 2, MEMORYTYPE_SIM));
    entries.Add(new CExtractorContact(L"carl", L"1", 3, MEMORYTYPE_PHONE));
    SortSimEntries(entries, true, true);
    EXPECT_EQ(entries[0]->m_strName, L"Anna");
    EXPECT_EQ(entries[2]->m_strName, L"carl");
    // The first flag chooses name or number and the second the direction: by number, descending,
    // "3" comes first and "1" last.
    SortSimEntries(entries, false, false);
    EXPECT_EQ(entries[0]->m_strNumber, L"3");
    EXPECT_EQ(entries[2]->m_strNumber, L"1");
    DeleteSimEntries(entries);
}

} // namespace sim_cache_file_test

// The contact records and their cache file: records read back exactly as written, texts too
// long for the 16-bit layout are cut when built, and every kind of damage gives an empty list.

#include "plugins/addressbook/ContactRecord.h"

#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace namestow;

namespace {

// Takes contact records through their whole life in memory: Make has BuildContact lay one out,
// WriteContactCache turns a list into bytes, and ReadContactCache builds new records that are
// compared byte for byte with the first ones. The damage test patches single fields of valid bytes
// with PutAt, which ties it to the exact record layout. Built and read records belong to the test,
// which releases them with Free or FreeContact. CompactNumber is checked separately with a table
// of written forms.
tagCONTACT* Make(const wchar_t* name, std::vector<std::pair<int, const wchar_t*>> entries,
                 int selected = 0, DWORD oid = 7) {
    CString texts[kEntryCount];
    DWORD mask = 0;
    for (auto& [index, text] : entries) {
        texts[index] = text;
        // Bit n stands for entry n, so entries 1 and 9 give 0x202. Entries not listed keep an
        // empty text and a clear bit.
        mask |= 1u << index;
    }
    return BuildContact(name, texts, selected, oid, mask);
}

// Clears the list too, so no pointer to a released record stays behind.
void Free(std::vector<tagCONTACT*>& records) {
    for (tagCONTACT* record : records)
        FreeContact(record);
    records.clear();
}

// Copies bytes because the offsets need not be aligned for T. Callers name T explicitly, since its
// size decides how many bytes are overwritten; a bare -1 would write four. The value must fit
// inside the existing bytes.
template <class T> void PutAt(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

} // namespace

TEST(ContactRecordTest, LayoutOfOneRecord) {
    tagCONTACT* record = Make(L"Ann", {{1, L"070"}, {9, L"a@b"}}, 1, 42);
    ASSERT_NE(record, nullptr);
    // 40 + name 4 units + "070" 4 units + "a@b" 4 units, two bytes each.
    EXPECT_EQ(record->length, 40 + 2 * (4 + 4 + 4));
    // Offsets count two-byte units from the start of the texts, not bytes from the start of the
    // record. "Ann" and its terminator take units 0 to 3, so "070" starts at 4 and "a@b" at 8.
    EXPECT_EQ(record->nameOffset, 0);
    // -1 marks an entry that is not there; ContactEntry gives an empty text for it.
    EXPECT_EQ(record->entryOffset[0], -1);
    EXPECT_EQ(record->entryOffset[1], 4);
    EXPECT_EQ(record->entryOffset[9], 8);
    EXPECT_EQ(record->selected, 1);
    EXPECT_EQ(record->oid, 42u);
    EXPECT_EQ(record->typeMask, (1u << 1) | (1u << 9));
    EXPECT_EQ(ContactName(record), L"Ann");
    EXPECT_EQ(ContactEntry(record, 1), L"070");
    EXPECT_EQ(ContactEntry(record, 9), L"a@b");
    EXPECT_EQ(ContactEntry(record, 2), L"");
    EXPECT_EQ(ContactEntry(record, 12), L"");
    FreeContact(record);
}

TEST(ContactRecordTest, OversizedTextsAreCutSoTheRecordReadsBack) {
    // 40000 units are 80000 bytes, more than a 16-bit length can hold, and a text placed after
    // them would need an offset beyond the largest short, 32767.
    const std::wstring huge(40000, L'x');
    tagCONTACT* record = Make(L"Long", {{0, huge.c_str()}, {1, huge.c_str()}, {2, L"5"}});
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(IsValidContact(record, record->length));
    EXPECT_EQ(ContactName(record), L"Long");
    // The text is cut near the limit, not dropped.
    EXPECT_GT(ContactEntry(record, 0).GetLength(), 30000);
    std::vector<tagCONTACT*> written{record};
    std::vector<tagCONTACT*> read;
    ASSERT_TRUE(ReadContactCache(WriteContactCache(written), read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::memcmp(read[0], record, record->length), 0);
    Free(read);
    Free(written);
}

TEST(ContactRecordTest, CacheRoundTripKeepsOrderAndBytes) {
    // Covers a name outside ASCII, a record with its own selected entry and oid, and one with
    // neither name nor entries, which still has to keep its place.
    std::vector<tagCONTACT*> written{Make(L"Åsa Öberg", {{1, L"+46 70 123 45 67"}}),
                                     Make(L"Bo", {{0, L"08-123"}, {2, L"031"}}, 2, 9),
                                     Make(L"", {})};
    const std::string bytes = WriteContactCache(written);
    std::vector<tagCONTACT*> read;
    ASSERT_TRUE(ReadContactCache(bytes, read));
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Stops the test on a difference, because the comparison below reads that many bytes from
        // both records.
        ASSERT_EQ(read[i]->length, written[i]->length);
        EXPECT_EQ(std::memcmp(read[i], written[i], written[i]->length), 0);
    }
    EXPECT_EQ(ContactName(read[0]), L"Åsa Öberg");
    Free(read);
    Free(written);
}

TEST(ContactRecordTest, EmptyOrForeignFilesGiveNoRecordsWithoutError) {
    std::vector<tagCONTACT*> read;
    // No bytes at all counts as a cache without records, not as damage.
    EXPECT_TRUE(ReadContactCache("", read));
    EXPECT_TRUE(read.empty());
    std::string foreign(8, '\0');
    // The count of 5 has no records behind it, yet the result is true: a foreign tag ends the
    // reading before the count matters.
    PutAt<int>(foreign, 0, -2);
    PutAt<int>(foreign, 4, 5);
    EXPECT_TRUE(ReadContactCache(foreign, read));
    EXPECT_TRUE(read.empty());
}

TEST(ContactRecordTest, DamagedFilesAreDiscardedWhole) {
    std::vector<tagCONTACT*> good{Make(L"Ann", {{1, L"070"}}), Make(L"Bo", {{0, L"08"}})};
    const std::string valid = WriteContactCache(good);
    Free(good);
    // Offsets within the file: tag 0, count 4, first length 8, first record 10.
    const std::size_t first = 10;
    struct Case {
        const char* fault;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the valid bytes, so it has one fault and its name
    // tells which check failed.
    auto with = [&](const char* fault, auto change) {
        std::string bytes = valid;
        change(bytes);
        cases.push_back({fault, bytes});
    };
    with("negative count", [](std::string& b) { PutAt<int>(b, 4, -1); });
    // A reader that reserved room for this count before checking it would ask for over two billion
    // pointers.
    with("huge count", [](std::string& b) { PutAt<int>(b, 4, 0x7FFFFFFF); });
    with("count beyond the records", [](std::string& b) { PutAt<int>(b, 4, 3); });
    // The cut falls in the last record, so the first one reads well and must still be discarded.
    with("truncated", [](std::string& b) { b.resize(b.size() - 3); });
    // Six bytes hold the tag and half of the count.
    with("only the tag", [](std::string& b) { b.resize(6); });
    with("record shorter than its header", [&](std::string& b) { PutAt<WORD>(b, first - 2, 20); });
    // The length stands twice, before the record and in its first field. Ann's record is 40 + 2 *
    // (4 + 4) = 56 bytes, so 48 inside contradicts the 56 in front.
    with("length field disagrees", [&](std::string& b) { PutAt<WORD>(b, first, 48); });
    with("record longer than the file", [&](std::string& b) { PutAt<WORD>(b, first - 2, 60000); });
    with("name offset past the record", [&](std::string& b) { PutAt<short>(b, first + 2, 500); });
    with("entry offset past the record",
         [&](std::string& b) { PutAt<short>(b, first + 4 + 2, 300); });
    // Only -1 means a missing entry; another negative offset would point back into the header.
    with("negative entry offset", [&](std::string& b) { PutAt<short>(b, first + 4, -7); });
    with("selected entry out of range", [&](std::string& b) { PutAt<short>(b, first + 28, 40); });
    with("missing terminator", [&](std::string& b) {
        // The record's last unit is the terminator of "070".
        const WORD length = 40 + 2 * (4 + 4);
        // Without the terminator "070" would run on into the next record's bytes when read as a
        // text.
        PutAt<char16_t>(b, first + length - 2, u'9');
    });
    for (const Case& c : cases) {
        std::vector<tagCONTACT*> read;
        EXPECT_FALSE(ReadContactCache(c.bytes, read)) << c.fault;
        // A failed read must hand back nothing, not the records read before the fault, so there is
        // nothing to free here.
        EXPECT_TRUE(read.empty()) << c.fault;
    }
}

// The compact form lets differently written numbers compare equal: separators go, then a country
// code after "+" or the leading zeros. +46 70 123 45 67 loses 46 and 070-1234567 loses its 0, and
// both end as 701234567. Codes of one, two and three digits appear in the table.
TEST(CompactNumberTest, CountryCodesAndLeadingZeros) {
    struct Case {
        const wchar_t* number;
        const wchar_t* compacted;
    };
    const Case cases[] = {
        {L"+46 70 123 45 67", L"701234567"},
        {L"070-1234567", L"701234567"},
        {L"0046701234567", L"46701234567"}, // the 00 prefix keeps its country code
        {L"+1 555 0100", L"5550100"},
        {L"+358 40 1234", L"401234"},
        {L"+49 30 1234", L"301234"},
        {L"+420 123", L"123"},
        {L"+27 11 1234", L"111234"},
        {L"+852 1234", L"1234"},
        {L"+86 1234", L"1234"},
        {L"+7 495 1234", L"4951234"},
        {L"+0123", L"123"},
        {L"++1234", L"+1234"}, // a second "+" reads as 0: only the first "+" goes
        {L"+4", L"+4"},        // fewer than 3 characters: kept whole
        {L"+46", L"+46"},      // nothing but a country code: unchanged
        {L"abc", L"abc"},      // no digits: unchanged
        {L"000", L"0"},
        {L"(08) 12", L"812"},
    };
    for (const Case& c : cases) {
        // CompactNumber changes its argument in place, so it gets a copy. It returns true even
        // when the text stays as it was.
        CString number = c.number;
        EXPECT_TRUE(CompactNumber(number));
        EXPECT_EQ(number, c.compacted) << platform::ToUtf8(c.number);
    }
}

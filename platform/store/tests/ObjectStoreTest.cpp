/*
 * Exercises the record store end to end through its CE database calls: databases, typed property
 * records, sort orders, seeks, change notices, batches, a damaged file, and several programs
 * writing at once. Each fixture test works in its own temporary root: it creates a database, opens
 * handles on it, writes through Add and reads back through Walk, ReadCurrent or TextOf. Position
 * belongs to the handle, so a read returns whatever record the last seek or auto-increment left it
 * on. Notices travel as window messages: Recorder collects them in one shared vector while Pump
 * runs the queue, so a test that counts them clears the vector first. For the multi-program test
 * this executable is started again as a worker, which does its writes and exits while globals are
 * being initialised.
 */
#include "platform/store/ObjectStore.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/base/Waitable.h"
#include "platform/store/tests/PropValues.h"
#include "platform/testing/StartSelf.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace object_store_test {

namespace {

using platform::testing::Number;
using platform::testing::StartSelf;
using platform::testing::TempDeviceRoot;
using platform::testing::Text;

// A property id packs the value type in its low word and the number in its high word.
// TypeFromPropID gets the type back from it, so 101 as text and 101 as a number would be two
// different properties.
constexpr CEPROPID kName = MAKELONG(CEVT_LPWSTR, 101);
constexpr CEPROPID kNumber = MAKELONG(CEVT_I4, 102);
constexpr CEPROPID kFlags = MAKELONG(CEVT_UI2, 103);
constexpr DWORD kType = 3109;

// One record as read back: property id -> printable value.
struct Read {
    CEOID oid = 0;
    // In the order the store returned them. Text pointers are cleared, so text has to be taken
    // from texts at the same index.
    std::vector<CEPROPVAL> values;
    // Parallel to values, with an empty string for a number or for a text property the record
    // lacks. Telling a missing text from an empty one takes the CEDB_PROPNOTFOUND flag in values.
    std::vector<std::wstring> texts;
};

// Reads the record the handle stands on. With no ids, count is 0 and the id list is null, which
// asks for every property; with ids, the result has one entry for each, in that order, found or
// not. On an auto-increment handle a successful read also moves the position on.
std::optional<Read> ReadCurrent(HANDLE db, std::vector<CEPROPID> ids = {}) {
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = static_cast<WORD>(ids.size());
    const CEOID oid = CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count,
                                        ids.empty() ? nullptr : ids.data(), &buffer, &size);
    // Callers look at GetLastError after an empty result to tell why the read failed, so nothing
    // on this path may replace the error.
    if (!oid) {
        LocalFree(buffer);
        return std::nullopt;
    }
    Read read;
    read.oid = oid;
    auto* values = reinterpret_cast<CEPROPVAL*>(buffer);
    for (WORD i = 0; i < count; ++i) {
        read.values.push_back(values[i]);
        // A property asked for but not held comes back flagged, and its value must not be followed
        // as a pointer.
        const bool text = TypeFromPropID(values[i].propid) == CEVT_LPWSTR &&
                          !(values[i].wFlags & CEDB_PROPNOTFOUND);
        read.texts.push_back(text ? values[i].val.lpwstr : L"");
        if (TypeFromPropID(values[i].propid) == CEVT_LPWSTR)
            read.values.back().val.lpwstr = nullptr; // the buffer goes away below
    }
    LocalFree(buffer);
    return read;
}

std::wstring TextOf(HANDLE db) {
    const auto read = ReadCurrent(db, {kName});
    return read ? read->texts[0] : L"<none>";
}

// The ids of the records in the handle's order, walked with SEEK_CURRENT.
std::vector<CEOID> Walk(HANDLE db) {
    std::vector<CEOID> order;
    DWORD index = 0;
    CEOID oid = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, &index);
    while (oid) {
        // The position the store reports counts from 0 in the handle's order, so it must equal the
        // number of records already collected.
        EXPECT_EQ(index, order.size());
        order.push_back(oid);
        oid = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, &index);
    }
    return order;
}

class ObjectStore : public ::testing::Test {
protected:
    // Returns 0 when the database is already there. The damaged file test uses that to show that
    // its first call really reached the new store.
    CEOID CreateSmsLike() {
        const SORTORDERSPEC sorts[] = {{kName, 0}, {kNumber, 0}};
        return CeCreateDatabase(L"SmsMessageStore Database", kType, 2, sorts);
    }
    // Opens by id, as the name is null. The parameter is a copy because the call wants an address
    // it may write to. A sort of 0 gives creation order; anything else must be one of the sort
    // orders the database was created with.
    HANDLE Open(CEOID oid, CEPROPID sort = 0, DWORD flags = 0, HWND window = nullptr) {
        return CeOpenDatabase(&oid, nullptr, sort, flags, window);
    }
    // Record id 0 asks for a new record. Returns its id, or 0 on failure, and does not check it,
    // so a caller that depends on the write has to.
    CEOID Add(HANDLE db, const wchar_t* name, LONG number) {
        const CEPROPVAL values[] = {Text(kName, name), Number(kNumber, number)};
        return CeWriteRecordProps(db, 0, 2, values);
    }

    // Must exist before the first store call of a test, and being a fixture member it does. Every
    // test therefore starts with an empty store.
    TempDeviceRoot root;
};

TEST_F(ObjectStore, DatabasesAreCreatedFoundEnumeratedAndDeleted) {
    const CEOID sms = CreateSmsLike();
    ASSERT_NE(sms, 0u);
    // The same name in other letter case counts as a duplicate.
    EXPECT_EQ(CeCreateDatabase(L"SMSMESSAGESTORE database", 1, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DUP_NAME));
    const CEOID calls = CeCreateDatabase(L"CallMessageStore Database", kType, 0, nullptr);
    const CEOID other = CeCreateDatabase(L"Contacts Database", 7, 0, nullptr);
    ASSERT_TRUE(calls && other);

    const SORTORDERSPEC five[5] = {};
    struct Bad {
        const wchar_t* name;
        WORD sorts;
    };
    // Each row breaks one rule: no name, an empty name, a name of 34 characters, and five sort
    // orders where four is the most.
    for (const Bad& bad : {Bad{nullptr, 0}, Bad{L"", 0},
                           Bad{L"0123456789012345678901234567890123", 0}, Bad{L"Five sorts", 5}}) {
        EXPECT_EQ(CeCreateDatabase(bad.name, 1, bad.sorts, five), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }

    HANDLE found = CeFindFirstDatabase(kType);
    ASSERT_NE(found, INVALID_HANDLE_VALUE);
    std::vector<CEOID> ofType;
    while (CEOID oid = CeFindNextDatabase(found))
        ofType.push_back(oid);
    // The walk ends with 0, which alone could also be a failure; the error code tells the two
    // apart. The third database has type 7 and must not be listed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(ofType, (std::vector<CEOID>{sms, calls}));
    CloseHandle(found);

    CEOIDINFO info{};
    ASSERT_TRUE(CeOidGetInfo(sms, &info));
    EXPECT_EQ(info.wObjType, OBJTYPE_DATABASE);
    EXPECT_STREQ(info.infDatabase.szDbaseName, L"SmsMessageStore Database");
    EXPECT_EQ(info.infDatabase.dwDbaseType, kType);
    EXPECT_EQ(info.infDatabase.wNumSortOrder, 2);
    EXPECT_EQ(info.infDatabase.rgSortSpecs[1].propid, kNumber);

    // With an id of 0 the name decides, again whatever its case, and the id of the database found
    // is written back.
    CEOID byName = 0;
    HANDLE db = CeOpenDatabase(&byName, L"smsmessagestore DATABASE", kName, 0, nullptr);
    ASSERT_NE(db, INVALID_HANDLE_VALUE);
    EXPECT_EQ(byName, sms);
    const CEOID record = Add(db, L"x", 1);
    ASSERT_TRUE(CeOidGetInfo(record, &info));
    EXPECT_EQ(info.wObjType, OBJTYPE_RECORD);
    EXPECT_EQ(info.infRecord.oidParent, sms);

    // An open handle holds the database: deleting fails until the handle is closed, and then takes
    // the records along.
    EXPECT_FALSE(CeDeleteDatabase(sms));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(db);
    EXPECT_TRUE(CeDeleteDatabase(sms));
    EXPECT_FALSE(CeOidGetInfo(sms, &info));
    EXPECT_FALSE(CeOidGetInfo(record, &info)) << "records go with their database";

    CEOID missing = 0;
    EXPECT_EQ(CeOpenDatabase(&missing, L"SmsMessageStore Database", 0, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // This database was created without sort orders. Asking for one is a bad argument, a different
    // error from the missing database above.
    EXPECT_EQ(Open(calls, kName), INVALID_HANDLE_VALUE) << "not one of its sort orders";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ObjectStore, EveryPropertyTypeRoundTrips) {
    const CEOID oid = CreateSmsLike();
    HANDLE db = Open(oid);
    // Zero bytes at the start and in the middle would cut the value short if it were handled as a
    // string anywhere on the way.
    BYTE blobBytes[] = {0, 1, 0xFF, 0, 42};
    std::vector<CEPROPVAL> values(9);
    values[0].propid = MAKELONG(CEVT_I2, 1);
    values[0].val.iVal = -32768;
    values[1].propid = MAKELONG(CEVT_UI2, 2);
    values[1].val.uiVal = 65535;
    values[2].propid = MAKELONG(CEVT_I4, 3);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation could not
    // be written as an int literal.
    values[2].val.lVal = -2147483647 - 1;
    values[3].propid = MAKELONG(CEVT_UI4, 4);
    values[3].val.ulVal = 0xFFFFFFFFu;
    values[4].propid = MAKELONG(CEVT_FILETIME, 5);
    values[4].val.filetime = FILETIME{0x89ABCDEFu, 0x01D2F3A4u};
    // Covers a letter beyond ASCII and a character outside the 16-bit range. The empty text after
    // it must come back as present and empty, not as missing.
    values[5] = Text(MAKELONG(CEVT_LPWSTR, 6), L"Åsa \U0001F600 +46 70");
    values[6] = Text(MAKELONG(CEVT_LPWSTR, 7), L"");
    values[7].propid = MAKELONG(CEVT_BLOB, 8);
    values[7].val.blob = CEBLOB{sizeof blobBytes, blobBytes};
    values[8].propid = MAKELONG(CEVT_BOOL, 9);
    values[8].val.boolVal = TRUE;
    const CEOID record = CeWriteRecordProps(db, 0, static_cast<WORD>(values.size()), values.data());
    ASSERT_NE(record, 0u);

    ASSERT_EQ(CeSeekDatabase(db, CEDB_SEEK_CEOID, record, nullptr), record);
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = 0;
    ASSERT_EQ(CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size), record);
    ASSERT_EQ(count, values.size());
    // The reported size is the exact size of the block, with the entries and the text and blob
    // bytes they point to. That is why the buffer is freed only after the last check.
    EXPECT_EQ(LocalSize(buffer), size);
    const auto* read = reinterpret_cast<const CEPROPVAL*>(buffer);
    EXPECT_EQ(read[0].val.iVal, -32768);
    EXPECT_EQ(read[1].val.uiVal, 65535);
    EXPECT_EQ(read[2].val.lVal, -2147483647 - 1);
    EXPECT_EQ(read[3].val.ulVal, 0xFFFFFFFFu);
    EXPECT_EQ(read[4].val.filetime.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(read[4].val.filetime.dwHighDateTime, 0x01D2F3A4u);
    EXPECT_STREQ(read[5].val.lpwstr, L"Åsa \U0001F600 +46 70");
    EXPECT_STREQ(read[6].val.lpwstr, L"");
    ASSERT_EQ(read[7].val.blob.dwCount, sizeof blobBytes);
    EXPECT_EQ(std::memcmp(read[7].val.blob.lpb, blobBytes, sizeof blobBytes), 0);
    EXPECT_EQ(read[8].val.boolVal, TRUE);
    // The ids rise from 1 to 9 in the order written, so this shows a stable order but cannot tell
    // write order from id order.
    for (WORD i = 0; i < count; ++i)
        EXPECT_EQ(read[i].propid, values[i].propid);
    LocalFree(buffer);
    CloseHandle(db);
}

TEST_F(ObjectStore, ReadIntoTheCallersBufferOrGrowIt) {
    HANDLE db = Open(CreateSmsLike());
    const std::wstring longName(300, L'n');
    Add(db, longName.c_str(), 7);

    BYTE small[16];
    LPBYTE buffer = small;
    DWORD size = sizeof small;
    WORD count = 0;
    // Without CEDB_ALLOWREALLOC a short buffer is an error: the caller's pointer stays as it was,
    // and size now says how much is needed, here more than the 300 characters of the name.
    EXPECT_EQ(CeReadRecordProps(db, 0, &count, nullptr, &buffer, &size), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GT(size, longName.size() * sizeof(wchar_t));
    EXPECT_EQ(buffer, small);

    std::vector<BYTE> enough(size);
    buffer = enough.data();
    // count goes in as well as out, so it is set back before each call instead of carrying over
    // what the last one left.
    count = 0;
    EXPECT_NE(CeReadRecordProps(db, 0, &count, nullptr, &buffer, &size), 0u);
    EXPECT_EQ(std::wstring(reinterpret_cast<CEPROPVAL*>(buffer)[0].val.lpwstr), longName);

    // A LocalAlloc'ed buffer too small is grown in place of the caller's.
    buffer = static_cast<LPBYTE>(LocalAlloc(LMEM_FIXED, 8));
    // The size passed in has to match the block allocated, since the store judges by it whether
    // the result fits. The pointer may be another one after the call, and it is the new one that
    // must be freed.
    size = 8;
    count = 0;
    EXPECT_NE(CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size), 0u);
    EXPECT_GE(LocalSize(buffer), size);
    EXPECT_EQ(std::wstring(reinterpret_cast<CEPROPVAL*>(buffer)[0].val.lpwstr), longName);
    LocalFree(buffer);
    CloseHandle(db);
}

TEST_F(ObjectStore, WritingSomePropertiesLeavesTheOthersAndDeleteRemovesOne) {
    HANDLE db = Open(CreateSmsLike());
    CEPROPVAL flags{};
    flags.propid = kFlags;
    flags.val.uiVal = 3;
    const CEPROPVAL first[] = {Text(kName, L"Anna"), Number(kNumber, 5), flags};
    const CEOID record = CeWriteRecordProps(db, 0, 3, first);
    ASSERT_NE(record, 0u);

    const CEPROPVAL change[] = {Number(kNumber, 9)};
    EXPECT_EQ(CeWriteRecordProps(db, record, 1, change), record);
    // The null text is allowed only because of the delete flag set next. The same value without
    // the flag is refused further down.
    CEPROPVAL remove = Text(kName, nullptr);
    remove.wFlags = CEDB_PROPDELETE;
    EXPECT_EQ(CeWriteRecordProps(db, record, 1, &remove), record);

    CeSeekDatabase(db, CEDB_SEEK_CEOID, record, nullptr);
    const auto read = ReadCurrent(db, {kName, kNumber, kFlags});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->values[0].wFlags, CEDB_PROPNOTFOUND);
    EXPECT_EQ(read->values[1].val.lVal, 9);
    EXPECT_EQ(read->values[2].val.uiVal, 3);

    // A bad value anywhere in the list writes nothing.
    const CEPROPVAL bad[] = {Number(kNumber, 11), Text(kName, nullptr)};
    // The good number 11 comes before the bad text in the list, so a store that wrote values as it
    // met them would leave 11 behind.
    EXPECT_EQ(CeWriteRecordProps(db, record, 2, bad), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The limit is in bytes and this has that many characters, each wider than a byte, so it is
    // well over.
    const std::wstring tooLong(CEDB_MAXPROPDATASIZE, L'x');
    const CEPROPVAL huge[] = {Number(kNumber, 12), Text(kName, tooLong.c_str())};
    EXPECT_EQ(CeWriteRecordProps(db, record, 2, huge), 0u);
    CEPROPVAL unknownType = Number(MAKELONG(99, 5), 1);
    EXPECT_EQ(CeWriteRecordProps(db, record, 1, &unknownType), 0u);
    EXPECT_EQ(CeWriteRecordProps(db, record + 1000, 1, change), 0u) << "no such record";
    // The handle still stands on the record from the earlier seek. It must read 9, not the 11 or
    // 12 of the refused lists.
    EXPECT_EQ(ReadCurrent(db, {kNumber})->values[0].val.lVal, 9);
    CloseHandle(db);
}

TEST_F(ObjectStore, SortOrdersKeepDuplicatesInCreationOrder) {
    constexpr CEPROPID kKey = MAKELONG(CEVT_LPWSTR, 200);
    constexpr CEPROPID kValue = MAKELONG(CEVT_I4, 201);
    // Records: index -> (text or none, number or none).
    struct Row {
        const wchar_t* text;
        std::optional<LONG> number;
    };
    // Two pairs differ only in case (0 and 4, 1 and 3), two rows share the number 2 (0 and 3), row
    // 2 has no text and row 4 no number. So each order below has both ties and an unknown to
    // place.
    const std::vector<Row> rows = {{L"beta", 2},  {L"Alpha", 5},           {nullptr, 1},
                                   {L"alpha", 2}, {L"Beta", std::nullopt}, {L"gamma", -3}};
    struct Case {
        const char* what;
        SORTORDERSPEC sort;
        std::vector<int> order; // indexes into rows
    };
    // Ties stay in creation order even when descending: with 5, 2, 2, 1, -3 the two 2s are still
    // rows 0 and 3. Records without the value come last in either direction unless
    // CEDB_SORT_UNKNOWNFIRST is given. Where case counts, capitals come first: Alpha, Beta, alpha,
    // beta, gamma.
    const std::vector<Case> cases = {
        {"text, case counts", {kKey, 0}, {1, 4, 3, 0, 5, 2}},
        {"text, case ignored", {kKey, CEDB_SORT_CASEINSENSITIVE}, {1, 3, 0, 4, 5, 2}},
        {"text, descending, unknown first",
         {kKey, CEDB_SORT_DESCENDING | CEDB_SORT_UNKNOWNFIRST | CEDB_SORT_CASEINSENSITIVE},
         {2, 5, 0, 4, 1, 3}},
        {"number with duplicates", {kValue, 0}, {5, 2, 0, 3, 1, 4}},
        {"number, descending", {kValue, CEDB_SORT_DESCENDING}, {1, 0, 3, 2, 5, 4}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring name = L"Sorted " + std::to_wstring(n++);
        // The sort order is fixed when a database is created, so each case gets a database of its
        // own, filled with the same rows.
        CEOID oid = CeCreateDatabase(name.c_str(), 1, 1, &c.sort);
        HANDLE db = Open(oid, c.sort.propid);
        std::vector<CEOID> records;
        for (const Row& row : rows) {
            std::vector<CEPROPVAL> values;
            if (row.text)
                values.push_back(Text(kKey, row.text));
            if (row.number)
                values.push_back(Number(kValue, *row.number));
            records.push_back(
                CeWriteRecordProps(db, 0, static_cast<WORD>(values.size()), values.data()));
        }
        std::vector<CEOID> expected;
        // Turns row numbers into the ids the store handed out, as those are not known beforehand.
        for (int i : c.order)
            expected.push_back(records[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Walk(db), expected) << c.what;
        CloseHandle(db);
    }
    // Creation order when opened without a sort property.
    const SORTORDERSPEC sort{kValue, 0};
    CEOID oid = CeCreateDatabase(L"Plain", 1, 1, &sort);
    HANDLE db = Open(oid);
    // By number the second record would come first (1 before 3), so the walk below can only pass
    // in creation order.
    const CEOID a = Add(db, L"z", 3), b = Add(db, L"a", 1);
    EXPECT_EQ(Walk(db), (std::vector<CEOID>{a, b}));
    CloseHandle(db);
}

TEST_F(ObjectStore, SeeksFindValuesPositionsAndIds) {
    const CEOID oid = CreateSmsLike();
    HANDLE db = Open(oid, kNumber);
    // Numbers 10, 20, 20, 20, 30 written out of order.
    const CEOID r30 = Add(db, L"30", 30);
    const CEOID r20a = Add(db, L"20a", 20);
    const CEOID r10 = Add(db, L"10", 10);
    const CEOID r20b = Add(db, L"20b", 20);
    const CEOID r20c = Add(db, L"20c", 20);

    // For value seeks the numeric argument carries the address of a property value, which has to
    // live until the call returns. For the other kinds it is a plain number or a record id.
    auto seekValue = [&](HANDLE h, DWORD kind, LONG number, DWORD* index = nullptr) {
        CEPROPVAL value = Number(kNumber, number);
        return CeSeekDatabase(h, kind, reinterpret_cast<DWORD_PTR>(&value), index);
    };
    DWORD index = 99;
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUEFIRSTEQUAL, 20, &index), r20a);
    EXPECT_EQ(index, 1u);
    // Goes on from the current position, so it depends on the seek before it. The third call fails
    // because the next record holds 30.
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUENEXTEQUAL, 20), r20b);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUENEXTEQUAL, 20), r20c);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUENEXTEQUAL, 20), 0u);
    EXPECT_EQ(TextOf(db), L"20c") << "a failed seek leaves the position";
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUEFIRSTEQUAL, 25), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    // Smaller and greater are strict and take the nearest record: below 20 is 10, past all the
    // equal ones. Below 25 is 20c, the last of the equal run, and above 25 is 30.
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUESMALLER, 20), r10);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUEGREATER, 20), r30);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUESMALLER, 25), r20c);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUEGREATER, 25), r30);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUESMALLER, 10), 0u);
    EXPECT_EQ(seekValue(db, CEDB_SEEK_VALUEGREATER, 30), 0u);

    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_END, 0, &index), r30);
    EXPECT_EQ(index, 4u);
    // A backward step is a negative number passed as a DWORD: from position 4, two back is
    // position 2, which is 20b.
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_CURRENT, static_cast<DWORD>(-2), &index), r20b);
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_CURRENT, 2, nullptr), r30);
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // The last position is 4, so starting at 5 is past the end.
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 5, nullptr), 0u);
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 2, nullptr), r20b);
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_CEOID, r10, &index), r10);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_CEOID, oid, nullptr), 0u) << "the database itself";

    // Going down, smaller and greater still mean values.
    HANDLE down = CeOpenDatabase(nullptr, nullptr, 0, 0, nullptr);
    // With neither an id nor a name there is nothing to open.
    EXPECT_EQ(down, INVALID_HANDLE_VALUE);
    const SORTORDERSPEC descending{kNumber, CEDB_SORT_DESCENDING};
    CEOID downOid = CeCreateDatabase(L"Down", 1, 1, &descending);
    down = Open(downOid, kNumber);
    const CEOID d10 = Add(down, L"10", 10), d20 = Add(down, L"20", 20), d30 = Add(down, L"30", 30);
    // In this order 10 stands after 20, so the seek has to move forward to find the smaller value.
    // A search that went by position would return 30.
    EXPECT_EQ(seekValue(down, CEDB_SEEK_VALUESMALLER, 20), d10);
    EXPECT_EQ(seekValue(down, CEDB_SEEK_VALUEGREATER, 20), d30);
    EXPECT_EQ(seekValue(down, CEDB_SEEK_VALUEFIRSTEQUAL, 20, &index), d20);
    EXPECT_EQ(index, 1u);

    // The value must be of the handle's sort property.
    CEPROPVAL wrong = Text(kName, L"10");
    // The text looks like a number in the store, but its property id is not the one the handle is
    // sorted by. The comparison would have no meaning, so it is refused as an argument and not
    // reported as not found.
    EXPECT_EQ(
        CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&wrong), nullptr),
        0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, 0, nullptr), 0u);
    CloseHandle(down);
    CloseHandle(db);
}

TEST_F(ObjectStore, CaseInsensitiveOrderFindsTextWhateverItsCase) {
    const SORTORDERSPEC sort{kName, CEDB_SORT_CASEINSENSITIVE};
    HANDLE db = Open(CeCreateDatabase(L"Names", 1, 1, &sort), kName);
    Add(db, L"Örjan", 1);
    const CEOID anna = Add(db, L"ANNA", 2);
    CEPROPVAL value = Text(kName, L"anna");
    EXPECT_EQ(
        CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&value), nullptr),
        anna);
    // Case has to be ignored for letters beyond ASCII too; folding only a to z would miss this
    // one.
    value = Text(kName, L"örjan");
    EXPECT_NE(
        CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&value), nullptr),
        0u);
    CloseHandle(db);
}

TEST_F(ObjectStore, RecordDeletedUnderAWalkerIsSkipped) {
    const CEOID oid = CreateSmsLike();
    HANDLE walker = Open(oid, kNumber, CEDB_AUTOINCREMENT);
    HANDLE other = Open(oid, kNumber);
    std::vector<CEOID> records;
    for (LONG i = 0; i < 5; ++i)
        records.push_back(Add(other, std::to_wstring(i).c_str(), i));

    // A fresh handle stands on the first record; AUTOINCREMENT moves on after each read.
    EXPECT_EQ(TextOf(walker), L"0");
    EXPECT_EQ(TextOf(walker), L"1");
    // A step of 0 tells where the handle stands without moving it. The two reads above took it
    // from record 0 to record 2.
    ASSERT_EQ(CeSeekDatabase(walker, CEDB_SEEK_CURRENT, 0, nullptr), records[2]);
    EXPECT_TRUE(CeDeleteRecord(other, records[2]));
    EXPECT_FALSE(ReadCurrent(walker)) << "its record is gone";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    // The deleted record's place is kept as a gap between its neighbours, so one step forward is
    // record 3, neither skipped nor read twice.
    EXPECT_EQ(CeSeekDatabase(walker, CEDB_SEEK_CURRENT, 1, nullptr), records[3]);

    EXPECT_TRUE(CeDeleteRecord(other, records[3]));
    EXPECT_TRUE(CeDeleteRecord(other, records[4]));
    EXPECT_EQ(CeSeekDatabase(walker, CEDB_SEEK_CURRENT, 1, nullptr), 0u);
    // The failed step forward left the handle in the same gap, from which one step back reaches
    // record 1.
    EXPECT_EQ(CeSeekDatabase(walker, CEDB_SEEK_CURRENT, static_cast<DWORD>(-1), nullptr),
              records[1]);
    EXPECT_FALSE(CeDeleteRecord(other, records[4]));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

    // Threads: one walks to the end over and over while another deletes and adds.
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        // The thread opens its own handle, as a shared one would have its position moved by both
        // threads.
        HANDLE h = Open(oid, kNumber, CEDB_AUTOINCREMENT);
        while (!done) {
            CeSeekDatabase(h, CEDB_SEEK_BEGINNING, 0, nullptr);
            // Only a bound against running on for ever. There are never more than 103 records: two
            // left from above, up to 100 kept by the loop and one about to be deleted.
            for (int i = 0; i < 1000; ++i) {
                const auto read = ReadCurrent(h, {kName, kNumber});
                if (!read) {
                    // This is the answer both at the end of the walk and for a record deleted just
                    // before the read, and both are expected here. Any other error counts as bad.
                    if (GetLastError() != static_cast<DWORD>(ERROR_NO_DATA))
                        ++badReads;
                    break;
                }
                // Each name is the number in text, so a read that mixed two records or two states
                // of one would show up as a mismatch.
                if (read->texts[0] != std::to_wstring(read->values[1].val.lVal))
                    ++badReads;
            }
        }
        CloseHandle(h);
    });
    for (LONG i = 0; i < 200; ++i) {
        const CEOID added = Add(other, std::to_wstring(i).c_str(), i);
        if (i % 2)
            CeDeleteRecord(other, added);
    }
    // Has to come before the join, since the reader loops until it sees this.
    done = true;
    reader.join();
    EXPECT_EQ(badReads, 0);
    CloseHandle(walker);
    CloseHandle(other);
}

TEST_F(ObjectStore, BadHandlesAndArgumentsAreRefused) {
    HANDLE db = Open(CreateSmsLike());
    Add(db, L"a", 1);
    WORD count = 0;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    EXPECT_EQ(CeReadRecordProps(db, CEDB_ALLOWREALLOC, nullptr, nullptr, &buffer, &size), 0u);
    EXPECT_EQ(CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, nullptr, nullptr, &size), 0u);
    EXPECT_EQ(CeWriteRecordProps(db, 0, 1, nullptr), 0u);
    // Not one of the seek kinds. The error check that follows covers this call alone, as each
    // failure replaces the last error.
    EXPECT_EQ(CeSeekDatabase(db, 0x4000, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(CloseHandle(db));
    EXPECT_FALSE(CloseHandle(db));
    EXPECT_EQ(CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Neither the calls with bad arguments nor the one on the closed handle left an allocated
    // buffer behind, so there is nothing to free.
    EXPECT_EQ(buffer, nullptr);
    const CEPROPVAL value = Number(kNumber, 1);
    EXPECT_EQ(CeWriteRecordProps(db, 0, 1, &value), 0u);
    EXPECT_FALSE(CeDeleteRecord(db, 1));
    EXPECT_FALSE(CeOidGetInfo(0, nullptr));
    EXPECT_EQ(CeFindNextDatabase(nullptr), 0u);
}

// ---- Notifications -----------------------------------------------------------------------------

struct Received {
    UINT message;
    WPARAM record;
    LPARAM database;
    bool operator==(const Received&) const = default;
};
// Filled only while messages are dispatched, which the tests do on their own thread, so it needs
// no lock even when other threads or programs make the changes.
std::vector<Received> received;

LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= DB_CEOID_CREATED && message <= DB_CEOID_CHANGED) {
        received.push_back(Received{message, wParam, lParam});
        return 0;
    }
    // Everything else, including what a window is sent while it is being created, needs the
    // default handling.
    return DefWindowProc(window, message, wParam, lParam);
}

HWND MakeRecorderWindow() {
    // A class name can be registered once in a process, and several tests need this window, so the
    // result is kept for later calls.
    static const bool registered = [] {
        WNDCLASS windowClass{};
        windowClass.lpfnWndProc = Recorder;
        windowClass.lpszClassName = L"ObjectStoreRecorder";
        return RegisterClass(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindow(L"ObjectStoreRecorder", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                        nullptr);
}

// Handles what is queued; waits (up to a generous limit, not a measure) for `count` messages.
void Pump(std::size_t count) {
    constexpr DWORD kPatienceMs = 30000;
    MSG msg;
    for (;;) {
        // Empties the queue before looking at the count, so surplus messages already there are
        // recorded too and an exact count can catch them.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        if (received.size() >= count)
            return;
        // The limit applies to each wait, not to the whole call: any arrival starts it again. On a
        // timeout it returns quietly and leaves it to the caller's check of the count to fail.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kPatienceMs, QS_ALLINPUT) == WAIT_TIMEOUT)
            return;
    }
}

TEST_F(ObjectStore, ChangesOfOtherHandlesArePostedToTheWindow) {
    received.clear();
    HWND window = MakeRecorderWindow();
    ASSERT_NE(window, nullptr);
    const CEOID oid = CreateSmsLike();
    HANDLE watched = Open(oid, 0, 0, window);
    ASSERT_NE(watched, INVALID_HANDLE_VALUE);
    HANDLE writer = Open(oid);

    Add(watched, L"own change", 0); // not reported to the handle that made it
    const CEOID record = Add(writer, L"a", 1);
    const CEPROPVAL change = Number(kNumber, 2);
    CeWriteRecordProps(writer, record, 1, &change);
    CeDeleteRecord(writer, record);
    // Another thread's handle is reported the same way.
    std::thread([&] {
        HANDLE h = Open(oid);
        Add(h, L"b", 3);
        CloseHandle(h);
    }).join();

    Pump(4);
    const auto db = static_cast<LPARAM>(oid);
    ASSERT_EQ(received.size(), 4u);
    // Creation, change and deletion arrive in the order they were made, each with the record in
    // the first parameter and its database in the second. The fourth comes from the thread, whose
    // record id is not kept, so only its message is compared.
    EXPECT_EQ(received[0], (Received{0x401, record, db}));
    EXPECT_EQ(received[1], (Received{0x406, record, db}));
    EXPECT_EQ(received[2], (Received{0x403, record, db}));
    EXPECT_EQ(received[3].message, 0x401u);

    CloseHandle(watched);
    Add(writer, L"after close", 4);
    // Waits for a fifth message that must not come, so when all is well this ends by the timeout.
    Pump(5);
    EXPECT_EQ(received.size(), 4u) << "a closed handle's window hears nothing more";
    CloseHandle(writer);
    DestroyWindow(window);
}

TEST_F(ObjectStore, BatchKeepsAllOrNothingAndNotifiesOnCommit) {
    received.clear();
    HWND window = MakeRecorderWindow();
    const CEOID oid = CreateSmsLike();
    HANDLE watched = Open(oid, 0, 0, window);
    HANDLE db = Open(oid, kNumber);
    {
        platform::store::ObjectStoreBatch batch;
        ASSERT_EQ(batch.Begun(), ERROR_SUCCESS);
        for (LONG i = 0; i < 50; ++i)
            ASSERT_NE(Add(db, L"kept", i), 0u);
        const CEPROPVAL bad = Text(kName, nullptr);
        // A refused write neither ends the batch nor spoils it: the 50 good records before it are
        // still committed.
        EXPECT_EQ(CeWriteRecordProps(db, 0, 1, &bad), 0u) << "one bad write, the batch goes on";
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    {
        // Never committed, so leaving the scope undoes its ten writes. Until then the same handle
        // sees 50 + 10 = 60 records.
        platform::store::ObjectStoreBatch batch;
        for (LONG i = 0; i < 10; ++i)
            Add(db, L"undone", 100 + i);
        EXPECT_EQ(Walk(db).size(), 60u) << "the batch sees its own writes";
    }
    EXPECT_EQ(Walk(db).size(), 50u);
    Pump(50);
    MSG msg;
    // The pump may stop as soon as it has 50. Draining the queue once more lets a notice for any
    // of the ten undone records be counted, and the exact check then fails.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(received.size(), 50u);
    CloseHandle(db);
    CloseHandle(watched);
    DestroyWindow(window);
}

TEST_F(ObjectStore, DamagedFileIsTracedKeptAsideAndReplaced) {
    const std::string garbage(8192, 'x');
    {
        // The inner scope closes the stream, so the bytes are in the file before the store first
        // opens it.
        std::ofstream out(root.path() / "objectstore.db", std::ios::binary);
        out << "not a database at all " << garbage;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_NE(CreateSmsLike(), 0u) << "the call goes on in a fresh store";
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("moved aside"), std::string::npos) << trace;
    EXPECT_NE(trace.find("nothing could be read"), std::string::npos) << trace;
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
        // Searching backwards from position 0 can match only there, which makes this a test for
        // the prefix. What follows the prefix in the name is not fixed here.
        if (entry.path().filename().string().rfind("objectstore.db.corrupt-", 0) == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    EXPECT_EQ(kept, "not a database at all " + garbage) << "the damaged file is kept as it was";
    EXPECT_EQ(CreateSmsLike(), 0u) << "the fresh store holds the database made above";
}

// ---- Programs writing at once ------------------------------------------------------------------

constexpr int kWorkers = 3;
// Has to stay at or below 1000, because a record's number is worker * 1000 + i and the workers'
// ranges must not meet.
constexpr int kRecordsPerWorker = 120;

// Runs in the child program and returns its exit code: 0 when all went well, 2 if the database
// would not open, 3 for a failed write and 4 for a record not found again as written. The parent
// must have created the database before.
int RunWorker(int worker) {
    CEOID oid = 0;
    HANDLE db = CeOpenDatabase(&oid, L"SmsMessageStore Database", kNumber, 0, nullptr);
    if (db == INVALID_HANDLE_VALUE)
        return 2;
    for (int i = 0; i < kRecordsPerWorker; ++i) {
        const std::wstring text = L"w" + std::to_wstring(worker) + L"-" + std::to_wstring(i);
        const CEPROPVAL values[] = {Text(kName, text.c_str()), Number(kNumber, worker * 1000 + i)};
        const CEOID record = CeWriteRecordProps(db, 0, 2, values);
        if (!record)
            return 3;
        // Read back through a seek on the value, as the stores of the suite do.
        CEPROPVAL key = Number(kNumber, worker * 1000 + i);
        // The seek must give the id just written although other programs are inserting around it.
        // Only then is the text read, as the seek is what put the handle on the record.
        if (CeSeekDatabase(db, CEDB_SEEK_VALUEFIRSTEQUAL, reinterpret_cast<DWORD_PTR>(&key),
                           nullptr) != record ||
            TextOf(db) != text)
            return 4;
    }
    CloseHandle(db);
    return 0;
}

// Initialised before main runs, so a child started as a worker does its writes and exits before
// any test could start. Without the variable, as in a normal run, it does nothing. The value
// itself is not used.
const int workerExit = [] {
    if (const char* worker = std::getenv("KV_OBJECTSTORE_WORKER"))
        std::exit(RunWorker(std::atoi(worker)));
    return 0;
}();

pid_t StartWorker(int worker) {
    return StartSelf({"KV_OBJECTSTORE_WORKER=" + std::to_string(worker)});
}

TEST_F(ObjectStore, ProgramsWritingAtOnceLoseNothingAndNotifyEachOther) {
    received.clear();
    HWND window = MakeRecorderWindow();
    const CEOID oid = CreateSmsLike();
    HANDLE watched = Open(oid, kNumber, 0, window);
    // Walked once before, so what the workers write must reach a cache already built here.
    EXPECT_TRUE(Walk(watched).empty());
    std::vector<pid_t> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // All workers are started before the first is waited for; otherwise they would run one
        // after another and never compete.
        const pid_t pid = StartWorker(w);
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    for (pid_t pid : workers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The raw status is printed, with the exit code in its second byte: a failed write, code
        // 3, shows as 768.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
    }
    const std::vector<CEOID> all = Walk(watched);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kWorkers * kRecordsPerWorker));
    // The walk left the handle on the last record, so it has to go back before the reads.
    CeSeekDatabase(watched, CEDB_SEEK_BEGINNING, 0, nullptr);
    for (int w = 0; w < kWorkers; ++w) {
        for (int i = 0; i < kRecordsPerWorker; ++i) {
            const auto read = ReadCurrent(watched, {kName, kNumber});
            ASSERT_TRUE(read);
            // Sorted by number, the records lie in blocks whatever order they were written in: 0
            // to 119, then 1000 to 1119, then 2000 to 2119. A lost or doubled record shifts
            // everything after it and fails here.
            EXPECT_EQ(read->values[1].val.lVal, w * 1000 + i);
            EXPECT_EQ(read->texts[0], L"w" + std::to_wstring(w) + L"-" + std::to_wstring(i));
            CeSeekDatabase(watched, CEDB_SEEK_CURRENT, 1, nullptr);
        }
    }
    // 3 workers with 120 records each make 360 notices, all from other programs, so none is left
    // out as the watching handle's own change.
    Pump(all.size());
    EXPECT_EQ(received.size(), all.size()) << "one creation notice per record of another program";
    CloseHandle(watched);
    DestroyWindow(window);
}

} // namespace

} // namespace object_store_test

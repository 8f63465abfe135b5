// The call store on the real object store of a temporary device root: records and their
// properties, unique keys, observers by mask, searches, and a database that cannot be made.

#include "plugins/calllog/CallMessageStore.h"

#include "platform/base/Time.h"
#include "platform/store/CeDBDatabase.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A store whose key clock the test sets.
class ClockedStore : public CCallMessageStore {
public:
    // The fields are year, month, day of week, day, hour, minute, second and millisecond, so the 6
    // is Saturday and the first key comes out as 20261212103015123.
    SYSTEMTIME now{2026, 12, 6, 12, 10, 30, 15, 123};

protected:
    // The clock stands still until a test changes now, so calls added in a row ask for the same
    // key and the store has to tell them apart.
    SYSTEMTIME KeyTime() override { return now; }
};

class Recorder : public CCallMessageStoreObserver {
public:
    // A mask of 0 hears about records whatever their flags; the tests below rely on that to catch
    // everything.
    explicit Recorder(WORD mask) : CCallMessageStoreObserver(mask) {}
    void Deleted(const CString& key, WORD oldFlags) override {
        // The old flags are written in decimal: a deleted kCallIncomingFlags record ends in 131, a
        // kCallMissedFlags one in 133.
        events.push_back(L"deleted " + std::wstring(key) + L" " + std::to_wstring(oldFlags));
    }
    void Updated(const CString& key) override { events.push_back(L"updated " + std::wstring(key)); }
    void Inserted(const CString& key) override {
        events.push_back(L"inserted " + std::wstring(key));
    }
    std::vector<std::wstring> events;
};

// The time carries 45 seconds, which lets the property test see them cut off. m_strKey is not set
// here; AddCall fills it in.
CCallItem Call(WORD flags, const wchar_t* number, const wchar_t* name = L"") {
    CCallItem call;
    call.m_wFlags = flags;
    call.m_strNumber = number;
    call.m_strName = name;
    call.m_time = CTime(2026, 12, 12, 10, 30, 45);
    return call;
}

class CallMessageStoreTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so each starts with a fresh root. As a member
    // it exists before a store in the test body opens, and it outlives that store.
    platform::testing::TempDeviceRoot root;
};

TEST_F(CallMessageStoreTest, RecordsKeepEveryPropertyWithTimesToTheMinute) {
    CCallMessageStore store;
    ASSERT_TRUE(store.IsOpen());
    ASSERT_TRUE(CCeDBDatabase::Exists(CCallMessageStore::kDatabaseName));
    CCallItem call = Call(kCallIncomingFlags, L"+4670111", L"Anna Ek");
    call.m_strNote = L"call back";
    call.m_dwDuration = 83;
    const CString key = store.AddCall(&call);
    ASSERT_EQ(key.GetLength(), CCallMessageStore::kKeyLength);
    EXPECT_EQ(call.m_strKey, key);

    std::unique_ptr<CCallItem> read(store.GetCall(key));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_strKey, key);
    EXPECT_EQ(read->m_wState, CCallMessageStore::kStateAdded);
    EXPECT_EQ(read->m_wFlags, kCallIncomingFlags);
    EXPECT_EQ(read->m_strNote, L"call back");
    EXPECT_EQ(read->m_dwDuration, 83u);
    EXPECT_EQ(read->m_strName, L"Anna Ek");
    EXPECT_EQ(read->m_strNumber, L"+4670111");
    EXPECT_EQ(read->m_time, CTime(2026, 12, 12, 10, 30, 0)) << "seconds are not kept";
    EXPECT_EQ(read->m_writtenTime.GetSecond(), 0);

    read->m_dwDuration = 90;
    store.UpdateCall(read.get());
    std::unique_ptr<CCallItem> again(store.GetCall(key));
    EXPECT_EQ(again->m_wState, CCallMessageStore::kStateRewritten);
    EXPECT_EQ(again->m_dwDuration, 90u);
    EXPECT_EQ(store.GetCall(L"20000101000000000"), nullptr);

    store.DeleteCall(key);
    EXPECT_EQ(store.GetCall(key), nullptr);
}

TEST_F(CallMessageStoreTest, KeysStayUniqueAndSeventeenDigitsWhateverTheClockDoes) {
    ClockedStore store;
    ASSERT_TRUE(store.IsOpen());
    std::set<std::wstring> keys;
    // insert gives false in second when the key was already in the set, so each add also checks
    // its key against those handed out before.
    auto add = [&] {
        CCallItem call = Call(kCallOutgoingFlags, L"123");
        const CString key = store.AddCall(&call);
        EXPECT_EQ(key.GetLength(), CCallMessageStore::kKeyLength);
        EXPECT_TRUE(keys.insert(std::wstring(key)).second) << "a key used twice";
        return std::wstring(key);
    };
    // Three calls in one millisecond count on from the first.
    EXPECT_EQ(add(), L"20261212103015123");
    EXPECT_EQ(add(), L"20261212103015124");
    EXPECT_EQ(add(), L"20261212103015125");
    // At millisecond 999 the next key must not grow an 18th digit.
    store.now.wMilliseconds = 999;
    // 999 is ahead of the last key's 125, so the clock's own key is free and is used as it stands.
    EXPECT_EQ(add(), L"20261212103015999");
    // The clock still says 999. Growth and length are checked, not the exact key; comparing as
    // text works because the keys have the same number of digits.
    const std::wstring after = add();
    EXPECT_GT(after, L"20261212103015999");
    // The clock set back an hour and running on to the same moment: the keys in use are
    // stepped over, and updates keep reaching their own call.
    store.now.wHour = 9;
    add();
    store.now.wHour = 10;
    store.now.wMilliseconds = 123;
    const std::wstring repeated = add();
    // Three calls in the first millisecond, two at 999, one at nine o'clock and this last one make
    // 7.
    EXPECT_EQ(keys.size(), 7u);
    CCallItem first = Call(kCallOutgoingFlags, L"first");
    first.m_strKey = L"20261212103015123";
    store.UpdateCall(&first);
    std::unique_ptr<CCallItem> other(store.GetCall(CString(repeated.c_str())));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->m_strNumber, L"123") << "the update reached only its own call";
}

// The key order is the order calls were logged in: a key never goes back, not to the key of a
// newest call deleted meanwhile, not when the clock was set back, not when another program
// added the newest call.
TEST_F(CallMessageStoreTest, KeysOnlyEverGrow) {
    ClockedStore store;
    // Both stores open the same database under the root but keep their own clocks, which is how
    // one process plays two programs.
    ClockedStore otherProgram;
    ASSERT_TRUE(store.IsOpen());
    std::vector<std::wstring> logged;
    auto add = [&](ClockedStore& into) {
        CCallItem call = Call(kCallOutgoingFlags, L"123");
        const CString key = into.AddCall(&call);
        EXPECT_EQ(key.GetLength(), CCallMessageStore::kKeyLength);
        if (!logged.empty()) {
            EXPECT_GT(std::wstring(key), logged.back());
        }
        logged.push_back(std::wstring(key));
    };
    add(store);
    add(store);
    // The key stays in logged after the delete, so the next add must still beat it: with 123 kept
    // and 124 deleted, 124 may not come back.
    store.DeleteCall(CString(logged.back().c_str()));
    add(store); // same millisecond: not the deleted call's key again
    // This is a copy: when store's clock is set back below, otherProgram goes on at 12 December,
    // 10:30.
    otherProgram.now = store.now;
    add(otherProgram);
    add(store);
    store.now.wHour = 9; // set back an hour
    add(store);
    store.now.wDay = 5; // set back a week
    add(otherProgram);
    add(store);

    std::vector<std::wstring> walked;
    ASSERT_TRUE(store.FindFirst(0xFFFF));
    while (std::unique_ptr<CCallItem> call{store.FindNext()})
        walked.push_back(std::wstring(call->m_strKey));
    // Index 1 is the call deleted above. Eight were added, so seven remain to be walked, in the
    // order they were logged.
    logged.erase(logged.begin() + 1);
    EXPECT_EQ(walked, logged);
}

TEST_F(CallMessageStoreTest, AddingAKeyInUseChangesNothingAndAGoneRecordIsAddedAgain) {
    CCallMessageStore store;
    CCallItem call = Call(kCallIncomingFlags, L"1");
    const CString key = store.AddCall(&call);
    // The copy carries the key along, so AddCall is asked for one that is taken; it answers with
    // an empty key and leaves the record alone.
    CCallItem same = call;
    same.m_strNumber = L"2";
    EXPECT_TRUE(store.AddCall(&same).IsEmpty());
    EXPECT_EQ(std::unique_ptr<CCallItem>(store.GetCall(key))->m_strNumber, L"1");

    store.DeleteCall(key);
    // With its record gone, the update writes the call as a new record. It is read back through
    // call.m_strKey, since the test does not require the old key.
    store.UpdateCall(&call);
    ASSERT_FALSE(call.m_strKey.IsEmpty());
    std::unique_ptr<CCallItem> back(store.GetCall(call.m_strKey));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_strNumber, L"1");
}

TEST_F(CallMessageStoreTest, ObserversHearTheRecordsTheirMaskSharesBitsWith) {
    CCallMessageStore store;
    Recorder all(0), calls(kCallInCalls), missed(kCallMissed);
    for (Recorder* observer : {&all, &calls, &missed})
        store.AddObserver(observer);
    CCallItem call = Call(kCallIncomingFlags, L"1");
    const std::wstring key(store.AddCall(&call));
    store.UpdateCall(&call);
    // The caller gave up: the call moves from "Calls" to "Missed Calls".
    call.m_wFlags = kCallMissedFlags;
    // A change of flags is reported as a delete with the old flags, then an insert, so that an
    // observer of one folder sees the call leave or arrive: calls hears just the delete with 131,
    // missed just the insert.
    store.UpdateCallFlags(&call);
    store.DeleteCall(CString(key.c_str()));

    const std::vector<std::wstring> everything = {L"inserted " + key, L"updated " + key,
                                                  L"deleted " + key + L" 131", L"inserted " + key,
                                                  L"deleted " + key + L" 133"};
    EXPECT_EQ(all.events, everything);
    EXPECT_EQ(calls.events, (std::vector<std::wstring>{L"inserted " + key, L"updated " + key,
                                                       L"deleted " + key + L" 131"}));
    EXPECT_EQ(missed.events,
              (std::vector<std::wstring>{L"inserted " + key, L"deleted " + key + L" 133"}));

    store.RemoveObserver(&all);
    CCallItem next = Call(kCallOutgoingFlags, L"2");
    store.AddCall(&next);
    EXPECT_EQ(all.events.size(), everything.size());
}

TEST_F(CallMessageStoreTest, SearchesWalkTheMatchingRecordsInKeyOrder) {
    ClockedStore store;
    const WORD flags[] = {kCallIncomingFlags, kCallMissedFlags, kCallOutgoingFlags,
                          kCallMissedFlags | kCallWithNote, kCallIncomingFlags};
    std::vector<std::wstring> keys;
    // The clock does not move here, so the keys end in 123 to 127, in the order of the flags
    // array.
    for (WORD f : flags) {
        CCallItem call = Call(f, L"1");
        keys.emplace_back(store.AddCall(&call));
    }
    auto found = [&](WORD mask) {
        std::vector<std::wstring> result;
        if (store.FindFirst(mask))
            while (CCallItem* item = store.FindNext()) {
                result.emplace_back(item->m_strKey);
                delete item;
            }
        return result;
    };
    EXPECT_EQ(found(kCallInCalls), (std::vector<std::wstring>{keys[0], keys[2], keys[4]}));
    // Sharing one bit is enough: the fourth record, missed and with a note, is found by both
    // kCallMissed and kCallWithNote.
    EXPECT_EQ(found(kCallMissed), (std::vector<std::wstring>{keys[1], keys[3]}));
    EXPECT_EQ(found(kCallWithNote), (std::vector<std::wstring>{keys[3]}));
    EXPECT_FALSE(store.FindFirst(kCallPriority));
    EXPECT_EQ(store.FindNext(), nullptr);
}

TEST_F(CallMessageStoreTest, WithoutADatabaseEveryOperationIsANoOp) {
    // The object store cannot be opened: the database cannot be made.
    std::filesystem::create_directory(root.path() / "objectstore.db");
    // A directory now stands at the object store's path, so opening it fails. The constructor
    // still returns normally, and IsOpen tells the outcome.
    CCallMessageStore store;
    EXPECT_FALSE(store.IsOpen());
    // With mask 0 this observer would hear of any record, so its empty list at the end shows that
    // none of the calls below notified.
    Recorder all(0);
    store.AddObserver(&all);
    CCallItem call = Call(kCallIncomingFlags, L"1");
    EXPECT_TRUE(store.AddCall(&call).IsEmpty());
    store.UpdateCall(&call);
    store.UpdateCallFlags(&call);
    store.DeleteCall(L"20261212103015123");
    EXPECT_EQ(store.GetCall(L"20261212103015123"), nullptr);
    EXPECT_FALSE(store.FindFirst(0xFF));
    EXPECT_EQ(store.FindNext(), nullptr);
    EXPECT_TRUE(all.events.empty());
}

} // namespace

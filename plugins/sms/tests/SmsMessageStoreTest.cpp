// The message store over a real object store in a temporary device root: joining of
// concatenated parts in any order and across a restart, parts that must not join, hostile
// concatenation elements, record ids, batches and the items' texts.

#include "plugins/sms/SmsMessageStore.h"
#include "plugins/sms/SmsItem.h"
#include "plugins/sms/tests/SmsTestSupport.h"

#include "platform/store/ObjectStore.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using smstest::Received;

struct Recorder : CSmsStoreObserver {
    std::vector<std::wstring> events;
    void ItemInserted(const CString& id) override { events.push_back(L"+" + Text(id)); }
    void ItemUpdated(const CString& id) override { events.push_back(L"~" + Text(id)); }
    void ItemRemoved(const CString& id, WORD) override { events.push_back(L"-" + Text(id)); }
    void ItemDeleted(const CString& id, WORD) override { events.push_back(L"x" + Text(id)); }
    static std::wstring Text(const CString& id) { return id.GetString(); }
};

class SmsMessageStoreTest : public ::testing::Test {
protected:
    int AddReceived(CSmsMessageStore& store, CSms* message) {
        SmsStoreRequest request;
        request.message = message;
        request.folder = kSmsFolderReceived;
        request.flags = kSmsReceived | kSmsUnread;
        request.time = CTime(2026, 3, 4, 10, 20, 30);
        request.storage = L"SM";
        return store.AddMessage(request);
    }
    // The heads of the Received folder.
    std::vector<std::unique_ptr<CSmsItem>> Heads(CSmsMessageStore& store,
                                                 WORD folder = kSmsFolderReceived) {
        std::vector<std::unique_ptr<CSmsItem>> items;
        store.BeginEnum(folder, true);
        while (CSmsItem* item = store.NextItem())
            items.emplace_back(item);
        return items;
    }

    platform::testing::TempDeviceRoot root;
};

TEST_F(SmsMessageStoreTest, CreatesTheDatabaseWithItsTypeAndOrders) {
    CSmsMessageStore store;
    ASSERT_TRUE(store.IsOpen());
    CEOID oid = 0;
    HANDLE handle = CeOpenDatabase(&oid, CSmsMessageStore::kDatabaseName, 0, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
    CEOIDINFO info{};
    ASSERT_TRUE(CeOidGetInfo(oid, &info));
    EXPECT_EQ(info.infDatabase.dwDbaseType, 3109u);
    ASSERT_EQ(info.infDatabase.wNumSortOrder, 2);
    EXPECT_EQ(HIWORD(info.infDatabase.rgSortSpecs[0].propid), 101);
    EXPECT_EQ(HIWORD(info.infDatabase.rgSortSpecs[1].propid), 104);
}

TEST_F(SmsMessageStoreTest, ASingleMessageIsOneRecordOfItsOwn) {
    CSmsMessageStore store;
    auto sms = Received(L"+46701112233", L"Hello");
    ASSERT_EQ(AddReceived(store, sms.get()), CSmsMessageStore::kStoredNew);
    SmsPartRecord record;
    ASSERT_TRUE(store.FindByPdu(sms->m_pdu, record));
    EXPECT_EQ(record.id.GetLength(), 17);
    EXPECT_EQ(record.folder, kSmsFolderReceived);
    EXPECT_EQ(record.flags, kSmsReceived | kSmsUnread);
    EXPECT_EQ(record.parts, CString(L"1(1)"));
    EXPECT_EQ(record.links, CString(CSmsMessageStore::kNotConcatenated));
    EXPECT_EQ(record.onPhone, 1);
    EXPECT_EQ(record.time, CTime(2026, 3, 4, 10, 20, 30));

    auto items = Heads(store);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_strNumber, CString(L"+46701112233"));
    EXPECT_EQ(items[0]->GetText(), CString(L"Hello"));
}

// The parts of one message in every order the network may deliver them, with the old fault
// of 2, 1, 3 (part 3 linked to a record that was no longer the head) among them.
TEST_F(SmsMessageStoreTest, PartsJoinInAnyOrder) {
    const std::vector<std::vector<int>> orders = {{1, 2, 3}, {2, 1, 3}, {3, 2, 1}, {2, 3, 1}};
    int reference = 10;
    for (const auto& order : orders) {
        platform::testing::TempDeviceRoot fresh;
        CSmsMessageStore store;
        Recorder recorder;
        store.AddObserver(&recorder);
        const wchar_t* texts[] = {L"one ", L"two ", L"three"};
        for (int sequence : order) {
            auto part = Received(L"+46701112233", texts[sequence - 1], reference, 3, sequence);
            EXPECT_NE(AddReceived(store, part.get()), CSmsMessageStore::kNotStored);
        }
        auto items = Heads(store);
        ASSERT_EQ(items.size(), 1u) << order[0] << order[1] << order[2];
        CSmsItem& item = *items[0];
        ASSERT_EQ(item.m_parts.size(), 3u);
        EXPECT_EQ(item.GetText(), CString(L"one two three")) << order[0] << order[1] << order[2];
        EXPECT_EQ(item.m_parts[0].parts, CString(L"1(3)"));
        EXPECT_EQ(item.m_parts[2].parts, CString(L"3(3)"));
        // Whatever the order, the head is part 1 and every other part says it is not.
        SmsPartRecord head;
        ASSERT_TRUE(store.ReadRecord(item.m_strKey, head));
        EXPECT_EQ(head.parts, CString(L"1(3)"));
        for (int slot : {1, 2}) {
            SmsPartRecord part;
            ASSERT_TRUE(store.ReadRecord(item.m_parts[slot].id, part));
            EXPECT_EQ(part.links, CString(CSmsMessageStore::kNotFirstPart));
        }
        // The observer ends with the head listed once.
        std::set<std::wstring> listed;
        for (const auto& event : recorder.events) {
            if (event[0] == L'+')
                listed.insert(event.substr(1));
            if (event[0] == L'-')
                listed.erase(event.substr(1));
        }
        EXPECT_EQ(listed, std::set<std::wstring>{item.m_strKey.GetString()});
        store.RemoveObserver(&recorder);
        ++reference;
    }
}

TEST_F(SmsMessageStoreTest, OnlyPartsOfTheSameSenderKindAndTotalJoin) {
    CSmsMessageStore store;
    auto anna1 = Received(L"+46701111111", L"A1", 7, 2, 1);
    auto bert1 = Received(L"+46702222222", L"B1", 7, 2, 1);
    auto anna2 = Received(L"+46701111111", L"A2", 7, 2, 2);
    auto bert2 = Received(L"+46702222222", L"B2", 7, 2, 2);
    auto other = Received(L"+46701111111", L"X", 7, 3, 2); // same reference, other total
    for (CSms* part : {static_cast<CSms*>(anna1.get()), static_cast<CSms*>(bert1.get()),
                       static_cast<CSms*>(anna2.get()), static_cast<CSms*>(bert2.get()),
                       static_cast<CSms*>(other.get())})
        AddReceived(store, part);
    std::vector<std::wstring> texts;
    for (auto& item : Heads(store))
        texts.push_back(item->GetText().GetString());
    std::sort(texts.begin(), texts.end());
    const std::vector<std::wstring> expected = {L"\r\n[Missing Part 1]X\r\n[Missing Part 3]",
                                                L"A1A2", L"B1B2"};
    EXPECT_EQ(texts, expected);
}

// After a restart the pending parts are gone from memory; a late part, also part 1, finds
// its message in the database.
TEST_F(SmsMessageStoreTest, ALatePartJoinsAcrossARestart) {
    auto three = Received(L"+46701112233", L"three", 42, 3, 3);
    auto one = Received(L"+46701112233", L"one ", 42, 3, 1);
    auto two = Received(L"+46701112233", L"two ", 42, 3, 2);
    {
        CSmsMessageStore before;
        ASSERT_EQ(AddReceived(before, three.get()), CSmsMessageStore::kStoredNew);
    }
    {
        CSmsMessageStore after;
        EXPECT_EQ(AddReceived(after, one.get()), CSmsMessageStore::kStoredJoined);
    }
    CSmsMessageStore last;
    EXPECT_EQ(AddReceived(last, two.get()), CSmsMessageStore::kStoredJoined);
    auto items = Heads(last);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetText(), CString(L"one two three"));
}

// Elements that point outside the part arrays: stored as single messages, and a damaged
// parts text in the database loads as one part.
TEST_F(SmsMessageStoreTest, HostileConcatenationElementsAreSingleMessages) {
    CSmsMessageStore store;
    struct Case {
        int total, sequence;
    };
    for (const Case c : {Case{0, 1}, Case{2, 0}, Case{2, 5}, Case{255, 255}}) {
        auto part = Received(L"+46701112233", L"odd", 3, c.total, c.sequence);
        ASSERT_EQ(AddReceived(store, part.get()), CSmsMessageStore::kStoredNew)
            << c.total << " " << c.sequence;
    }
    auto items = Heads(store);
    ASSERT_EQ(items.size(), 4u);
    // Part 255 of 255 is a real (if lonely) part: its message has 254 missing parts.
    int singles = 0;
    for (auto& item : items)
        singles += item->m_parts.size() == 1 ? 1 : 0;
    EXPECT_EQ(singles, 3);

    SmsPartRecord record;
    ASSERT_TRUE(store.ReadRecord(items[0]->m_strKey, record));
    for (const wchar_t* damaged : {L"9(2)", L"0(0)", L"x(", L"3(-1)"}) {
        record.parts = damaged;
        record.links = L"";
        ASSERT_TRUE(store.WriteRecord(record));
        std::unique_ptr<CSmsItem> item(store.GetItem(record.id));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->m_parts.size(), 1u) << damaged;
        EXPECT_EQ(item->GetText(), CString(L"odd"));
    }
}

TEST_F(SmsMessageStoreTest, RecordIdsStayUniqueIncreasingAndSeventeenDigits) {
    CSmsMessageStore first;
    CSmsMessageStore second;
    std::vector<CString> ids[2];
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i)
            ids[1].push_back(second.NewRecordId());
    });
    for (int i = 0; i < 2000; ++i)
        ids[0].push_back(first.NewRecordId());
    other.join();
    std::set<std::wstring> all;
    for (auto& list : ids) {
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].GetLength(), 17);
            if (i > 0) {
                EXPECT_LT(list[i - 1].Compare(list[i]), 0);
            }
            all.insert(list[i].GetString());
        }
    }
    EXPECT_EQ(all.size(), 4000u);
}

// Three threads store at once through one store: nothing is lost, every part joins.
TEST_F(SmsMessageStoreTest, ConcurrentWritersLoseNothing) {
    CSmsMessageStore store;
    // The messages are made first: the codec's element handlers are not the store's to share.
    std::vector<std::vector<std::unique_ptr<CSmsIn>>> parts(3);
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 20; ++i) {
            CString from;
            from.Format(L"+4670%d%05d", w, i);
            parts[w].push_back(Received(from, L"a", i, 2, 1));
            parts[w].push_back(Received(from, L"b", i, 2, 2));
        }
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            for (auto& part : parts[w])
                AddReceived(store, part.get());
        });
    }
    for (auto& writer : writers)
        writer.join();
    auto items = Heads(store);
    ASSERT_EQ(items.size(), 60u);
    for (auto& item : items)
        EXPECT_EQ(item->GetText(), CString(L"ab"));
}

TEST_F(SmsMessageStoreTest, AnAbandonedBatchKeepsNothingAndTellsNobody) {
    CSmsMessageStore store;
    Recorder recorder;
    store.AddObserver(&recorder);
    auto a = smstest::Outgoing(L"+46701", L"a", 5, 2, 1);
    auto b = smstest::Outgoing(L"+46701", L"b", 5, 2, 2);
    SmsStoreRequest request;
    request.folder = kSmsFolderOutbox;
    request.flags = kSmsInOutbox;
    ASSERT_TRUE(store.BeginBatch());
    request.message = a.get();
    store.AddMessage(request);
    request.message = b.get();
    store.AddMessage(request);
    store.AbandonBatch();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(Heads(store, kSmsFolderOutbox).empty());

    ASSERT_TRUE(store.BeginBatch());
    request.message = a.get();
    store.AddMessage(request);
    request.message = b.get();
    store.AddMessage(request);
    EXPECT_TRUE(recorder.events.empty()); // told only once committed
    ASSERT_TRUE(store.CommitBatch());
    EXPECT_FALSE(recorder.events.empty());
    auto items = Heads(store, kSmsFolderOutbox);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetText(), CString(L"ab"));
    store.RemoveObserver(&recorder);
}

TEST_F(SmsMessageStoreTest, MarkersAndDeliveryReports) {
    CSmsMessageStore store;
    auto two = Received(L"+46701112233", L"second", 9, 2, 2);
    AddReceived(store, two.get());
    auto items = Heads(store);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetText(), CString(L"\r\n[Missing Part 1]second"));

    struct Case {
        int status;
        const wchar_t* name;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0x00, L"Anna", L"Delivery report: Message received by Anna."},
        {0x00, L"", L"Delivery report: Message received by +31641600986."},
        {0x21, L"", L"Delivery report: +31641600986 busy."},
        {0x60, L"Anna", L"Delivery report: Unknown delivery report."},
    };
    for (const Case& c : cases) {
        platform::testing::TempDeviceRoot fresh;
        CSmsMessageStore reports;
        auto report = smstest::Report(c.status);
        SmsStoreRequest request;
        request.message = report.get();
        request.folder = kSmsFolderReceived;
        request.flags = kSmsReceived | kSmsUnread;
        request.name = c.name;
        ASSERT_EQ(reports.AddMessage(request), CSmsMessageStore::kStoredNew);
        auto got = Heads(reports);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]->GetText(), CString(c.text));
    }
}

} // namespace

// A damaged object-store file is set aside by the object store; the store makes its database
// anew there, whether the damage is found when it opens or while it runs, and the message in
// hand is stored rather than lost.
TEST_F(SmsMessageStoreTest, ADamagedFileIsSetAsideAndTheMessageGoesIntoANewDatabase) {
    const auto damage = [this] {
        const std::filesystem::path file = root.path() / "objectstore.db";
        const std::filesystem::path garbage = root.path() / "garbage";
        std::ofstream(garbage, std::ios::binary) << "not a database " << std::string(8192, 'x');
        // The log goes too, or its pages would stand in for the damaged file's.
        for (const char* log : {"objectstore.db-wal", "objectstore.db-shm"})
            std::filesystem::remove(root.path() / log);
        std::filesystem::rename(garbage, file);
    };
    const auto keptAside = [this] {
        int kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root.path()))
            kept += entry.path().filename().string().rfind("objectstore.db.corrupt-", 0) == 0;
        return kept;
    };

    damage();
    {
        CSmsMessageStore store;
        ASSERT_TRUE(store.IsOpen());
        EXPECT_EQ(keptAside(), 1);
        auto first = Received(L"+46701112233", L"after a damaged start");
        ASSERT_EQ(AddReceived(store, first.get()), CSmsMessageStore::kStoredNew);

        damage();
        auto second = Received(L"+46701112233", L"while running");
        ASSERT_EQ(AddReceived(store, second.get()), CSmsMessageStore::kStoredNew);
        EXPECT_EQ(keptAside(), 2);
        auto items = Heads(store);
        ASSERT_EQ(items.size(), 1u) << "the first went with the damaged file";
        EXPECT_EQ(items[0]->GetText(), CString(L"while running"));
    }
    CSmsMessageStore reopened;
    ASSERT_EQ(Heads(reopened).size(), 1u);
}

// A copy of part 2 taken while it was the head (an open, unread message), written back after
// part 1 arrived: the message stays one, "first second", and part 2 takes only the flags.
TEST_F(SmsMessageStoreTest, AStaleCopyWrittenBackKeepsTheMessageJoined) {
    CSmsMessageStore store;
    auto second = Received(L"+46701112233", L"second", 21, 2, 2);
    ASSERT_EQ(AddReceived(store, second.get()), CSmsMessageStore::kStoredNew);
    auto shown = Heads(store);
    ASSERT_EQ(shown.size(), 1u);
    CSmsItem stale = *shown[0];

    auto first = Received(L"+46701112233", L"first ", 21, 2, 1);
    ASSERT_EQ(AddReceived(store, first.get()), CSmsMessageStore::kStoredJoined);
    stale.m_nFlags &= static_cast<WORD>(~kSmsUnread);
    store.UpdateItem(stale);

    auto heads = Heads(store);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0]->GetText(), CString(L"first second"));
    SmsPartRecord part;
    ASSERT_TRUE(store.ReadRecord(stale.m_strKey, part));
    EXPECT_EQ(part.links, CString(CSmsMessageStore::kNotFirstPart));
    EXPECT_EQ(part.flags, kSmsReceived);
}

// The folders' rows: newest stored first, heads only, deleted messages left out, the first
// screen's limits kept, and only a row's place read (the rest comes with GetItem).
TEST_F(SmsMessageStoreTest, ListNewestGivesTheNewestHeadsOfOneFolder) {
    CSmsMessageStore store;
    std::vector<CString> ids;
    for (int i = 0; i < 6; ++i) {
        CString text;
        text.Format(L"message %d", i);
        auto sms = Received(L"+46701112233", text.GetString());
        ASSERT_EQ(AddReceived(store, sms.get()), CSmsMessageStore::kStoredNew);
        SmsPartRecord record;
        ASSERT_TRUE(store.FindByPdu(sms->m_pdu, record));
        ids.push_back(record.id);
    }
    auto sent = smstest::Outgoing(L"+46701112233", L"out");
    SmsStoreRequest request;
    request.message = sent.get();
    request.folder = kSmsFolderSent;
    request.flags = kSmsSent;
    ASSERT_EQ(store.AddMessage(request), CSmsMessageStore::kStoredNew);
    auto a = Received(L"+46709998877", L"part a ", 5, 2, 1);
    auto b = Received(L"+46709998877", L"part b", 5, 2, 2);
    ASSERT_EQ(AddReceived(store, a.get()), CSmsMessageStore::kStoredNew);
    ASSERT_EQ(AddReceived(store, b.get()), CSmsMessageStore::kStoredJoined);
    // The user deleted the third message.
    std::unique_ptr<CSmsItem> deleted(store.GetItem(ids[2]));
    deleted->m_nOnPhone = 0;
    ASSERT_TRUE(store.UpdateItem(*deleted));

    auto rows = store.ListNewest(kSmsFolderReceived);
    ASSERT_EQ(rows.size(), 6u); // five single messages and the joined one
    EXPECT_TRUE(rows[0]->m_bStub);
    EXPECT_TRUE(rows[0]->m_parts.empty());
    EXPECT_EQ(rows[1]->m_strKey, ids[5]);
    EXPECT_EQ(rows.back()->m_strKey, ids[0]);
    for (const auto& row : rows) {
        EXPECT_NE(row->m_strKey, ids[2]);
        EXPECT_EQ(row->m_nFolderId, kSmsFolderReceived);
        EXPECT_EQ(row->m_nFlags, kSmsReceived | kSmsUnread);
    }
    std::unique_ptr<CSmsItem> joined(store.GetItem(rows[0]->m_strKey));
    EXPECT_EQ(joined->GetText(), CString(L"part a part b"));

    EXPECT_EQ(store.ListNewest(kSmsFolderReceived, 2).size(), 2u);
    // The newest four records only: the joined message's two, the sent one, the sixth.
    EXPECT_EQ(store.ListNewest(kSmsFolderReceived, 0, 4).size(), 2u);
    EXPECT_EQ(store.ListNewest(kSmsFolderSent).size(), 1u);
    EXPECT_TRUE(store.ListNewest(kSmsFolderOutbox).empty());
}

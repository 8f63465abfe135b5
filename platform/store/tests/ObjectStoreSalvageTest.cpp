// A damaged store of the shape a phone's store has (messages, calls and contacts, thousands of
// each, written in turn as they come): what the salvage carries over is whole, and it is as much
// as can be read of the file, of every kind.

#include "platform/store/ObjectStore.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/base/StoreNotice.h"
#include "platform/store/ContactStore.h"
#include "platform/testing/DamagedFile.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace object_store_salvage_test {

namespace {

using namespace platform::testing;
using platform::store::ContactProperty;
using platform::store::ContactPropId;

constexpr int kEach = 1500;

// What each kind's records hold: the message store's thirteen values, the call store's nine and
// a contact's names, numbers and address (not every contact has every value).
enum class Kind { Message, Call, Contact };
constexpr Kind kKinds[] = {Kind::Message, Kind::Call, Kind::Contact};

const wchar_t* DatabaseOf(Kind kind) {
    switch (kind) {
    case Kind::Message:
        return L"SmsMessageStore Database";
    case Kind::Call:
        return L"CallMessageStore Database";
    default:
        return platform::store::kContactsDatabaseName;
    }
}

const char* NameOf(Kind kind) {
    return kind == Kind::Message ? "messages" : kind == Kind::Call ? "calls" : "contacts";
}

CEPROPID Prop(WORD type, WORD id) {
    return MAKELONG(type, id);
}

// One value as written: text, or a number of any of the numeric types.
struct Value {
    CEPROPID propid;
    std::wstring text;
    std::int64_t number = 0;
};

bool operator==(const Value& a, const Value& b) {
    return a.propid == b.propid && a.text == b.text && a.number == b.number;
}

using Values = std::vector<Value>;

std::wstring Digits(int seed, int length) {
    std::wstring digits;
    for (std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u; length-- > 0; x /= 7)
        digits.push_back(static_cast<wchar_t>(L'0' + x % 7 + (length % 3)));
    return digits;
}

constexpr int kBatch = 300;

// Contacts the user fills in later, as the store grows: their new values go in among the old.
bool Edited(Kind kind, int index) {
    return kind == Kind::Contact && index % 5 == 1 && index < kEach - kBatch;
}

// The key value (the first) names the record; the rest follow from it. `final`: as the store
// holds it at the end, edits included.
Values ValuesOf(Kind kind, int index, bool final = true) {
    const std::wstring key =
        std::to_wstring(static_cast<int>(kind)) + L"-" + std::to_wstring(index);
    const std::wstring number = L"+4670" + Digits(index, 7);
    const std::int64_t time = 132000000000000000LL + std::int64_t{index} * 600000000LL;
    switch (kind) {
    case Kind::Message: {
        std::wstring pdu = L"0791" + Digits(index, 12) + L"040B91";
        pdu.append(static_cast<std::size_t>(40 + index % 280), L"0123456789ABCDEF"[index % 16]);
        return {{Prop(CEVT_LPWSTR, 101), key},
                {Prop(CEVT_UI2, 102), {}, 1 + index % 4},
                {Prop(CEVT_UI2, 103), {}, index % 3 ? 3 : 4},
                {Prop(CEVT_LPWSTR, 104), pdu},
                {Prop(CEVT_UI2, 105), {}, static_cast<std::int64_t>(pdu.size() / 2 - 8)},
                {Prop(CEVT_LPWSTR, 106), L"Sender " + Digits(index / 3, 4)},
                {Prop(CEVT_FILETIME, 107), {}, time},
                {Prop(CEVT_FILETIME, 108), {}, time + 15},
                {Prop(CEVT_LPWSTR, 109), index % 9 ? L"" : L"1/2"},
                {Prop(CEVT_LPWSTR, 110), index % 9 ? L"" : key + L"b"},
                {Prop(CEVT_UI2, 111), {}, index % 30},
                {Prop(CEVT_LPWSTR, 112), index % 2 ? L"SM" : L"ME"},
                {Prop(CEVT_UI2, 113), {}, 1}};
    }
    case Kind::Call:
        return {{Prop(CEVT_LPWSTR, 101), key},
                {Prop(CEVT_UI2, 102), {}, 2},
                {Prop(CEVT_UI2, 105), {}, index % 5 ? 0x83 : 0x85},
                {Prop(CEVT_LPWSTR, 106), index % 11 ? L"" : L"Call back about " + key},
                {Prop(CEVT_I4, 107), {}, index * 37 % 3600},
                {Prop(CEVT_LPWSTR, 108), L"Caller " + Digits(index / 2, 5)},
                {Prop(CEVT_LPWSTR, 109), number},
                {Prop(CEVT_FILETIME, 110), {}, time},
                {Prop(CEVT_FILETIME, 111), {}, time + 5}};
    default: {
        Values values = {{ContactPropId(ContactProperty::FileAs), L"Family " + key + L", Given"},
                         {ContactPropId(ContactProperty::FirstName), L"Given"},
                         {ContactPropId(ContactProperty::LastName), L"Family " + key},
                         {ContactPropId(ContactProperty::MobileTelephoneNumber), number}};
        if (index % 2)
            values.push_back({ContactPropId(ContactProperty::HomeTelephoneNumber),
                              L"+468" + Digits(index + 7, 7)});
        if (final && Edited(kind, index))
            values.push_back({ContactPropId(ContactProperty::Department),
                              L"Department of the many long names " + Digits(index, 30)});
        if (index % 3 == 0 || (final && Edited(kind, index))) {
            values.push_back({ContactPropId(ContactProperty::CompanyName), L"Company " + key});
            values.push_back(
                {ContactPropId(ContactProperty::Email1Address), key + L"@example.org"});
            values.push_back({ContactPropId(ContactProperty::HomeAddressStreet),
                              L"Street " + Digits(index, 3) + L" of " + key});
            values.push_back({ContactPropId(ContactProperty::HomeAddressCity), L"Town"});
        }
        return values;
    }
    }
}

// Which records the user deleted after they were written.
bool Deleted(Kind kind, int index) {
    return kind != Kind::Contact && index % 3 == (kind == Kind::Message ? 1 : 2);
}

// The records of a kind the store holds undamaged.
int LiveOf(Kind kind) {
    int live = 0;
    for (int index = 0; index < kEach; ++index)
        live += !Deleted(kind, index);
    return live;
}

CEPROPVAL ToProp(const Value& value) {
    CEPROPVAL prop{};
    prop.propid = value.propid;
    switch (TypeFromPropID(value.propid)) {
    case CEVT_LPWSTR:
        prop.val.lpwstr = const_cast<wchar_t*>(value.text.c_str());
        break;
    case CEVT_UI2:
        prop.val.uiVal = static_cast<USHORT>(value.number);
        break;
    case CEVT_I4:
        prop.val.lVal = static_cast<LONG>(value.number);
        break;
    case CEVT_FILETIME:
        prop.val.filetime.dwLowDateTime = static_cast<DWORD>(value.number & 0xFFFFFFFF);
        prop.val.filetime.dwHighDateTime = static_cast<DWORD>(value.number >> 32);
        break;
    default:
        break;
    }
    return prop;
}

// The store's bytes, its WAL folded in, written once for every test.
const std::string& RealShapedStore() {
    static const std::string bytes = [] {
        TempDeviceRoot source;
        std::map<Kind, HANDLE> handles;
        std::map<Kind, std::vector<CEOID>> written;
        for (Kind kind : kKinds) {
            const SORTORDERSPEC sorts[] = {{ValuesOf(kind, 0)[0].propid, 0}};
            EXPECT_NE(CeCreateDatabase(DatabaseOf(kind), 0, 1, sorts), 0u);
            CEOID oid = 0;
            handles[kind] = CeOpenDatabase(&oid, DatabaseOf(kind), 0, 0, nullptr);
        }
        // In turn, as a phone's messages, calls and contacts grow together, in batches.
        for (int first = 0; first < kEach; first += kBatch) {
            platform::store::ObjectStoreBatch batch;
            for (int index = first; index < first + kBatch; ++index) {
                for (Kind kind : kKinds) {
                    const Values values = ValuesOf(kind, index, false);
                    std::vector<CEPROPVAL> props;
                    for (const Value& value : values)
                        props.push_back(ToProp(value));
                    const CEOID oid = CeWriteRecordProps(
                        handles[kind], 0, static_cast<WORD>(props.size()), props.data());
                    EXPECT_NE(oid, 0u);
                    written[kind].push_back(oid);
                }
            }
            // The user deletes messages and calls as they go, and fills in contacts written
            // before: pages are used again, and records grow where they lie.
            for (int index = first; index < first + kBatch; ++index) {
                for (Kind kind : kKinds)
                    if (Deleted(kind, index)) {
                        EXPECT_TRUE(CeDeleteRecord(handles[kind], written[kind][index]));
                    }
                const int earlier = index - kBatch;
                if (earlier >= 0 && Edited(Kind::Contact, earlier)) {
                    const Values values = ValuesOf(Kind::Contact, earlier);
                    std::vector<CEPROPVAL> props;
                    for (const Value& value : values)
                        props.push_back(ToProp(value));
                    EXPECT_NE(CeWriteRecordProps(handles[Kind::Contact],
                                                 written[Kind::Contact][earlier],
                                                 static_cast<WORD>(props.size()), props.data()),
                              0u);
                }
            }
            EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
        }
        for (auto& [kind, handle] : handles)
            CloseHandle(handle);
        {
            // Using another root closes this one's file, which folds its WAL into it.
            TempDeviceRoot elsewhere;
            CEOID oid = 0;
            CeOpenDatabase(&oid, L"Nothing", 0, 0, nullptr);
        }
        return ReadFileBytes(source.path() / "objectstore.db");
    }();
    return bytes;
}

Values ReadValues(HANDLE db) {
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    WORD count = 0;
    Values values;
    if (!CeReadRecordProps(db, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size)) {
        LocalFree(buffer);
        return values;
    }
    const auto* props = reinterpret_cast<const CEPROPVAL*>(buffer);
    for (WORD i = 0; i < count; ++i) {
        Value value{props[i].propid, {}, 0};
        switch (TypeFromPropID(props[i].propid)) {
        case CEVT_LPWSTR:
            value.text = props[i].val.lpwstr;
            break;
        case CEVT_UI2:
            value.number = props[i].val.uiVal;
            break;
        case CEVT_I4:
            value.number = props[i].val.lVal;
            break;
        case CEVT_FILETIME:
            value.number = static_cast<std::int64_t>(
                (std::uint64_t{props[i].val.filetime.dwHighDateTime} << 32) |
                props[i].val.filetime.dwLowDateTime);
            break;
        default:
            break;
        }
        values.push_back(std::move(value));
    }
    LocalFree(buffer);
    return values;
}

struct Kept {
    int whole = 0;
    std::vector<std::string> broken; // records carried with values missing, or not written
    int changed = 0;                 // records with every value, some changed where they lay
};

// Walks a kind's database: each record must be one that was written, with every value.
Kept KeptOf(Kind kind) {
    Kept kept;
    CEOID oid = 0;
    HANDLE db = CeOpenDatabase(&oid, DatabaseOf(kind), 0, 0, nullptr);
    if (db == INVALID_HANDLE_VALUE)
        return kept;
    std::map<std::wstring, int> seen;
    DWORD index = 0;
    for (CEOID record = CeSeekDatabase(db, CEDB_SEEK_BEGINNING, 0, &index); record;
         record = CeSeekDatabase(db, CEDB_SEEK_CURRENT, 1, &index)) {
        Values values = ReadValues(db);
        std::sort(values.begin(), values.end(),
                  [](const Value& a, const Value& b) { return a.propid < b.propid; });
        const auto key = std::find_if(values.begin(), values.end(), [&](const Value& v) {
            return v.propid == ValuesOf(kind, 0)[0].propid;
        });
        const std::wstring text = key == values.end() ? L"" : key->text;
        const std::size_t dash = text.find(L'-');
        Values written;
        if (dash != std::wstring::npos && !Deleted(kind, std::stoi(text.substr(dash + 1)))) {
            written = ValuesOf(kind, std::stoi(text.substr(dash + 1)));
            std::sort(written.begin(), written.end(),
                      [](const Value& a, const Value& b) { return a.propid < b.propid; });
        }
        const auto sameProps = [&] {
            return std::equal(values.begin(), values.end(), written.begin(), written.end(),
                              [](const Value& a, const Value& b) { return a.propid == b.propid; });
        };
        if (!written.empty() && values == written && seen[text]++ == 0)
            ++kept.whole;
        else if (!written.empty() && sameProps())
            ++kept.changed;
        else
            kept.broken.push_back("record " + std::to_string(record) + " with " +
                                  std::to_string(values.size()) + " values");
    }
    CloseHandle(db);
    return kept;
}

// `count` random bytes (always the same ones) in the middle of each of `pages` pages spread
// over the file.
std::string SpoilPages(std::string file, int pages, std::size_t count) {
    std::mt19937 random(49);
    const std::size_t total = file.size() / kSqlitePageSize;
    for (int i = 1; i <= pages; ++i) {
        const std::size_t page = total * static_cast<std::size_t>(i) / (pages + 1);
        const std::size_t at = page * kSqlitePageSize + (kSqlitePageSize - count) / 2;
        for (std::size_t b = 0; b < count; ++b)
            file[at + b] = static_cast<char>(random() & 0xFF);
    }
    return file;
}

// The first page of the store's table of values zeroed: every page below it is still there,
// but nothing leads to it. A long-used store cut short loses its upper pages like this, as they
// were written late.
std::string LoseTopOfValues(std::string file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(file.size()));
    std::memcpy(copy, file.data(), file.size());
    copy[18] = copy[19] = 1; // read as a file without a WAL: there is none beside it
    sqlite3_deserialize(db, "main", copy, file.size(), file.size(),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    sqlite3_stmt* root = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'props'", -1, &root,
                       nullptr);
    const std::int64_t page = sqlite3_step(root) == SQLITE_ROW ? sqlite3_column_int64(root, 0) : 0;
    sqlite3_finalize(root);
    sqlite3_close(db);
    EXPECT_GT(page, 1);
    if (page > 1)
        std::memset(file.data() + (page - 1) * kSqlitePageSize, 0, kSqlitePageSize);
    return file;
}

// Bounds at what the salvage keeps (per thousand of the records the store held, of each kind):
// a salvage keeping clearly less fails.
TEST(ObjectStoreSalvage, AStoreOfRealShapeKeepsEveryRecordThatCanBeReadWhole) {
    struct Case {
        const char* what;
        std::string (*apply)(std::string);
        int atLeastPerMille; // whole records of each kind, of those the store held
        int changedAtMost;   // records whose values were overwritten where they lay
    };
    const Case cases[] = {
        {"cut to half its size", [](std::string f) { return f.substr(0, f.size() / 2); }, 485, 0},
        {"the top page of its values lost", LoseTopOfValues, 995, 0},
        {"64 random bytes in each of 8 pages", [](std::string f) { return SpoilPages(f, 8, 64); },
         985, 8},
        {"first 100 bytes zeroed",
         [](std::string f) { return std::string(100, '\0') + f.substr(100); }, 1000, 0},
    };
    ASSERT_GT(RealShapedStore().size(), 400 * kSqlitePageSize);
    if (const char* keep = std::getenv("KV_KEEP_DAMAGED"))
        WriteFileBytes(std::filesystem::path(keep) / "original.db", RealShapedStore());
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.what);
        TempDeviceRoot root;
        WriteFileBytes(root.path() / "objectstore.db", damage.apply(RealShapedStore()));
        platform::TakeStoreNotices();
        ::testing::internal::CaptureStderr();
        std::map<Kind, Kept> kept;
        for (Kind kind : kKinds)
            kept[kind] = KeptOf(kind);
        const std::string trace = ::testing::internal::GetCapturedStderr();
        const std::vector<platform::StoreNotice> notices = platform::TakeStoreNotices();
        ASSERT_EQ(notices.size(), 1u) << trace;
        int total = 0;
        for (Kind kind : kKinds) {
            std::printf("%s: %s: %d of %d kept whole, %d changed, %zu broken\n", damage.what,
                        NameOf(kind), kept[kind].whole, LiveOf(kind), kept[kind].changed,
                        kept[kind].broken.size());
            EXPECT_GE(kept[kind].whole * 1000, LiveOf(kind) * damage.atLeastPerMille)
                << NameOf(kind) << "\n"
                << trace;
            EXPECT_LE(kept[kind].changed, damage.changedAtMost) << NameOf(kind);
            EXPECT_TRUE(kept[kind].broken.empty())
                << NameOf(kind) << ": " << kept[kind].broken.size() << " carried not as written, "
                << "the first " << kept[kind].broken.front();
            total += kept[kind].whole + kept[kind].changed;
        }
        // The notice counts what the user finds.
        EXPECT_EQ(notices[0].carried, total) << trace;
        EXPECT_EQ(CheckSqliteFile(root.path() / "objectstore.db"), "ok\n");
        if (const char* keep = std::getenv("KV_KEEP_DAMAGED"))
            WriteFileBytes(std::filesystem::path(keep) / (std::to_string(total) + ".db"),
                           damage.apply(RealShapedStore()));
    }
}

} // namespace

} // namespace object_store_salvage_test

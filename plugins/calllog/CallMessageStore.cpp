/*
 * Keeps the call log in an object-store database and tells observers what changed. Adding,
 * reading, updating and deleting a call go through a Connection opened for the operation: it seeks
 * the record by key, then reads or writes it. A search instead keeps its Connection between calls
 * and holds the next match ready, so FindFirst only reports and FindNext hands out. The database
 * sorts by key and MakeKey gives growing keys, which is what gives "newest" and "older" their
 * meaning. When the database cannot be created, the operations do nothing.
 */
#include "plugins/calllog/CallMessageStore.h"

#include "plugins/calllog/VoiceBoxSupport.h"

#include "platform/base/Error.h"
#include "platform/base/LocalMemory.h"
#include "platform/store/CeDBDatabase.h"

#include <cstdint>
#include <cwchar>
#include <vector>

IMPLEMENT_DYNCREATE(CCallMessageStore, CObject)

// One open handle on the database in key order, closed with the object.
class CCallMessageStore::Connection {
public:
    // CeOpenDatabase looks the database up by name because oid is 0, and kKeyProp makes seeks and
    // steps follow the key. With flags 0 a read leaves the handle on its record, which
    // SeekNextMatch and ReadOlder count on when they step by themselves.
    Connection() {
        CEOID oid = 0;
        handle = CeOpenDatabase(&oid, kDatabaseName, kKeyProp, 0, nullptr);
    }
    ~Connection() {
        if (IsOpen())
            CloseHandle(handle);
        if (buffer)
            LocalFree(buffer);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle; }

    // The record with that key becomes the current one; 0 when there is none.
    CEOID Seek(const CString& key) {
        // A new item has no key yet; AddCall takes the 0 as "key not in use".
        if (key.IsEmpty())
            return 0;
        CEPROPVAL value{};
        value.propid = kKeyProp;
        value.val.lpwstr = const_cast<LPWSTR>(static_cast<LPCWSTR>(key));
        return CeSeekDatabase(handle, CEDB_SEEK_VALUEFIRSTEQUAL,
                              reinterpret_cast<DWORD_PTR>(&value), nullptr);
    }

    // Reads the current record (moving on with `advance`); 0 when there is none.
    CEOID Read(CCallItem& item, bool advance) {
        WORD count = 0;
        DWORD size = bufferSize;
        const CEOID oid =
            CeReadRecordProps(handle, CEDB_ALLOWREALLOC | (advance ? CEDB_AUTOINCREMENT : 0),
                              &count, nullptr, &buffer, &size);
        if (oid == 0)
            return 0;
        // The call may have moved the buffer, and texts in the values point into it, so they hold
        // only until the next read; Take copies them into the item.
        bufferSize = size;
        const auto* values = reinterpret_cast<const CEPROPVAL*>(buffer);
        // SeekNextMatch reuses one item for many records; without this reset a property missing
        // from a record would keep the previous record's value.
        item = CCallItem();
        for (WORD i = 0; i < count; ++i)
            Take(values[i], item);
        return oid;
    }

    // The record with the largest key below `key` becomes the current one; 0 when there is none.
    CEOID SeekBelow(const CString& key) {
        // The key itself need not exist, so ReadOlder can go on from a call that was deleted in
        // between.
        CEPROPVAL value{};
        value.propid = kKeyProp;
        value.val.lpwstr = const_cast<LPWSTR>(static_cast<LPCWSTR>(key));
        return CeSeekDatabase(handle, CEDB_SEEK_VALUESMALLER, reinterpret_cast<DWORD_PTR>(&value),
                              nullptr);
    }

    // The largest key of the database, empty when it has no record.
    CString NewestKey() {
        // The sort order is ascending, so the last record holds the largest key. This moves the
        // handle, so a caller must seek again before reading a record it found earlier.
        if (CeSeekDatabase(handle, CEDB_SEEK_END, 0, nullptr) == 0)
            return CString();
        WORD count = 1;
        const CEPROPID wanted = kKeyProp;
        DWORD size = bufferSize;
        if (CeReadRecordProps(handle, CEDB_ALLOWREALLOC, &count, &wanted, &buffer, &size) == 0)
            return CString();
        bufferSize = size;
        const auto* value = reinterpret_cast<const CEPROPVAL*>(buffer);
        return value->wFlags & CEDB_PROPNOTFOUND ? CString() : CString(value->val.lpwstr);
    }

    // Only the flags of the current record; false when it has none.
    bool ReadFlags(WORD& flags) {
        // On false `flags` keeps its value; the callers set it to 0 first, and 0 matches only
        // observers with mask 0.
        WORD count = 1;
        const CEPROPID wanted = kFlagsProp;
        DWORD size = bufferSize;
        if (CeReadRecordProps(handle, CEDB_ALLOWREALLOC, &count, &wanted, &buffer, &size) == 0)
            return false;
        bufferSize = size;
        const auto* value = reinterpret_cast<const CEPROPVAL*>(buffer);
        if (value->wFlags & CEDB_PROPNOTFOUND)
            return false;
        flags = value->val.uiVal;
        return true;
    }

private:
    static CTime FromFileTime(const FILETIME& utc) {
        FILETIME local{};
        SYSTEMTIME fields{};
        if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields))
            return CTime();
        return CTime(fields);
    }

    // The property id holds the value's type as well as its number, so an id with a known number
    // but another type falls to default and the wrong union member is not read.
    static void Take(const CEPROPVAL& value, CCallItem& item) {
        if (value.wFlags & CEDB_PROPNOTFOUND)
            return;
        switch (value.propid) {
        case kKeyProp:
            item.m_strKey = value.val.lpwstr;
            break;
        case kStateProp:
            item.m_wState = value.val.uiVal;
            break;
        case kFlagsProp:
            item.m_wFlags = value.val.uiVal;
            break;
        case kNoteProp:
            item.m_strNote = value.val.lpwstr;
            break;
        case kDurationProp:
            item.m_dwDuration = value.val.ulVal;
            break;
        case kNameProp:
            item.m_strName = value.val.lpwstr;
            break;
        case kNumberProp:
            item.m_strNumber = value.val.lpwstr;
            break;
        case kTimeProp:
            item.m_time = FromFileTime(value.val.filetime);
            break;
        case kWrittenProp:
            item.m_writtenTime = FromFileTime(value.val.filetime);
            break;
        default:
            break;
        }
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    LPBYTE buffer = nullptr;
    DWORD bufferSize = 0;
};

namespace {

// A local time as a record keeps it: seconds and milliseconds cleared, in UTC.
FILETIME ToStoredFileTime(const CTime& time) {
    FILETIME utc{};
    SYSTEMTIME fields{};
    if (!time.GetAsSystemTime(fields))
        return utc;
    fields.wSecond = 0;
    fields.wMilliseconds = 0;
    FILETIME local{};
    if (!SystemTimeToFileTime(&fields, &local) || !LocalFileTimeToFileTime(&local, &utc))
        return FILETIME{};
    return utc;
}

// The key one step on, as a 17-digit number; the digits never spill into an 18th.
CString NextKey(const CString& key) {
    // Meant for text that passed IsKeyText: another character would add a wrong digit value.
    // Seventeen digits fit in 64 bits. The result need not be a real time: a key ending in 59999
    // (seconds and milliseconds) is followed by one ending in 60000.
    std::uint64_t value = 0;
    for (int i = 0; i < key.GetLength(); ++i)
        value = value * 10 + static_cast<std::uint64_t>(key[i] - L'0');
    CString next;
    next.Format(L"%017llu", static_cast<unsigned long long>(value + 1));
    return next;
}

// Only equal lengths and plain digits make text order the same as number order, which MakeKey's
// comparisons need.
bool IsKeyText(const CString& key) {
    if (key.GetLength() != CCallMessageStore::kKeyLength)
        return false;
    for (int i = 0; i < key.GetLength(); ++i)
        if (key[i] < L'0' || key[i] > L'9')
            return false;
    return true;
}

} // namespace

CCallMessageStore::CCallMessageStore() {
    if (CCeDBDatabase::Exists(kDatabaseName)) {
        m_bOpen = true;
        return;
    }
    // Flags 0 sort ascending by key; SeekBelow, NewestKey and the search depend on this order.
    const SORTORDERSPEC order{kKeyProp, 0};
    if (CeCreateDatabase(kDatabaseName, kDatabaseType, 1, &order) != 0) {
        m_bOpen = true;
        VoiceBoxTrace().Output(TRACE_INFO, L"CallMessageStore database (%s) was created\n",
                               kDatabaseName);
    } else {
        VoiceBoxTrace().Output(
            TRACE_ERROR, L"CallMessageStore database (%s) was not able to be created, error %d\n",
            kDatabaseName, static_cast<int>(GetLastError()));
    }
}

CCallMessageStore::~CCallMessageStore() {
    EndSearch();
    m_observers.RemoveAll();
}

CTime CCallMessageStore::StoredTime(const CTime& time) {
    SYSTEMTIME fields{};
    if (!time.GetAsSystemTime(fields))
        return CTime();
    fields.wSecond = 0;
    fields.wMilliseconds = 0;
    return CTime(fields);
}

SYSTEMTIME CCallMessageStore::KeyTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now;
}

CString CCallMessageStore::MakeKey(Connection& db) {
    const SYSTEMTIME now = KeyTime();
    CString key;
    key.Format(L"%.4d%.2d%.2d%.2d%.2d%.2d%.3d", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond, now.wMilliseconds);
    // Keys only ever grow, so the log's order is the order calls were logged in: past the
    // newest key of the database (another program may have added one) and past the last this
    // store gave, though that call may be deleted since. Calls within one millisecond, and
    // calls after the clock was set back, count on from there.
    CString newest = m_strLastKey;
    const CString stored = db.NewestKey();
    if (IsKeyText(stored) && (!IsKeyText(newest) || stored.Compare(newest) > 0))
        newest = stored;
    // With a newest key ending in 123 and a clock text ending in 123 or 120 after the same leading
    // digits, the new key ends in 124.
    if (IsKeyText(newest) && key.Compare(newest) <= 0)
        key = NextKey(newest);
    m_strLastKey = key;
    return key;
}

bool CCallMessageStore::WriteRecord(Connection& db, CEOID oid, CCallItem* item, WORD state) {
    auto text = [](const CString& value) {
        return const_cast<LPWSTR>(static_cast<LPCWSTR>(value));
    };
    item->m_wState = state;
    // Trimmed in the item too, so it equals what a later read returns. m_time is trimmed only in
    // the record: 14:07:35 is stored as 14:07:00 while the item keeps its seconds.
    item->m_writtenTime = StoredTime(CTime::GetCurrentTime());
    // The braces zero wFlags, so no property is marked for deletion. A new property needs a larger
    // array, a new count in the call below and a case in Take.
    CEPROPVAL values[9]{};
    values[0].propid = kKeyProp;
    values[0].val.lpwstr = text(item->m_strKey);
    values[1].propid = kStateProp;
    values[1].val.uiVal = state;
    values[2].propid = kFlagsProp;
    values[2].val.uiVal = item->m_wFlags;
    values[3].propid = kNoteProp;
    values[3].val.lpwstr = text(item->m_strNote);
    values[4].propid = kDurationProp;
    values[4].val.ulVal = item->m_dwDuration;
    values[5].propid = kNameProp;
    values[5].val.lpwstr = text(item->m_strName);
    values[6].propid = kNumberProp;
    values[6].val.lpwstr = text(item->m_strNumber);
    values[7].propid = kTimeProp;
    values[7].val.filetime = ToStoredFileTime(item->m_time);
    values[8].propid = kWrittenProp;
    values[8].val.filetime = ToStoredFileTime(item->m_writtenTime);
    return CeWriteRecordProps(db.Handle(), oid, 9, values) != 0;
}

CString CCallMessageStore::AddCall(CCallItem* item) {
    if (!m_bOpen || item == nullptr)
        return CString();
    Connection db;
    if (!db.IsOpen() || db.Seek(item->m_strKey) != 0)
        return CString();
    const CString previous = item->m_strKey;
    item->m_strKey = MakeKey(db);
    if (!WriteRecord(db, 0, item, kStateAdded)) {
        item->m_strKey = previous;
        return CString();
    }
    NotifyInserted(item->m_strKey, item->m_wFlags);
    return item->m_strKey;
}

void CCallMessageStore::DeleteCall(const CString& key) {
    if (!m_bOpen)
        return;
    Connection db;
    const CEOID oid = db.IsOpen() ? db.Seek(key) : 0;
    if (oid == 0)
        return;
    WORD flags = 0;
    db.ReadFlags(flags);
    // Told before the record goes, so an observer can still read it. The flags must be read first,
    // as they choose who hears.
    NotifyDeleted(key, flags);
    CeDeleteRecord(db.Handle(), oid);
}

CCallItem* CCallMessageStore::GetCall(const CString& key) {
    if (!m_bOpen)
        return nullptr;
    Connection db;
    if (!db.IsOpen() || db.Seek(key) == 0)
        return nullptr;
    auto item = std::make_unique<CCallItem>();
    if (db.Read(*item, false) == 0)
        return nullptr;
    return item.release();
}

void CCallMessageStore::UpdateCall(CCallItem* item) {
    if (!m_bOpen || item == nullptr)
        return;
    CEOID oid = 0;
    {
        // The enclosing braces close this handle before AddCall below opens its own.
        Connection db;
        if (!db.IsOpen())
            return;
        oid = db.Seek(item->m_strKey);
        if (oid != 0 && !WriteRecord(db, oid, item, kStateRewritten))
            return;
    }
    if (oid == 0) {
        // Gone meanwhile: written again under a new key.
        item->m_strKey.Empty();
        // AddCall marks the record as added and reports Inserted, not Updated; the caller's item
        // then carries the new key, or an empty one if the add failed.
        AddCall(item);
        return;
    }
    // Only the new flags choose the observers here, so a change that moves a call between folders
    // belongs in UpdateCallFlags.
    NotifyUpdated(item->m_strKey, item->m_wFlags);
}

void CCallMessageStore::UpdateCallFlags(CCallItem* item) {
    if (!m_bOpen || item == nullptr)
        return;
    Connection db;
    const CEOID oid = db.IsOpen() ? db.Seek(item->m_strKey) : 0;
    if (oid == 0)
        return;
    WORD oldFlags = 0;
    // Read before the write replaces them. With old flags 0x85 and new flags 0x81, an observer
    // with mask 0x04 hears only Deleted, and one with mask 0x01 hears Deleted, then Inserted.
    db.ReadFlags(oldFlags);
    if (!WriteRecord(db, oid, item, kStateRewritten))
        return;
    NotifyDeleted(item->m_strKey, oldFlags);
    NotifyInserted(item->m_strKey, item->m_wFlags);
}

void CCallMessageStore::EndSearch() {
    m_search.reset();
    m_found.reset();
    m_bFound = false;
    m_bEnd = true;
}

bool CCallMessageStore::SeekNextMatch(bool fromStart) {
    m_found.reset();
    m_bFound = false;
    auto item = std::make_unique<CCallItem>();
    // A new handle stands on the first record; each later step moves one on.
    for (bool first = fromStart;; first = false) {
        if (!first && CeSeekDatabase(m_search->Handle(), CEDB_SEEK_CURRENT, 1, nullptr) == 0)
            break;
        if (m_search->Read(*item, false) == 0)
            break;
        // Mask 0 therefore finds nothing, unlike an observer's mask 0, which matches every record.
        if (item->m_wFlags & m_wSearchMask) {
            m_found = std::move(item);
            m_bFound = true;
            m_bEnd = false;
            return true;
        }
    }
    m_bEnd = true;
    return false;
}

// Only one search runs per store: a new one ends the last. The first match is kept, not returned,
// and the first FindNext hands it out.
bool CCallMessageStore::FindFirst(WORD mask) {
    EndSearch();
    if (!m_bOpen)
        return false;
    m_search = std::make_unique<Connection>();
    if (!m_search->IsOpen()) {
        EndSearch();
        return false;
    }
    m_wSearchMask = mask;
    m_bEnd = false;
    return SeekNextMatch(true);
}

CCallItem* CCallMessageStore::FindNext() {
    if (!m_bFound || !m_search) {
        EndSearch();
        return nullptr;
    }
    // Released before the next seek, because SeekNextMatch resets m_found and would delete the
    // item the caller is about to get. After the last match the handle is closed, and the call
    // after that answers null.
    CCallItem* found = m_found.release();
    if (!SeekNextMatch(false))
        m_search.reset();
    return found;
}

std::vector<std::unique_ptr<CCallItem>>
CCallMessageStore::ReadOlder(const CString& before, std::size_t count, bool& more) {
    std::vector<std::unique_ptr<CCallItem>> calls;
    more = false;
    if (!m_bOpen || count == 0)
        return calls;
    Connection db;
    if (!db.IsOpen())
        return calls;
    CEOID at = before.IsEmpty() ? CeSeekDatabase(db.Handle(), CEDB_SEEK_END, 0, nullptr)
                                : db.SeekBelow(before);
    while (at != 0) {
        auto call = std::make_unique<CCallItem>();
        // A record without a key cannot be found again: it is stepped over.
        if (db.Read(*call, false) != 0 && !call->m_strKey.IsEmpty())
            calls.push_back(std::move(call));
        // Steps back before the count is checked, so `more` costs no extra read: with count 2 and
        // three older records, the step after the second lands on the third and `more` is true;
        // with exactly two it returns 0 and `more` stays false.
        at = CeSeekDatabase(db.Handle(), CEDB_SEEK_CURRENT, static_cast<DWORD>(-1), nullptr);
        if (calls.size() == count) {
            more = at != 0;
            break;
        }
    }
    return calls;
}

int CCallMessageStore::Reserved() {
    return 0;
}

// An observer passed while the store is not open is not added. The same one added twice is told
// twice; RemoveObserver takes out both entries.
void CCallMessageStore::AddObserver(CCallMessageStoreObserver* observer) {
    if (m_bOpen && observer != nullptr)
        m_observers.Add(observer);
}

void CCallMessageStore::RemoveObserver(CCallMessageStoreObserver* observer) {
    // Runs from the end, so RemoveAt does not shift an unchecked entry past the index.
    for (int i = m_observers.GetSize() - 1; i >= 0; --i)
        if (m_observers[i] == observer)
            m_observers.RemoveAt(i);
}

// The observers are copied first: one may add or remove observers while it is told.
std::vector<CCallMessageStoreObserver*> CCallMessageStore::Observers(WORD flags) const {
    std::vector<CCallMessageStoreObserver*> told;
    for (int i = 0; i < m_observers.GetSize(); ++i)
        if (m_observers[i]->Matches(flags))
            told.push_back(m_observers[i]);
    return told;
}

void CCallMessageStore::NotifyDeleted(const CString& key, WORD flags) {
    for (CCallMessageStoreObserver* observer : Observers(flags))
        observer->Deleted(key, flags);
}

void CCallMessageStore::NotifyUpdated(const CString& key, WORD flags) {
    for (CCallMessageStoreObserver* observer : Observers(flags))
        observer->Updated(key);
}

void CCallMessageStore::NotifyInserted(const CString& key, WORD flags) {
    for (CCallMessageStoreObserver* observer : Observers(flags))
        observer->Inserted(key);
}

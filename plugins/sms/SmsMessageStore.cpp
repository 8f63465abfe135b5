/*
 * Keeps SMS parts as records of one object store database and puts them together into items. Each
 * part is a record with its own id; the head record, the lowest part so far, carries the ids of
 * the others in its links. AddMessage finds the message a new part belongs to, first in m_pending
 * and then in the database, and Join relinks the records. Public operations run under one lock
 * that the same thread may take again; changes queue notices per thread, and Flush delivers them
 * once the lock is free and no batch is open.
 */
#include "plugins/sms/SmsMessageStore.h"

#include "plugins/sms/SmsCodec.h"
#include "plugins/sms/SmsTrace.h"

#include "gsm/EmsItem.h"
#include "gsm/SessionBase.h"
#include "gsm/SessionManager.h"
#include "gsm/Sms.h"
#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/base/LocalMemory.h"
#include "platform/win/Message.h"
#include "platform/win/Thread.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

using platform::store::ObjectStoreBatch;

namespace {

// These ids are written into the records, so a changed number would make the field unreadable in
// databases that already exist. They match the numbers beside the fields of SmsPartRecord.
constexpr WORD kPropId = 101;
constexpr WORD kPropFolder = 102;
constexpr WORD kPropFlags = 103;
constexpr WORD kPropPdu = 104;
constexpr WORD kPropLength = 105;
constexpr WORD kPropName = 106;
constexpr WORD kPropTime = 107;
constexpr WORD kPropWritten = 108;
constexpr WORD kPropParts = 109;
constexpr WORD kPropLinks = 110;
constexpr WORD kPropIndex = 111;
constexpr WORD kPropStorage = 112;
constexpr WORD kPropOnPhone = 113;
constexpr int kTypeUnknown = 255;
// What the object store reports for a file it found damaged (and set aside).
constexpr DWORD kFileCorrupt = 1392;
// Year to millisecond: 4 + 2 + 2 + 2 + 2 + 2 + 3 digits. With a fixed length, comparing ids as
// text orders them as numbers.
constexpr int kRecordIdDigits = 17;
constexpr std::int64_t kFileTimeEpochSeconds = 11644473600LL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// The id goes in the high word and the type in the low word, so id 101 gives 0x0065 above the
// type. ReadCurrent takes the two apart again with HIWORD and LOWORD.
constexpr CEPROPID Prop(WORD type, WORD id) {
    return (static_cast<DWORD>(id) << 16) | type;
}
constexpr CEPROPID kSortId = Prop(CEVT_LPWSTR, kPropId);
constexpr CEPROPID kSortPdu = Prop(CEVT_LPWSTR, kPropPdu);

// CTime counts seconds from 1970, FILETIME counts 100-nanosecond ticks from 1601. The seconds
// between the two are added first, then scaled: time 0 becomes 116444736000000000 ticks.
FILETIME ToFileTime(const CTime& time) {
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.GetTime() + kFileTimeEpochSeconds) * kTicksPerSecond;
    FILETIME fileTime;
    fileTime.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFULL);
    fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return fileTime;
}

// The property only points at the caller's characters, so the string must live until the database
// call has returned.
CEPROPVAL StringProp(WORD id, const CString& value) {
    CEPROPVAL prop{};
    prop.propid = Prop(CEVT_LPWSTR, id);
    prop.val.lpwstr = const_cast<LPWSTR>(value.GetString());
    return prop;
}

CEPROPVAL WordProp(WORD id, WORD value) {
    CEPROPVAL prop{};
    prop.propid = Prop(CEVT_UI2, id);
    prop.val.uiVal = value;
    return prop;
}

CEPROPVAL TimeProp(WORD id, const CTime& value) {
    CEPROPVAL prop{};
    prop.propid = Prop(CEVT_FILETIME, id);
    prop.val.filetime = ToFileTime(value);
    return prop;
}

// "%d(%d)": sequence and total; false for a text that is not one.
bool ReadPartsText(const CString& text, int& sequence, int& total) {
    const std::wstring value(text.GetString());
    // For "2(3)" the bracket is at 1, the text before it gives 2 and the text between the brackets
    // gives 3. A text with no bracket, nothing before it or no closing bracket at the end is
    // refused.
    const size_t open = value.find(L'(');
    if (open == std::wstring::npos || open == 0 || value.back() != L')')
        return false;
    try {
        size_t used = 0;
        sequence = std::stoi(value.substr(0, open), &used);
        // stoi stops at the first character it cannot use, so "2x(3)" would pass as 2 without this
        // check. The range of both numbers is left to the callers; 0 or a part past the total is
        // accepted here.
        if (used != open)
            return false;
        const std::wstring inner = value.substr(open + 1, value.size() - open - 2);
        total = std::stoi(inner, &used);
        return used == inner.size();
    } catch (...) {
        // stoi throws for a text without digits and for a number too large for an int. The
        // sequence may already be set when the total fails, so callers must not use either value
        // after false.
        return false;
    }
}

CString PartsText(int sequence, int total) {
    CString text;
    text.Format(L"%d(%d)", sequence, total);
    return text;
}

// Reduces a flag word to the one bit that says what sort of message it is, the first match in this
// order. Flags 0x03, received and unread, give 0x02; with none of the four bits the result is 0.
int KindOf(WORD flags) {
    for (WORD bit : {WORD(kSmsReceived), WORD(kSmsSent), WORD(kSmsInOutbox), WORD(kSmsNotSent)})
        if (flags & bit)
            return bit;
    return 0;
}

// The concatenation element of a message, or null for a single message. An element that
// cannot belong to any message (no parts, part 0, a part past the total) makes the part a
// message of its own rather than an index outside the part arrays.
CEmsConcatenatedShortMessage* UsableConcatenation(CSms* message) {
    CEmsConcatenatedShortMessage* element = message->GetConcatinatedItem();
    if (element == nullptr)
        return nullptr;
    if (element->m_total == 0 || element->m_sequence == 0 ||
        element->m_sequence > element->m_total) {
        SmsTrace().Output(TRACE_WARNING,
                          L"Concatenation element %d of %d stored as a single "
                          L"message\n",
                          element->m_sequence, element->m_total);
        return nullptr;
    }
    return element;
}

std::vector<CString> SplitLinks(const CString& links) {
    std::vector<CString> ids;
    const std::wstring text(links.GetString());
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        if (comma == std::wstring::npos)
            comma = text.size();
        // Empty pieces are skipped, so "A,,B" gives A and B, and an empty text gives no ids.
        if (comma > start)
            ids.emplace_back(text.substr(start, comma - start).c_str());
        start = comma + 1;
    }
    return ids;
}

// The last id handed out in this process: the service's and the synchronisation's stores
// share it, so two stores never make the same id.
std::mutex idLock;
// Guarded by idLock, not by a store's own lock, because several stores use it.
CString lastRecordId;

// Empty links and kNotConcatenated count as heads too: the first is a long message with one part
// so far, the second a single message.
bool IsHead(const SmsPartRecord& record) {
    return record.links != CSmsMessageStore::kNotFirstPart;
}

} // namespace

// Holds the store's lock for one public operation; the outermost one tells the observers
// once the lock is released.
class CSmsMessageStore::Operation {
public:
    explicit Operation(CSmsMessageStore& store) : store(store) {
        store.m_lock.lock();
        // A lost database is opened again only on the way into the outermost operation. Further
        // in, or inside a batch, a caller is still working with the old handles.
        if (store.m_depth++ == 0 && store.m_bLost && store.m_batch == nullptr)
            store.Reopen();
    }
    ~Operation() {
        // Both values are read while the lock is still held, since another thread may change them
        // right after the unlock. In a batch the notices stay queued until CommitBatch.
        const bool outermost = --store.m_depth == 0;
        const bool inBatch = store.m_batch != nullptr;
        store.m_lock.unlock();
        if (outermost && !inBatch)
            store.Flush();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    CSmsMessageStore& store;
};

CSmsMessageStore::CSmsMessageStore() {
    m_bOpen = OpenDatabase();
}

CSmsMessageStore::~CSmsMessageStore() {
    // The batch ends before the handles it wrote through are closed.
    m_batch.reset();
    if (m_byId != INVALID_HANDLE_VALUE)
        CloseHandle(m_byId);
    if (m_byPdu != INVALID_HANDLE_VALUE)
        CloseHandle(m_byPdu);
}

bool CSmsMessageStore::OpenDatabase() {
    CEOID oid = 0;
    // With the oid at 0 the database is looked up by name, and its oid is filled in for the second
    // open below.
    m_byId = CeOpenDatabase(&oid, kDatabaseName, kSortId, 0, nullptr);
    if (m_byId == INVALID_HANDLE_VALUE && GetLastError() == kFileCorrupt) {
        // The object store keeps the damaged file aside and starts a fresh one, where the
        // database is made anew.
        SmsTrace().Output(TRACE_ERROR,
                          L"CSmsMessageStore database (%s) was damaged and is kept aside\n",
                          kDatabaseName);
        m_byId = CeOpenDatabase(&oid, kDatabaseName, kSortId, 0, nullptr);
    }
    if (m_byId == INVALID_HANDLE_VALUE) {
        // Two sort orders are laid down at creation: seeks by id need the first, seeks by PDU the
        // second.
        const SORTORDERSPEC orders[2] = {{kSortId, 0}, {kSortPdu, 0}};
        if (CeCreateDatabase(kDatabaseName, kDatabaseType, 2, orders) == 0) {
            const DWORD error = GetLastError();
            // The store stays closed: nothing is written, and received messages stay on the
            // phone for a later synchronisation.
            SmsTrace().Output(TRACE_ERROR,
                              L"CSmsMessageStore database (%s) was not able to be created, "
                              L"error %d\n",
                              kDatabaseName, static_cast<int>(error));
            return false;
        }
        SmsTrace().Output(TRACE_INFO, L"CSmsMessageStore database (%s) was created\n",
                          kDatabaseName);
        oid = 0;
        m_byId = CeOpenDatabase(&oid, kDatabaseName, kSortId, 0, nullptr);
        if (m_byId == INVALID_HANDLE_VALUE)
            return false;
    }
    // The second handle opens the same database by its oid but in PDU order. Each handle has a
    // position of its own, so a seek by PDU does not move a walk on m_byId.
    CEOID pduOid = oid;
    m_byPdu = CeOpenDatabase(&pduOid, nullptr, kSortPdu, 0, nullptr);
    // A database of that name without the PDU order still holds messages: it is kept, and a
    // PDU is looked for record by record.
    if (m_byPdu == INVALID_HANDLE_VALUE)
        SmsTrace().Output(TRACE_ERROR, L"CSmsMessageStore database (%s) has no PDU order\n",
                          kDatabaseName);
    return true;
}

// Must run straight after the failed call, before another call replaces the last error. Errors
// such as a record not found leave the flag alone; only a dead handle or a damaged file marks the
// database lost.
void CSmsMessageStore::NoteFailure() {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_HANDLE || error == kFileCorrupt)
        m_bLost = true;
}

void CSmsMessageStore::Reopen() {
    SmsTrace().Output(TRACE_ERROR, L"CSmsMessageStore database (%s) was lost and is opened again\n",
                      kDatabaseName);
    // Cleared before opening, otherwise each later outermost operation would open the database
    // again.
    m_bLost = false;
    if (m_byId != INVALID_HANDLE_VALUE)
        CloseHandle(m_byId);
    if (m_byPdu != INVALID_HANDLE_VALUE)
        CloseHandle(m_byPdu);
    // OpenDatabase can return before it sets m_byPdu, and a closed handle left there would be
    // closed a second time by the destructor.
    m_byId = INVALID_HANDLE_VALUE;
    m_byPdu = INVALID_HANDLE_VALUE;
    // The parts they name went with the old file.
    m_pending.clear();
    m_bOpen = OpenDatabase();
}

// ---- records ---------------------------------------------------------------------------------

bool CSmsMessageStore::Seek(HANDLE handle, CEPROPID property, const CString& value) {
    // The handle must have been opened in the order of this property. A hit leaves the handle on
    // the record, which is where ReadCurrent reads.
    CEPROPVAL key{};
    key.propid = property;
    key.val.lpwstr = const_cast<LPWSTR>(value.GetString());
    return Watched(CeSeekDatabase(handle, CEDB_SEEK_VALUEFIRSTEQUAL,
                                  reinterpret_cast<DWORD_PTR>(&key), nullptr)) != 0;
}

bool CSmsMessageStore::ReadCurrent(HANDLE handle, SmsPartRecord& record) {
    // A count of 0 with no property list asks for all properties of the record. The database call
    // allocates the buffer.
    WORD count = 0;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    if (Watched(CeReadRecordProps(handle, CEDB_ALLOWREALLOC, &count, nullptr, &buffer, &size)) == 0)
        return false;
    // Fields the record lacks keep the defaults of SmsPartRecord, so a record without the on-phone
    // property reads as 1, still on the phone.
    record = SmsPartRecord{};
    const auto* props = reinterpret_cast<const CEPROPVAL*>(buffer);
    for (WORD i = 0; i < count; ++i) {
        const CEPROPVAL& prop = props[i];
        if (prop.wFlags & CEDB_PROPNOTFOUND)
            continue;
        const WORD id = HIWORD(prop.propid);
        const WORD type = LOWORD(prop.propid);
        if (type == CEVT_LPWSTR) {
            // The strings point into the buffer, so they are copied before LocalFree below.
            const CString text = prop.val.lpwstr != nullptr ? prop.val.lpwstr : L"";
            switch (id) {
            case kPropId:
                record.id = text;
                break;
            case kPropPdu:
                record.pdu = text;
                break;
            case kPropName:
                record.name = text;
                break;
            case kPropParts:
                record.parts = text;
                break;
            case kPropLinks:
                record.links = text;
                break;
            case kPropStorage:
                record.storage = text;
                break;
            default:
                break;
            }
        } else if (type == CEVT_UI2) {
            switch (id) {
            case kPropFolder:
                record.folder = prop.val.uiVal;
                break;
            case kPropFlags:
                record.flags = prop.val.uiVal;
                break;
            case kPropLength:
                record.tpduLength = prop.val.uiVal;
                break;
            case kPropIndex:
                record.phoneIndex = prop.val.uiVal;
                break;
            case kPropOnPhone:
                record.onPhone = prop.val.uiVal;
                break;
            default:
                break;
            }
        } else if (type == CEVT_FILETIME) {
            if (id == kPropTime)
                record.time = CTime(prop.val.filetime);
            else if (id == kPropWritten)
                record.written = CTime(prop.val.filetime);
        }
    }
    LocalFree(buffer);
    // A record without an id cannot be found or linked again, so it counts as unreadable.
    return !record.id.IsEmpty();
}

// An oid of 0 adds a new record, any other oid overwrites that one. The written time is the
// current one, whatever record.written holds. The id is left out on updates because it stays the
// same and is the key the record is found by.
bool CSmsMessageStore::WriteProps(CEOID oid, const SmsPartRecord& record, bool withId) {
    const CTime now = CTime::GetCurrentTime();
    std::vector<CEPROPVAL> props;
    if (withId)
        props.push_back(StringProp(kPropId, record.id));
    props.push_back(WordProp(kPropFolder, record.folder));
    props.push_back(WordProp(kPropFlags, record.flags));
    props.push_back(StringProp(kPropPdu, record.pdu));
    props.push_back(WordProp(kPropLength, record.tpduLength));
    props.push_back(StringProp(kPropName, record.name));
    props.push_back(TimeProp(kPropTime, record.time));
    props.push_back(TimeProp(kPropWritten, now));
    props.push_back(StringProp(kPropParts, record.parts));
    props.push_back(StringProp(kPropLinks, record.links));
    props.push_back(WordProp(kPropIndex, record.phoneIndex));
    props.push_back(StringProp(kPropStorage, record.storage));
    props.push_back(WordProp(kPropOnPhone, record.onPhone));
    return Watched(
               CeWriteRecordProps(m_byId, oid, static_cast<WORD>(props.size()), props.data())) != 0;
}

// Gives 0 when no record has this id. Callers must test for it, since WriteProps takes 0 as an
// order to add a record.
CEOID CSmsMessageStore::FindOid(const CString& id) {
    if (id.IsEmpty() || !Seek(m_byId, kSortId, id))
        return 0;
    SmsPartRecord record;
    WORD count = 1;
    CEPROPID wanted = kSortId;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    // One property is enough here: the read is made for its return value, the oid of the record
    // the seek stopped at.
    const CEOID oid = CeReadRecordProps(m_byId, CEDB_ALLOWREALLOC, &count, &wanted, &buffer, &size);
    LocalFree(buffer);
    return oid;
}

bool CSmsMessageStore::ReadRecord(const CString& id, SmsPartRecord& record) {
    Operation op(*this);
    if (!m_bOpen || id.IsEmpty() || !Seek(m_byId, kSortId, id))
        return false;
    return ReadCurrent(m_byId, record);
}

bool CSmsMessageStore::FindByPdu(const CString& pdu, SmsPartRecord& record) {
    Operation op(*this);
    if (!m_bOpen || pdu.IsEmpty())
        return false;
    // With the PDU order this is one seek; without it the walk below reads record after record.
    // After a walk that finds nothing, the caller's record may hold the last one read, so it
    // counts only when the result is true.
    if (m_byPdu != INVALID_HANDLE_VALUE)
        return Seek(m_byPdu, kSortPdu, pdu) && ReadCurrent(m_byPdu, record);
    if (Watched(CeSeekDatabase(m_byId, CEDB_SEEK_BEGINNING, 0, nullptr)) == 0)
        return false;
    do {
        if (ReadCurrent(m_byId, record) && record.pdu == pdu)
            return true;
    } while (CeSeekDatabase(m_byId, CEDB_SEEK_CURRENT, 1, nullptr) != 0);
    return false;
}

bool CSmsMessageStore::WriteRecord(const SmsPartRecord& record) {
    Operation op(*this);
    if (!m_bOpen)
        return false;
    // Only updates: an id that is not in the database gives false rather than a new record.
    const CEOID oid = FindOid(record.id);
    return oid != 0 && WriteProps(oid, record, false);
}

// Removes just this one record and queues no notice. The head's links keep the id, and LoadItem
// passes over links that lead to no record.
bool CSmsMessageStore::DeleteRecord(const CString& id) {
    Operation op(*this);
    if (!m_bOpen)
        return false;
    const CEOID oid = FindOid(id);
    return oid != 0 && Watched(CeDeleteRecord(m_byId, oid));
}

// ---- ids -------------------------------------------------------------------------------------

CString CSmsMessageStore::NewRecordId() {
    // UTC, so ids do not jump when the local time changes for summer or winter.
    SYSTEMTIME now;
    GetSystemTime(&now);
    CString id;
    id.Format(L"%.4d%.2d%.2d%.2d%.2d%.2d%.3d", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond, now.wMilliseconds);
    std::scoped_lock guard(idLock);
    // Ids grow and stay 17 digits: within one millisecond (or after the clock went back) the
    // next id is the previous one plus one, carried into the digits before it as a number.
    if (lastRecordId.GetLength() == kRecordIdDigits && id.Compare(lastRecordId) <= 0) {
        // After 20240131235959999 comes 20240131235960000: no valid time any more, but still 17
        // digits and still greater, which is all the order needs.
        const unsigned long long previous = std::wcstoull(lastRecordId.GetString(), nullptr, 10);
        id.Format(L"%017llu", previous + 1);
    }
    lastRecordId = id;
    return id;
}

// ---- adding ----------------------------------------------------------------------------------

void CSmsMessageStore::Join(const SmsPartRecord& head, SmsPartRecord& record, WORD sequence,
                            WORD total, bool& becameHead) {
    record.parts = PartsText(sequence, total);
    int headSequence = 0;
    int headTotal = 0;
    // A head without a readable parts text counts as part 1, so the newcomer goes behind it.
    if (!ReadPartsText(head.parts, headSequence, headTotal))
        headSequence = 1;
    SmsPartRecord oldHead = head;
    // The lowest part leads. If part 3 (id C) is stored and part 1 (id A) arrives, A gets the
    // links "C" and C is marked as not first. If part 2 (id B) then follows, it goes behind A,
    // whose links become "C,B".
    if (sequence < headSequence) {
        becameHead = true;
        record.links = oldHead.links.IsEmpty() ? oldHead.id : oldHead.id + L"," + oldHead.links;
        oldHead.links = kNotFirstPart;
    } else {
        becameHead = false;
        record.links = kNotFirstPart;
        oldHead.links = oldHead.links.IsEmpty() ? record.id : oldHead.links + L"," + record.id;
    }
    const CEOID oid = FindOid(oldHead.id);
    if (oid != 0)
        WriteProps(oid, oldHead, false);
}

int CSmsMessageStore::AddMessage(const SmsStoreRequest& request) {
    Operation op(*this);
    const int result = AddOnce(request);
    // A message refused for its own content returns here. The second try happens once at most, and
    // not inside a batch, whose handles must stay open.
    if (result != kNotStored || !m_bLost || m_batch != nullptr)
        return result;
    // The database went with a damaged file the object store set aside: the message goes into
    // the new one rather than being lost.
    Reopen();
    return AddOnce(request);
}

// The lookup and the adding share one operation, so no other thread can store the same PDU in
// between. kNotStored has two meanings here, and alreadyStored tells the duplicate from a failure.
int CSmsMessageStore::AddMessageIfNew(const SmsStoreRequest& request, bool& alreadyStored) {
    Operation op(*this);
    alreadyStored = false;
    SmsPartRecord existing;
    if (request.message != nullptr && FindByPdu(request.message->m_pdu, existing) &&
        (existing.flags & KindOf(request.flags)) != 0) {
        alreadyStored = true;
        return kNotStored;
    }
    return AddMessage(request);
}

int CSmsMessageStore::AddOnce(const SmsStoreRequest& request) {
    if (!m_bOpen || request.message == nullptr || request.message->m_pdu.IsEmpty() ||
        CSmsHelper::GetMessageType(request.message->m_pdu) == kTypeUnknown)
        return kNotStored;

    SmsPartRecord record;
    record.id = NewRecordId();
    // An id another store object (or a clock step) already used takes the next one: the
    // message is never dropped for it.
    while (FindOid(record.id) != 0)
        record.id = NewRecordId();
    record.folder = request.folder;
    record.flags = request.flags;
    record.pdu = request.message->m_pdu;
    record.tpduLength = request.tpduLength;
    record.name = request.name;
    record.time = request.time;
    record.phoneIndex = request.phoneIndex;
    record.storage = request.storage;
    record.onPhone = 1;

    const CEmsConcatenatedShortMessage* element = UsableConcatenation(request.message);
    const int kind = KindOf(request.flags);
    bool joined = false;
    bool becameHead = false;
    SmsPartRecord head;
    if (element != nullptr) {
        // The kind keeps a received message apart from a sent one with the same number and
        // reference; the total separates messages that happen to share a reference.
        const PendingKey key{kind, std::wstring(request.message->m_address.GetString()),
                             element->m_reference, element->m_total};
        auto pending = m_pending.find(key);
        if (pending != m_pending.end()) {
            PendingEntry& entry = pending->second;
            if (!ReadRecord(entry.head, head))
                return kNotStored;
            Join(head, record, element->m_sequence, element->m_total, becameHead);
            joined = true;
            // Slots are numbered like the parts, from 1, which is why the list is made one longer
            // than the total. The sequence fits because UsableConcatenation has checked it against
            // the same total that is in the key.
            entry.parts[element->m_sequence] = record.id;
            // The entry follows its message's head, so a later part is linked to it.
            if (becameHead)
                entry.head = record.id;
            // Once the last part is in, the entry goes, so a later message that uses the same
            // reference starts afresh. The entry reference is dead after the erase.
            if (++entry.seen >= entry.total)
                m_pending.erase(pending);
        } else {
            SmsTrace().Output(TRACE_INFO, L"CSmsMessageStore::AddMessage: we must be sure that "
                                          L"any part of the message is't in the database\n");
            // Covers parts whose message is not in m_pending, such as one begun before this
            // process started. No pending entry is made on this path, so the next part of that
            // message searches the database again.
            if (FindStoredPart(request, head)) {
                Join(head, record, element->m_sequence, element->m_total, becameHead);
                joined = true;
            }
        }
        if (!joined) {
            record.parts = PartsText(element->m_sequence, element->m_total);
            // Empty links mark a head that still waits for its other parts, unlike
            // kNotConcatenated for a message that has none.
            record.links.Empty();
            if (element->m_total > 1) {
                PendingEntry entry;
                entry.head = record.id;
                entry.parts.resize(element->m_total + 1);
                entry.parts[element->m_sequence] = record.id;
                entry.total = element->m_total;
                entry.seen = 1;
                m_pending[key] = entry;
            }
        }
    } else {
        record.parts = L"1(1)";
        record.links = kNotConcatenated;
    }

    if (!WriteProps(0, record, true)) {
        SmsTrace().Output(TRACE_ERROR, L"CSmsMessageStore::AddMessage: record %s not written\n",
                          record.id.GetString());
        return kNotStored;
    }
    // Observers know a message by the id of its head. A new head therefore takes the old row away
    // and puts in its own; a part that joins behind the head only updates the existing row.
    if (!joined) {
        Notify(Notice::Inserted, record.id, record.folder);
        return kStoredNew;
    }
    if (becameHead) {
        Notify(Notice::Removed, head.id, head.folder);
        Notify(Notice::Inserted, record.id, record.folder);
    } else {
        Notify(Notice::Updated, head.id, head.folder);
    }
    return kStoredJoined;
}

bool CSmsMessageStore::FindStoredPart(const SmsStoreRequest& request, SmsPartRecord& head) {
    Operation op(*this);
    if (!m_bOpen || request.message == nullptr)
        return false;
    const CEmsConcatenatedShortMessage* element = UsableConcatenation(request.message);
    if (element == nullptr)
        return false;
    // Candidates: heads of the folder whose parts text names the same total.
    std::vector<SmsPartRecord> heads;
    if (Watched(CeSeekDatabase(m_byId, CEDB_SEEK_BEGINNING, 0, nullptr)) == 0)
        return false;
    SmsPartRecord record;
    do {
        // In a do loop, continue goes to the condition, so the walk still steps to the next
        // record.
        if (!ReadCurrent(m_byId, record))
            continue;
        int sequence = 0;
        int total = 0;
        if (record.folder == request.folder && IsHead(record) && record.links != kNotConcatenated &&
            ReadPartsText(record.parts, sequence, total) && total == element->m_total)
            heads.push_back(record);
    } while (CeSeekDatabase(m_byId, CEDB_SEEK_CURRENT, 1, nullptr) != 0);

    // The candidates are loaded only after the walk has ended: LoadItem seeks on the same handle
    // and would move the walk's position.
    for (const SmsPartRecord& candidate : heads) {
        CSmsItem item;
        if (!LoadItem(candidate, item) || item.m_parts.size() != element->m_total)
            continue;
        // The slot of the new part must still be empty; a filled one means this candidate already
        // has that part.
        if (!item.m_parts[element->m_sequence - 1].pdu.IsEmpty())
            continue;
        textwell::PduKind kind;
        if (!textwell::KindForFlags(item.m_nFlags, kind))
            continue;
        // The first part with a PDU speaks for the message, since all its parts carry the same
        // reference and address. The break ends the search in this candidate after that one part.
        for (const SmsPartRecord& part : item.m_parts) {
            if (part.pdu.IsEmpty())
                continue;
            std::unique_ptr<CSms> decoded = textwell::Decode(part.pdu, kind);
            CEmsConcatenatedShortMessage* other =
                decoded ? decoded->GetConcatinatedItem() : nullptr;
            if (other != nullptr && other->m_reference == element->m_reference &&
                decoded->m_address == request.message->m_address) {
                head = candidate;
                return true;
            }
            break;
        }
    }
    return false;
}

// ---- items -----------------------------------------------------------------------------------

bool CSmsMessageStore::LoadItem(const SmsPartRecord& headRecord, CSmsItem& item) {
    // Clears what the caller's item held before, including its kept text and the stub mark.
    item = CSmsItem();
    item.m_strKey = headRecord.id;
    item.m_nFolderId = headRecord.folder;
    item.m_nFlags = headRecord.flags;
    item.m_strName = headRecord.name;
    item.m_time = headRecord.time;
    item.m_nOnPhone = headRecord.onPhone;
    textwell::PduKind kind;
    if (textwell::KindForFlags(headRecord.flags, kind)) {
        if (std::unique_ptr<CSms> decoded = textwell::Decode(headRecord.pdu, kind)) {
            item.m_strNumber = decoded->m_address;
            item.m_bWideText = (decoded->m_dataCoding & 0x08) != 0;
        }
    }
    // A part that is not the first gives an item with no parts, only the fields of its own record.
    if (headRecord.links == kNotFirstPart)
        return true;

    int sequence = 1;
    int total = 1;
    const bool single = headRecord.links == kNotConcatenated;
    // A damaged parts text (no parts, part 0, a part past the total) loads as one message.
    if (single || !ReadPartsText(headRecord.parts, sequence, total) || total < 1 || sequence < 1 ||
        sequence > total) {
        item.m_parts.push_back(headRecord);
        item.m_sent.push_back(0);
        return true;
    }
    // There is one slot for each part of the whole message, and a slot that stays empty shows as a
    // missing part. With head A as "1(3)" and links "B,C" where C is gone, the slots are A, B and
    // empty.
    item.m_parts.resize(total);
    item.m_sent.assign(total, 0);
    item.m_parts[sequence - 1] = headRecord;
    for (const CString& id : SplitLinks(headRecord.links)) {
        SmsPartRecord part;
        // These seeks move m_byId, so a caller in the middle of a walk on that handle loses its
        // place.
        if (!Seek(m_byId, kSortId, id) || !ReadCurrent(m_byId, part))
            continue;
        // A queued part already sent keeps its record without its PDU.
        if (!part.pdu.IsEmpty() && CSmsHelper::GetMessageType(part.pdu) == kTypeUnknown)
            continue;
        int partSequence = 0;
        int partTotal = 0;
        // The part's number is checked against the head's total, which sized the slots, not
        // against the part's own.
        if (!ReadPartsText(part.parts, partSequence, partTotal) || partSequence < 1 ||
            partSequence > total)
            continue;
        SmsPartRecord& slot = item.m_parts[partSequence - 1];
        // Folder, flags, name and time come from the head, so the item looks the same through each
        // of its parts; only what belongs to this one record is then put back.
        slot = headRecord;
        slot.id = part.id;
        slot.pdu = part.pdu;
        slot.tpduLength = part.tpduLength;
        slot.parts = part.parts;
        slot.phoneIndex = part.phoneIndex;
        slot.storage = part.storage;
        slot.links = kNotFirstPart;
    }
    return true;
}

// The caller owns the new item; null means a closed store or an unknown id.
CSmsItem* CSmsMessageStore::GetItem(const CString& id) {
    Operation op(*this);
    SmsPartRecord record;
    if (!m_bOpen || !ReadRecord(id, record))
        return nullptr;
    auto* item = new CSmsItem;
    LoadItem(record, *item);
    return item;
}

// True when at least one part was written. An item that is only a stub from ListNewest has no
// parts, so nothing is written until the rest has been loaded.
bool CSmsMessageStore::UpdateItem(CSmsItem& item) {
    Operation op(*this);
    if (!m_bOpen)
        return false;
    bool written = false;
    for (const SmsPartRecord& part : item.m_parts) {
        // A slot for a missing part has no record to update.
        if (part.id.IsEmpty())
            continue;
        SmsPartRecord stored;
        if (!ReadRecord(part.id, stored))
            continue;
        // Only what the item decides is taken from the caller: its copy of the parts may be
        // older than the store's (a part joined meanwhile, a part sent), and writing its links,
        // PDU or parts text back would split a message or queue a sent part again.
        SmsPartRecord record = stored;
        record.folder = item.m_nFolderId;
        record.flags = item.m_nFlags;
        record.name = item.m_strName;
        record.onPhone = item.m_nOnPhone;
        const CEOID oid = FindOid(part.id);
        if (oid == 0 || !WriteProps(oid, record, false))
            continue;
        written = true;
        // One notice per message, sent for its head. A cleared on-phone mark reports the item as
        // deleted; a changed folder reports it as gone from the stored folder and new in the
        // item's; any other change is an update.
        if (IsHead(stored)) {
            if (item.m_nOnPhone == 0) {
                Notify(Notice::Deleted, part.id, item.m_nFolderId);
            } else if (stored.folder != item.m_nFolderId) {
                Notify(Notice::Removed, part.id, stored.folder);
                Notify(Notice::Inserted, part.id, item.m_nFolderId);
            } else {
                Notify(Notice::Updated, part.id, item.m_nFolderId);
            }
        }
        // Posted for each part, not just the head, since each part has its own record and id.
        if (item.m_nOnPhone == 0)
            PostDelete(part.id);
    }
    return written;
}

void CSmsMessageStore::PostDelete(const CString& id) {
    if (m_deleteThread == 0 || CSessionManager::m_mgr == nullptr)
        return;
    CSessionBase* session = CSessionManager::m_mgr->GetSession(0);
    // An off-line session reaches no phone: the record waits for a later synchronisation.
    if (session == nullptr || session->isnclass(L"CGSMOffSession"))
        return;
    // A thread message carries no string of its own, so a copy on the heap goes along. Once it is
    // posted this function no longer owns it; if posting fails it is freed here.
    auto* text = new CString(id);
    if (!PostThreadMessage(m_deleteThread, kDeleteMessage, reinterpret_cast<WPARAM>(text), 0))
        delete text;
}

// Replaces the whole flag word rather than adding bits, so marking 0x03 as read means passing
// 0x02. The item keeps the new flags even when the write fails.
bool CSmsMessageStore::SetItemFlags(CSmsItem& item, WORD flags) {
    item.m_nFlags = flags;
    return UpdateItem(item);
}

// UpdateItem sees the move by comparing this folder with the stored one, and from that makes the
// notices for both folders.
bool CSmsMessageStore::SetItemFolder(CSmsItem& item, WORD folder) {
    item.m_nFolderId = folder;
    return UpdateItem(item);
}

bool CSmsMessageStore::DeleteItem(CSmsItem& item) {
    Operation op(*this);
    if (!m_bOpen)
        return false;
    bool deleted = false;
    // Slots of missing parts have an empty id, for which FindOid gives 0, so they are passed over.
    for (const SmsPartRecord& part : item.m_parts) {
        const CEOID oid = FindOid(part.id);
        if (oid != 0 && Watched(CeDeleteRecord(m_byId, oid)))
            deleted = true;
    }
    // An item loaded without parts still names its record.
    if (item.m_parts.empty()) {
        const CEOID oid = FindOid(item.m_strKey);
        deleted = oid != 0 && Watched(CeDeleteRecord(m_byId, oid));
    }
    // Sent even when no record was found, so that a row whose record is already gone leaves the
    // list as well.
    Notify(Notice::Removed, item.m_strKey, item.m_nFolderId);
    return deleted;
}

// ---- enumeration -----------------------------------------------------------------------------

template <typename Keep>
std::vector<CString> CSmsMessageStore::IdsWhere(const CEPROPID (&wanted)[3], Keep keep) {
    std::vector<CString> ids;
    if (!m_bOpen || Watched(CeSeekDatabase(m_byId, CEDB_SEEK_BEGINNING, 0, nullptr)) == 0)
        return ids;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    do {
        // Set again for each record because the call overwrites it. The buffer is used again too,
        // so an id must be copied before the next read.
        WORD count = 3;
        if (CeReadRecordProps(m_byId, CEDB_ALLOWREALLOC, &count, wanted, &buffer, &size) == 0)
            continue;
        const auto* props = reinterpret_cast<const CEPROPVAL*>(buffer);
        if (!(props[0].wFlags & CEDB_PROPNOTFOUND) && keep(props))
            ids.emplace_back(props[0].val.lpwstr);
    } while (CeSeekDatabase(m_byId, CEDB_SEEK_CURRENT, 1, nullptr) != 0);
    LocalFree(buffer);
    return ids;
}

std::vector<CString> CSmsMessageStore::ListDeleted(WORD folder) {
    Operation op(*this);
    // One transaction for the whole walk instead of one per record; it writes nothing.
    std::unique_ptr<ObjectStoreBatch> walk;
    // An open batch is already a transaction. The walk object is declared after op, so it ends
    // before the lock is released.
    if (m_batch == nullptr)
        walk = std::make_unique<ObjectStoreBatch>();
    const CEPROPID wanted[3] = {kSortId, Prop(CEVT_UI2, kPropFolder), Prop(CEVT_UI2, kPropOnPhone)};
    // Lists the records hidden here whose on-phone mark is 0. Links are not looked at, so each
    // part of a long message is listed with its own id.
    return IdsWhere(wanted, [folder](const CEPROPVAL* props) {
        return !(props[1].wFlags & CEDB_PROPNOTFOUND) && !(props[2].wFlags & CEDB_PROPNOTFOUND) &&
               props[1].val.uiVal == folder && props[2].val.uiVal == 0;
    });
}

std::vector<CString> CSmsMessageStore::ListHeads(WORD folder, bool headsOnly) {
    Operation op(*this);
    const CEPROPID wanted[3] = {kSortId, Prop(CEVT_UI2, kPropFolder),
                                Prop(CEVT_LPWSTR, kPropLinks)};
    // With headsOnly false each record of the folder is listed. A record without links counts as a
    // head.
    return IdsWhere(wanted, [folder, headsOnly](const CEPROPVAL* props) {
        if (props[1].wFlags & CEDB_PROPNOTFOUND || props[1].val.uiVal != folder)
            return false;
        return !(headsOnly && !(props[2].wFlags & CEDB_PROPNOTFOUND) &&
                 std::wcscmp(props[2].val.lpwstr, kNotFirstPart) == 0);
    });
}

std::vector<std::unique_ptr<CSmsItem>> CSmsMessageStore::ListNewest(WORD folder, size_t limit,
                                                                    size_t examined) {
    Operation op(*this);
    std::vector<std::unique_ptr<CSmsItem>> items;
    if (!m_bOpen)
        return items;
    // One transaction for the whole walk instead of one per record; it writes nothing.
    std::unique_ptr<ObjectStoreBatch> walk;
    if (m_batch == nullptr)
        walk = std::make_unique<ObjectStoreBatch>();
    const CEPROPID wanted[] = {kSortId,
                               Prop(CEVT_UI2, kPropFolder),
                               Prop(CEVT_LPWSTR, kPropLinks),
                               Prop(CEVT_UI2, kPropFlags),
                               Prop(CEVT_FILETIME, kPropTime),
                               Prop(CEVT_UI2, kPropOnPhone),
                               Prop(CEVT_LPWSTR, kPropName)};
    constexpr WORD kWanted = static_cast<WORD>(std::size(wanted));
    // Ids grow as messages are stored, so walking back from the end meets the newest first, and
    // the walk can stop early without sorting.
    if (Watched(CeSeekDatabase(m_byId, CEDB_SEEK_END, 0, nullptr)) == 0)
        return items;
    LPBYTE buffer = nullptr;
    DWORD size = 0;
    size_t looked = 0;
    do {
        WORD count = kWanted;
        if (CeReadRecordProps(m_byId, CEDB_ALLOWREALLOC, &count, wanted, &buffer, &size) == 0 ||
            count != kWanted)
            continue;
        const auto* props = reinterpret_cast<const CEPROPVAL*>(buffer);
        auto found = [props](int i) { return !(props[i].wFlags & CEDB_PROPNOTFOUND); };
        if (!found(0) || !found(1) || props[1].val.uiVal != folder)
            continue;
        if (found(2) && std::wcscmp(props[2].val.lpwstr, kNotFirstPart) == 0)
            continue;
        // A record without the mark counts as on the phone; one marked 0 is hidden from the list.
        const WORD onPhone = found(5) ? props[5].val.uiVal : 1;
        if (onPhone == 0)
            continue;
        auto item = std::make_unique<CSmsItem>();
        // Only the row's place is filled in. The parts and the number are missing until the folder
        // loads the item.
        item->m_bStub = true;
        item->m_strKey = props[0].val.lpwstr;
        item->m_nFolderId = folder;
        item->m_nFlags = found(3) ? props[3].val.uiVal : 0;
        if (found(4))
            item->m_time = CTime(props[4].val.filetime);
        item->m_nOnPhone = onPhone;
        if (found(6))
            item->m_strName = props[6].val.lpwstr;
        items.push_back(std::move(item));
        if (limit != 0 && items.size() >= limit)
            break;
    } while ((examined == 0 || ++looked < examined) &&
             CeSeekDatabase(m_byId, CEDB_SEEK_CURRENT, static_cast<DWORD>(-1), nullptr) != 0);
    LocalFree(buffer);
    return items;
}

// Takes a snapshot of the ids for the calling thread, so walks on different threads do not disturb
// each other. A second call on the same thread replaces its walk.
void CSmsMessageStore::BeginEnum(WORD folder, bool headsOnly) {
    std::vector<CString> ids = ListHeads(folder, headsOnly);
    std::scoped_lock guard(m_lock);
    m_walks[GetCurrentThreadId()] = Walk{std::move(ids), 0};
}

CSmsItem* CSmsMessageStore::NextItem() {
    CString id;
    // A record deleted since the snapshot is skipped, so null means the end of the walk. The
    // caller owns the item.
    while (NextWalkId(id))
        if (CSmsItem* item = GetItem(id))
            return item;
    return nullptr;
}

bool CSmsMessageStore::NextRecord(SmsPartRecord& record) {
    CString id;
    while (NextWalkId(id))
        if (ReadRecord(id, record))
            return true;
    return false;
}

bool CSmsMessageStore::NextWalkId(CString& id) {
    std::scoped_lock guard(m_lock);
    // A thread that never began a walk gets an empty one here, and so the answer false.
    Walk& walk = m_walks[GetCurrentThreadId()];
    if (walk.position >= walk.ids.size())
        return false;
    id = walk.ids[walk.position++];
    return true;
}

// ---- batches and observers -------------------------------------------------------------------

bool CSmsMessageStore::BeginBatch() {
    m_lock.lock();
    // Only the thread that holds the batch can get this far while one is open, so this refuses a
    // nested batch.
    if (m_batch) {
        m_lock.unlock();
        return false;
    }
    m_batch = std::make_unique<ObjectStoreBatch>();
    if (m_batch->Begun() != ERROR_SUCCESS) {
        m_batch.reset();
        m_lock.unlock();
        return false;
    }
    return true; // the lock stays held until the batch ends
}

bool CSmsMessageStore::CommitBatch() {
    if (!m_batch)
        return false;
    const bool committed = m_batch->Commit() == ERROR_SUCCESS;
    m_batch.reset();
    if (!committed) {
        // The changes did not reach the database, so the observers must not hear of them.
        m_notices.erase(GetCurrentThreadId());
        // The parts of a message that never reached the database are no pending message.
        m_pending.clear();
    }
    m_lock.unlock();
    // Comes after the unlock, because observers are called without the lock.
    Flush();
    return committed;
}

void CSmsMessageStore::AbandonBatch() {
    if (!m_batch)
        return;
    // Ended without Commit. The notices queued by this thread and the pending messages speak of
    // records from the batch, so both go with it.
    m_batch.reset();
    m_notices.erase(GetCurrentThreadId());
    m_pending.clear();
    m_lock.unlock();
}

// Queues under the calling thread's id, so notices are delivered on the thread that made the
// change. The lock must be held.
void CSmsMessageStore::Notify(Notice::Kind kind, const CString& id, WORD folder) {
    m_notices[GetCurrentThreadId()].push_back(Notice{kind, id, folder});
}

void CSmsMessageStore::Flush() {
    std::vector<Notice> notices;
    std::vector<CSmsStoreObserver*> observers;
    {
        std::scoped_lock guard(m_lock);
        // Inside an operation or a batch the notices wait; the end of the outermost one calls here
        // again.
        if (m_depth > 0 || m_batch)
            return;
        auto own = m_notices.find(GetCurrentThreadId());
        if (own == m_notices.end())
            return;
        // The notices are taken out and the observers copied under the lock, then called without
        // it. An observer may thus use the store, or add and remove observers, without disturbing
        // the loop below or getting a notice twice.
        notices.swap(own->second);
        m_notices.erase(own);
        observers = m_observers;
    }
    for (const Notice& notice : notices) {
        for (CSmsStoreObserver* observer : observers) {
            // An observer with folder 0 hears about all folders.
            if (observer->m_nFolderId != 0 && observer->m_nFolderId != notice.folder)
                continue;
            switch (notice.kind) {
            case Notice::Deleted:
                observer->ItemDeleted(notice.id, notice.folder);
                break;
            case Notice::Removed:
                observer->ItemRemoved(notice.id, notice.folder);
                break;
            case Notice::Updated:
                observer->ItemUpdated(notice.id);
                break;
            case Notice::Inserted:
                observer->ItemInserted(notice.id);
                break;
            }
        }
    }
}

// Adding the same observer twice has no effect. The store keeps only the pointer and does not
// delete it, so an observer must be removed before it goes away.
void CSmsMessageStore::AddObserver(CSmsStoreObserver* observer) {
    std::scoped_lock guard(m_lock);
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CSmsMessageStore::RemoveObserver(CSmsStoreObserver* observer) {
    std::scoped_lock guard(m_lock);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

#pragma once
// Every SMS part the plug-in received, sent or queued, one record each of the object store's
// "SmsMessageStore Database"; concatenated parts are joined into one message, and the
// observers hear what changed.
//
// The service's store is used from the user-interface, outbox and synchronisation threads:
// every operation holds the store's lock, and observers are told after it is released (and
// after an open batch committed), so an observer may hand the change to another thread.

#include "plugins/sms/SmsItem.h"

#include "platform/base/String.h"
#include "platform/base/Time.h"
#include "platform/base/Types.h"
#include "platform/store/ObjectStore.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class CSms;
class CSmsItem;

struct SmsStoreRequest {
    CSms* message = nullptr; // the caller's
    WORD tpduLength = 0;
    CString name;
    CString number; // not stored: the number lives in the PDU
    WORD folder = 0;
    WORD flags = 0;
    CTime time;
    WORD phoneIndex = 0;
    CString storage;
};

class CSmsStoreObserver {
public:
    virtual ~CSmsStoreObserver() = default;
    virtual void ItemDeleted(const CString& id, WORD folder) {
        (void)id;
        (void)folder;
    }
    virtual void ItemRemoved(const CString& id, WORD folder) {
        (void)id;
        (void)folder;
    }
    virtual void ItemUpdated(const CString& id) { (void)id; }
    virtual void ItemInserted(const CString& id) { (void)id; }
    WORD m_nFolderId = 0; // 0: every folder
};

class CSmsMessageStore {
public:
    static constexpr const wchar_t* kDatabaseName = L"SmsMessageStore Database";
    static constexpr DWORD kDatabaseType = 3109;
    static constexpr const wchar_t* kNotConcatenated = L"Not a concatinated message";
    static constexpr const wchar_t* kNotFirstPart = L"Not the first part";

    enum AddResult { kNotStored = 0, kStoredNew = 1, kStoredJoined = 2, kIdExists = 3 };

    CSmsMessageStore();
    ~CSmsMessageStore();
    CSmsMessageStore(const CSmsMessageStore&) = delete;
    CSmsMessageStore& operator=(const CSmsMessageStore&) = delete;

    bool IsOpen() const { return m_bOpen; }

    int AddMessage(const SmsStoreRequest& request);
    // AddMessage unless a record of the same kind holds the same PDU (then alreadyStored), as
    // one step: a synchronisation and a live notice may read the same message at once. The
    // observers hear of it after the store's lock is gone, never under a lock of the caller.
    int AddMessageIfNew(const SmsStoreRequest& request, bool& alreadyStored);
    // Several AddMessage calls kept together: all of them or none reach the database, and the
    // observers hear of them once the batch committed. False when nothing was kept.
    bool BeginBatch();
    bool CommitBatch();
    void AbandonBatch();

    CSmsItem* GetItem(const CString& id);
    bool ReadRecord(const CString& id, SmsPartRecord& record);
    bool FindByPdu(const CString& pdu, SmsPartRecord& record);
    bool WriteRecord(const SmsPartRecord& record);
    bool UpdateItem(CSmsItem& item);
    bool SetItemFlags(CSmsItem& item, WORD flags);
    bool SetItemFolder(CSmsItem& item, WORD folder);
    bool DeleteItem(CSmsItem& item);
    bool DeleteRecord(const CString& id);

    // Walks a folder's records in id order; the walk sees the folder as it was at BeginEnum.
    // Each thread has a walk of its own.
    void BeginEnum(WORD folder, bool headsOnly);
    CSmsItem* NextItem();
    bool NextRecord(SmsPartRecord& record);
    // The ids of a folder's records (heads only: one per message), oldest first.
    std::vector<CString> ListHeads(WORD folder, bool headsOnly = true);
    // The ids of a folder's records the user deleted (on-phone flag 0), read without the rest
    // of each record: the clean-up after a synchronisation needs only those.
    std::vector<CString> ListDeleted(WORD folder);

    // A folder's messages newest first (by id: the order they were stored in) as items that
    // carry only a row's place and the counts (key, folder, flags, time, name, on-phone flag;
    // CSmsItem::m_bStub), for a folder that loads the rest of an item when it shows it. At
    // most `limit` messages (0: all), looking at no more than `examined` records (0: all);
    // messages the user deleted (on-phone flag 0) are left out.
    std::vector<std::unique_ptr<CSmsItem>> ListNewest(WORD folder, size_t limit = 0,
                                                      size_t examined = 0);

    CString NewRecordId();
    bool FindStoredPart(const SmsStoreRequest& request, SmsPartRecord& head);

    void AddObserver(CSmsStoreObserver* observer);
    void RemoveObserver(CSmsStoreObserver* observer);

    // Where 0x432 goes when the user deleted a received message (the synchronisation thread);
    // 0 posts nothing.
    void SetDeleteThread(DWORD threadId) { m_deleteThread = threadId; }

    static constexpr UINT kDeleteMessage = 0x432;

private:
    struct Notice {
        enum Kind { Deleted, Removed, Updated, Inserted } kind;
        CString id;
        WORD folder;
    };
    // The kind, correspondent, reference and total a part must share with its message.
    using PendingKey = std::tuple<int, std::wstring, WORD, WORD>;
    struct PendingEntry {
        CString head;
        std::vector<CString> parts; // by sequence number, sized total + 1
        WORD total = 0;
        WORD seen = 0;
    };
    class Operation;

    bool OpenDatabase();
    int AddOnce(const SmsStoreRequest& request);
    // A failed object-store call whose handle no longer names a database (the object store
    // replaced a damaged file) marks the store lost; the next operation opens it again.
    template <class Result> Result Watched(Result result) {
        if (!result)
            NoteFailure();
        return result;
    }
    void NoteFailure();
    void Reopen();
    bool Seek(HANDLE handle, CEPROPID property, const CString& value);
    bool ReadCurrent(HANDLE handle, SmsPartRecord& record);
    bool WriteProps(CEOID oid, const SmsPartRecord& record, bool withId);
    CEOID FindOid(const CString& id);
    bool LoadItem(const SmsPartRecord& head, CSmsItem& item);
    void Join(const SmsPartRecord& head, SmsPartRecord& record, WORD sequence, WORD total,
              bool& becameHead);
    void Notify(Notice::Kind kind, const CString& id, WORD folder);
    void Flush();
    void PostDelete(const CString& id);
    bool AdvanceEnum();
    // The calling thread's next id, false at the walk's end; holds the lock for the step only.
    bool NextWalkId(CString& id);
    // The ids, in id order, of the records that have an id and that `keep` keeps, given the
    // `wanted` properties of each (the id first).
    template <typename Keep> std::vector<CString> IdsWhere(const CEPROPID (&wanted)[3], Keep keep);

    bool m_bOpen = false;
    bool m_bLost = false;                  // guarded by m_lock
    HANDLE m_byId = INVALID_HANDLE_VALUE;  // sort order 101
    HANDLE m_byPdu = INVALID_HANDLE_VALUE; // sort order 104

    std::recursive_mutex m_lock; // every operation; observers are called without it
    int m_depth = 0;             // operations in progress on the holding thread
    std::unique_ptr<class platform::store::ObjectStoreBatch> m_batch;
    // Each thread's own changes, told to the observers on that thread once its operation ends.
    std::map<DWORD, std::vector<Notice>> m_notices;
    std::map<PendingKey, PendingEntry> m_pending;
    std::vector<CSmsStoreObserver*> m_observers;
    DWORD m_deleteThread = 0;

    // The walks: the folder's record ids taken at BeginEnum, per thread.
    struct Walk {
        std::vector<CString> ids;
        size_t position = 0;
    };
    std::map<DWORD, Walk> m_walks;
};

#pragma once

// The call log's object-store database, "CallMessageStore Database": one record per call,
// keyed by a 17-digit text of the local time the call was logged. The folders learn of every
// change through the store's observers.

#include "plugins/calllog/CallItem.h"

#include "platform/base/Array.h"
#include "platform/base/Object.h"
#include "platform/base/String.h"
#include "platform/store/ObjectStore.h"

#include <memory>
#include <vector>

class CCallMessageStoreObserver : public CObject {
public:
    // 0: told about every record; otherwise about records whose flags share a bit with it.
    explicit CCallMessageStoreObserver(WORD mask = 0) : m_wMask(mask) {}

    virtual void Deleted(const CString& key, WORD oldFlags) = 0;
    virtual void Updated(const CString& key) = 0;
    virtual void Inserted(const CString& key) = 0;

    bool Matches(WORD flags) const { return m_wMask == 0 || (m_wMask & flags) != 0; }

    WORD m_wMask;
};

class CCallMessageStore : public CObject {
    DECLARE_DYNCREATE(CCallMessageStore)
public:
    static constexpr const wchar_t* kDatabaseName = L"CallMessageStore Database";
    static constexpr DWORD kDatabaseType = 3109;
    static constexpr int kKeyLength = 17;
    // Record properties.
    static constexpr CEPROPID kKeyProp = MAKELONG(CEVT_LPWSTR, 101);
    static constexpr CEPROPID kStateProp = MAKELONG(CEVT_UI2, 102);
    static constexpr CEPROPID kFlagsProp = MAKELONG(CEVT_UI2, 105);
    static constexpr CEPROPID kNoteProp = MAKELONG(CEVT_LPWSTR, 106);
    static constexpr CEPROPID kDurationProp = MAKELONG(CEVT_UI4, 107);
    static constexpr CEPROPID kNameProp = MAKELONG(CEVT_LPWSTR, 108);
    static constexpr CEPROPID kNumberProp = MAKELONG(CEVT_LPWSTR, 109);
    static constexpr CEPROPID kTimeProp = MAKELONG(CEVT_FILETIME, 110);
    static constexpr CEPROPID kWrittenProp = MAKELONG(CEVT_FILETIME, 111);
    static constexpr WORD kStateAdded = 2;
    static constexpr WORD kStateRewritten = 1;

    // Opens the database, creating it when the device has none.
    CCallMessageStore();
    ~CCallMessageStore() override;
    CCallMessageStore(const CCallMessageStore&) = delete;
    CCallMessageStore& operator=(const CCallMessageStore&) = delete;

    // Every operation below does nothing (and answers empty, false or null) while the store
    // is not open.

    // The new record's key (also set in the item); empty when the item's key is in use.
    virtual CString AddCall(CCallItem* item);
    virtual void DeleteCall(const CString& key);
    // A new item the caller deletes, or null when there is no such record.
    virtual CCallItem* GetCall(const CString& key);
    // Rewrites the record; a record that is gone is added again.
    virtual void UpdateCall(CCallItem* item);
    // Rewrites the record and tells the observers "deleted" then "inserted", so the call moves
    // between folders when its flags changed.
    virtual void UpdateCallFlags(CCallItem* item);
    // A search in key order over the records whose flags share a bit with the mask.
    virtual bool FindFirst(WORD mask);
    // The record found (a new item the caller deletes), moving on; null once the search ended.
    virtual CCallItem* FindNext();
    // Up to `count` records whose keys lie below `before` (from the newest record when it is
    // empty), newest first, whatever their flags; `more` tells whether older ones remain. Each
    // call costs the records it reads, not the size of the database.
    virtual std::vector<std::unique_ptr<CCallItem>> ReadOlder(const CString& before,
                                                              std::size_t count, bool& more);
    virtual int Reserved();
    // The store does not own its observers.
    virtual void AddObserver(CCallMessageStoreObserver* observer);
    void RemoveObserver(CCallMessageStoreObserver* observer);

    bool IsOpen() const { return m_bOpen; }
    // Local times with seconds and milliseconds cleared, as a record keeps them.
    static CTime StoredTime(const CTime& time);

protected:
    // The local time a new key is made from.
    virtual SYSTEMTIME KeyTime();

private:
    class Connection;

    CString MakeKey(Connection& db);
    bool WriteRecord(Connection& db, CEOID oid, CCallItem* item, WORD state);
    std::vector<CCallMessageStoreObserver*> Observers(WORD flags) const;
    void NotifyDeleted(const CString& key, WORD flags);
    void NotifyUpdated(const CString& key, WORD flags);
    void NotifyInserted(const CString& key, WORD flags);
    void EndSearch();
    bool SeekNextMatch(bool fromStart);

    bool m_bOpen = false;
    CString m_strLastKey;
    CTypedPtrArray<CPtrArray, CCallMessageStoreObserver*> m_observers;
    // The running search: its own handle on the database, walked in key order.
    std::unique_ptr<Connection> m_search;
    WORD m_wSearchMask = 0;
    bool m_bFound = false;
    bool m_bEnd = true;
    std::unique_ptr<CCallItem> m_found;
};

#pragma once

// The application framework's object-store database object: one open handle on a database,
// closed with the object.

#include "platform/store/ObjectStore.h"

class CCeDBDatabase {
public:
    CCeDBDatabase() = default;
    ~CCeDBDatabase();
    CCeDBDatabase(const CCeDBDatabase&) = delete;
    CCeDBDatabase& operator=(const CCeDBDatabase&) = delete;

    // Creates a database (not opened). FALSE with the object store's last error.
    static BOOL Create(LPCWSTR name, DWORD type = 0, WORD numSortOrders = 0,
                       const SORTORDERSPEC* sortOrders = nullptr);
    static BOOL Exists(LPCWSTR name);

    // Opens by name or id, in the order of `sortProp` (0: creation order), with the change
    // notifications posted to `notify` when given. An open object is closed first.
    BOOL Open(LPCWSTR name, CEPROPID sortProp = 0, HWND notify = nullptr);
    BOOL Open(CEOID oid, CEPROPID sortProp = 0, HWND notify = nullptr);
    BOOL Close();
    BOOL IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    // Closes and deletes the database.
    BOOL Delete();

    HANDLE GetHandle() const { return handle; }
    CEOID GetOid() const { return oid; }
    // 0 when closed or unreadable.
    DWORD GetNumRecords() const;

private:
    BOOL OpenHandle(CEOID id, LPCWSTR name, CEPROPID sortProp, HWND notify);

    HANDLE handle = INVALID_HANDLE_VALUE;
    CEOID oid = 0;
};

/*
 * Wraps a single object-store database handle together with the id of its database. Both public
 * Open calls end in OpenHandle, which replaces whatever was open, and the destructor closes what
 * is left.
 */
#include "platform/store/CeDBDatabase.h"

#include "platform/base/Error.h"

CCeDBDatabase::~CCeDBDatabase() {
    Close();
}

BOOL CCeDBDatabase::Create(LPCWSTR name, DWORD type, WORD numSortOrders,
                           const SORTORDERSPEC* sortOrders) {
    return CeCreateDatabase(name, type, numSortOrders, sortOrders) != 0;
}

BOOL CCeDBDatabase::Exists(LPCWSTR name) {
    CEOID id = 0;
    // Opening is the test for existence, so any failure to open counts as absent.
    HANDLE probe = CeOpenDatabase(&id, name, 0, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(probe);
    return TRUE;
}

BOOL CCeDBDatabase::Open(LPCWSTR name, CEPROPID sortProp, HWND notify) {
    return OpenHandle(0, name, sortProp, notify);
}

BOOL CCeDBDatabase::Open(CEOID id, CEPROPID sortProp, HWND notify) {
    // Id 0 would make CeOpenDatabase look up by name, and there is none here.
    if (id == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return OpenHandle(id, nullptr, sortProp, notify);
}

BOOL CCeDBDatabase::OpenHandle(CEOID id, LPCWSTR name, CEPROPID sortProp, HWND notify) {
    // Closing first means a failed open leaves the object closed, not on its former database.
    Close();
    HANDLE opened = CeOpenDatabase(&id, name, sortProp, 0, notify);
    if (opened == INVALID_HANDLE_VALUE)
        return FALSE;
    handle = opened;
    oid = id;
    return TRUE;
}

BOOL CCeDBDatabase::Close() {
    if (handle == INVALID_HANDLE_VALUE)
        return TRUE;
    const BOOL closed = CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return closed;
}

BOOL CCeDBDatabase::Delete() {
    // Close keeps oid, so a closed object can still delete its database; a second Delete finds 0
    // and fails.
    const CEOID id = oid;
    Close();
    oid = 0;
    return id != 0 && CeDeleteDatabase(id);
}

DWORD CCeDBDatabase::GetNumRecords() const {
    CEOIDINFO info{};
    if (handle == INVALID_HANDLE_VALUE || !CeOidGetInfo(oid, &info) ||
        info.wObjType != OBJTYPE_DATABASE)
        return 0;
    return info.infDatabase.wNumRecords;
}

#pragma once

// The handheld's object-store databases, kept in <device root>/objectstore.db and shared by
// every program of the device root.
//
// A database has a name (unique, compared without case), a type number and up to four sort
// orders. A handle opened with one of those sort properties walks the records in that order
// (ties in the order of creation); a handle opened with property 0 walks them in the order of
// creation. Object ids (CEOID) of databases and records share one space and are never given out
// twice in one object store, so a stale id finds nothing instead of somebody else's record.
//
// Every write is one transaction of its own, unless a platform::store::ObjectStoreBatch is open
// on the calling thread.
//
// Change notifications: a handle opened with a window is told of every record created, changed
// or deleted through any other handle, of this program or of another one (the registration is
// kept in the object store, and the message travels by PostMessage): wParam is the record's id,
// lParam the database's. Changes made through the handle itself are not reported to it.
//
// Strings are wchar_t here and stored as text; lengths and sizes of the buffers that
// CeReadRecordProps fills count in bytes of this process's layout.

#include "platform/base/Handle.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#ifndef ERROR_DUP_NAME
#define ERROR_DUP_NAME 52L
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168L
#endif

using CEOID = DWORD;
using PCEOID = CEOID*;
using CEPROPID = DWORD;
using PCEPROPID = CEPROPID*;

#define TypeFromPropID(propid) LOWORD(propid)

// Property types (the low word of a CEPROPID).
#define CEVT_I2 2
#define CEVT_I4 3
#define CEVT_BOOL 11
#define CEVT_UI2 18
#define CEVT_UI4 19
#define CEVT_LPWSTR 31
#define CEVT_FILETIME 64
#define CEVT_BLOB 65

struct CEBLOB {
    DWORD dwCount;
    LPBYTE lpb;
};

union CEVALUNION {
    short iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    FILETIME filetime;
    LPWSTR lpwstr;
    CEBLOB blob;
    BOOL boolVal;
};

struct CEPROPVAL {
    CEPROPID propid;
    WORD wLenData;
    WORD wFlags;
    CEVALUNION val;
};
using PCEPROPVAL = CEPROPVAL*;

// CEPROPVAL.wFlags
#define CEDB_PROPNOTFOUND 0x0100
#define CEDB_PROPDELETE 0x0200

// Largest string or blob of one property, and of one record, in bytes as the handheld counts
// them (UTF-16 for strings, terminator included).
#define CEDB_MAXDATABLOCKSIZE 4092
#define CEDB_MAXPROPDATASIZE (CEDB_MAXDATABLOCKSIZE * 16)
#define CEDB_MAXRECORDSIZE (128 * 1024)

struct SORTORDERSPEC {
    CEPROPID propid;
    DWORD dwFlags;
};

#define CEDB_SORT_DESCENDING 0x00000001
#define CEDB_SORT_CASEINSENSITIVE 0x00000002
#define CEDB_SORT_UNKNOWNFIRST 0x00000004
#define CEDB_SORT_GENERICORDER 0x00000008

#define CEDB_MAXSORTORDER 4
#define CEDB_MAXDBASENAMELEN 32

struct CEDBASEINFO {
    DWORD dwFlags;
    WCHAR szDbaseName[CEDB_MAXDBASENAMELEN];
    DWORD dwDbaseType;
    WORD wNumRecords;
    WORD wNumSortOrder;
    DWORD dwSize;
    FILETIME ftLastModified;
    SORTORDERSPEC rgSortSpecs[CEDB_MAXSORTORDER];
};
using PCEDBASEINFO = CEDBASEINFO*;

// CEDBASEINFO.dwFlags: which members are valid.
#define CEDB_VALIDNAME 0x0001
#define CEDB_VALIDTYPE 0x0002
#define CEDB_VALIDSORTSPEC 0x0004
#define CEDB_VALIDMODTIME 0x0008
#define CEDB_VALIDDBFLAGS 0x0010
#define CEDB_VALIDCREATE (CEDB_VALIDNAME | CEDB_VALIDTYPE | CEDB_VALIDSORTSPEC | CEDB_VALIDDBFLAGS)
#define CEDB_NOCOMPRESS 0x00010000

struct CERECORDINFO {
    CEOID oidParent;
};

#define OBJTYPE_INVALID 0
#define OBJTYPE_FILE 1
#define OBJTYPE_DIRECTORY 2
#define OBJTYPE_DATABASE 3
#define OBJTYPE_RECORD 4

// Only the object kinds of this object store (databases and records) are described.
struct CEOIDINFO {
    WORD wObjType;
    WORD wPad;
    union {
        CEDBASEINFO infDatabase;
        CERECORDINFO infRecord;
    };
};

// The volume of the Ex calls; only the object store itself exists here.
struct CEGUID {
    DWORD Data1;
    DWORD Data2;
    DWORD Data3;
    DWORD Data4;
};
using PCEGUID = CEGUID*;

// CeOpenDatabase flags.
#define CEDB_AUTOINCREMENT 0x00000001

// CeOpenDatabaseEx's notification request. Only the window of the plain notifications below is
// supported; CEDB_EXNOTIFICATION is refused with ERROR_NOT_SUPPORTED.
struct CENOTIFYREQUEST {
    DWORD dwSize;
    HWND hwnd;
    DWORD dwFlags;
    HANDLE hHeap;
    DWORD dwParam;
};
#define CEDB_EXNOTIFICATION 0x00000001

// CeSeekDatabase kinds.
#define CEDB_SEEK_CEOID 0x00000001
#define CEDB_SEEK_BEGINNING 0x00000002
#define CEDB_SEEK_END 0x00000004
#define CEDB_SEEK_CURRENT 0x00000008
#define CEDB_SEEK_VALUESMALLER 0x00000010
#define CEDB_SEEK_VALUEFIRSTEQUAL 0x00000020
#define CEDB_SEEK_VALUEGREATER 0x00000040
#define CEDB_SEEK_VALUENEXTEQUAL 0x00000080

// CeReadRecordProps flags.
#define CEDB_ALLOWREALLOC 0x00000001

// Change notifications posted to the window of a handle.
#define DB_CEOID_CREATED (WM_USER + 0x1)
#define DB_CEOID_DATABASE_DELETED (WM_USER + 0x2)
#define DB_CEOID_RECORD_DELETED (WM_USER + 0x3)
#define DB_CEOID_FILE_DELETED (WM_USER + 0x4)
#define DB_CEOID_DIRECTORY_DELETED (WM_USER + 0x5)
#define DB_CEOID_CHANGED (WM_USER + 0x6)
#ifndef WM_USER
#define WM_USER 0x0400
#endif

// 0 on failure (ERROR_DUP_NAME for a name in use, ERROR_INVALID_PARAMETER for an empty or
// over-long name or more than four sort orders).
CEOID CeCreateDatabase(LPCWSTR lpszName, DWORD dwDbaseType, WORD wNumSortOrder,
                       const SORTORDERSPEC* rgSortSpecs);
// Takes name, type, sort orders and flags from `lpCEDBInfo` (members named by its dwFlags).
CEOID CeCreateDatabaseEx(PCEGUID pguid, const CEDBASEINFO* lpCEDBInfo);

// Opens by id (*poid != 0) or by name (then sets *poid). `propid` 0 walks in creation order;
// any other must be one of the database's sort orders. INVALID_HANDLE_VALUE on failure
// (ERROR_FILE_NOT_FOUND for no such database, ERROR_INVALID_PARAMETER otherwise). The seek
// position starts at the first record. CloseHandle closes it.
HANDLE CeOpenDatabase(PCEOID poid, LPCWSTR lpszName, CEPROPID propid, DWORD dwFlags,
                      HWND hwndNotify);
HANDLE CeOpenDatabaseEx(PCEGUID pguid, PCEOID poid, LPCWSTR lpszName, CEPROPID propid,
                        DWORD dwFlags, const CENOTIFYREQUEST* pRequest);

// Moves the seek position and answers the record's id, or 0 with the position unchanged
// (ERROR_NO_MORE_ITEMS past either end, ERROR_NOT_FOUND for no matching record or id).
// `dwValue` is: the record id (CEDB_SEEK_CEOID); a count of records from the start, the end or
// the current record (BEGINNING, END: both count forward/backward as non-negative; CURRENT:
// signed, as the handheld's DWORD); or the address of a CEPROPVAL of the sort property (VALUE
// kinds). VALUESMALLER and VALUEGREATER compare values, whatever the direction of the order;
// records without the sort property never match a value. A current record deleted meanwhile
// still marks its place: CURRENT +1 then goes to the record that followed it.
// `lpdwIndex` (may be null) receives the record's index in the handle's order.
CEOID CeSeekDatabase(HANDLE hDatabase, DWORD dwSeekType, DWORD_PTR dwValue, LPDWORD lpdwIndex);

// Reads the properties `rgPropID` (all of them when null) of the current record into
// *lplpBuffer: *lpcPropID CEPROPVALs, then the strings and blobs they point to. Missing ones
// come back with CEDB_PROPNOTFOUND. With CEDB_ALLOWREALLOC a null or small *lplpBuffer is
// (re)allocated with LocalAlloc/LocalReAlloc; the caller frees it with LocalFree. Without it, a
// small buffer fails with ERROR_INSUFFICIENT_BUFFER and *lpcbBuffer set to the size needed.
// Answers the record's id, 0 on failure (ERROR_NO_DATA when there is no current record).
// With CEDB_AUTOINCREMENT the position then moves to the next record.
CEOID CeReadRecordProps(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, const CEPROPID* rgPropID,
                        LPBYTE* lplpBuffer, LPDWORD lpcbBuffer);
// As CeReadRecordProps; only the local heap (hHeap null) is supported.
CEOID CeReadRecordPropsEx(HANDLE hDbase, DWORD dwFlags, LPWORD lpcPropID, const CEPROPID* rgPropID,
                          LPBYTE* lplpBuffer, LPDWORD lpcbBuffer, HANDLE hHeap);

// Writes the given properties to record `oidRecord` (the others stay as they are), or to a new
// record when it is 0. CEDB_PROPDELETE in wFlags removes a property. Answers the record's id,
// 0 on failure (nothing written). The seek position does not move.
CEOID CeWriteRecordProps(HANDLE hDbase, CEOID oidRecord, WORD cPropID, const CEPROPVAL* rgPropVal);

BOOL CeDeleteRecord(HANDLE hDatabase, CEOID oidRecord);
// Fails with ERROR_SHARING_VIOLATION while this program has the database open.
BOOL CeDeleteDatabase(CEOID oid);

// Enumerates the databases of a type (0: all). CeFindNextDatabase answers 0 with
// ERROR_NO_MORE_ITEMS at the end. CloseHandle closes the enumeration.
HANDLE CeFindFirstDatabase(DWORD dwDbaseType);
CEOID CeFindNextDatabase(HANDLE hEnum);

BOOL CeOidGetInfo(CEOID oid, CEOIDINFO* oidInfo);

namespace platform::store {

// Groups the writes of the calling thread into one transaction, for speed (seeding, imports).
// Other threads of this program wait for their store calls until it ends; other programs go on
// reading. Notifications are posted once it commits. Destroyed without Commit, it undoes every
// write made under it.
class ObjectStoreBatch {
public:
    ObjectStoreBatch();
    ~ObjectStoreBatch();
    ObjectStoreBatch(const ObjectStoreBatch&) = delete;
    ObjectStoreBatch& operator=(const ObjectStoreBatch&) = delete;

    // ERROR_SUCCESS when the batch has begun.
    LONG Begun() const { return begun; }
    // ERROR_SUCCESS or the store's error (then nothing of the batch is kept).
    LONG Commit();

private:
    LONG begun;
    bool open;
};

// A number that changes whenever a record of the database changes, in any program; 0 when the
// database does not exist. Lets caches built over a database know when to rebuild.
std::uint64_t DatabaseVersion(CEOID database);

// Appends the ids of the records of `database` written or deleted after its version `since`
// (each once, in no particular order) and sets `version` to the version they bring it to.
// False when the store no longer remembers that far back or the database is gone: then read
// the database whole. Lets a cache over a database follow its changes one record at a time.
bool ChangedRecords(CEOID database, std::uint64_t since, std::uint64_t& version,
                    std::vector<CEOID>& records);

// Appends the records of `database` holding a telephone number whose dialable digits (see
// DialableDigits) are one of `forms` (empty ones match nothing), each with the property holding
// it. The store indexes the contacts database's telephone numbers as they are written, so this
// reads no other record. False on failure (the last error says why).
bool RecordsWithNumber(CEOID database, const std::vector<std::wstring>& forms,
                       std::vector<std::pair<CEOID, CEPROPID>>& found);

} // namespace platform::store

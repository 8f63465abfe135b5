#pragma once

// The contact records every contact list of the process shares, the file that keeps them
// between runs ("kv_new_adrbook.dat") and the number form they are compared in. A record is one
// block, the same in memory and in the file: a 40-byte header, then the name and each present
// entry as UTF-16LE texts with a terminating 0.

#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)
struct tagCONTACT {
    WORD length;           // the whole record in bytes, strings included
    short nameOffset;      // in characters of the string area; always 0
    short entryOffset[12]; // -1 when the contact has no entry i
    short selected;        // the entry shown in the list and used by default
    WORD unused;
    DWORD oid;      // the contact's object id in the contact store
    DWORD typeMask; // bit i: entry i is present
};
#pragma pack(pop)
static_assert(sizeof(tagCONTACT) == 40, "the record header is 40 bytes in the cache file");

namespace namestow {

constexpr int kEntryCount = 12;
constexpr int kTelephoneEntryCount = 9;
constexpr int kAllEntries = 4095;
constexpr int kAllTelephoneNumbers = 511;
constexpr int kContactCacheTag = -3;

// A new record; `entries` holds kEntryCount texts, an empty one meaning no such entry. Texts
// that would not fit the 16-bit length are cut, so a built record always reads back. Null when
// memory runs out.
tagCONTACT* BuildContact(const CString& name, const CString* entries, int selected, DWORD oid,
                         DWORD typeMask);
void FreeContact(tagCONTACT* record);
// A copy of a whole record (for the file reader's blocks and tests).
tagCONTACT* CopyContact(const void* bytes, std::size_t size);

CString ContactName(const tagCONTACT* record);
bool HasEntry(const tagCONTACT* record, int entry);
// Empty for an absent entry or an index outside 0..11.
CString ContactEntry(const tagCONTACT* record, int entry);

// True when `size` bytes hold one sound record: its length field equals `size`, every offset
// lies inside the string area and every text it starts ends there.
bool IsValidContact(const void* bytes, std::size_t size);

// The cache file's contents. A damaged file (any field out of range, short records, a count
// the bytes cannot hold) gives false and no records at all; a foreign tag or an empty file
// gives true and no records.
bool ReadContactCache(std::string_view bytes, std::vector<tagCONTACT*>& records);
std::string WriteContactCache(const std::vector<tagCONTACT*>& records);

// Reads and writes the file at a handheld path. Reading a missing file is an empty list.
bool LoadContactCacheFile(const CString& path, std::vector<tagCONTACT*>& records);
bool SaveContactCacheFile(const CString& path, const std::vector<tagCONTACT*>& records);

// Digits and "+" only, the country code removed, then leading zeros (keeping at least one
// character): the form numbers are compared in.
bool CompactNumber(CString& number);
int GetCountryCodeLength(const CString& text);

} // namespace namestow

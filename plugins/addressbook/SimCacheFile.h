#pragma once

// The file that keeps the SIM and phone-memory entries between runs ("kv_simadrbook.dat"): a
// count, then per entry the name and the number as archived strings, the index and the memory.

#include "gsm/NumberExtractor.h"

#include "platform/base/String.h"

#include <string>
#include <string_view>

namespace namestow {

// False, with no entries, for a damaged file (a negative or impossible count, a string longer
// than the bytes left, an unknown memory, bytes missing at the end); an empty file is true.
bool ReadSimCache(std::string_view bytes, CExtractorContactArray& entries);
std::string WriteSimCache(const CExtractorContactArray& entries);

bool LoadSimCacheFile(const CString& path, CExtractorContactArray& entries);
bool SaveSimCacheFile(const CString& path, const CExtractorContactArray& entries);

// An archived string in the 16-bit form (the byte 0xFF, the 16-bit 0xFFFE, the length, the
// UTF-16LE characters).
void AppendArchivedString(std::string& out, const CString& text);

// By name or number, without case; equal keys keep no particular order.
void SortSimEntries(CExtractorContactArray& entries, bool ascending, bool byName);

void DeleteSimEntries(CExtractorContactArray& entries);

} // namespace namestow

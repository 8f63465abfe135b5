// Any bytes as a SIM cache file: either no entries, or entries that write and read back the
// same.

#include "plugins/addressbook/SimCacheFile.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CExtractorContactArray entries;
    const bool read = namestow::ReadSimCache(bytes, entries);
    if (!read && entries.GetSize() != 0)
        std::abort();
    CExtractorContactArray again;
    if (!namestow::ReadSimCache(namestow::WriteSimCache(entries), again) ||
        again.GetSize() != entries.GetSize())
        std::abort();
    for (int i = 0; i < entries.GetSize(); ++i)
        if (again[i]->m_nIndex != entries[i]->m_nIndex ||
            again[i]->m_memoryType != entries[i]->m_memoryType)
            std::abort();
    namestow::DeleteSimEntries(again);
    namestow::DeleteSimEntries(entries);
    return 0;
}

// Any bytes as a contact cache file: either no records, or records that are whole and write
// back to the very bytes they were read from.

#include "plugins/addressbook/ContactRecord.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<tagCONTACT*> records;
    const bool read = namestow::ReadContactCache(bytes, records);
    if (!read && !records.empty())
        std::abort();
    for (tagCONTACT* record : records) {
        (void)namestow::ContactName(record);
        for (int entry = -1; entry <= namestow::kEntryCount; ++entry)
            (void)namestow::ContactEntry(record, entry);
    }
    if (!records.empty()) {
        const std::string written = namestow::WriteContactCache(records);
        if (written != bytes.substr(0, written.size()))
            std::abort();
    }
    for (tagCONTACT* record : records)
        namestow::FreeContact(record);
    return 0;
}

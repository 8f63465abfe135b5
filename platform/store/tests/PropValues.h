#pragma once

// Property values for the object store tests' writes.

#include "platform/store/ObjectStore.h"

namespace platform::testing {

// The text is not copied: it must outlive the write.
inline CEPROPVAL Text(CEPROPID id, const wchar_t* text) {
    CEPROPVAL value{};
    value.propid = id;
    value.val.lpwstr = const_cast<wchar_t*>(text);
    return value;
}

inline CEPROPVAL Number(CEPROPID id, LONG number) {
    CEPROPVAL value{};
    value.propid = id;
    value.val.lVal = number;
    return value;
}

// Deletes the property from the record.
inline CEPROPVAL Removed(CEPROPID id) {
    CEPROPVAL value{};
    value.propid = id;
    value.wFlags = CEDB_PROPDELETE;
    return value;
}

} // namespace platform::testing

#include "platform/base/Map.h"

#include "platform/base/Archive.h"

IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToOb, CObject, 0)

// Stored as the count and then key and value of each entry; loading adds to the entries
// already in the map, as the framework does.

void CMapStringToString::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        POSITION pos = GetStartPosition();
        while (pos != nullptr) {
            CString key;
            CString value;
            GetNextAssoc(pos, key, value);
            ar << key << value;
        }
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    for (int i = 0; i < count; ++i) {
        CString key;
        CString value;
        ar >> key >> value;
        SetAt(key, value);
    }
}

void CMapStringToOb::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        POSITION pos = GetStartPosition();
        while (pos != nullptr) {
            CString key;
            CObject* value = nullptr;
            GetNextAssoc(pos, key, value);
            ar << key << value;
        }
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    for (int i = 0; i < count; ++i) {
        CString key;
        CObject* value = nullptr;
        ar >> key >> value;
        SetAt(key, value);
    }
}

#include "platform/base/Map.h"

#include "platform/base/Archive.h"

IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToOb, CObject, 0)

namespace {

// Stored as the count and then key and value of each entry; loading adds to the entries
// already in the map, as the framework does.
template <class Value, class Map> void SerializeEntries(CArchive& ar, Map& map) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(map.GetCount()));
        POSITION pos = map.GetStartPosition();
        while (pos != nullptr) {
            CString key;
            Value value{};
            map.GetNextAssoc(pos, key, value);
            ar << key << value;
        }
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    for (int i = 0; i < count; ++i) {
        CString key;
        Value value{};
        ar >> key >> value;
        map.SetAt(key, value);
    }
}

} // namespace

void CMapStringToString::Serialize(CArchive& ar) {
    SerializeEntries<CString>(ar, *this);
}

void CMapStringToOb::Serialize(CArchive& ar) {
    SerializeEntries<CObject*>(ar, *this);
}

#include "platform/base/List.h"

#include "platform/base/Archive.h"

IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_SERIAL(CStringList, CObject, 0)

// Loading adds to the elements already in the list, as the framework does.

void CObList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetHeadPosition(); pos != nullptr;)
            ar << GetNext(pos);
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    for (int i = 0; i < count; ++i) {
        CObject* object = nullptr;
        ar >> object;
        AddTail(object);
    }
}

void CStringList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetCount()));
        for (POSITION pos = GetHeadPosition(); pos != nullptr;)
            ar << GetNext(pos);
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    for (int i = 0; i < count; ++i) {
        CString text;
        ar >> text;
        AddTail(text);
    }
}

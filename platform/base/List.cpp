#include "platform/base/List.h"

#include "platform/base/Archive.h"

IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_SERIAL(CStringList, CObject, 0)

namespace {

// Elements stored one by one after the count, each in its own archive form. Loading adds to the
// elements already in the list, as the framework does.
template <class Element, class List> void SerializeEach(CArchive& ar, List& list) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(list.GetCount()));
        for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
            ar << list.GetNext(pos);
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    for (int i = 0; i < count; ++i) {
        Element element{};
        ar >> element;
        list.AddTail(element);
    }
}

} // namespace

void CObList::Serialize(CArchive& ar) {
    SerializeEach<CObject*>(ar, *this);
}

void CStringList::Serialize(CArchive& ar) {
    SerializeEach<CString>(ar, *this);
}

#include "platform/base/Array.h"

#include "platform/base/Archive.h"

#include <algorithm>

IMPLEMENT_SERIAL(CByteArray, CObject, 0)
IMPLEMENT_SERIAL(CWordArray, CObject, 0)
IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_SERIAL(CObArray, CObject, 0)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)

namespace {

// Elements are loaded in pieces so that a damaged count costs no more memory than the data
// that is really there.
constexpr int loadPiece = 16 * 1024;

// Numbers stored as raw little-endian values after the count, as the framework does.
template <class TYPE> void SerializeNumbers(CArchive& ar, CArray<TYPE, TYPE>& array) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(array.GetSize()));
        ar.Write(array.GetData(), static_cast<UINT>(array.GetSize() * sizeof(TYPE)));
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    array.RemoveAll();
    for (int done = 0; done < count;) {
        const int piece = std::min(loadPiece, count - done);
        array.SetSize(done + piece);
        const UINT bytes = static_cast<UINT>(piece * sizeof(TYPE));
        if (ar.Read(array.GetData() + done, bytes) != bytes) {
            array.SetSize(done);
            AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        }
        done += piece;
    }
}

// Elements stored one by one after the count, each in its own archive form.
template <class Element, class Array> void SerializeEach(CArchive& ar, Array& array) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(array.GetSize()));
        for (int i = 0; i < array.GetSize(); ++i)
            ar << array.GetAt(i);
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    array.RemoveAll();
    for (int i = 0; i < count; ++i) {
        Element element{};
        ar >> element;
        array.Add(element);
    }
}

} // namespace

void CByteArray::Serialize(CArchive& ar) {
    SerializeNumbers(ar, *this);
}
void CWordArray::Serialize(CArchive& ar) {
    SerializeNumbers(ar, *this);
}
void CDWordArray::Serialize(CArchive& ar) {
    SerializeNumbers(ar, *this);
}

void CObArray::Serialize(CArchive& ar) {
    SerializeEach<CObject*>(ar, *this);
}

void CStringArray::Serialize(CArchive& ar) {
    SerializeEach<CString>(ar, *this);
}

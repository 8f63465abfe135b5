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
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
        for (int i = 0; i < GetSize(); ++i)
            ar << GetAt(i);
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    RemoveAll();
    for (int i = 0; i < count; ++i) {
        CObject* object = nullptr;
        ar >> object;
        Add(object);
    }
}

void CStringArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD>(GetSize()));
        for (int i = 0; i < GetSize(); ++i)
            ar << GetAt(i);
        return;
    }
    const int count = platform::detail::ReadElementCount(ar);
    RemoveAll();
    for (int i = 0; i < count; ++i) {
        CString text;
        ar >> text;
        Add(text);
    }
}

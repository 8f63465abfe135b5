#pragma once

// The framework's arrays: CArray and its named and typed-pointer forms.
//
// An index outside the array never reads or writes outside it: GetAt, ElementAt and
// operator[] then hand out a stand-in element holding the default value (writes to it are
// lost), SetAt and RemoveAt do nothing, and a negative size or index is ignored. The
// framework only asserts on such indexes in debug builds and corrupts memory otherwise.
// Elements are constructed, copied and destroyed as C++ objects, never moved as raw bytes.

#include "platform/base/Exception.h"
#include "platform/base/Object.h"
#include "platform/base/String.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace platform::detail {

// The stand-in for an element outside a container; reset to the default value on every use.
template <class TYPE> TYPE& OutOfRangeElement() {
    static thread_local TYPE scratch{};
    scratch = TYPE{};
    return scratch;
}

} // namespace platform::detail

template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject {
public:
    CArray() = default;
    ~CArray() override { RemoveAll(); }

    int GetSize() const { return m_nSize; }
    int GetCount() const { return m_nSize; }
    BOOL IsEmpty() const { return m_nSize == 0; }
    int GetUpperBound() const { return m_nSize - 1; }

    // nGrowBy: how many elements to add room for when the array must grow (-1 keeps the
    // current setting; the default grows by half, at least 4 elements).
    void SetSize(int nNewSize, int nGrowBy = -1);
    void FreeExtra() { Reallocate(m_nSize); }
    void RemoveAll() { Release(); }

    const TYPE& GetAt(int nIndex) const { return Element(nIndex); }
    TYPE& GetAt(int nIndex) { return Element(nIndex); }
    void SetAt(int nIndex, ARG_TYPE newElement) {
        if (IsValidIndex(nIndex))
            m_pData[nIndex] = newElement;
    }
    const TYPE& ElementAt(int nIndex) const { return Element(nIndex); }
    TYPE& ElementAt(int nIndex) { return Element(nIndex); }
    const TYPE& operator[](int nIndex) const { return Element(nIndex); }
    TYPE& operator[](int nIndex) { return Element(nIndex); }

    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }

    void SetAtGrow(int nIndex, ARG_TYPE newElement);
    int Add(ARG_TYPE newElement) {
        const int index = m_nSize;
        SetAtGrow(index, newElement);
        return index;
    }
    // Returns the index of the first appended element.
    int Append(const CArray& src);
    void Copy(const CArray& src);

    // Inserting at or past the end first grows the array to nIndex.
    void InsertAt(int nIndex, ARG_TYPE newElement, int nCount = 1);
    void InsertAt(int nStartIndex, const CArray* pNewArray);
    void RemoveAt(int nIndex, int nCount = 1);

private:
    bool IsValidIndex(int nIndex) const { return nIndex >= 0 && nIndex < m_nSize; }
    TYPE& Element(int nIndex) const {
        if (!IsValidIndex(nIndex))
            return platform::detail::OutOfRangeElement<TYPE>();
        return m_pData[nIndex];
    }
    void Reallocate(int nNewMax);
    void Release();

    TYPE* m_pData = nullptr;
    int m_nSize = 0;
    int m_nMaxSize = 0;
    int m_nGrowBy = -1;
};

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::Release() {
    if (m_pData != nullptr) {
        std::destroy_n(m_pData, m_nSize);
        ::operator delete (m_pData, std::align_val_t{alignof(TYPE)});
    }
    m_pData = nullptr;
    m_nSize = 0;
    m_nMaxSize = 0;
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::Reallocate(int nNewMax) {
    if (nNewMax == m_nMaxSize)
        return;
    if (nNewMax == 0) {
        Release();
        return;
    }
    auto* fresh =
        static_cast<TYPE*>(::operator new (sizeof(TYPE) * static_cast<std::size_t>(nNewMax),
                                           std::align_val_t{alignof(TYPE)}, std::nothrow));
    if (fresh == nullptr)
        AfxThrowMemoryException();
    if (m_pData != nullptr) {
        std::uninitialized_move_n(m_pData, m_nSize, fresh);
        std::destroy_n(m_pData, m_nSize);
        ::operator delete (m_pData, std::align_val_t{alignof(TYPE)});
    }
    m_pData = fresh;
    m_nMaxSize = nNewMax;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetSize(int nNewSize, int nGrowBy) {
    if (nGrowBy >= 0)
        m_nGrowBy = nGrowBy;
    if (nNewSize < 0)
        return;
    if (nNewSize == 0) {
        Release();
        return;
    }
    if (nNewSize > m_nMaxSize) {
        // Without a step of the caller's the room grows by half: a fixed step made an array of
        // a few hundred thousand elements copy itself over and over.
        constexpr int smallestGrowth = 4;
        int growBy = m_nGrowBy;
        if (growBy <= 0)
            growBy = std::max(m_nMaxSize / 2, smallestGrowth);
        const long long grown =
            (m_pData == nullptr) ? growBy : static_cast<long long>(m_nMaxSize) + growBy;
        Reallocate(static_cast<int>(std::clamp<long long>(grown, nNewSize, INT_MAX)));
    }
    if (nNewSize > m_nSize)
        std::uninitialized_value_construct_n(m_pData + m_nSize, nNewSize - m_nSize);
    else
        std::destroy_n(m_pData + nNewSize, m_nSize - nNewSize);
    m_nSize = nNewSize;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetAtGrow(int nIndex, ARG_TYPE newElement) {
    if (nIndex < 0)
        return;
    if (nIndex >= m_nSize) {
        if (nIndex == INT_MAX)
            AfxThrowMemoryException();
        // The element may live in this array; keep it across the reallocation.
        TYPE value(newElement);
        SetSize(nIndex + 1);
        m_pData[nIndex] = std::move(value);
        return;
    }
    m_pData[nIndex] = newElement;
}

template <class TYPE, class ARG_TYPE> int CArray<TYPE, ARG_TYPE>::Append(const CArray& src) {
    const int oldSize = m_nSize;
    const int count = src.m_nSize;
    if (static_cast<long long>(oldSize) + count > INT_MAX)
        AfxThrowMemoryException();
    SetSize(oldSize + count);
    // Indexing after SetSize also covers appending an array to itself.
    for (int i = 0; i < count; ++i)
        m_pData[oldSize + i] = src.m_pData[i];
    return oldSize;
}

template <class TYPE, class ARG_TYPE> void CArray<TYPE, ARG_TYPE>::Copy(const CArray& src) {
    if (&src == this)
        return;
    SetSize(src.m_nSize);
    std::copy_n(src.m_pData, src.m_nSize, m_pData);
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int nIndex, ARG_TYPE newElement, int nCount) {
    if (nIndex < 0 || nCount <= 0)
        return;
    const int oldSize = m_nSize;
    const long long end = static_cast<long long>(std::max(nIndex, oldSize)) + nCount;
    if (end > INT_MAX)
        AfxThrowMemoryException();
    TYPE value(newElement);
    if (nIndex >= oldSize) {
        SetSize(nIndex + nCount);
    } else {
        SetSize(oldSize + nCount);
        std::move_backward(m_pData + nIndex, m_pData + oldSize, m_pData + oldSize + nCount);
    }
    std::fill_n(m_pData + nIndex, nCount, value);
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int nStartIndex, const CArray* pNewArray) {
    if (pNewArray == nullptr || pNewArray->m_nSize == 0 || nStartIndex < 0)
        return;
    if (pNewArray == this) {
        CArray copy;
        copy.Copy(*this);
        InsertAt(nStartIndex, &copy);
        return;
    }
    const int count = pNewArray->m_nSize;
    InsertAt(nStartIndex, pNewArray->m_pData[0], count);
    std::copy_n(pNewArray->m_pData, count, m_pData + nStartIndex);
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::RemoveAt(int nIndex, int nCount) {
    if (nIndex < 0 || nCount < 0 || static_cast<long long>(nIndex) + nCount > m_nSize)
        return;
    std::move(m_pData + nIndex + nCount, m_pData + m_nSize, m_pData + nIndex);
    std::destroy_n(m_pData + m_nSize - nCount, nCount);
    m_nSize -= nCount;
}

// Arrays of pointers typed for their elements; the pointers are not owned.
template <class BASE_CLASS, class TYPE> class CTypedPtrArray : public BASE_CLASS {
public:
    TYPE GetAt(int nIndex) const { return static_cast<TYPE>(BASE_CLASS::GetAt(nIndex)); }
    TYPE& ElementAt(int nIndex) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(nIndex)); }
    void SetAt(int nIndex, TYPE ptr) { BASE_CLASS::SetAt(nIndex, ptr); }
    void SetAtGrow(int nIndex, TYPE newElement) { BASE_CLASS::SetAtGrow(nIndex, newElement); }
    int Add(TYPE newElement) { return BASE_CLASS::Add(newElement); }
    int Append(const CTypedPtrArray& src) { return BASE_CLASS::Append(src); }
    void Copy(const CTypedPtrArray& src) { BASE_CLASS::Copy(src); }
    void InsertAt(int nIndex, TYPE newElement, int nCount = 1) {
        BASE_CLASS::InsertAt(nIndex, newElement, nCount);
    }
    void InsertAt(int nStartIndex, CTypedPtrArray* pNewArray) {
        BASE_CLASS::InsertAt(nStartIndex, pNewArray);
    }
    TYPE operator[](int nIndex) const { return GetAt(nIndex); }
    TYPE& operator[](int nIndex) { return ElementAt(nIndex); }
};

// The named arrays. Their Serialize writes the element count (CArchive::WriteCount) and then
// the elements, as the framework does.
class CByteArray : public CArray<BYTE, BYTE> {
    DECLARE_SERIAL(CByteArray)
public:
    void Serialize(CArchive& ar) override;
};

class CWordArray : public CArray<WORD, WORD> {
    DECLARE_SERIAL(CWordArray)
public:
    void Serialize(CArchive& ar) override;
};

class CDWordArray : public CArray<DWORD, DWORD> {
    DECLARE_SERIAL(CDWordArray)
public:
    void Serialize(CArchive& ar) override;
};

// Not archived, as in the framework: UINT has no fixed size in the archive format.
class CUIntArray : public CArray<UINT, UINT> {
    DECLARE_DYNAMIC(CUIntArray)
};

class CPtrArray : public CArray<void*, void*> {
    DECLARE_DYNAMIC(CPtrArray)
};

// Holds the objects without owning them; Serialize stores and loads them with their classes.
class CObArray : public CArray<CObject*, CObject*> {
    DECLARE_SERIAL(CObArray)
public:
    void Serialize(CArchive& ar) override;
};

class CStringArray : public CArray<CString, const CString&> {
    DECLARE_SERIAL(CStringArray)
public:
    void Serialize(CArchive& ar) override;
};

#pragma once

// The framework's hash maps: CMap and its named forms.
//
// Besides its hash chains every map keeps its entries in one list in the order they were
// added; GetStartPosition/GetNextAssoc walk that list, so a walk visits every entry exactly
// once whatever is looked up, set or added meanwhile (added entries come at the end), and the
// entry just returned may be removed. The table grows as entries are added; the block size
// and InitHashTable are hints. String keys compare case-sensitively, as in the framework.

#include "platform/base/Array.h"
#include "platform/base/Object.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::detail {

inline UINT MixHash(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    return static_cast<UINT>(value);
}

} // namespace platform::detail

// Specialise for other key types, as with the framework.
template <class ARG_KEY> inline UINT HashKey(ARG_KEY key) {
    using Key = std::remove_cvref_t<ARG_KEY>;
    if constexpr (std::is_pointer_v<Key>)
        return platform::detail::MixHash(reinterpret_cast<std::uintptr_t>(key));
    else
        return platform::detail::MixHash(static_cast<std::uint64_t>(key));
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE> class CMap : public CObject {
protected:
    struct CAssoc {
        CAssoc* pNextInBucket;
        CAssoc* pNext; // in the order added
        CAssoc* pPrev;
        const CMap* owner;
        UINT nHashValue;
        KEY key;
        VALUE value;
    };

public:
    explicit CMap(int nBlockSize = 10) { (void)nBlockSize; }
    ~CMap() override { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
        const CAssoc* assoc = Find(key, HashKey<ARG_KEY>(key));
        if (assoc == nullptr)
            return FALSE;
        rValue = assoc->value;
        return TRUE;
    }
    // Adds the key with a default value when it is missing.
    VALUE& operator[](ARG_KEY key);
    void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
    BOOL RemoveKey(ARG_KEY key);
    void RemoveAll();

    POSITION GetStartPosition() const { return reinterpret_cast<POSITION>(m_pHead); }
    // A null or foreign position leaves the key and value alone and ends the walk.
    void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const;

    UINT GetHashTableSize() const { return static_cast<UINT>(m_buckets.size()); }
    void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) {
        (void)bAllocNow;
        if (hashSize > 0)
            Rehash(hashSize);
    }

private:
    static constexpr UINT defaultHashSize = 17;
    static constexpr int entriesPerBucket = 2;

    CAssoc* Find(ARG_KEY key, UINT hash) const {
        if (m_buckets.empty())
            return nullptr;
        for (CAssoc* assoc = m_buckets[hash % m_buckets.size()]; assoc != nullptr;
             assoc = assoc->pNextInBucket) {
            if (assoc->nHashValue == hash && assoc->key == key)
                return assoc;
        }
        return nullptr;
    }
    void Rehash(std::size_t hashSize) {
        std::vector<CAssoc*> buckets(hashSize, nullptr);
        for (CAssoc* assoc = m_pHead; assoc != nullptr; assoc = assoc->pNext) {
            CAssoc*& head = buckets[assoc->nHashValue % hashSize];
            assoc->pNextInBucket = head;
            head = assoc;
        }
        m_buckets.swap(buckets);
    }

    std::vector<CAssoc*> m_buckets;
    CAssoc* m_pHead = nullptr;
    CAssoc* m_pTail = nullptr;
    int m_nCount = 0;
};

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
VALUE& CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::operator[](ARG_KEY key) {
    const UINT hash = HashKey<ARG_KEY>(key);
    if (CAssoc* assoc = Find(key, hash))
        return assoc->value;
    if (m_buckets.empty())
        Rehash(defaultHashSize);
    else if (m_nCount >= static_cast<long long>(m_buckets.size()) * entriesPerBucket)
        Rehash(m_buckets.size() * 4 + 1);

    auto* assoc = new CAssoc{nullptr, nullptr, m_pTail, this, hash, KEY(key), VALUE{}};
    (m_pTail != nullptr ? m_pTail->pNext : m_pHead) = assoc;
    m_pTail = assoc;
    CAssoc*& bucket = m_buckets[hash % m_buckets.size()];
    assoc->pNextInBucket = bucket;
    bucket = assoc;
    ++m_nCount;
    return assoc->value;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
BOOL CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveKey(ARG_KEY key) {
    if (m_buckets.empty())
        return FALSE;
    const UINT hash = HashKey<ARG_KEY>(key);
    for (CAssoc** link = &m_buckets[hash % m_buckets.size()]; *link != nullptr;
         link = &(*link)->pNextInBucket) {
        CAssoc* assoc = *link;
        if (assoc->nHashValue != hash || !(assoc->key == key))
            continue;
        *link = assoc->pNextInBucket;
        (assoc->pPrev != nullptr ? assoc->pPrev->pNext : m_pHead) = assoc->pNext;
        (assoc->pNext != nullptr ? assoc->pNext->pPrev : m_pTail) = assoc->pPrev;
        --m_nCount;
        delete assoc;
        return TRUE;
    }
    return FALSE;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::RemoveAll() {
    CAssoc* assoc = m_pHead;
    while (assoc != nullptr) {
        CAssoc* next = assoc->pNext;
        delete assoc;
        assoc = next;
    }
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
    std::fill(m_buckets.begin(), m_buckets.end(), nullptr);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
void CMap<KEY, ARG_KEY, VALUE, ARG_VALUE>::GetNextAssoc(POSITION& rNextPosition, KEY& rKey,
                                                        VALUE& rValue) const {
    auto* assoc = reinterpret_cast<CAssoc*>(rNextPosition);
    if (rNextPosition == BEFORE_START_POSITION)
        assoc = m_pHead;
    if (assoc == nullptr || assoc->owner != this) {
        rNextPosition = nullptr;
        return;
    }
    rKey = assoc->key;
    rValue = assoc->value;
    rNextPosition = reinterpret_cast<POSITION>(assoc->pNext);
}

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
    DECLARE_DYNAMIC(CMapPtrToPtr)
public:
    explicit CMapPtrToPtr(int nBlockSize = 10) : CMap(nBlockSize) {}
};

class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
    DECLARE_DYNAMIC(CMapWordToPtr)
public:
    explicit CMapWordToPtr(int nBlockSize = 10) : CMap(nBlockSize) {}
};

// CString keys hash on their characters.
template <> inline UINT HashKey<const CString&>(const CString& key) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    const int length = key.GetLength();
    for (int i = 0; i < length; ++i) {
        hash ^= static_cast<std::uint32_t>(key.GetAt(i));
        hash *= 1099511628211ull;
    }
    return platform::detail::MixHash(hash);
}

template <> inline UINT HashKey<CString>(CString key) {
    return HashKey<const CString&>(key);
}

template <> inline UINT HashKey<LPCTSTR>(LPCTSTR key) {
    return HashKey<const CString&>(CString(key != nullptr ? key : L""));
}

class CMapStringToString : public CMap<CString, const CString&, CString, const CString&> {
    DECLARE_SERIAL(CMapStringToString)
public:
    explicit CMapStringToString(int nBlockSize = 10) : CMap(nBlockSize) {}
    void Serialize(CArchive& ar) override;
};

class CMapStringToPtr : public CMap<CString, const CString&, void*, void*> {
    DECLARE_DYNAMIC(CMapStringToPtr)
public:
    explicit CMapStringToPtr(int nBlockSize = 10) : CMap(nBlockSize) {}
};

// Holds the objects without owning them; Serialize stores and loads them with their classes.
class CMapStringToOb : public CMap<CString, const CString&, CObject*, CObject*> {
    DECLARE_SERIAL(CMapStringToOb)
public:
    explicit CMapStringToOb(int nBlockSize = 10) : CMap(nBlockSize) {}
    void Serialize(CArchive& ar) override;
};

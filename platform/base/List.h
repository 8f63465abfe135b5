/*
 * Keeps elements in separately allocated nodes linked both ways, with the head, tail and count
 * held in the list. Additions of single elements all pass through Link and single removals through
 * Unlink, which keep those three fields in step. Positions from callers are turned into nodes by
 * one checking method before use. The typed-pointer template only adds casts around such a list,
 * and the named classes fix the element type and the archive support.
 */
#pragma once

// The framework's doubly linked lists: CList and its named and typed-pointer forms.
//
// A POSITION is a node of the list. A null position, or one of another list, never reaches
// memory: GetAt, GetNext and GetPrev then hand out a stand-in element holding the default value
// (and GetNext/GetPrev set the position to null), SetAt and RemoveAt do nothing, and
// InsertBefore/InsertAfter add at the head/tail. Removing from an empty list gives the
// default value. A position stays valid until its own element is removed, so a walk may
// remove the element it has just passed or insert anywhere.

#include "platform/base/Array.h"
#include "platform/base/Object.h"

#include <utility>

template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
protected:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        // Set when the node is linked and unchanged after that; a position is accepted only by the
        // list named here.
        const CList* owner;
        TYPE data;
    };

public:
    // The block size is accepted but has no effect, since each element gets its own allocation.
    explicit CList(int nBlockSize = 10) { (void)nBlockSize; }
    ~CList() override { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return Data(m_pNodeHead); }
    const TYPE& GetHead() const { return Data(m_pNodeHead); }
    TYPE& GetTail() { return Data(m_pNodeTail); }
    const TYPE& GetTail() const { return Data(m_pNodeTail); }

    TYPE RemoveHead() { return Take(m_pNodeHead); }
    TYPE RemoveTail() { return Take(m_pNodeTail); }

    POSITION AddHead(ARG_TYPE newElement) { return Link(newElement, nullptr, m_pNodeHead); }
    POSITION AddTail(ARG_TYPE newElement) { return Link(newElement, m_pNodeTail, nullptr); }
    void AddHead(const CList* pNewList);
    void AddTail(const CList* pNewList);
    void RemoveAll();

    POSITION GetHeadPosition() const { return ToPosition(m_pNodeHead); }
    POSITION GetTailPosition() const { return ToPosition(m_pNodeTail); }

    // Returns the element at the position and then moves the position on. In a list of A and B,
    // starting at the head, the first call gives A, the second gives B and leaves the position
    // null, which ends the loop.
    TYPE& GetNext(POSITION& rPosition) { return Step(rPosition, true); }
    const TYPE& GetNext(POSITION& rPosition) const { return Step(rPosition, true); }
    TYPE& GetPrev(POSITION& rPosition) { return Step(rPosition, false); }
    const TYPE& GetPrev(POSITION& rPosition) const { return Step(rPosition, false); }

    TYPE& GetAt(POSITION position) { return Data(Node(position)); }
    const TYPE& GetAt(POSITION position) const { return Data(Node(position)); }
    void SetAt(POSITION pos, ARG_TYPE newElement) {
        if (CNode* node = Node(pos))
            node->data = newElement;
    }
    // The node is freed, so the position and any reference to its element must not be used
    // afterwards.
    void RemoveAt(POSITION position) {
        if (CNode* node = Node(position))
            Unlink(node);
    }

    // An unusable position falls back to the head here and to the tail in InsertAfter, so the
    // element is added in either case.
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
        CNode* node = Node(position);
        if (node == nullptr)
            return AddHead(newElement);
        return Link(newElement, node->pPrev, node);
    }
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
        CNode* node = Node(position);
        if (node == nullptr)
            return AddTail(newElement);
        return Link(newElement, node, node->pNext);
    }

    // The first match after startAfter (from the head when null).
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const;
    // The position of the nIndex-th element from the head, or null.
    POSITION FindIndex(int nIndex) const;

protected:
    static POSITION ToPosition(CNode* node) { return reinterpret_cast<POSITION>(node); }
    CNode* Node(POSITION position) const {
        auto* node = reinterpret_cast<CNode*>(position);
        // The order matters: the two special values are ruled out before owner is read. That read
        // goes through the position itself, so it must belong to a node that still exists.
        if (position == BEFORE_START_POSITION || node == nullptr || node->owner != this)
            return nullptr;
        return node;
    }
    static TYPE& Data(CNode* node) {
        return node != nullptr ? node->data : platform::detail::OutOfRangeElement<TYPE>();
    }
    // The position is advanced before the element is returned, which is why a caller may then
    // remove that element without losing its place.
    TYPE& Step(POSITION& rPosition, bool forward) const {
        CNode* node = Node(rPosition);
        if (node == nullptr) {
            rPosition = nullptr;
            return platform::detail::OutOfRangeElement<TYPE>();
        }
        rPosition = ToPosition(forward ? node->pNext : node->pPrev);
        return node->data;
    }
    // A null prev makes the node the new head and a null next the new tail; in an empty list both
    // are null and it becomes both. prev and next must be neighbours in this list.
    POSITION Link(ARG_TYPE newElement, CNode* prev, CNode* next) {
        // The element is copied before any link changes, so an exception from the copy leaves the
        // list as it was.
        auto* node = new CNode{next, prev, this, TYPE(newElement)};
        (prev != nullptr ? prev->pNext : m_pNodeHead) = node;
        (next != nullptr ? next->pPrev : m_pNodeTail) = node;
        ++m_nCount;
        return ToPosition(node);
    }
    // Joins the two neighbours, or moves the head or tail when a side has none, before freeing the
    // node. The node must belong to this list, or the count and ends go wrong.
    void Unlink(CNode* node) {
        (node->pPrev != nullptr ? node->pPrev->pNext : m_pNodeHead) = node->pNext;
        (node->pNext != nullptr ? node->pNext->pPrev : m_pNodeTail) = node->pPrev;
        --m_nCount;
        delete node;
    }
    // The value is moved out first because Unlink destroys the node that holds it.
    TYPE Take(CNode* node) {
        if (node == nullptr)
            return TYPE{};
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }

    CNode* m_pNodeHead = nullptr;
    CNode* m_pNodeTail = nullptr;
    int m_nCount = 0;
};

// Frees the nodes only; where the elements are pointers, the objects they point to are left alone.
template <class TYPE, class ARG_TYPE> void CList<TYPE, ARG_TYPE>::RemoveAll() {
    CNode* node = m_pNodeHead;
    while (node != nullptr) {
        // Read before the delete, since the link is lost with the node.
        CNode* next = node->pNext;
        delete node;
        node = next;
    }
    m_pNodeHead = m_pNodeTail = nullptr;
    m_nCount = 0;
}

template <class TYPE, class ARG_TYPE> void CList<TYPE, ARG_TYPE>::AddHead(const CList* pNewList) {
    if (pNewList == nullptr)
        return;
    // Walk from the tail so the added elements keep their order; a list added to itself is
    // walked only over its original elements.
    CNode* node = pNewList->m_pNodeTail;
    // Both limits are taken before anything is added. Adding A, B to a list holding C puts B in
    // front, then A, giving A, B, C.
    CNode* const stop = pNewList->m_pNodeHead;
    const int count = pNewList->m_nCount;
    for (int i = 0; i < count && node != nullptr; ++i) {
        CNode* prev = node->pPrev;
        AddHead(node->data);
        if (node == stop)
            break;
        node = prev;
    }
}

template <class TYPE, class ARG_TYPE> void CList<TYPE, ARG_TYPE>::AddTail(const CList* pNewList) {
    if (pNewList == nullptr)
        return;
    CNode* node = pNewList->m_pNodeHead;
    // The original count ends the walk when a list is added to itself: A, B becomes A, B, A, B.
    // Without it the walk would keep reaching the elements it had just appended.
    const int count = pNewList->m_nCount;
    for (int i = 0; i < count && node != nullptr; ++i) {
        CNode* next = node->pNext;
        AddTail(node->data);
        node = next;
    }
}

template <class TYPE, class ARG_TYPE>
POSITION CList<TYPE, ARG_TYPE>::Find(ARG_TYPE searchValue, POSITION startAfter) const {
    // Passing each result back as startAfter visits every match in turn. A startAfter that this
    // list does not own gives null, not a search from the head.
    CNode* node = m_pNodeHead;
    if (startAfter != nullptr) {
        CNode* start = Node(startAfter);
        if (start == nullptr)
            return nullptr;
        node = start->pNext;
    }
    for (; node != nullptr; node = node->pNext) {
        if (node->data == searchValue)
            return ToPosition(node);
    }
    return nullptr;
}

template <class TYPE, class ARG_TYPE> POSITION CList<TYPE, ARG_TYPE>::FindIndex(int nIndex) const {
    if (nIndex < 0 || nIndex >= m_nCount)
        return nullptr;
    // The index counts from 0 and the walk always starts at the head, so index 2 takes two steps
    // and a loop over indexes costs far more than one over positions.
    CNode* node = m_pNodeHead;
    while (nIndex-- > 0)
        node = node->pNext;
    return ToPosition(node);
}

// Lists of pointers typed for their elements; the pointers are not owned.
template <class BASE_CLASS, class TYPE> class CTypedPtrList : public BASE_CLASS {
public:
    explicit CTypedPtrList(int nBlockSize = 10) : BASE_CLASS(nBlockSize) {}

    // The non-const forms return the stored slot itself viewed as TYPE, so assigning to the result
    // changes the list. This needs the base pointer and the TYPE pointer to have the same
    // representation. The const forms return a converted copy.
    TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetHead()); }
    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetTail()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
    // The additions declared here hide the base's overloads of the same name, so only a TYPE or a
    // list of this same typed class can be added through this class.
    POSITION AddHead(TYPE newElement) { return BASE_CLASS::AddHead(newElement); }
    POSITION AddTail(TYPE newElement) { return BASE_CLASS::AddTail(newElement); }
    void AddHead(CTypedPtrList* pNewList) { BASE_CLASS::AddHead(pNewList); }
    void AddTail(CTypedPtrList* pNewList) { BASE_CLASS::AddTail(pNewList); }
    TYPE& GetNext(POSITION& rPosition) {
        return reinterpret_cast<TYPE&>(BASE_CLASS::GetNext(rPosition));
    }
    TYPE GetNext(POSITION& rPosition) const {
        return static_cast<TYPE>(BASE_CLASS::GetNext(rPosition));
    }
    TYPE& GetPrev(POSITION& rPosition) {
        return reinterpret_cast<TYPE&>(BASE_CLASS::GetPrev(rPosition));
    }
    TYPE GetPrev(POSITION& rPosition) const {
        return static_cast<TYPE>(BASE_CLASS::GetPrev(rPosition));
    }
    TYPE& GetAt(POSITION position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetAt(position)); }
    TYPE GetAt(POSITION position) const { return static_cast<TYPE>(BASE_CLASS::GetAt(position)); }
    void SetAt(POSITION pos, TYPE newElement) { BASE_CLASS::SetAt(pos, newElement); }
    POSITION InsertBefore(POSITION position, TYPE newElement) {
        return BASE_CLASS::InsertBefore(position, newElement);
    }
    POSITION InsertAfter(POSITION position, TYPE newElement) {
        return BASE_CLASS::InsertAfter(position, newElement);
    }
};

// Has run-time class information but no Serialize of its own, unlike the two lists below.
class CPtrList : public CList<void*, void*> {
    DECLARE_DYNAMIC(CPtrList)
public:
    explicit CPtrList(int nBlockSize = 10) : CList(nBlockSize) {}
};

// Holds the objects without owning them; Serialize stores and loads them with their classes.
class CObList : public CList<CObject*, CObject*> {
    DECLARE_SERIAL(CObList)
public:
    explicit CObList(int nBlockSize = 10) : CList(nBlockSize) {}
    void Serialize(CArchive& ar) override;
};

// Holds the strings by value: each node has its own CString, and Find compares by CString's
// equality operator.
class CStringList : public CList<CString, const CString&> {
    DECLARE_SERIAL(CStringList)
public:
    explicit CStringList(int nBlockSize = 10) : CList(nBlockSize) {}
    void Serialize(CArchive& ar) override;
};

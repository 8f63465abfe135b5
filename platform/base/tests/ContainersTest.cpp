/*
 * Exercises the array, list and map containers through GoogleTest, using their public calls and
 * comparing the outcome with plain standard containers or literal values. Two helper templates
 * flatten an array or a list into a vector of int, so one comparison checks both content and
 * order. Out-of-range indexes, foreign positions and null arguments are part of the tested
 * contract: they yield default values or leave the container alone. Tests that hold objects
 * instead of numbers share one static instance counter, which has to be back at zero when their
 * containers are gone.
 */
#include "platform/base/Array.h"
#include "platform/base/List.h"
#include "platform/base/Map.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Counts live instances, so a missed destructor or a raw byte copy shows.
struct Counted {
    // Shared by the tests in this program that use the type, so they check for zero before they
    // start; a leak in one would otherwise distort the next one's numbers.
    static inline int live = 0;
    std::string text = "a text long enough to live on the heap, not in the object";
    int value = 0;

    Counted() { ++live; }
    // Not explicit, so an int can become an element implicitly. The constructors written here add
    // one each and the destructor takes one off.
    Counted(int v) : value(v) { ++live; }
    Counted(const Counted& other) : text(other.text), value(other.value) { ++live; }
    // Assignment overwrites an object that is already counted, so it must leave the counter alone.
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
    // Equality looks at the number alone; a damaged text has to be checked separately.
    bool operator==(const Counted& other) const { return value == other.value; }
};

// The cast to int lets arrays of bytes be compared with the same kind of vector as arrays of int.
template <class Array> std::vector<int> valuesOf(const Array& array) {
    std::vector<int> values;
    for (int i = 0; i < array.GetSize(); ++i)
        values.push_back(static_cast<int>(array[i]));
    return values;
}

// GetNext returns the element at the position and moves the position on, so the loop has no step
// of its own and ends when the position turns null.
template <class List> std::vector<int> valuesOfList(const List& list) {
    std::vector<int> values;
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        values.push_back(list.GetNext(pos));
    return values;
}

// Clears first, so the array ends up as 0 to count-1 whatever it held. Each value equals its
// index, which makes shifted elements easy to spot in the expected lists.
void fill(CArray<int, int>& array, int count) {
    array.RemoveAll();
    for (int i = 0; i < count; ++i)
        array.Add(i);
}

TEST(Array, GrowByReservesRoomSoElementsStayInPlace) {
    CArray<int, int> array;
    // The second argument is the growth step: no elements yet, but room is taken ten at a time.
    array.SetSize(0, 10);
    array.Add(0);
    // Taken after the first Add, because an empty array may have no block yet to point to.
    const int* data = array.GetData();
    for (int i = 1; i < 10; ++i)
        array.Add(i);
    EXPECT_EQ(array.GetData(), data); // ten fit in the first block
    EXPECT_EQ(array.GetSize(), 10);
    EXPECT_EQ(array.GetUpperBound(), 9);

    // Shrinking to 3 drops the values 3 and 4. Growing to 5 again must give fresh zeros at those
    // indexes and not the old numbers.
    array.SetSize(3);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{0, 1, 2}));
    array.SetSize(5);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{0, 1, 2, 0, 0})); // new elements are zero
    // A negative size is ignored, while size 0 also gives up the block, so GetData returns null.
    array.SetSize(-1);
    EXPECT_EQ(array.GetSize(), 5);
    array.SetSize(0);
    EXPECT_TRUE(array.IsEmpty());
    EXPECT_EQ(array.GetData(), nullptr);
}

TEST(Array, InsertAndRemoveRanges) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the array passed in.
        void (*apply)(CArray<int, int>&);
        std::vector<int> expected;
    };
    // Every case starts from 0, 1, 2, 3, 4. Inserting two sixes at index 7 first fills indexes 5
    // and 6 with zeros, giving nine elements. A removal that reaches past the end is refused as a
    // whole: three elements from index 3 would need index 5, so nothing goes, not even 3 and 4.
    // When the array is inserted into itself, the source is its content before the call.
    const Case cases[] = {
        {"insert one in the middle", [](auto& a) { a.InsertAt(2, 9); }, {0, 1, 9, 2, 3, 4}},
        {"insert three at the head",
         [](auto& a) { a.InsertAt(0, 7, 3); },
         {7, 7, 7, 0, 1, 2, 3, 4}},
        {"insert at the end", [](auto& a) { a.InsertAt(5, 8); }, {0, 1, 2, 3, 4, 8}},
        {"insert past the end grows",
         [](auto& a) { a.InsertAt(7, 6, 2); },
         {0, 1, 2, 3, 4, 0, 0, 6, 6}},
        {"remove one", [](auto& a) { a.RemoveAt(1); }, {0, 2, 3, 4}},
        {"remove a range", [](auto& a) { a.RemoveAt(1, 3); }, {0, 4}},
        {"remove up to the end", [](auto& a) { a.RemoveAt(3, 2); }, {0, 1, 2}},
        {"remove nothing", [](auto& a) { a.RemoveAt(2, 0); }, {0, 1, 2, 3, 4}},
        {"insert another array",
         [](auto& a) {
             CArray<int, int> other;
             other.Add(10);
             other.Add(11);
             a.InsertAt(1, &other);
         },
         {0, 10, 11, 1, 2, 3, 4}},
        {"insert the array into itself",
         [](auto& a) { a.InsertAt(2, &a); },
         {0, 1, 0, 1, 2, 3, 4, 2, 3, 4}},
        {"append itself",
         [](auto& a) { EXPECT_EQ(a.Append(a), 5); },
         {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}},
        {"set at grow", [](auto& a) { a.SetAtGrow(6, 5); }, {0, 1, 2, 3, 4, 0, 5}},
        // Out of range: nothing happens.
        {"remove past the end", [](auto& a) { a.RemoveAt(3, 3); }, {0, 1, 2, 3, 4}},
        {"remove at the size", [](auto& a) { a.RemoveAt(5); }, {0, 1, 2, 3, 4}},
        {"remove a negative index", [](auto& a) { a.RemoveAt(-1); }, {0, 1, 2, 3, 4}},
        {"remove a negative count", [](auto& a) { a.RemoveAt(1, -2); }, {0, 1, 2, 3, 4}},
        {"insert at a negative index", [](auto& a) { a.InsertAt(-1, 9); }, {0, 1, 2, 3, 4}},
        {"insert a null array", [](auto& a) { a.InsertAt(1, nullptr); }, {0, 1, 2, 3, 4}},
        {"set at past the end", [](auto& a) { a.SetAt(5, 9); }, {0, 1, 2, 3, 4}},
        {"set at grow a negative index", [](auto& a) { a.SetAtGrow(-3, 9); }, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CArray<int, int> array;
        fill(array, 5);
        c.apply(array);
        EXPECT_EQ(valuesOf(array), c.expected);
    }
}

TEST(Array, OutOfRangeReadsGiveTheDefaultAndWritesAreLost) {
    CArray<int, int> array;
    EXPECT_EQ(array.GetAt(0), 0);
    fill(array, 3);
    EXPECT_EQ(array.GetAt(-1), 0);
    EXPECT_EQ(array[3], 0);
    // ElementAt and operator[] have to return a reference even for a bad index. What is written
    // through it must reach neither the elements nor a later out-of-range read, as the next lines
    // check.
    array.ElementAt(3) = 42;
    array[-5] = 42;
    EXPECT_EQ(array.GetAt(3), 0);
    EXPECT_EQ(valuesOf(array), (std::vector<int>{0, 1, 2}));

    CStringArray strings;
    strings.Add(L"one");
    EXPECT_TRUE(strings.GetAt(1).IsEmpty());
    strings[7] = L"lost";
    EXPECT_TRUE(strings[7].IsEmpty());
    EXPECT_EQ(strings.GetSize(), 1);
}

TEST(Array, ElementsAreConstructedCopiedAndDestroyedAsObjects) {
    ASSERT_EQ(Counted::live, 0);
    {
        CArray<Counted> array;
        // Four default elements are built here. The temporaries passed to Add below die at the end
        // of their statement, so forty additions make 44 live objects, and the value 39 lands at
        // index 4 + 39 = 43.
        array.SetSize(4);
        EXPECT_EQ(Counted::live, 4);
        for (int i = 0; i < 40; ++i) // several reallocations
            array.Add(Counted(i));
        EXPECT_EQ(Counted::live, 44);
        EXPECT_EQ(array[43].value, 39);
        EXPECT_EQ(array[43].text.size(), Counted().text.size());

        // Dropping the four default elements makes value and index equal again. The three inserted
        // copies then take indexes 10 to 12 and push the old element 10 to index 13.
        array.RemoveAt(0, 4);
        EXPECT_EQ(Counted::live, 40);
        array.InsertAt(10, Counted(-1), 3);
        EXPECT_EQ(Counted::live, 43);
        EXPECT_EQ(array[12].value, -1);
        EXPECT_EQ(array[13].value, 10);

        // An element of the array itself, added while the array moves to a bigger block.
        array.FreeExtra();
        // With no spare room left, Add must move to a new block while its argument still refers to
        // the old one, so the value has to be copied before the old block goes.
        array.Add(array[0]);
        EXPECT_EQ(array[array.GetUpperBound()].value, 0);
        // The same hazard by shifting: making room at the head moves the element the argument
        // refers to, yet both new elements must hold 5.
        array.InsertAt(0, array[5], 2);
        EXPECT_EQ(array[0].value, 5);

        CArray<Counted> copy;
        copy.Copy(array);
        // Both arrays now own 46 objects each, 92 together. Cutting one to 2 leaves 48, which
        // shows that the copy shares nothing with its source.
        EXPECT_EQ(Counted::live, 2 * array.GetSize());
        array.SetSize(2);
        EXPECT_EQ(Counted::live, 2 + copy.GetSize());
        array.RemoveAll();
        EXPECT_EQ(Counted::live, copy.GetSize());
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(Array, TypedPointerArraysHandOutTheirType) {
    struct Item {
        int id;
    };
    Item first{1};
    Item second{2};
    CTypedPtrArray<CPtrArray, Item*> items;
    items.Add(&first);
    items.InsertAt(0, &second);
    EXPECT_EQ(items[0]->id, 2);
    EXPECT_EQ(items.GetAt(1)->id, 1);
    // The reference has the item's own pointer type, so assigning through it needs no cast. The
    // array stores addresses and does not own the items, which live on the stack.
    items.ElementAt(1) = &second;
    EXPECT_EQ(items.GetAt(1), &second);
    EXPECT_EQ(items.GetAt(2), nullptr);

    CByteArray bytes;
    bytes.Add(0xFE);
    CDWordArray words;
    // Growing to index 2 from empty gives three elements. The value does not fit a signed 32-bit
    // int, so it is compared directly and not through valuesOf.
    words.SetAtGrow(2, 0xDEADBEEF);
    EXPECT_EQ(valuesOf(bytes), (std::vector<int>{0xFE}));
    EXPECT_EQ(words.GetSize(), 3);
    EXPECT_EQ(words[2], 0xDEADBEEFu);
}

TEST(List, WalksBothWaysAndFindsByValueAndIndex) {
    CList<int, int> list;
    for (int i = 1; i <= 4; ++i)
        list.AddTail(i);
    list.AddHead(0);
    EXPECT_EQ(valuesOfList(list), (std::vector<int>{0, 1, 2, 3, 4}));

    std::vector<int> backwards;
    for (POSITION pos = list.GetTailPosition(); pos != nullptr;)
        backwards.push_back(list.GetPrev(pos));
    EXPECT_EQ(backwards, (std::vector<int>{4, 3, 2, 1, 0}));

    EXPECT_EQ(list.GetHead(), 0);
    EXPECT_EQ(list.GetTail(), 4);
    EXPECT_EQ(list.GetCount(), 5);

    // The list is now 0, 1, 2, 3, 4, 2, with the value 2 at indexes 2 and 5. A search given a
    // start position begins after it; if it included that position, it would find the same element
    // forever.
    list.AddTail(2);
    const POSITION firstTwo = list.Find(2);
    ASSERT_NE(firstTwo, nullptr);
    const POSITION secondTwo = list.Find(2, firstTwo);
    ASSERT_NE(secondTwo, nullptr);
    EXPECT_NE(firstTwo, secondTwo);
    EXPECT_EQ(list.Find(2, secondTwo), nullptr);
    EXPECT_EQ(list.Find(9), nullptr);
    EXPECT_EQ(list.FindIndex(2), firstTwo);
    EXPECT_EQ(list.FindIndex(5), secondTwo);
    EXPECT_EQ(list.FindIndex(6), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);

    list.SetAt(firstTwo, 20);
    EXPECT_EQ(list.GetAt(firstTwo), 20);
    EXPECT_EQ(list.RemoveHead(), 0);
    EXPECT_EQ(list.RemoveTail(), 2);
    EXPECT_EQ(valuesOfList(list), (std::vector<int>{1, 20, 3, 4}));
}

TEST(List, InsertAndRemoveDuringAWalk) {
    CList<int, int> list;
    for (int i = 0; i < 6; ++i)
        list.AddTail(i);

    // Remove the odd elements and put a copy times ten after each even one, in one walk.
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
        // The position is kept before GetNext moves on, so the walk already stands on the
        // following element when the current one is removed.
        const POSITION current = pos;
        const int value = list.GetNext(pos);
        // An insertion lands between the current element and the one the walk goes to next, so it
        // is not visited. The value 2 puts 2 * 10 + 10 = 30 behind itself, then 3 is removed, and
        // the walk goes on at 4.
        if (value % 2 != 0)
            list.RemoveAt(current);
        else if (value < 10)
            list.InsertAfter(current, value * 10 + 10);
    }
    EXPECT_EQ(valuesOfList(list), (std::vector<int>{0, 10, 2, 30, 4, 50}));

    const POSITION head = list.GetHeadPosition();
    list.InsertBefore(head, -1);
    list.InsertBefore(nullptr, -2); // a null position means the head
    list.InsertAfter(nullptr, 99);  // and the tail
    EXPECT_EQ(valuesOfList(list), (std::vector<int>{-2, -1, 0, 10, 2, 30, 4, 50, 99}));
    EXPECT_EQ(list.GetCount(), 9);
}

TEST(List, AddsWholeListsAndIgnoresBadPositions) {
    CList<int, int> list;
    list.AddTail(1);
    list.AddTail(2);
    CList<int, int> other;
    other.AddTail(8);
    other.AddTail(9);

    // A list added at the head keeps its own order: 8, 9 and not 9, 8.
    list.AddHead(&other);
    list.AddTail(&other);
    EXPECT_EQ(valuesOfList(list), (std::vector<int>{8, 9, 1, 2, 8, 9}));

    // Adding a list to itself must stop at the elements it had before the call, or it would run on
    // forever. Two elements become four, then eight.
    other.AddTail(&other);
    other.AddHead(&other);
    EXPECT_EQ(valuesOfList(other), (std::vector<int>{8, 9, 8, 9, 8, 9, 8, 9}));
    list.AddTail(static_cast<CList<int, int>*>(nullptr));

    // A position of another list, or none, reaches nothing.
    POSITION foreign = other.GetHeadPosition();
    list.RemoveAt(foreign);
    list.SetAt(foreign, 5);
    EXPECT_EQ(list.GetAt(foreign), 0);
    // GetNext sets a position it does not know to null, so a walk with a wrong position ends. That
    // is why this call comes after the others that use it.
    EXPECT_EQ(list.GetNext(foreign), 0);
    EXPECT_EQ(foreign, nullptr);
    POSITION none = nullptr;
    EXPECT_EQ(list.GetPrev(none), 0);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(other.GetCount(), 8);

    CList<int, int> empty;
    EXPECT_EQ(empty.RemoveHead(), 0);
    EXPECT_EQ(empty.RemoveTail(), 0);
    EXPECT_EQ(empty.GetHead(), 0);
    EXPECT_EQ(empty.GetHeadPosition(), nullptr);
}

TEST(List, StringAndTypedListsKeepTheirElements) {
    ASSERT_EQ(Counted::live, 0);
    {
        CList<Counted> counted;
        counted.AddTail(Counted(1));
        counted.AddHead(Counted(0));
        EXPECT_EQ(Counted::live, 2);
        // The removed element is returned by value and lives until the end of this statement, so
        // the count is read in the next one.
        EXPECT_EQ(counted.RemoveHead().value, 0);
        EXPECT_EQ(Counted::live, 1);
    }
    // One element was still in the list when the scope closed; the list's destructor has to
    // destroy it.
    EXPECT_EQ(Counted::live, 0);

    CStringList names;
    names.AddTail(L"Anna");
    names.AddTail(L"anna");
    EXPECT_EQ(names.Find(L"anna"), names.FindIndex(1)); // compared with case

    int a = 1;
    int b = 2;
    CTypedPtrList<CPtrList, int*> pointers;
    pointers.AddTail(&a);
    pointers.AddTail(&b);
    POSITION pos = pointers.GetHeadPosition();
    EXPECT_EQ(*pointers.GetNext(pos), 1);
    EXPECT_EQ(*pointers.GetNext(pos), 2);
    EXPECT_EQ(pointers.RemoveTail(), &b);
}

TEST(Map, LooksUpSetsAndRemovesWithCaseSensitiveStringKeys) {
    CMapStringToString map;
    map.SetAt(L"Mobile", L"+4917012345");
    map[L"mobile"] = L"other";
    // Setting an existing key replaces its value, so three writes leave two entries: "Mobile" and
    // "mobile" are different keys.
    map.SetAt(L"Mobile", L"+4917099999");
    EXPECT_EQ(map.GetCount(), 2);

    CString value;
    EXPECT_TRUE(map.Lookup(L"Mobile", value));
    EXPECT_EQ(value, L"+4917099999");
    EXPECT_TRUE(map.Lookup(L"mobile", value));
    EXPECT_EQ(value, L"other");
    EXPECT_FALSE(map.Lookup(L"MOBILE", value));
    EXPECT_EQ(value, L"other"); // untouched on a miss

    EXPECT_TRUE(map.RemoveKey(L"mobile"));
    EXPECT_FALSE(map.RemoveKey(L"mobile"));
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_TRUE(map[L"new"].IsEmpty()); // operator[] adds a default value
    EXPECT_EQ(map.GetCount(), 2);
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    EXPECT_FALSE(map.Lookup(L"Mobile", value));

    CMap<int, int, CString, LPCTSTR> calls(10);
    calls.SetAt(1, L"key-1");
    // A negative key checks that the hash still leads to a valid bucket.
    calls.SetAt(-7, L"key-7");
    EXPECT_TRUE(calls.Lookup(-7, value));
    EXPECT_EQ(value, L"key-7");

    CMapWordToPtr handlers(10);
    int handler = 0;
    handlers.SetAt(0x0C, &handler);
    void* found = nullptr;
    EXPECT_TRUE(handlers.Lookup(0x0C, found));
    EXPECT_EQ(found, &handler);
    EXPECT_FALSE(handlers.Lookup(0x0D, found));
}

TEST(Map, WalkVisitsEveryEntryOnceWhileTheMapIsUsed) {
    CMapStringToPtr map;
    map.InitHashTable(7); // a small table, so adding entries regrows it during the walk
    constexpr int initial = 200;
    // The key is the decimal text of the number stored as the pointer, so the walk can tell an
    // entry by its value alone. Entry 0 stores a null pointer, which is a normal value.
    for (int i = 0; i < initial; ++i)
        map.SetAt(CString(std::to_wstring(i).c_str()), reinterpret_cast<void*>(intptr_t(i)));

    // A multiset keeps duplicates, so an entry visited twice shows up as a difference from the
    // plain set below.
    std::multiset<int> seen;
    int added = 0;
    POSITION pos = map.GetStartPosition();
    while (pos != nullptr) {
        CString key;
        void* value = nullptr;
        map.GetNextAssoc(pos, key, value);
        const int number = static_cast<int>(reinterpret_cast<intptr_t>(value));
        seen.insert(number);

        void* other = nullptr;
        EXPECT_TRUE(map.Lookup(L"1", other)); // never removed
        EXPECT_FALSE(map.Lookup(L"missing", other));
        if (number % 3 == 0) {
            EXPECT_TRUE(map.RemoveKey(key)); // the entry just returned
        }
        // Entries added here do not add more themselves, and the limit of 50 keeps the walk
        // finite. They carry 1000 to 1049, and the final count of 250 requires that the walk
        // reaches them too.
        if (number < initial && added < 50) {
            const int extra = 1000 + added++;
            map.SetAt(CString(std::to_wstring(extra).c_str()),
                      reinterpret_cast<void*>(intptr_t(extra)));
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(initial + 50));
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), seen.size()); // none twice
    EXPECT_GT(map.GetHashTableSize(), 7u);

    // A position the map never gave out ends the walk without touching the outputs.
    CMapStringToPtr other;
    POSITION foreign = other.GetStartPosition();
    other.SetAt(L"x", nullptr);
    // Taken again after an entry exists, because an empty map gives a null start position.
    foreign = other.GetStartPosition();
    CString key = L"unchanged";
    void* value = nullptr;
    map.GetNextAssoc(foreign, key, value);
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(key, L"unchanged");
}

} // namespace

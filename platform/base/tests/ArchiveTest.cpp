/*
 * Pins the byte format of CArchive and its answers to damaged input. The format tests write
 * through store, compare the bytes with a table written by hand, and read them back through load,
 * so a mistake made alike in both directions still shows. The failure tests use loadFailure, which
 * turns a thrown archive exception into its cause code. Contact and Fixed are the object classes
 * for the graph and schema cases. Containers do not own what they load, so each test deletes the
 * loaded objects itself.
 */
#include "platform/base/Archive.h"
#include "platform/base/Array.h"
#include "platform/base/File.h"
#include "platform/base/List.h"
#include "platform/base/Map.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

namespace archivetest {

// A serialisable class as the plug-ins write them, with an object reference inside.
class Contact : public CObject {
    DECLARE_SERIAL(Contact)
public:
    // Loading creates the object first and fills it through Serialize afterwards, so a
    // serialisable class needs a constructor without arguments.
    Contact() = default;
    Contact(const wchar_t* name, int index) : name(name), index(index) {}
    // The archive holds no field names or types, so both branches must keep the same order. The
    // partner goes through the archive's object references, which is why two contacts may point at
    // each other without endless recursion.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << name << index << partner;
        } else {
            // Remembers the schema number found in the record, so that tests can tell an old
            // record from a current one.
            loadedSchema = ar.GetObjectSchema();
            ar >> name >> index >> partner;
        }
    }
    CString name;
    int index = 0;
    CObject* partner = nullptr; // not owned
    UINT loadedSchema = 0;
};
// Records are written with schema 2. The VERSIONABLE_SCHEMA flag lets other numbers load as well
// and is not itself written to the record.
IMPLEMENT_SERIAL(Contact, CObject, VERSIONABLE_SCHEMA | 2)

class Fixed : public CObject {
    DECLARE_SERIAL(Fixed)
public:
    Fixed() = default;
};
// Without the versionable flag only schema 1 is accepted; any other number in a record ends in
// badSchema.
IMPLEMENT_SERIAL(Fixed, CObject, 1)

} // namespace archivetest

namespace {

using namespace archivetest;

Bytes store(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    CArchive ar(&file, CArchive::store, 512);
    write(ar);
    // The archive buffers what it is given, so it must be closed before the file's length and
    // contents are complete.
    ar.Close();
    Bytes bytes(file.GetLength());
    // Writing left the file position at the end, where a read would find nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// The file works on this function's own copy of the bytes, which outlives both file and archive.
// The file is declared before the archive, so the archive is destroyed first, while its file still
// exists.
void load(Bytes bytes, const std::function<void(CArchive&)>& read) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load, 512);
    read(ar);
}

// The cause of the archive exception that loading throws, or -1 when none is thrown.
int loadFailure(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
    // Framework exceptions are thrown as pointers and released with Delete, so the cause is copied
    // out before that. Exceptions of other types pass through to the test.
    try {
        load(bytes, read);
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// Repeats one 16-bit unit, low byte first: 0x20AC becomes AC 20.
Bytes utf16Units(int count, WORD unit) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(Archive, NumbersAreLittleEndianInTheHandheldSizes) {
    const Bytes bytes = store([](CArchive& ar) {
        // Each type has a fixed width whatever its size in memory: a LONG takes four bytes, so -2
        // is FE FF FF FF, and a wchar_t takes two. 1.5f has the bits 3FC00000 and is stored as 00
        // 00 C0 3F.
        ar << BYTE(0x12) << WORD(0x3456) << DWORD(0x789ABCDE) << LONG(-2) << short(-3) << L'\u00C4'
           << true << 1.5f << LONGLONG(0x0102030405060708) << 'x';
    });
    const Bytes expected = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF,
                            0xFF, 0xFD, 0xFF, 0xC4, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x3F,
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 'x'};
    EXPECT_EQ(bytes, expected);

    load(bytes, [](CArchive& ar) {
        BYTE b;
        WORD w;
        DWORD dw;
        LONG l;
        short s;
        wchar_t ch;
        bool flag;
        float f;
        LONGLONG ll;
        char c;
        // Nothing in the stream marks where a value ends, so the types must be read in the order
        // they were written.
        ar >> b >> w >> dw >> l >> s >> ch >> flag >> f >> ll >> c;
        EXPECT_EQ(b, 0x12);
        EXPECT_EQ(w, 0x3456);
        EXPECT_EQ(dw, 0x789ABCDEu);
        EXPECT_EQ(l, -2);
        EXPECT_EQ(s, -3);
        EXPECT_EQ(ch, L'\u00C4');
        EXPECT_TRUE(flag);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(ll, 0x0102030405060708);
        EXPECT_EQ(c, 'x');
    });
}

TEST(Archive, StringLengthFormsAtTheirBoundaries) {
    struct Case {
        int length;
        Bytes header;
    };
    // FF FE FF announces 16-bit text. The length follows in one byte up to 254; FF there means a
    // WORD follows, and FFFF in the WORD means a DWORD follows. So 255 is FF, FF 00. 0xFFFE
    // already needs the DWORD, because as a WORD after FF it is the marker for 16-bit text.
    const Case cases[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {1, {0xFF, 0xFE, 0xFF, 0x01}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x12345, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The two bytes of 0x20AC differ, so swapped bytes would show in the comparison.
        const CString text(L'\u20AC', c.length);
        const Bytes bytes = store([&](CArchive& ar) { ar << text; });
        EXPECT_EQ(bytes, concat(c.header, utf16Units(c.length, 0x20AC)));

        load(bytes, [&](CArchive& ar) {
            CString loaded;
            ar >> loaded;
            EXPECT_EQ(loaded.GetLength(), c.length);
            // EXPECT_EQ would print both strings on failure, up to 0x12345 characters each.
            EXPECT_TRUE(loaded == text);
        });
    }
}

TEST(Archive, CharactersBeyondSixteenBitsTravelAsSurrogatePairs) {
    const CString text(L"a\U0001F600b");
    const Bytes bytes = store([&](CArchive& ar) { ar << text; });
    // The length counts 16-bit units and not characters, hence 4 for three characters. U+1F600
    // less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
    const Bytes expected = {0xFF, 0xFE, 0xFF, 0x04, 'a', 0x00, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0x00};
    EXPECT_EQ(bytes, expected);
    load(bytes, [&](CArchive& ar) {
        CString loaded;
        ar >> loaded;
        EXPECT_EQ(loaded, text);
    });
}

TEST(Archive, EightBitStringsOfOlderFilesAreRead) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::wstring expected;
    };
    // Without the marker the length counts single bytes, which are turned into characters: E9
    // becomes U+00E9 and 80 becomes U+20AC. The longer lengths use the same escapes: FF, 00 01 is
    // 256, and FF, FF FF, 00 00 01 00 is 0x10000.
    const Case cases[] = {
        {"short", {0x03, 'a', 0xE9, 0x80}, L"a\u00E9\u20AC"},
        {"empty", {0x00}, L""},
        {"sixteen-bit length", concat({0xFF, 0x00, 0x01}, Bytes(256, 'z')),
         std::wstring(256, L'z')},
        {"thirty-two-bit length",
         concat({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}, Bytes(0x10000, 'q')),
         std::wstring(0x10000, L'q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.bytes, [&](CArchive& ar) {
            CString loaded;
            ar >> loaded;
            EXPECT_EQ(std::wstring(loaded.GetString()), c.expected);
            BYTE after = 0;
            EXPECT_EQ(ar.Read(&after, 1), 0u); // consumed exactly
        });
    }
}

// A file that cannot tell its length, as a device or pipe: loading must still not trust
// a length it has not seen the data for.
class UnsizedFile : public CMemFile {
public:
    using CMemFile::CMemFile;
    // Were this exception to leave the archive, the test's catch for CArchiveException would not
    // match it and the test would fail.
    DWORD GetLength() const override { AfxThrowNotSupportedException(); }
};

TEST(Archive, ShortAndHostileInputsFailCleanly) {
    auto readString = [](CArchive& ar) {
        CString s;
        ar >> s;
    };
    auto readStrings = [](CArchive& ar) {
        CStringArray strings;
        strings.Serialize(ar);
    };
    auto readBytes = [](CArchive& ar) {
        CByteArray bytes;
        bytes.Serialize(ar);
    };
    auto readDword = [](CArchive& ar) {
        DWORD value;
        ar >> value;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(CArchive&)> read;
        int cause;
    };
    // endOfFile means that the data ran out, generic that the length or count itself is refused. A
    // count of 0x00FFFFFF strings followed by a single 00 byte yields one empty string and then
    // endOfFile, while 0xFFFFFFFF strings are refused outright. The sixty-four-bit form is refused
    // even though the length it holds is only 1.
    const Case cases[] = {
        {"nothing at all", {}, readString, CArchiveException::endOfFile},
        {"half a number", {0x01, 0x02, 0x03}, readDword, CArchiveException::endOfFile},
        {"length escape only", {0xFF}, readString, CArchiveException::endOfFile},
        {"marker cut short", {0xFF, 0xFE}, readString, CArchiveException::endOfFile},
        {"wide length missing", {0xFF, 0xFE, 0xFF}, readString, CArchiveException::endOfFile},
        {"sixteen-bit length cut",
         {0xFF, 0xFE, 0xFF, 0xFF, 0x10},
         readString,
         CArchiveException::endOfFile},
        {"payload cut",
         {0xFF, 0xFE, 0xFF, 0x03, 'a', 0x00, 'b'},
         readString,
         CArchiveException::endOfFile},
        {"huge length, little data",
         {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0x00},
         readString,
         CArchiveException::endOfFile},
        {"sixty-four-bit length",
         {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0},
         readString,
         CArchiveException::generic},
        {"string count beyond the data",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00},
         readStrings,
         CArchiveException::endOfFile},
        {"string count no array can hold",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         readStrings,
         CArchiveException::generic},
        {"byte count beyond the data",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3},
         readBytes,
         CArchiveException::endOfFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFailure(c.bytes, c.read), c.cause);
    }

    // The same huge length from a file that cannot tell how much it holds.
    Bytes hostile = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0x00};
    UnsizedFile file(hostile.data(), static_cast<UINT>(hostile.size()));
    CArchive ar(&file, CArchive::load);
    // No cause is -1 here, so this value means that nothing was thrown, as in loadFailure.
    int cause = -1;
    try {
        readString(ar);
    } catch (CArchiveException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::endOfFile);
    ar.Abort();
}

TEST(Archive, CountsUseTheShortFormBelowTheEscape) {
    const Bytes bytes = store([](CArchive& ar) {
        ar.WriteCount(0);
        ar.WriteCount(0xFFFE);
        ar.WriteCount(0xFFFF);
        ar.WriteCount(0x12345678);
    });
    // A count is a WORD up to 0xFFFE; FFFF escapes to a DWORD. So 0xFFFF itself takes six bytes,
    // FF FF and then FF FF 00 00. Unlike a string length, 0xFFFE needs no escape here.
    const Bytes expected = {0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0x00, 0x00, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(bytes, expected);
    load(bytes, [](CArchive& ar) {
        EXPECT_EQ(ar.ReadCount(), 0u);
        EXPECT_EQ(ar.ReadCount(), 0xFFFEu);
        EXPECT_EQ(ar.ReadCount(), 0xFFFFu);
        EXPECT_EQ(ar.ReadCount(), 0x12345678u);
    });
}

TEST(Archive, NamedContainersSerialiseWithTheirCount) {
    CStringArray strings;
    strings.Add(L"ab");
    strings.Add(L"");
    CDWordArray numbers;
    numbers.Add(0x01020304);
    CStringList list;
    list.AddTail(L"x");
    CMapStringToString map;
    // A single entry keeps the expected bytes independent of the order in which a map is walked.
    map.SetAt(L"k", L"v");

    const Bytes bytes = store([&](CArchive& ar) {
        strings.Serialize(ar);
        numbers.Serialize(ar);
        list.Serialize(ar);
        map.Serialize(ar);
    });
    // Each container writes its count and then its elements, without a class name. An empty string
    // still takes four bytes, the marker and a zero length.
    const Bytes expected = {
        0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x02, 'a', 0x00, 'b',  0x00, 0xFF, 0xFE, 0xFF, 0x00, // array
        0x01, 0x00, 0x04, 0x03, 0x02, 0x01,                                                // dwords
        0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x01, 'x', 0x00,                                     // list
        0x01, 0x00, 0xFF, 0xFE, 0xFF, 0x01, 'k', 0x00, 0xFF, 0xFE, 0xFF, 0x01, 'v',  0x00, // map
    };
    EXPECT_EQ(bytes, expected);

    load(bytes, [](CArchive& ar) {
        // The containers start with content to show the difference: loading replaces what an array
        // holds, so the old string is gone, but adds to a list.
        CStringArray strings;
        strings.Add(L"replaced");
        CDWordArray numbers;
        CStringList list;
        list.AddTail(L"kept");
        CMapStringToString map;
        strings.Serialize(ar);
        numbers.Serialize(ar);
        list.Serialize(ar);
        map.Serialize(ar);
        // A failed ASSERT returns from this lambda only; it keeps the indexing below from running
        // past a shorter array.
        ASSERT_EQ(strings.GetSize(), 2);
        EXPECT_EQ(strings[0], L"ab");
        EXPECT_TRUE(strings[1].IsEmpty());
        ASSERT_EQ(numbers.GetSize(), 1);
        EXPECT_EQ(numbers[0], 0x01020304u);
        EXPECT_EQ(list.GetCount(), 2); // loading a list adds to it
        EXPECT_EQ(list.GetTail(), L"x");
        CString value;
        EXPECT_TRUE(map.Lookup(L"k", value));
        EXPECT_EQ(value, L"v");
    });
}

TEST(Archive, ObjectsAreStoredOnceWithTheirClassAndLoadedAsTheSameGraph) {
    Contact anna(L"Anna", 1);
    Contact ben(L"Ben", 2);
    anna.partner = &ben;
    ben.partner = &anna;
    CObArray objects;
    // Ben is already written as Anna's partner before the array reaches him, so his own slot holds
    // only a reference. The repeated Anna and the null cover the other kinds of slot.
    objects.Add(&anna);
    objects.Add(&ben);
    objects.Add(nullptr);
    objects.Add(&anna);

    const Bytes bytes = store([&](CArchive& ar) { objects.Serialize(ar); });
    // New classes and new objects share one numbering from 1: Contact is 1, Anna 2, Ben 3. FFFF
    // introduces a new class with its schema, name length and name. A known class is written as
    // its number with the top bit set, so class 1 is 01 80; a known object is its plain number,
    // and null is 0.
    const Bytes head = {0x04, 0x00, // count
                        0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 'C', 'o', 'n', 't', 'a', 'c',
                        't',                                                            // new class
                        0xFF, 0xFE, 0xFF, 0x04, 'A',  0,    'n', 0,   'n', 0,   'a', 0, // name
                        0x01, 0x00, 0x00, 0x00,                                         // index
                        0x01, 0x80};                                                    // class 1
    // Keeps the iterator arithmetic of the two comparisons within the bytes.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
    const Bytes tail = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00,  // Ben's index, Anna by reference
                        0x03, 0x00, 0x00, 0x00, 0x02, 0x00}; // Ben by reference, null, Anna
    EXPECT_EQ(Bytes(bytes.end() - tail.size(), bytes.end()), tail);

    load(bytes, [](CArchive& ar) {
        CObArray loaded;
        loaded.Serialize(ar);
        ASSERT_EQ(loaded.GetSize(), 4);
        auto* first = DYNAMIC_DOWNCAST(Contact, loaded[0]);
        auto* second = DYNAMIC_DOWNCAST(Contact, loaded[1]);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->name, L"Anna");
        EXPECT_EQ(second->index, 2);
        // The circle closes because an object gets its number before its fields are loaded: Ben's
        // record refers to number 2 while Anna is still being read.
        EXPECT_EQ(first->partner, second);
        EXPECT_EQ(second->partner, first);
        EXPECT_EQ(loaded[2], nullptr);
        EXPECT_EQ(loaded[3], first);
        EXPECT_EQ(first->loadedSchema, 2u);
        // Four slots hold only two objects; deleting by slot would free Anna twice.
        delete first;
        delete second;
    });
}

TEST(Archive, ObjectListsAndMapsKeepTheirObjectsAndAddToWhatIsLoaded) {
    Contact anna(L"Anna", 1);
    Contact ben(L"Ben", 2);
    CObList list;
    list.AddTail(&anna);
    // The cast picks the overload that adds one object; a bare nullptr would also fit the one that
    // adds a whole list.
    list.AddTail(static_cast<CObject*>(nullptr));
    list.AddTail(&ben);
    CMapStringToOb map;
    map.SetAt(L"first", &anna);
    map.SetAt(L"none", nullptr);
    // Both containers go into one archive and so share its object numbers: the map's Anna is a
    // reference to the list's Anna.
    const Bytes bytes = store([&](CArchive& ar) {
        list.Serialize(ar);
        map.Serialize(ar);
    });

    load(bytes, [](CArchive& ar) {
        // Lives on the stack and is merely held by the containers, so it is not among the objects
        // deleted at the end.
        Fixed kept;
        CObList loadedList;
        loadedList.AddTail(&kept);
        CMapStringToOb loadedMap;
        loadedMap.SetAt(L"kept", &kept);
        loadedList.Serialize(ar);
        loadedMap.Serialize(ar);
        // One element was there before and three were loaded. The map likewise goes from one entry
        // to three.
        ASSERT_EQ(loadedList.GetCount(), 4);
        // GetNext returns the element at pos and moves pos on, so the calls below must stay in
        // list order, the one for the null included.
        POSITION pos = loadedList.GetHeadPosition();
        EXPECT_EQ(loadedList.GetNext(pos), &kept);
        auto* first = DYNAMIC_DOWNCAST(Contact, loadedList.GetNext(pos));
        EXPECT_EQ(loadedList.GetNext(pos), nullptr);
        auto* second = DYNAMIC_DOWNCAST(Contact, loadedList.GetNext(pos));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->name, L"Anna");
        EXPECT_EQ(second->name, L"Ben");
        EXPECT_EQ(loadedMap.GetCount(), 3);
        CObject* value = nullptr;
        EXPECT_TRUE(loadedMap.Lookup(L"kept", value));
        EXPECT_EQ(value, &kept);
        EXPECT_TRUE(loadedMap.Lookup(L"first", value));
        EXPECT_EQ(value, first) << "one archive, one object for Anna";
        EXPECT_TRUE(loadedMap.Lookup(L"none", value));
        EXPECT_EQ(value, nullptr);
        delete first;
        delete second;
    });
}

TEST(Archive, DamagedObjectRecordsAreRefused) {
    auto readContact = [](CArchive& ar) {
        Contact* contact = nullptr;
        ar >> contact;
        delete contact;
    };
    auto readContactTwice = [](CArchive& ar) {
        Contact* first = nullptr;
        ar >> first;
        Contact* second = nullptr;
        // The second read is meant to throw. The first contact was already handed to the caller,
        // so it is deleted here before the exception goes on to loadFailure.
        try {
            ar >> second;
        } catch (...) {
            delete first;
            throw;
        }
        delete first;
        delete second;
    };
    // A complete contact with schema 2, an empty name, index 0 and no partner. Reading it makes
    // the class number 1 and the object number 2, which the last two cases below confuse on
    // purpose: 02 80 asks for class 2, and 01 00 asks for object 1.
    const Bytes contactRecord = {0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 'C', 'o', 'n', 't',  'a', 'c',
                                 't',  0xFF, 0xFE, 0xFF, 0x00, 0,    0,   0,   0,   0x00, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(CArchive&)> read;
        int cause;
    };
    // The class name of 255 characters has no bytes behind it, yet the cause is badClass and not
    // endOfFile: the length is refused before the name is read. Fixed in schema 1 is a valid
    // record, and fails only because a Contact was asked for.
    const Case cases[] = {
        {"unknown class",
         {0xFF, 0xFF, 0x01, 0x00, 0x03, 0x00, 'X', 'y', 'z'},
         readContact,
         CArchiveException::badClass},
        {"class name too long",
         {0xFF, 0xFF, 0x01, 0x00, 0xFF, 0x00},
         readContact,
         CArchiveException::badClass},
        {"other schema of a fixed class",
         {0xFF, 0xFF, 0x07, 0x00, 0x05, 0x00, 'F', 'i', 'x', 'e', 'd'},
         [](CArchive& ar) { ar.ReadObject(nullptr); },
         CArchiveException::badSchema},
        {"a different class than asked",
         {0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00, 'F', 'i', 'x', 'e', 'd'},
         readContact,
         CArchiveException::badClass},
        {"reference to nothing yet", {0x05, 0x00}, readContact, CArchiveException::badIndex},
        {"class tag naming an object", concat(contactRecord, {0x02, 0x80}), readContactTwice,
         CArchiveException::badIndex},
        {"object tag naming a class", concat(contactRecord, {0x01, 0x00}), readContactTwice,
         CArchiveException::badIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFailure(c.bytes, c.read), c.cause);
    }

    // A versionable class reads an older schema and is told which.
    Bytes older = contactRecord;
    // Bytes 2 and 3 hold the schema, low byte first, right after the FFFF of a new class; this
    // turns 2 into 1.
    older[2] = 0x01;
    load(older, [](CArchive& ar) {
        Contact* contact = nullptr;
        ar >> contact;
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->loadedSchema, 1u);
        delete contact;
    });
}

TEST(Archive, TextLinesAndModeErrors) {
    const Bytes bytes = store([](CArchive& ar) {
        ar.WriteString(L"first\r\n");
        ar.WriteString(L"second\n");
        ar.WriteString(L"last");
    });
    // Text lines carry neither length nor terminator: 7, 7 and 4 units of two bytes, 36 in all.
    EXPECT_EQ(bytes.size(), 2u * (7 + 7 + 4));
    load(bytes, [](CArchive& ar) {
        CString line;
        EXPECT_TRUE(ar.ReadString(line));
        EXPECT_EQ(line, L"first");
        wchar_t buffer[4];
        EXPECT_NE(ar.ReadString(buffer, 4), nullptr);
        EXPECT_EQ(std::wstring(buffer), L"sec");
        EXPECT_TRUE(ar.ReadString(line));
        EXPECT_EQ(line, L"last");
        // At the end the call answers false and also clears the line, so no text of the previous
        // one is left in it.
        EXPECT_FALSE(ar.ReadString(line));
        EXPECT_TRUE(line.IsEmpty());
    });

    // The empty input plays no part: the direction is checked, and storing into a loading archive
    // gives readOnly.
    EXPECT_EQ(loadFailure({}, [](CArchive& ar) { ar << 1; }), CArchiveException::readOnly);
    CMemFile file;
    // loadFailure opens archives for loading only, so the opposite mistake needs its own archive
    // and catch.
    CArchive ar(&file, CArchive::store);
    int cause = -1;
    try {
        int value;
        ar >> value;
    } catch (CArchiveException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::writeOnly);
}

TEST(Archive, ClosingALoadLeavesTheFileWhereLoadingStopped) {
    Bytes bytes = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    {
        CArchive ar(&file, CArchive::load);
        int first = 0;
        ar >> first;
        EXPECT_EQ(first, 1);
        // The archive reads ahead into its buffer, past the one number taken from it. Close moves
        // the file back to the first byte not consumed, offset 4, so that another reader can go on
        // from there.
        ar.Close();
    }
    EXPECT_EQ(file.GetPosition(), 4u);

    // Storing: nothing reaches the file before Flush or Close, then everything does.
    CMemFile target;
    CArchive ar(&target, CArchive::store, 4096);
    ar << DWORD(7);
    EXPECT_EQ(target.GetLength(), 0u);
    ar.Flush();
    EXPECT_EQ(target.GetLength(), 4u);
    ar << DWORD(8);
    // Abort drops what is still in the buffer: the 8 never arrives and the file keeps the four
    // bytes of the 7.
    ar.Abort();
    EXPECT_EQ(target.GetLength(), 4u);
}

} // namespace

namespace {

// `levels` lists, each holding the next; the innermost is empty. Four bytes a level after the
// first: the list class by reference and a count of one.
Bytes nestedLists(int levels) {
    // Opens the first list as a new class with schema 0 and a name of seven letters, which makes
    // CObList class number 1. Two levels come to 13 bytes here, 4 in the loop and 2 for the empty
    // innermost count, 19 in all.
    Bytes bytes = {0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00, 'C', 'O', 'b', 'L', 'i', 's', 't'};
    for (int level = 1; level < levels; ++level)
        bytes.insert(bytes.end(), {0x01, 0x00, 0x01, 0x80});
    bytes.insert(bytes.end(), {0x00, 0x00});
    return bytes;
}

void deleteNested(CObject* object) {
    // Goes down in a loop, so the depth costs no stack. The head is fetched before its list is
    // deleted, as deleting a list does not delete what it holds.
    while (auto* list = DYNAMIC_DOWNCAST(CObList, object)) {
        object = list->IsEmpty() ? nullptr : list->GetHead();
        delete list;
    }
}

TEST(Archive, NestingIsBoundedAndAFailedLoadFreesWhatItMade) {
    // As deep as allowed loads whole.
    load(nestedLists(CArchive::kMaxLoadDepth), [](CArchive& ar) {
        CObject* outer = ar.ReadObject(nullptr);
        int depth = 0;
        // Counts the outermost list as depth 1, the same way nestedLists counts its levels.
        for (CObject* at = outer; auto* list = DYNAMIC_DOWNCAST(CObList, at);
             at = list->IsEmpty() ? nullptr : list->GetHead())
            ++depth;
        EXPECT_EQ(depth, CArchive::kMaxLoadDepth);
        deleteNested(outer);
    });
    // One level deeper, or 400 KB of nesting, is a damaged archive: no stack overflow, and
    // the lists made so far are freed (the leak checker of the sanitised build watches).
    for (int levels : {CArchive::kMaxLoadDepth + 1, 100000}) {
        SCOPED_TRACE(levels);
        // The lambda never receives an object when ReadObject throws, so it has nothing to delete;
        // freeing the partial graph is left to the archive.
        EXPECT_EQ(loadFailure(nestedLists(levels), [](CArchive& ar) { ar.ReadObject(nullptr); }),
                  CArchiveException::generic);
    }

    // Whole objects loaded before the damage are freed with the half-made list around them.
    Contact anna(L"Anna", 1);
    Contact ben(L"Ben", 2);
    CObList people;
    people.AddTail(&anna);
    people.AddTail(&ben);
    // The cast stores the list as an object, with its class, which is the form ReadObject needs;
    // calling Serialize on it would write only the contents.
    Bytes bytes = store([&](CArchive& ar) { ar << static_cast<CObject*>(&people); });
    // Ben's record ends with four bytes of index and two for the null partner. Cutting three
    // leaves three bytes of the index, so loading stops in the middle of a number, when Anna is
    // already complete.
    bytes.resize(bytes.size() - 3); // Ben's record cut short
    EXPECT_EQ(loadFailure(bytes, [](CArchive& ar) { ar.ReadObject(nullptr); }),
              CArchiveException::endOfFile);
}

} // namespace

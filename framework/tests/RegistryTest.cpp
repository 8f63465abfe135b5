/*
 * These tests drive CRegistry through its string, number, binary, enumeration and deletion calls
 * and compare each result code and output with a fixed expectation. The fixture opens one key
 * inside a temporary device root, and the tests then work through the handle held by reg. Where
 * the stored form matters, a test goes round the class and uses the raw registry calls on that
 * same handle, so a mistake shared by the class's reader and writer cannot hide itself. Outputs
 * are usually preset to a marker value, which shows whether a call overwrote or kept them.
 */
#include "framework/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace {

const wchar_t* const kPath = L"Software\\Quorvane\\RegistryTest";

// GoogleTest builds a new fixture object for each TEST_F, so each test starts with its own root
// and a newly created key. Values left by one test are therefore not cleaned up by hand.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(reg.CreateKey(HKEY_LOCAL_MACHINE, kPath, KEY_ALL_ACCESS), ERROR_SUCCESS);
    }

    // Values written with the raw calls, so the reads are tested against independent writes.
    void RawSet(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        // For REG_SZ the size counts two bytes per wide character, whatever the size of wchar_t,
        // and the terminator is stored only if the caller counts it in.
        ASSERT_EQ(RegSetValueExW(reg.GetKey(), name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }

    // Walks the indexes from 0 up. The end is reported as success with an empty name, so both
    // conditions are needed to stop. An error also just ends the list, which is why callers check
    // the number of names.
    std::vector<CString> AllValueNames() {
        std::vector<CString> names;
        for (long i = 0;; ++i) {
            CString name;
            if (reg.EnumValue(i, name) != ERROR_SUCCESS || name.IsEmpty())
                break;
            names.push_back(name);
        }
        return names;
    }

    // Must stay declared before reg: members are destroyed in reverse order, so the key is closed
    // while the root still exists.
    platform::testing::TempDeviceRoot root;
    CRegistry reg;
};

TEST(RegistryNoKey, CloseWithoutKeyAndOperationsOnNoKey) {
    platform::testing::TempDeviceRoot root;
    CRegistry reg;
    EXPECT_EQ(reg.CloseKey(), ERROR_SUCCESS);
    // A failed read must leave the caller's text as it was, so a default can be put in the
    // variable beforehand.
    CString text = L"keep";
    EXPECT_NE(reg.GetStrValue(L"x", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"keep");
    EXPECT_NE(reg.SetNumValue(L"x", 1), ERROR_SUCCESS);
    EXPECT_NE(reg.GetLastError(), ERROR_SUCCESS);
    // A failed open reports its own error code, and the object still holds no key afterwards.
    EXPECT_EQ(reg.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Missing", KEY_ALL_ACCESS),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.GetKey(), nullptr);
}

TEST_F(RegistryTest, StringsRoundTripAndEmptyStringIsTwoBytes) {
    EXPECT_EQ(reg.SetStrValue(L"Name", L"Kestrune"), ERROR_SUCCESS);
    EXPECT_EQ(reg.SetStrValue(L"Empty", L""), ERROR_SUCCESS);
    CString value;
    EXPECT_EQ(reg.GetStrValue(L"Name", value), ERROR_SUCCESS);
    EXPECT_EQ(value, L"Kestrune");
    DWORD type = 0, size = 0;
    // A null data pointer asks for type and size only. The two bytes expected below are the single
    // UTF-16 terminator of the empty string.
    ASSERT_EQ(RegQueryValueExW(reg.GetKey(), L"Empty", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u);
    // value still holds "Kestrune" from the read above, so the empty result proves that the read
    // replaced it.
    EXPECT_EQ(reg.GetStrValue(L"Empty", value), ERROR_SUCCESS);
    EXPECT_TRUE(value.IsEmpty());

    // Reopened through another object: what was written is in the shared registry.
    CRegistry other(HKEY_LOCAL_MACHINE, kPath, KEY_READ);
    EXPECT_EQ(other.GetStrValue(L"Name", value), ERROR_SUCCESS);
    EXPECT_EQ(value, L"Kestrune");
}

// The limit lies in reading, not in writing: each length is stored successfully, but GetStrValue
// returns at most 128 characters. Lengths 127 and 128 are read, while 129 is already refused with
// ERROR_MORE_DATA.
TEST_F(RegistryTest, StringLengthLimit) {
    struct Case {
        int length;
        long result;
    } cases[] = {
        {127, ERROR_SUCCESS}, {128, ERROR_SUCCESS}, {129, ERROR_MORE_DATA}, {600, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        CString text(L'q', c.length);
        ASSERT_EQ(reg.SetStrValue(L"Long", text), ERROR_SUCCESS);
        CString value = L"before";
        EXPECT_EQ(reg.GetStrValue(L"Long", value), c.result) << c.length;
        // The stored last error must agree with the returned code, after successes as well as
        // failures.
        EXPECT_EQ(reg.GetLastError(), c.result);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(value, text);
        }
    }
}

TEST_F(RegistryTest, UnterminatedStringIsReadOnlyAsFarAsItGoes) {
    // 128 characters without a terminator: the read must stop at the value's end.
    std::vector<wchar_t> raw(128, L'z');
    RawSet(L"Raw", REG_SZ, raw.data(), 128 * 2);
    CString value;
    ASSERT_EQ(reg.GetStrValue(L"Raw", value), ERROR_SUCCESS);
    EXPECT_EQ(value, CString(L'z', 128));

    // value still holds 128 characters here. Four bytes are two characters, so the result must be
    // exactly "ab", with nothing left over from the longer read.
    const wchar_t shortRaw[] = {L'a', L'b'};
    RawSet(L"Short", REG_SZ, shortRaw, 4);
    ASSERT_EQ(reg.GetStrValue(L"Short", value), ERROR_SUCCESS);
    EXPECT_EQ(value, L"ab");
}

TEST_F(RegistryTest, Numbers) {
    EXPECT_EQ(reg.SetNumValue(L"Volume", 0xDEADBEEFul), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(reg.GetKey(), L"Volume", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);

    // All bits are set beforehand. If only four bytes were written into a 64-bit unsigned long,
    // the result would be 0xFFFFFFFFDEADBEEF instead of 0xDEADBEEF.
    unsigned long wide = 0xFFFFFFFFFFFFFFFFul;
    EXPECT_EQ(reg.GetNumValue(L"Volume", &wide), ERROR_SUCCESS);
    EXPECT_EQ(wide, 0xDEADBEEFul) << "all of the caller's number is set, not its low half";
    DWORD dword = 0;
    EXPECT_EQ(reg.GetNumValue(L"Volume", &dword), ERROR_SUCCESS);
    EXPECT_EQ(dword, 0xDEADBEEFu);
    // The same 32 bits are read as a signed number, here -559038737, and are not refused as out of
    // range.
    int signedValue = 0;
    EXPECT_EQ(reg.GetNumValue(L"Volume", &signedValue), ERROR_SUCCESS);
    EXPECT_EQ(signedValue, static_cast<int>(0xDEADBEEFu));

    int keep = 42;
    EXPECT_EQ(reg.GetNumValue(L"Missing", &keep), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(keep, 42);
    // The cast gives the null pointer a number type, as GetNumValue is called with pointers to
    // several types.
    EXPECT_EQ(reg.GetNumValue(L"Volume", static_cast<int*>(nullptr)), ERROR_INVALID_PARAMETER);
}

// A number needs exactly four bytes. The binary value has two and the text has six characters with
// its terminator, so twelve bytes. Both reads fail and the caller's 7 survives.
TEST_F(RegistryTest, NumberOfTheWrongShapeFailsAndKeepsTheDefault) {
    const BYTE two[] = {1, 2};
    RawSet(L"Short", REG_BINARY, two, sizeof(two));
    const wchar_t text[] = L"12345";
    RawSet(L"Text", REG_SZ, text, sizeof(char16_t) * 6);
    for (const wchar_t* name : {L"Short", L"Text"}) {
        int keep = 7;
        EXPECT_NE(reg.GetNumValue(name, &keep), ERROR_SUCCESS) << name;
        EXPECT_EQ(keep, 7) << name;
    }
}

TEST_F(RegistryTest, BinaryArrayLimitIsThousandBytes) {
    struct Case {
        DWORD size;
        long result;
    } cases[] = {
        {0, ERROR_SUCCESS}, {30, ERROR_SUCCESS}, {1000, ERROR_SUCCESS}, {1001, ERROR_MORE_DATA}};
    for (const Case& c : cases) {
        std::vector<BYTE> bytes(c.size);
        // The pattern wraps at 256, for example 37 * 7 = 259 is stored as 3. Neighbouring bytes
        // differ, so a shifted or repeated copy is noticed.
        for (DWORD i = 0; i < c.size; ++i)
            bytes[i] = static_cast<BYTE>(i * 7);
        RawSet(L"Blob", REG_BINARY, bytes.data(), c.size);
        CByteArray data;
        // The array starts with one element, so a zero-length value must really empty it. A failed
        // read empties it too, unlike the string and number reads, which keep the caller's value.
        data.Add(99);
        EXPECT_EQ(reg.GetBinaryValue(L"Blob", data), c.result) << c.size;
        if (c.result == ERROR_SUCCESS) {
            ASSERT_EQ(data.GetSize(), static_cast<int>(c.size));
            for (DWORD i = 0; i < c.size; ++i)
                EXPECT_EQ(data[static_cast<int>(i)], bytes[i]);
        } else {
            EXPECT_EQ(data.GetSize(), 0);
        }
    }
}

TEST_F(RegistryTest, TextReadAsBytesGivesUtf16AndStaysInItsBuffer) {
    const wchar_t text[] = L"AB\U0001F600";
    // Four wide characters, the terminator included, are passed as eight bytes. U+1F600 becomes
    // the surrogate pair D83D DE00, so the stored text is five UTF-16 units, or ten bytes in
    // little-endian order.
    RawSet(L"Text", REG_SZ, text, 4 * 2);
    const BYTE utf16[] = {'A', 0, 'B', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    CByteArray data;
    ASSERT_EQ(reg.GetBinaryValue(L"Text", data), ERROR_SUCCESS);
    ASSERT_EQ(data.GetSize(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(data[i], utf16[i]) << i;

    // The caller's buffer is counted in bytes; a text value must not write twice as much.
    BYTE exact[10 + 4];
    // Ten bytes are offered to the call and four more stand behind them as a guard. They must
    // still be 0xEE afterwards.
    std::fill(std::begin(exact), std::end(exact), BYTE{0xEE});
    DWORD size = 10;
    ASSERT_EQ(reg.GetBinaryValue(L"Text", exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(exact[1], 0);
    for (int i = 10; i < 14; ++i)
        EXPECT_EQ(exact[i], 0xEE) << "written past the caller's buffer at " << i;

    // A one-character text is four bytes: read as a number, as the handheld would.
    RawSet(L"One", REG_SZ, L"7", 2 * 2);
    DWORD number = 0;
    EXPECT_EQ(reg.GetNumValue(L"One", &number), ERROR_SUCCESS);
    // The bytes are 37 00 00 00, the character '7' and its terminator. The size decides whether a
    // value can be read as a number, not its type.
    EXPECT_EQ(number, 0x37u);
}

TEST_F(RegistryTest, BinaryArrayWriteOfAnyLengthIsWrittenWhole) {
    // A long array used to be copied into a 100-byte buffer.
    for (int length : {0, 30, 100, 101, 900}) {
        CByteArray data;
        for (int i = 0; i < length; ++i)
            data.Add(static_cast<BYTE>(i));
        ASSERT_EQ(reg.SetBinaryValue(L"Profile", data), ERROR_SUCCESS) << length;
        // The buffer is larger than the longest case, so the size returned is the stored length
        // and not a cut-off one.
        std::vector<BYTE> back(1000);
        DWORD size = static_cast<DWORD>(back.size());
        DWORD type = 0;
        ASSERT_EQ(RegQueryValueExW(reg.GetKey(), L"Profile", nullptr, &type, back.data(), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, REG_BINARY);
        ASSERT_EQ(size, static_cast<DWORD>(length));
        for (int i = 0; i < length; ++i)
            EXPECT_EQ(back[static_cast<std::size_t>(i)], static_cast<BYTE>(i));
    }
}

TEST_F(RegistryTest, BinaryPointerFormsReportSizes) {
    const BYTE bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(reg.SetBinaryValue(L"Five", bytes, 5), ERROR_SUCCESS);
    BYTE small[3] = {};
    // size goes in as the buffer's capacity and comes back as the value's length. With three bytes
    // offered, the call fails but reports 5, so the caller can retry with enough room.
    DWORD size = sizeof(small);
    EXPECT_EQ(reg.GetBinaryValue(L"Five", small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    BYTE big[10] = {};
    size = sizeof(big);
    EXPECT_EQ(reg.GetBinaryValue(L"Five", big, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(big[4], 5);
    EXPECT_EQ(reg.GetBinaryValue(L"Five", big, nullptr), ERROR_INVALID_PARAMETER);
    // A null pointer with a length of 4 is refused instead of being stored as an empty value.
    EXPECT_EQ(reg.SetBinaryValue(L"Null", nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationEndsWithSuccessAndAnEmptyName) {
    for (const wchar_t* name : {L"a", L"b", L"c"})
        reg.SetNumValue(name, 1);
    std::vector<CString> names = AllValueNames();
    EXPECT_EQ(names.size(), 3u);
    CString name = L"x";
    // Index 3 is one past the last value. This is the normal end, so the code is success and the
    // old "x" is cleared.
    EXPECT_EQ(reg.EnumValue(3, name), ERROR_SUCCESS);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(reg.EnumValue(-1, name), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DefaultValueDoesNotEndTheEnumerationEarly) {
    reg.SetNumValue(L"first", 1);
    // The default value's name is empty, which is also the end mark of the enumeration. It must be
    // passed over, or a loop such as AllValueNames would stop before the remaining names.
    reg.SetStrValue(L"", L"default");
    reg.SetNumValue(L"second", 2);
    reg.SetNumValue(L"third", 3);
    std::vector<CString> names = AllValueNames();
    std::set<std::wstring> seen;
    for (const CString& n : names)
        seen.insert(std::wstring(n.View()));
    EXPECT_EQ(seen, (std::set<std::wstring>{L"first", L"second", L"third"}));
    // The set above would hide a name reported twice, so the plain count is checked as well.
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(RegistryTest, LongValueNamesEnumerateWhole) {
    // 300 characters is more than a MAX_PATH buffer of 260 holds, so the name must come back
    // neither cut off nor as an error that ends the list.
    CString longName(L'n', 300);
    reg.SetNumValue(longName, 1);
    std::vector<CString> names = AllValueNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], longName);
}

TEST_F(RegistryTest, EnumKeyAndDeleteKeys) {
    CRegistry child;
    ASSERT_EQ(child.CreateKey(reg.GetKey(), L"One", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(child.CreateKey(reg.GetKey(), L"Two", KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The second CreateKey replaced the handle to "One", and this closes the one to "Two", so
    // child holds neither key when they are deleted.
    child.CloseKey();
    std::set<std::wstring> keys;
    for (long i = 0;; ++i) {
        CString name;
        if (reg.EnumKey(i, name) != ERROR_SUCCESS || name.IsEmpty())
            break;
        keys.insert(std::wstring(name.View()));
    }
    EXPECT_EQ(keys, (std::set<std::wstring>{L"One", L"Two"}));

    EXPECT_EQ(reg.DeleteKey(L"One"), ERROR_SUCCESS);
    // The one-argument form deletes below the held key. This form takes a root and a full path and
    // must reach the same place.
    EXPECT_EQ(reg.DeleteKey(HKEY_LOCAL_MACHINE, CString(kPath) + L"\\Two"), ERROR_SUCCESS);
    CString name = L"x";
    EXPECT_EQ(reg.EnumKey(0, name), ERROR_SUCCESS);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(reg.DeleteKey(L"One"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteMultipleValuesBySubstring) {
    for (const wchar_t* name : {L"ab1", L"xab", L"cd"})
        reg.SetNumValue(name, 1);
    reg.SetStrValue(L"", L"default stays");
    // The text may stand anywhere in the name: "ab1" and "xab" go, "cd" stays. There are two
    // matches because deleting a value during an enumeration moves later ones to lower indexes,
    // where a simple upward walk could miss one.
    EXPECT_EQ(reg.DeleteMultipleValues(L"ab"), ERROR_SUCCESS);
    std::vector<CString> names = AllValueNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], L"cd");
    CString value;
    EXPECT_EQ(reg.GetStrValue(L"", value), ERROR_SUCCESS);
    EXPECT_EQ(value, L"default stays");
}

TEST_F(RegistryTest, DeleteValueAndReopenReplacesTheHeldKey) {
    reg.SetNumValue(L"gone", 1);
    EXPECT_EQ(reg.DeleteValue(L"gone"), ERROR_SUCCESS);
    EXPECT_EQ(reg.DeleteValue(L"gone"), ERROR_FILE_NOT_FOUND);
    // Kept for comparison only. Once OpenKey has replaced the held key, this old handle must not
    // be used for calls.
    HKEY first = reg.GetKey();
    EXPECT_EQ(reg.OpenKey(HKEY_LOCAL_MACHINE, L"Software", KEY_READ), ERROR_SUCCESS);
    EXPECT_NE(reg.GetKey(), nullptr);
    EXPECT_NE(reg.GetKey(), first);
    EXPECT_TRUE(reg.IsKindOf(RUNTIME_CLASS(CRegistry)));
}

} // namespace

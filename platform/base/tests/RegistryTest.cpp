/*
 * Drives the registry calls from the outside and checks return codes, sizes and stored bytes, then
 * looks at the files beneath them. A fixture gives each test its own temporary device root, in
 * which registry.db and the .run folder appear, and closes the handles gathered while the test
 * ran. The first tests cover keys, values, enumeration, deletion and bad arguments. The later ones
 * damage, replace or block those files, or open a second device root, and check which handles and
 * values survive. The last ones hold write groups open and read the file through a separate SQLite
 * connection or from a second thread.
 */
#include "platform/base/Registry.h"
#include "platform/base/Error.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/testing/ThreadState.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr LONG kOk = ERROR_SUCCESS;

// GoogleTest builds a new fixture object for each test, so a test starts with a new device root
// and an empty list of handles. Nothing written by one test can be seen by the next.
class Registry : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the handles are closed while root still
    // exists. Results are ignored because a handle may have gone dead during the test, for example
    // when its key was deleted or its file replaced.
    void TearDown() override {
        for (HKEY key : opened)
            RegCloseKey(key);
    }

    // Uses EXPECT rather than ASSERT because the function returns a value, so a failed call is
    // recorded and the test goes on with a null handle. The handle goes into opened either way;
    // closing a null one in TearDown only returns ERROR_INVALID_HANDLE. Callers must not close the
    // returned handle themselves.
    HKEY create(HKEY root, const wchar_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
            kOk)
            << "creating " << ::testing::PrintToString(std::wstring(path));
        opened.push_back(key);
        return key;
    }

    // The terminator counted by the + 1 is really there, since c_str() ends with one: L"ab" is
    // passed as (2 + 1) * 2 = 6 bytes. The byte count is not sizeof based, because a wchar_t takes
    // four bytes here while the registry counts two for each character.
    static LONG setString(HKEY key, const wchar_t* name, const std::wstring& text,
                          DWORD type = REG_SZ) {
        // As the suite's code computes it: characters, terminator included, times two.
        return RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2));
    }

    static LONG setDword(HKEY key, const wchar_t* name, DWORD value) {
        return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value);
    }

    // Registry calls work on this folder for as long as no other TempDeviceRoot is alive. Tests
    // that need the registry closed and opened again create a second one in an inner block.
    platform::testing::TempDeviceRoot root;
    // Handles that TearDown closes. A test that closes a handle itself keeps it out of this list,
    // so that no handle is closed twice.
    std::vector<HKEY> opened;
};

TEST_F(Registry, CreateReportsDispositionAndMakesIntermediateKeys) {
    DWORD disposition = 0;
    // Only the last part of the path is asked about: Software and Quorvane are made on the way,
    // and the disposition tells of Kestrune GSM alone.
    HKEY product = create(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // A real key must not be given a handle equal to one of the predefined roots, or later calls
    // could not tell the two apart.
    for (HKEY predefined : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT})
        EXPECT_NE(product, predefined);

    // A leading backslash and different case still lead to the same key, so this call must open it
    // and not make a second one.
    create(HKEY_LOCAL_MACHINE, L"\\SOFTWARE\\quorvane\\kestrune gsm", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane", 0, KEY_READ, &parent), kOk);
    wchar_t name[64];
    DWORD count = 64;
    ASSERT_EQ(RegEnumKeyEx(parent, 0, name, &count, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(std::wstring(name), L"Kestrune GSM") << "the name keeps the case it was made with";
    // The length comes back without the terminator: "Kestrune GSM" is 8 + 1 + 3 = 12 characters,
    // although the buffer must have room for 13.
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(RegCloseKey(parent), kOk);

    // The same key under another root is another key.
    HKEY other = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Quorvane", 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    // The handle was preset to 1, so null here proves that the failing call cleared it. A caller
    // that ignores the return code is not left with a stale handle.
    EXPECT_EQ(other, nullptr);

    // A subkey path relative to an open key, with the value visible through both handles.
    HKEY phone = create(product, L"Phone");
    ASSERT_EQ(setDword(phone, L"TipNo", 0), kOk);
    HKEY again = nullptr;
    // Differs from the path the key was made with in its case and its trailing backslash, and
    // starts from the root instead of from product. Both ways must reach the same key.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\phone\\", 0,
                           KEY_READ, &again),
              kOk);
    opened.push_back(again);
    // tip starts at 7 because the stored value is 0; starting at 0 would let a read that copies
    // nothing pass.
    DWORD tip = 7, size = sizeof tip, type = 0;
    EXPECT_EQ(
        RegQueryValueEx(again, L"TIPNO", nullptr, &type, reinterpret_cast<BYTE*>(&tip), &size),
        kOk);
    EXPECT_EQ(tip, 0u);
    EXPECT_EQ(type, REG_DWORD);
}

// Sizes are counted as UTF-16 would take them, two bytes a unit with the terminator included,
// whatever the width of wchar_t. Each case is asked for its size first and then read into a
// buffer, and both calls must report the same number.
TEST_F(Registry, StringSizesCountUtf16Bytes) {
    HKEY key = create(HKEY_CURRENT_USER, L"Strings");
    struct Case {
        std::wstring text;
        DWORD storedBytes;
    };
    // The stored size is (units + 1) * 2. L"ab" gives 3 * 2 = 6 and the empty string still has its
    // terminator, so 2. In the fourth case setString passes 6 bytes for two wchar_t and a
    // terminator, but the second character needs two units, so 8 are reported.
    const std::vector<Case> cases = {
        {L"ab", 6},
        {L"", 2},
        {std::wstring(128, L'x'), 258}, // the longest the suite's 258-byte reads take
        {L"a\U0001F600", 8},            // one wchar_t, two UTF-16 units
        {L"\u00e9t\u00e9 \u20ac", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        ASSERT_EQ(setString(key, L"Text", c.text), kOk);

        DWORD type = 0, size = 0;
        // A null buffer with a size pointer asks only for type and size, and succeeds instead of
        // returning ERROR_MORE_DATA.
        ASSERT_EQ(RegQueryValueEx(key, L"Text", nullptr, &type, nullptr, &size), kOk);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, c.storedBytes);

        // 129 elements match the 258 bytes offered below, at two bytes a character. The filling
        // with '#' makes a missing terminator show, since the string built from the buffer would
        // then run on past the text.
        wchar_t buffer[129];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        size = 258;
        ASSERT_EQ(
            RegQueryValueEx(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            kOk);
        EXPECT_EQ(size, c.storedBytes);
        EXPECT_EQ(std::wstring(buffer), c.text);
    }

    // One character more than the buffer takes: 234 with the size needed, buffer untouched.
    ASSERT_EQ(setString(key, L"Text", std::wstring(129, L'y')), kOk);
    wchar_t buffer[129] = {L'k', 0};
    DWORD size = 258;
    EXPECT_EQ(
        RegQueryValueEx(key, L"Text", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_MORE_DATA);
    // 129 characters and a terminator are 130 units, so 260 bytes are needed where 258 were
    // offered.
    EXPECT_EQ(size, 260u);
    EXPECT_EQ(std::wstring(buffer), L"k");

    // A list zero-filled to a fixed size keeps every byte.
    wchar_t location[20] = L"Mobile\0G\0G\0G";
    // 40 bytes stand for all 20 elements at two bytes each, though the array itself takes more
    // memory. The zeros inside and after the list must be kept, so the text may not be cut at its
    // first terminator.
    ASSERT_EQ(
        RegSetValueEx(key, L"1", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(location), 40),
        kOk);
    wchar_t back[20];
    std::fill(std::begin(back), std::end(back), L'#');
    size = sizeof back;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key, L"1", nullptr, &type, reinterpret_cast<BYTE*>(back), &size),
              kOk);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(size, 40u);
    // Compares the whole array, so both the embedded zeros and the zero filling at the end must
    // have come back; any '#' left over would make it fail.
    EXPECT_EQ(std::memcmp(back, location, sizeof location), 0);
}

// Six bytes are the three letters of "abc" with no terminator. The reported size stays at the 6
// bytes stored, while the buffer, which has room, still gets a terminator after them. A caller
// must therefore not take the size as proof that a terminator was stored.
TEST_F(Registry, StringStoredWithoutTerminatorIsTerminatedWhenRead) {
    HKEY key = create(HKEY_CURRENT_USER, L"Strings");
    const std::wstring text = L"abc";
    ASSERT_EQ(
        RegSetValueEx(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 6),
        kOk);
    wchar_t buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    DWORD size = 20;
    ASSERT_EQ(
        RegQueryValueEx(key, L"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
        kOk);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::wstring(buffer), L"abc");
}

TEST_F(Registry, BinaryAndDwordAreStoredByteForByte) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Data");
    const BYTE profile[] = {0x01, 0x02, 0xff, 0x00, 0x7f};
    ASSERT_EQ(RegSetValueEx(key, L"Profile", 0, REG_BINARY, profile, sizeof profile), kOk);
    ASSERT_EQ(setDword(key, L"Volume", 5), kOk);
    // A null pointer is accepted when the length is 0 and makes an empty value. The last line of
    // this test shows the same pointer refused with a length of 4.
    ASSERT_EQ(RegSetValueEx(key, L"Empty", 0, REG_BINARY, nullptr, 0), kOk);

    BYTE back[8] = {};
    // Four bytes are one too few for the five of Profile. The call returns ERROR_MORE_DATA and
    // puts the needed 5 into size, so the caller can try again with a larger buffer.
    DWORD size = 4, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"Profile", nullptr, &type, back, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    size = sizeof back;
    ASSERT_EQ(RegQueryValueEx(key, L"Profile", nullptr, &type, back, &size), kOk);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(back, profile, sizeof profile), 0);

    DWORD volume = 0;
    // Three bytes cannot hold a DWORD, and nothing may be copied in part: volume must still be 0
    // afterwards, not the low bytes of 5.
    size = 3;
    EXPECT_EQ(
        RegQueryValueEx(key, L"Volume", nullptr, &type, reinterpret_cast<BYTE*>(&volume), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(volume, 0u);
    size = sizeof volume;
    ASSERT_EQ(
        RegQueryValueEx(key, L"volume", nullptr, &type, reinterpret_cast<BYTE*>(&volume), &size),
        kOk);
    EXPECT_EQ(volume, 5u);

    // Starts at a number that is not the answer, so the 0 checked below can only have been written
    // by the call.
    size = 99;
    ASSERT_EQ(RegQueryValueEx(key, L"Empty", nullptr, &type, back, &size), kOk);
    EXPECT_EQ(size, 0u);

    // No size for a buffer is a bad call, not an overrun.
    EXPECT_EQ(RegQueryValueEx(key, L"Profile", nullptr, &type, back, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, L"Profile", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

// Four writes leave three values: the second spelling of ActiveSkin overwrites the first, and the
// accented name and the unnamed default are one each. Case is ignored beyond ASCII too, which the
// read by the opposite case of the accented name checks.
TEST_F(Registry, ValueNamesIgnoreCaseAndTheDefaultValueHasNoName) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Names");
    ASSERT_EQ(setString(key, L"ActiveSkin", L"one"), kOk);
    ASSERT_EQ(setString(key, L"ACTIVESKIN", L"two"), kOk);
    ASSERT_EQ(setString(key, L"\u00c9t\u00e9", L"accented"), kOk);
    ASSERT_EQ(setString(key, nullptr, L"default"), kOk);

    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(values, 3u);

    wchar_t text[32];
    // The size is in two-byte units while sizeof counts the wider wchar_t, so half of it is
    // exactly 32 characters. It must be set again before each read, because the call replaces it
    // with the size of the value found.
    DWORD size = sizeof text / 2;
    ASSERT_EQ(
        RegQueryValueEx(key, L"activeskin", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        kOk);
    EXPECT_EQ(std::wstring(text), L"two");
    size = sizeof text / 2;
    ASSERT_EQ(RegQueryValueEx(key, L"\u00e9T\u00c9", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(text), &size),
              kOk);
    EXPECT_EQ(std::wstring(text), L"accented");
    size = sizeof text / 2;
    // An empty name reaches the value that was written with a null name; both mean the default
    // value.
    ASSERT_EQ(RegQueryValueEx(key, L"", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              kOk);
    EXPECT_EQ(std::wstring(text), L"default");

    // The first spelling is the one kept.
    wchar_t name[32];
    bool sawActiveSkin = false;
    // The loop has no upper bound and relies on ERROR_NO_MORE_ITEMS to end it. count is set anew
    // in each round, since the call overwrites the capacity with the length of the name it
    // returned.
    for (DWORD index = 0;; ++index) {
        DWORD count = 32;
        const LONG rc = RegEnumValue(key, index, name, &count, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, kOk);
        if (std::wstring(name) == L"ActiveSkin")
            sawActiveSkin = true;
    }
    EXPECT_TRUE(sawActiveSkin);

    EXPECT_EQ(RegDeleteValue(key, L"ACTIVEskin"), kOk);
    // The first delete used another spelling, so finding nothing here shows that it removed the
    // one value there was and that no second entry exists under the original case.
    EXPECT_EQ(RegDeleteValue(key, L"ActiveSkin"), ERROR_FILE_NOT_FOUND);
    size = sizeof text / 2;
    EXPECT_EQ(
        RegQueryValueEx(key, L"ActiveSkin", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EnumerationEndsWithNoMoreItemsAndReportsShortNameBuffers) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Enum");
    create(key, L"Beta");
    // Makes alpha as an intermediate key. Only direct children are enumerated, so deeper must not
    // turn up in the list or in the subkey count below.
    create(key, L"alpha\\deeper");
    ASSERT_EQ(setString(key, L"ab1", L"x"), kOk);
    ASSERT_EQ(setString(key, L"xab", L"yy"), kOk);
    ASSERT_EQ(setDword(key, L"cd", 1), kOk);
    const BYTE big[300] = {};
    ASSERT_EQ(RegSetValueEx(key, L"LongerValueName", 0, REG_BINARY, big, sizeof big), kOk);

    std::vector<std::wstring> keyNames;
    wchar_t name[260];
    for (DWORD index = 0;; ++index) {
        DWORD count = 260;
        const LONG rc = RegEnumKeyEx(key, index, name, &count, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, kOk);
        EXPECT_EQ(count, std::wcslen(name));
        keyNames.push_back(name);
    }
    // The order follows the names without regard to case and not the order of creation: Beta was
    // made first, and a plain comparison of character codes would also put its capital B before
    // alpha.
    EXPECT_EQ(keyNames, (std::vector<std::wstring>{L"alpha", L"Beta"}));

    std::vector<std::wstring> valueNames;
    for (DWORD index = 0;; ++index) {
        DWORD count = 260, type = 0;
        BYTE data[520];
        DWORD size = sizeof data;
        const LONG rc = RegEnumValue(key, index, name, &count, nullptr, &type, data, &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, kOk);
        valueNames.push_back(name);
        if (valueNames.back() == L"xab") {
            EXPECT_EQ(type, REG_SZ);
            // Two letters and the terminator, (2 + 1) * 2 = 6 bytes: enumeration reports data
            // sizes by the same rule as a direct query.
            EXPECT_EQ(size, 6u);
            EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(data)), L"yy");
        }
    }
    // Here too case plays no part in the order. By character code LongerValueName would come
    // first, because capitals sort before small letters.
    EXPECT_EQ(valueNames, (std::vector<std::wstring>{L"ab1", L"cd", L"LongerValueName", L"xab"}));

    // Name buffer of three characters for "ab1": the terminator does not fit.
    DWORD count = 3;
    EXPECT_EQ(RegEnumValue(key, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // On failure the count includes the terminator, 3 + 1 = 4, so it can be used directly as the
    // next buffer size. On success it leaves the terminator out.
    EXPECT_EQ(count, 4u);
    // Five characters hold the letters of "alpha" but not its terminator, so the key enumeration
    // must refuse this as well.
    count = 5;
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    BYTE small[10];
    DWORD size = sizeof small;
    count = 260;
    // Index 2 is LongerValueName with its 300 bytes. The name fits in 260 characters, so the error
    // can only come from the ten-byte data buffer, and size then tells what is needed.
    EXPECT_EQ(RegEnumValue(key, 2, name, &count, nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 300u);

    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                              &values, &maxValueName, &maxValue, nullptr, nullptr),
              kOk);
    // The maxima are lengths without a terminator: 5 for "alpha" and 15 for "LongerValueName". The
    // data maximum is in bytes, the 300 of the binary value.
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKey, 5u);
    EXPECT_EQ(values, 4u);
    EXPECT_EQ(maxValueName, 15u);
    EXPECT_EQ(maxValue, 300u);

    EXPECT_EQ(RegEnumValue(key, 0, nullptr, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

// Deleting takes the whole tree under Dial but leaves its parent ControlPanel. Handles into the
// deleted tree stay known, so calls on them return ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE.
TEST_F(Registry, DeletingAKeyTakesItsSubkeysAndOpenHandlesSeeItDeleted) {
    HKEY top = create(HKEY_CURRENT_USER, L"ControlPanel\\Dial");
    HKEY locations = create(top, L"Locations");
    ASSERT_EQ(setDword(top, L"HighLocID", 3), kOk);
    ASSERT_EQ(setString(locations, L"2", L"Mobile"), kOk);
    create(locations, L"Deeper\\Still");

    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"controlpanel\\DIAL"), kOk);

    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"ControlPanel\\Dial\\Locations\\Deeper", 0, KEY_READ,
                           &gone),
              ERROR_FILE_NOT_FOUND);
    HKEY panel = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"ControlPanel", 0, KEY_READ, &panel), kOk);
    EXPECT_EQ(RegCloseKey(panel), kOk);

    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueEx(locations, L"2", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_KEY_DELETED);
    // The value never existed, yet the answer is ERROR_KEY_DELETED and not ERROR_FILE_NOT_FOUND:
    // the state of the key counts before the search for the value.
    EXPECT_EQ(RegQueryValueEx(top, L"missing", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(setDword(top, L"HighLocID", 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValue(top, L"HighLocID"), ERROR_KEY_DELETED);
    wchar_t name[16];
    DWORD count = 16;
    EXPECT_EQ(RegEnumValue(locations, 0, name, &count, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(top, L"New", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryInfoKey(top, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);

    // Creating the key again makes a new key; the old handle stays dead.
    HKEY fresh = create(HKEY_CURRENT_USER, L"ControlPanel\\Dial");
    ASSERT_EQ(setDword(fresh, L"HighLocID", 9), kOk);
    EXPECT_EQ(setDword(top, L"HighLocID", 4), ERROR_KEY_DELETED);

    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"ControlPanel\\Nothing"), ERROR_FILE_NOT_FOUND);
    // A path that names no subkey, be it empty, null or a lone backslash, is refused. Otherwise
    // such a call could be taken to mean the key behind the handle, here a whole root.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(fresh, L"\\"), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, BadHandlesAndParametersAreRefused) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Handles", 0, nullptr, 0, 0, nullptr, &key, nullptr),
        kOk);
    ASSERT_EQ(RegCloseKey(key), kOk);

    DWORD size = 0;
    // Three kinds of bad handle: one that was valid until it was closed, a null one, and a number
    // that was not handed out by any call here.
    for (HKEY bad : {key, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x12345)}) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueEx(bad, L"x", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(setDword(bad, L"x", 1), ERROR_INVALID_HANDLE);
        HKEY sub = nullptr;
        EXPECT_EQ(RegOpenKeyEx(bad, L"x", 0, 0, &sub), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
    }
    // Closing a predefined root succeeds but has no effect, as the flush and the open that follow
    // still work through it.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), kOk);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), kOk);

    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Handles", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
    const std::wstring longName(256, L'k');
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, 0, nullptr, &sub,
                             nullptr),
              ERROR_INVALID_PARAMETER);
    // One character past the limit, so the check fails if the limit is moved without its constant.
    const std::wstring longValueName(platform::kMaxRegistryValueNameLength + 1, L'v');
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, longValueName.c_str(), 1), ERROR_INVALID_PARAMETER);

    // A handle opened on the same key twice is two handles; closing one leaves the other.
    HKEY first = nullptr, second = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Handles", 0, 0, &first), kOk);
    // A null subkey path opens the key behind the handle once more.
    ASSERT_EQ(RegOpenKeyEx(first, nullptr, 0, 0, &second), kOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(RegCloseKey(first), kOk);
    EXPECT_EQ(setDword(second, L"still", 1), kOk);
    EXPECT_EQ(RegCloseKey(second), kOk);
}

// Each thread opens its own handle on the one key and writes names that no other thread uses, t0_0
// to t3_99. The total must then be 4 * 100 = 400; a lost write or a name overwritten by another
// thread would lower it.
TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Threads", 0, nullptr, 0, 0, nullptr,
                                     &key, nullptr),
                      kOk);
            for (int i = 0; i < kValues; ++i) {
                const std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                ASSERT_EQ(setString(key, name.c_str(), name), kOk);
            }
            RegCloseKey(key);
        });
    }
    // The threads must be finished before the count is taken, and a std::thread that is destroyed
    // while still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Threads");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(values, static_cast<DWORD>(kThreads * kValues));
}

TEST_F(Registry, EachDeviceRootHasItsOwnRegistry) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Rooted");
    ASSERT_EQ(setDword(key, L"Where", 1), kOk);
    {
        // While this object lives, the registry calls go to its folder; when the block ends they
        // go back to the fixture's root.
        platform::testing::TempDeviceRoot other;
        HKEY elsewhere = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Rooted", 0, 0, &elsewhere),
                  ERROR_FILE_NOT_FOUND);
        // A handle of the other root's registry does not reach into this one.
        EXPECT_EQ(setDword(key, L"Where", 2), ERROR_KEY_DELETED);
        // The file is there although the only calls made under this root failed, so merely opening
        // the registry creates it.
        EXPECT_TRUE(std::filesystem::exists(other.path() / "registry.db"));
    }
    HKEY back = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Rooted", 0, 0, &back), kOk);
    opened.push_back(back);
    DWORD where = 0, size = sizeof where;
    ASSERT_EQ(
        RegQueryValueEx(back, L"Where", nullptr, nullptr, reinterpret_cast<BYTE*>(&where), &size),
        kOk);
    // Still 1: the write of 2 that was refused inside the block reached neither registry.
    EXPECT_EQ(where, 1u);
}

// A program starting on a registry that exists writes nothing: the count of changes that the
// other programs go by stays, so they keep the values they read.
TEST_F(Registry, OpeningAnExistingRegistryLeavesTheChangeCountAlone) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Kept");
    ASSERT_EQ(setDword(key, L"Value", 7), kOk);
    // Reads the counter straight from its file, as another program could. A missing file leaves
    // count at 0, which is why the first reading is required to be nonzero: two equal zeros would
    // prove nothing.
    const auto changeCount = [&] {
        std::uint64_t count = 0;
        std::ifstream in(root.path() / ".run" / "registry-changes", std::ios::binary);
        in.read(reinterpret_cast<char*>(&count), sizeof count);
        return count;
    };
    const std::uint64_t before = changeCount();
    ASSERT_NE(before, 0u);
    {
        platform::testing::TempDeviceRoot other; // closes this root's registry
        HKEY elsewhere = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Kept", 0, 0, &elsewhere),
                  ERROR_FILE_NOT_FOUND);
    }
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Kept", 0, 0, &again), kOk);
    opened.push_back(again);
    DWORD value = 0, size = sizeof value;
    ASSERT_EQ(
        RegQueryValueEx(again, L"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        kOk);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(changeCount(), before);
}

TEST_F(Registry, DamagedDatabaseIsTracedMovedAsideAndReplaced) {
    const std::filesystem::path file = root.path() / "registry.db";
    const std::string garbage(8192, '\x5a');
    {
        // The inner block closes the stream, so the bytes are on disk before the first registry
        // call of this test meets them.
        std::ofstream out(file, std::ios::binary);
        out << "not a database at all " << garbage;
    }

    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", 0, 0, &key);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    // The call goes on in the fresh file, where nothing of the garbage could be carried.
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
    EXPECT_NE(trace.find("registry.db"), std::string::npos) << trace;
    EXPECT_NE(trace.find("moved aside"), std::string::npos) << trace;

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
        if (entry.path().filename().string().rfind("registry.db.corrupt-", 0) == 0)
            aside.push_back(entry.path());
    }
    // Exactly one file may carry the prefix; a second would mean that the damage was handled
    // twice.
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream in(aside[0], std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "not a database at all " + garbage) << "the damaged file is kept as it was";

    // The registry goes on with a fresh database.
    HKEY fresh = create(HKEY_LOCAL_MACHINE, L"Software");
    EXPECT_EQ(setDword(fresh, L"Alive", 1), kOk);
}

// A program's start opens the file ahead on a helper thread while its own first calls run: a
// damaged file is moved aside once, and both see the one fresh database.
TEST_F(Registry, ADamagedFileOpenedAheadWhileInUseIsReplacedOnce) {
    const std::filesystem::path file = root.path() / "registry.db";
    {
        std::ofstream out(file, std::ios::binary);
        out << "not a database at all " << std::string(8192, '\x5a');
    }
    ::testing::internal::CaptureStderr();
    // Runs at the same time as the create below, so either thread may be the one to find the
    // damage. Nothing before the join may leave the test early, because destroying a joinable
    // thread ends the program; create only records a failure and returns.
    std::thread ahead(platform::OpenRegistryAhead);
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Software\\Started");
    // Joined before the captured output is collected, so that what the helper traces falls inside
    // the capture.
    ahead.join();
    ::testing::internal::GetCapturedStderr();
    // Works only if the file was not replaced again after key was made; a handle from a replaced
    // file would return ERROR_KEY_DELETED.
    ASSERT_EQ(setDword(key, L"Alive", 1), kOk);

    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.path()))
        aside += entry.path().filename().string().rfind("registry.db.corrupt-", 0) == 0;
    EXPECT_EQ(aside, 1);
    // Opening ahead when the registry is already open must change nothing: the key and its value
    // are read back below.
    platform::OpenRegistryAhead();
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Started", 0, 0, &again), kOk);
    opened.push_back(again);
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueEx(again, L"Alive", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        kOk);
    EXPECT_EQ(value, 1u);
}

TEST_F(Registry, FileReplacedByAnotherProgramIsFollowedOnTheNextWrite) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Followed");
    ASSERT_EQ(setDword(key, L"Before", 1), kOk);
    // What another program does when it finds the file damaged.
    const std::filesystem::path file = root.path() / "registry.db";
    // A rename leaves open descriptors attached to the same file, so this process's connection now
    // points at the moved file. Without a check of the path, the next write would succeed there
    // and be missing from registry.db.
    std::filesystem::rename(file, root.path() / "registry.db.corrupt-elsewhere");
    std::filesystem::remove(root.path() / "registry.db-wal");
    std::filesystem::remove(root.path() / "registry.db-shm");

    EXPECT_EQ(setDword(key, L"After", 2), ERROR_KEY_DELETED)
        << "a handle of the replaced file must not write into it unseen";
    HKEY fresh = create(HKEY_LOCAL_MACHINE, L"Followed");
    EXPECT_EQ(setDword(fresh, L"After", 2), kOk);
    EXPECT_TRUE(std::filesystem::exists(file));
    DWORD size = 0;
    // The registry that was started in place of the moved file is empty, so the value written
    // before the move is not there.
    EXPECT_EQ(RegQueryValueEx(fresh, L"Before", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

} // namespace

namespace {

// Other programs learn of a write through a count kept in the device root's ".run" folder; a
// root where it cannot be kept refuses writes rather than leave them reading old values.
TEST_F(Registry, WritesNobodyCanBeToldOfAreRefused) {
    {
        // With an ordinary file under that name the folder cannot be made, so the count has
        // nowhere to live.
        std::ofstream blocker(root.path() / ".run"); // a file where the folder belongs
    }
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Software", 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, L"Lost", 1), ERROR_REGISTRY_IO_FAILED);
    // Reading is not blocked, and it finds nothing: the refused write was not left behind in the
    // database.
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, L"Lost", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(&value), &size),
              ERROR_FILE_NOT_FOUND);

    std::filesystem::remove(root.path() / ".run");
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, L"Kept", 7), kOk) << "writes resume once it can be kept";
    size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, L"Kept", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(&value), &size),
              kOk);
    EXPECT_EQ(value, 7u);

    // A ".run" wiped under the program is made again; open keys stay open.
    HKEY open = create(HKEY_LOCAL_MACHINE, L"Software\\Kept");
    ASSERT_EQ(setDword(open, L"Count", 1), kOk);
    size = sizeof value;
    // Reads the value once before the folder is wiped, so that an old 1 held on to anywhere would
    // show in the last check, which expects 2.
    ASSERT_EQ(
        RegQueryValueEx(open, L"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        kOk);
    std::filesystem::remove_all(root.path() / ".run");
    // The write itself brings the folder back, through a handle opened before the wipe.
    EXPECT_EQ(setDword(open, L"Count", 2), kOk);
    EXPECT_TRUE(std::filesystem::exists(root.path() / ".run"));
    size = sizeof value;
    EXPECT_EQ(
        RegQueryValueEx(open, L"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        kOk);
    EXPECT_EQ(value, 2u);
}

} // namespace

namespace {

// The values of `keyName` another program reads in the file: its own connection, outside this
// process's transactions. -1 when the file cannot be read.
int ValuesAnotherProgramSees(const std::filesystem::path& file, const char* keyName) {
    // The key is matched by its last name alone, without its parent, so values of equally named
    // keys elsewhere would be added in. The tests use a name that occurs once.
    sqlite3* other = nullptr;
    int count = -1;
    // Opened read-only, so a missing file is reported as a failure and not created. Each later
    // step runs only if the one before succeeded; otherwise count stays at -1, which differs from
    // a key without values, where the query gives 0.
    if (sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(other,
                               "SELECT count(*) FROM vals JOIN keys ON vals.key = keys.id "
                               "WHERE keys.name = ?1",
                               -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(query, 1, keyName, -1, SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            count = sqlite3_column_int(query, 0);
        // SQLite wants the statement finalized before its connection is closed, and the connection
        // closed even when opening failed. Both calls accept null, so no path needs its own
        // cleanup.
        sqlite3_finalize(query);
    }
    sqlite3_close(other);
    return count;
}

// Returns 0 when the value cannot be read. A caller that must tell this from a stored 0 passes
// result and looks at the code.
DWORD DwordOf(HKEY key, const wchar_t* name, LONG* result = nullptr) {
    DWORD value = 0, size = sizeof value;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    if (result)
        *result = rc;
    return value;
}

TEST_F(Registry, AWriteGroupReachesOtherProgramsWholeAndOnlyWhenCommitted) {
    const std::filesystem::path file = root.path() / "registry.db";
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Grouped");
    {
        platform::RegistryWriteGroup group;
        for (DWORD i = 0; i < 3; ++i)
            ASSERT_EQ(setDword(key, (L"v" + std::to_wstring(i)).c_str(), i + 1), kOk);
        EXPECT_EQ(DwordOf(key, L"v2"), 3u) << "the writing thread reads its own writes";
        // The same three values that the writing thread can read are still invisible to a separate
        // connection. Right after Commit it sees all three, while the group object is still alive.
        EXPECT_EQ(ValuesAnotherProgramSees(file, "Grouped"), 0);
        EXPECT_EQ(group.Commit(), kOk);
        EXPECT_EQ(ValuesAnotherProgramSees(file, "Grouped"), 3);
    }
    {
        platform::RegistryWriteGroup group;
        ASSERT_EQ(setDword(key, L"v0", 70), kOk);
        ASSERT_EQ(setDword(key, L"left", 1), kOk);
    }
    LONG rc = kOk;
    DwordOf(key, L"left", &rc);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << "a group left without its commit keeps nothing";
    // Back to the 1 of the first group, not 70. An abandoned group must undo overwritten values as
    // well as added ones, so the count below stays at 3, for v0 to v2.
    EXPECT_EQ(DwordOf(key, L"v0"), 1u);
    EXPECT_EQ(ValuesAnotherProgramSees(file, "Grouped"), 3);
}

TEST_F(Registry, ACallFailingInsideAWriteGroupLeavesTheOthersToItsCommit) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Grouped");
    HKEY doomed = create(HKEY_LOCAL_MACHINE, L"Grouped\\Doomed");
    platform::RegistryWriteGroup group;
    ASSERT_EQ(setDword(key, L"before", 1), kOk);
    ASSERT_EQ(RegDeleteKey(key, L"Doomed"), kOk);
    // The handle was opened before the group began, yet it already sees the deletion made inside
    // it. This failure concerns the one call only: the group is not aborted, and the two writes
    // around it are committed.
    EXPECT_EQ(setDword(doomed, L"lost", 1), ERROR_KEY_DELETED);
    ASSERT_EQ(setDword(key, L"after", 2), kOk);
    ASSERT_EQ(group.Commit(), kOk);
    EXPECT_EQ(ValuesAnotherProgramSees(root.path() / "registry.db", "Grouped"), 2);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(key, L"Doomed", 0, 0, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AnInnerWriteGroupLeftWithoutItsCommitUndoesTheWholeGroup) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Grouped");
    platform::RegistryWriteGroup outer;
    ASSERT_EQ(setDword(key, L"outer", 1), kOk);
    {
        // Joins the group already open on this thread. Leaving the block without a commit spoils
        // the outer group too, since the outer commit would otherwise save half of what belonged
        // together.
        platform::RegistryWriteGroup inner;
        ASSERT_EQ(setDword(key, L"inner", 1), kOk);
    }
    // Once the group is spoilt, further writes are refused at once, so they are neither lost
    // silently nor stored outside it. The outer commit reports the same error, and the file holds
    // none of the three values.
    EXPECT_EQ(setDword(key, L"later", 1), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(outer.Commit(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(ValuesAnotherProgramSees(root.path() / "registry.db", "Grouped"), 0);
}

// The process has one connection: a thread reading through it while another thread's group is
// open would read writes that may yet be undone. It waits for the group instead.
TEST_F(Registry, AnotherThreadWaitsForTheWriteGroupAndReadsItsCommittedWrites) {
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Grouped");
    ASSERT_EQ(setDword(key, L"value", 1), kOk);
    std::atomic<pid_t> readerThread{0};
    std::atomic<DWORD> read{0};
    std::atomic<bool> done{false};
    // Held in an optional so that the test can end the group with reset() before the join, and not
    // only at the end of the scope. This thread owns the group; the reader has none.
    std::optional<platform::RegistryWriteGroup> group(std::in_place);
    ASSERT_EQ(setDword(key, L"value", 2), kOk);
    std::thread reader([&] {
        // Published before the read starts, so that the main thread knows which thread to watch
        // while it is blocked.
        readerThread = static_cast<pid_t>(syscall(SYS_gettid));
        read = DwordOf(key, L"value");
        done = true;
    });
    // Ends when the reader is seen waiting on a lock, or when it finishes although it should not.
    // Until the thread number is set there is nothing to ask about. Watching the thread's state
    // avoids a fixed delay, which could pass merely because the reader had not started.
    while (!done && (readerThread == 0 || !platform::testing::WaitsOnLock(readerThread)))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done) << "the other thread read " << read << " while the group was open";
    // From the start of the reader to its join only EXPECT is used, as an early return would
    // destroy a joinable thread. The group has to be over before the join, or this thread would
    // wait for a reader that is itself waiting for the group.
    EXPECT_EQ(group->Commit(), kOk);
    group.reset();
    reader.join();
    // 2 is the committed value; 1 would mean that the reader got past the group and saw the state
    // before it.
    EXPECT_EQ(read, 2u);
}

} // namespace

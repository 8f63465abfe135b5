// What the message writer keeps: its preferences in the registry, the SMS groups file (its
// bytes, foreign, damaged and hostile files, a failed save) and the preset texts on both OS
// versions.

#include "plugins/messagewriter/MessageWriterPref.h"
#include "plugins/messagewriter/PresetMessageList.h"
#include "plugins/messagewriter/SmsGroups.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "platform/base/DeviceIdentity.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/ui/Menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace settings_store_test {

namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte, with no newline translation. A file that is missing gives an empty
// string, because the stream that failed to open is already at its end.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so the bytes are flushed and the
// file closed before the next statement reads it.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The reference groups file: four bytes of version, four bytes of count, then the strings of two
// groups. The cases below cut and patch it at these offsets.
const fs::path kFixture = fs::path(KV_MESSAGEWRITER_TEST_DATA) / "sms_groups_two.dat";

// The application manager is global, so its registry root and path are saved before each test and
// put back after it. The device root is a member: it exists before SetUp and outlives TearDown.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRoot = appmanager.m_hRegRoot;
        savedPath = appmanager.m_strRegPath;
        appmanager.m_hRegRoot = HKEY_LOCAL_MACHINE;
        appmanager.m_strRegPath = L"Software\\Quorvane\\Kestrune GSM";
    }
    void TearDown() override {
        appmanager.m_hRegRoot = savedRoot;
        appmanager.m_strRegPath = savedPath;
    }
    // The host path of a file in the device's root folder: what the code under test calls
    // "\sms_groups.dat" is File(L"sms_groups.dat") here.
    fs::path File(const wchar_t* name) const { return root.path() / name; }

    platform::testing::TempDeviceRoot root;
    HKEY savedRoot = nullptr;
    CString savedPath;
};

} // namespace

TEST_F(StoreTest, PreferencesDefaultAndRoundTripThroughTheRegistry) {
    MessageWriterPref pref;
    // Two fields are moved off their defaults first, so the checks after reset show that it really
    // writes them.
    pref.OnlyMobileNbr = true;
    pref.Validity = 11;
    pref.reset();
    EXPECT_FALSE(pref.OnlyMobileNbr);
    EXPECT_FALSE(pref.StatusReport);
    EXPECT_FALSE(pref.UnicodeSms);
    EXPECT_EQ(pref.Validity, 255);
    EXPECT_TRUE(pref.SendConfirm);
    EXPECT_EQ(pref.ResendTimes, 5);
    // Nothing stored: load keeps the defaults.
    EXPECT_FALSE(pref.load());
    EXPECT_EQ(pref.Validity, 255);

    // Each value stored here differs from its default, so a field that save or load skipped would
    // show up as the default. StatusReport alone stays false.
    pref.OnlyMobileNbr = true;
    pref.UnicodeSms = true;
    pref.Validity = 167;
    pref.SendConfirm = false;
    pref.ResendTimes = 9;
    ASSERT_TRUE(pref.save());
    // A second object is loaded, so the values can only have come through the registry.
    MessageWriterPref loaded;
    ASSERT_TRUE(loaded.load());
    EXPECT_TRUE(loaded.OnlyMobileNbr);
    EXPECT_FALSE(loaded.StatusReport);
    EXPECT_TRUE(loaded.UnicodeSms);
    EXPECT_EQ(loaded.Validity, 167);
    EXPECT_FALSE(loaded.SendConfirm);
    EXPECT_EQ(loaded.ResendTimes, 9);
    // The copy is held by its base type, so the class names are checked before the cast down to
    // MessageWriterPref.
    std::unique_ptr<ModulePreferences> copy(loaded.clone());
    EXPECT_TRUE(copy->isnclass(L"MessageWriterPref"));
    EXPECT_TRUE(copy->isnclassderivedfrom(L"ModulePreferences"));
    EXPECT_EQ(static_cast<MessageWriterPref*>(copy.get())->Validity, 167);

    // Values are stored as numbers under "\MessageWriter" of the product root.
    CRegistry key;
    // The key is read directly, not through load, so a change of path or value name that save and
    // load share would still be noticed.
    ASSERT_EQ(key.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\MessageWriter",
                          KEY_READ),
              0);
    DWORD value = 0;
    EXPECT_EQ(key.GetNumValue(L"UnicodeSms", &value), 0);
    EXPECT_EQ(value, 1u);
}

TEST_F(StoreTest, GroupsFileHasTheFixturesBytesAndReadsBack) {
    // The same two groups as in the fixture, in the same order: the comparison is of whole files,
    // so one changed character or a swap fails it.
    const std::vector<SmsGroup> groups = {{L"Family", L"0701234567;0709876543"},
                                          {L"Work", L"+46812345"}};
    ASSERT_TRUE(CSmsGroupsFile::Write(L"\\sms_groups.dat", groups));
    EXPECT_EQ(Bytes(File(L"sms_groups.dat")), Bytes(kFixture));
    // Saving goes through a file with ".new" added to the name, and a successful save must leave
    // none behind.
    EXPECT_FALSE(fs::exists(File(L"sms_groups.dat.new")));
    EXPECT_EQ(CSmsGroupsFile::Read(L"\\sms_groups.dat"), groups);

    // Names outside Latin-1 and long texts survive too.
    const std::vector<SmsGroup> wide = {
        {L"\x0424\x043e\x0442\x043e", std::wstring(300, L'7').c_str()}};
    // The second text has 300 characters, more than a length held in one byte can count.
    ASSERT_TRUE(CSmsGroupsFile::Write(L"\\sms_groups.dat", wide));
    EXPECT_EQ(CSmsGroupsFile::Read(L"\\sms_groups.dat"), wide);
}

TEST_F(StoreTest, ForeignDamagedAndHostileFilesGiveWhatTheyCanAndNeverMore) {
    // The damaged files are cut from the good one, so each differs from it in one place only.
    const std::string fixture = Bytes(kFixture);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t groups;
    } cases[] = {
        {"empty", "", 0},
        {"version 1", std::string("\x01\0\0\0", 4) + fixture.substr(4), 0},
        {"cut inside the second group", fixture.substr(0, fixture.size() - 5), 1},
        {"cut inside the count", fixture.substr(0, 6), 0},
        {"huge count",
         fixture.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4) + fixture.substr(8), 2},
        {"broken string length",
         fixture.substr(0, 8) + std::string("\xff\xfe\xff\xff\xff\xff", 6) +
             std::string("\x10\0\0\0", 4),
         0},
    };
    // Whole groups before the damage are kept. Five bytes off the end spoil the second group and
    // leave 1; a file of six bytes ends halfway through its count and gives 0. A count far above
    // the real one gives the 2 groups that are there, so the count must not be trusted for the
    // size.
    for (const auto& c : cases) {
        WriteBytes(File(L"sms_groups.dat"), c.bytes);
        EXPECT_EQ(CSmsGroupsFile::Read(L"\\sms_groups.dat").size(), c.groups) << c.name;
    }
    // A version-1 file is replaced by a version-0 one on the next save.
    WriteBytes(File(L"sms_groups.dat"), cases[1].bytes);
    ASSERT_TRUE(CSmsGroupsFile::Write(L"\\sms_groups.dat", {{L"New", L"1"}}));
    // The length is given because a literal that starts with a zero byte would otherwise make an
    // empty string.
    EXPECT_EQ(Bytes(File(L"sms_groups.dat")).substr(0, 4), std::string("\0\0\0\0", 4));
    // A file that does not exist reads as no groups, the same as an empty one.
    EXPECT_TRUE(CSmsGroupsFile::Read(L"\\missing.dat").empty());
}

TEST_F(StoreTest, AFailedSaveKeepsTheOldGroups) {
    WriteBytes(File(L"sms_groups.dat"), Bytes(kFixture));
    // The file beside it cannot be made: a folder holds its name.
    fs::create_directory(File(L"sms_groups.dat.new"));
    // The failure is reported to the caller, and the old file is untouched because the new
    // contents never got as far as replacing it.
    EXPECT_FALSE(CSmsGroupsFile::Write(L"\\sms_groups.dat", {{L"Lost", L"1"}}));
    EXPECT_EQ(Bytes(File(L"sms_groups.dat")), Bytes(kFixture));
}

TEST_F(StoreTest, PresetMenuHasSeparatorsForEmptySlots) {
    CRegistry key;
    ASSERT_EQ(key.CreateKey(HKEY_CURRENT_USER,
                            L"\\Software\\Microsoft\\MessengerService\\PresetMsgs", KEY_ALL_ACCESS),
              0);
    // Slots 3 and 4 get no value at all, which must count as empty just as an empty text would.
    for (int slot = 0; slot < 10; ++slot)
        if (slot != 3 && slot != 4)
            key.SetStrValue(CString(std::to_wstring(slot).c_str()),
                            CString((L"Text " + std::to_wstring(slot)).c_str()));
    CPresetMessageList presets;
    // The menu belongs to the caller, who destroys and deletes it below.
    CMenu* menu = presets.BuildMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<UINT> ids;
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i)
        ids.push_back(menu->GetMenuItemID(static_cast<int>(i)));
    // An item's command is 10101 plus its slot, so slot 5 is 10106. Separators report 0, and they
    // keep their places so that later slots do not move up.
    EXPECT_EQ(ids,
              (std::vector<UINT>{10101, 10102, 10103, 0, 0, 10106, 10107, 10108, 10109, 10110}));
    EXPECT_EQ(presets.GetItem(10106), CString(L"Text 5"));
    // 10111 would be slot 10, one past the last, and gives an empty text.
    EXPECT_EQ(presets.GetItem(10111), CString());
    menu->DestroyMenu();
    delete menu;

    // Only the ten slots can be written.
    presets.SetSlot(-1, L"lost");
    presets.SetSlot(10, L"lost");
    presets.SetSlot(3, L"Three");
    ASSERT_TRUE(presets.Save());
    CString text;
    // The key opened at the start still reads the same place, so it sees what Save wrote.
    EXPECT_EQ(key.GetStrValue(L"3", text), 0);
    EXPECT_EQ(text, CString(L"Three"));
    // Values are named after their slot, so a slot written out of range would have left one of
    // these two names.
    EXPECT_NE(key.GetStrValue(L"-1", text), 0);
    EXPECT_NE(key.GetStrValue(L"10", text), 0);
}

TEST_F(StoreTest, VersionFourKeepsPresetsUnderTheProductKey) {
    // The device's identity is seeded on first use; then it becomes a version-4 device.
    OSVERSIONINFO info{};
    // GetVersionEx needs the structure's size filled in before the call.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionEx(&info));
    CRegistry device;
    ASSERT_EQ(device.CreateKey(HKEY_LOCAL_MACHINE, platform::kDeviceIdentityKey, KEY_ALL_ACCESS),
              0);
    ASSERT_EQ(device.SetNumValue(L"OSVersionMajor", 4), 0);
    // The list is made only after the version was changed, so that it meets a version-4 device.
    CPresetMessageList presets;
    EXPECT_TRUE(presets.Open());
    // Made on first use; without the platform's string library its slots stay empty.
    CRegistry key;
    EXPECT_EQ(
        key.OpenKey(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\Kestrune GSM\\PresetMsgs", KEY_READ),
        0);
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_TRUE(presets.GetSlot(slot).IsEmpty());
    presets.SetSlot(0, L"Mine");
    ASSERT_TRUE(presets.Save());
    // A second list shows that the text came from the key and not from the first list's memory.
    CPresetMessageList again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.GetSlot(0), CString(L"Mine"));
}

TEST_F(StoreTest, VersionFourFillsANewKeyFromThePlatformStringLibrary) {
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionEx(&info));
    CRegistry device;
    ASSERT_EQ(device.CreateKey(HKEY_LOCAL_MACHINE, platform::kDeviceIdentityKey, KEY_ALL_ACCESS),
              0);
    ASSERT_EQ(device.SetNumValue(L"OSVersionMajor", 4), 0);
    // The handheld carries the library in "\Windows".
    fs::create_directories(root.path() / "Windows");
    // The library built for the host is linked under the name the device uses, so it is found by
    // its device path.
    fs::create_symlink(fs::path(KV_HOST_BIN_FOLDER) / "libtshres.so",
                       root.path() / "Windows" / "tshres.dll");

    CPresetMessageList presets;
    ASSERT_TRUE(presets.Open());
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_FALSE(presets.GetSlot(slot).IsEmpty()) << slot;
    EXPECT_EQ(presets.GetSlot(0), CString(L"Call me when you can."));

    // Only a key that is not there yet is filled: the user's own texts stay.
    presets.SetSlot(0, L"Mine");
    // Slot 9 was filled from the library a moment ago. Emptied by the user, it must stay empty and
    // not be filled again by the next Open.
    presets.SetSlot(9, L"");
    ASSERT_TRUE(presets.Save());
    CPresetMessageList again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(again.GetSlot(0), CString(L"Mine"));
    EXPECT_TRUE(again.GetSlot(9).IsEmpty());
}

} // namespace settings_store_test

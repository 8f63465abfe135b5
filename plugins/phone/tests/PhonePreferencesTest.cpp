// The phone preferences in a real registry: what loads, what saves, and how the profile block
// is read, whatever the stored values hold.

#include "plugins/phone/PhonePreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"

#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Runs the preference classes against a registry inside a temporary device root. The fixture
// points the shared application manager at a product key under HKEY_LOCAL_MACHINE and opens the
// Phone subkey itself, so a test can plant raw values before load() or look at what save() left.
// What was saved is read back through a second object, so the result comes from the registry and
// not from memory.
const CString kProductPath = L"Software\\Quorvane\\Kestrune GSM";
// Must stay below kProductPath: objects at namespace scope in one file are initialised in the
// order they are written.
const CString kPhonePath = kProductPath + L"\\Phone";

class PhonePreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = CAppManager::GetAppManager();
        // The manager is shared and outlives the test, so its root and path are kept before they
        // are overwritten and put back in TearDown.
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = kProductPath;
        ASSERT_EQ(phone.CreateKey(HKEY_LOCAL_MACHINE, kPhonePath, KEY_ALL_ACCESS), 0);
    }
    void TearDown() override {
        phone.CloseKey();
        context->m_hRegRoot = savedRoot;
        context->m_strRegPath = savedPath;
    }

    // Declared before the key, so it is built first and destroyed last.
    platform::testing::TempDeviceRoot root;
    CRegistry phone;
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
};

TEST_F(PhonePreferencesTest, DamagedProfilesAndProfileIndexLoadAsDefaults) {
    // A full block is 30 bytes, five records of six. These 24 bytes are one record short, and 0x55
    // would show as a volume or tone unlike the defaults if any of it were used.
    const std::vector<BYTE> shortBlock(24, 0x55);
    ASSERT_EQ(phone.SetBinaryValue(L"Profiles", shortBlock.data(), 24), 0);
    ASSERT_EQ(phone.SetNumValue(L"CurrentProfile", 9UL), 0);
    PhonePreferences preferences;
    // Nothing is stored for the delay, so this 1 must still be there after load().
    preferences.m_nRingToneDelay = 1;
    ASSERT_TRUE(preferences.load());
    EXPECT_EQ(preferences.GetCurrentProfile(), 0);
    EXPECT_EQ(preferences.m_nCurrentProfile, 0);
    // One row per profile: ring volume, increasing ring, keypad tone.
    const int defaults[5][3] = {{3, 0, 0}, {0, 0, 0}, {4, 0, 2}, {4, 0, 2}, {2, 0, 0}};
    for (int profile = 0; profile < 5; ++profile) {
        EXPECT_EQ(preferences.GetRingVolume(profile), defaults[profile][0]) << profile;
        EXPECT_EQ(preferences.GetIncreasingRing(profile), defaults[profile][1]) << profile;
        EXPECT_EQ(preferences.GetKeypadTone(profile), defaults[profile][2]) << profile;
    }
    // A value that is missing leaves the member as it was.
    EXPECT_EQ(preferences.m_nRingToneDelay, 1);
}

TEST_F(PhonePreferencesTest, ProfileReadsStayInsideTheBlock) {
    // Little-endian records: Normal rings at 9 (out of range), keypad tone -2.
    std::vector<BYTE> block(30, 0);
    block[0] = 9;
    // Bytes 4 and 5 of a record hold the keypad tone as a signed 16-bit number: FE FF is 0xFFFE,
    // which is -2.
    block[4] = 0xFE;
    block[5] = 0xFF;
    // Record 4 starts at byte 24.
    block[6 * 4 + 0] = 2; // Home
    ASSERT_EQ(phone.SetBinaryValue(L"Profiles", block.data(), 30), 0);
    // Index 5 is accepted as the current profile although the block ends with record 4; the 9 in
    // the test above falls back to 0.
    ASSERT_EQ(phone.SetNumValue(L"CurrentProfile", 5UL), 0);
    PhonePreferences preferences;
    ASSERT_TRUE(preferences.load());
    EXPECT_EQ(preferences.GetCurrentProfile(), 5);
    EXPECT_EQ(preferences.GetRingVolume(0), 5) << "a stored level is kept inside 0-5";
    EXPECT_EQ(preferences.GetKeypadTone(0), -2);
    EXPECT_EQ(preferences.GetRingVolume(4), 2);
    // Passive has no record and reads Normal's; other indexes do the same.
    for (int profile : {5, -1, 6, 1000}) {
        // Record 0 holds 9, which is clamped to 5, while its tone of -2 comes back unclamped.
        EXPECT_EQ(preferences.GetRingVolume(profile), 5) << profile;
        EXPECT_EQ(preferences.GetKeypadTone(profile), -2) << profile;
    }
    // Writes outside the five records change nothing.
    const auto before = preferences.m_profiles;
    preferences.SetRingVolume(5, 1);
    preferences.SetKeypadTone(-1, 7);
    EXPECT_EQ(preferences.m_profiles, before);
}

TEST_F(PhonePreferencesTest, SaveWritesItsValuesAndNeverTheReadOnlyOnes) {
    PhonePreferences preferences;
    preferences.m_strRingTone = L"\\Ring.wav";
    preferences.m_nRingToneDelay = 3000;
    preferences.m_nCurrentProfile = 2;
    preferences.SetRingVolume(2, 1);
    preferences.m_nSignalIcon = 1;
    preferences.m_nTimeBetweenCloseOpenPort = 4000;
    preferences.m_nLogonAttempts = 3;
    preferences.m_nTraceLevel = 7;
    preferences.m_nLeftNetIconXPos = 11;
    // save() sets this flag back to true, so a false lasts for one save only.
    preferences.m_bRingToneEditable = false;
    ASSERT_TRUE(preferences.save());
    EXPECT_TRUE(preferences.m_bRingToneEditable);

    for (const wchar_t* never :
         {L"LogonAttempts", L"TraceLevel", L"LeftNetIconXPos", L"RightNetIconXPos"}) {
        DWORD value = 0;
        // A result other than 0 means the value does not exist.
        EXPECT_NE(phone.GetNumValue(never, &value), 0);
    }
    BYTE block[64] = {};
    // Goes in as the room in the buffer, 64, and comes back as the stored size.
    DWORD size = sizeof(block);
    ASSERT_EQ(phone.GetBinaryValue(L"Profiles", block, &size), 0);
    EXPECT_EQ(size, 30u);

    PhonePreferences loaded;
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(loaded.m_strRingTone, CString(L"\\Ring.wav"));
    EXPECT_EQ(loaded.m_nRingToneDelay, 3000);
    EXPECT_EQ(loaded.GetCurrentProfile(), 2);
    EXPECT_EQ(loaded.GetRingVolume(2), 1);
    EXPECT_EQ(loaded.m_nSignalIcon, 1);
    EXPECT_EQ(loaded.m_nTimeBetweenCloseOpenPort, 4000);
    // The 3 set before saving was not written, so a fresh object keeps its initial -1.
    EXPECT_EQ(loaded.m_nLogonAttempts, -1);

    // Values written by other means load.
    ASSERT_EQ(phone.SetNumValue(L"LogonAttempts", 3UL), 0);
    ASSERT_EQ(phone.SetNumValue(L"TraceLevel", 7UL), 0);
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(loaded.m_nLogonAttempts, 3);
    EXPECT_EQ(loaded.m_nTraceLevel, 7);
}

TEST_F(PhonePreferencesTest, ClonesAndGeneralPreferencesRoundTrip) {
    PhonePreferences preferences;
    // Profile 3 has a default tone of 2, so a clone that merely started from defaults would not
    // compare equal.
    preferences.SetKeypadTone(3, 4);
    preferences.m_nUnused = 42;
    // The caller owns what clone() returns.
    std::unique_ptr<ModulePreferences> copy(preferences.clone());
    auto* cloned = static_cast<PhonePreferences*>(copy.get());
    EXPECT_TRUE(cloned->isnclass(L"PhonePreferences"));
    EXPECT_TRUE(cloned->isnclassderivedfrom(L"ModulePreferences"));
    EXPECT_EQ(cloned->m_profiles, preferences.m_profiles);
    EXPECT_EQ(cloned->m_nUnused, 42);

    GeneralPreferences general;
    general.m_nAutostart = 1;
    ASSERT_TRUE(general.save());
    GeneralPreferences reloaded;
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.m_nAutostart, 1);
}

} // namespace

/*
 * Checks how GSM preferences start out, identify and clone themselves, and travel to and from a
 * registry below a temporary device root. The fixture points the shared CAppManager at a test path
 * before a test and puts the old one back afterwards, because the preference keys are built from
 * that path. Tests seed and inspect values through raw CRegistry helpers, so load() and save() can
 * each be judged without trusting the other. General values sit in the GsmCore key, while port,
 * speed and similar ones sit in the device key that its Device value names.
 */
#include "gsm/GSMPreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "gsm/tests/CStringPrinter.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The fixture installs this path as the application's registry path. The two keys below repeat it
// in full rather than deriving it, so the three literals must change together.
constexpr const wchar_t* kRegPath = L"Software\\Quorvane\\Kestrune GSM";
constexpr const wchar_t* kCoreKey = L"Software\\Quorvane\\Kestrune GSM\\GsmCore";
constexpr const wchar_t* kDefaultDevice =
    L"Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Default";

class GSMPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager outlives a single test. Without the saved root and path, which TearDown
        // writes back, later tests in the same process would keep using this test's registry path.
        context = CAppManager::GetAppManager();
        savedRoot = context->m_hRegRoot;
        savedPath = context->m_strRegPath;
        context->m_hRegRoot = HKEY_LOCAL_MACHINE;
        context->m_strRegPath = kRegPath;
    }
    void TearDown() override {
        context->m_hRegRoot = savedRoot;
        context->m_strRegPath = savedPath;
    }

    // Creates the key if needed, so a test can seed a device key that nothing has saved yet. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    static void SetNumber(const wchar_t* key, const wchar_t* name, DWORD value) {
        CRegistry registry;
        ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS), 0);
        ASSERT_EQ(registry.SetNumValue(name, value), 0);
    }
    static void SetString(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
        CRegistry registry;
        ASSERT_EQ(registry.CreateKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS), 0);
        ASSERT_EQ(registry.SetStrValue(name, value), 0);
    }
    // Opens rather than creates the key, so asking about a missing value leaves the registry as it
    // was. False covers a missing key and a missing value alike; use the number only after true.
    static bool GetNumber(const wchar_t* key, const wchar_t* name, DWORD& value) {
        CRegistry registry;
        return registry.OpenKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS) == 0 &&
               registry.GetNumValue(name, &value) == 0;
    }
    // A key that cannot be opened gives an empty string, so callers cannot tell it from a stored
    // empty value.
    static CString GetString(const wchar_t* key, const wchar_t* name) {
        CRegistry registry;
        CString value;
        if (registry.OpenKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS) == 0)
            registry.GetStrValue(name, value);
        return value;
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so it covers all
    // registry access of a test.
    platform::testing::TempDeviceRoot root;
    CAppManager* context = nullptr;
    HKEY savedRoot = nullptr;
    CString savedPath;
};

TEST_F(GSMPreferencesTest, DefaultsAndKeyPaths) {
    GSMPreferences preferences;
    // The key functions are static and follow the manager's current path, so they work without a
    // preferences object but depend on SetUp having run.
    EXPECT_EQ(CGSMCorePref::GetDeviceBaseKey(), CString(kCoreKey) + L"\\Devices");
    EXPECT_EQ(CGSMCorePref::GetDefaultDeviceKey(), CString(kDefaultDevice));
    EXPECT_EQ(preferences.m_strDevice, CString(kDefaultDevice));
    EXPECT_TRUE(preferences.m_strComPort.IsEmpty());
    EXPECT_EQ(preferences.m_dwSpeed, 9600u);
    EXPECT_EQ(preferences.m_dwSMSMode, 0u);
    EXPECT_EQ(preferences.m_dwKeystrokeTime, 15u);
    EXPECT_EQ(preferences.m_dwKeystrokePause, 7u);
    EXPECT_EQ(preferences.m_dwKeystrokeSleep, 450u);
    EXPECT_EQ(preferences.m_dwDeviceType, 0u);
    EXPECT_FALSE(preferences.m_bGPRS);
    EXPECT_EQ(preferences.m_strSimMemory, CString(L"SM"));
    EXPECT_EQ(preferences.m_strPhoneMemory, CString(L"ME"));
    EXPECT_EQ(preferences.m_strModel, CString(L"Unknown"));
    EXPECT_TRUE(preferences.m_bEnumerateTapiDevices);
    EXPECT_EQ(preferences.m_dwDtmfDuration, 10u);
    EXPECT_EQ(preferences.m_dwAutoHangupTime, 5u);
    // Volume and speaker use -1 for "not set", so they are compared as signed numbers, unlike the
    // DWORD fields above.
    EXPECT_EQ(preferences.m_nVolume, -1);
    EXPECT_EQ(preferences.m_nSpeaker, -1);

    // Loading an empty registry keeps every default.
    preferences.m_dwSpeed = 19200;
    // The speed is changed first so that 9600 afterwards proves a real restore. load() returns
    // true although no key exists: absent values are no error.
    EXPECT_TRUE(preferences.reset());
    EXPECT_TRUE(preferences.load());
    EXPECT_EQ(preferences.m_dwSpeed, 9600u);
    EXPECT_EQ(preferences.m_strDevice, CString(kDefaultDevice));
}

TEST_F(GSMPreferencesTest, ClassNamesAndClone) {
    GSMPreferences preferences;
    CGSMCorePref core;
    EXPECT_STREQ(preferences.getnclassname(), L"GSMPreferences");
    EXPECT_STREQ(core.getnclassname(), L"CGSMCorePref");
    // isnclass() matches the object's own class only, while isnclassderivedfrom() below accepts
    // that class and its bases too.
    EXPECT_TRUE(preferences.isnclass(L"GSMPreferences"));
    EXPECT_FALSE(preferences.isnclass(L"CGSMCorePref"));
    for (const wchar_t* name : {L"GSMPreferences", L"CGSMCorePref", L"ModulePreferences"})
        EXPECT_TRUE(preferences.isnclassderivedfrom(name)) << platform::ToUtf8(name);
    // The relation runs one way: the base is not derived from GSMPreferences. A null name is
    // answered with false.
    EXPECT_FALSE(core.isnclassderivedfrom(L"GSMPreferences"));
    EXPECT_FALSE(preferences.isnclassderivedfrom(nullptr));

    preferences.m_strPrefix = L"0";
    preferences.m_dwDeviceType = 8;
    preferences.m_strPrefMessageStorage = L"ME";
    // The caller owns the clone and gets it as the base type. The cast below proves that the copy
    // is still a full GSMPreferences and not cut down to a base object.
    std::unique_ptr<ModulePreferences> copy(preferences.clone());
    auto* same = dynamic_cast<GSMPreferences*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->m_strPrefix, CString(L"0"));
    EXPECT_EQ(same->m_dwDeviceType, 8u);
    EXPECT_EQ(same->m_strPrefMessageStorage, CString(L"ME"));
}

TEST_F(GSMPreferencesTest, SaveAndLoadRoundTripTheSavedValues) {
    // The values differ from the defaults, for instance 115200 against 9600 and 3 against 10, so a
    // field that is not saved shows up as its default after loading.
    GSMPreferences written;
    written.m_strComPort = L"COM3:";
    written.m_dwSpeed = 115200;
    written.m_strSMSC = L"+46700000099";
    written.m_bEnumerateTapiDevices = false;
    written.m_strTapiDevice = L"Generic GSM";
    written.m_bVirtualPort = true;
    written.m_dwDtmfDuration = 3;
    written.m_dwCallWaiting = 2;
    written.m_dwAutoHangupTime = 9;
    written.m_nVolume = 60;
    written.m_strPrefix = L"#31#";
    ASSERT_TRUE(written.save());

    // A second object is used so that the values can come only from the registry.
    GSMPreferences read;
    ASSERT_TRUE(read.load());
    EXPECT_EQ(read.m_strDevice, CString(kDefaultDevice));
    EXPECT_EQ(read.m_strComPort, CString(L"COM3:"));
    EXPECT_EQ(read.m_dwSpeed, 115200u);
    EXPECT_EQ(read.m_strSMSC, CString(L"+46700000099"));
    EXPECT_FALSE(read.m_bEnumerateTapiDevices);
    EXPECT_EQ(read.m_strTapiDevice, CString(L"Generic GSM"));
    EXPECT_TRUE(read.m_bVirtualPort);
    EXPECT_EQ(read.m_dwDtmfDuration, 3u);
    EXPECT_EQ(read.m_dwCallWaiting, 2u);
    EXPECT_EQ(read.m_dwAutoHangupTime, 9u);
    EXPECT_EQ(read.m_nVolume, 60);
    EXPECT_EQ(read.m_strPrefix, CString(L"#31#"));

    // A volume of "not set" survives the 32-bit registry value.
    written.m_nVolume = -1;
    ASSERT_TRUE(written.save());
    // The 5 makes sure that -1 is really read back. As a 32-bit number -1 is 0xFFFFFFFF, which has
    // to become a signed -1 again.
    read.m_nVolume = 5;
    read.load();
    EXPECT_EQ(read.m_nVolume, -1);
}

TEST_F(GSMPreferencesTest, RegistryOnlyValuesAreReadButNeverSaved) {
    // Each seeded number differs from its default, such as 20 against 15 for KeystrokeTime, so the
    // checks after load() cannot pass on defaults.
    SetNumber(kCoreKey, L"SMSMode", 1);
    SetNumber(kCoreKey, L"KeystrokeTime", 20);
    SetNumber(kCoreKey, L"KeystrokePause", 4);
    SetNumber(kCoreKey, L"KeystrokeSleep", 300);
    SetNumber(kDefaultDevice, L"Speaker", 2);

    GSMPreferences preferences;
    ASSERT_TRUE(preferences.load());
    EXPECT_EQ(preferences.m_dwSMSMode, 1u);
    EXPECT_EQ(preferences.m_dwKeystrokeTime, 20u);
    EXPECT_EQ(preferences.m_dwKeystrokePause, 4u);
    EXPECT_EQ(preferences.m_dwKeystrokeSleep, 300u);
    EXPECT_EQ(preferences.m_nSpeaker, 2);

    // These differ from what is stored, so an unwanted write would replace the 1, 20 and 2 read
    // back below. The device type has no stored value at all, so for it the absence is checked.
    preferences.m_dwSMSMode = 0;
    preferences.m_dwKeystrokeTime = 1;
    preferences.m_nSpeaker = 7;
    preferences.m_dwDeviceType = 12;
    ASSERT_TRUE(preferences.save());
    DWORD value = 0;
    ASSERT_TRUE(GetNumber(kCoreKey, L"SMSMode", value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(GetNumber(kCoreKey, L"KeystrokeTime", value));
    EXPECT_EQ(value, 20u);
    ASSERT_TRUE(GetNumber(kDefaultDevice, L"Speaker", value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(GetNumber(kDefaultDevice, L"ForceDevice", value)) << "the type is never saved";
}

TEST_F(GSMPreferencesTest, ForceDeviceTakesOnlyNonZeroValues) {
    struct Case {
        bool write;
        DWORD forced;
        DWORD identifiedBefore;
        DWORD expected;
    };
    // A stored 0 counts like no value: {true, 0, 4, 4} keeps the identified type 4, while {true,
    // 12, 4, 12} replaces it with 12.
    const Case cases[] = {
        {false, 0, 0, 0}, {true, 0, 0, 0}, {true, 0, 4, 4}, {true, 12, 0, 12}, {true, 12, 4, 12},
    };
    for (const Case& c : cases) {
        // The cases share one registry, so the path is removed first to keep a ForceDevice value
        // from reaching the next case.
        CRegistry().DeleteKey(HKEY_LOCAL_MACHINE, kRegPath);
        if (c.write)
            SetNumber(kDefaultDevice, L"ForceDevice", c.forced);
        CGSMCorePref preferences;
        // Set before load() because the rule is about what load() leaves alone; it does not start
        // by resetting the type.
        preferences.m_dwDeviceType = c.identifiedBefore;
        preferences.load();
        EXPECT_EQ(preferences.m_dwDeviceType, c.expected)
            << c.write << " " << c.forced << " " << c.identifiedBefore;
    }
}

TEST_F(GSMPreferencesTest, DeviceValueSelectsTheDeviceKey) {
    const wchar_t* other = L"Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Phone2";
    // Device holds a full registry path, not a bare device name. Both device keys get a ComPort,
    // so reading the wrong one would show COM1:.
    SetString(kCoreKey, L"Device", other);
    SetString(other, L"ComPort", L"COM5:");
    SetNumber(other, L"Speed", 57600);
    SetString(kDefaultDevice, L"ComPort", L"COM1:");

    GSMPreferences preferences;
    preferences.load();
    EXPECT_EQ(preferences.m_strDevice, CString(other));
    EXPECT_EQ(preferences.m_strComPort, CString(L"COM5:"));
    EXPECT_EQ(preferences.m_dwSpeed, 57600u);

    // Saving writes to the chosen key and leaves the default one alone.
    preferences.m_strComPort = L"COM6:";
    preferences.save();
    EXPECT_EQ(GetString(other, L"ComPort"), CString(L"COM6:"));
    EXPECT_EQ(GetString(kDefaultDevice, L"ComPort"), CString(L"COM1:"));
}

TEST_F(GSMPreferencesTest, MissingDeviceKeyStillLoadsTheGeneralValues) {
    SetString(kCoreKey, L"Device", L"Software\\Quorvane\\Kestrune GSM\\GsmCore\\Devices\\Gone");
    SetString(kCoreKey, L"SMSC", L"+4412345");
    SetNumber(kCoreKey, L"DtmfDuration", 4);
    // Speed and ForceDevice in the default key must stay unread: falling back to that key would
    // give 115200 and 8 instead of the built-in 9600 and 0.
    SetNumber(kDefaultDevice, L"Speed", 115200);
    SetNumber(kDefaultDevice, L"ForceDevice", 8);

    GSMPreferences preferences;
    EXPECT_TRUE(preferences.load());
    EXPECT_EQ(preferences.m_dwSpeed, 9600u);
    EXPECT_EQ(preferences.m_dwDeviceType, 0u);
    EXPECT_TRUE(preferences.m_strComPort.IsEmpty());
    EXPECT_EQ(preferences.m_strSMSC, CString(L"+4412345"));
    EXPECT_EQ(preferences.m_dwDtmfDuration, 4u);
}

TEST_F(GSMPreferencesTest, EmptyDeviceValueFallsBackToTheDefaultKey) {
    // An empty value behaves like an absent one, unlike a path to a missing key, which gets no
    // fallback. Loading and saving must both apply this, or they would use different keys.
    SetString(kCoreKey, L"Device", L"");
    SetString(kDefaultDevice, L"ComPort", L"COM2:");
    GSMPreferences preferences;
    preferences.load();
    EXPECT_EQ(preferences.m_strComPort, CString(L"COM2:"));
    preferences.m_strComPort = L"COM4:";
    preferences.save();
    EXPECT_EQ(GetString(kDefaultDevice, L"ComPort"), CString(L"COM4:"));
    EXPECT_TRUE(GetString(kRegPath, L"ComPort").IsEmpty()) << "never written to the root";
}

} // namespace

// The settings as the registry holds them: what a load answers, what it keeps, and that a save
// writes the twelve values a later load reads back.

#include "simmanager/ProgramSettings.h"

#include "framework/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const wchar_t* kKeyLine = L"[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Cardvale]\n";
// The four sizes are hexadecimal and all different (17, 18, 19 and 20), so a load that swapped two
// of them would be caught. The speed 0x1c200 is 115200.
const std::wstring kEveryValueButVirtualPort = std::wstring(kKeyLine) +
                                               L"\"ShowSim\"=dword:00000001\n"
                                               L"\"ShowPhone\"=dword:00000000\n"
                                               L"\"ShowContacts\"=dword:00000001\n"
                                               L"\"ComPort\"=sz:MUX4:\n"
                                               L"\"TapiDevice\"=sz:Tandrel Extra\n"
                                               L"\"Speed\"=dword:0001c200\n"
                                               L"\"UseDefault\"=dword:00000000\n"
                                               L"\"PhoneNameSize\"=dword:00000011\n"
                                               L"\"PhoneNumberSize\"=dword:00000012\n"
                                               L"\"SIMNameSize\"=dword:00000013\n"
                                               L"\"SIMNumberSize\"=dword:00000014\n";

class ProgramSettingsTest : public ::testing::Test {
protected:
    // Constructed anew for each test before its body runs. The first-start test depends on finding
    // no settings left by another test.
    platform::testing::TempDeviceRoot root;
};

} // namespace

TEST_F(ProgramSettingsTest, AFirstStartFailsTheLoadAndTheViewsDefaultsApply) {
    CProgramSettings settings;
    EXPECT_FALSE(settings.Load());
    // Load only reports the failure; the caller applies the defaults in a second step. The checks
    // below hold for the state after both calls.
    settings.ApplyLoadFailureDefaults();
    EXPECT_TRUE(settings.ComPort.IsEmpty());
    EXPECT_TRUE(settings.ShowSim && settings.ShowPhone && settings.ShowContacts);
    EXPECT_TRUE(settings.UseDefault);
    for (int size : {settings.SIMNameSize, settings.SIMNumberSize, settings.PhoneNameSize,
                     settings.PhoneNumberSize})
        EXPECT_EQ(size, 20);
    EXPECT_EQ(settings.Speed, 9600u);
    // The key is made on the first load.
    CRegistry key;
    // Opening a key does not create it, so success here shows that the failed load had already
    // made it.
    EXPECT_EQ(key.OpenKey(HKEY_LOCAL_MACHINE, CProgramSettings::kKey, KEY_READ), 0);
}

TEST_F(ProgramSettingsTest, EveryValueButVirtualPortLoadsAndFlagsAreTrueOnlyForOne) {
    // The second ShowSim line comes later in the text and replaces the 1 of the first, so the load
    // sees 2. A flag is true only for exactly 1, not for every nonzero value.
    ASSERT_EQ(platform::LoadRegistryText(kEveryValueButVirtualPort + L"\"ShowSim\"=dword:2\n"),
              ERROR_SUCCESS);
    CProgramSettings settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_FALSE(settings.ShowSim) << "2 is not 1";
    EXPECT_FALSE(settings.ShowPhone);
    EXPECT_TRUE(settings.ShowContacts);
    EXPECT_EQ(settings.ComPort, L"MUX4:");
    EXPECT_EQ(settings.TapiDevice, L"Tandrel Extra");
    // The one value that may be absent: it reads as false and the load still succeeds.
    EXPECT_FALSE(settings.VirtualPort);
    EXPECT_EQ(settings.Speed, 115200u);
    EXPECT_FALSE(settings.UseDefault);
    EXPECT_EQ(settings.PhoneNameSize, 0x11);
    EXPECT_EQ(settings.PhoneNumberSize, 0x12);
    EXPECT_EQ(settings.SIMNameSize, 0x13);
    EXPECT_EQ(settings.SIMNumberSize, 0x14);
}

TEST_F(ProgramSettingsTest, AMissingValueFailsTheLoadButKeepsWhatWasReadBeforeIt) {
    // The text stops after TapiDevice, so the speed, UseDefault and the four sizes are absent and
    // the load has to fail.
    ASSERT_EQ(platform::LoadRegistryText(std::wstring(kKeyLine) + L"\"ShowSim\"=dword:00000000\n"
                                                                  L"\"ShowPhone\"=dword:00000001\n"
                                                                  L"\"ShowContacts\"=dword:0\n"
                                                                  L"\"ComPort\"=sz:COM3:\n"
                                                                  L"\"TapiDevice\"=sz:Cable\n"),
              ERROR_SUCCESS);
    CProgramSettings settings;
    // A failed load does not undo itself: the values read before the gap stay in the object. The
    // failure defaults are not applied here, so the checks see what Load alone left behind.
    EXPECT_FALSE(settings.Load());
    EXPECT_FALSE(settings.ShowSim);
    EXPECT_EQ(settings.ComPort, L"COM3:");
    EXPECT_EQ(settings.TapiDevice, L"Cable");
    EXPECT_EQ(settings.Speed, 9600u) << "a missing speed reads as 9600";
}

TEST_F(ProgramSettingsTest, ASaveWritesTheTwelveValuesALoadReadsBack) {
    // Flags of both states and four different sizes are used, so a value written under another
    // one's name would mostly show up in the comparison. VirtualPort is set as well, since a load
    // alone would not complain if the save left it out.
    CProgramSettings saved;
    saved.ComPort = L"COM2:";
    saved.TapiDevice = L"Serial Cable";
    saved.VirtualPort = true;
    saved.Speed = 57600;
    saved.ShowSim = false;
    saved.ShowPhone = true;
    saved.ShowContacts = false;
    saved.UseDefault = false;
    saved.SIMNameSize = 14;
    saved.SIMNumberSize = 20;
    saved.PhoneNameSize = 40;
    saved.PhoneNumberSize = 30;
    ASSERT_TRUE(saved.Save());

    // A second object is loaded, so its values can only have come from the registry.
    CProgramSettings loaded;
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.ComPort, saved.ComPort);
    EXPECT_EQ(loaded.TapiDevice, saved.TapiDevice);
    EXPECT_TRUE(loaded.VirtualPort);
    EXPECT_EQ(loaded.Speed, 57600u);
    EXPECT_FALSE(loaded.ShowSim);
    EXPECT_TRUE(loaded.ShowPhone);
    EXPECT_FALSE(loaded.ShowContacts);
    EXPECT_FALSE(loaded.UseDefault);
    EXPECT_EQ(loaded.SIMNameSize, 14);
    EXPECT_EQ(loaded.SIMNumberSize, 20);
    EXPECT_EQ(loaded.PhoneNameSize, 40);
    EXPECT_EQ(loaded.PhoneNumberSize, 30);
}

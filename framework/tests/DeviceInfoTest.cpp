/*
 * Checks how CDeviceInfo turns the device's identity values into a platform version, a maker and
 * display names. Each test first creates a TempDeviceRoot, then SetIdentity loads registry text
 * over the defaults, and the getters are asked afterwards. The getters return the raw text through
 * a reference next to the recognised value, so an unknown device still shows its own text.
 */
#include "framework/DeviceInfo.h"

#include "platform/base/DeviceIdentity.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

namespace {

// The lines become values of one registry key. A failed ASSERT in this helper ends only the
// helper, not the test that called it.
void SetIdentity(const std::wstring& lines) {
    ASSERT_EQ(platform::LoadRegistryText(L"[HKEY_LOCAL_MACHINE\\System\\Device]\n" + lines),
              ERROR_SUCCESS);
}

} // namespace

TEST(DeviceInfoTest, AFreshDeviceRootIsAPocketPc2002) {
    platform::testing::TempDeviceRoot root;
    CString type;
    EXPECT_EQ(CDeviceInfo::GetSWPlatform(type), CDeviceInfo::PPC_2002);
    EXPECT_EQ(type, L"PocketPC");
    // The start values differ from the expected ones, so a part of the version that is not written
    // shows up.
    int major = 0, minor = -1, build = 0;
    ASSERT_TRUE(CDeviceInfo::GetOSVersion(major, minor, build));
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 11171);
    CString oem;
    EXPECT_EQ(CDeviceInfo::GetHWPlatform(oem), CDeviceInfo::HW_UNKNOWN);
    // The maker is unknown, yet its OEM text still closes the long name, after the version and the
    // build in brackets.
    EXPECT_EQ(CDeviceInfo::GetPlatformStringLong(), L"Pocket PC 2002 3.0 (11171) " + oem);
    EXPECT_EQ(CDeviceInfo::GetPlatformStringShort(), CDeviceInfo::GetPlatformStringLong());
}

TEST(DeviceInfoTest, PlatformTypesAndMakers) {
    platform::testing::TempDeviceRoot root;
    // Type names are compared whole and with case: pocketpc and PocketPC2 are both unknown.
    struct Case {
        const wchar_t* type;
        CDeviceInfo::PPCVERSION version;
    } types[] = {{L"PocketPC", CDeviceInfo::PPC_2002},     {L"Pocket_PC", CDeviceInfo::PPC_2002},
                 {L"Palm PC2", CDeviceInfo::PPC_2000},     {L"pocketpc", CDeviceInfo::PPC_UNKNOWN},
                 {L"PocketPC2", CDeviceInfo::PPC_UNKNOWN}, {L"", CDeviceInfo::PPC_UNKNOWN}};
    for (const Case& c : types) {
        SetIdentity(std::wstring(L"\"PlatformType\"=sz:") + c.type + L"\n");
        CString type;
        EXPECT_EQ(CDeviceInfo::GetSWPlatform(type), c.version) << c.type;
        EXPECT_EQ(type, c.type);
    }
    // Case counts here too: Compaq is recognised and compaq is not, while both hp and HP pass. A
    // lone H is not enough for HP.
    struct Maker {
        const wchar_t* oem;
        CDeviceInfo::HWPLATFORM platform;
    } makers[] = {{L"Compaq iPAQ H3800", CDeviceInfo::HW_COMPAQ},
                  {L"compaq iPAQ", CDeviceInfo::HW_UNKNOWN},
                  {L"hp iPAQ h5450", CDeviceInfo::HW_HP},
                  {L"HP Jornada", CDeviceInfo::HW_HP},
                  {L"Pocket PC J710", CDeviceInfo::HW_POCKETPCJ},
                  {L"Symbol PPT 2800", CDeviceInfo::HW_SYMBOL},
                  {L"TOSHIBA e740", CDeviceInfo::HW_TOSHIBA},
                  {L"Toshiba e740", CDeviceInfo::HW_UNKNOWN},
                  {L"H", CDeviceInfo::HW_UNKNOWN}};
    for (const Maker& m : makers) {
        SetIdentity(std::wstring(L"\"OemInfo\"=sz:") + m.oem + L"\n");
        CString oem;
        EXPECT_EQ(CDeviceInfo::GetHWPlatform(oem), m.platform) << m.oem;
        EXPECT_EQ(oem, m.oem);
    }
    EXPECT_EQ(CDeviceInfo::FormatPPCName(CDeviceInfo::PPC_2000), L"Pocket PC 2000");
    // A value outside the named versions falls back to a text.
    EXPECT_EQ(CDeviceInfo::FormatPPCName(static_cast<CDeviceInfo::PPCVERSION>(7)), L"Unknown");
}

TEST(DeviceInfoTest, UnreadableValuesGiveEmptyTextsAndNoVersion) {
    platform::testing::TempDeviceRoot root;
    // Stores a number where a string is read, and a text where a number is read.
    SetIdentity(L"\"PlatformType\"=dword:00000001\n\"OSVersionMajor\"=sz:four\n");
    CString type = L"old";
    EXPECT_EQ(CDeviceInfo::GetSWPlatform(type), CDeviceInfo::PPC_UNKNOWN);
    EXPECT_TRUE(type.IsEmpty());
    int major = 9, minor = 9, build = 9;
    EXPECT_FALSE(CDeviceInfo::GetOSVersion(major, minor, build));
    // The failed call leaves the caller's value alone, unlike the text getters, which clear
    // theirs.
    EXPECT_EQ(major, 9);
    EXPECT_EQ(CDeviceInfo::GetPlatformStringLong().Left(8), L"Unknown ");

    // An OEM text longer than the 128 characters asked for is refused, not cut into the buffer.
    SetIdentity(L"\"OemInfo\"=sz:" + std::wstring(200, L'x') + L"\n");
    CString oem = L"old";
    EXPECT_EQ(CDeviceInfo::GetHWPlatform(oem), CDeviceInfo::HW_UNKNOWN);
    EXPECT_TRUE(oem.IsEmpty());

    OSVERSIONINFO info{};
    EXPECT_FALSE(GetVersionEx(&info)) << "a record without its size";
    EXPECT_FALSE(GetVersionEx(nullptr));
}

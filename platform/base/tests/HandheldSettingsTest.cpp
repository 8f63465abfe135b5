/*
 * Checks that a fresh device root gains its default registry settings on first use and that
 * seeding again keeps changed values. The order matters: the keys must be seen absent before
 * GetVersionEx triggers the seeding, and the value is altered before SeedHandheldSettings runs a
 * second time. Two small helpers read the registry back through the same API that a program would
 * use.
 */
#include "platform/base/HandheldSettings.h"

#include "platform/base/DeviceIdentity.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/testing/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

DWORD Number(const wchar_t* name) {
    HKEY key = nullptr;
    // Starts at a value that no expectation uses, so a key that cannot be opened does not pass for
    // a stored 0, 1 or 7.
    DWORD value = 0xFFFF;
    DWORD size = sizeof value;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, platform::kDialKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

TEST(HandheldSettingsTest, ANewDeviceRootHasTheProvidersAndTheDiallingLocations) {
    platform::testing::TempDeviceRoot root;
    const std::wstring providers = platform::kConnectionProvidersKey;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, providers));
    // Asking the device who it is seeds a new root.
    OSVERSIONINFO version{};
    // The Win32 contract has the caller state the structure's size before the call.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionEx(&version));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, providers + L"\\" + platform::kConnectionProviderId));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, providers + L"\\" + platform::kProxyProviderId));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::wstring(platform::kDialKey) + L"\\Locations"));
    EXPECT_EQ(Number(L"HighLocID"), 1u);
    EXPECT_EQ(Number(L"CurrentLoc"), 0u);

    // What is there stays.
    HKEY dial = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, platform::kDialKey, 0, KEY_ALL_ACCESS, &dial),
              ERROR_SUCCESS);
    // Differs from the seeded 1, so a second seeding that overwrote it would be noticed.
    const DWORD high = 7;
    RegSetValueEx(dial, L"HighLocID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&high),
                  sizeof high);
    RegCloseKey(dial);
    EXPECT_TRUE(platform::SeedHandheldSettings());
    EXPECT_EQ(Number(L"HighLocID"), 7u);
}

} // namespace

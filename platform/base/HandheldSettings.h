#pragma once

// The handheld's own settings that exist before the suite is installed: the connection
// manager's providers under HKLM "SOFTWARE\Microsoft\ConnMgr\Providers" (the connection
// provider and the proxy provider) and the dialling locations under HKCU "ControlPanel\Dial"
// ("HighLocID", "CurrentLoc" and the "Locations" key with the factory's one location). They are
// seeded with a new device root together with its identity (DeviceIdentity.h); the control panel
// host seeds them too. Keys and values already there are kept.

namespace platform {

inline constexpr const wchar_t* kConnectionProvidersKey =
    L"SOFTWARE\\Microsoft\\ConnMgr\\Providers";
inline constexpr const wchar_t* kConnectionProviderId = L"{7C4B7A38-5FF7-4bc1-80F6-5DA7870BB1AA}";
inline constexpr const wchar_t* kProxyProviderId = L"{EF097F4C-DC4B-4c98-8FF6-AEF805DC0E8E}";
inline constexpr const wchar_t* kDialKey = L"ControlPanel\\Dial";

// True when every key could be created or opened.
bool SeedHandheldSettings();

} // namespace platform

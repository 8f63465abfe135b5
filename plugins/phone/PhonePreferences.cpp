/*
 * Keeps the phone's settings in memory and copies them to and from the registry. Each constructor
 * fills in defaults through reset(); load() then replaces just the values it can read, and save()
 * writes a smaller set back. The ring and keypad values of the five profiles stay in one 30-byte
 * block with the same layout in memory and in the registry, and the getters and setters reach into
 * it through ProfileValue and SetProfileValue. load() and save() return true even when there is no
 * application manager or the key can't be opened, so their result doesn't tell whether anything
 * was transferred.
 */
#include "plugins/phone/PhonePreferences.h"

#include "plugins/phone/PhoneTrace.h"

#include "framework/AppManager.h"
#include "framework/DeviceInfo.h"
#include "framework/Registry.h"
#include "framework/Trace.h"

#include "platform/base/Registry.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr const wchar_t* kPhoneSubkey = L"\\Phone";
// The handheld's first OS generation placed the navigation-bar icons further left.
constexpr int kOldOsMajor = 4;

struct DefaultProfile {
    short ringVolume;
    short increasingRing;
    short keypadTone;
};
// The row number is the profile number, so the order of the rows must not change. Row 1, for
// example, gives Meeting a ring volume of 0, and OnCall in the service starts no ring at that
// level.
constexpr DefaultProfile kDefaultProfiles[PhonePreferences::kProfileCount] = {
    {3, 0, 0}, // Normal
    {0, 0, 0}, // Meeting
    {4, 0, 2}, // Car
    {4, 0, 2}, // Outdoor
    {2, 0, 0}, // Home
};

bool NameIs(const wchar_t* name, const wchar_t* expected) {
    return name != nullptr && std::wcscmp(name, expected) == 0;
}

// Uses the application manager without testing it, so load() and save() return early when it is
// null, before they get here. The same holds for RootKey().
CString PhoneKeyPath() {
    return CAppManager::GetAppManager()->GetRegPath() + kPhoneSubkey;
}

HKEY RootKey() {
    return CAppManager::GetAppManager()->GetRegRoot();
}

// Leaves the member alone when the value can't be read, so the default set by reset() survives a
// missing entry. The DWORD is converted to a signed int: a stored 0xFFFFFFFF comes back as -1.
void ReadInt(CRegistry& registry, const wchar_t* name, int& member) {
    DWORD value = 0;
    if (registry.GetNumValue(CString(name), &value) == 0)
        member = static_cast<int>(value);
}

} // namespace

PhonePreferences::PhonePreferences() {
    reset();
}

const wchar_t* PhonePreferences::getnclassname() const {
    return L"PhonePreferences";
}
const wchar_t* PhonePreferences::getnclass() const {
    return L"PhonePreferences";
}
bool PhonePreferences::isnclass(const wchar_t* name) const {
    return NameIs(name, L"PhonePreferences");
}
bool PhonePreferences::isnclassderivedfrom(const wchar_t* name) const {
    return NameIs(name, L"PhonePreferences") || NameIs(name, L"ModulePreferences");
}

ModulePreferences* PhonePreferences::clone() const {
    return new PhonePreferences(*this);
}

// Gives every stored setting a value before load() runs, since load() skips what it can't read.
// The two sound paths are built from the application's own folder.
bool PhonePreferences::reset() {
    const CString sound = dialmere::AppPath() + L"\\Sound\\";
    m_strRingTone = sound + L"Ringtone\\Classic Bell.wav";
    m_strRingToneInUse = m_strRingTone;
    m_strMessageTone = sound + L"Messagetone\\Notify.wav";
    m_nRingToneDelay = 2000;
    resetprofile();
    m_nSignalIcon = 2;
    int major = 0, minor = 0, build = 0;
    // A failed version query counts as a newer system, so the icon positions become 120 and 139
    // instead of 96 and 117.
    const bool oldOs = CDeviceInfo::GetOSVersion(major, minor, build) && major == kOldOsMajor;
    m_nLeftNetIconXPos = oldOs ? 96 : 120;
    m_nRightNetIconXPos = oldOs ? 117 : 139;
    m_nUnused = 0;
    m_bRingToneEditable = true;
    m_nTimeBetweenCloseOpenPort = 10000;
    m_nLogonAttempts = -1;
    m_nTraceLevel = 0;
    return true;
}

// Writes the defaults through SetProfileValue so that the block gets the byte order ProfileValue
// expects. It also goes back to profile 0, which matters to load(): the stored profile number has
// to be read after this call.
bool PhonePreferences::resetprofile() {
    for (int profile = 0; profile < kProfileCount; ++profile) {
        SetProfileValue(profile, kRingVolumeOffset, kDefaultProfiles[profile].ringVolume);
        SetProfileValue(profile, kIncreasingRingOffset, kDefaultProfiles[profile].increasingRing);
        SetProfileValue(profile, kKeypadToneOffset, kDefaultProfiles[profile].keypadTone);
    }
    m_nCurrentProfile = 0;
    return true;
}

bool PhonePreferences::load() {
    if (CAppManager::GetAppManager() == nullptr)
        return true;
    CRegistry registry;
    if (registry.OpenKey(RootKey(), PhoneKeyPath(), KEY_ALL_ACCESS) != 0)
        return true;
    CString text;
    if (registry.GetStrValue(L"RingTone", text) == 0)
        m_strRingTone = text;
    if (registry.GetStrValue(L"MessageTone", text) == 0)
        m_strMessageTone = text;
    ReadInt(registry, L"RingToneDelay", m_nRingToneDelay);

    // The value is read into a local block, so a failed or short read can't leave m_profiles half
    // overwritten. The size goes in as the room available and is compared afterwards with what was
    // expected.
    std::array<BYTE, kProfilesBytes> block{};
    DWORD size = kProfilesBytes;
    const long result = registry.GetBinaryValue(L"Profiles", block.data(), &size);
    if (result != 0) {
        dialmere::PhoneTrace().Output(
            TRACE_ERROR, L"PhonePreferences::load(), get Profiles returned(%d)\n", result);
        resetprofile();
    } else if (size != kProfilesBytes) {
        // A block of another length, say 24 bytes, would not fill all five records, so the
        // defaults are used for the whole table rather than a mixture.
        resetprofile();
    } else {
        m_profiles = block;
    }

    // Has to follow the profile block, because resetprofile() above sets the current profile to 0
    // and would otherwise discard the stored choice.
    ReadInt(registry, L"CurrentProfile", m_nCurrentProfile);
    // Every later use indexes by the profile: a damaged value starts on Normal.
    if (m_nCurrentProfile < 0 || m_nCurrentProfile > kPassiveProfile)
        m_nCurrentProfile = 0;
    ReadInt(registry, L"TraceLevel", m_nTraceLevel);
    ReadInt(registry, L"SignalIcon", m_nSignalIcon);
    ReadInt(registry, L"LeftNetIconXPos", m_nLeftNetIconXPos);
    ReadInt(registry, L"RightNetIconXPos", m_nRightNetIconXPos);
    ReadInt(registry, L"TimeBetweenCloseOpenPort", m_nTimeBetweenCloseOpenPort);
    ReadInt(registry, L"LogonAttempts", m_nLogonAttempts);
    return true;
}

// CreateKey is used here where load() uses OpenKey, so the first save can make the key. The
// results of the single writes are not looked at.
bool PhonePreferences::save() {
    if (CAppManager::GetAppManager() == nullptr)
        return true;
    CRegistry registry;
    if (registry.CreateKey(RootKey(), PhoneKeyPath(), KEY_ALL_ACCESS) == 0) {
        registry.SetStrValue(L"RingTone", m_strRingTone);
        registry.SetStrValue(L"MessageTone", m_strMessageTone);
        registry.SetNumValue(L"RingToneDelay", static_cast<unsigned long>(m_nRingToneDelay));
        registry.SetBinaryValue(L"Profiles", m_profiles.data(), kProfilesBytes);
        // Goes through the getter so that a number outside 0 to 5 is stored as 0.
        registry.SetNumValue(L"CurrentProfile", static_cast<unsigned long>(GetCurrentProfile()));
        registry.SetNumValue(L"SignalIcon", static_cast<unsigned long>(m_nSignalIcon));
        registry.SetNumValue(L"TimeBetweenCloseOpenPort",
                             static_cast<unsigned long>(m_nTimeBetweenCloseOpenPort));
    }
    m_bRingToneEditable = true;
    return true;
}

int PhonePreferences::GetCurrentProfile() const {
    return m_nCurrentProfile >= 0 && m_nCurrentProfile <= kPassiveProfile ? m_nCurrentProfile : 0;
}

// Finds a value by record and offset. The keypad tone of profile 2 is at 2 * 6 + 4 = 16, so bytes
// 16 and 17 are joined with the low byte first; the defaults hold 2 and 0 there, giving 2. The
// final cast restores the sign, so FF FF reads as -1.
short PhonePreferences::ProfileValue(int profile, int offset) const {
    if (profile < 0 || profile >= kProfileCount)
        profile = 0;
    const int at = profile * kProfileRecordBytes + offset;
    return static_cast<short>(static_cast<unsigned>(m_profiles[at]) |
                              (static_cast<unsigned>(m_profiles[at + 1]) << 8));
}

// Splits the value through an unsigned type, so negative numbers keep their bit pattern: -2
// becomes FE FF. Unlike reading, a bad index is not redirected to profile 0, which would overwrite
// the Normal record.
void PhonePreferences::SetProfileValue(int profile, int offset, short value) {
    if (profile < 0 || profile >= kProfileCount)
        return;
    const int at = profile * kProfileRecordBytes + offset;
    const auto bits = static_cast<unsigned short>(value);
    m_profiles[at] = static_cast<BYTE>(bits & 0xFF);
    m_profiles[at + 1] = static_cast<BYTE>(bits >> 8);
}

// Clamped on reading as well as on writing, because load() copies the stored block without looking
// at the values in it.
int PhonePreferences::GetRingVolume(int profile) const {
    return std::clamp<int>(ProfileValue(profile, kRingVolumeOffset), 0, kMaxRingVolume);
}

int PhonePreferences::GetIncreasingRing(int profile) const {
    return ProfileValue(profile, kIncreasingRingOffset);
}

short PhonePreferences::GetKeypadTone(int profile) const {
    return ProfileValue(profile, kKeypadToneOffset);
}

// The level is clamped before it is narrowed to short. In the other order 70000 would first wrap
// to 4464; this way it becomes 5.
void PhonePreferences::SetRingVolume(int profile, int level) {
    SetProfileValue(profile, kRingVolumeOffset,
                    static_cast<short>(std::clamp(level, 0, kMaxRingVolume)));
}

void PhonePreferences::SetIncreasingRing(int profile, int value) {
    SetProfileValue(profile, kIncreasingRingOffset, static_cast<short>(value));
}

void PhonePreferences::SetKeypadTone(int profile, short level) {
    SetProfileValue(profile, kKeypadToneOffset, level);
}

GeneralPreferences::GeneralPreferences() {
    reset();
}

const wchar_t* GeneralPreferences::getnclassname() const {
    return L"GeneralPreferences";
}
const wchar_t* GeneralPreferences::getnclass() const {
    return L"GeneralPreferences";
}
bool GeneralPreferences::isnclass(const wchar_t* name) const {
    return NameIs(name, L"GeneralPreferences");
}
bool GeneralPreferences::isnclassderivedfrom(const wchar_t* name) const {
    return NameIs(name, L"GeneralPreferences") || NameIs(name, L"ModulePreferences");
}

ModulePreferences* GeneralPreferences::clone() const {
    return new GeneralPreferences(*this);
}

bool GeneralPreferences::reset() {
    m_nAutostart = 0;
    return true;
}

// Opens the product key itself rather than its phone subkey. If that fails, the value from reset()
// stays in force.
bool GeneralPreferences::load() {
    if (CAppManager::GetAppManager() == nullptr)
        return true;
    CRegistry registry;
    if (registry.OpenKey(RootKey(), CAppManager::GetAppManager()->GetRegPath(), KEY_ALL_ACCESS) ==
        0)
        ReadInt(registry, L"Autostart", m_nAutostart);
    return true;
}

bool GeneralPreferences::save() {
    if (CAppManager::GetAppManager() == nullptr)
        return true;
    CRegistry registry;
    if (registry.CreateKey(RootKey(), CAppManager::GetAppManager()->GetRegPath(), KEY_ALL_ACCESS) ==
        0)
        registry.SetNumValue(L"Autostart", static_cast<unsigned long>(m_nAutostart));
    return true;
}

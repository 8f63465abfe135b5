/*
 * Holds the phone settings and moves them between memory and two registry keys, one for general
 * values and one for the device. The constructor fills in defaults through reset, and load
 * overwrites only those fields whose values can be read, so a missing value keeps what the field
 * held. Each of reset, load and save runs the base class's part first. load and save return true
 * even when a key cannot be opened.
 */
#include "gsm/GSMPreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <cwchar>

// Null until it is assigned, so users have to test it; the on-line session falls back to device
// type 0 without it.
GSMPreferences* gsmpref = nullptr;

namespace {

constexpr const wchar_t* kPreferencesName = L"GSMPreferences";
constexpr DWORD kDefaultDtmfDuration = 10;
constexpr DWORD kDefaultAutoHangupTime = 5;
// Stored as a DWORD this becomes 0xFFFFFFFF, and the cast in ReadNumber turns it back into -1 for
// an int field.
constexpr int kNotSet = -1;

bool SameName(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

HKEY RootKey() {
    return CAppManager::GetAppManager()->GetRegRoot();
}

template <typename Field> void ReadNumber(CRegistry& key, const wchar_t* name, Field& field) {
    DWORD value = 0;
    if (key.GetNumValue(CString(name), &value) == ERROR_SUCCESS)
        field = static_cast<Field>(value);
}

// Any number but 0 counts as true: a stored 2 reads as true and is saved again as 1.
void ReadFlag(CRegistry& key, const wchar_t* name, bool& field) {
    DWORD value = 0;
    if (key.GetNumValue(CString(name), &value) == ERROR_SUCCESS)
        field = value != 0;
}

// Reads into a local first, so a failed read cannot disturb the field.
void ReadString(CRegistry& key, const wchar_t* name, CString& field) {
    CString value;
    if (key.GetStrValue(CString(name), value) == ERROR_SUCCESS)
        field = value;
}

} // namespace

GSMPreferences::GSMPreferences() {
    // Virtual dispatch does not reach a derived class from a constructor; the qualified name makes
    // it plain that this class's reset runs.
    GSMPreferences::reset();
}

const wchar_t* GSMPreferences::getnclassname() const {
    return kPreferencesName;
}

const wchar_t* GSMPreferences::getnclass() const {
    return kPreferencesName;
}

bool GSMPreferences::isnclass(const wchar_t* name) const {
    return SameName(name, kPreferencesName);
}

bool GSMPreferences::isnclassderivedfrom(const wchar_t* name) const {
    return SameName(name, kPreferencesName) || CGSMCorePref::isnclassderivedfrom(name);
}

bool GSMPreferences::reset() {
    CGSMCorePref::reset();
    m_bEnumerateTapiDevices = true;
    m_strTapiDevice.Empty();
    m_bVirtualPort = false;
    m_dwDtmfDuration = kDefaultDtmfDuration;
    m_dwCallWaiting = 0;
    m_dwAutoHangupTime = kDefaultAutoHangupTime;
    m_nVolume = kNotSet;
    m_nSpeaker = kNotSet;
    m_strPrefix.Empty();
    m_strPrefMessageStorage.Empty();
    m_strDeviceText = L"Unknown";
    return true;
}

// Does not call reset itself. Loading into an object already in use therefore keeps its current
// value wherever the registry has none; call reset first to get defaults instead.
bool GSMPreferences::load() {
    CGSMCorePref::load();
    CRegistry core;
    if (core.OpenKey(RootKey(), GetCoreKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        ReadFlag(core, L"EnumerateTapiDevices", m_bEnumerateTapiDevices);
        ReadNumber(core, L"DtmfDuration", m_dwDtmfDuration);
        ReadNumber(core, L"CallWaiting", m_dwCallWaiting);
        ReadNumber(core, L"AutoHangupTime", m_dwAutoHangupTime);
        ReadNumber(core, L"Volume", m_nVolume);
        ReadString(core, L"Prefix", m_strPrefix);
    }
    CRegistry device;
    if (device.OpenKey(RootKey(), DeviceKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        ReadString(device, L"TapiDevice", m_strTapiDevice);
        ReadFlag(device, L"VirtualPort", m_bVirtualPort);
        ReadNumber(device, L"Speaker", m_nSpeaker);
    }
    return true;
}

bool GSMPreferences::save() {
    CGSMCorePref::save();
    CRegistry core;
    if (core.CreateKey(RootKey(), GetCoreKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        core.SetNumValue(L"EnumerateTapiDevices", m_bEnumerateTapiDevices ? 1 : 0);
        core.SetNumValue(L"DtmfDuration", m_dwDtmfDuration);
        core.SetNumValue(L"CallWaiting", m_dwCallWaiting);
        core.SetNumValue(L"AutoHangupTime", m_dwAutoHangupTime);
        core.SetNumValue(L"Volume", static_cast<DWORD>(m_nVolume));
        core.SetStrValue(L"Prefix", m_strPrefix);
    }
    CRegistry device;
    // Opened, not created as the general key is: without an existing device key these two values
    // are not written.
    if (device.OpenKey(RootKey(), DeviceKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        device.SetStrValue(L"TapiDevice", m_strTapiDevice);
        device.SetNumValue(L"VirtualPort", m_bVirtualPort ? 1 : 0);
    }
    return true;
}

// Returns a new heap object, which the caller has to delete.
ModulePreferences* GSMPreferences::clone() const {
    return new GSMPreferences(*this);
}

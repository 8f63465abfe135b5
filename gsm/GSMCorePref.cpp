/*
 * Keeps the device layer's settings in two registry keys below the application's root: a core key,
 * and a device key whose path is the core key's "Device" value. Construction fills in the defaults
 * through reset, and load then overwrites only what the registry holds, so a missing key or value
 * leaves the current setting. load has to read "Device" before it can open the device key. save
 * writes back only the device path, service centre, port and speed.
 */
#include "gsm/GSMCorePref.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "framework/Trace.h"
#include "gsm/GsmCoreTrace.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kCorePrefName = L"CGSMCorePref";
// These win over the member initialisers in the header, because the constructor runs reset; a
// changed default belongs in both places.
constexpr DWORD kDefaultSpeed = 9600;
constexpr DWORD kDefaultKeystrokeTime = 15;
constexpr DWORD kDefaultKeystrokePause = 7;
constexpr DWORD kDefaultKeystrokeSleep = 450;

// Compares the text, not the pointers; a null name matches nothing, not even another null.
bool SameName(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

// An empty parent gives the child alone, since a registry path must not begin with a backslash.
CString JoinKey(const CString& parent, const wchar_t* child) {
    if (parent.IsEmpty())
        return CString(child);
    return parent + L"\\" + child;
}

HKEY RootKey() {
    return CAppManager::GetAppManager()->GetRegRoot();
}

// Reads a 4-byte value into the field only when it exists.
void ReadNumber(CRegistry& key, const wchar_t* name, DWORD& field) {
    DWORD value = 0;
    if (key.GetNumValue(CString(name), &value) == ERROR_SUCCESS)
        field = value;
}

// A value that exists but is empty does overwrite the field, which is how m_strDevice can become
// empty.
void ReadString(CRegistry& key, const wchar_t* name, CString& field) {
    CString value;
    if (key.GetStrValue(CString(name), value) == ERROR_SUCCESS)
        field = value;
}

} // namespace

// The default device path comes from the application manager, so that must exist before a
// preference object is built.
CGSMCorePref::CGSMCorePref() {
    CGSMCorePref::reset();
}

const wchar_t* CGSMCorePref::getnclassname() const {
    return kCorePrefName;
}

const wchar_t* CGSMCorePref::getnclass() const {
    return kCorePrefName;
}

bool CGSMCorePref::isnclass(const wchar_t* name) const {
    return SameName(name, kCorePrefName);
}

bool CGSMCorePref::isnclassderivedfrom(const wchar_t* name) const {
    return SameName(name, kCorePrefName) || ModulePreferences::isnclassderivedfrom(name);
}

CString CGSMCorePref::GetCoreKey() {
    return JoinKey(CAppManager::GetAppManager()->GetRegPath(), L"GsmCore");
}

CString CGSMCorePref::GetDeviceBaseKey() {
    return JoinKey(GetCoreKey(), L"Devices");
}

CString CGSMCorePref::GetDefaultDeviceKey() {
    return JoinKey(GetDeviceBaseKey(), L"Default");
}

CString CGSMCorePref::DeviceKey() const {
    // An emptied "Device" value would otherwise address the root itself.
    return m_strDevice.IsEmpty() ? GetDefaultDeviceKey() : m_strDevice;
}

bool CGSMCorePref::reset() {
    // A full path below the root, not just a key name, because DeviceKey hands it to OpenKey as it
    // is.
    m_strDevice = GetDefaultDeviceKey();
    m_strComPort.Empty();
    m_dwSpeed = kDefaultSpeed;
    m_strSMSC.Empty();
    m_dwSMSMode = 0;
    m_dwKeystrokeTime = kDefaultKeystrokeTime;
    m_dwKeystrokePause = kDefaultKeystrokePause;
    m_dwKeystrokeSleep = kDefaultKeystrokeSleep;
    m_dwDeviceType = 0;
    m_bGPRS = false;
    m_strSimMemory = L"SM";
    m_strPhoneMemory = L"ME";
    m_strModel = L"Unknown";
    return true;
}

// Returns true even when neither key opens; the fields then keep their earlier values. A missing
// device key is traced but does not stop the core values from being read.
bool CGSMCorePref::load() {
    CPartTrace& trace = GetGsmCoreTrace();
    CRegistry core;
    const bool haveCore = core.OpenKey(RootKey(), GetCoreKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS;
    if (haveCore)
        ReadString(core, L"Device", m_strDevice);

    CRegistry device;
    if (device.OpenKey(RootKey(), DeviceKey(), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        trace.Output(TRACE_ERROR, L"Can't read device info into preference object\n");
        trace.Output(TRACE_ERROR, L"Device = '%s'\n", m_strDevice);
    } else {
        ReadString(device, L"ComPort", m_strComPort);
        ReadNumber(device, L"Speed", m_dwSpeed);
        DWORD forced = 0;
        ReadNumber(device, L"ForceDevice", forced);
        // Zero or a missing value leaves m_dwDeviceType alone, so loading again does not discard a
        // type already identified.
        if (forced != 0) {
            m_dwDeviceType = forced;
            trace.Output(TRACE_INFO, L"Forced device type to %d\n", static_cast<int>(forced));
        }
    }

    if (haveCore) {
        ReadString(core, L"SMSC", m_strSMSC);
        ReadNumber(core, L"SMSMode", m_dwSMSMode);
        ReadNumber(core, L"KeystrokeTime", m_dwKeystrokeTime);
        ReadNumber(core, L"KeystrokePause", m_dwKeystrokePause);
        ReadNumber(core, L"KeystrokeSleep", m_dwKeystrokeSleep);
    }
    return true;
}

// Unlike load, this clears the type first, so without a "ForceDevice" value the result is 0 and
// not the old type.
void CGSMCorePref::ForgetDeviceType() {
    m_dwDeviceType = 0;
    CRegistry device;
    if (device.OpenKey(RootKey(), DeviceKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS)
        ReadNumber(device, L"ForceDevice", m_dwDeviceType);
}

// CreateKey also opens a key that already exists, so the first save builds the structure and later
// ones update it. With an empty m_strDevice the port and speed go to the default device key, where
// the next load looks for them too. Failures are not reported: the result is true either way.
bool CGSMCorePref::save() {
    CRegistry core;
    if (core.CreateKey(RootKey(), GetCoreKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        core.SetStrValue(L"Device", m_strDevice);
        core.SetStrValue(L"SMSC", m_strSMSC);
    }
    CRegistry device;
    if (device.CreateKey(RootKey(), DeviceKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        device.SetStrValue(L"ComPort", m_strComPort);
        device.SetNumValue(L"Speed", m_dwSpeed);
    }
    return true;
}

// Memberwise copy on the heap, which the caller owns.
ModulePreferences* CGSMCorePref::clone() const {
    return new CGSMCorePref(*this);
}

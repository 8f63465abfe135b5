#pragma once

// What the device layer reads from the registry: which device key, which port and speed, the
// SMS mode and service centre, the keypad timing, and the identified device type with the
// memory names that identification adjusts.

#include "framework/Preferences.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"

class CGSMCorePref : public ModulePreferences {
public:
    CGSMCorePref();
    CGSMCorePref(const CGSMCorePref& other) = default;
    CGSMCorePref& operator=(const CGSMCorePref& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~CGSMCorePref() override = default;

    bool load() override;
    bool save() override;
    bool reset() override;
    // The device type as a fresh start has it: the device key's "ForceDevice" when set, else 0
    // (the next logon identifies the device again). For a changed port.
    void ForgetDeviceType();
    ModulePreferences* clone() const override;

    // <root>\GsmCore\Devices and <root>\GsmCore\Devices\Default.
    static CString GetDeviceBaseKey();
    static CString GetDefaultDeviceKey();
    // <root>\GsmCore.
    static CString GetCoreKey();

    CString m_strDevice;            // "Device": the device key used, a full path below the root
    CString m_strComPort;           // "ComPort" (device key)
    DWORD m_dwSpeed = 9600;         // "Speed" (device key)
    CString m_strSMSC;              // "SMSC"
    DWORD m_dwSMSMode = 0;          // "SMSMode": 0 PDU, 1 text; never saved
    DWORD m_dwKeystrokeTime = 15;   // tenths of a second; never saved
    DWORD m_dwKeystrokePause = 7;   // never saved
    DWORD m_dwKeystrokeSleep = 450; // ms before the '+' key; never saved
    DWORD m_dwDeviceType = 0;       // 0 not identified; "ForceDevice" (device key) when non-zero
    bool m_bGPRS = false;           // the card reports GPRS registration
    CString m_strSimMemory;         // phone-book memory of the SIM, "SM"
    CString m_strPhoneMemory;       // phone-book memory of the phone, "ME"; empty: none
    CString m_strModel;             // "Unknown"

protected:
    // The device key to open: the "Device" value, or the default key when it is empty.
    CString DeviceKey() const;
};

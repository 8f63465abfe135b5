#pragma once

// The GSM preferences of the phone: the device layer's values and the call settings. One
// object per process, created by the phone plug-in and reached through gsmpref.

#include "gsm/GSMCorePref.h"

class GSMPreferences : public CGSMCorePref {
public:
    GSMPreferences();
    GSMPreferences(const GSMPreferences& other) = default;
    GSMPreferences& operator=(const GSMPreferences& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~GSMPreferences() override = default;

    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    bool m_bEnumerateTapiDevices = true; // "EnumerateTapiDevices"
    CString m_strTapiDevice;             // "TapiDevice" (device key)
    bool m_bVirtualPort = false;         // "VirtualPort" (device key)
    DWORD m_dwDtmfDuration = 10;         // "DtmfDuration"
    DWORD m_dwCallWaiting = 0;           // "CallWaiting": 0 leave, 1 off, 2 on
    DWORD m_dwAutoHangupTime = 5;        // "AutoHangupTime", seconds
    int m_nVolume = -1;                  // "Volume", -1 not set
    int m_nSpeaker = -1;                 // "Speaker" (device key), -1 not set; never saved
    CString m_strPrefix;                 // "Prefix"
    CString m_strPrefMessageStorage;     // the message store the session chose
    CString m_strDeviceText;             // "Unknown"; kept in memory only
};

extern GSMPreferences* gsmpref;

#pragma once

// The phone plug-in's settings under the product key's "\Phone", found by every module as
// "PhonePreferences"; GeneralPreferences holds the single "Autostart" value of the product key.

#include "framework/Preferences.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <array>

class PhonePreferences : public ModulePreferences {
public:
    // Five profile records (Normal, Meeting, Car, Outdoor, Home) of three little-endian 16-bit
    // values each; Passive has none and reads Normal's.
    static constexpr int kProfileCount = 5;
    static constexpr int kPassiveProfile = 5;
    static constexpr int kProfileRecordBytes = 6;
    static constexpr int kProfilesBytes = kProfileCount * kProfileRecordBytes;
    static constexpr int kRingVolumeOffset = 0;
    static constexpr int kIncreasingRingOffset = 2;
    static constexpr int kKeypadToneOffset = 4;
    static constexpr int kMaxRingVolume = 5;
    // The ring thread's volume for one level.
    static constexpr int kRingVolumeStep = 13107;

    PhonePreferences();
    PhonePreferences(const PhonePreferences& other) = default;
    PhonePreferences& operator=(const PhonePreferences& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~PhonePreferences() override = default;

    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;
    // The default profiles and profile 0.
    bool resetprofile();

    // The profile in use, 0 to 5 (5 Passive); a stored value outside that range reads as 0.
    int GetCurrentProfile() const;
    // Per-profile values; profile 5 (Passive) and any index outside 0-4 read profile 0's record.
    // The ring volume is kept inside 0-5 whatever was stored.
    int GetRingVolume(int profile) const;
    int GetIncreasingRing(int profile) const;
    short GetKeypadTone(int profile) const;
    // Writes into the record of profile 0-4; other indexes change nothing.
    void SetRingVolume(int profile, int level);
    void SetIncreasingRing(int profile, int value);
    void SetKeypadTone(int profile, short level);
    CString GetMessageTone() const { return m_strMessageTone; }

    CString m_strRingTone;                         // "RingTone"
    CString m_strRingToneInUse;                    // set by the ring tone page; not stored
    CString m_strMessageTone;                      // "MessageTone"
    int m_nRingToneDelay = 2000;                   // "RingToneDelay", ms
    std::array<BYTE, kProfilesBytes> m_profiles{}; // "Profiles"
    int m_nCurrentProfile = 0;                     // "CurrentProfile"
    int m_nSignalIcon = 2;                         // "SignalIcon": 0 not shown, 1 left, 2 right
    int m_nLeftNetIconXPos = 120;                  // "LeftNetIconXPos"; loaded, never saved
    int m_nRightNetIconXPos = 139;                 // "RightNetIconXPos"; loaded, never saved
    int m_nUnused = 0;                             // kept and copied; read by nothing
    bool m_bRingToneEditable = true;               // set again by every save
    int m_nTimeBetweenCloseOpenPort = 10000;       // "TimeBetweenCloseOpenPort", ms
    int m_nLogonAttempts = -1;                     // "LogonAttempts"; -1 without end; never saved
    int m_nTraceLevel = 0;                         // "TraceLevel"; never saved

private:
    short ProfileValue(int profile, int offset) const;
    void SetProfileValue(int profile, int offset, short value);
};

class GeneralPreferences : public ModulePreferences {
public:
    GeneralPreferences();
    GeneralPreferences(const GeneralPreferences& other) = default;
    GeneralPreferences& operator=(const GeneralPreferences& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    ~GeneralPreferences() override = default;

    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    int m_nAutostart = 0; // "Autostart" in the product key
};

#pragma once

// The SIM manager's persistent settings under "Software\Quorvane\Cardvale": which lists are
// shown, the port and speed, and the name and number lengths the phone books accept.

#include "platform/base/String.h"
#include "platform/base/Types.h"

class CProgramSettings {
public:
    static constexpr const wchar_t* kKey = L"Software\\Quorvane\\Cardvale";
    static constexpr DWORD kDefaultSpeed = 9600;
    // The port name that stands for the simulated phone books.
    static constexpr const wchar_t* kSimulatedPort = L"99";

    CProgramSettings();

    // True only when every value but "VirtualPort" was read; values read before a failure
    // are kept.
    bool Load();
    bool Save();
    // What the view applies after a failed load.
    void ApplyLoadFailureDefaults();

    CString ComPort;
    CString TapiDevice;
    bool VirtualPort = false;
    DWORD Speed = kDefaultSpeed;
    bool ShowSim = true;
    bool ShowPhone = true;
    bool ShowContacts = true;
    bool UseDefault = true;
    int SIMNameSize = 20;
    int SIMNumberSize = 20;
    int PhoneNameSize = 10;
    int PhoneNumberSize = 20;
};

// Copies the limits the phone reported (phone name, phone number, SIM name, SIM number, as the
// view keeps them) into the sizes of `settings`; a limit of 0 was not read (its phone book did
// not answer) and leaves its size as it was, since a size of 0 would cut every name to nothing.
void TakeReportedLimits(CProgramSettings& settings, const int (&reported)[4]);

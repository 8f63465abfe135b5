#pragma once

// What the handheld is: OS version, Pocket PC edition and hardware maker.

#include "platform/base/String.h"

class CDeviceInfo {
public:
    enum PPCVERSION { PPC_UNKNOWN = 0, PPC_2000 = 1, PPC_2002 = 2 };
    enum HWPLATFORM {
        HW_UNKNOWN = 0,
        HW_COMPAQ = 1,
        HW_HP = 2,
        HW_POCKETPCJ = 3,
        HW_SYMBOL = 4,
        HW_TOSHIBA = 5
    };

    static PPCVERSION GetSWPlatform(CString& platformType);
    static CString FormatPPCName(PPCVERSION version);
    // False when the version cannot be read; the outputs are then untouched.
    static bool GetOSVersion(int& major, int& minor, int& build);
    static HWPLATFORM GetHWPlatform(CString& oemInfo);
    static CString GetPlatformStringLong();
    static CString GetPlatformStringShort();
};

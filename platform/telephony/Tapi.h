#pragma once

// The telephony line functions, for the data modems: one line per modem of the device registry,
// in this order: the "Unimodem" entry of each port the drivers published ("Drivers\Active\NN"
// whose "Key" has a "Unimodem" subkey with a "FriendlyName"), then each key under HKLM
// "ExtModems" with a "FriendlyName" (such as "Tandrel Data" on "MUX1:"). A line's name is its
// friendly name.
//
// A line's device configuration for "comm/datamodem" is the modem's configuration record below
// (ModemConfig); the modem's key may keep one as the binary value "DevConfig", else the line
// answers the default record.

#include "platform/base/Types.h"

#include <cstddef>
#include <cstdint>

using HLINEAPP = DWORD;
using LPHLINEAPP = HLINEAPP*;
using LINECALLBACK = void (*)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2, DWORD_PTR param3);

#define LINEERR_ALLOCATED 0x80000001
#define LINEERR_BADDEVICEID 0x80000002
#define LINEERR_INCOMPATIBLEAPIVERSION 0x8000000C
#define LINEERR_INVALAPPHANDLE 0x80000015
#define LINEERR_INVALDEVICECLASS 0x80000023
#define LINEERR_INVALPOINTER 0x80000035
#define LINEERR_NODEVICE 0x80000040
#define LINEERR_NODRIVER 0x80000043
#define LINEERR_NOMEM 0x80000044
#define LINEERR_OPERATIONFAILED 0x80000048
#define LINEERR_OPERATIONUNAVAIL 0x80000049
#define LINEERR_RESOURCEUNAVAIL 0x8000004B
#define LINEERR_STRUCTURETOOSMALL 0x8000004D
#define LINEERR_UNINITIALIZED 0x80000052

#define STRINGFORMAT_ASCII 0x00000001
#define STRINGFORMAT_UNICODE 0x00000003
#define STRINGFORMAT_BINARY 0x00000004

// The API versions the lines speak.
constexpr DWORD kTapiLowVersion = 0x00010000;
constexpr DWORD kTapiHighVersion = 0x00020000;

struct LINEEXTENSIONID {
    DWORD dwExtensionID0;
    DWORD dwExtensionID1;
    DWORD dwExtensionID2;
    DWORD dwExtensionID3;
};
using LPLINEEXTENSIONID = LINEEXTENSIONID*;

// Variable-sized: dwTotalSize is the caller's buffer; text and blocks follow the fixed part
// at their offsets. The line name is UTF-16 with its terminator.
struct LINEDEVCAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwSwitchInfoSize;
    DWORD dwSwitchInfoOffset;
    DWORD dwPermanentLineID;
    DWORD dwLineNameSize;
    DWORD dwLineNameOffset;
    DWORD dwStringFormat;
    DWORD dwAddressModes;
    DWORD dwNumAddresses;
    DWORD dwBearerModes;
    DWORD dwMaxRate;
    DWORD dwMediaModes;
};
using LPLINEDEVCAPS = LINEDEVCAPS*;

struct VARSTRING {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
};
using LPVARSTRING = VARSTRING*;

namespace platform {

// The modem's configuration record ("comm/datamodem"). The modem options lie at byte 8, the
// baud rate at 12 and the dial modifier, UTF-16 with its terminator, at 22; the record's size
// is in its first DWORD, so a reader knows how much to keep.
struct ModemConfig {
    static constexpr std::size_t kOptionsOffset = 8;
    static constexpr std::size_t kBaudRateOffset = 12;
    static constexpr std::size_t kDialModifierOffset = 22;
    static constexpr std::size_t kDialModifierUnits = 256; // with the terminator
    static constexpr std::size_t kSize = kDialModifierOffset + kDialModifierUnits * 2;
    static constexpr std::uint16_t kVersion = 0x0010;
    static constexpr DWORD kDefaultBaudRate = 19200;
};

} // namespace platform

// lpszAppName may be null. The device count is that of the modems now.
LONG lineInitialize(LPHLINEAPP lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                    LPCWSTR lpszAppName, LPDWORD lpdwNumDevs);
// LINEERR_INCOMPATIBLEAPIVERSION when the range misses the lines' versions.
LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion,
                             LPLINEEXTENSIONID lpExtensionID);
// LINEERR_STRUCTURETOOSMALL when dwTotalSize is below the fixed part; a buffer too small for the
// name is filled without it, dwNeededSize telling the size.
LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                    LPLINEDEVCAPS lpLineDevCaps);
// Only "comm/datamodem" (LINEERR_INVALDEVICECLASS otherwise). The record follows the VARSTRING
// (STRINGFORMAT_BINARY); LINEERR_STRUCTURETOOSMALL, with dwNeededSize, when it does not fit.
LONG lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass);
// LINEERR_INVALAPPHANDLE for a handle already shut down or never given.
LONG lineShutdown(HLINEAPP hLineApp);

#pragma once

// The remote-access phone book: dial-up entries kept in the device registry under HKCU
// "Comm\RasBook\<entry>", one value per field (and the entry's device configuration as the
// binary "DevCfg"); the dial parameters beside them. Only the default phone book (a null book)
// exists.

#include "platform/base/Error.h"
#include "platform/base/Types.h"

#define RAS_MaxEntryName 20
#define RAS_MaxDeviceName 128
#define RAS_MaxDeviceType 16
#define RAS_MaxPhoneNumber 128
#define RAS_MaxCallbackNumber 48
#define RAS_MaxAreaCode 10
#define RAS_MaxPadType 32
#define RAS_MaxX25Address 200
#define RAS_MaxFacilities 200
#define RAS_MaxUserData 200
#define UNLEN 256
#define PWLEN 256
#define DNLEN 15

#define RASEO_UseCountryAndAreaCodes 0x00000001
#define RASEO_SpecificIpAddr 0x00000002
#define RASEO_SpecificNameServers 0x00000004
#define RASEO_IpHeaderCompression 0x00000008
#define RASEO_RemoteDefaultGateway 0x00000010
#define RASEO_DisableLcpExtensions 0x00000020
#define RASEO_SwCompression 0x00000200
#define RASEO_DialAsLocalCall 0x00020000

#define RASNP_Ip 0x00000004
#define RASFP_Ppp 0x00000001
#define RASDT_Modem L"modem"

#define ERROR_CANNOT_FIND_PHONEBOOK_ENTRY 623
#define ERROR_INVALID_SIZE 632
#define ERROR_BUFFER_TOO_SMALL 603

#define ERROR_CANNOT_OPEN_PHONEBOOK 621

// An address in the record: the first number of the dotted text in the most significant byte.
using RASIPADDR = DWORD;

struct RASENTRY {
    DWORD dwSize;
    DWORD dwfOptions;
    DWORD dwCountryID;
    DWORD dwCountryCode;
    WCHAR szAreaCode[RAS_MaxAreaCode + 1];
    WCHAR szLocalPhoneNumber[RAS_MaxPhoneNumber + 1];
    DWORD dwAlternateOffset;
    RASIPADDR ipaddr;
    RASIPADDR ipaddrDns;
    RASIPADDR ipaddrDnsAlt;
    RASIPADDR ipaddrWins;
    RASIPADDR ipaddrWinsAlt;
    DWORD dwFrameSize;
    DWORD dwfNetProtocols;
    DWORD dwFramingProtocol;
    WCHAR szScript[MAX_PATH];
    WCHAR szAutodialDll[MAX_PATH];
    WCHAR szAutodialFunc[MAX_PATH];
    WCHAR szDeviceType[RAS_MaxDeviceType + 1];
    WCHAR szDeviceName[RAS_MaxDeviceName + 1];
    WCHAR szX25PadType[RAS_MaxPadType + 1];
    WCHAR szX25Address[RAS_MaxX25Address + 1];
    WCHAR szX25Facilities[RAS_MaxFacilities + 1];
    WCHAR szX25UserData[RAS_MaxUserData + 1];
    DWORD dwChannels;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
using LPRASENTRY = RASENTRY*;

struct RASDIALPARAMS {
    DWORD dwSize;
    WCHAR szEntryName[RAS_MaxEntryName + 1];
    WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
    WCHAR szCallbackNumber[RAS_MaxCallbackNumber + 1];
    WCHAR szUserName[UNLEN + 1];
    WCHAR szPassword[PWLEN + 1];
    WCHAR szDomain[DNLEN + 1];
};
using LPRASDIALPARAMS = RASDIALPARAMS*;

// dwSize must be sizeof(RASENTRY) (ERROR_INVALID_SIZE); an empty or missing entry name is
// ERROR_INVALID_NAME. A null device configuration stores none (any earlier one goes).
DWORD RasSetEntryProperties(LPCWSTR lpszPhonebook, LPCWSTR lpszEntry, LPRASENTRY lpRasEntry,
                            DWORD dwEntryInfoSize, LPBYTE lpbDeviceInfo, DWORD dwDeviceInfoSize);
// *lpdwEntryInfoSize below sizeof(RASENTRY): ERROR_BUFFER_TOO_SMALL with the size. The device
// configuration, when asked (both pointers given), is copied when it fits, its size always
// reported (0 when the entry has none); too small a buffer is ERROR_BUFFER_TOO_SMALL.
DWORD RasGetEntryProperties(LPCWSTR lpszPhonebook, LPCWSTR lpszEntry, LPRASENTRY lpRasEntry,
                            LPDWORD lpdwEntryInfoSize, LPBYTE lpbDeviceInfo,
                            LPDWORD lpdwDeviceInfoSize);
// The entry must exist. With fRemovePassword the stored password is removed and the one given
// is not kept.
DWORD RasSetEntryDialParams(LPCWSTR lpszPhonebook, LPRASDIALPARAMS lpRasDialParams,
                            BOOL fRemovePassword);
// The user name, domain and password kept; *lpfPassword tells whether a password is kept.
DWORD RasGetEntryDialParams(LPCWSTR lpszPhonebook, LPRASDIALPARAMS lpRasDialParams,
                            LPBOOL lpfPassword);
DWORD RasDeleteEntry(LPCWSTR lpszPhonebook, LPCWSTR lpszEntry);

/*
 * Asks the system for its platform type, OEM text and version, and turns the first two into enum
 * values by comparing text. The raw text goes back through the reference parameter as well, so a
 * caller can still show a device that maps to no known value. The platform strings combine all
 * three answers into one line, and no state is kept between calls.
 */
#include "framework/DeviceInfo.h"

#include "platform/base/DeviceIdentity.h"
#include "platform/ui/Screen.h"

namespace {

constexpr int kPlatformTypeLength = 32;
constexpr int kOemInfoLength = 128;

// The buffer belongs to the caller and its length is given in characters, while the system call
// takes bytes, hence the multiplication. On failure the text is emptied, so no earlier value
// survives.
bool AskText(UINT action, wchar_t* buffer, int characters, CString& text) {
    buffer[0] = L'\0';
    if (!SystemParametersInfo(action, static_cast<UINT>(characters * sizeof(wchar_t)), buffer, 0)) {
        text.Empty();
        return false;
    }
    // Ends the text inside the buffer even if the answer filled it completely.
    buffer[characters - 1] = L'\0';
    text = buffer;
    return true;
}

} // namespace

CDeviceInfo::PPCVERSION CDeviceInfo::GetSWPlatform(CString& platformType) {
    wchar_t buffer[kPlatformTypeLength];
    if (!AskText(SPI_GETPLATFORMTYPE, buffer, kPlatformTypeLength, platformType))
        return PPC_UNKNOWN;
    if (platformType == L"PocketPC" || platformType == L"Pocket_PC")
        return PPC_2002;
    if (platformType == L"Palm PC2")
        return PPC_2000;
    // The query worked but the name is not a listed one; platformType still carries it.
    return PPC_UNKNOWN;
}

CString CDeviceInfo::FormatPPCName(PPCVERSION version) {
    switch (version) {
    case PPC_2000:
        return L"Pocket PC 2000";
    case PPC_2002:
        return L"Pocket PC 2002";
    default:
        return L"Unknown";
    }
}

bool CDeviceInfo::GetOSVersion(int& major, int& minor, int& build) {
    OSVERSIONINFO info{};
    // GetVersionEx reads this size to recognise the structure, so it must be set before the call.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionEx(&info))
        return false;
    major = static_cast<int>(info.dwMajorVersion);
    minor = static_cast<int>(info.dwMinorVersion);
    build = static_cast<int>(info.dwBuildNumber);
    return true;
}

CDeviceInfo::HWPLATFORM CDeviceInfo::GetHWPlatform(CString& oemInfo) {
    wchar_t buffer[kOemInfoLength];
    if (!AskText(SPI_GETOEMINFO, buffer, kOemInfoLength, oemInfo))
        return HW_UNKNOWN;
    // Each length given to Left must equal the length of the literal beside it, or the comparison
    // can never match. Only the HP test ignores case.
    if (oemInfo.Left(6) == L"Compaq")
        return HW_COMPAQ;
    if (oemInfo.Left(2).CompareNoCase(L"HP") == 0)
        return HW_HP;
    if (oemInfo.Left(11) == L"Pocket PC J")
        return HW_POCKETPCJ;
    if (oemInfo.Left(6) == L"Symbol")
        return HW_SYMBOL;
    if (oemInfo.Left(7) == L"TOSHIBA")
        return HW_TOSHIBA;
    return HW_UNKNOWN;
}

CString CDeviceInfo::GetPlatformStringLong() {
    CString platformType;
    CString text = FormatPPCName(GetSWPlatform(platformType));
    int major = 0, minor = 0, build = 0;
    // Version 3.0 build 100 on a Pocket PC 2002 gives "Pocket PC 2002 3.0 (100)" followed by a
    // space and the OEM text. If the version cannot be read, that part is left out.
    if (GetOSVersion(major, minor, build))
        text.AppendFormat(L" %d.%d (%d)", major, minor, build);
    CString oemInfo;
    GetHWPlatform(oemInfo);
    text += L" ";
    text += oemInfo;
    return text;
}

CString CDeviceInfo::GetPlatformStringShort() {
    return GetPlatformStringLong();
}

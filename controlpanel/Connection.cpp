/*
 * Turns the applet's connection settings into what the system dials with, and reads them back. A
 * setup takes the modem line's configuration record from TAPI, writes the dial modifier into it
 * and stores it with the RAS entry and its dial parameters. Separate registry steps tie the entry
 * to a destination, choose the enabled entry among those sharing it, and maintain proxies and the
 * dialling location. Loading goes the other way and splits the stored modifier into access point
 * name and additional commands, so the building and the parsing of that text must change together.
 */
#include "controlpanel/Connection.h"

#include "controlpanel/AppletSupport.h"
#include "controlpanel/TandrelIds.h"

#include "framework/DeviceInfo.h"
#include "framework/Registry.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Error.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"
#include "platform/base/Time.h"
#include "platform/telephony/Ras.h"
#include "platform/telephony/Tapi.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

using tandrel::AppletMessage;

constexpr const wchar_t* kDestinationsKey = L"SOFTWARE\\Microsoft\\ConnMgr\\Destinations";
constexpr const wchar_t* kInternetDestination = L"{436EF144-B4FB-4863-A041-8F905A62C572}";
constexpr const wchar_t* kDataModemClass = L"comm/datamodem";
constexpr DWORD kCapsBytes = 512;
constexpr DWORD kApiLow = 0x00010000;
constexpr DWORD kApiHigh = 0x0001FFFF;
constexpr DWORD kProxyTypeAny = 1;
constexpr DWORD kProxySocks = 4;
constexpr DWORD kBlindDial = 0x200;
constexpr DWORD kModemBaudRate = 115200;
constexpr DWORD kEntryOptionsBase = RASEO_DialAsLocalCall | RASEO_RemoteDefaultGateway;
constexpr const wchar_t* kGprsContext = L"+CGDCONT=1";
constexpr const wchar_t* kGprsContextIp = L"+CGDCONT=1,\"IP\"";
constexpr int kDialPatternBytes = 40;

// Each subkey here is one connection, named after its RAS entry. The same name is used for the
// registry key and the phone book, which is how the two are matched.
CString ConnectionsKey() {
    return CString(platform::kConnectionProvidersKey) + L"\\" + platform::kConnectionProviderId +
           L"\\Connections";
}

CString ProviderKey() {
    return CString(platform::kConnectionProvidersKey) + L"\\" + platform::kConnectionProviderId;
}

CString ProxyKey() {
    return CString(platform::kConnectionProvidersKey) + L"\\" + platform::kProxyProviderId;
}

// Debug lines go to the platform's debug output and the applet's trace file.
void Debug(const CString& line) {
    OutputDebugString(line);
    tandrel::AppletTrace().Output(TRACE_INFO, L"%s", line);
}

// TAPI wants a callback at initialisation. Nothing here waits for line events, so it only leaves a
// trace.
void LineCallback(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    Debug(L"lineCallbackFunc\r\n");
}

// Gives 0 when the version cannot be read, which callers treat like any version they do not know.
int OsMajorVersion() {
    int major = 0, minor = 0, build = 0;
    if (!CDeviceInfo::GetOSVersion(major, minor, build))
        return 0;
    return major;
}

// Null for codes outside this list; the caller then logs nothing. The cast is needed because TAPI
// returns a signed value while the error constants are unsigned.
const wchar_t* LineErrorName(LONG error) {
    switch (static_cast<DWORD>(error)) {
    case LINEERR_NODRIVER:
        return L"LINEERR_NODRIVER";
    case LINEERR_NODEVICE:
        return L"LINEERR_NODEVICE";
    case LINEERR_INVALPOINTER:
        return L"LINEERR_INVALPOINTER";
    case LINEERR_INVALDEVICECLASS:
        return L"LINEERR_INVALDEVICECLASS";
    case LINEERR_BADDEVICEID:
        return L"LINEERR_BADDEVICEID";
    case LINEERR_NOMEM:
        return L"LINEERR_NOMEM";
    case LINEERR_UNINITIALIZED:
        return L"LINEERR_UNINITIALIZED";
    case LINEERR_STRUCTURETOOSMALL:
        return L"LINEERR_STRUCTURETOOSMALL";
    case LINEERR_RESOURCEUNAVAIL:
        return L"LINEERR_RESOURCEUNAVAIL";
    case LINEERR_OPERATIONUNAVAIL:
        return L"LINEERR_OPERATIONUNAVAIL";
    case LINEERR_OPERATIONFAILED:
        return L"LINEERR_OPERATIONFAILED";
    default:
        return nullptr;
    }
}

// The line's name from its capabilities, empty when they cannot be read.
CString LineName(HLINEAPP app, DWORD device) {
    DWORD version = 0;
    LINEEXTENSIONID extension{};
    // The capabilities call needs a version agreed with this very device, so negotiation comes
    // first. A device that agrees to none gets an empty name and matches no search.
    if (lineNegotiateAPIVersion(app, device, kApiLow, kApiHigh, &version, &extension) != 0)
        return CString();
    // A vector of DWORD rather than bytes keeps the structure laid over it aligned.
    std::vector<DWORD> buffer(kCapsBytes / sizeof(DWORD), 0);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    caps->dwTotalSize = kCapsBytes;
    // The name lies at an offset inside the same buffer, so offset plus size must stay within the
    // 512 bytes before the text is touched.
    if (lineGetDevCaps(app, device, version, 0, caps) != 0 || caps->dwLineNameSize == 0 ||
        caps->dwLineNameOffset + caps->dwLineNameSize > kCapsBytes)
        return CString();
    const auto* text = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(caps) +
                                                         caps->dwLineNameOffset);
    CString name;
    // The size counts bytes of UTF-16, hence the division by two. The loop also ends at a zero, so
    // a counted terminator does not get into the name.
    for (DWORD i = 0; i < caps->dwLineNameSize / 2 && text[i] != 0; ++i)
        name += static_cast<wchar_t>(text[i]);
    return name;
}

// The line's device configuration record, in a buffer sized to what the line says it needs.
LONG ReadLineConfig(DWORD device, std::vector<BYTE>& record) {
    // The first call offers only the bare header. It is expected to fail as too small, or to
    // succeed, and either way reports the needed size; other errors end the attempt.
    VARSTRING probe{};
    probe.dwTotalSize = sizeof probe;
    LONG rc = lineGetDevConfig(device, &probe, kDataModemClass);
    if (rc != 0 && static_cast<DWORD>(rc) != LINEERR_STRUCTURETOOSMALL)
        return rc;
    // Never smaller than the header, even if the line reports a needed size of 0, because the
    // header fields are written and read through this buffer.
    std::vector<BYTE> buffer(std::max<DWORD>(probe.dwNeededSize, sizeof(VARSTRING)), 0);
    auto* config = reinterpret_cast<VARSTRING*>(buffer.data());
    config->dwTotalSize = static_cast<DWORD>(buffer.size());
    rc = lineGetDevConfig(device, config, kDataModemClass);
    if (rc != 0)
        return rc;
    if (config->dwStringOffset + config->dwStringSize > buffer.size())
        return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    // Only the payload is handed on, without the VARSTRING header, so offsets used on the record
    // later count from its own start. On any failure the caller's vector stays as it was.
    record.assign(buffer.begin() + config->dwStringOffset,
                  buffer.begin() + config->dwStringOffset + config->dwStringSize);
    return 0;
}

// Fields of the record lie at plain byte offsets. Copying the bytes avoids unaligned access; the
// caller has to make sure that offset plus size lies inside the record.
template <typename T> void PutAt(BYTE* record, std::size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

template <typename T> T GetAt(const BYTE* record, std::size_t offset) {
    T value{};
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// The units include the terminator, so callers pass the full array length and it must be at least
// 1. With 5 units, "abcdefg" is stored as "abcd" and a zero.
void CopyText(WCHAR* target, std::size_t units, const CString& text) {
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), units - 1);
    std::wmemcpy(target, static_cast<LPCWSTR>(text), count);
    target[count] = L'\0';
}

bool NumberOf(CRegistry& key, const CString& name, DWORD& value) {
    return key.GetNumValue(name, &value) == ERROR_SUCCESS;
}

} // namespace

// Where the identifier goes depends on the system's major version: the key's default value on 3,
// the value DestId on 4. On other versions, or an unreadable one, creating the key is all that is
// done and counts as success.
bool CConnection::SetDestination(const CString& name, const CString& identifier) {
    CRegistry key;
    if (key.CreateKey(HKEY_LOCAL_MACHINE, CString(kDestinationsKey) + L"\\" + name,
                      KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    switch (OsMajorVersion()) {
    case 3:
        return key.SetStrValue(L"", identifier) == ERROR_SUCCESS;
    case 4:
        return key.SetStrValue(L"DestId", identifier) == ERROR_SUCCESS;
    default:
        return true;
    }
}

// Makes the proxy of this source the enabled one for its type. All entries are visited even after
// a match, because the others of that type have to be switched off. A new entry is created only
// when none has this source.
bool CConnection::SetProxyDestination(const CString& identifier, DWORD proxyType) {
    CRegistry proxies;
    if (proxies.OpenKey(HKEY_LOCAL_MACHINE, ProxyKey(), KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    bool found = false;
    CString subkey;
    for (long index = 0; proxies.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        // Entries with the prefix "null-", in any case, are left exactly as they are.
        if (subkey.Left(5).CompareNoCase(L"null-") == 0)
            continue;
        CRegistry proxy;
        if (proxy.OpenKey(HKEY_LOCAL_MACHINE, ProxyKey() + L"\\" + subkey, KEY_ALL_ACCESS) !=
            ERROR_SUCCESS)
            continue;
        DWORD type = 0;
        // An entry takes part if it has the requested type or type 1. One whose type cannot be
        // read is neither enabled nor disabled.
        if (!NumberOf(proxy, L"Type", type) || (type != proxyType && type != kProxyTypeAny))
            continue;
        CString source;
        proxy.GetStrValue(L"SrcId", source);
        if (source == identifier) {
            proxy.SetNumValue(L"Enable", 1);
            found = true;
        } else {
            proxy.SetNumValue(L"Enable", 0);
        }
    }
    if (found)
        return true;
    // Type 4 gives a name starting with "SOCKS-", any other type "HTTP-". The writes below are
    // chained, so the first one that fails ends the chain and makes the result false.
    const CString name = CString(proxyType == kProxySocks ? L"SOCKS-" : L"HTTP-") + identifier;
    CRegistry proxy;
    return proxy.CreateKey(HKEY_LOCAL_MACHINE, ProxyKey() + L"\\" + name, KEY_ALL_ACCESS) ==
               ERROR_SUCCESS &&
           proxy.SetNumValue(L"Enable", 1) == ERROR_SUCCESS &&
           proxy.SetNumValue(L"Type", proxyType) == ERROR_SUCCESS &&
           proxy.SetStrValue(L"DestId", kInternetDestination) == ERROR_SUCCESS &&
           proxy.SetStrValue(L"SrcId", identifier) == ERROR_SUCCESS;
}

// For GSM the modifier is just the additional commands. Otherwise it starts with the context
// command: access point "internet" and commands "+X=1" give +CGDCONT=1,"IP","internet";+X=1.
// LoadConnection relies on this order of fields and on the ";" as separator.
CString CConnection::BuildDialModifier(const CConnectionSettings& settings) {
    CString modifier;
    if (settings.m_nType == CConnectionSettings::GSM) {
        modifier = settings.m_strAdditionalCommands;
    } else {
        modifier = kGprsContextIp;
        if (!settings.m_strAccessPointName.IsEmpty())
            modifier += L",\"" + settings.m_strAccessPointName + L"\"";
        if (!settings.m_strAdditionalCommands.IsEmpty())
            modifier += L";" + settings.m_strAdditionalCommands;
    }
    // The cut takes the end of the text, so overlong additional commands lose their tail first.
    return modifier.GetLength() > kMaxDialModifier ? modifier.Left(kMaxDialModifier) : modifier;
}

// Patches the options, baud rate and dial modifier in place and leaves the record's other bytes
// alone. A record without room for even an empty modifier, such as an empty one, is not changed at
// all.
void CConnection::StoreDialModifier(BYTE* record, std::size_t size, const CString& modifier) {
    using platform::ModemConfig;
    if (size < ModemConfig::kDialModifierOffset + sizeof(char16_t))
        return;
    const DWORD options = GetAt<DWORD>(record, ModemConfig::kOptionsOffset);
    // Clears the top byte of the options, keeps the lower 24 bits and adds the blind dial bit:
    // 0x12000010 becomes 0x00000210.
    PutAt<DWORD>(record, ModemConfig::kOptionsOffset, (options & 0x00FFFFFF) | kBlindDial);
    PutAt<DWORD>(record, ModemConfig::kBaudRateOffset, kModemBaudRate);
    // The text stays inside the record, whatever its length.
    const std::size_t room = (size - ModemConfig::kDialModifierOffset) / sizeof(char16_t) - 1;
    // One unit is already set aside for the terminator: with 10 bytes behind the offset there are
    // 5 units, so at most 4 characters are copied.
    const std::size_t count =
        std::min<std::size_t>({static_cast<std::size_t>(modifier.GetLength()), room,
                               static_cast<std::size_t>(kMaxDialModifier)});
    BYTE* text = record + ModemConfig::kDialModifierOffset;
    for (std::size_t i = 0; i < count; ++i)
        PutAt<char16_t>(text, i * 2, static_cast<char16_t>(modifier.GetAt(static_cast<int>(i))));
    PutAt<char16_t>(text, count * 2, 0);
}

// Reads up to the terminating zero or the end of the record, whichever comes first. An empty or
// short record gives an empty text, so callers can pass a configuration that was not loaded.
CString CConnection::ReadDialModifier(const BYTE* record, std::size_t size) {
    using platform::ModemConfig;
    CString modifier;
    for (std::size_t at = ModemConfig::kDialModifierOffset;
         at + 1 < size && modifier.GetLength() <= kMaxDialModifier; at += 2) {
        const char16_t unit = GetAt<char16_t>(record, at);
        if (unit == 0)
            break;
        modifier += static_cast<wchar_t>(unit);
    }
    return modifier;
}

DWORD CConnection::DottedToAddress(const CString& text) {
    const CString head = text.Left(16);
    DWORD address = 0;
    int start = 0;
    for (int part = 0; part < 4; ++part) {
        DWORD number = 0;
        if (start <= head.GetLength()) {
            int end = head.Find(L'.', start);
            if (end < 0)
                end = head.GetLength();
            const CString digits = head.Mid(start, std::min(end - start, 4));
            number = static_cast<DWORD>(std::wcstol(digits, nullptr, 10)) & 0xFF;
            // After the last part this lies one past the text's end, which makes the length test
            // fail for the remaining parts.
            start = end + 1;
        }
        address |= number << (8 * (3 - part));
    }
    return address;
}

CString CConnection::AddressToDotted(DWORD address) {
    CString text;
    text.Format(L"%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
    return text;
}

// Finds the line with the device's name, ignoring case, and returns its record with the modifier
// already written in. True means only that TAPI could be started: with no matching or readable
// line the configuration is empty, and callers must allow for that.
bool CConnection::ReadModemConfig(HINSTANCE instance, const CString& deviceName,
                                  const CString& modifier, std::vector<BYTE>& config) {
    config.clear();
    HLINEAPP app = 0;
    DWORD devices = 0;
    if (lineInitialize(&app, instance, LineCallback, nullptr, &devices) != 0) {
        AppletMessage(nullptr, L"CConnection::SetupModem Error initializing TAPI\r\n");
        return false;
    }
    for (DWORD device = 0; device < devices; ++device) {
        const CString name = LineName(app, device);
        Debug(L"CConnection::SetupModem " + name + L"\r\n");
        if (name.CompareNoCase(deviceName) != 0)
            continue;
        std::vector<BYTE> record;
        const LONG rc = ReadLineConfig(device, record);
        if (rc == 0) {
            Debug(L"CConnection::SetupModem Got devcaps!\r\n");
            StoreDialModifier(record.data(), record.size(), modifier);
            // The first matching line that can be read ends the search. If reading fails, the loop
            // goes on to later lines with the same name.
            config = std::move(record);
            break;
        }
        if (const wchar_t* error = LineErrorName(rc))
            Debug(CString(L"CConnection::SetupModem NO ") + error + L"! DevConfig\r\n");
    }
    if (lineShutdown(app) != 0)
        Debug(L"CConnection::SetupModem Failed to unintialize TAPI\r\n");
    // The instance may take a while to go; a bounded wait, never a hang of the sheet.
    for (int tries = 0;
         tries < kShutdownTries && static_cast<DWORD>(lineShutdown(app)) != LINEERR_INVALAPPHANDLE;
         ++tries) {
        Debug(L"CConnection::SetupModem Waiting for tapi TAPI\r\n");
        Sleep(m_dwShutdownRetryMs);
    }
    Debug(L"CConnection::SetupModem Done waiting for tapi\r\n");
    return true;
}

// Needs settings and entry to be set, while the overrides may be null. If TAPI cannot be started
// nothing is written. Otherwise the entry and its dial parameters are both attempted, and the
// result is true only if both were stored.
bool CConnection::SetupModem(HINSTANCE instance, const CConnectionSetup& setup,
                             const CString& deviceName) {
    const CConnectionSettings& settings = *setup.m_pSettings;
    const CConnectionEntry& entryRecord = *setup.m_pEntry;
    std::vector<BYTE> config;
    if (!ReadModemConfig(instance, entryRecord.m_strDeviceName, BuildDialModifier(settings),
                         config))
        return false;

    RASENTRY entry{};
    entry.dwSize = sizeof entry;
    entry.dwfOptions = kEntryOptionsBase;
    if (settings.m_strDNS != L"0.0.0.0")
        entry.dwfOptions |= RASEO_SpecificNameServers;
    if (settings.m_bIPHeaderCompression)
        entry.dwfOptions |= RASEO_IpHeaderCompression;
    if (settings.m_bSoftwareCompression)
        entry.dwfOptions |= RASEO_SwCompression;
    // GSM takes the number from the settings. GPRS prefers the override, then the settings, then
    // "*99#", so a GPRS entry is never stored with an empty number.
    CString number;
    if (settings.m_nType == CConnectionSettings::GSM)
        number = settings.m_strDialNumber;
    else if (setup.m_pOverrides && !setup.m_pOverrides->m_strGPRSDialNumber.IsEmpty())
        number = setup.m_pOverrides->m_strGPRSDialNumber;
    else if (!settings.m_strDialNumber.IsEmpty())
        number = settings.m_strDialNumber;
    else
        number = L"*99#";
    CopyText(entry.szLocalPhoneNumber, RAS_MaxPhoneNumber + 1, number);
    entry.ipaddr = DottedToAddress(settings.m_strIPAddress);
    entry.ipaddrDns = DottedToAddress(settings.m_strDNS);
    entry.ipaddrDnsAlt = DottedToAddress(settings.m_strAlternateDNS);
    entry.dwfNetProtocols = RASNP_Ip;
    entry.dwFramingProtocol = RASFP_Ppp;
    CopyText(entry.szDeviceType, RAS_MaxDeviceType + 1, RASDT_Modem);
    // The name passed in wins for the stored entry, but the configuration above was looked up
    // under the entry record's own device name.
    CopyText(entry.szDeviceName, RAS_MaxDeviceName + 1,
             deviceName.IsEmpty() ? entryRecord.m_strDeviceName : deviceName);
    // Without a configuration a null pointer and size 0 are passed, so the entry is still written,
    // only without the modifier.
    const DWORD written = RasSetEntryProperties(
        nullptr, entryRecord.m_strEntryName, &entry, sizeof entry,
        config.empty() ? nullptr : config.data(), static_cast<DWORD>(config.size()));
    Debug(written == 0 ? L"CConnection::SetupModem SETUP RasEntryProperties\r\n"
                       : L"CConnection::SetupModem Failed RasEntryProperties\r\n");

    // Comes after the entry because RAS keeps dial parameters for an entry that already exists in
    // the phone book.
    RASDIALPARAMS params{};
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, RAS_MaxEntryName + 1, entryRecord.m_strEntryName);
    CopyText(params.szUserName, UNLEN + 1, settings.m_strUserName);
    CopyText(params.szPassword, PWLEN + 1, settings.m_strPassword);
    // The last argument asks RAS to remove the stored password. With a required password it is
    // therefore not kept.
    const DWORD dialled =
        RasSetEntryDialParams(nullptr, &params, settings.m_bPasswordRequired ? TRUE : FALSE);
    Debug(dialled == 0 ? L"CConnection::SetupModem SETUP RasEntryDialParams\r\n"
                       : L"CConnection::SetupModem Failed RasEntryDialParams\r\n");
    return written == 0 && dialled == 0;
}

// Writes the registry side of a connection. The provider key must already exist; the keys below it
// are created as needed. The values go in one by one, and a failure returns at once, leaving those
// already written in place.
bool CConnection::SetModemToDestination(const CString& entryName, bool passwordRequired,
                                        bool enabled, const CString& identifier) {
    CRegistry provider;
    if (provider.OpenKey(HKEY_LOCAL_MACHINE, ProviderKey(), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        AppletMessage(nullptr, L"CConnection::SetModemToDestination Failed open: "
                               L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\ConnMgr\\Providers\\{"
                               L"7C4B7A38-5FF7-4bc1-80F6-5DA7870BB1AA\r\n");
        return false;
    }
    CRegistry connections;
    if (connections.CreateKey(HKEY_LOCAL_MACHINE, ConnectionsKey(), KEY_ALL_ACCESS) !=
        ERROR_SUCCESS) {
        AppletMessage(nullptr,
                      L"CConnection::SetModemToDestination Failed create: Connections\r\n");
        return false;
    }
    CRegistry entry;
    // An empty name would make the path point at the Connections key itself, so it is refused
    // before anything is created.
    if (entryName.IsEmpty() ||
        entry.CreateKey(HKEY_LOCAL_MACHINE, ConnectionsKey() + L"\\" + entryName, KEY_ALL_ACCESS) !=
            ERROR_SUCCESS) {
        AppletMessage(nullptr, L"CConnection::SetModemToDestination Failed Create: ");
        return false;
    }
    if (entry.SetStrValue(L"DestId", identifier) != ERROR_SUCCESS) {
        AppletMessage(nullptr, L"CConnection::SetModemToDestination Failed Set string: DestId\r\n");
        return false;
    }
    if (entry.SetNumValue(L"RequirePw", passwordRequired ? 1 : 0) != ERROR_SUCCESS) {
        AppletMessage(nullptr,
                      L"CConnection::SetModemToDestination Failed Set dword: RequirePw\r\n");
        return false;
    }
    if (entry.SetNumValue(L"Enabled", enabled ? 1 : 0) != ERROR_SUCCESS) {
        AppletMessage(nullptr, L"CConnection::SetModemToDestination Failed set dword: Enabled\r\n");
        return false;
    }
    // A failure here is shown to the user but does not fail the call, unlike the three values
    // before it.
    if (entry.SetNumValue(L"EntryType", 0) != ERROR_SUCCESS)
        AppletMessage(nullptr,
                      L"CConnection::SetModemToDestination Failed set dword: EntryType\r\n");
    return true;
}

// Enables the named entry and disables the others that share its destination; entries of other
// destinations keep their state. With A and B on one destination and C on another, choosing B
// changes A to 0 and B to 1. If no entry has the name, all of that destination end up disabled and
// the result is still true.
bool CConnection::SetActiveConnection(const CString& entryName, const CString& identifier) {
    CRegistry connections;
    if (connections.OpenKey(HKEY_LOCAL_MACHINE, ConnectionsKey(), KEY_ALL_ACCESS) !=
        ERROR_SUCCESS) {
        Debug(L"CConnection::SetActiveConnection Failed open: HKEY_LOCAL_MACHINE\\SOFTWARE\\"
              L"Microsoft\\ConnMgr\\Providers\\{7C4B7A38-5FF7-4bc1-80F6-5DA7870BB1AA}\\"
              L"Connections\r\n");
        return false;
    }
    CString subkey;
    for (long index = 0; connections.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        CRegistry entry;
        if (entry.OpenKey(HKEY_LOCAL_MACHINE, ConnectionsKey() + L"\\" + subkey, KEY_ALL_ACCESS) !=
            ERROR_SUCCESS) {
            Debug(L"CConnection::SetActiveConnection Failed Open: " + subkey);
            return false;
        }
        CString destination;
        if (entry.GetStrValue(L"DestId", destination) != ERROR_SUCCESS) {
            AppletMessage(nullptr, L"CConnection::SetModemToDestination Failed Get DestId\r\n");
            return false;
        }
        if (destination != identifier)
            continue;
        // The name is compared with case, so it must be spelled as the key is.
        if (entry.SetNumValue(L"Enabled", subkey == entryName ? 1 : 0) != ERROR_SUCCESS) {
            Debug(L"CConnection::SetActiveConnection Failed set dword: Enabled\r\n");
            return false;
        }
    }
    return true;
}

// Removes the registry entry only; the RAS phone book is not touched here. The result is true even
// when there was nothing to delete or the key could not be opened.
bool CConnection::DeleteConnection(const CString& entryName) {
    if (entryName.IsEmpty())
        return true;
    CRegistry connections;
    if (connections.OpenKey(HKEY_LOCAL_MACHINE, ConnectionsKey(), KEY_ALL_ACCESS) == ERROR_SUCCESS)
        connections.DeleteKey(entryName);
    return true;
}

// Appends to the list without clearing it. An empty filter takes all destinations, and a missing
// Connections key simply means there are no connections. Enabled entries carry the default marker
// in front, so that text is not the key name until the marker is removed.
bool CConnection::GetConnections(const CString& filter, CStringArray& names) {
    CRegistry connections;
    if (connections.OpenKey(HKEY_LOCAL_MACHINE, ConnectionsKey(), KEY_READ) != ERROR_SUCCESS)
        return true;
    CString subkey;
    for (long index = 0; connections.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        CRegistry entry;
        if (entry.OpenKey(HKEY_LOCAL_MACHINE, ConnectionsKey() + L"\\" + subkey, KEY_READ) !=
            ERROR_SUCCESS)
            continue;
        DWORD enabled = 0;
        if (!NumberOf(entry, L"Enabled", enabled))
            enabled = 0;
        CString destination;
        entry.GetStrValue(L"DestId", destination);
        if (!filter.IsEmpty() && filter != destination)
            continue;
        names.Add(enabled != 0 ? tandrel::kDefaultMarker + subkey : subkey);
    }
    return true;
}

// Makes sure a dialling location called "Mobile" exists. If one is found nothing changes, not even
// the current location. Otherwise HighLocID supplies the number of the new location and is raised
// by one: with 3 stored, location 3 is created and made current, and HighLocID becomes 4.
bool CConnection::SetDialPattern() {
    const CString locationsPath = CString(platform::kDialKey) + L"\\Locations";
    CRegistry locations;
    if (locations.OpenKey(HKEY_CURRENT_USER, locationsPath, KEY_READ) == ERROR_SUCCESS) {
        CString name;
        for (long index = 0; locations.EnumValue(index, name) == ERROR_SUCCESS && !name.IsEmpty();
             ++index) {
            // Text values come back as wide characters; sizes count UTF-16 bytes.
            wchar_t data[128] = {};
            // One element is held back so that the text always ends in a zero. Values too long for
            // the buffer make the query fail and are skipped.
            DWORD size = (std::size(data) - 1) * 2;
            DWORD type = 0;
            if (RegQueryValueEx(locations.GetKey(), name, nullptr, &type,
                                reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
                type != REG_MULTI_SZ)
                continue;
            // Takes in only the first string of the multi-string value, since construction stops
            // at the first zero. That string is the location's name.
            const CString first(data);
            if (first == L"Mobile")
                return true;
        }
    } else {
        Debug(L"CConnection::IsDialPatternSet Failed open: "
              L"HKEY_CURRENT_USER\\ControlPanel\\Dial\\Locations\r\n");
    }
    locations.CloseKey();

    CRegistry dial;
    if (dial.OpenKey(HKEY_CURRENT_USER, platform::kDialKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        Debug(
            L"CConnection::SetDialPattern Failed open: HKEY_CURRENT_USER\\ControlPanel\\Dial\r\n");
        return false;
    }
    DWORD next = 0;
    if (!NumberOf(dial, L"HighLocID", next)) {
        Debug(L"CConnection::SetDialPattern Failed get dword: HighLocID\r\n");
        return false;
    }
    CRegistry created;
    if (created.CreateKey(HKEY_CURRENT_USER, locationsPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        Debug(L"CConnection::SetDialPattern Failed open subkey: Locations\r\n");
        return false;
    }
    if (dial.SetNumValue(L"HighLocID", next + 1) != ERROR_SUCCESS) {
        Debug(L"CConnection::SetDialPattern Failed Set: HighLocID\r\n");
        return false;
    }
    if (dial.SetNumValue(L"CurrentLoc", next) != ERROR_SUCCESS) {
        Debug(L"CConnection::SetDialPattern Failed Set: CurrentLoc\r\n");
        return false;
    }
    // "Mobile", "G", "G", "G" as UTF-16, zero-filled to the record's 40 bytes.
    static constexpr wchar_t kPattern[] = L"Mobile\0G\0G\0G\0";
    // The 13 units of the pattern are copied into 20. The literal's implicit zero is left out, and
    // the zero filling supplies the empty string that ends the list.
    std::vector<wchar_t> data(kDialPatternBytes / 2, L'\0');
    std::copy(std::begin(kPattern), std::end(kPattern) - 1, data.begin());
    CString name;
    name.Format(L"%d", static_cast<int>(next));
    if (RegSetValueEx(created.GetKey(), name, 0, REG_MULTI_SZ,
                      reinterpret_cast<const BYTE*>(data.data()),
                      kDialPatternBytes) != ERROR_SUCCESS) {
        Debug(L"CConnection::SetDialPattern Failed Set dialstring\r\n");
        return false;
    }
    return true;
}

bool LoadConnection(const CString& name, CConnectionSetup& setup) {
    CConnectionSettings& settings = *setup.m_pSettings;
    std::vector<BYTE> lineConfig;
    HLINEAPP app = 0;
    DWORD devices = 0;
    if (lineInitialize(&app, tandrel::AppletModule(), LineCallback, nullptr, &devices) == 0) {
        for (DWORD device = 0; device < devices; ++device) {
            const CString line = LineName(app, device);
            Debug(L"CNetConfigUtil::SetupModem " + line + L"\r\n");
            if (line.CompareNoCase(tandrel::kDataModem) == 0) {
                // Only the length of this record is used, to size the buffer for the RAS call. If
                // it cannot be read, the length stays 0 and the minimum of 1024 bytes applies.
                ReadLineConfig(device, lineConfig);
                break;
            }
        }
        lineShutdown(app);
    }

    RASENTRY entry{};
    entry.dwSize = sizeof entry;
    DWORD entrySize = sizeof entry;
    std::vector<BYTE> config(std::max<std::size_t>(lineConfig.size(), 1024), 0);
    DWORD configSize = static_cast<DWORD>(config.size());
    const bool loaded =
        RasGetEntryProperties(nullptr, name, &entry, &entrySize, config.data(), &configSize) == 0;
    // Trims the buffer to what RAS delivered, so the modifier is not read from the unused rest.
    // After a failed read nothing is left.
    config.resize(loaded ? std::min<std::size_t>(configSize, config.size()) : 0);

    CRegistry key;
    // A password is required unless the registry says otherwise, so a missing key or value gives
    // 1.
    DWORD requirePassword = 1;
    if (key.OpenKey(HKEY_LOCAL_MACHINE, ConnectionsKey() + L"\\" + name, KEY_READ) ==
            ERROR_SUCCESS &&
        !NumberOf(key, L"RequirePw", requirePassword))
        requirePassword = 1;
    settings.m_bPasswordRequired = requirePassword > 0;
    settings.m_bIPHeaderCompression = (entry.dwfOptions & RASEO_IpHeaderCompression) != 0;
    settings.m_bSoftwareCompression = (entry.dwfOptions & RASEO_SwCompression) != 0;
    settings.m_strDialNumber = entry.szLocalPhoneNumber;
    // The number is stored here too because SetupModem prefers the override over the settings for
    // GPRS.
    if (setup.m_pOverrides)
        setup.m_pOverrides->m_strGPRSDialNumber = entry.szLocalPhoneNumber;

    const CString modifier = CConnection::ReadDialModifier(config.data(), config.size());
    // The prefix is exactly 10 characters long and decides the type. Comparing only this much also
    // accepts a context command without the "IP" field.
    if (modifier.Left(10) == kGprsContext) {
        settings.m_nType = CConnectionSettings::GPRS;
        // The context command runs to the first ";" outside quotes; its third field, when
        // quoted, is the access point name. What follows the ";" is the additional commands.
        int end = 0;
        bool quoted = false;
        int field = 0;
        int fieldStart = 0;
        CString accessPoint;
        for (; end < modifier.GetLength(); ++end) {
            const wchar_t c = modifier.GetAt(end);
            if (c == L'"')
                quoted = !quoted;
            // Commas and semicolons inside quotes belong to the text, so they neither end a field
            // nor the command.
            if (quoted)
                continue;
            if (c == L',' || c == L';') {
                // Counting starts at 0: in +CGDCONT=1,"IP","internet";+X=1 field 2 is "internet"
                // with its quotes, and the ";" ends the scan.
                if (field == 2)
                    accessPoint = modifier.Mid(fieldStart, end - fieldStart);
                ++field;
                fieldStart = end + 1;
                if (c == L';')
                    break;
            }
        }
        // Covers a name that runs to the end of the text. Testing the end matters: in
        // +CGDCONT=1,"IP";+X=1 the ";" also raises the field to 2, and the commands would be taken
        // for the name.
        if (end == modifier.GetLength() && field == 2)
            accessPoint = modifier.Mid(fieldStart);
        // The surrounding quotes are removed; an unquoted third field is dropped.
        if (accessPoint.GetLength() >= 2 && accessPoint.GetAt(0) == L'"' &&
            accessPoint.GetAt(accessPoint.GetLength() - 1) == L'"')
            accessPoint = accessPoint.Mid(1, accessPoint.GetLength() - 2);
        else
            accessPoint.Empty();
        // Empty parts leave the settings as the caller passed them in, so defaults set beforehand
        // survive.
        if (!accessPoint.IsEmpty())
            settings.m_strAccessPointName = accessPoint;
        const CString additional = end < modifier.GetLength() ? modifier.Mid(end + 1) : CString();
        if (!additional.IsEmpty())
            settings.m_strAdditionalCommands = additional;
    } else {
        settings.m_nType = CConnectionSettings::GSM;
        // The whole text: commands after a ";" are kept as well.
        settings.m_strAdditionalCommands = modifier;
    }
    if (setup.m_pEntry)
        setup.m_pEntry->m_strDisplayName = name;
    settings.m_strIPAddress = CConnection::AddressToDotted(entry.ipaddr);
    settings.m_strDNS = CConnection::AddressToDotted(entry.ipaddrDns);
    settings.m_strAlternateDNS = CConnection::AddressToDotted(entry.ipaddrDnsAlt);
    return loaded;
}

/*
 * Presents the modems listed in the device registry as telephony lines. A device id is only a
 * position in the list that Lines reads afresh on each call, so ids hold as long as the registry's
 * modem entries do not change. An application first calls lineInitialize, which gives it a handle
 * and the number of lines; version negotiation and capabilities need that handle until
 * lineShutdown retires it, while lineGetDevConfig takes none. The set of live handles is the state
 * the calls share, and one lock guards it.
 */
#include "platform/telephony/Tapi.h"

#include "platform/base/Error.h"
#include "platform/base/HandheldSettings.h"
#include "platform/base/Registry.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Line {
    std::wstring name;
    std::wstring key; // the modem's registry key under HKLM
};

std::mutex appLock;
std::set<HLINEAPP> liveApps; // guarded by appLock
// Counts up from 1, so 0 is not given out as the first handle and a handle that was shut down is
// not soon taken for a new one.
HLINEAPP nextApp = 1;        // guarded by appLock

class RegKey {
public:
    RegKey(HKEY root, const std::wstring& path) {
        if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~RegKey() {
        if (key)
            RegCloseKey(key);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    explicit operator bool() const { return key != nullptr; }

    bool Text(const wchar_t* name, std::wstring& text) const {
        wchar_t buffer[MAX_PATH] = {};
        // Offers the registry one character less than the zeroed buffer holds, so the text is
        // terminated even when the stored value is not.
        DWORD size = (MAX_PATH - 1) * 2;
        DWORD type = 0;
        if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        text = buffer;
        return true;
    }
    bool Binary(const wchar_t* name, std::vector<BYTE>& data) const {
        DWORD size = 0;
        DWORD type = 0;
        // The first query, with no buffer, gives only the type and size; the second fetches the
        // bytes into a vector of that size.
        if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            return false;
        data.resize(size);
        return RegQueryValueEx(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    }
    std::vector<std::wstring> Subkeys() const {
        std::vector<std::wstring> names;
        for (DWORD index = 0;; ++index) {
            wchar_t name[MAX_PATH] = {};
            // The length goes in as the buffer's room and comes back as the name's length, so it
            // has to be set again for every subkey. Any failure ends the listing, the end of the
            // subkeys being the usual one.
            DWORD length = MAX_PATH;
            if (RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            names.emplace_back(name);
        }
        return names;
    }

private:
    HKEY key = nullptr;
};

// The modems of the device registry, in the order the header gives.
std::vector<Line> Lines() {
    // Modems of active drivers come first and external ones after them, so with two of the first
    // and one of the second the ids are 0, 1 and 2. An entry without a modem key or a friendly
    // name is passed over and takes up no id.
    std::vector<Line> lines;
    if (RegKey active(HKEY_LOCAL_MACHINE, L"Drivers\\Active"); active) {
        for (const auto& entry : active.Subkeys()) {
            RegKey published(HKEY_LOCAL_MACHINE, L"Drivers\\Active\\" + entry);
            std::wstring driverKey;
            if (!published || !published.Text(L"Key", driverKey))
                continue;
            // The active entry only points to the driver's key; the modem's values lie in a subkey
            // of it. A Key value of "Drivers\Serial" leads to "Drivers\Serial\Unimodem".
            const std::wstring modemKey = driverKey + L"\\Unimodem";
            RegKey modem(HKEY_LOCAL_MACHINE, modemKey);
            std::wstring name;
            if (modem && modem.Text(L"FriendlyName", name) && !name.empty())
                lines.push_back({name, modemKey});
        }
    }
    if (RegKey external(HKEY_LOCAL_MACHINE, L"ExtModems"); external) {
        for (const auto& entry : external.Subkeys()) {
            const std::wstring modemKey = L"ExtModems\\" + entry;
            RegKey modem(HKEY_LOCAL_MACHINE, modemKey);
            std::wstring name;
            if (modem && modem.Text(L"FriendlyName", name) && !name.empty())
                lines.push_back({name, modemKey});
        }
    }
    return lines;
}

bool IsLive(HLINEAPP app) {
    std::scoped_lock guard(appLock);
    return liveApps.count(app) != 0;
}

// Copies byte by byte because the offset need not suit the type's alignment. Nothing checks the
// range: offset plus the value's size must lie within the record.
template <typename T> void Put(std::vector<BYTE>& record, std::size_t offset, T value) {
    std::memcpy(record.data() + offset, &value, sizeof value);
}

std::vector<BYTE> DefaultConfig() {
    using platform::ModemConfig;
    // Whatever is not set below stays zero. The record opens with its own size in bytes 0 to 3,
    // the same rule lineGetDevConfig holds stored records to, followed by a 16-bit version at byte
    // 4.
    std::vector<BYTE> record(ModemConfig::kSize, 0);
    Put<DWORD>(record, 0, static_cast<DWORD>(ModemConfig::kSize));
    Put<std::uint16_t>(record, 4, ModemConfig::kVersion);
    Put<DWORD>(record, ModemConfig::kBaudRateOffset, ModemConfig::kDefaultBaudRate);
    return record;
}

bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
    const std::size_t length = std::wcslen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

} // namespace

LONG lineInitialize(LPHLINEAPP lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, LPCWSTR,
                    LPDWORD lpdwNumDevs) {
    if (!lphLineApp || !lpdwNumDevs || !lpfnCallback)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    // Runs before the registry is read, so that the count takes in whatever modem entries it
    // writes.
    platform::SeedHandheldSettings();
    *lpdwNumDevs = static_cast<DWORD>(Lines().size());
    // Taken only after the modems are counted, so other threads do not wait for the lock during
    // the registry reads.
    std::scoped_lock guard(appLock);
    *lphLineApp = nextApp++;
    liveApps.insert(*lphLineApp);
    return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion,
                             LPLINEEXTENSIONID lpExtensionID) {
    if (!IsLive(hLineApp))
        return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
    if (!lpdwAPIVersion)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (dwDeviceID >= Lines().size())
        return static_cast<LONG>(LINEERR_BADDEVICEID);
    // The caller's range must be in order and overlap the range supported here. The result is the
    // highest version both share: a caller whose upper limit lies above kTapiHighVersion gets
    // kTapiHighVersion, one below it gets its own limit.
    if (dwAPIHighVersion < kTapiLowVersion || dwAPILowVersion > kTapiHighVersion ||
        dwAPILowVersion > dwAPIHighVersion)
        return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
    *lpdwAPIVersion = std::min(dwAPIHighVersion, kTapiHighVersion);
    // An all-zero extension id tells the caller that the line has no device-specific extensions.
    if (lpExtensionID)
        *lpExtensionID = LINEEXTENSIONID{};
    return 0;
}

LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD, DWORD,
                    LPLINEDEVCAPS lpLineDevCaps) {
    if (!IsLive(hLineApp))
        return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
    if (!lpLineDevCaps)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (lpLineDevCaps->dwTotalSize < sizeof(LINEDEVCAPS))
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    const auto lines = Lines();
    if (dwDeviceID >= lines.size())
        return static_cast<LONG>(LINEERR_BADDEVICEID);
    const DWORD total = lpLineDevCaps->dwTotalSize;
    // Clears the fixed part except its first field, dwTotalSize, which belongs to the caller and
    // says how much room there is.
    std::memset(reinterpret_cast<BYTE*>(lpLineDevCaps) + sizeof(DWORD), 0,
                sizeof(LINEDEVCAPS) - sizeof(DWORD));
    // The name is handed out in 16-bit characters whatever the width of wchar_t. Its size counts
    // the terminator, so "Modem" takes 12 bytes.
    std::u16string name(lines[dwDeviceID].name.begin(), lines[dwDeviceID].name.end());
    const DWORD nameBytes = static_cast<DWORD>((name.size() + 1) * sizeof(char16_t));
    lpLineDevCaps->dwNeededSize = sizeof(LINEDEVCAPS) + nameBytes;
    lpLineDevCaps->dwUsedSize = sizeof(LINEDEVCAPS);
    lpLineDevCaps->dwPermanentLineID = dwDeviceID;
    lpLineDevCaps->dwStringFormat = STRINGFORMAT_UNICODE;
    lpLineDevCaps->dwNumAddresses = 1;
    lpLineDevCaps->dwMaxRate = 115200;
    // Too little room for the name is not an error: the call still returns 0 with the name's
    // offset and size at zero. The caller sees dwNeededSize above dwUsedSize and can ask again
    // with a larger buffer.
    if (total >= lpLineDevCaps->dwNeededSize) {
        lpLineDevCaps->dwLineNameOffset = sizeof(LINEDEVCAPS);
        lpLineDevCaps->dwLineNameSize = nameBytes;
        std::memcpy(reinterpret_cast<BYTE*>(lpLineDevCaps) + sizeof(LINEDEVCAPS), name.c_str(),
                    nameBytes);
        lpLineDevCaps->dwUsedSize = lpLineDevCaps->dwNeededSize;
    }
    return 0;
}

LONG lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass) {
    if (!lpDeviceConfig || !lpszDeviceClass)
        return static_cast<LONG>(LINEERR_INVALPOINTER);
    if (!EqualNoCase(std::wstring(lpszDeviceClass), L"comm/datamodem"))
        return static_cast<LONG>(LINEERR_INVALDEVICECLASS);
    if (lpDeviceConfig->dwTotalSize < sizeof(VARSTRING))
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    const auto lines = Lines();
    if (dwDeviceID >= lines.size())
        return static_cast<LONG>(LINEERR_BADDEVICEID);
    std::vector<BYTE> record;
    // A missing key, a missing value, or a record whose first DWORD differs from its real length
    // all lead to the default. A record of 40 bytes that claims 48 is replaced, not cut or padded.
    RegKey modem(HKEY_LOCAL_MACHINE, lines[dwDeviceID].key);
    // A stored record is taken only when it says its own size truly.
    if (!modem || !modem.Binary(L"DevConfig", record) || record.size() < sizeof(DWORD) ||
        *reinterpret_cast<const DWORD*>(record.data()) != record.size())
        record = DefaultConfig();
    // Filled in before the room is checked, so a caller refused for too small a buffer learns the
    // size to bring next time. The string's size and offset stay zero until the data is really
    // there.
    lpDeviceConfig->dwNeededSize = static_cast<DWORD>(sizeof(VARSTRING) + record.size());
    lpDeviceConfig->dwUsedSize = sizeof(VARSTRING);
    lpDeviceConfig->dwStringFormat = STRINGFORMAT_BINARY;
    lpDeviceConfig->dwStringSize = 0;
    lpDeviceConfig->dwStringOffset = 0;
    if (lpDeviceConfig->dwTotalSize < lpDeviceConfig->dwNeededSize)
        return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
    lpDeviceConfig->dwStringSize = static_cast<DWORD>(record.size());
    lpDeviceConfig->dwStringOffset = sizeof(VARSTRING);
    std::memcpy(reinterpret_cast<BYTE*>(lpDeviceConfig) + sizeof(VARSTRING), record.data(),
                record.size());
    lpDeviceConfig->dwUsedSize = lpDeviceConfig->dwNeededSize;
    return 0;
}

LONG lineShutdown(HLINEAPP hLineApp) {
    std::scoped_lock guard(appLock);
    // Erasing tells whether the handle was live, so check and removal happen under one lock. A
    // second shutdown of the same handle finds nothing and is refused.
    if (liveApps.erase(hLineApp) == 0)
        return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
    return 0;
}

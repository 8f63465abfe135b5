/*
 * Builds a sorted list of serial and modem ports from the registry and answers lookups on it.
 * identifyports gathers the driver entries first, lets the external modem entries rename or extend
 * them, and then fills three parallel lists in which one index means one port. findport triggers
 * that scan if none has been tried, while the index getters read whatever the lists hold.
 * getrealport is independent of the lists and reads its own key each time.
 */
#include "framework/SerialDeviceSupport.h"

#include "framework/Registry.h"
#include "framework/Trace.h"
#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <vector>

namespace {

constexpr const wchar_t* kActiveKey = L"Drivers\\Active";
constexpr const wchar_t* kExtModemsKey = L"ExtModems";
constexpr const wchar_t* kPcCardSerialKey = L"Drivers\\PCMCIA\\Serial";
constexpr const wchar_t* kPortSwitchKey = L"Software\\Quorvane\\Lanebraid";
constexpr DWORD kPcCardDeviceType = 3;
// The characters a "PnpId" carries after the device's name (a checksum and such).
constexpr int kPnpIdSuffixLength = 5;
// Together these fix the accepted form of a port name: five characters with the digit at index 3,
// as in "COM1:".
constexpr int kPortNameLength = 5;
constexpr int kPortDigitPosition = 3;

// One port as gathered, before it is split over the parallel lists. deviceType serves only the
// matching in ReadExternalModems and is not kept afterwards.
struct Port {
    CString name;
    CString friendlyName;
    BYTE virtualFlag = 0;
    DWORD deviceType = 0;
};

CPartTrace& Trace() {
    return GetCommonTrace();
}

bool KeptDeviceType(DWORD type) {
    return type >= 1 && type <= 3;
}

// Appends a port for each subkey that yields a name, a driver key, an accepted device type and
// some friendly name. An entry lacking one of these is skipped and the scan goes on; it ends at
// the first failed enumeration or empty subkey name.
void ReadDriverPorts(CRegistry& active, std::vector<Port>& found) {
    CString subkey;
    for (long index = 0; active.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        const CString path = CString(kActiveKey) + L"\\" + subkey;
        Trace().Output(TRACE_INFO, L"Open key %s\n", path);
        CRegistry entry;
        if (entry.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to open key\n");
            continue;
        }
        Port port;
        if (entry.GetStrValue(L"Name", port.name) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to read name\n");
            continue;
        }
        // Optional: it is needed only when the driver has no "FriendlyName", so a failed read just
        // leaves it empty.
        CString pnpId;
        if (entry.GetStrValue(L"PnpId", pnpId) != ERROR_SUCCESS)
            pnpId.Empty();
        CString driverKey;
        if (entry.GetStrValue(L"Key", driverKey) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to read reference\n");
            continue;
        }
        CRegistry driver;
        // The active entry only points to the driver's own key. The Unimodem subkey is preferred,
        // and the driver key itself is the fallback; the values below come from whichever opened.
        const CString unimodem = driverKey + L"\\Unimodem";
        Trace().Output(TRACE_INFO, L"try %s\n", unimodem);
        if (driver.OpenKey(HKEY_LOCAL_MACHINE, unimodem, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"try %s instead\n", driverKey);
            if (driver.OpenKey(HKEY_LOCAL_MACHINE, driverKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
                Trace().Output(TRACE_INFO, L"Failed to open ref key\n");
                continue;
            }
        }
        DWORD type = 0;
        if (driver.GetNumValue(L"DeviceType", &type) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to read device type\n");
            continue;
        }
        // This must come before the KeptDeviceType test, which rejects 0: a PC card serial driver
        // with type 0 would otherwise be dropped.
        if (driverKey == kPcCardSerialKey && type == 0)
            type = kPcCardDeviceType;
        if (!KeptDeviceType(type)) {
            Trace().Output(TRACE_INFO, L"Skip device because its device type\n");
            continue;
        }
        port.deviceType = type;
        if (driver.GetStrValue(L"FriendlyName", port.friendlyName) != ERROR_SUCCESS) {
            // With neither a friendly name nor a "PnpId" there is nothing to show for the port, so
            // it is left out. An 11-character "PnpId" such as "ModemX-1234" gives its first 6
            // characters, "ModemX".
            if (pnpId.IsEmpty())
                continue;
            Trace().Output(TRACE_INFO, L"User PnpId instead of friendly name\n");
            // A "PnpId" no longer than its suffix has no name before it: the whole text
            // names the port rather than nothing (or a negative cut).
            port.friendlyName = pnpId.GetLength() > kPnpIdSuffixLength
                                    ? pnpId.Left(pnpId.GetLength() - kPnpIdSuffixLength)
                                    : pnpId;
        }
        DWORD virtualPort = 0;
        // A missing "VirtualPort" counts as not virtual, and any nonzero number is stored as 1.
        if (driver.GetNumValue(L"VirtualPort", &virtualPort) != ERROR_SUCCESS)
            virtualPort = 0;
        port.virtualFlag = static_cast<BYTE>(virtualPort != 0 ? 1 : 0);
        Trace().Output(TRACE_INFO, L"%s = %s\n", port.name, port.friendlyName);
        found.push_back(port);
    }
}

// Runs after ReadDriverPorts because it edits that result: a modem on a port already found changes
// the entry's friendly name, and any other modem is appended.
void ReadExternalModems(CRegistry& modems, std::vector<Port>& found) {
    CString subkey;
    for (long index = 0; modems.EnumKey(index, subkey) == ERROR_SUCCESS && !subkey.IsEmpty();
         ++index) {
        const CString path = CString(kExtModemsKey) + L"\\" + subkey;
        Trace().Output(TRACE_INFO, L"Open key %s\n", path);
        CRegistry modem;
        if (modem.OpenKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to open key\n");
            continue;
        }
        DWORD type = 0;
        if (modem.GetNumValue(L"DeviceType", &type) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to read device type\n");
            continue;
        }
        if (!KeptDeviceType(type)) {
            Trace().Output(TRACE_INFO, L"Skip device because its device type\n");
            continue;
        }
        Port port;
        port.deviceType = type;
        if (modem.GetStrValue(L"Port", port.name) != ERROR_SUCCESS) {
            Trace().Output(TRACE_INFO, L"Failed to read port\n");
            continue;
        }
        if (modem.GetStrValue(L"FriendlyName", port.friendlyName) != ERROR_SUCCESS)
            continue;
        Trace().Output(TRACE_INFO, L"%s = %s\n", port.name, port.friendlyName);
        bool renamed = false;
        for (Port& existing : found) {
            // Both the name, ignoring case, and the type must agree. "com1:" of type 1 renames a
            // found "COM1:" of type 1 and keeps its spelling and virtual flag; with type 2 it
            // becomes a separate entry. Only the first match is changed.
            if (existing.name.CompareNoCase(port.name) == 0 &&
                existing.deviceType == port.deviceType) {
                existing.friendlyName = port.friendlyName;
                renamed = true;
                break;
            }
        }
        if (!renamed)
            found.push_back(port);
    }
}

} // namespace

bool CSerialDeviceSupport::identifyports() {
    // Set before anything can fail, so it means that a scan was tried. findport therefore does not
    // repeat a failed scan on every call; a caller who wants a retry calls identifyports itself.
    identified = true;
    CRegistry active;
    if (active.OpenKey(HKEY_LOCAL_MACHINE, kActiveKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        Trace().Output(TRACE_INFO, L"Failed to open basekey\n");
        return false;
    }
    std::vector<Port> found;
    ReadDriverPorts(active, found);
    CRegistry modems;
    // The external modems are optional: without this key the driver ports alone make up the list.
    if (modems.OpenKey(HKEY_LOCAL_MACHINE, kExtModemsKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        Trace().Output(TRACE_INFO, L"Failed to open key\n");
    else
        ReadExternalModems(modems, found);

    // The old lists are cleared only once the scan is complete, and all three together, so that
    // their indexes keep matching.
    ports.RemoveAll();
    friendlyNames.RemoveAll();
    virtualFlags.RemoveAll();
    for (const Port& port : found) {
        int at = 0;
        // Insertion by port name that passes over equal names, so equal ports keep the order in
        // which they were found. The order is that of text, not of numbers: "COM10:" comes before
        // "COM2:".
        while (at < ports.GetSize() && ports[at].Compare(port.name) <= 0)
            ++at;
        ports.InsertAt(at, port.name);
        friendlyNames.InsertAt(at, port.friendlyName);
        virtualFlags.InsertAt(at, port.virtualFlag);
    }
    Trace().Output(TRACE_INFO, L"%d ports\n", ports.GetSize());
    for (int i = 0; i < ports.GetSize(); ++i)
        Trace().Output(TRACE_INFO, L"%s (%s) (virtual: %d)\n", friendlyNames[i], ports[i],
                       static_cast<int>(virtualFlags[i]));
    return true;
}

// Returns the first port whose friendly name equals the text, or an empty string if there is none.
// As the lists are sorted by port, a shared friendly name gives the port that sorts first.
CString CSerialDeviceSupport::findport(const CString& friendlyName) {
    if (!identified)
        identifyports();
    for (int i = 0; i < friendlyNames.GetSize(); ++i)
        if (friendlyNames[i] == friendlyName)
            return ports[i];
    return CString();
}

// True means that the key could be opened, not that both values were there: a value that cannot be
// read comes back empty. On false the caller's strings are untouched.
bool CSerialDeviceSupport::getrealport(CString& friendlyName, CString& port) {
    CRegistry key;
    if (key.OpenKey(HKEY_LOCAL_MACHINE, kPortSwitchKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        Trace().Output(TRACE_INFO, L"Failed to open Tandrel key\n");
        return false;
    }
    if (key.GetStrValue(L"FriendlyName", friendlyName) != ERROR_SUCCESS) {
        Trace().Output(TRACE_INFO, L"Failed to read Tandrel friendly name\n");
        friendlyName.Empty();
    }
    if (key.GetStrValue(L"Port", port) != ERROR_SUCCESS) {
        Trace().Output(TRACE_INFO, L"Failed to read Tandrel port\n");
        port.Empty();
    }
    return true;
}

CString CSerialDeviceSupport::underscore2space(const CString& text) {
    CString result = text;
    result.Replace(L'_', L' ');
    return result;
}

// Negative results tell the failures apart: -1 for a wrong length, -2 for no digit at index 3.
// "COM1:" gives 1, "COM10:" has six characters and gives -1, and "COMA:" gives -2. The other
// characters are not checked.
int CSerialDeviceSupport::convertport2int(const CString& port) {
    if (port.GetLength() != kPortNameLength)
        return -1;
    const wchar_t digit = port.GetAt(kPortDigitPosition);
    if (digit < L'0' || digit > L'9')
        return -2;
    return digit - L'0';
}

/*
 * Brings the registry's list of active drivers into line with the COM ports configured among the
 * built-in drivers. PublishSerialPorts first collects the configured ports, then walks the
 * existing entries to learn which ports are listed, which names are taken and which entries are
 * stale, and last writes an entry for each port still missing. Removal comes before adding, so a
 * name freed by a stale entry can be given out again in the same call. Driver keys are compared
 * upper-cased, because registry paths ignore case.
 */
#include "platform/win/ActiveDrivers.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <cwctype>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kActiveKey = L"Drivers\\Active";
constexpr const wchar_t* kBuiltInKey = L"Drivers\\BuiltIn";
constexpr DWORD kExternalModem = 1;
constexpr DWORD kMaxActiveEntries = 100; // two-digit entry names, as the handheld numbers them

// A missing value, one of another type and text too long for the buffer all give nothing. The size
// offered is 259 * 2 = 518 bytes, one character short of the buffer, so its last element stays
// zero.
std::optional<std::wstring> ReadString(HKEY key, const wchar_t* name) {
    wchar_t buffer[260] = {};
    // Sizes of text count UTF-16 bytes: two a character.
    DWORD size = (std::size(buffer) - 1) * 2;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::wstring(buffer, wcsnlen(buffer, std::size(buffer) - 1));
}

std::optional<DWORD> ReadNumber(HKEY key, const wchar_t* name) {
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// The size includes the terminating zero: "COM1:" is written as (5 + 1) * 2 = 12 bytes.
void WriteString(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>((text.size() + 1) * 2));
}

// Collects the names before the caller acts on them, since deleting a subkey during the
// enumeration would shift the indexes and skip a neighbour.
std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        // Set anew on each pass, because the call replaces it with the length of the name it
        // found.
        DWORD length = 256;
        if (RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

struct SerialDriver {
    std::wstring key;  // "Drivers\BuiltIn\Serial1"
    std::wstring port; // "COM1:"
};

std::vector<SerialDriver> SerialDrivers() {
    std::vector<SerialDriver> drivers;
    HKEY builtIn = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kBuiltInKey, 0, KEY_READ, &builtIn) != ERROR_SUCCESS)
        return drivers;
    for (const std::wstring& name : SubkeyNames(builtIn)) {
        HKEY driver = nullptr;
        if (RegOpenKeyEx(builtIn, name.c_str(), 0, KEY_READ, &driver) != ERROR_SUCCESS)
            continue;
        std::wstring prefix = ReadString(driver, L"Prefix").value_or(L"");
        for (wchar_t& c : prefix)
            c = static_cast<wchar_t>(std::towupper(c));
        const auto index = ReadNumber(driver, L"Index");
        // Both values are needed: Prefix "com" with Index 3 gives "COM3:", while a driver without
        // a numeric Index is left out.
        if (prefix == L"COM" && index)
            drivers.push_back({std::wstring(kBuiltInKey) + L"\\" + name,
                               L"COM" + std::to_wstring(*index) + L":"});
        RegCloseKey(driver);
    }
    RegCloseKey(builtIn);
    return drivers;
}

// Runs for ports already listed too, so a driver key that lost its description gets it back. A
// failure here does not change the result of PublishSerialPorts.
void DescribeAsModem(const SerialDriver& driver) {
    HKEY unimodem = nullptr;
    const std::wstring path = driver.key + L"\\Unimodem";
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &unimodem, nullptr) != ERROR_SUCCESS)
        return;
    if (!ReadNumber(unimodem, L"DeviceType")) {
        const DWORD type = kExternalModem;
        RegSetValueEx(unimodem, L"DeviceType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type),
                      sizeof(type));
    }
    if (!ReadString(unimodem, L"FriendlyName"))
        WriteString(unimodem, L"FriendlyName", L"Serial Cable on " + driver.port);
    RegCloseKey(unimodem);
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    // The text must be longer than the prefix, so "Drivers\BuiltIn\" with no driver name after it
    // does not match.
    return text.size() > prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

} // namespace

bool platform::PublishSerialPorts() {
    HKEY active = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kActiveKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &active, nullptr) != ERROR_SUCCESS)
        return false;
    const std::vector<SerialDriver> drivers = SerialDrivers();
    std::set<std::wstring> published; // driver keys with an entry, upper-cased
    std::set<std::wstring> usedNames;
    for (const std::wstring& name : SubkeyNames(active)) {
        // Reserved before the entry is opened, so an entry that cannot be read keeps its name and
        // is not overwritten below.
        usedNames.insert(name);
        HKEY entry = nullptr;
        if (RegOpenKeyEx(active, name.c_str(), 0, KEY_READ, &entry) != ERROR_SUCCESS)
            continue;
        const std::wstring key = ReadString(entry, L"Key").value_or(L"");
        RegCloseKey(entry);
        if (!StartsWith(key, std::wstring(kBuiltInKey) + L"\\"))
            continue;
        bool known = false;
        for (const SerialDriver& driver : drivers)
            known = known || Upper(driver.key) == Upper(key);
        // A built-in driver that is not a configured COM port loses its entry only if its key name
        // begins with "Serial"; entries of other built-in drivers stay.
        if (known) {
            published.insert(Upper(key));
        } else if (StartsWith(key, L"Drivers\\BuiltIn\\Serial")) {
            RegDeleteKey(active, name.c_str()); // a serial port no longer configured
            usedNames.erase(name);
        }
    }
    bool ok = true;
    // Carries on from one driver to the next, as every lower name is already taken. With "00" and
    // "02" in use, two missing ports get "01" and "03".
    DWORD next = 0;
    for (const SerialDriver& driver : drivers) {
        DescribeAsModem(driver);
        if (published.count(Upper(driver.key)))
            continue;
        std::wstring name;
        for (; next < kMaxActiveEntries; ++next) {
            name = (next < 10 ? L"0" : L"") + std::to_wstring(next);
            if (!usedNames.count(name))
                break;
        }
        if (next >= kMaxActiveEntries) {
            ok = false;
            // No later driver could find a free name either; entries written so far remain
            // although the result is false.
            break;
        }
        usedNames.insert(name);
        HKEY entry = nullptr;
        if (RegCreateKeyEx(active, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &entry,
                           nullptr) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        WriteString(entry, L"Name", driver.port);
        WriteString(entry, L"Key", driver.key);
        RegCloseKey(entry);
    }
    RegCloseKey(active);
    return ok;
}

/*
 * Keeps the program's settings in the registry and tells the data monitor's window about changes
 * to them. Load and Save use the same value names, with one table driving the four floating-point
 * settings in both. Load changes just the fields it finds usable values for, so defaults have to
 * come from a Reset beforehand. The two Post methods are separate from saving; callers decide when
 * to send them.
 */
#include "statistics/StatSettings.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <cstring>

namespace {

// A plain pointer that is not owned: null until SetStatSettings is called, and to be cleared or
// replaced before its object goes away.
CStatSettings* theSettings = nullptr;

// Ties a registry name to a member, so a new row in kDoubles is both loaded and saved.
struct DoubleValue {
    const wchar_t* name;
    double CStatSettings::*field;
};
constexpr DoubleValue kDoubles[] = {
    {L"MonthlyPayment", &CStatSettings::MonthlyPayment},
    {L"IncData", &CStatSettings::IncData},
    {L"AdditionalDataPrice", &CStatSettings::AdditionalDataPrice},
    {L"OnlinePrice", &CStatSettings::OnlinePrice},
};

// Writes to value only on success; a missing entry, another type or a wrong size leaves it alone.
bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data))
        return false;
    value = data;
    return true;
}

void WriteDword(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

} // namespace

CStatSettings* GetStatSettings() {
    return theSettings;
}

void SetStatSettings(CStatSettings* settings) {
    theSettings = settings;
}

void CStatSettings::Reset() {
    MonthlyPayment = IncData = AdditionalDataPrice = OnlinePrice = 0.0;
    DataBlockSize = 1;
    MonthlyStartDay = 1;
    IconPos = 2;
    MonthWarn1 = false;
    LimitMonthWarn1 = 0;
    MonthWarn2 = false;
    LimitMonthWarn2 = 0;
    // Defaults count as unchanged.
    Changed = false;
}

bool CStatSettings::Load() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return true;
    for (const DoubleValue& value : kDoubles) {
        double data = 0;
        DWORD type = 0;
        DWORD size = sizeof(data);
        // The eight bytes are taken as a raw double, so an entry of any other size is passed over
        // and the field keeps its value.
        if (RegQueryValueEx(key, value.name, nullptr, &type, reinterpret_cast<LPBYTE>(&data),
                            &size) == ERROR_SUCCESS &&
            size == sizeof(data))
            this->*value.field = data;
    }
    DWORD number = 0;
    if (ReadDword(key, L"DataBlockSize", number))
        DataBlockSize = number;
    // A day outside 1 to 31 is ignored: a stored 0 or 32 leaves the current start day in place.
    // IconPos is held to 0 to 2 in the same way.
    if (ReadDword(key, L"MonthlyStartDay", number) && number >= 1 && number <= 31)
        MonthlyStartDay = number;
    if (ReadDword(key, L"IconPos", number) && number <= 2)
        IconPos = number;
    if (ReadDword(key, L"LimitMonthWarn1", number))
        LimitMonthWarn1 = number;
    if (ReadDword(key, L"MonthWarn1", number))
        MonthWarn1 = number != 0;
    if (ReadDword(key, L"LimitMonthWarn2", number))
        LimitMonthWarn2 = number;
    if (ReadDword(key, L"MonthWarn2", number))
        MonthWarn2 = number != 0;
    RegCloseKey(key);
    return true;
}

bool CStatSettings::Save() const {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return true;
    for (const DoubleValue& value : kDoubles) {
        const double data = this->*value.field;
        // Doubles are stored as their raw bytes, which keeps them exact and free of any locale's
        // decimal sign.
        RegSetValueEx(key, value.name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&data),
                      sizeof(data));
    }
    WriteDword(key, L"DataBlockSize", DataBlockSize);
    WriteDword(key, L"MonthlyStartDay", MonthlyStartDay);
    WriteDword(key, L"IconPos", IconPos);
    WriteDword(key, L"LimitMonthWarn1", LimitMonthWarn1);
    WriteDword(key, L"MonthWarn1", MonthWarn1 ? 1 : 0);
    WriteDword(key, L"LimitMonthWarn2", LimitMonthWarn2);
    WriteDword(key, L"MonthWarn2", MonthWarn2 ? 1 : 0);
    RegCloseKey(key);
    return true;
}

// Posted, not sent, so the caller does not wait for the monitor; if no such window is found,
// nothing happens.
void CStatSettings::PostIconPos(DWORD position) {
    if (HWND monitor = FindWindow(kMonitorWindowClass, L""))
        PostMessage(monitor, WM_ICONPOS_MESSAGE, position, 0);
}

// The message says which alarms changed, not their new levels: a change to the second alone posts
// 0 and 1.
void CStatSettings::PostAlarmSettings(bool alarm1Changed, bool alarm2Changed) {
    if (HWND monitor = FindWindow(kMonitorWindowClass, L""))
        PostMessage(monitor, WM_ALARM_SETTINGS_MESSAGE, alarm1Changed ? 1 : 0,
                    alarm2Changed ? 1 : 0);
}

/*
 * Copies dial-up entries between the caller's structures and registry values, one key per entry.
 * Two tables pair each stored field with its value name, and both setting and getting the
 * properties walk them, so the two directions stay in step. BookKey holds the entry's key for the
 * length of a call and closes it on every way out. Only RasSetEntryProperties creates an entry, so
 * it has to come before the dial parameters, which go into the same key and vanish with it in
 * RasDeleteEntry.
 */
#include "platform/telephony/Ras.h"

#include "platform/base/Registry.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kBookKey = L"Comm\\RasBook";

struct NumberField {
    const wchar_t* name;
    DWORD RASENTRY::*field;
};
// A RASENTRY field in neither table is not stored and reads back as zero. Changing a name here
// cuts off the values that existing entries hold under the old one.
constexpr NumberField kNumbers[] = {
    {L"Options", &RASENTRY::dwfOptions},
    {L"CountryID", &RASENTRY::dwCountryID},
    {L"CountryCode", &RASENTRY::dwCountryCode},
    {L"IpAddr", &RASENTRY::ipaddr},
    {L"DnsAddr", &RASENTRY::ipaddrDns},
    {L"DnsAltAddr", &RASENTRY::ipaddrDnsAlt},
    {L"WinsAddr", &RASENTRY::ipaddrWins},
    {L"WinsAltAddr", &RASENTRY::ipaddrWinsAlt},
    {L"FrameSize", &RASENTRY::dwFrameSize},
    {L"NetProtocols", &RASENTRY::dwfNetProtocols},
    {L"FramingProtocol", &RASENTRY::dwFramingProtocol},
};

// The text members are arrays of different lengths and so of different types; one table cannot
// hold member pointers to them all, and keeps byte offsets and lengths instead.
struct TextField {
    const wchar_t* name;
    std::size_t offset;
    std::size_t units; // with the terminator
};
#define KV_RAS_TEXT(name, member)                                                                  \
    TextField {                                                                                    \
        name, offsetof(RASENTRY, member), sizeof(RASENTRY::member) / sizeof(WCHAR)                 \
    }
const TextField kTexts[] = {
    KV_RAS_TEXT(L"AreaCode", szAreaCode),
    KV_RAS_TEXT(L"PhoneNumber", szLocalPhoneNumber),
    KV_RAS_TEXT(L"Script", szScript),
    KV_RAS_TEXT(L"AutodialDll", szAutodialDll),
    KV_RAS_TEXT(L"AutodialFunc", szAutodialFunc),
    KV_RAS_TEXT(L"DeviceType", szDeviceType),
    KV_RAS_TEXT(L"DeviceName", szDeviceName),
};
#undef KV_RAS_TEXT

WCHAR* TextAt(RASENTRY& entry, const TextField& field) {
    return reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(&entry) + field.offset);
}

class BookKey {
public:
    // With create set, an existing entry is opened and a missing one is made; without it a missing
    // entry fails. Failure leaves the key null, so callers must test the object before they use
    // it.
    BookKey(const std::wstring& entry, bool create) {
        const std::wstring path = std::wstring(kBookKey) + L"\\" + entry;
        const LONG rc =
            create ? RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr)
                   : RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS)
            key = nullptr;
    }
    ~BookKey() {
        if (key)
            RegCloseKey(key);
    }
    BookKey(const BookKey&) = delete;
    BookKey& operator=(const BookKey&) = delete;
    explicit operator bool() const { return key != nullptr; }

    bool SetNumber(const wchar_t* name, DWORD value) const {
        return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value) == ERROR_SUCCESS;
    }
    bool SetText(const wchar_t* name, const WCHAR* text, std::size_t units) const {
        // Looks at no more than units - 1 characters, so a field the caller left unterminated is
        // cut and not read past its end. An area code has 11 units and keeps at most 10
        // characters.
        const std::wstring value(text, wcsnlen(text, units - 1));
        return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)) == ERROR_SUCCESS;
    }
    DWORD Number(const wchar_t* name) const {
        DWORD value = 0;
        DWORD size = sizeof value;
        // A missing value reads as 0, so the caller cannot tell it from a stored zero.
        if (RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            return 0;
        return value;
    }
    // Into a buffer of `units` characters, always terminated; false when missing.
    bool Text(const wchar_t* name, WCHAR* text, std::size_t units) const {
        // Reads into a zeroed buffer one character longer than the size offered to the registry,
        // so a terminator always follows the data. The caller's text is set to empty first and
        // stays so when the value is missing.
        std::vector<wchar_t> buffer(units + 1, L'\0');
        DWORD size = static_cast<DWORD>(units * 2);
        text[0] = L'\0';
        if (RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                            &size) != ERROR_SUCCESS)
            return false;
        const std::size_t count = wcsnlen(buffer.data(), units - 1);
        std::wmemcpy(text, buffer.data(), count);
        text[count] = L'\0';
        return true;
    }
    HKEY Get() const { return key; }

private:
    HKEY key = nullptr;
};

// Counting stops at 21 characters, so a name of 20 passes and a longer one fails without being
// read to its end. An empty name would lead to the book's own key, and a backslash to a key nested
// below another entry.
bool ValidName(LPCWSTR name) {
    return name && name[0] != L'\0' && wcsnlen(name, RAS_MaxEntryName + 1) <= RAS_MaxEntryName &&
           !std::wcschr(name, L'\\');
}

} // namespace

DWORD RasSetEntryProperties(LPCWSTR lpszPhonebook, LPCWSTR lpszEntry, LPRASENTRY lpRasEntry,
                            DWORD dwEntryInfoSize, LPBYTE lpbDeviceInfo, DWORD dwDeviceInfoSize) {
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!ValidName(lpszEntry))
        return ERROR_INVALID_NAME;
    if (!lpRasEntry || lpRasEntry->dwSize != sizeof(RASENTRY) || dwEntryInfoSize < sizeof(RASENTRY))
        return ERROR_INVALID_SIZE;
    BookKey key(lpszEntry, true);
    if (!key)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    bool ok = true;
    // The call stands before "&& ok" so that it runs even after an earlier failure: the remaining
    // fields are still written, and the failure is still reported at the end.
    for (const auto& number : kNumbers)
        ok = key.SetNumber(number.name, lpRasEntry->*number.field) && ok;
    for (const auto& text : kTexts)
        ok = key.SetText(text.name, TextAt(*lpRasEntry, text), text.units) && ok;
    // Without a configuration any earlier one is deleted. The result of that is ignored, since
    // there may be none to delete.
    if (lpbDeviceInfo && dwDeviceInfoSize > 0)
        ok = RegSetValueEx(key.Get(), L"DevCfg", 0, REG_BINARY, lpbDeviceInfo, dwDeviceInfoSize) ==
                 ERROR_SUCCESS &&
             ok;
    else
        RegDeleteValue(key.Get(), L"DevCfg");
    return ok ? ERROR_SUCCESS : ERROR_CANNOT_OPEN_PHONEBOOK;
}

DWORD RasGetEntryProperties(LPCWSTR lpszPhonebook, LPCWSTR lpszEntry, LPRASENTRY lpRasEntry,
                            LPDWORD lpdwEntryInfoSize, LPBYTE lpbDeviceInfo,
                            LPDWORD lpdwDeviceInfoSize) {
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!lpdwEntryInfoSize)
        return ERROR_INVALID_PARAMETER;
    // This comes before the name is checked, so a caller can ask for the size with a null record
    // whatever name it gives.
    if (!lpRasEntry || *lpdwEntryInfoSize < sizeof(RASENTRY)) {
        *lpdwEntryInfoSize = sizeof(RASENTRY);
        return ERROR_BUFFER_TOO_SMALL;
    }
    if (!ValidName(lpszEntry))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    BookKey key(lpszEntry, false);
    if (!key)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    *lpRasEntry = RASENTRY{};
    // The record was just cleared, and with its size filled in it can be changed and handed back
    // to RasSetEntryProperties, which insists on that size.
    lpRasEntry->dwSize = sizeof(RASENTRY);
    for (const auto& number : kNumbers)
        lpRasEntry->*number.field = key.Number(number.name);
    for (const auto& text : kTexts)
        key.Text(text.name, TextAt(*lpRasEntry, text), text.units);
    if (lpdwDeviceInfoSize) {
        DWORD size = 0;
        if (RegQueryValueEx(key.Get(), L"DevCfg", nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS)
            size = 0;
        // The caller's room is saved before the same variable takes the real size. With room for
        // 16 bytes and 40 stored, the caller gets 40 and ERROR_BUFFER_TOO_SMALL, with the entry's
        // record already filled. With a null buffer it gets the size and success.
        const DWORD room = *lpdwDeviceInfoSize;
        *lpdwDeviceInfoSize = size;
        if (size > 0 && lpbDeviceInfo) {
            if (room < size)
                return ERROR_BUFFER_TOO_SMALL;
            RegQueryValueEx(key.Get(), L"DevCfg", nullptr, nullptr, lpbDeviceInfo, &size);
        }
    }
    return ERROR_SUCCESS;
}

DWORD RasSetEntryDialParams(LPCWSTR lpszPhonebook, LPRASDIALPARAMS lpRasDialParams,
                            BOOL fRemovePassword) {
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!lpRasDialParams || lpRasDialParams->dwSize != sizeof(RASDIALPARAMS))
        return ERROR_INVALID_SIZE;
    if (!ValidName(lpRasDialParams->szEntryName))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    BookKey key(lpRasDialParams->szEntryName, false);
    if (!key)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    bool ok = key.SetText(L"UserName", lpRasDialParams->szUserName, UNLEN + 1) &&
              key.SetText(L"Domain", lpRasDialParams->szDomain, DNLEN + 1);
    // Deleting a password that was never stored is no error, so the result is not looked at.
    if (fRemovePassword)
        RegDeleteValue(key.Get(), L"Password");
    else
        ok = key.SetText(L"Password", lpRasDialParams->szPassword, PWLEN + 1) && ok;
    return ok ? ERROR_SUCCESS : ERROR_CANNOT_OPEN_PHONEBOOK;
}

DWORD RasGetEntryDialParams(LPCWSTR lpszPhonebook, LPRASDIALPARAMS lpRasDialParams,
                            LPBOOL lpfPassword) {
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!lpRasDialParams || !lpfPassword || lpRasDialParams->dwSize != sizeof(RASDIALPARAMS))
        return ERROR_INVALID_SIZE;
    if (!ValidName(lpRasDialParams->szEntryName))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    BookKey key(lpRasDialParams->szEntryName, false);
    if (!key)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // A user name or domain that was never set comes back empty and is not reported; only the
    // password has a flag to tell missing from empty. The phone and callback numbers in the
    // structure are left as the caller had them.
    key.Text(L"UserName", lpRasDialParams->szUserName, UNLEN + 1);
    key.Text(L"Domain", lpRasDialParams->szDomain, DNLEN + 1);
    *lpfPassword = key.Text(L"Password", lpRasDialParams->szPassword, PWLEN + 1) ? TRUE : FALSE;
    return ERROR_SUCCESS;
}

DWORD RasDeleteEntry(LPCWSTR lpszPhonebook, LPCWSTR lpszEntry) {
    if (lpszPhonebook)
        return ERROR_CANNOT_OPEN_PHONEBOOK;
    if (!ValidName(lpszEntry))
        return ERROR_INVALID_NAME;
    HKEY book = nullptr;
    // Without a book key there can be no entries, so this gives the same answer as a missing
    // entry.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kBookKey, 0, KEY_ALL_ACCESS, &book) != ERROR_SUCCESS)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const LONG rc = RegDeleteKey(book, lpszEntry);
    RegCloseKey(book);
    return rc == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

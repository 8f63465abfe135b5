/*
 * Holds the address settings in memory and moves them between there and a registry key below the
 * application's own root. Construction goes through reset, so the defaults stand until load
 * replaces those that the registry has a value for. Both load and save return true even when the
 * key cannot be opened, so their result does not tell whether the registry was reached.
 */
#include "plugins/addressbook/AddressPreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"

#include "platform/base/Error.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kClassName = L"AddressPreferences";
constexpr long kFullAccess = 0xF003F;

bool SameName(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

HKEY RootKey() {
    return CAppManager::GetAppManager()->GetRegRoot();
}

} // namespace

AddressPreferences::AddressPreferences() {
    // The class name pins the call to this reset; a virtual call in a constructor would not reach
    // a derived class anyway.
    AddressPreferences::reset();
}

AddressPreferences::AddressPreferences(const AddressPreferences& other) = default;
AddressPreferences& AddressPreferences::operator=(const AddressPreferences& other) = default;
AddressPreferences::~AddressPreferences() = default;

const wchar_t* AddressPreferences::getnclassname() const {
    return kClassName;
}

const wchar_t* AddressPreferences::getnclass() const {
    return kClassName;
}

bool AddressPreferences::isnclass(const wchar_t* name) const {
    return SameName(name, kClassName);
}

bool AddressPreferences::isnclassderivedfrom(const wchar_t* name) const {
    return SameName(name, kClassName) || ModulePreferences::isnclassderivedfrom(name);
}

CString AddressPreferences::GetKey() {
    const CString path = CAppManager::GetAppManager()->GetRegPath();
    // A root path "Software\App" gives "Software\App\Address"; an empty one gives "Address"
    // without a leading backslash.
    return path.IsEmpty() ? CString(L"Address") : path + L"\\Address";
}

bool AddressPreferences::reset() {
    readSim = true;
    readContacts = true;
    // 511 has bits 0 to 8 set, the same value as kAllTelephoneNumbers.
    contactListFilter = 511;
    return true;
}

bool AddressPreferences::load() {
    CRegistry key;
    // Without the key the members keep what they held before the call; they do not go back to the
    // defaults.
    if (key.OpenKey(RootKey(), GetKey(), kFullAccess) != ERROR_SUCCESS)
        return true;
    DWORD value = 0;
    // Each value is read on its own, so an absent one leaves just its own member unchanged. Any
    // nonzero number counts as true.
    if (key.GetNumValue(L"ReadSim", &value) == ERROR_SUCCESS)
        readSim = value != 0;
    if (key.GetNumValue(L"ReadContacts", &value) == ERROR_SUCCESS)
        readContacts = value != 0;
    if (key.GetNumValue(L"ContactListFilter", &value) == ERROR_SUCCESS)
        contactListFilter = static_cast<int>(value);
    return true;
}

bool AddressPreferences::save() {
    CRegistry key;
    if (key.CreateKey(RootKey(), GetKey(), kFullAccess) != ERROR_SUCCESS)
        return true;
    key.SetNumValue(L"ReadSim", readSim ? 1 : 0);
    key.SetNumValue(L"ReadContacts", readContacts ? 1 : 0);
    return true;
}

ModulePreferences* AddressPreferences::clone() const {
    return new AddressPreferences(*this);
}

/*
 * Seeds registry values that a device root may lack: the two connection providers' keys first,
 * then the dialling settings. A small owner class opens or creates each key and closes it at the
 * end of its scope. Values are tested for before they are written, so a repeated run leaves
 * earlier settings alone.
 */
#include "platform/base/HandheldSettings.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <string>

namespace {

// The factory's location: name, then the local, long-distance and international patterns.
constexpr wchar_t kFactoryLocation[] = L"Work\0G\0G\0G\0";
constexpr DWORD kFactoryLocationId = 0;

class Key {
public:
    // An existing key is opened and an absent one created. After a failure the handle is null, and
    // the other methods must not be used.
    Key(HKEY root, const std::wstring& path) {
        DWORD disposition = 0;
        if (RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~Key() {
        if (key)
            RegCloseKey(key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key != nullptr; }

    bool Has(const wchar_t* name) const {
        return RegQueryValueEx(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    void SetMissingNumber(const wchar_t* name, DWORD number) const {
        if (!Has(name))
            RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                          sizeof number);
    }
    bool HasValues() const {
        DWORD values = 0;
        return RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               values > 0;
    }
    HKEY Get() const { return key; }

private:
    HKEY key = nullptr;
};

} // namespace

bool platform::SeedHandheldSettings() {
    bool ok = true;
    for (const wchar_t* provider : {kConnectionProviderId, kProxyProviderId}) {
        Key key(HKEY_LOCAL_MACHINE, std::wstring(kConnectionProvidersKey) + L"\\" + provider);
        // A failed provider key makes the result false but does not stop the dialling settings
        // from being seeded.
        ok = ok && static_cast<bool>(key);
    }
    Key dial(HKEY_CURRENT_USER, kDialKey);
    Key locations(HKEY_CURRENT_USER, std::wstring(kDialKey) + L"\\Locations");
    if (!dial || !locations)
        return false;
    dial.SetMissingNumber(L"HighLocID", kFactoryLocationId + 1);
    dial.SetMissingNumber(L"CurrentLoc", kFactoryLocationId);
    // A value of any name here keeps the factory location out.
    if (!locations.HasValues()) {
        const std::wstring name = std::to_wstring(kFactoryLocationId);
        // The explicit length keeps the embedded nulls, and the literal's own terminator closes
        // the REG_MULTI_SZ list: 12 characters, so 24 bytes.
        const std::wstring data(kFactoryLocation, std::size(kFactoryLocation));
        // Sizes of text count UTF-16 bytes: two a character.
        RegSetValueEx(locations.Get(), name.c_str(), 0, REG_MULTI_SZ,
                      reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>(data.size() * 2));
    }
    return ok;
}

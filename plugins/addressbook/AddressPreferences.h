#pragma once

// The address book's settings under <root>\Address. "ContactListFilter" is only read: it is
// the installer's or the user's, never written back.

#include "framework/Preferences.h"

#include "platform/base/String.h"

class AddressPreferences : public ModulePreferences {
public:
    AddressPreferences();
    AddressPreferences(const AddressPreferences& other);
    AddressPreferences& operator=(const AddressPreferences& other);
    ~AddressPreferences() override;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    // <root>\Address.
    static CString GetKey();

    bool readSim = true;
    bool readContacts = true;
    int contactListFilter = 511;
};

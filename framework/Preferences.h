#pragma once

// Registry-backed settings objects: one per module, registered with the service manager and
// found by class name. A copy of the whole set travels with COnSettingsChange.

#include "platform/base/Array.h"
#include "platform/base/String.h"

class ModulePreferences {
public:
    ModulePreferences() = default;

    virtual const wchar_t* getnclassname() const;
    virtual const wchar_t* getnclass() const;
    virtual bool isnclass(const wchar_t* name) const;
    virtual bool isnclassderivedfrom(const wchar_t* name) const;

    virtual ~ModulePreferences() = default;

    virtual bool load();
    virtual bool save();
    virtual bool reset() = 0;
    virtual ModulePreferences* clone() const = 0;

protected:
    ModulePreferences(const ModulePreferences&) = default;
    ModulePreferences& operator=(const ModulePreferences&) = default;
};

// The enabled state of one service, read from the value <name>"Service" of the application key.
class SimpleServicePreferences : public ModulePreferences {
public:
    SimpleServicePreferences(const CString& name, bool defaultEnabled);
    SimpleServicePreferences(const SimpleServicePreferences& other) = default;
    SimpleServicePreferences& operator=(const SimpleServicePreferences& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    bool load() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    bool m_bEnabled = false;
    CString m_strName;
    bool m_bDefault = false;
};

// An ordered set of settings objects that it owns.
class ApplicationPreferences {
public:
    ApplicationPreferences() = default;
    // Holds clones of the source's objects, in the source's order.
    ApplicationPreferences(const ApplicationPreferences& other);
    // Replaces whatever the set held by clones of the source's objects.
    ApplicationPreferences& operator=(const ApplicationPreferences& other);

    virtual ~ApplicationPreferences();
    virtual bool load();
    virtual bool save();
    virtual bool reset();

    // Takes ownership; answers the new object's index. A null object is not added (-1).
    int AddPreference(ModulePreferences* preference);
    // Null outside the set.
    ModulePreferences* GetPreference(int index) const;
    // The first object whose isnclass answers true for the name, or null.
    ModulePreferences* GetPreference(const wchar_t* className) const;
    int GetCount() const { return m_preferences.GetSize(); }

private:
    void DeleteAll();

    CArray<ModulePreferences*, ModulePreferences*> m_preferences;
};

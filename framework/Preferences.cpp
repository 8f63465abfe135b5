/*
 * Provides settings objects that identify themselves by a class-name string, and a set that owns a
 * list of them. The set passes load, save and reset on to its objects in the order they were
 * added, skips null entries and answers true whatever they return. Copying a set clones each
 * object, so two sets never share one. A service's enabled flag starts at its default and is then
 * overwritten by the registry value if there is one.
 */
#include "framework/Preferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"

#include "platform/base/Registry.h"

#include <cwchar>

namespace {

// Compares the characters, not the pointers. A null name matches nothing, not even another null.
bool SameName(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

constexpr const wchar_t* kModulePreferencesName = L"ModulePreferences";
constexpr const wchar_t* kSimpleServicePreferencesName = L"SimpleServicePreferences";

} // namespace

const wchar_t* ModulePreferences::getnclassname() const {
    return kModulePreferencesName;
}

const wchar_t* ModulePreferences::getnclass() const {
    return kModulePreferencesName;
}

bool ModulePreferences::isnclass(const wchar_t* name) const {
    return SameName(name, kModulePreferencesName);
}

// The base answers only for its own name. A subclass checks its name first and then calls this
// version, which is how the chain of base classes is followed.
bool ModulePreferences::isnclassderivedfrom(const wchar_t* name) const {
    return SameName(name, kModulePreferencesName);
}

bool ModulePreferences::load() {
    return true;
}

// The default stores nothing and reports success. SimpleServicePreferences does not override it,
// so saving leaves its registry value as it is.
bool ModulePreferences::save() {
    return true;
}

SimpleServicePreferences::SimpleServicePreferences(const CString& name, bool defaultEnabled)
    : m_strName(name), m_bDefault(defaultEnabled) {
    // Gives m_bEnabled the default before any load. The qualified name makes plain that this
    // class's reset runs, as it would for any virtual call in a constructor.
    SimpleServicePreferences::reset();
}

const wchar_t* SimpleServicePreferences::getnclassname() const {
    return kSimpleServicePreferencesName;
}

const wchar_t* SimpleServicePreferences::getnclass() const {
    return kSimpleServicePreferencesName;
}

bool SimpleServicePreferences::isnclass(const wchar_t* name) const {
    return SameName(name, kSimpleServicePreferencesName);
}

bool SimpleServicePreferences::isnclassderivedfrom(const wchar_t* name) const {
    // Not through the virtual isnclass: a subclass answers only its own name there.
    return SameName(name, kSimpleServicePreferencesName) ||
           ModulePreferences::isnclassderivedfrom(name);
}

bool SimpleServicePreferences::load() {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry registry;
    // A key that cannot be opened is no failure: the current state stays and the answer is still
    // true.
    if (registry.OpenKey(context->GetRegRoot(), context->GetRegPath(), KEY_ALL_ACCESS) != 0)
        return true;
    // The flag changes only when the value was read, so a missing value keeps the current state.
    // Any number other than 0 means enabled.
    int enabled = m_bEnabled ? 1 : 0;
    if (registry.GetNumValue(m_strName + L"Service", &enabled) == 0)
        m_bEnabled = enabled != 0;
    return true;
}

bool SimpleServicePreferences::reset() {
    m_bEnabled = m_bDefault;
    return true;
}

// The copy carries the current enabled state as well as the default, and the caller owns it. A
// subclass with fields of its own needs its own clone, or copying a set would reduce it to this
// class.
ModulePreferences* SimpleServicePreferences::clone() const {
    return new SimpleServicePreferences(*this);
}

// The new set is still empty, so the assignment finds nothing to delete and only adds the clones.
ApplicationPreferences::ApplicationPreferences(const ApplicationPreferences& other) {
    *this = other;
}

ApplicationPreferences& ApplicationPreferences::operator=(const ApplicationPreferences& other) {
    if (this == &other)
        return *this;
    // Clone first: the source may hold objects that replacing ours would free.
    CArray<ModulePreferences*, ModulePreferences*> clones;
    for (int i = 0; i < other.m_preferences.GetSize(); ++i) {
        const ModulePreferences* source = other.m_preferences[i];
        // A null entry is copied as null so that each index means the same in both sets.
        clones.Add(source != nullptr ? source->clone() : nullptr);
    }
    DeleteAll();
    // Only pointers are copied; from here on this set owns the clones, and the local array goes
    // away without deleting them.
    m_preferences.Copy(clones);
    return *this;
}

ApplicationPreferences::~ApplicationPreferences() {
    DeleteAll();
}

// Clearing the array after the deletes matters because the set can live on after an assignment and
// must not keep freed pointers.
void ApplicationPreferences::DeleteAll() {
    for (int i = 0; i < m_preferences.GetSize(); ++i)
        delete m_preferences[i];
    m_preferences.RemoveAll();
}

bool ApplicationPreferences::load() {
    for (int i = 0; i < m_preferences.GetSize(); ++i)
        if (m_preferences[i] != nullptr)
            m_preferences[i]->load();
    return true;
}

bool ApplicationPreferences::save() {
    for (int i = 0; i < m_preferences.GetSize(); ++i)
        if (m_preferences[i] != nullptr)
            m_preferences[i]->save();
    return true;
}

bool ApplicationPreferences::reset() {
    for (int i = 0; i < m_preferences.GetSize(); ++i)
        if (m_preferences[i] != nullptr)
            m_preferences[i]->reset();
    return true;
}

// The same object must not be added twice, because DeleteAll deletes every entry. No method
// removes a single entry, so an index stays valid until the set is assigned to.
int ApplicationPreferences::AddPreference(ModulePreferences* preference) {
    if (preference == nullptr)
        return -1;
    return m_preferences.Add(preference);
}

ModulePreferences* ApplicationPreferences::GetPreference(int index) const {
    if (index < 0 || index >= m_preferences.GetSize())
        return nullptr;
    return m_preferences[index];
}

// Uses isnclass, which matches an object's own name, so "ModulePreferences" does not find a
// SimpleServicePreferences. Among several objects of one class the earliest added is answered; the
// others are reached by index.
ModulePreferences* ApplicationPreferences::GetPreference(const wchar_t* className) const {
    if (className == nullptr)
        return nullptr;
    for (int i = 0; i < m_preferences.GetSize(); ++i) {
        ModulePreferences* preference = m_preferences[i];
        if (preference != nullptr && preference->isnclass(className))
            return preference;
    }
    return nullptr;
}

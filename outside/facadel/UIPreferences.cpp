/*
 * Keeps the toolbar's service list and the hardware button bindings in memory and moves them to
 * and from numbered registry values. Construction fills in the defaults, load lays the stored
 * values over them, and save writes both lists back under the same value names. Entries are
 * addressed by position, so a name and its checked flag belong together only while both lists keep
 * the same order. Reads outside a list give a neutral value, and writes past the end grow it.
 */
#include "outside/facadel/UIPreferences.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kUIPreferencesClassName = L"CUIPreferences";
constexpr const wchar_t* kSubkey = L"\\UI";

// Compares the text, not the pointers, and case matters. A null on either side is no match, even
// when both are null.
bool SameName(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

// Builds the value names that load and save share: prefix "ToolbarChecked" and index 2 give
// "ToolbarChecked2". Changing the format in one direction only would orphan stored settings.
CString Numbered(const wchar_t* prefix, int index) {
    CString name;
    name.Format(L"%s%d", prefix, index);
    return name;
}

} // namespace

CString CServiceChecked::GetServiceName(int index) const {
    if (index < 0 || index >= static_cast<int>(m_names.size()))
        return CString();
    return m_names[index];
}

bool CServiceChecked::GetChecked(int index) const {
    if (index < 0 || index >= static_cast<int>(m_checked.size()))
        return false;
    return m_checked[index];
}

// Only lengthens, never cuts. Each list is tested by itself because a delete on one side can leave
// their lengths different; new rows get an empty name and a false flag.
void CServiceChecked::Grow(int count) {
    if (static_cast<int>(m_names.size()) < count)
        m_names.resize(count);
    if (static_cast<int>(m_checked.size()) < count)
        m_checked.resize(count, false);
}

void CServiceChecked::SetServiceName(int index, const CString& name) {
    if (index < 0)
        return;
    Grow(index + 1);
    m_names[index] = name;
}

void CServiceChecked::SetChecked(int index, bool checked) {
    if (index < 0)
        return;
    Grow(index + 1);
    m_checked[index] = checked;
}

// Leaves the flags alone, so call DelCheckedAt with the same index too. With names A, B, C and
// flags 1, 0, 1, deleting just name 0 would pair B with A's flag 1.
void CServiceChecked::DelServiceNameAt(int index) {
    if (index >= 0 && index < static_cast<int>(m_names.size()))
        m_names.erase(m_names.begin() + index);
}

void CServiceChecked::DelCheckedAt(int index) {
    if (index >= 0 && index < static_cast<int>(m_checked.size()))
        m_checked.erase(m_checked.begin() + index);
}

// With 2 names and 4 leftover flags, the new entry goes to index 2, overwrites the stale flag
// there, and the final resize trims the flags to 3.
void CServiceChecked::Add(const CString& name, bool checked) {
    // Both lists end at the same length, even after an unpaired delete.
    const int index = GetCount();
    SetServiceName(index, name);
    SetChecked(index, checked);
    m_checked.resize(m_names.size());
}

int CServiceChecked::Find(const CString& name) const {
    for (int index = 0; index < static_cast<int>(m_names.size()); ++index)
        if (m_names[index] == name)
            return index;
    return -1;
}

void CServiceChecked::RemoveAll() {
    m_names.clear();
    m_checked.clear();
}

CUIPreferences::CUIPreferences() {
    CUIPreferences::reset();
}

const wchar_t* CUIPreferences::getnclassname() const {
    return kUIPreferencesClassName;
}

const wchar_t* CUIPreferences::getnclass() const {
    return kUIPreferencesClassName;
}

bool CUIPreferences::isnclass(const wchar_t* name) const {
    return SameName(name, kUIPreferencesClassName);
}

bool CUIPreferences::isnclassderivedfrom(const wchar_t* name) const {
    return SameName(name, kUIPreferencesClassName) || ModulePreferences::isnclassderivedfrom(name);
}

// Button i gets the key at position i of kDefaultButtonKeys, with no service and action 0.
bool CUIPreferences::reset() {
    m_services.RemoveAll();
    m_buttons.clear();
    for (int key : kDefaultButtonKeys)
        m_buttons.push_back({key, kNoService, 0});
    return true;
}

// A separate copy of both lists, allocated with new and not kept here; editing it leaves this
// object unchanged.
ModulePreferences* CUIPreferences::clone() const {
    return new CUIPreferences(*this);
}

CButtonBinding CUIPreferences::GetButton(int index) const {
    if (index < 0 || index >= static_cast<int>(m_buttons.size()))
        return {0, kNoService, 0};
    return m_buttons[index];
}

// The button's key stays as it was. Setting index 6 on a list of four also creates entries 4 and
// 5, unbound and with key 0.
void CUIPreferences::SetButton(int index, const CString& service, int actionId) {
    if (index < 0)
        return;
    if (index >= static_cast<int>(m_buttons.size()))
        m_buttons.resize(index + 1, {0, kNoService, 0});
    // An empty name is stored as kNoService, so IsButtonBound has just one spelling of "unbound"
    // to test.
    m_buttons[index].m_strService = service.IsEmpty() ? CString(kNoService) : service;
    m_buttons[index].m_nActionId = actionId;
}

void CUIPreferences::SetButtonKey(int index, int key) {
    if (index < 0)
        return;
    if (index >= static_cast<int>(m_buttons.size()))
        m_buttons.resize(index + 1, {0, kNoService, 0});
    m_buttons[index].m_nKey = key;
}

// Needs both a service and a nonzero action; an index outside the list reads as unbound through
// GetButton.
bool CUIPreferences::IsButtonBound(int index) const {
    const CButtonBinding binding = GetButton(index);
    return binding.m_strService != kNoService && binding.m_nActionId != 0;
}

// A key that cannot be opened still counts as success, and the current values stay.
bool CUIPreferences::load() {
    const CAppManager* context = CAppManager::GetAppManager();
    CRegistry registry;
    if (context == nullptr ||
        registry.OpenKey(context->GetRegRoot(), context->GetRegPath() + kSubkey, KEY_ALL_ACCESS) !=
            0)
        return true;

    DWORD count = 0;
    // The list is cleared only once a stored count is found; without one the present entries
    // survive.
    if (registry.GetNumValue(L"ToolbarCount", &count) == 0) {
        m_services.RemoveAll();
        for (int index = 0; index < static_cast<int>(count); ++index) {
            CString name;
            DWORD checked = 0;
            // Skipped rows close up: if Toolbar1 is missing between Toolbar0 and Toolbar2, the
            // latter lands at index 1 but still takes its flag from ToolbarChecked2.
            if (registry.GetStrValue(Numbered(L"Toolbar", index), name) != 0 || name.IsEmpty())
                continue;
            registry.GetNumValue(Numbered(L"ToolbarChecked", index), &checked);
            m_services.Add(name, checked != 0);
        }
    }

    // Buttons are overlaid, not cleared first, so those at or past the stored count, or lacking a
    // value, keep what they had.
    if (registry.GetNumValue(L"ButtonCount", &count) == 0) {
        for (int index = 0; index < static_cast<int>(count); ++index) {
            CString service;
            DWORD key = 0;
            DWORD action = 0;
            if (registry.GetNumValue(Numbered(L"ButtonKey", index), &key) == 0)
                SetButtonKey(index, static_cast<int>(key));
            if (registry.GetStrValue(Numbered(L"ButtonService", index), service) == 0) {
                registry.GetNumValue(Numbered(L"ButtonAction", index), &action);
                SetButton(index, service, static_cast<int>(action));
            }
        }
    }
    return true;
}

bool CUIPreferences::save() {
    const CAppManager* context = CAppManager::GetAppManager();
    // The list is rewritten whole on every start: one commit, and no program ever reads it
    // half written.
    platform::RegistryWriteGroup group;
    CRegistry registry;
    if (context == nullptr ||
        registry.CreateKey(context->GetRegRoot(), context->GetRegPath() + kSubkey,
                           KEY_ALL_ACCESS) != 0)
        return false;

    // Entries of an earlier, longer list must not come back on the next load.
    registry.DeleteMultipleValues(L"Toolbar");
    registry.SetNumValue(L"ToolbarCount", static_cast<unsigned long>(m_services.GetCount()));
    for (int index = 0; index < m_services.GetCount(); ++index) {
        registry.SetStrValue(Numbered(L"Toolbar", index), m_services.GetServiceName(index));
        registry.SetNumValue(Numbered(L"ToolbarChecked", index),
                             m_services.GetChecked(index) ? 1 : 0);
    }
    // Load reads button values only below this count.
    registry.SetNumValue(L"ButtonCount", static_cast<unsigned long>(m_buttons.size()));
    for (int index = 0; index < static_cast<int>(m_buttons.size()); ++index) {
        registry.SetNumValue(Numbered(L"ButtonKey", index),
                             static_cast<unsigned long>(m_buttons[index].m_nKey));
        registry.SetStrValue(Numbered(L"ButtonService", index), m_buttons[index].m_strService);
        registry.SetNumValue(Numbered(L"ButtonAction", index),
                             static_cast<unsigned long>(m_buttons[index].m_nActionId));
    }
    return group.Commit() == ERROR_SUCCESS;
}

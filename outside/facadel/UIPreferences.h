#pragma once

// The user-interface framework's own settings, registered with the service manager under the
// class name "CUIPreferences": which services show a toolbar button (in toolbar order, each
// with its checked flag) and which service action each hardware button runs.

#include "framework/Preferences.h"

#include "platform/base/String.h"

#include <vector>

// Two parallel lists: service class names and their checked flags, in toolbar order. Setting an
// entry beyond the end grows both lists, so a settings page may save more rows than were stored.
class CServiceChecked {
public:
    CServiceChecked() = default;

    int GetCount() const { return static_cast<int>(m_names.size()); }
    // Empty or false outside the list.
    CString GetServiceName(int index) const;
    bool GetChecked(int index) const;
    // A negative index changes nothing.
    void SetServiceName(int index, const CString& name);
    void SetChecked(int index, bool checked);
    void DelServiceNameAt(int index);
    void DelCheckedAt(int index);
    // Appends one entry to both lists.
    void Add(const CString& name, bool checked);
    // The index of the entry with that class name, or -1.
    int Find(const CString& name) const;
    void RemoveAll();

private:
    void Grow(int count);

    std::vector<CString> m_names;
    std::vector<bool> m_checked;
};

// One hardware button: its key code and the action of a service it runs.
struct CButtonBinding {
    int m_nKey = 0;
    CString m_strService;
    int m_nActionId = 0;
};

class CUIPreferences : public ModulePreferences {
public:
    // The service name of an unbound button.
    static constexpr const wchar_t* kNoService = L"No_Service";
    // The application buttons a handheld has, bound to nothing until the user binds them.
    static constexpr int kDefaultButtonKeys[] = {0xC1, 0xC2, 0xC3, 0xC4};

    CUIPreferences();
    CUIPreferences(const CUIPreferences& other) = default;
    CUIPreferences& operator=(const CUIPreferences& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    // Kept under the application key's subkey "UI"; values that cannot be read keep the
    // defaults.
    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    CServiceChecked& GetServiceChecked() { return m_services; }
    const CServiceChecked& GetServiceChecked() const { return m_services; }

    int GetButtonCount() const { return static_cast<int>(m_buttons.size()); }
    // A default (unbound, key 0) binding outside the list.
    CButtonBinding GetButton(int index) const;
    // Grows the list when index lies beyond it; new entries are unbound.
    void SetButton(int index, const CString& service, int actionId);
    void SetButtonKey(int index, int key);
    bool IsButtonBound(int index) const;

    CServiceChecked m_services;
    std::vector<CButtonBinding> m_buttons;
};

/*
 * Holds the composer's settings in memory and copies them to and from one registry key. The root
 * comes from the application manager and the path from KeyPath, so loading and saving both fail
 * while no manager exists. The member initialisers are the defaults: they stand for values the
 * registry does not supply, and reset brings them back.
 */
#include "plugins/messagewriter/MessageWriterPref.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "platform/base/Registry.h"

#include <algorithm>
#include <cwchar>

MessageWriterPref::MessageWriterPref() = default;

const wchar_t* MessageWriterPref::getnclassname() const {
    return L"MessageWriterPref";
}

const wchar_t* MessageWriterPref::getnclass() const {
    return L"MessageWriterPref";
}

bool MessageWriterPref::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"MessageWriterPref") == 0;
}

bool MessageWriterPref::isnclassderivedfrom(const wchar_t* name) const {
    return name && (std::wcscmp(name, L"MessageWriterPref") == 0 ||
                    std::wcscmp(name, L"ModulePreferences") == 0);
}

// Without a manager the result is just "\MessageWriter"; load and save test for the manager before
// they call this.
CString MessageWriterPref::KeyPath() {
    const CAppManager* context = CAppManager::GetAppManager();
    return (context ? context->GetRegPath() : CString()) + L"\\MessageWriter";
}

bool MessageWriterPref::load() {
    const CAppManager* context = CAppManager::GetAppManager();
    if (!context)
        return false;
    CRegistry key;
    if (key.OpenKey(context->GetRegRoot(), KeyPath(), KEY_READ) != 0)
        return false;
    // Each value is read on its own. One that cannot be read leaves its member as it was, and load
    // still returns true, so a partly filled key is accepted.
    DWORD value = 0;
    if (key.GetNumValue(L"OnlyMobileNbr", &value) == 0)
        OnlyMobileNbr = value != 0;
    if (key.GetNumValue(L"StatusReport", &value) == 0)
        StatusReport = value != 0;
    if (key.GetNumValue(L"UnicodeSms", &value) == 0)
        UnicodeSms = value != 0;
    // Only the low byte of the stored DWORD is kept: 255 stays 255, but 256 would become 0.
    if (key.GetNumValue(L"Validity", &value) == 0)
        Validity = static_cast<BYTE>(value);
    if (key.GetNumValue(L"SendConfirm", &value) == 0)
        SendConfirm = value != 0;
    int times = 0;
    if (key.GetNumValue(L"ResendTimes", &times) == 0)
        ResendTimes = times;
    return true;
}

bool MessageWriterPref::save() {
    const CAppManager* context = CAppManager::GetAppManager();
    if (!context)
        return false;
    CRegistry key;
    if (key.CreateKey(context->GetRegRoot(), KeyPath(), KEY_ALL_ACCESS) != 0)
        return false;
    // The order the values are written in is the order readers of the key have seen.
    bool written = key.SetNumValue(L"OnlyMobileNbr", OnlyMobileNbr ? 1 : 0) == 0;
    // &= does not short-circuit, so a failed write does not stop the later ones; the result is
    // true only if every write succeeded.
    written &= key.SetNumValue(L"StatusReport", StatusReport ? 1 : 0) == 0;
    written &= key.SetNumValue(L"Validity", Validity) == 0;
    written &= key.SetNumValue(L"UnicodeSms", UnicodeSms ? 1 : 0) == 0;
    written &= key.SetNumValue(L"SendConfirm", SendConfirm ? 1 : 0) == 0;
    written &= key.SetNumValue(L"ResendTimes", static_cast<unsigned long>(ResendTimes)) == 0;
    return written;
}

// Changes the object in memory only; the registry keeps its old values until save runs.
bool MessageWriterPref::reset() {
    *this = MessageWriterPref();
    return true;
}

ModulePreferences* MessageWriterPref::clone() const {
    return new MessageWriterPref(*this);
}

/*
 * Holds the user's SMS folders in memory and copies them to and from the registry: one value per
 * folder, named by its id and holding its name, with the next free id kept in the parent key. load
 * replaces what is in memory, and save replaces what is in the registry. TakeNextFolderId changes
 * memory only, so save must follow for the new id to be remembered.
 */
#include "plugins/sms/SmsPreferences.h"

#include "plugins/sms/SmsTrace.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "platform/base/Registry.h"

#include <cwchar>
#include <cwctype>

namespace {

CString SmsKey() {
    const CAppManager* context = CAppManager::GetAppManager();
    return (context ? context->GetRegPath() : CString()) + L"\\Sms";
}

// A folder's value name: the id in decimal, nothing else.
bool ReadFolderId(const CString& name, WORD& id) {
    // Five digits are enough for 65535 and keep the conversion from overflowing. "12" is accepted,
    // "-1" and "0x8" fail the digit test, and "70000" fails the range test.
    if (name.IsEmpty() || name.GetLength() > 5)
        return false;
    for (int i = 0; i < name.GetLength(); ++i)
        if (!std::iswdigit(name[i]))
            return false;
    const unsigned long value = std::wcstoul(name.GetString(), nullptr, 10);
    if (value > 0xFFFF)
        return false;
    id = static_cast<WORD>(value);
    return true;
}

} // namespace

const wchar_t* SmsPreferences::getnclassname() const {
    return L"SmsPreferences";
}

const wchar_t* SmsPreferences::getnclass() const {
    return L"SmsPreferences";
}

bool SmsPreferences::isnclass(const wchar_t* name) const {
    return name && std::wcscmp(name, L"SmsPreferences") == 0;
}

bool SmsPreferences::isnclassderivedfrom(const wchar_t* name) const {
    return name && (std::wcscmp(name, L"SmsPreferences") == 0 ||
                    std::wcscmp(name, L"ModulePreferences") == 0);
}

bool SmsPreferences::reset() {
    m_folders.clear();
    m_nNextFolderId = kFirstFolderId;
    return true;
}

ModulePreferences* SmsPreferences::clone() const {
    return new SmsPreferences(*this);
}

bool SmsPreferences::load() {
    // Resetting first means a failed load leaves no folders and the first id, not the old values.
    // Missing keys are no failure: a first start returns true with an empty list.
    reset();
    const CAppManager* context = CAppManager::GetAppManager();
    if (!context)
        return false;
    CRegistry key;
    if (key.OpenKey(context->GetRegRoot(), SmsKey(), KEY_READ) == 0) {
        DWORD next = 0;
        if (key.GetNumValue(L"NextFolderId", &next) == 0)
            m_nNextFolderId = static_cast<WORD>(next & 0xFFFF);
        key.CloseKey();
    }
    CRegistry folders;
    if (folders.OpenKey(context->GetRegRoot(), SmsKey() + L"\\Folders", KEY_READ) == 0) {
        for (long index = 0;; ++index) {
            CString name;
            if (folders.EnumValue(index, name) != 0 || name.IsEmpty())
                break;
            WORD id = 0;
            CString text;
            if (!ReadFolderId(name, id) || folders.GetStrValue(name, text) != 0)
                continue;
            // An id of Sent, Received, Outbox or Not Sent would make a user folder show
            // (and delete) their messages.
            if (id < kFirstFolderId) {
                SmsTrace().Output(TRACE_WARNING, L"SMS folder id %d ignored\n", int(id));
                continue;
            }
            // Different value names can give the same id, such as "8" and "008"; the first one
            // read wins.
            bool known = false;
            for (const Folder& folder : m_folders)
                known |= folder.id == id;
            if (!known)
                m_folders.push_back(Folder{id, text});
        }
    }
    RaiseNextFolderId();
    return true;
}

bool SmsPreferences::save() {
    const CAppManager* context = CAppManager::GetAppManager();
    if (!context)
        return false;
    CRegistry key;
    if (key.CreateKey(context->GetRegRoot(), SmsKey(), KEY_ALL_ACCESS) != 0)
        return false;
    // The whole key goes first, otherwise folders the user has removed would be read back by the
    // next load.
    key.DeleteKey(L"Folders");
    CRegistry folders;
    // A failed write does not stop the others, but the result is true only when every value was
    // written.
    bool written =
        folders.CreateKey(context->GetRegRoot(), SmsKey() + L"\\Folders", KEY_ALL_ACCESS) == 0;
    for (const Folder& folder : m_folders) {
        CString name;
        name.Format(L"%d", int(folder.id));
        written &= folders.SetStrValue(name, folder.name) == 0;
    }
    written &= key.SetNumValue(L"NextFolderId", m_nNextFolderId) == 0;
    return written;
}

void SmsPreferences::RaiseNextFolderId() {
    if (m_nNextFolderId < kFirstFolderId)
        m_nNextFolderId = kFirstFolderId;
    // The id 0xFFFF is passed over because one more would wrap to 0. With folders 8 and 10 and a
    // next id of 8, the loop raises it to 9 and then to 11.
    for (const Folder& folder : m_folders)
        if (folder.id >= m_nNextFolderId && folder.id < 0xFFFF)
            m_nNextFolderId = static_cast<WORD>(folder.id + 1);
}

WORD SmsPreferences::TakeNextFolderId() {
    RaiseNextFolderId();
    const WORD id = m_nNextFolderId;
    // At the end of the range the id stays; it never wraps into the fixed folders.
    if (m_nNextFolderId < 0xFFFF)
        ++m_nNextFolderId;
    return id;
}

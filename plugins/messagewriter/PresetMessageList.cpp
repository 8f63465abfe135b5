/*
 * Keeps the preset texts in memory and copies them to and from numbered registry values. OpenKey
 * decides by OS version where the key lies and makes sure it is there; Open and Save then open
 * that place again for the actual transfer. BuildMenu reads the registry afresh, so texts set with
 * SetSlot must be saved first or they are lost. GetItem looks up menu ids in the texts of that
 * last read.
 */
#include "plugins/messagewriter/PresetMessageList.h"

#include "framework/AppManager.h"
#include "framework/Registry.h"
#include "platform/base/DeviceIdentity.h"
#include "platform/base/Module.h"
#include "platform/base/Registry.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

namespace {

constexpr DWORD kVersionWithOwnKey = 4;
const wchar_t* const kMessengerKey = L"\\Software\\Microsoft\\MessengerService\\PresetMsgs";
const wchar_t* const kPlatformStrings = L"\\Windows\\tshres.dll";

bool OwnKeyVersion() {
    OSVERSIONINFO info{};
    // GetVersionEx fails unless the structure's size is filled in first. On failure the answer is
    // false and the messenger's key is used.
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionEx(&info) && info.dwMajorVersion == kVersionWithOwnKey;
}

CString SlotName(int slot) {
    CString name;
    name.Format(L"%d", slot);
    return name;
}

} // namespace

// Hands back where the key lies, not an open key. The create flag counts only for the messenger's
// key; on version 4 a missing key is made even when create is false.
bool CPresetMessageList::OpenKey(HKEY& root, CString& path, bool create) {
    if (!OwnKeyVersion()) {
        root = HKEY_CURRENT_USER;
        path = kMessengerKey;
        CRegistry key;
        return create ? key.CreateKey(root, path, KEY_ALL_ACCESS) == 0
                      : key.OpenKey(root, path, KEY_READ) == 0;
    }
    const CAppManager* context = CAppManager::GetAppManager();
    if (!context)
        return false;
    root = context->GetRegRoot();
    path = context->GetRegPath() + L"\\PresetMsgs";
    CRegistry key;
    if (key.OpenKey(root, path, KEY_READ) == 0)
        return true;
    // The first time, the key is made from the platform's own texts.
    if (key.CreateKey(root, path, KEY_ALL_ACCESS) != 0)
        return false;
    // Slot 0 takes string 16180 and slot 9 string 16189. A missing or empty string leaves its
    // value unwritten, and if the library cannot be loaded the new key stays empty but still
    // counts as opened.
    if (HMODULE strings = LoadLibrary(kPlatformStrings)) {
        for (int slot = 0; slot < kSlots; ++slot) {
            CString text;
            if (text.LoadString(static_cast<HINSTANCE>(strings), kFirstPlatformString + slot) &&
                !text.IsEmpty())
                key.SetStrValue(SlotName(slot), text);
        }
        FreeLibrary(strings);
    }
    return true;
}

bool CPresetMessageList::Open() {
    // Emptied first, so no text from an earlier read survives when the key cannot be opened.
    for (CString& text : m_texts)
        text.Empty();
    HKEY root = nullptr;
    CString path;
    if (!OpenKey(root, path, false))
        return false;
    CRegistry key;
    if (key.OpenKey(root, path, KEY_READ) != 0)
        return false;
    for (int slot = 0; slot < kSlots; ++slot)
        key.GetStrValue(SlotName(slot), m_texts[slot]);
    return true;
}

CMenu* CPresetMessageList::BuildMenu() {
    // The result is not needed: after a failure all slots are empty and the menu holds only
    // separators.
    Open();
    auto* menu = new CMenu;
    if (!menu->CreatePopupMenu()) {
        delete menu;
        return nullptr;
    }
    // The id follows the slot, not the place among the filled entries, so slot 3 is 10104 even
    // when slots before it are empty.
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_texts[slot].IsEmpty())
            menu->AppendMenu(MF_SEPARATOR);
        else
            menu->AppendMenu(MF_STRING, kFirstItem + static_cast<UINT>(slot), m_texts[slot]);
    }
    return menu;
}

CString CPresetMessageList::GetItem(UINT id) const {
    // 10101 gives slot 0 and 10110 slot 9. The check comes before the subtraction, which would
    // wrap round for a smaller unsigned id.
    if (id < kFirstItem || id >= kFirstItem + kSlots)
        return CString();
    return m_texts[id - kFirstItem];
}

CString CPresetMessageList::GetSlot(int slot) const {
    return slot >= 0 && slot < kSlots ? m_texts[slot] : CString();
}

void CPresetMessageList::SetSlot(int slot, const CString& text) {
    // Only the ten slots exist; anything else is dropped rather than written under "-1".
    if (slot >= 0 && slot < kSlots)
        m_texts[slot] = text;
}

bool CPresetMessageList::Save() {
    HKEY root = nullptr;
    CString path;
    if (!OpenKey(root, path, true))
        return false;
    CRegistry key;
    if (key.CreateKey(root, path, KEY_ALL_ACCESS) != 0)
        return false;
    bool written = true;
    // Empty slots are written too, so a cleared text replaces its old value. One failed write does
    // not stop the rest.
    for (int slot = 0; slot < kSlots; ++slot)
        written &= key.SetStrValue(SlotName(slot), m_texts[slot]) == 0;
    return written;
}

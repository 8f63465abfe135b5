#pragma once

// The ten preset texts of the composer's menu and the "My Text" page, as registry string
// values "0" to "9": on OS version 4 under the product's "\PresetMsgs" key (made from the
// platform's own texts the first time), on every other version under the messenger's key of
// the current user.

#include "platform/base/String.h"

class CMenu;

class CPresetMessageList {
public:
    static constexpr int kSlots = 10;
    static constexpr UINT kFirstItem = 10101;
    static constexpr UINT kFirstPlatformString = 16180;

    // Opens (and on version 4 creates) the key and reads the ten slots; false, with ten empty
    // slots, when the key cannot be opened.
    bool Open();
    // A popup of the ten slots: an empty slot is a separator, slot i item 10101 + i. The
    // caller deletes it.
    CMenu* BuildMenu();
    // The text of menu item `id`, empty outside the ten.
    CString GetItem(UINT id) const;
    CString GetSlot(int slot) const;
    void SetSlot(int slot, const CString& text);
    // Writes the ten values back to the key Open chose; false when it cannot.
    bool Save();

private:
    bool OpenKey(HKEY& root, CString& path, bool create);

    CString m_texts[kSlots];
};

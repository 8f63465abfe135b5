#pragma once
// The user's own SMS folders (id and name) and the next free folder id, under the product
// key's "\Sms" and "\Sms\Folders".

#include "framework/Preferences.h"

#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <vector>

class SmsPreferences : public ModulePreferences {
public:
    struct Folder {
        WORD id = 0;
        CString name;
    };
    static constexpr WORD kFirstFolderId = 8;
    static constexpr int kMaxFolders = 5;

    SmsPreferences() = default;
    SmsPreferences(const SmsPreferences&) = default;
    SmsPreferences& operator=(const SmsPreferences&) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;
    ~SmsPreferences() override = default;
    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    // The next id a new folder gets, which then grows; never one of 0-7 or one in use.
    WORD TakeNextFolderId();

    std::vector<Folder> m_folders;
    WORD m_nNextFolderId = kFirstFolderId;

private:
    // Past every id in use and never below the first user folder.
    void RaiseNextFolderId();
};

#pragma once

// The process's skin repository: the loaded skin (sections of objects with their properties,
// and the images they name), the skins folder, and the components told when the skin changes.
//
// A skin name with a '?' ("default?.sdf") stands for a folder of the skins folder: the text
// before the '?' names the folder, and every file in it ending in the text after the '?' is a
// section named by the rest of its file name ("skins\default\Phone.sdf" is section "Phone").
// A name without '?' ("kvgsm.dat") is one file holding its sections itself. SKIN-FORMAT.md
// describes the files.

#include "platform/base/List.h"
#include "platform/base/String.h"
#include "platform/gdi/Gdi.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

// A skin-aware component. On a successful LoadSkin the repository calls, for every component
// in the order they were added: Unload (the old skin's bitmaps are about to go), then Update
// (the new skin is in place), then OnUpdate (every component has been updated).
class CSkinInterface {
public:
    virtual ~CSkinInterface() = default;
    virtual void Unload() = 0;
    virtual void Update() = 0;
    virtual void OnUpdate() = 0;
};

typedef struct tagSKININFORMATION {
    CString strName;
    CString strVersion;
    CString strDescription;
    CString strAuthor;
    CString strEMail;
    CString strWebPage;
} SKININFORMATION;

namespace wkf::detail {
struct LoadedSkin;
}

class CSkinRepository {
public:
    // The newest live repository becomes the one GetSkinRepository answers.
    CSkinRepository();
    virtual ~CSkinRepository();
    CSkinRepository(const CSkinRepository&) = delete;
    CSkinRepository& operator=(const CSkinRepository&) = delete;

    // The program's repository; when the program has not made one, a repository of the
    // library's own, so a caller never gets null.
    static CSkinRepository* GetSkinRepository();
    // True while `repository` exists, so objects never reach through a deleted one.
    static bool IsLive(const CSkinRepository* repository);

    // A handheld folder; false when it does not exist (the previous folder stays).
    BOOL SetSkinsFolder(LPCTSTR folder);
    CString GetSkinsFolder() const;

    // Reads a skin and makes it the current one. `sections`, when given, receives the names of
    // the sections read. With bReload false, the skin already loaded under this name is kept
    // as it is. With bMerge, sections of the current skin that the new one lacks are kept.
    // False for a missing, unreadable or malformed file, or a missing image or one cut short;
    // the trace part "wkf" says which file and line, and the current skin stays as it was.
    // Images are decoded when first asked for.
    BOOL LoadSkin(LPCTSTR file, CStringList* sections = nullptr, BOOL bReload = FALSE,
                  BOOL bMerge = FALSE);
    // Reads and checks a skin from a handheld skins folder ahead of its load, on any thread: the
    // next LoadSkin of any repository, if it loads this name from this folder without a reload,
    // takes it instead of reading the files again. A skin that does not read is not kept.
    static void PrepareSkin(LPCTSTR folder, LPCTSTR file);
    CString GetLoadedSkin() const;
    // The last LoadSkin failure ("file:line: reason"), empty after a success.
    CString GetLastLoadError() const;

    // Skin names in the skins folder, sorted without case: "<folder>?<extension>" for every
    // folder holding files with the extension, and every file with it directly in the folder.
    BOOL GetAvailableSkinsList(CStringList& list, LPCTSTR extension = L".sdf") const;
    // The "[Skin]" texts of a skin (of a '?' skin, from the first of its files in name order
    // that has them); false when no file of it can be read or none has them.
    BOOL GetSkinInformation(LPCTSTR file, SKININFORMATION& info) const;

    // An image of the skin by file name, looked for in the section's folder and then in the
    // skin's other folders. With bKeep, the repository keeps the bitmap (do not delete it; it
    // lives until the next skin is loaded); without, the caller owns a copy. Null when the
    // skin has no such image or it does not decode (traced once).
    HBITMAP GetBitmap(LPCTSTR section, LPCTSTR name, BOOL bKeep = TRUE);

    // Properties of an object of the current skin; false when the section, the object or the
    // property is missing.
    BOOL HasObject(LPCTSTR section, UINT id) const;
    BOOL GetPropertyText(LPCTSTR section, UINT id, LPCTSTR name, CString& value) const;
    BOOL HasSection(LPCTSTR section) const;

    BOOL AddComponent(CSkinInterface* component);
    BOOL RemoveComponent(CSkinInterface* component);

private:
    void NotifyComponents(const std::shared_ptr<wkf::detail::LoadedSkin>& replaced);

    mutable std::mutex lock; // guards every member below
    CString skinsFolder;
    std::shared_ptr<wkf::detail::LoadedSkin> skin;
    CString loadedName;
    std::filesystem::path loadedFolder; // where loadedName was found
    CString lastError;
    std::vector<CSkinInterface*> components;
};

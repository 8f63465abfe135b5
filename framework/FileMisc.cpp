/*
 * Lists directory entries, trims path text and looks up a few system folders. Both listing
 * functions share one search loop and differ in the filter they pass and in whether they clear the
 * list first. The text helpers change the string they are given in place.
 */
#include "framework/FileMisc.h"

#include "framework/Registry.h"
#include "platform/base/FileApi.h"
#include "platform/base/Handle.h"
#include "platform/base/Registry.h"

#include <cstdio>

namespace {

// Accept is called with the find data of each match and decides whether its name is added. Names
// are bare, without the folder part of the pattern.
template <typename Accept>
void ListMatches(const CString& pattern, CStringList& names, Accept accept) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // FindFirstFileW has already filled in the first match, so it must be handled before
    // FindNextFileW overwrites it.
    do {
        if (accept(found))
            names.AddTail(CString(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

void CFileMisc::GetFilesInFolder(const CString& pattern, CStringList& names) {
    // Appends to whatever the list already holds, and accepts folders as well as files.
    ListMatches(pattern, names, [](const WIN32_FIND_DATAW&) { return true; });
}

void CFileMisc::GetFoldersInFolder(const CString& pattern, CStringList& names) {
    names.RemoveAll();
    ListMatches(pattern, names, [](const WIN32_FIND_DATAW& found) {
        return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    });
}

void CFileMisc::UpperFirstChar(CString& text) {
    if (!text.IsEmpty())
        text.SetAt(0, platform::ToUpper(text.GetAt(0)));
}

void CFileMisc::RemoveExtension(CString& text) {
    // Cuts at the last dot, so "a.tar.gz" becomes "a.tar".
    const int dot = text.ReverseFind(L'.');
    if (dot >= 0)
        text = text.Left(dot);
}

void CFileMisc::RemoveEndingSlash(CString& text) {
    const int length = text.GetLength();
    // Removes a single slash: "dir//" becomes "dir/".
    if (length > 0 && (text.GetAt(length - 1) == L'\\' || text.GetAt(length - 1) == L'/'))
        text = text.Left(length - 1);
}

bool CFileMisc::Exists(const CString& path) {
    // Tests by opening for reading, so a file that cannot be read counts as absent.
    FILE* file = _wfopen(path, L"r");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

CString CFileMisc::GetProgramFilesPath() {
    CRegistry registry(HKEY_LOCAL_MACHINE, L"PMail\\Attachments", KEY_ALL_ACCESS);
    CString path;
    // The key is checked first, so no value is read through a key that failed to open; either
    // failure gives an empty path.
    if (registry.GetKey() == nullptr || registry.GetStrValue(L"TopDir", path) != ERROR_SUCCESS)
        return CString();
    return path;
}

CString CFileMisc::GetTempPathW() {
    return L"\\Temp";
}

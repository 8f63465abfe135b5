/*
 * Declares stateless helpers that fill a caller's string list with folder listings and take the
 * text to change by non-const reference, so a caller that still needs the original text copies it
 * first.
 */
#pragma once

// Static helpers for file names and folder listings.

#include "platform/base/List.h"
#include "platform/base/Object.h"
#include "platform/base/String.h"

class CFileMisc : public CObject {
public:
    static void GetFilesInFolder(const CString& pattern, CStringList& names);
    static void GetFoldersInFolder(const CString& pattern, CStringList& names);
    static void UpperFirstChar(CString& text);
    static void RemoveExtension(CString& text);
    static void RemoveEndingSlash(CString& text);
    static bool Exists(const CString& path);
    static CString GetProgramFilesPath();
    static CString GetTempPathW();
};

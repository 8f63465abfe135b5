#pragma once

// The handheld's special folders, as the remote API and the shell's start-up step name them.

namespace platform {

inline constexpr int kFolderPrograms = 2;  // the start menu's programs folder
inline constexpr int kFolderDocuments = 5; // the user's documents
inline constexpr int kFolderStartup = 7;   // programs started with the handheld
inline constexpr int kFolderStartMenu = 11;

inline constexpr const wchar_t* kProgramsFolderPath = L"\\Windows\\Start Menu\\Programs";
inline constexpr const wchar_t* kDocumentsFolderPath = L"\\My Documents";
inline constexpr const wchar_t* kStartupFolderPath = L"\\Windows\\StartUp";
inline constexpr const wchar_t* kStartMenuFolderPath = L"\\Windows\\Start Menu";

// The path of a special folder; nullptr for a folder the handheld does not have.
inline const wchar_t* SpecialFolderPath(int folder) {
    switch (folder) {
    case kFolderPrograms:
        return kProgramsFolderPath;
    case kFolderDocuments:
        return kDocumentsFolderPath;
    case kFolderStartup:
        return kStartupFolderPath;
    case kFolderStartMenu:
        return kStartMenuFolderPath;
    default:
        return nullptr;
    }
}

} // namespace platform

#pragma once

// The handheld's shortcut files (".lnk"): "n#target arguments", the target in quotes when it
// holds blanks, n counting the characters behind "#". Shortcuts hold 8-bit text.

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct Shortcut {
    std::wstring target; // a handheld path or a program name
    std::wstring arguments;
};

// False for text that is not a shortcut (no "#", a count that does not match, no target).
bool ParseShortcut(const std::string& text, Shortcut& shortcut);
// Reads and parses a shortcut file (a Linux path).
bool ReadShortcut(const std::filesystem::path& file, Shortcut& shortcut);

// The ".lnk" files of a folder (a Linux path), in name order; none when it does not exist.
std::vector<std::filesystem::path> ShortcutFiles(const std::filesystem::path& folder);

} // namespace platform

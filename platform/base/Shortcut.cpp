/*
 * Turns the text of a shortcut file into a target and its arguments, and lists such files in a
 * folder. ReadShortcut loads the whole file and hands it to ParseShortcut, which checks the count
 * before it splits anything. ShortcutFiles goes by file type and extension without reading
 * contents, so a listed file may still fail to parse.
 */
#include "platform/base/Shortcut.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace platform {

bool ParseShortcut(const std::string& text, Shortcut& shortcut) {
    const auto hash = text.find('#');
    if (hash == std::string::npos || hash == 0)
        return false;
    std::string body = text.substr(hash + 1);
    // Trailing line ends are not counted: "5#a.exe" passes with or without one.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    const std::string count = text.substr(0, hash);
    // The length and digit checks run first, so std::stoul cannot throw.
    if (body.empty() || count.size() > 9 ||
        count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(count) != body.size())
        return false;
    std::string target;
    std::string arguments;
    // 9#"\a b" -x gives target \a b and, once leading blanks go, arguments -x.
    if (body.front() == '"') {
        const auto close = body.find('"', 1);
        if (close == std::string::npos)
            return false;
        target = body.substr(1, close - 1);
        arguments = body.substr(close + 1);
    } else {
        const auto space = body.find(' ');
        target = body.substr(0, space);
        arguments = space == std::string::npos ? "" : body.substr(space);
    }
    const auto first = arguments.find_first_not_of(' ');
    arguments = first == std::string::npos ? "" : arguments.substr(first);
    auto widen = [](const std::string& narrow) {
        std::wstring wide;
        // Without the unsigned step, bytes from 0x80 up could widen as negative values.
        for (char c : narrow)
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        return wide;
    };
    // Earlier failures leave the caller's shortcut untouched; an empty target, as in 2#"",
    // overwrites it and still returns false.
    shortcut.target = widen(target);
    shortcut.arguments = widen(arguments);
    return !shortcut.target.empty();
}

bool ReadShortcut(const std::filesystem::path& file, Shortcut& shortcut) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseShortcut(text, shortcut);
}

std::vector<std::filesystem::path> ShortcutFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened gives an end iterator here, so the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file(error) && extension == ".lnk")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace platform

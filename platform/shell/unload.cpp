// unload: removes an installed product from the handheld. It reads "\Windows\<name>.unload"
// (UTF-16 lines: "7" then " l <key>;<value>" for a registry value under HKEY_LOCAL_MACHINE,
// "0" then " <folder>" and " <file>" for a file or shortcut), removes what it lists, the
// product's "SOFTWARE\Apps\<name>" key and the unload file itself.
//
//   unload <product name>

#include "platform/base/Error.h"
#include "platform/base/FileApi.h"
#include "platform/base/Path.h"
#include "platform/base/Process.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Decodes a product's unload file into lines and removes the registry values and files they name.
// main reads all lines first, then walks them, each record taking its marker line and the one or
// two lines after it. Removals are independent: the result of a single one is not checked, so an
// entry already gone does not stop the rest, and the exit status is 0 once the file was found. The
// unload file is deleted last, so a run cut off earlier can be repeated.
std::vector<std::wstring> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    // The low byte comes first; the casts keep bytes from 0x80 up from being sign-extended. A
    // single byte left at the end is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    // Starts with one line so that back() is valid from the first unit; an empty file gives one
    // empty line.
    std::vector<std::wstring> lines(1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (unit == u'\n') {
            lines.emplace_back();
            continue;
        }
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size()) {
            // Joins a surrogate pair into one character, which needs a 32-bit wchar_t: D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t code = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            lines.back().push_back(static_cast<wchar_t>(code));
            ++i;
            continue;
        }
        lines.back().push_back(static_cast<wchar_t>(unit));
    }
    return lines;
}

// Takes off the one space that marks a record's field; further spaces belong to the name.
std::wstring Field(const std::wstring& line) {
    return line.size() > 1 && line[0] == L' ' ? line.substr(1) : line;
}

// The build's name a library was linked by goes with the library.
void DeleteFileAndLink(const std::wstring& path) {
    // If the library could not be deleted, its link stays too.
    if (!DeleteFileW(path.c_str()))
        return;
    if (path.size() < 4 || !platform::NamesEqualIgnoringCase(path.substr(path.size() - 4), L".dll"))
        return;
    const fs::path file = platform::HandheldToLinuxPath(path.c_str());
    // "listed.dll" has its link at "liblisted.so" in the same folder. Only a symbolic link is
    // removed, not a regular file of that name.
    const fs::path link = file.parent_path() / ("lib" + file.stem().string() + ".so");
    std::error_code error;
    if (fs::is_symlink(link, error))
        fs::remove(link, error);
}

} // namespace

int main(int argc, char** argv) {
    const std::wstring product = platform::CommandLineFromArguments(argc, argv);
    if (product.empty()) {
        std::fprintf(stderr, "usage: unload <product name>\n");
        return 2;
    }
    const std::wstring unloadFile = L"\\Windows\\" + product + L".unload";
    const fs::path file = platform::HandheldToLinuxPath(unloadFile.c_str());
    std::error_code error;
    if (file.empty() || !fs::is_regular_file(file, error)) {
        std::fprintf(stderr, "unload: no %s\n", platform::ToUtf8(unloadFile).c_str());
        return 1;
    }
    const std::vector<std::wstring> lines = ReadLines(file);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The index moves on to the entry, so it is not taken for a marker itself. A marker
        // without its lines at the end of the file is passed over.
        if (lines[i] == L"7" && i + 1 < lines.size()) {
            std::wstring entry = Field(lines[++i]);
            if (entry.rfind(L"l ", 0) == 0)
                entry = entry.substr(2);
            // Splits at the last semicolon, so a key may contain one but a value name may not:
            // "Software\Product;Listed" gives the key "Software\Product" and the value "Listed".
            const auto semicolon = entry.find_last_of(L';');
            if (semicolon == std::wstring::npos)
                continue;
            const std::wstring key = entry.substr(0, semicolon);
            const std::wstring value = entry.substr(semicolon + 1);
            HKEY opened = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &opened) == ERROR_SUCCESS) {
                // An empty name after the semicolon means the key's default value, which is
                // addressed by null.
                RegDeleteValue(opened, value.empty() ? nullptr : value.c_str());
                RegCloseKey(opened);
            }
        } else if (lines[i] == L"0" && i + 2 < lines.size()) {
            std::wstring folder = Field(lines[i + 1]);
            const std::wstring name = Field(lines[i + 2]);
            i += 2;
            if (!folder.empty() && folder.back() != L'\\')
                folder += L'\\';
            DeleteFileAndLink(folder + name);
        }
    }
    RegDeleteKey(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Apps\\" + product).c_str());
    DeleteFileW(unloadFile.c_str());
    return 0;
}

#pragma once

// Reading the ".sdf" text format (see SKIN-FORMAT.md): the skin's information, sections of
// objects by id, and each object's properties as text. Typed readers turn a property's text
// into the kinds the controls ask for.

#include "platform/gdi/Gdi.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wkf::detail {

// Property names compare without case, as the skin's authors write them freely.
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

std::wstring Lower(std::wstring_view text);

struct SkinObjectData {
    UINT id = 0;
    int line = 0; // of its header, for error lines
    std::map<std::wstring, std::wstring, NoCaseLess> properties;
};

struct SkinSectionData {
    std::wstring name;
    std::filesystem::path folder; // where the section's images live
    std::filesystem::path file;   // the file that defined it
    std::map<UINT, SkinObjectData> objects;
};

// The six texts of a skin, in the order of tagSKININFORMATION.
struct SkinInfoData {
    std::wstring name, version, description, author, email, webPage;
    bool present = false;
};

struct ParseError {
    std::wstring file;
    int line = 0; // 0: the file as a whole (missing, unreadable)
    std::wstring reason;
    std::wstring Describe() const;
};

// The sections a text defines; objects before any "[Section ...]" header belong to
// `defaultSection`. False with `error` filled on the first malformed line.
bool ParseSkinText(std::wstring_view text, const std::wstring& defaultSection,
                   const std::filesystem::path& folder,
                   std::map<std::wstring, SkinSectionData, NoCaseLess>& sections,
                   SkinInfoData& info, ParseError& error);

// A skin file's text: UTF-16LE with a byte-order mark (as "kvgsm.dat" is written), else UTF-8.
// False when the file cannot be read.
bool ReadSkinFile(const std::filesystem::path& file, std::wstring& text);

// Typed values. Each answers false and leaves `value` alone when the text does not fit.
bool ParseBool(std::wstring_view text, bool& value);
bool ParseNumber(std::wstring_view text, long& value);
// "left, top, right, bottom".
bool ParseRect(std::wstring_view text, RECT& value);
// "#RRGGBB" or "red, green, blue".
bool ParseColour(std::wstring_view text, COLORREF& value);

// A property value naming an image of the skin: it must exist and decode for the skin to load.
bool NamesImage(std::wstring_view value);

} // namespace wkf::detail

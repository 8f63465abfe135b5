/*
 * Turns the raw bytes of a skin file into text, and that text into sections, objects and
 * properties held as strings. ReadSkinFile decodes first; ParseSkinText then walks the result line
 * by line, keeping the current section, block and object as its state, and stops at the first
 * malformed line. The typed readers at the end serve twice: CheckKnownProperty runs them while
 * parsing to refuse bad values, and controls run them again later on the stored text. Helpers pass
 * views into the caller's string, so that string must outlive them.
 */
#include "outside/wkf/SkinFormat.h"

#include "platform/base/TextCodec.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace wkf::detail {

namespace {

// The result is a view into the same characters, not a copy; text of nothing but spaces comes back
// empty.
std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && std::iswspace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && std::iswspace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Splits "a, b, c" into trimmed parts.
std::vector<std::wstring_view> Fields(std::wstring_view text) {
    std::vector<std::wstring_view> fields;
    for (;;) {
        // Without a comma, find gives npos and substr(0, npos) takes the whole rest, so the last
        // field needs no special case. Empty text gives one empty field, and "1, 2," gives three
        // with the last one empty, which lets callers refuse a stray comma by count or by content.
        const size_t comma = text.find(L',');
        fields.push_back(Trimmed(text.substr(0, comma)));
        if (comma == std::wstring_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

bool ParseId(std::wstring_view text, UINT& id) {
    long value = 0;
    // Ids stay within 16 bits because they travel in the low word of WM_COMMAND's wParam.
    // Hexadecimal works too: "0x10" is id 16, while "65536" and "-1" are refused.
    if (!ParseNumber(text, value) || value < 0 || value > 0xFFFF)
        return false;
    id = static_cast<UINT>(value);
    return true;
}

// The well-known properties are checked while reading, so a damaged value refuses the skin
// instead of surfacing later as a control at a random place.
bool CheckKnownProperty(std::wstring_view name, std::wstring_view value, std::wstring& reason) {
    // The parsed rectangle is dropped; only the text is stored, and controls parse it again when
    // they ask for it.
    if (EqualNoCase(name, L"Position")) {
        RECT rect{};
        if (!ParseRect(value, rect)) {
            reason = L"\"Position\" needs four numbers: left, top, right, bottom";
            return false;
        }
    } else if (EqualNoCase(name, L"WindowColor") || EqualNoCase(name, L"TextColor") ||
               EqualNoCase(name, L"TransparentColor")) {
        COLORREF colour = 0;
        if (!ParseColour(value, colour)) {
            reason = std::wstring(L"\"") + std::wstring(name) +
                     L"\" needs a colour: #RRGGBB or red, green, blue";
            return false;
        }
    } else if (EqualNoCase(name, L"Visible") || EqualNoCase(name, L"Bold")) {
        bool flag = false;
        if (!ParseBool(value, flag)) {
            reason =
                std::wstring(L"\"") + std::wstring(name) + L"\" needs 1, 0, yes, no, true or false";
            return false;
        }
    }
    // A property with another name passes unchecked and is kept as plain text for whichever
    // control reads it.
    return true;
}

// An unknown key is ignored rather than refused, and a repeated key replaces the earlier text.
void SetInfo(SkinInfoData& info, std::wstring_view key, std::wstring value) {
    if (EqualNoCase(key, L"Name"))
        info.name = std::move(value);
    else if (EqualNoCase(key, L"Version"))
        info.version = std::move(value);
    else if (EqualNoCase(key, L"Description"))
        info.description = std::move(value);
    else if (EqualNoCase(key, L"Author"))
        info.author = std::move(value);
    else if (EqualNoCase(key, L"E-mail") || EqualNoCase(key, L"Email"))
        info.email = std::move(value);
    else if (EqualNoCase(key, L"WebPage") || EqualNoCase(key, L"Web page"))
        info.webPage = std::move(value);
}

} // namespace

// Two names that differ only in case are equivalent under this order, so a map using it keeps one
// entry for "Position" and "POSITION", under the spelling that came first.
bool NoCaseLess::operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
}

std::wstring Lower(std::wstring_view text) {
    std::wstring lower(text);
    for (auto& ch : lower)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return lower;
}

std::wstring ParseError::Describe() const {
    std::wstring text = file;
    if (line > 0)
        text += L":" + std::to_wstring(line);
    return text + L": " + reason;
}

// The caller sets error.file beforehand, since it is also recorded as the origin of new sections.
// The maps are added to, not cleared, so several texts can fill the same ones; after a failure,
// whatever was read before the bad line stays in them.
bool ParseSkinText(std::wstring_view text, const std::wstring& defaultSection,
                   const std::filesystem::path& folder,
                   std::map<std::wstring, SkinSectionData, NoCaseLess>& sections,
                   SkinInfoData& info, ParseError& error) {
    enum class Block { None, Info, Object } block = Block::None;
    std::wstring section = defaultSection;
    SkinObjectData* object = nullptr;
    int lineNumber = 0;

    // Captures by reference, so it reports the line being read at the moment of the call, and
    // returns false so that callers can return its result directly.
    auto fail = [&](std::wstring reason) {
        error.line = lineNumber;
        error.reason = std::move(reason);
        return false;
    };

    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find(L'\n');
        // Trimming also removes the carriage return of a CRLF line ending.
        std::wstring_view line = Trimmed(text.substr(0, end));
        text = end == std::wstring_view::npos ? std::wstring_view{} : text.substr(end + 1);
        // A '#' or ';' starts a comment only at the head of a line, so a value such as "#FF8000"
        // is not cut short.
        if (line.empty() || line.front() == L';' || line.front() == L'#')
            continue;
        if (line.front() == L'[') {
            // This also turns away a lone "[", so the line has at least two characters when size()
            // - 2 is taken below.
            if (line.back() != L']')
                return fail(L"a header must end with ']'");
            const std::wstring_view header = Trimmed(line.substr(1, line.size() - 2));
            object = nullptr;
            if (EqualNoCase(header, L"Skin")) {
                block = Block::Info;
                info.present = true;
                continue;
            }
            if (StartsWithNoCase(header, L"Section ")) {
                const std::wstring_view name = Trimmed(header.substr(8));
                if (name.empty())
                    return fail(L"a section header needs a name");
                // The section stays in force until the next section header, even across a [Skin]
                // block. No map entry is made here; one appears with the section's first object.
                section = std::wstring(name);
                block = Block::None;
                continue;
            }
            // A bare [101] means the same as [Object 101].
            std::wstring_view idText = header;
            if (StartsWithNoCase(header, L"Object "))
                idText = Trimmed(header.substr(7));
            UINT id = 0;
            if (!ParseId(idText, id))
                return fail(L"unknown header [" + std::wstring(header) +
                            L"]; expected [Skin], [Section name] or [Object id]");
            if (section.empty())
                return fail(L"an object outside any section");
            SkinSectionData& data = sections[section];
            // An empty name marks an entry just made by operator[]. A section continued in a later
            // text keeps the folder and file of the first one.
            if (data.name.empty()) {
                data.name = section;
                data.folder = folder;
                data.file = error.file;
            }
            // try_emplace leaves an existing object untouched, so a duplicate id is detected
            // without damaging the first definition. It also catches an id already defined by an
            // earlier text filling the same map.
            auto [it, added] = data.objects.try_emplace(id);
            if (!added)
                return fail(L"object " + std::to_wstring(id) + L" is defined twice");
            it->second.id = id;
            it->second.line = lineNumber;
            // Elements of a std::map don't move when others are inserted, so this pointer stays
            // valid while the following properties are read.
            object = &it->second;
            block = Block::Object;
            continue;
        }
        // Only the first '=' splits the line; later ones belong to the value.
        const size_t equals = line.find(L'=');
        if (equals == std::wstring_view::npos)
            return fail(L"expected 'Name = value'");
        const std::wstring_view key = Trimmed(line.substr(0, equals));
        std::wstring_view value = Trimmed(line.substr(equals + 1));
        if (key.empty())
            return fail(L"a property needs a name");
        // One pair of quotes is removed after trimming, so spaces inside them survive. The size
        // test keeps a single '"' from counting as both opening and closing quote; it ends up as
        // an error instead.
        if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
            value = value.substr(1, value.size() - 2);
        else if (!value.empty() && value.front() == L'"')
            return fail(L"a quoted value must end with '\"'");
        switch (block) {
        case Block::None:
            return fail(L"a property outside [Skin] or an object");
        case Block::Info:
            SetInfo(info, key, std::wstring(value));
            break;
        case Block::Object: {
            std::wstring reason;
            if (!CheckKnownProperty(key, value, reason))
                return fail(reason);
            // A property given twice in one object keeps the last value, whatever the case of its
            // name.
            object->properties[std::wstring(key)] = std::wstring(value);
            break;
        }
        }
    }
    return true;
}

bool ReadSkinFile(const std::filesystem::path& file, std::wstring& text) {
    // Binary mode matters for UTF-16: newline translation in text mode could remove single bytes
    // and shift the rest.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Clearing the lowest bit drops an odd trailing byte: a file of 7 bytes leaves 5 after the
        // mark, of which 4 are decoded.
        text = platform::FromUtf16LeBytes(bytes.data() + 2, (bytes.size() - 2) & ~size_t{1});
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // Were the mark kept, it would stand before the first character, and a header on the first
        // line would no longer start with '['.
        text = platform::FromUtf8(std::string_view(bytes).substr(3));
    } else {
        text = platform::FromUtf8(bytes);
    }
    return true;
}

bool ParseBool(std::wstring_view text, bool& value) {
    text = Trimmed(text);
    if (text == L"1" || EqualNoCase(text, L"yes") || EqualNoCase(text, L"true")) {
        value = true;
        return true;
    }
    if (text == L"0" || EqualNoCase(text, L"no") || EqualNoCase(text, L"false")) {
        value = false;
        return true;
    }
    return false;
}

bool ParseNumber(std::wstring_view text, long& value) {
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The sign is taken off before the prefix, so "-0x10" reads as -16. A bare "0x" is too short
    // for this branch and then fails as a decimal at the 'x'.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 9)
        return false;
    long result = 0;
    for (wchar_t ch : text) {
        int digit = 0;
        if (ch >= L'0' && ch <= L'9')
            digit = ch - L'0';
        else if (base == 16 && std::iswxdigit(ch))
            digit = std::towlower(ch) - L'a' + 10;
        else
            return false;
        // For "0x1F" the result goes 1, then 1 * 16 + 15 = 31.
        result = result * base + digit;
    }
    value = negative ? -result : result;
    return true;
}

bool ParseRect(std::wstring_view text, RECT& value) {
    const auto fields = Fields(text);
    if (fields.size() != 4)
        return false;
    // Numbers are collected here first, so a bad fourth field leaves the caller's rectangle as it
    // was. The order of the edges is not checked.
    long numbers[4] = {};
    for (size_t i = 0; i < 4; ++i)
        if (!ParseNumber(fields[i], numbers[i]))
            return false;
    value = {static_cast<LONG>(numbers[0]), static_cast<LONG>(numbers[1]),
             static_cast<LONG>(numbers[2]), static_cast<LONG>(numbers[3])};
    return true;
}

bool ParseColour(std::wstring_view text, COLORREF& value) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == L'#') {
        if (text.size() != 7)
            return false;
        long rgb = 0;
        // The "0x" in front sends the six digits through ParseNumber's hexadecimal branch.
        if (!ParseNumber(std::wstring(L"0x") + std::wstring(text.substr(1)), rgb))
            return false;
        // The text has red in the high byte but COLORREF has it in the low one, so the bytes are
        // taken apart and rebuilt: "#FF8000" becomes RGB(255, 128, 0), which is 0x000080FF.
        value = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    const auto fields = Fields(text);
    if (fields.size() != 3)
        return false;
    long parts[3] = {};
    for (size_t i = 0; i < 3; ++i)
        if (!ParseNumber(fields[i], parts[i]) || parts[i] < 0 || parts[i] > 255)
            return false;
    value = RGB(parts[0], parts[1], parts[2]);
    return true;
}

bool NamesImage(std::wstring_view value) {
    const std::wstring lower = Lower(Trimmed(value));
    auto endsWith = [&](std::wstring_view suffix) {
        // Strictly longer, so a bare ".png" with no name before it does not count as an image.
        return lower.size() > suffix.size() &&
               lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith(L".png") || endsWith(L".bmp");
}

} // namespace wkf::detail

/*
 * Reads and writes registry keys as line-based text: a [root\path] line opens a key, and
 * "name"=type:data or @=type:data lines below it give its values. Loading parses the whole text
 * into a list of keys first, then creates the keys and sets their values in one write transaction,
 * so a syntax error is found before the registry is touched. Dumping walks a key and its subkeys
 * depth first inside one read transaction. The two directions share the parser: the dump tries a
 * readable form for a value, parses it back and falls back to raw hex when the bytes differ.
 * Strings pass through UTF-16 units in between, because that is how their data is stored.
 */
#include "platform/base/Registry.h"

#include "platform/base/Error.h"
#include "platform/base/RegistryInternal.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

using namespace registry;

struct TextValue {
    std::wstring name;
    DWORD type;
    std::string data; // as stored
};

// One [key] line with the value lines that follow it, up to the next [key] line. Empty names mean
// the root itself.
struct TextKey {
    KeyId root;
    std::vector<std::wstring> names;
    std::vector<TextValue> values;
};

// Thrown by the parsing helpers, which don't know their line number; ParseRegistryText catches it
// and adds the number. In DataForm it only means that a candidate form can't be used.
struct ParseFailure {
    std::wstring message;
};

// Appends one wide character as UTF-16. Above 0xFFFF it becomes a surrogate pair: 0x1F600 less
// 0x10000 is 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00. Values past 0x10FFFF
// become 0xFFFD, while a lone surrogate passes through unchanged.
void AppendUnit(std::u16string& out, char32_t c) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
    }
}

// Writes the low byte first whatever the byte order of the machine, so u'A' is stored as 41 00.
// UnitsOf is the reverse.
std::string BytesOf(const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Gives -1 for anything but a hexadecimal digit; callers also use -1 for a position past the end,
// so one test covers both.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

void SkipBlanks(std::wstring_view line, std::size_t& at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
}

// A quoted text starting at line[at] == '"'; `at` ends past the closing quote.
std::u16string ParseQuoted(std::wstring_view line, std::size_t& at) {
    std::u16string out;
    // Skips the opening quote without looking at it, so the caller must have checked that it is
    // there.
    ++at;
    while (true) {
        if (at >= line.size())
            throw ParseFailure{L"missing closing quote"};
        const wchar_t c = line[at++];
        if (c == L'"')
            return out;
        if (c != L'\\') {
            AppendUnit(out, static_cast<char32_t>(c));
            continue;
        }
        if (at >= line.size())
            throw ParseFailure{L"backslash at the end of the line"};
        const wchar_t escaped = line[at++];
        switch (escaped) {
        case L'\\':
            out.push_back(u'\\');
            break;
        case L'"':
            out.push_back(u'"');
            break;
        case L'n':
            out.push_back(u'\n');
            break;
        case L'r':
            out.push_back(u'\r');
            break;
        case L't':
            out.push_back(u'\t');
            break;
        case L'0':
            // Takes just the one digit: \01 is a NUL followed by the character 1.
            out.push_back(u'\0');
            break;
        // Exactly four digits make one UTF-16 unit, so \x00412 is A followed by 2. Since a unit is
        // stored as it is, even half of a surrogate pair can be written this way, which Quoted
        // relies on.
        case L'x': {
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = at < line.size() ? HexDigit(line[at]) : -1;
                if (digit < 0)
                    throw ParseFailure{L"\\x needs four hexadecimal digits"};
                unit = static_cast<char16_t>(unit * 16 + digit);
                ++at;
            }
            out.push_back(unit);
            break;
        }
        default:
            throw ParseFailure{std::wstring(L"unknown escape \\") + escaped};
        }
    }
}

// Only blanks may follow; a comment after a closed quote or a dword is an error, because comments
// are recognised only at the start of a line.
void ExpectEnd(std::wstring_view line, std::size_t at) {
    SkipBlanks(line, at);
    if (at != line.size())
        throw ParseFailure{L"unexpected text after the value"};
}

// Reads "0a, ff" as the two bytes 0A FF; blanks are allowed around a pair but not within it. Blank
// input is valid and gives no bytes, the form HexForm writes for empty data.
std::string ParseHexBytes(std::wstring_view data) {
    std::string bytes;
    std::size_t at = 0;
    SkipBlanks(data, at);
    if (at == data.size())
        return bytes;
    while (true) {
        SkipBlanks(data, at);
        const int high = at < data.size() ? HexDigit(data[at]) : -1;
        const int low = at + 1 < data.size() ? HexDigit(data[at + 1]) : -1;
        if (high < 0 || low < 0)
            throw ParseFailure{L"bytes must be two hexadecimal digits each, separated by commas"};
        bytes.push_back(static_cast<char>(high * 16 + low));
        at += 2;
        SkipBlanks(data, at);
        if (at == data.size())
            return bytes;
        if (data[at] != L',')
            throw ParseFailure{L"bytes must be two hexadecimal digits each, separated by commas"};
        // After a comma the loop demands another pair, so a trailing comma is an error.
        ++at;
    }
}

// Quotes count only as the very first character after the colon. Otherwise the rest of the line is
// taken literally, with its blanks, and backslashes are not escapes: sz: "a" with a blank after
// the colon keeps both the blank and the quotes.
std::u16string ParseText(std::wstring_view data) {
    if (!data.empty() && data[0] == L'"') {
        std::size_t at = 0;
        std::u16string text = ParseQuoted(data, at);
        ExpectEnd(data, at);
        return text;
    }
    std::u16string text;
    for (wchar_t c : data)
        AppendUnit(text, static_cast<char32_t>(c));
    return text;
}

// Parses a whole value line. The line must not be empty and must start with @ or a quote, which
// ParseRegistryText checks and DataForm provides by prefixing "@=".
TextValue ParseValue(std::wstring_view line) {
    TextValue value;
    std::size_t at = 0;
    if (line[0] == L'@') {
        at = 1;
    } else {
        const std::u16string name = ParseQuoted(line, at);
        value.name = FromUtf16(name);
        if (value.name.size() > kMaxRegistryValueNameLength)
            throw ParseFailure{L"value name too long"};
    }
    SkipBlanks(line, at);
    if (at >= line.size() || line[at] != L'=')
        throw ParseFailure{L"expected '=' after the value name"};
    ++at;
    SkipBlanks(line, at);
    // The first colon after the equals sign ends the type, so later ones belong to the data:
    // sz:C:\x has the type sz and the text C:\x. A blank before the colon would become part of the
    // type and make it unknown.
    const std::size_t colon = line.find(L':', at);
    if (colon == std::wstring_view::npos)
        throw ParseFailure{L"expected a type and ':' (sz, expand, multi, dword, hex, hex(N))"};
    const std::wstring_view tag = line.substr(at, colon - at);
    const std::wstring_view data = line.substr(colon + 1);
    if (tag == L"sz" || tag == L"expand") {
        std::u16string text = ParseText(data);
        // The terminator is part of the stored data, so an empty sz is two zero bytes, not none.
        text.push_back(u'\0');
        value.type = tag == L"sz" ? REG_SZ : REG_EXPAND_SZ;
        value.data = BytesOf(text);
    } else if (tag == L"multi") {
        // Each text gets its own NUL and the list one more at the end: "a","b" becomes a, NUL, b,
        // NUL, NUL, which is ten bytes. An empty list is that last NUL alone.
        std::u16string all;
        std::size_t pos = 0;
        SkipBlanks(data, pos);
        while (pos < data.size()) {
            if (data[pos] != L'"')
                throw ParseFailure{L"multi takes quoted texts separated by commas"};
            all += ParseQuoted(data, pos);
            all.push_back(u'\0');
            SkipBlanks(data, pos);
            if (pos == data.size())
                break;
            if (data[pos] != L',')
                throw ParseFailure{L"multi takes quoted texts separated by commas"};
            ++pos;
            SkipBlanks(data, pos);
            if (pos == data.size())
                throw ParseFailure{L"multi ends with a comma"};
        }
        all.push_back(u'\0');
        value.type = REG_MULTI_SZ;
        value.data = BytesOf(all);
    } else if (tag == L"dword") {
        std::size_t pos = 0;
        SkipBlanks(data, pos);
        std::uint64_t number = 0;
        std::size_t digits = 0;
        for (; pos < data.size() && HexDigit(data[pos]) >= 0; ++pos, ++digits)
            number = number * 16 + static_cast<std::uint64_t>(HexDigit(data[pos]));
        // Checked after the loop, so a long run of digits may have wrapped the unsigned number by
        // then; it is rejected here before the number is used.
        if (digits == 0 || digits > 8)
            throw ParseFailure{L"dword takes one to eight hexadecimal digits"};
        ExpectEnd(data, pos);
        const auto word = static_cast<std::uint32_t>(number);
        value.type = REG_DWORD;
        value.data.assign(reinterpret_cast<const char*>(&word), sizeof word);
    } else if (tag == L"hex") {
        value.type = REG_BINARY;
        value.data = ParseHexBytes(data);
    } else if (tag.size() > 5 && tag.substr(0, 4) == L"hex(" && tag.back() == L')') {
        std::uint64_t type = 0;
        const std::wstring_view digits = tag.substr(4, tag.size() - 5);
        if (digits.empty() || digits.size() > 8)
            throw ParseFailure{L"hex(N) takes a hexadecimal type number"};
        for (wchar_t c : digits) {
            if (HexDigit(c) < 0)
                throw ParseFailure{L"hex(N) takes a hexadecimal type number"};
            type = type * 16 + static_cast<std::uint64_t>(HexDigit(c));
        }
        // The bytes are kept exactly as given, with no terminator added even for a string type.
        // This is how DataForm can express strings that are stored without one.
        value.type = static_cast<DWORD>(type);
        value.data = ParseHexBytes(data);
    } else {
        throw ParseFailure{L"unknown type '" + std::wstring(tag) + L"'"};
    }
    return value;
}

// Expects a line starting with '['. Blanks after the closing bracket are dropped, those inside it
// are kept as part of the names.
TextKey ParseKey(std::wstring_view line) {
    std::wstring_view inner = line.substr(1);
    while (!inner.empty() && IsBlank(inner.back()))
        inner.remove_suffix(1);
    if (inner.empty() || inner.back() != L']')
        throw ParseFailure{L"a key line must end with ']'"};
    inner.remove_suffix(1);
    // Without a backslash this is npos, and substr then takes the whole text as the root name.
    const std::size_t slash = inner.find(L'\\');
    const std::wstring_view rootName = inner.substr(0, slash);
    TextKey key{0, {}, {}};
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (Folded(rootName) == Folded(predefined.name))
            key.root = predefined.id;
    }
    // Zero can stand for "not found" because the predefined ids start at 1.
    if (!key.root)
        throw ParseFailure{L"unknown root '" + std::wstring(rootName) + L"'"};
    if (slash != std::wstring_view::npos) {
        const std::wstring path(inner.substr(slash + 1));
        std::vector<std::wstring_view> names;
        if (SplitPath(path.c_str(), names) != ERROR_SUCCESS)
            throw ParseFailure{L"key name too long"};
        // SplitPath's views point into the local `path`, so the names are copied before it goes
        // away.
        for (std::wstring_view name : names)
            key.names.emplace_back(name);
    }
    return key;
}

// Stops at the first bad line and returns an empty list with error.line set. An empty list alone
// is no sign of failure, since a text of nothing but comments gives one too; the caller has to
// look at error.line, which counts from 1 and is left untouched on success.
std::vector<TextKey> ParseRegistryText(const std::wstring& text, RegistryTextError& error) {
    std::vector<TextKey> keys;
    std::size_t start = 0;
    int lineNumber = 0;
    // `start` may equal the size, which gives an empty last line after a final newline. The step
    // to end + 1 then goes past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        std::size_t at = 0;
        SkipBlanks(line, at);
        line.remove_prefix(at);
        if (line.empty() || line[0] == L';' || line[0] == L'#')
            continue;
        try {
            if (line[0] == L'[') {
                keys.push_back(ParseKey(line));
            } else if (line[0] == L'"' || line[0] == L'@') {
                if (keys.empty())
                    throw ParseFailure{L"a value before the first [key] line"};
                keys.back().values.push_back(ParseValue(line));
            } else {
                throw ParseFailure{L"expected [key], \"name\"=type:data, @=type:data or a comment"};
            }
        } catch (const ParseFailure& failure) {
            error.line = lineNumber;
            error.message = failure.message;
            return {};
        }
    }
    return keys;
}

// Writes what ParseQuoted reads back to the same units, escaping whatever would end the quote,
// break the line or be lost as a lone surrogate.
std::wstring Quoted(std::u16string_view units) {
    std::wstring out = L"\"";
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        switch (unit) {
        case u'\\':
            out += L"\\\\";
            continue;
        case u'"':
            out += L"\\\"";
            continue;
        case u'\n':
            out += L"\\n";
            continue;
        case u'\r':
            out += L"\\r";
            continue;
        case u'\t':
            out += L"\\t";
            continue;
        case u'\0':
            out += L"\\0";
            continue;
        default:
            break;
        }
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool pairs =
            high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (pairs) {
            // Joins the pair into one wide character: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The low half is then skipped, or it would be written again as a
            // lone surrogate.
            out.push_back(
                static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF)) {
            // Backslash, x, four digits and the NUL take seven of the eight places.
            wchar_t code[8];
            std::swprintf(code, 8, L"\\x%04X", static_cast<unsigned>(unit));
            out += code;
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out + L"\"";
}

// Texts that read back the same without quotes are written without them.
std::wstring TextForm(std::u16string_view units) {
    // An empty text is quoted, and so is one that starts with a quote, which ParseText would take
    // for the quoted form. Backslashes need no quoting, because unquoted text has no escapes.
    bool literal =
        !units.empty() && units[0] != u'"' && !IsBlank(units.front()) && !IsBlank(units.back());
    for (std::size_t i = 0; literal && i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit < 0x20 || unit == 0x7F || (unit >= 0xD800 && unit <= 0xDFFF))
            literal = false;
    }
    if (!literal)
        return Quoted(units);
    std::wstring out;
    // One unit is one character here, since a text with any surrogate has already gone to Quoted.
    for (char16_t unit : units)
        out.push_back(static_cast<wchar_t>(unit));
    return out;
}

// An odd last byte would be dropped, so DataForm calls this only for data of even size.
std::u16string UnitsOf(const std::string& bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return units;
}

// The cast through unsigned char keeps a byte such as 0xFF from being sign-extended to eight
// digits, which would not fit in `pair`.
std::wstring HexForm(const std::string& bytes) {
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        wchar_t pair[4];
        std::swprintf(pair, 4, L"%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        if (i)
            out.push_back(L',');
        out += pair;
    }
    return out;
}

// The data part of a value line; each form is checked by parsing it back, so the dump always
// reloads to the same bytes.
std::wstring DataForm(DWORD type, const std::string& data) {
    std::vector<std::wstring> candidates;
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0 && !data.empty()) {
        std::u16string units = UnitsOf(data);
        // Drops the last unit as the terminator without checking it. If it was something else, as
        // in the lone bytes 41 00, the candidate reads back as 00 00, fails the comparison below
        // and the value is written as hex(N).
        units.pop_back();
        candidates.push_back((type == REG_SZ ? L"sz:" : L"expand:") + TextForm(units));
    } else if (type == REG_MULTI_SZ && data.size() % 2 == 0 && !data.empty()) {
        std::u16string units = UnitsOf(data);
        // Only the NUL that closes the list goes; those that end each text remain as separators.
        // From a, NUL, b, NUL the loop takes "a" and "b" and stops with `start` at the size.
        units.pop_back();
        std::wstring list = L"multi:";
        std::size_t start = 0;
        while (start < units.size()) {
            std::size_t end = units.find(u'\0', start);
            if (end == std::u16string::npos)
                end = units.size();
            if (start)
                list += L",";
            list += Quoted(std::u16string_view(units).substr(start, end - start));
            start = end + 1;
        }
        candidates.push_back(list);
    } else if (type == REG_DWORD && data.size() == 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, data.data(), sizeof word);
        wchar_t text[16];
        std::swprintf(text, 16, L"dword:%08x", static_cast<unsigned>(word));
        candidates.push_back(text);
    } else if (type == REG_BINARY) {
        candidates.push_back(L"hex:" + HexForm(data));
    }
    for (const std::wstring& candidate : candidates) {
        try {
            // The prefix turns the candidate into a complete line for the default value, so the
            // check runs through the same parser as a load.
            const TextValue back = ParseValue(L"@=" + candidate);
            if (back.type == type && back.data == data)
                return candidate;
        } catch (const ParseFailure&) {
        }
    }
    // The form for every other type, and for data that doesn't fit its type, such as a dword that
    // isn't four bytes or a string of odd size.
    wchar_t tag[24];
    std::swprintf(tag, 24, L"hex(%x):", static_cast<unsigned>(type));
    return tag + HexForm(data);
}

// Appends the key, its values and then its subkeys, recursively. The rows are fetched by index,
// one query each, so the caller must hold a transaction that keeps them from shifting between
// queries. After an error `text` holds a partial dump.
LONG DumpKey(Database& db, KeyId id, const std::wstring& path, std::wstring& text) {
    text += L"[" + path + L"]\n";
    for (std::int64_t index = 0;; ++index) {
        Query enumerate(db, kEnumValue);
        const int step = enumerate.bind(1, id).bind(2, index).step();
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        const std::wstring name = enumerate.text(0);
        // The default value has an empty name and is written as @, which ParseValue turns back
        // into an empty name.
        text += name.empty() ? std::wstring(L"@") : Quoted(ToUtf16(name));
        text +=
            L"=" + DataForm(static_cast<DWORD>(enumerate.integer(1)), enumerate.blob(2)) + L"\n";
    }
    // The subkey names are gathered before descending, so no enumeration of this key is in
    // progress while the recursion runs its own.
    std::vector<std::wstring> children;
    for (std::int64_t index = 0;; ++index) {
        Query enumerate(db, kEnumKey);
        const int step = enumerate.bind(1, id).bind(2, index).step();
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return ErrorOf(step);
        children.push_back(enumerate.text(0));
    }
    for (const std::wstring& child : children) {
        // FindPath moves the id it is given down to the child, so it gets a copy and `id` stays on
        // the parent for the next one.
        KeyId childId = id;
        const std::vector<std::wstring_view> names{child};
        LONG rc = FindPath(db, childId, names);
        if (rc == ERROR_SUCCESS) {
            text += L"\n";
            rc = DumpKey(db, childId, path + L"\\" + child, text);
        }
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Null for any handle but the predefined ones: the text names keys from a root, and only those
// have a root name.
const PredefinedKey* PredefinedOf(HKEY key) {
    for (const PredefinedKey& predefined : PredefinedKeys()) {
        if (predefined.handle == key)
            return &predefined;
    }
    return nullptr;
}

} // namespace

// All or nothing: either every key and value is in the registry afterwards or none is. `error` may
// be null. A syntax error sets its line; a refusal by the registry leaves the line at 0 and only
// fills in the message.
LONG LoadRegistryText(const std::wstring& text, RegistryTextError* error) {
    RegistryTextError local;
    RegistryTextError& report = error ? *error : local;
    report = RegistryTextError{};
    const std::vector<TextKey> keys = ParseRegistryText(text, report);
    if (report.line)
        return ERROR_INVALID_DATA;
    const LONG rc = WithRegistry(Access::Write, [&](Database& db) -> LONG {
        // Each early return below leaves this uncommitted, and its destructor then undoes the keys
        // and values set so far. Inside a write group the commit releases only a savepoint, and
        // the group decides the rest.
        Transaction transaction(db, true);
        LONG result = transaction.begun();
        if (result != ERROR_SUCCESS)
            return result;
        for (const TextKey& key : keys) {
            KeyId id = key.root;
            const std::vector<std::wstring_view> names(key.names.begin(), key.names.end());
            bool created = false;
            if ((result = CreatePath(db, id, names, created)) != ERROR_SUCCESS)
                return result;
            for (const TextValue& value : key.values) {
                if ((result = SetValue(db, id, value.name, value.type, value.data)) !=
                    ERROR_SUCCESS)
                    return result;
            }
        }
        return transaction.commit();
    });
    if (rc != ERROR_SUCCESS && report.message.empty())
        report.message = L"the registry refused the text (error " + std::to_wstring(rc) + L")";
    return rc;
}

LONG LoadRegistryFile(const std::filesystem::path& file, RegistryTextError* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = RegistryTextError{0, L"cannot read " + FromUtf8(file.string())};
        return ERROR_FILE_NOT_FOUND;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string content = bytes.str();
    std::wstring text;
    // FF FE marks UTF-16LE; anything else is read as UTF-8.
    if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
        static_cast<unsigned char>(content[1]) == 0xFE) {
        text = FromUtf16LeBytes(content.data() + 2, content.size() - 2);
    } else {
        // The UTF-8 mark is removed because the parser accepts only a few characters at the start
        // of a line.
        if (content.rfind("\xEF\xBB\xBF", 0) == 0)
            content.erase(0, 3);
        text = FromUtf8(content);
    }
    return LoadRegistryText(text, error);
}

// Leaves `text` empty on failure, because the dump is built in a local string and moved over only
// when complete.
LONG DumpRegistryText(HKEY root, const std::wstring& path, std::wstring& text) {
    text.clear();
    const PredefinedKey* predefined = PredefinedOf(root);
    if (!predefined)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring_view> names;
    if (SplitPath(path.c_str(), names) != ERROR_SUCCESS)
        return ERROR_INVALID_PARAMETER;
    return WithRegistry(Access::Read, [&](Database& db) -> LONG {
        // One read transaction around the lookup and all the queries of the dump, so that they see
        // the same state while other processes write.
        Transaction transaction(db, false);
        LONG rc = transaction.begun();
        KeyId id = predefined->id;
        if (rc == ERROR_SUCCESS)
            rc = FindPath(db, id, names);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::wstring fullPath = predefined->name;
        // The path is rebuilt from the split names, so doubled or trailing backslashes of the
        // caller's path don't reach the [key] lines.
        for (std::wstring_view name : names)
            fullPath += L"\\" + std::wstring(name);
        std::wstring dumped;
        rc = DumpKey(db, id, fullPath, dumped);
        if (rc == ERROR_SUCCESS)
            text = std::move(dumped);
        return rc;
    });
}

LONG DumpRegistryFile(HKEY root, const std::wstring& path, const std::filesystem::path& file) {
    std::wstring text;
    const LONG rc = DumpRegistryText(root, path, text);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Opened only after the dump has succeeded, so a failed dump leaves an existing file as it
    // was.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string bytes = ToUtf8(text);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the stream is tested, so that an error in writing out the last buffered bytes
    // is reported too.
    out.close();
    return out ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

} // namespace platform

/*
 * Turns a language file into a key-to-text table and answers lookups from it. Open reads the file
 * in one go and hands the bytes to Parse, which decodes them, cuts them into lines with ReadLine
 * and stores what stands before and after the first tab. Lookup reports just hit or miss, so each
 * Translate decides what a miss gives: CTranslator returns the key itself, while
 * CServiceTranslator hands the key on to the global translator.
 */
#include "framework/Translator.h"

#include "framework/Trace.h"
#include "platform/base/FileApi.h"
#include "platform/base/Handle.h"
#include "platform/base/TextCodec.h"

#include <string>

CTranslator translator;

namespace {

constexpr int kTableBlockSize = 10;
constexpr wchar_t kTab = L'\t';
constexpr wchar_t kLineFeed = L'\n';
constexpr wchar_t kCarriageReturn = L'\r';
constexpr wchar_t kBackslash = L'\\';
// Language files larger than this are damaged, not translations.
constexpr DWORD kMaxFileSize = 16u * 1024u * 1024u;

bool ReadWholeFile(const CString& path, std::string& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    // Checked before the resize, so an oversized file costs no memory. An empty file passes and
    // leads to an empty table.
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxFileSize;
    if (ok) {
        bytes.resize(size);
        DWORD total = 0;
        // ReadFile may deliver fewer bytes than asked for, so each round continues at total; the
        // resize afterwards drops what was not filled.
        while (total < size) {
            DWORD read = 0;
            if (!ReadFile(file, bytes.data() + total, size - total, &read, nullptr) || read == 0)
                break;
            total += read;
        }
        bytes.resize(total);
    }
    CloseHandle(file);
    return ok;
}

// Reads one line from `pos`, replacing the escapes, and moves `pos` past its line end.
std::wstring ReadLine(std::wstring_view text, std::size_t& pos) {
    std::wstring line;
    while (pos < text.size()) {
        const wchar_t ch = text[pos++];
        if (ch == kCarriageReturn || ch == L'\0') {
            // CR LF ends one line; a lone CR (or NUL) ends it too without eating the next line.
            if (pos < text.size() && text[pos] == kLineFeed)
                ++pos;
            return line;
        }
        if (ch == kLineFeed)
            return line;
        // Only \n and \r are escapes; any other backslash stays in the text, even as the last
        // character. In \\n the first backslash is kept and the second starts the escape, which
        // gives a backslash and a line feed.
        if (ch == kBackslash && pos < text.size()) {
            if (text[pos] == L'n') {
                line += kLineFeed;
                ++pos;
                continue;
            }
            if (text[pos] == L'r') {
                line += kCarriageReturn;
                ++pos;
                continue;
            }
        }
        line += ch;
    }
    return line;
}

} // namespace

CTranslator::CTranslator() : table(kTableBlockSize) {}

CTranslator::CTranslator(const CString& path) : table(kTableBlockSize) {
    Open(path);
}

bool CTranslator::Open(const CString& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        GetBaseTrace().Output(TRACE_WARNING, L"Can't open the language file '%s'.\n", path);
        return false;
    }
    Parse(bytes);
    return true;
}

void CTranslator::Parse(std::string_view bytes) {
    table.RemoveAll();
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        // Every whole UTF-16 unit after the mark, the last one included; an odd byte is dropped.
        text = platform::FromUtf16LeBytes(bytes.data() + 2, (bytes.size() - 2) & ~std::size_t{1});
    else
        text = platform::FromAnsi(bytes);

    const std::wstring_view view = text;
    std::size_t pos = 0;
    while (pos < view.size()) {
        const std::wstring line = ReadLine(view, pos);
        const std::size_t tab = line.find(kTab);
        // Skips lines with no tab, no key or no text, so a key with nothing after its tab counts
        // as untranslated instead of showing blank. Later tabs belong to the text.
        if (tab == std::wstring::npos || tab == 0 || tab + 1 == line.size())
            continue;
        // A repeated key ends up with the text of its last line.
        table.SetAt(CString(line.substr(0, tab)), CString(line.substr(tab + 1)));
    }
}

bool CTranslator::Lookup(const CString& key, CString& text) const {
    return table.Lookup(key, text) != FALSE;
}

CString CTranslator::Translate(const CString& key) {
    CString text;
    if (Lookup(key, text))
        return text;
    return key;
}

CString CServiceTranslator::Translate(const CString& key) {
    CString text;
    if (Lookup(key, text))
        return text;
    return translator.Translate(key);
}

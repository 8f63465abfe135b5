/*
 * Reads the fields of one modem reply line from left to right. The object holds the line, a
 * position, the number of open lists and whether a comma was just passed. Callers normally take
 * the prefix first and then read field by field; a reader that succeeds moves on through Advance,
 * past its field and the comma behind it. Lists are entered with OpenList and left with CloseList,
 * and in between a closing bracket ends a member just as a comma does.
 */
#include "gsm/AtReply.h"

#include <climits>
#include <cwctype>

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

CString Make(std::wstring_view text) {
    return CString(text.data(), static_cast<int>(text.size()));
}

bool StartsWith(std::wstring_view text, std::wstring_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

} // namespace

CAtReply::CAtReply(const CString& line) : m_line(line) {}

// Works on the caller's position, so readers can look ahead with a local copy and leave m_at alone
// until the field has proved valid.
void CAtReply::SkipBlanks(size_t& at) const {
    const std::wstring_view text = Text();
    while (at < text.size() && IsBlank(text[at]))
        ++at;
}

// Ignores case and allows blanks around the colon: for "+CSQ" the line "+csq : 5" matches and the
// position ends on the 5. On a mismatch the position stays, so another prefix can be tried.
bool CAtReply::Prefix(std::wstring_view prefix) {
    const std::wstring_view text = Text();
    size_t at = m_at;
    SkipBlanks(at);
    // The extra 1 is for the colon. The check also keeps the comparison below inside the text.
    if (text.size() - at < prefix.size() + 1)
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(text[at + i]) != Upper(prefix[i]))
            return false;
    }
    at += prefix.size();
    SkipBlanks(at);
    // Requiring the colon here keeps "+CSQ" from matching a longer name such as "+CSQN:".
    if (at >= text.size() || text[at] != L':')
        return false;
    ++at;
    SkipBlanks(at);
    m_at = at;
    m_afterComma = false;
    return true;
}

// Takes whatever stands before the next colon, without blanks at either end, so use it only where
// a prefix is expected. The result can be empty.
bool CAtReply::AnyPrefix(CString& prefix) {
    const std::wstring_view text = Text();
    const size_t colon = text.find(L':', m_at);
    if (colon == std::wstring_view::npos)
        return false;
    size_t start = m_at;
    SkipBlanks(start);
    size_t end = colon;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    prefix = Make(text.substr(start, end - start));
    m_at = colon + 1;
    SkipBlanks(m_at);
    m_afterComma = false;
    return true;
}

// Finds where the field ends without moving: at a comma, at the bracket that closes the open list,
// or at the end of the line. For "(1,2),3" it gives 5, because the comma inside the brackets does
// not count. An unclosed quote or bracket makes it fail.
bool CAtReply::FieldEnd(size_t at, size_t& end) const {
    const std::wstring_view text = Text();
    SkipBlanks(at);
    int depth = 0;
    while (at < text.size()) {
        const wchar_t c = text[at];
        if (c == L'"') {
            const size_t close = text.find(L'"', at + 1);
            if (close == std::wstring_view::npos)
                return false;
            // Jumps over the whole quoted string, so commas and brackets inside it separate
            // nothing.
            at = close + 1;
            continue;
        }
        if (c == L'(') {
            ++depth;
        } else if (c == L')') {
            // Not opened within this field, so it closes the list being read. With no list open,
            // such a bracket is part of the field.
            if (depth == 0 && m_depth > 0)
                break;
            if (depth > 0)
                --depth;
        } else if (c == L',' && depth == 0) {
            break;
        }
        ++at;
    }
    if (depth != 0)
        return false;
    end = at;
    return true;
}

// Expects the end of a field. Remembering the comma is what makes "1," two fields, the second one
// empty.
void CAtReply::Advance(size_t end) {
    const std::wstring_view text = Text();
    m_at = end;
    m_afterComma = false;
    if (m_at < text.size() && text[m_at] == L',') {
        ++m_at;
        m_afterComma = true;
    }
    SkipBlanks(m_at);
}

bool CAtReply::IsEmptyField() const {
    const std::wstring_view text = Text();
    size_t at = m_at;
    SkipBlanks(at);
    if (at >= text.size())
        return m_afterComma;
    return text[at] == L',' || text[at] == L')';
}

bool CAtReply::AtEnd() const {
    size_t at = m_at;
    SkipBlanks(at);
    return at >= Text().size() && !m_afterComma;
}

bool CAtReply::AtListEnd() const {
    size_t at = m_at;
    SkipBlanks(at);
    return m_depth > 0 && at < Text().size() && Text()[at] == L')';
}

bool CAtReply::Skip() {
    size_t end = 0;
    if (AtEnd() || !FieldEnd(m_at, end))
        return false;
    // Before the list's closing bracket only an empty member after a comma remains.
    if (AtListEnd()) {
        // In "(1,)" the position already stands on the bracket after the 1 is read. Clearing the
        // flag uses up the empty member once, so the next call fails.
        if (!m_afterComma)
            return false;
        m_afterComma = false;
        return true;
    }
    Advance(end);
    return true;
}

// Gives the field as written, with its quotes and brackets, and trims only the outer blanks.
bool CAtReply::RawField(CString& text) {
    size_t end = 0;
    if (AtEnd() || !FieldEnd(m_at, end))
        return false;
    if (AtListEnd()) {
        if (!m_afterComma)
            return false;
        m_afterComma = false;
        text.Empty();
        return true;
    }
    size_t start = m_at;
    SkipBlanks(start);
    size_t last = end;
    const std::wstring_view line = Text();
    while (last > start && IsBlank(line[last - 1]))
        --last;
    text = Make(line.substr(start, last - start));
    Advance(end);
    return true;
}

bool CAtReply::Number(int& value) {
    const std::wstring_view text = Text();
    size_t at = m_at;
    SkipBlanks(at);
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) {
        negative = text[at] == L'-';
        ++at;
    }
    long long number = 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        number = number * 10 + (text[at] - L'0');
        // Checked after each digit, so the 64-bit number cannot overflow. The limit applies before
        // the sign, so -2147483648 is refused as well.
        if (number > INT_MAX)
            return false;
        ++at;
    }
    if (at == digits)
        return false;
    SkipBlanks(at);
    // The field must end here: "12ab" fails, leaving value and position as they were.
    if (at < text.size() && text[at] != L',' && !(text[at] == L')' && m_depth > 0))
        return false;
    value = static_cast<int>(negative ? -number : number);
    Advance(at);
    return true;
}

// An empty field leaves value untouched, so the caller can preset a default. A field missing
// altogether still fails.
bool CAtReply::OptionalNumber(int& value) {
    if (IsEmptyField())
        return Skip();
    return Number(value);
}

// The next quote always ends the string, as there are no escapes. Blanks inside the quotes are
// kept.
bool CAtReply::QuotedString(CString& text) {
    const std::wstring_view line = Text();
    size_t at = m_at;
    SkipBlanks(at);
    if (at >= line.size() || line[at] != L'"')
        return false;
    const size_t close = line.find(L'"', at + 1);
    if (close == std::wstring_view::npos)
        return false;
    size_t end = close + 1;
    SkipBlanks(end);
    if (end < line.size() && line[end] != L',' && !(line[end] == L')' && m_depth > 0))
        return false;
    text = Make(line.substr(at + 1, close - at - 1));
    Advance(end);
    return true;
}

// Accepts a quoted string or a bare word, which ends at a comma or at the open list's bracket. An
// empty field gives an empty text.
bool CAtReply::String(CString& text) {
    size_t at = m_at;
    SkipBlanks(at);
    if (at < Text().size() && Text()[at] == L'"')
        return QuotedString(text);
    if (AtEnd())
        return false;
    const std::wstring_view line = Text();
    size_t end = at;
    while (end < line.size() && line[end] != L',' && !(line[end] == L')' && m_depth > 0)) {
        if (line[end] == L'"' || line[end] == L'(')
            return false; // a quote or bracket inside a bare word: not a field of this kind
        ++end;
    }
    size_t last = end;
    while (last > at && IsBlank(line[last - 1]))
        --last;
    text = Make(line.substr(at, last - at));
    Advance(end);
    return true;
}

bool CAtReply::OpenList() {
    size_t at = m_at;
    SkipBlanks(at);
    if (at >= Text().size() || Text()[at] != L'(')
        return false;
    m_at = at + 1;
    SkipBlanks(m_at);
    // Cleared so that "()" counts as having no members, even when the list itself follows a comma.
    m_afterComma = false;
    ++m_depth;
    return true;
}

bool CAtReply::CloseList() {
    size_t at = m_at;
    SkipBlanks(at);
    if (m_depth == 0 || at >= Text().size() || Text()[at] != L')')
        return false;
    // Lowered before looking at what follows, because another closing bracket is allowed only
    // while an outer list is open, as in "((1))".
    --m_depth;
    ++at;
    SkipBlanks(at);
    const std::wstring_view text = Text();
    if (at < text.size() && text[at] != L',' && !(text[at] == L')' && m_depth > 0))
        return false;
    Advance(at);
    return true;
}

// Reads "0-31" as 0 and 31, and a lone "5" as 5 and 5. Signs are not accepted, and the order of
// the two is not checked: "9-3" gives 9 and 3.
bool CAtReply::Range(int& first, int& last) {
    const std::wstring_view text = Text();
    size_t at = m_at;
    SkipBlanks(at);
    // Moves the shared position along, and fails when there is no digit or the number exceeds
    // INT_MAX.
    auto digits = [&](int& out) {
        long long number = 0;
        const size_t start = at;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
            number = number * 10 + (text[at] - L'0');
            if (number > INT_MAX)
                return false;
            ++at;
        }
        out = static_cast<int>(number);
        return at > start;
    };
    int low = 0;
    int high = 0;
    if (!digits(low))
        return false;
    high = low;
    SkipBlanks(at);
    if (at < text.size() && text[at] == L'-') {
        ++at;
        SkipBlanks(at);
        if (!digits(high))
            return false;
        SkipBlanks(at);
    }
    if (at < text.size() && text[at] != L',' && !(text[at] == L')' && m_depth > 0))
        return false;
    // Assigned only now, so a failed call leaves both of the caller's values alone.
    first = low;
    last = high;
    Advance(at);
    return true;
}

int CAtReply::FieldCount() const {
    // Skipping on a copy leaves this reader's position alone. The count runs from the current
    // position, takes a nested list as one field and stops at a malformed one.
    CAtReply copy(*this);
    int count = 0;
    while (copy.Skip())
        ++count;
    return count;
}

CString CAtReply::Rest() const {
    const std::wstring_view text = Text();
    // The start is capped at the length because substr throws beyond it.
    return Make(text.substr(m_at < text.size() ? m_at : text.size()));
}

// "ERROR" must be the whole line, while the other two are followed by a cause. Unlike Prefix, this
// is case-sensitive and skips no leading blanks.
bool CAtReply::IsFinalError(const CString& line) {
    const std::wstring_view text = line.View();
    return text == L"ERROR" || StartsWith(text, L"+CME ERROR:") || StartsWith(text, L"+CMS ERROR:");
}

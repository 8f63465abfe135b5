#pragma once

// The one reader of AT result lines: a cursor over one line such as
// "+COPS: (2,\"Op A\",\"OpA\",\"24001\",2),,(0-4),(0-2)". Every read takes the next field and the
// comma behind it; a read that does not fit fails and leaves the cursor where it was, so a
// damaged answer is refused instead of read as 0.
//
//   CAtReply reply(line);
//   int rssi, ber;
//   if (reply.Prefix(L"+CSQ") && reply.Number(rssi) && reply.Number(ber) && reply.AtEnd()) ...
//
// Fields are separated by ','; blanks around a field are ignored; a quoted string runs to the
// next '"' and may hold ',', ')' or a line feed; a parenthesised list is a field of its own
// whose members are read between OpenList and CloseList.

#include "platform/base/String.h"

#include <string_view>

class CAtReply {
public:
    // A cursor at the start of `line` (the line is copied).
    explicit CAtReply(const CString& line);
    CAtReply(const CAtReply&) = default;
    CAtReply& operator=(const CAtReply&) = default;

    // The line begins with `prefix` (any case) and a colon; the cursor moves behind the colon
    // and the blanks after it. "+CSQ:15,99" and "+CSQ: 15,99" read alike.
    bool Prefix(std::wstring_view prefix);
    // The text before the first colon, whatever it is; the cursor moves as with Prefix.
    bool AnyPrefix(CString& prefix);

    // A decimal number field (sign allowed, blanks around it, nothing else).
    bool Number(int& value);
    // A number field that may be empty: an empty field is skipped and leaves `value` alone.
    bool OptionalNumber(int& value);
    // A quoted string without its quotes, or an unquoted field as it stands (trimmed).
    bool String(CString& text);
    // A field that must be quoted.
    bool QuotedString(CString& text);
    // One field of any kind exactly as written (quotes and brackets kept, trimmed).
    bool RawField(CString& text);
    // Skips one field of any kind, an empty one included.
    bool Skip();

    // The next field is empty (a comma, a closing bracket or the end follows at once).
    bool IsEmptyField() const;
    // "(" of a list field; the members follow.
    bool OpenList();
    // ")" of the list (blanks before it allowed) and the comma behind it.
    bool CloseList();
    // "first-last" or a single number (first = last) inside a list.
    bool Range(int& first, int& last);

    // Nothing but blanks remains (an empty field after a final comma is not the end).
    bool AtEnd() const;
    // The number of fields from the cursor on (a final comma counts an empty field); 0 at the
    // end.
    int FieldCount() const;
    // The text from the cursor on.
    CString Rest() const;

    // "ERROR", "+CME ERROR: ..." or "+CMS ERROR: ...": the final result of a failed command.
    static bool IsFinalError(const CString& line);

private:
    void SkipBlanks(size_t& at) const;
    // The cursor stands before the closing bracket of an open list.
    bool AtListEnd() const;
    // The end of the field starting at `at` (blanks skipped): the position of the ',' or ')'
    // that ends it, or the line's end; false when a quote or bracket is not closed.
    bool FieldEnd(size_t at, size_t& end) const;
    // Moves behind the field that ends at `end` and its comma.
    void Advance(size_t end);

    std::wstring_view Text() const { return m_line.View(); }

    CString m_line;
    size_t m_at = 0;
    int m_depth = 0; // open lists
    // A comma was the last thing read: an empty field follows even at the end of the line.
    bool m_afterComma = false;
};
